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
#     COMMAND fails (status 1 then). HOW: "replace" puts the file at the name over a file
#     or a link there (never writing through the link), "new" only where
#     nothing has the name. MODE: the file's mode, or "-" for the umask's.
#     A link of another user's at the name is refused. The file is made in
#     a folder of the running user's own (mode 0700, ".tuvak-writing-XXXXXX")
#     made for it in the working folder, where no other user may lay, rename
#     or open anything, and then renamed (replace) or linked (new) onto the
#     name; the folder goes again.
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

own_folder_write() {
  local name=$1 how=$2 mode=$3 look here own status
  shift 3
  look=$(stat -c '%F|%u' -- "$name" 2>/dev/null) || look=
  if [ "${look%%|*}" = 'symbolic link' ] && ! own_folder_users_link "${look#*|}"; then
    own_folder_others_link "$(own_folder_where "$name")" "${look#*|}"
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
    case $how in
      replace) mv -f -T -- "$name" "../$name" ;;
      new) ln -T -- "$name" "../$name" ;;
    esac
  )
  status=$?
  rmdir -- "$own" 2>/dev/null || true
  return $status
}
