# The answer of every script of the project to `--help` and `-h`, and to a
# command line it does not take, sourced by each before it does anything:
#   . "$(dirname "$0")/lib/usage.sh"
# With `--help` or `-h` as the script's first argument it prints the
# script's usage, the comment at its top (below the #! line), on standard
# output and ends it with exit status 0, having done nothing else. The
# script then checks the shape of its command line, before it builds,
# installs, starts or writes anything, with
#   usage_words MIN MAX "$@"   MIN to MAX words (MAX "-": any number), none
#                              of them an option (a word starting with "-")
#                              nor empty (an empty word names nothing: it
#                              is never taken as a flavour, a target, a
#                              folder or a file's name)
#   usage_value OPTION [VALUE] OPTION's value: refused when it is missing,
#                              empty, or a word starting with "-" (a
#                              misplaced option is never taken as a file's
#                              name, a number or a pattern)
#   usage_number WHAT VALUE    refused unless VALUE is a whole number
#   usage_jobs                 TUVAK_JOBS, when set, refused unless it is a
#                              number of jobs the build tool takes (1 to
#                              usage_jobs_most)
#   usage_shown WORD           WORD as a message names it: an empty word
#                              as "'' (an empty word)", never as nothing
#   usage_refuse [WHY]         WHY, when given, and the usage on standard
#                              error, and exit status 2
usage_text() { sed -n '2,${/^#/!q;s/^# \{0,1\}//;p}' "$0"; }

usage_refuse() {
  [ $# -eq 0 ] || printf '%s: %s\n' "${0##*/}" "$*" >&2
  usage_text >&2
  exit 2
}

usage_words() {
  local min=$1 max=$2 word
  shift 2
  for word in "$@"; do
    [[ $word != -* ]] || usage_refuse "unknown option $word"
    [ -n "$word" ] || usage_refuse "an empty word ('')"
  done
  [ $# -ge "$min" ] || usage_refuse "too few words"
  [ "$max" = - ] || [ $# -le "$max" ] || usage_refuse "unknown word ${*:max+1:1}"
}

usage_value() {
  [ $# -ge 2 ] || usage_refuse "$1 needs a value"
  [ -n "$2" ] || usage_refuse "$1 needs a value, not an empty word ('')"
  [[ $2 != -* ]] || usage_refuse "$1 needs a value, not the option $2"
}

usage_number() {
  [[ $2 =~ ^[0-9]+$ ]] || usage_refuse "$1: $(usage_shown "$2") is no whole number"
}

usage_shown() {
  if [ -n "$1" ]; then printf '%s' "$1"; else printf '%s' "'' (an empty word)"; fi
}

# make hands each job beyond the first out as a byte in a pipe, which the
# kernel may hold to one page (4096 bytes) for a user with many pipes: more
# jobs than the pipe takes leave make waiting for ever.
usage_jobs_most=4096
usage_jobs() {
  [ -z "${TUVAK_JOBS+set}" ] ||
    { [[ $TUVAK_JOBS =~ ^[1-9][0-9]{0,3}$ ]] && [ "$TUVAK_JOBS" -le "$usage_jobs_most" ]; } ||
    usage_refuse "TUVAK_JOBS=$TUVAK_JOBS is no number of jobs (1 to $usage_jobs_most)"
}

if [ "${1-}" = --help ] || [ "${1-}" = -h ]; then
  usage_text
  exit 0
fi
