# The programs of a release, as the release tools tell them, sourced by
# make-filelist (which marks them in the file list) and make-install-step
# (whose step makes them executable on counters whose update does not):
#   release_programs FOLDER   the files below FOLDER that their owner may
#                             execute, as paths starting with FOLDER, each
#                             ended by a NUL, in name order
release_programs() {
  find "$1" -type f -perm -u+x ! -path '*/.tuvak-writing-*' -print0 | LC_ALL=C sort -z
}
