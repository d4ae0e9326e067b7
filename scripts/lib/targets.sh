# The check of the targets a script is asked to build, made before anything
# is set up or configured (the build's own list is written only by its
# configure, too late). Sourced after usage.sh:
#   . "$(dirname "$0")/lib/targets.sh"
#   targets_known TOP FLAVOUR NAME...
#                              refuses (usage_refuse) the first NAME that is
#                              neither a target of the list TOP keeps
#                              (scripts/lib/targets.list) nor one of
#                              CMake's own, or that the flavour FLAVOUR does
#                              not make (saying which flavours make it)
#   targets_switches_of FLAVOUR
#                              sets targets_switches to the switches of
#                              FLAVOUR's configure that decide which of the
#                              project's targets it makes
# The list is kept beside this file and held equal to what the CMake files
# make, flavour by flavour, by scripts/tests/help-check: a name is looked
# up, never worked out from the CMake files. CMake's own targets are made
# by every flavour but those this file names with the flavours that make
# them (`test` only where the tests are), which the help check holds equal
# to what each flavour's configure makes too.
targets_cmake_own=(all clean depend edit_cache help install install/local install/strip
  list_install_components rebuild_cache test)
declare -A targets_cmake_own_flavours=([test]="test release tsan")
targets_flavours=(test release tsan fuzz)

targets_switches_of() {
  case $1 in
    test | tsan) targets_switches=(-DTUVAK_TESTS=ON -DTUVAK_BENCHMARKS=OFF -DTUVAK_FUZZ=OFF) ;;
    release) targets_switches=(-DTUVAK_TESTS=ON -DTUVAK_BENCHMARKS=ON -DTUVAK_FUZZ=OFF) ;;
    fuzz) targets_switches=(-DTUVAK_TESTS=OFF -DTUVAK_BENCHMARKS=OFF -DTUVAK_FUZZ=ON) ;;
    *) return 1 ;;
  esac
}

# The list's entries, one a line, on standard output (its comments and
# empty lines left out): a name and the flavours that make it (`every` for
# a name alone).
targets_entries_() {
  local line name flavours
  while IFS= read -r line || [ -n "$line" ]; do
    [[ -z $line || $line == \#* ]] && continue
    read -r name flavours <<<"$line"
    printf '%s %s\n' "$name" "${flavours:-every}"
  done <"$1/scripts/lib/targets.list"
}

# The project's targets, one a line, on standard output; with FLAVOUR
# given, the names FLAVOUR makes.
targets_listed() {
  local name flavours
  while read -r name flavours; do
    [ -z "${2-}" ] || [ "$flavours" = every ] || [[ " $flavours " == *" $2 "* ]] || continue
    printf '%s\n' "$name"
  done < <(targets_entries_ "$1")
}

targets_known() {
  local top=$1 flavour=$2 name flavours
  shift 2
  local -A known=()
  for name in "${targets_cmake_own[@]}"; do known[$name]=${targets_cmake_own_flavours[$name]:-every}; done
  [ -f "$top/scripts/lib/targets.list" ] || usage_refuse "no list of the project's targets at $top/scripts/lib/targets.list"
  while read -r name flavours; do known[$name]=$flavours; done < <(targets_entries_ "$top")
  for name in "$@"; do
    [ -n "$name" ] || usage_refuse "$(usage_shown "$name") is no target"
    [ -n "${known[$name]-}" ] || usage_refuse "$name is no target of the project's CMake files (scripts/lib/targets.list) nor one of CMake's own"
    flavours=${known[$name]}
    [ "$flavours" = every ] || [[ " $flavours " == *" $flavour "* ]] ||
      usage_refuse "$name is not made by the $flavour flavour; the flavours that make it: ${flavours// /, } (scripts/lib/targets.list, and for CMake's own targets scripts/lib/targets.sh)"
  done
}
