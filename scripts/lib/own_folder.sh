# How the release tools write their files, which they may be run as root
# to write where other users may lay links, sourced by each:
#   own_folder_enter FOLDER
#     makes FOLDER the working folder, entered one name at a time from "/"
#     (or from the working folder for a relative path) with `cd -P`. A
#     symbolic link on the way is followed (its text walked the same way)
#     only where root or the running user laid it: one of another user's
#     would lead a tool run as root wherever that user chose. Each name is
#     looked at before the step, and the folder stepped into must be the
#     one looked at, so a folder exchanged for a link meanwhile is refused;
#     a ".." must lead back to the folder the walk came down from.
#   own_folder_write NAME HOW MODE COMMAND...
#     makes NAME in the working folder with what COMMAND (run in the
#     working folder) writes to its standard output; nothing is placed when
#     COMMAND fails (status 1 then). HOW: "replace" puts the file at the
#     name over a plain file of the running user's with no other name, or
#     over a link of root's or the running user's there (never writing
#     through the link); "new" only where nothing has the name. MODE: the
#     file's mode, or "-" for the umask's. Anything else at the name (a
#     link of another user's, a file of another user's or with a second
#     name, a folder, a device, a FIFO, a socket) is refused. The file is
#     made in a folder of the running user's own (mode 0700,
#     ".tuvak-writing-XXXXXX") made for it in the working folder, where no
#     other user may lay, rename or open anything, and linked onto the name
#     while the name is free: what the name held is first moved into that
#     folder and must be the very thing looked at (else it goes back and
#     nothing is written), so that nothing laid at the name meanwhile is
#     ever replaced. The folder goes again.
# Each refusal says why, naming the path, on standard error and ends the
# (sub)shell with exit status 1, nothing written.

own_folder_refuse() {
  printf '%s: %s\n' "${0##*/}" "$*" >&2
  exit 1
}

# The folder walked so far, as messages name it: whether the walk is from
# "/", and the names from there (or from the working folder).
own_folder_absolute_=0
own_folder_names_=()

# own_folder_where NAME: NAME in the folder walked so far, as messages name it.
own_folder_where() {
  local at=
  [ "$own_folder_absolute_" = 0 ] || at=/
  [ ${#own_folder_names_[@]} -eq 0 ] || at+=$(IFS=/ && printf '%s/' "${own_folder_names_[*]}")
  printf '%s%s' "$at" "$1"
}

# A link that may be followed or replaced: root's or the running user's.
own_folder_users_link() {
  [ "$1" = 0 ] || [ "$1" = "$(id -u)" ]
}

own_folder_user() {
  if [ "$1" = 0 ]; then printf root; else printf 'user %s' "$1"; fi
}

own_folder_others_link() {
  own_folder_refuse "$1 is a link of $(own_folder_user "$2")'s; a writer run as $(own_folder_user "$(id -u)") follows or replaces only links of its own or of root"
}

own_folder_enter() {
  local part look again text owner links=0 at
  # Which folder each folder entered was entered from.
  local -a rest=() came=()
  own_folder_split_ "$1"
  rest=("${own_folder_parts_[@]}")
  own_folder_names_=()
  own_folder_absolute_=0
  if [[ $1 == /* ]]; then
    cd -P / || own_folder_refuse "cannot reach /"
    own_folder_absolute_=1
  fi
  while [ ${#rest[@]} -gt 0 ]; do
    part=${rest[0]}
    rest=("${rest[@]:1}")
    case $part in
      '' | .) continue ;;
      ..)
        # Back to the folder the walk came down from, never to one that
        # another user moved the folder under since.
        at=$(own_folder_where ..)
        look=$(stat -c %d:%i -- ..) || own_folder_refuse "cannot reach $at"
        if [ ${#came[@]} -gt 0 ]; then
          [ "$look" = "${came[-1]}" ] || own_folder_refuse "$(own_folder_where '') was moved while it was walked"
          unset 'came[-1]' 'own_folder_names_[-1]'
        elif [ "$own_folder_absolute_" = 0 ]; then
          own_folder_names_+=(..)
        fi
        cd -P .. && [ "$(stat -c %d:%i .)" = "$look" ] || own_folder_refuse "$at changed while it was walked"
        continue
        ;;
    esac
    at=$(own_folder_where "$part")
    # The name itself, not what a link there leads to: its kind, its owner,
    # which it is, and its last change (which a rename changes too).
    look=$(stat -c '%F|%u|%d:%i|%z' -- "$part" 2>/dev/null) || own_folder_refuse "cannot reach $at: there is no such folder"
    case ${look%%|*} in
      directory)
        again=$(stat -c %d:%i .) || own_folder_refuse "cannot reach $at"
        cd -P -- "./$part" 2>/dev/null || own_folder_refuse "cannot enter the folder $at"
        # The folder entered is the one looked at: one exchanged for a link
        # meanwhile is not walked on.
        look=${look#*|*|}
        [ "$(stat -c %d:%i .)" = "${look%%|*}" ] || own_folder_refuse "$at changed while it was walked"
        came+=("$again")
        own_folder_names_+=("$part")
        ;;
      'symbolic link')
        owner=${look#*|}
        owner=${owner%%|*}
        own_folder_users_link "$owner" || own_folder_others_link "$at" "$owner"
        links=$((links + 1))
        [ "$links" -le 40 ] || own_folder_refuse "$1 is a link loop"
        text=$(readlink -- "$part" && echo .) || own_folder_refuse "cannot follow the link $at"
        text=${text%$'\n.'}
        # The text read is that of the link looked at: another put at the
        # name and taken away again meanwhile would have changed its last
        # change.
        again=$(stat -c '%F|%u|%d:%i|%z' -- "$part" 2>/dev/null) || again=
        [ "$again" = "$look" ] || own_folder_refuse "$at changed while it was walked"
        own_folder_split_ "$text"
        rest=("${own_folder_parts_[@]}" "${rest[@]}")
        if [[ $text == /* ]]; then
          cd -P / || own_folder_refuse "cannot reach /"
          own_folder_absolute_=1
          own_folder_names_=()
          came=()
        fi
        ;;
      *) own_folder_refuse "cannot reach $at: it is no folder" ;;
    esac
  done
}

# The names of a path, in own_folder_parts_.
own_folder_split_() {
  local path=$1
  own_folder_parts_=()
  while [[ $path == */* ]]; do
    own_folder_parts_+=("${path%%/*}")
    path=${path#*/}
  done
  own_folder_parts_+=("$path")
}

# own_folder_refused LOOK: why what a name holds (`stat -c '%F|%u|%h|...'`
# of it) is not replaced, or nothing.
own_folder_refused() {
  local kind=${1%%|*} owner links
  owner=${1#*|}
  links=${owner#*|}
  owner=${owner%%|*}
  links=${links%%|*}
  case $kind in
    'regular file' | 'regular empty file')
      if [ "$owner" != "$(id -u)" ]; then
        printf 'it is a file of %s'"'"'s' "$(own_folder_user "$owner")"
      elif [ "$links" != 1 ]; then
        printf 'the file has another name too'
      fi
      ;;
    'symbolic link') ;;
    directory) printf 'it is a folder' ;;
    'character special file' | 'block special file') printf 'it is a device' ;;
    fifo) printf 'it is a FIFO' ;;
    socket) printf 'it is a socket' ;;
    *) printf 'it is no plain file' ;;
  esac
}

