# The answer of every script of the project to `--help`, sourced by each
# before it does anything:
#   . "$(dirname "$0")/lib/usage.sh"
# With `--help` as the script's first argument it prints the script's usage,
# the comment at its top (below the #! line), on standard output and ends it
# with exit status 0, having done nothing else.
if [ "${1-}" = --help ]; then
  sed -n '2,${/^#/!q;s/^# \{0,1\}//;p}' "$0"
  exit 0
fi
