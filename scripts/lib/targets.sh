# The check of the targets a script is asked to build, made before anything
# is set up or configured (the build's own list is written only by its
# configure, too late). Sourced after usage.sh:
#   . "$(dirname "$0")/lib/targets.sh"
#   targets_known TOP NAME...  refuses (usage_refuse) the first NAME that is
#                              neither a target of the list TOP keeps
#                              (scripts/lib/targets.list) nor one of
#                              CMake's own
# The list is kept beside this file and held equal to what the CMake files
# make by scripts/tests/help-check: a name is looked up, never worked out
# from the CMake files. Whether CMake's own target is made in a build
# (`test` only where the tests are) CMake itself answers.
targets_cmake_own=(all clean depend edit_cache help install install/local install/strip
  list_install_components rebuild_cache test)

# The project's targets, one a line, on standard output (the list's
# comments and empty lines left out).
targets_listed() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    [[ -z $line || $line == \#* ]] || printf '%s\n' "$line"
  done <"$1/scripts/lib/targets.list"
}

targets_known() {
  local top=$1 name
  shift
  local -A known=()
  for name in "${targets_cmake_own[@]}"; do known[$name]=1; done
  [ -f "$top/scripts/lib/targets.list" ] || usage_refuse "no list of the project's targets at $top/scripts/lib/targets.list"
  while IFS= read -r name; do known[$name]=1; done < <(targets_listed "$top")
  for name in "$@"; do
    [ -n "$name" ] || usage_refuse "$(usage_shown "$name") is no target"
    [ -n "${known[$name]-}" ] || usage_refuse "$name is no target of the project's CMake files (scripts/lib/targets.list) nor one of CMake's own"
  done
}