own_folder_write() {
  local name=$1 how=$2 mode=$3 held look here own status why
  shift 3
  # What the name holds as looked at: its kind, owner, names and which it is.
  held=$(stat -c '%F|%u|%h|%d:%i' -- "$name" 2>/dev/null) || held=
  if [ -n "$held" ]; then
    why=${held#*|}
    if [ "${held%%|*}" = 'symbolic link' ] && ! own_folder_users_link "${why%%|*}"; then
      own_folder_others_link "$(own_folder_where "$name")" "${why%%|*}"
    fi
    why=$(own_folder_refused "$held")
    [ -z "$why" ] || own_folder_refuse "cannot write $(own_folder_where "$name"): $why"
  fi
  here=$(stat -c %d:%i .) || own_folder_refuse "cannot write $(own_folder_where "$name")"
  own=$(mktemp -d -- ./.tuvak-writing-XXXXXX) || own_folder_refuse "cannot write $(own_folder_where "$name")"
  own=${own#./}
  (
    # Entered only as made: a folder of the user's own that no one else may
    # enter.
    look=$(stat -c '%F|%u|%a|%d:%i' -- "$own") && [ "${look%|*}" = "directory|$(id -u)|700" ] &&
      cd -P -- "./$own" && [ "$(stat -c %d:%i .)" = "${look##*|}" ] ||
      own_folder_refuse "$(own_folder_where "$own") changed before $name was written in it"
    trap 'rm -f -- "$name"' EXIT
    # COMMAND runs where the caller is: the folder above, which no other
    # user may move this folder of root's or the user's own away from.
    (
      cd -P .. && [ "$(stat -c %d:%i .)" = "$here" ] ||
        own_folder_refuse "the folder of $(own_folder_where "$name") changed while it was written"
      "$@"
    ) >"$name" || exit 1
    if [ "$mode" != - ]; then chmod "$mode" -- "$name" || exit 1; fi
    if [ "$how" = replace ] && [ -n "$held" ]; then
      # What the name holds, moved in here (a rename takes it as it is,
      # never what a link leads to): the very thing looked at, or it goes
      # back where nothing has taken its name meanwhile.
      mv -T -- "../$name" "$name.previous" 2>/dev/null ||
        own_folder_refuse "cannot write $(own_folder_where "$name"): it changed while it was written"
      if [ "$(stat -c '%F|%u|%h|%d:%i' -- "$name.previous" 2>/dev/null)" != "$held" ]; then
        mv -n -T -- "$name.previous" "../$name" 2>/dev/null
        [ -e "$name.previous" ] || [ -L "$name.previous" ] ||
          own_folder_refuse "cannot write $(own_folder_where "$name"): something was laid at the name meanwhile"
        trap - EXIT
        rm -f -- "$name"
        own_folder_refuse "cannot write $(own_folder_where "$name"): something was laid at the name meanwhile; what it held is kept at $(own_folder_where "$own/$name.previous")"
      fi
    fi
    # A link never takes a name that is in use.
    if ! ln -T -- "$name" "../$name" 2>/dev/null; then
      if [ -e "$name.previous" ] || [ -L "$name.previous" ]; then
        trap - EXIT
        rm -f -- "$name"
        own_folder_refuse "cannot write $(own_folder_where "$name"): something was laid at the name meanwhile; the file it held is kept at $(own_folder_where "$own/$name.previous")"
      fi
      own_folder_refuse "cannot write $(own_folder_where "$name"): something was laid at the name meanwhile"
    fi
    rm -f -- "$name.previous"
  )
  status=$?
  rmdir -- "$own" 2>/dev/null || true
  return $status
}
