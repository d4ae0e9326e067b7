# The check of the targets a script is asked to build, made before anything
# is configured or built: the list CMake itself knows is written only by the
# configure, too late. Sourced after usage.sh:
#   . "$(dirname "$0")/lib/targets.sh"
#   targets_known TOP NAME...  refuses (usage_refuse) the first NAME that is
#                              no target of the project at TOP
# A target's name is written in the project's CMake files, also where a
# loop or a function makes it (a kit of tools/reader_kit, a test program of
# tuvak_test): a name that is no whole word of them cannot be one (a word
# of a comment passes, and the build then says so). CMake's own targets
# "all", "clean" and "install" are targets too.
targets_known() {
  local top=$1 name files
  shift
  [ $# -gt 0 ] || return 0
  mapfile -d '' files < <(find "$top" \( -path "$top/build" -o -path "$top/.git" \) -prune -o \
    \( -name CMakeLists.txt -o -path "$top/cmake/*.cmake" \) -type f -print0)
  for name in "$@"; do
    case $name in
      all | clean | install) continue ;;
    esac
    # CMake's own rule for a target's name; nothing else (a "*" above all)
    # is looked for as a word.
    [[ $name =~ ^[A-Za-z0-9_.+-]+$ ]] || usage_refuse "unknown target $name (no target's name)"
    [ ${#files[@]} -gt 0 ] && grep -qwF -e "$name" -- "${files[@]}" ||
      usage_refuse "unknown target $name (no target of $top's CMake files)"
  done
}
