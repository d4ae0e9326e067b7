# Where the release tools read and write, sourced by each. What they sign
# and publish is what every counter trusts, and they may be run as root: so
# they work only where nobody but root and the running user may change
# anything, and there they can write plainly.
#   own_folder_guard PATH
#     refuses (exit status 1, saying whose it is and what to do) a PATH that
#     another user than root and the running user may change: any name on
#     its way from "/" (the working folder's way for a relative PATH), each
#     link's text walked the same way, that is not root's or the running
#     user's, and any folder on the way that another user may write, unless
#     it is sticky (nobody else may then rename or remove the names of the
#     way in it). PATH itself, when it is there: a file or a folder that
#     nobody else may write (a sticky folder does not pass: another user
#     could add to it), and a folder with all it holds so. PATH need not be
#     there yet; the folder it would be in must. Sets own_folder_path to
#     PATH from "/" without links, for the tool to use from then on.
#   own_folder_write NAME HOW MODE COMMAND...
#     makes NAME in the working folder (one own_folder_guard passed) with
#     what COMMAND writes to its standard output: written whole under a
#     fresh name beside it (".tuvak-writing-XXXXXX", which the tools list
#     and sign never) and then renamed over NAME, so that NAME holds the
#     earlier file or the new one whole at every instant; nothing is placed
#     when COMMAND fails (status 1 then). HOW: "replace" puts it over a
#     plain file with no other name, or over a link (the link itself, never
#     what it leads to); "new" only where nothing has the name. MODE: the
#     file's mode, or "-" for the umask's. Anything else at the name (a file
#     with a second name, a folder, a device, a FIFO, a socket) is refused.
# Each refusal says why, naming the path, on standard error and ends the
# (sub)shell with exit status 1, nothing written.

own_folder_refuse() {
  printf '%s: %s\n' "${0##*/}" "$*" >&2
  exit 1
}

own_folder_user() {
  if [ "$1" = 0 ]; then printf root; else printf 'user %s' "$1"; fi
}

# A name that may lead or be written: root's or the running user's.
own_folder_users_() {
  [ "$1" = 0 ] || [ "$1" = "$EUID" ]
}

own_folder_kind_() {
  case $1 in
    directory) printf folder ;;
    'symbolic link') printf link ;;
    'regular file' | 'regular empty file') printf file ;;
    *) printf '%s' "$1" ;;
  esac
}

# own_folder_changed_ SHOWN LOOK WAY: refuses SHOWN when another user may
# change it: LOOK is `stat -c '%F|%u|%g|%a'` of it, WAY 1 for a folder on
# the way (which passes sticky), 0 for the path itself. The one rule of
# whose a name is and who may write it.
own_folder_changed_() {
  local kind=${2%%|*} rest owner group mode
  rest=${2#*|}
  owner=${rest%%|*}
  rest=${rest#*|}
  group=${rest%%|*}
  mode=$((8#${rest#*|}))
  local why= written=1
  # A link's own mode means nothing; a sticky folder on the way lets
  # nobody else rename or remove the names in it that are of the way.
  [ "$kind" != 'symbolic link' ] || written=0
  [ "$kind" != directory ] || [ "$3" = 0 ] || ((!(mode & 8#1000))) || written=0
  if ! own_folder_users_ "$owner"; then
    why="$1 is a $(own_folder_kind_ "$kind") of $(own_folder_user "$owner")'s"
  elif [ "$written" = 1 ] && ((mode & 8#002)); then
    why="everyone may write $1"
  elif [ "$written" = 1 ] && ((mode & 8#020)); then
    why="group $group may write $1"
  fi
  [ -z "$why" ] ||
    own_folder_refuse "$why; the release tools work only where nobody but $own_folder_us_ may change anything on the way: make it $own_folder_ours_, writable by nobody else (chmod go-w), or use another folder"
}
own_folder_us_=root own_folder_ours_="root's"
[ "$EUID" = 0 ] || own_folder_us_="user $EUID and root" own_folder_ours_="user $EUID's or root's"

own_folder_guard() {
  local path=$1 cur= part look kind links=0 shown
  local -a rest
  [[ $path == /* ]] || path=$(pwd -P)/$path
  own_folder_split_ "$path"
  rest=("${own_folder_parts_[@]}")
  look=$(stat -c '%F|%u|%g|%a' -- /) || own_folder_refuse "cannot reach /"
  own_folder_changed_ / "$look" 1
  while [ ${#rest[@]} -gt 0 ]; do
    part=${rest[0]}
    rest=("${rest[@]:1}")
    case $part in
      '' | .) continue ;;
      # Back to the folder the walk came down from: it passed already.
      ..) cur=${cur%/*}; continue ;;
    esac
    shown=$cur/$part
    if ! look=$(stat -c '%F|%u|%g|%a' -- "$shown" 2>/dev/null); then
      ! own_folder_names_left_ "${rest[@]}" || own_folder_refuse "cannot reach $shown: there is no such folder"
      cur=$shown
      break
    fi
    kind=${look%%|*}
    if own_folder_names_left_ "${rest[@]}"; then
      own_folder_changed_ "$shown" "$look" 1
    else
      own_folder_changed_ "$shown" "$look" 0
    fi
    case $kind in
      directory) cur=$shown ;;
      'symbolic link')
        links=$((links + 1))
        [ "$links" -le 40 ] || own_folder_refuse "$1 is a link loop"
        look=$(readlink -- "$shown" && echo .) || own_folder_refuse "cannot follow the link $shown"
        look=${look%$'\n.'}
        own_folder_split_ "$look"
        rest=("${own_folder_parts_[@]}" "${rest[@]}")
        [[ $look != /* ]] || cur=
        ;;
      *)
        ! own_folder_names_left_ "${rest[@]}" || own_folder_refuse "cannot reach $shown/: it is no folder"
        cur=$shown
        ;;
    esac
  done
  own_folder_path=${cur:-/}
  # A folder with all it holds: what is listed and signed is what is in it.
  if [ -d "$own_folder_path" ]; then
    while IFS= read -r -d '' look; do
      shown=${look#*|*|*|*|}
      look=${look%"|$shown"}
      case ${look%%|*} in
        d) look=directory${look#d} ;;
        f) look="regular file${look#f}" ;;
        l) look="symbolic link${look#l}" ;;
      esac
      own_folder_changed_ "$shown" "$look" 0
    done < <(find "$own_folder_path" -mindepth 1 \( -type d -o -type f -o -type l \) -printf '%y|%U|%G|%m|%p\0')
    wait $! || own_folder_refuse "cannot read all that $own_folder_path holds"
  fi
}

# Whether any of the names given is one that leads somewhere.
own_folder_names_left_() {
  local part
  for part in "$@"; do
    [ -z "$part" ] || [ "$part" = . ] || return 0
  done
  return 1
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

# own_folder_refused LOOK: why what a name in a folder that passed
# own_folder_guard holds (`stat -c '%F|%h'` of it; root's or the running
# user's) is not replaced, or nothing.
own_folder_refused() {
  local kind=${1%%|*} links=${1#*|}
  case $kind in
    'regular file' | 'regular empty file') [ "$links" = 1 ] || printf 'the file has another name too' ;;
    'symbolic link') ;;
    directory) printf 'it is a folder' ;;
    'character special file' | 'block special file') printf 'it is a device' ;;
    fifo) printf 'it is a FIFO' ;;
    socket) printf 'it is a socket' ;;
    *) printf 'it is no plain file' ;;
  esac
}

own_folder_write() {
  local name=$1 how=$2 mode=$3 held why fresh status=0
  shift 3
  held=$(stat -c '%F|%h' -- "$name" 2>/dev/null) || held=
  if [ -n "$held" ]; then
    [ "$how" = replace ] || own_folder_refuse "cannot write $(pwd -P)/$name: it is there already"
    why=$(own_folder_refused "$held")
    [ -z "$why" ] || own_folder_refuse "cannot write $(pwd -P)/$name: $why"
  fi
  [ "$mode" != - ] || mode=$(printf '%o' $((8#666 & ~8#$(umask))))
  fresh=$(mktemp -- ./.tuvak-writing-XXXXXX) || own_folder_refuse "cannot write $(pwd -P)/$name"
  # A tool ended meanwhile leaves no fresh file.
  trap 'rm -f -- "$fresh"; exit 1' INT TERM HUP
  # COMMAND runs in a subshell of its own: what it sets stays there.
  if ! ("$@") >"$fresh" || ! chmod "$mode" -- "$fresh"; then
    status=1
  elif [ "$how" = replace ]; then
    mv -f -T -- "$fresh" "$name" || status=1
  else
    # A link never takes a name that is in use.
    ln -T -- "$fresh" "$name" || status=1
  fi
  rm -f -- "$fresh"
  trap - INT TERM HUP
  return $status
}
