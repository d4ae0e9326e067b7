# The check of the targets a script is asked to build, made before anything
# is configured or built: the list CMake itself knows is written only by the
# configure, too late. Sourced after usage.sh:
#   . "$(dirname "$0")/lib/targets.sh"
#   targets_known TOP NAME...  refuses (usage_refuse) the first NAME that is
#                              no target of the project at TOP
# A target is a name that the project's CMake files (every CMakeLists.txt
# and cmake/*.cmake) give to add_executable, add_library (not an ALIAS nor
# an IMPORTED one) or add_custom_target, or to a function or macro of theirs
# that hands one of its arguments on as such a name (tuvak_test,
# tuvak_shared_library, ... and functions built on those), under any
# condition. The files are read as CMake reads them: a comment, a quoted
# text and the arguments of other commands name no target. A name made in a
# loop is worked out where it comes from literal words (foreach over items,
# set, list(APPEND), list(GET), string(REPLACE)); a name that depends on
# anything else (what the configure finds) is none. CMake's own targets
# "all", "clean" and "install" are targets too. Only bash and find are used:
# the check runs where nothing else may be started.

# The commands of the files read: lowercased names, and their arguments,
# each "u" (unquoted), "q" (quoted) or "b" (bracket) and its raw text,
# joined by the unit separator.
_targets_cmd=()
_targets_args=()
_targets_file_ends=()

# Reads the commands of one CMake file into the lists above; false, with
# the reason in _targets_error, when the file is not CMake's language. Read
# with the shell's own patterns: a regular expression is compiled anew each
# time it is matched.
_targets_lex() {
  local file=$1 line rest number=0 name= depth=0 args=() quote= bracket_close= bracket_kind= bracket_text= joined arg
  local piece equals lines
  mapfile -t lines <"$file"
  for line in "${lines[@]}"; do
    number=$((number + 1))
    rest=$line
    while :; do
      if [ -n "$quote" ]; then
        # Up to the closing quote, an escaped character taken as it is.
        while :; do
          piece=${rest%%[\"\\]*}
          quote+=$piece
          rest=${rest:${#piece}}
          [[ $rest == \\?* ]] || break
          quote+=${rest:0:2}
          rest=${rest:2}
        done
        if [[ $rest == \"* ]]; then
          args+=("q${quote#x}")
          rest=${rest:1}
          quote=
          continue
        fi
        quote+=$rest$'\n'
        break
      fi
      if [ -n "$bracket_close" ]; then
        if [[ $rest == *"$bracket_close"* ]]; then
          bracket_text+=${rest%%"$bracket_close"*}
          rest=${rest#*"$bracket_close"}
          [ "$bracket_kind" = comment ] || args+=("b$bracket_text")
          bracket_close=
          continue
        fi
        bracket_text+=$rest$'\n'
        break
      fi
      rest=${rest#"${rest%%[![:space:]]*}"}
      [ -n "$rest" ] || break
      if [[ $rest == '#['* ]]; then
        piece=${rest:2}
        equals=${piece%%[!=]*}
        if [[ ${piece:${#equals}} == '['* ]]; then
          bracket_close="]$equals]" bracket_kind=comment bracket_text=
          rest=${piece:${#equals}+1}
          continue
        fi
      fi
      [[ $rest != '#'* ]] || break
      if [ "$depth" = 0 ]; then
        name=${rest%%[!A-Za-z0-9_]*}
        rest=${rest:${#name}}
        rest=${rest#"${rest%%[![:blank:]]*}"}
        if [ -z "$name" ] || [[ $name == [0-9]* ]] || [[ $rest != '('* ]]; then
          _targets_error="$file, line $number: no command at: $line"
          return 1
        fi
        name=${name,,} depth=1 args=() rest=${rest:1}
        continue
      fi
      case $rest in
        '('*) depth=$((depth + 1)) rest=${rest:1} ;;
        ')'*)
          depth=$((depth - 1)) rest=${rest:1}
          if [ "$depth" = 0 ]; then
            _targets_cmd+=("$name")
            joined=
            for arg in "${args[@]}"; do joined+=$arg$'\x1f'; done
            _targets_args+=("$joined")
          fi ;;
        '"'*) quote=x rest=${rest:1} ;;
        *)
          piece=${rest:1}
          equals=${piece%%[!=]*}
          if [[ $rest == '['* && ${piece:${#equals}} == '['* ]]; then
            bracket_close="]$equals]" bracket_kind=argument bracket_text=
            rest=${piece:${#equals}+1}
            continue
          fi
          # Up to a space, a parenthesis, a quote or a comment, an escaped
          # character taken as it is.
          arg=
          while :; do
            piece=${rest%%[[:space:]()#\"\\]*}
            arg+=$piece
            rest=${rest:${#piece}}
            [[ $rest == \\?* ]] || break
            arg+=${rest:0:2}
            rest=${rest:2}
          done
          if [ -z "$arg" ]; then
            _targets_error="$file, line $number: no argument at: $rest"
            return 1
          fi
          args+=("u$arg") ;;
      esac
    done
  done
  if [ "$depth" != 0 ] || [ -n "$quote" ] || [ -n "$bracket_close" ]; then
    _targets_error="$file: ends inside a command"
    return 1
  fi
  _targets_file_ends+=("${#_targets_cmd[@]}")
}

# The arguments of command I into the array _targets_a (with their marks);
# false when it has fewer than AT_LEAST (a command of another form).
_targets_split() {
  local rest=${_targets_args[$1]}
  _targets_a=()
  while [ -n "$rest" ]; do
    _targets_a+=("${rest%%$'\x1f'*}")
    rest=${rest#*$'\x1f'}
  done
  [ ${#_targets_a[@]} -ge "${2:-0}" ]
}

# The index of the command that ends the block opened by command I (whose
# name is OPEN, its end END), or the end of the file's commands.
_targets_block_end() {
  local i=$1 open=$2 end=$3 last=$4 depth=0
  for ((; i < last; i++)); do
    case ${_targets_cmd[i]} in
      "$open") depth=$((depth + 1)) ;;
      "$end") depth=$((depth - 1)); [ "$depth" = 0 ] && { REPLY=$i; return; } ;;
    esac
  done
  REPLY=$last
}

# The values of an argument (marked as _targets_split gives it) with the
# variables of _targets_vars put in, into the array _targets_v: an unquoted
# argument is a list, split at ";". False when it depends on a variable not
# known here, or holds an escape.
_targets_expand() {
  local arg=$1 text=${1:1} out= ref='^([^$]*)\$\{([A-Za-z0-9_.+-]+)\}'
  _targets_v=()
  case $arg in
    b*) _targets_v=("$text"); return 0 ;;
  esac
  [[ $text != *\\* ]] || return 1
  while [[ $text =~ $ref ]]; do
    [ -n "${_targets_vars[${BASH_REMATCH[2]}]+set}" ] || return 1
    out+=${BASH_REMATCH[1]}${_targets_vars[${BASH_REMATCH[2]}]}
    text=${text:${#BASH_REMATCH[0]}}
  done
  out+=$text
  [[ $out != *'$'* ]] || return 1
  if [[ $arg == q* ]]; then
    _targets_v=("$out")
  else
    local IFS=';' element
    for element in $out; do [ -z "$element" ] || _targets_v+=("$element"); done
  fi
}

# All the values of the arguments FROM on of the command whose arguments
# _targets_a holds, into _targets_all; false when one is not known.
_targets_expand_from() {
  local k
  _targets_all=()
  for ((k = $1; k < ${#_targets_a[@]}; k++)); do
    _targets_expand "${_targets_a[k]}" || return 1
    _targets_all+=("${_targets_v[@]}")
  done
}

# The items a foreach whose arguments _targets_a holds goes over, into
# _targets_all: its words, or IN ITEMS words and IN LISTS the values of
# variables. False when one is not known, or the loop goes over numbers
# (RANGE) or lists side by side (ZIP_LISTS).
_targets_items() {
  local k mode= values
  case ${_targets_a[1]:-} in
    uRANGE) return 1 ;;
    uIN) ;;
    *) _targets_expand_from 1; return ;;
  esac
  local -a items=()
  for ((k = 2; k < ${#_targets_a[@]}; k++)); do
    case ${_targets_a[k]} in
      uLISTS) mode=lists ;;
      uITEMS) mode=items ;;
      *)
        _targets_expand "${_targets_a[k]}" || return 1
        case $mode in
          items) items+=("${_targets_v[@]}") ;;
          lists)
            for values in "${_targets_v[@]}"; do
              [ -n "${_targets_vars[$values]+set}" ] || return 1
              _targets_expand "u\${$values}" || return 1
              items+=("${_targets_v[@]}")
            done ;;
          *) return 1 ;;
        esac ;;
    esac
  done
  _targets_all=("${items[@]}")
}

# Sets variable NAME to the values given (a list joined by ";"), or forgets
# it when they are not known.
_targets_set() {
  local name=$1 IFS=';'
  shift
  if [ "$1" = known ]; then
    shift
    _targets_vars[$name]="$*"
  else
    unset "_targets_vars[$name]"
  fi
}

# Works out the commands FROM to TO (not included) at the level of a file.
_targets_run() {
  local i=$1 to=$2 var name values item k
  for ((; i < to; i++)); do
    name=${_targets_cmd[i]}
    case $name in
      function | macro)
        _targets_block_end "$i" "$name" "end$name" "$to"
        i=$REPLY ;;
      foreach)
        _targets_block_end "$i" foreach endforeach "$to"
        local end=$REPLY items=()
        if _targets_split "$i" 1 && _targets_items; then
          var=${_targets_a[0]#?}
          items=("${_targets_all[@]}")
          for item in "${items[@]}"; do
            _targets_vars[$var]=$item
            _targets_run $((i + 1)) "$end"
          done
          unset "_targets_vars[$var]"
        fi
        i=$end ;;
      set)
        _targets_split "$i" 1 || continue
        var=${_targets_a[0]#?}
        if _targets_expand_from 1; then
          values=("${_targets_all[@]}")
          if [ ${#values[@]} -gt 0 ] && [ "${values[-1]}" = PARENT_SCOPE ]; then unset 'values[-1]'; fi
          _targets_set "$var" known "${values[@]}"
        else
          _targets_set "$var" unknown
        fi ;;
      list)
        _targets_split "$i" 3 || continue
        case ${_targets_a[0]} in
          uAPPEND)
            var=${_targets_a[1]#?}
            if [ -n "${_targets_vars[$var]+set}" ] && _targets_expand_from 2; then
              values=()
              [ -z "${_targets_vars[$var]}" ] || IFS=';' read -r -a values <<<"${_targets_vars[$var]}"
              _targets_set "$var" known "${values[@]}" "${_targets_all[@]}"
            else
              _targets_set "$var" unknown
            fi ;;
          uGET)
            var=${_targets_a[-1]#?}
            values=()
            local source=${_targets_a[1]#?} picked=()
            if [ -n "${_targets_vars[$source]+set}" ] && unset '_targets_a[-1]' && _targets_expand_from 2; then
              IFS=';' read -r -a values <<<"${_targets_vars[$source]}"
              for k in "${_targets_all[@]}"; do
                [[ $k =~ ^[0-9]+$ ]] && [ "$k" -lt ${#values[@]} ] || { picked=(); break; }
                picked+=("${values[k]}")
              done
            fi
            if [ ${#picked[@]} -gt 0 ]; then
              _targets_set "$var" known "${picked[@]}"
            else
              _targets_set "$var" unknown
            fi ;;
        esac ;;
      string)
        _targets_split "$i" 4 || continue
        if [ "${_targets_a[0]}" = uREPLACE ]; then
          var=${_targets_a[3]#?}
          local match replace input
          if _targets_expand "${_targets_a[1]}" && [ ${#_targets_v[@]} = 1 ] && match=${_targets_v[0]} &&
             _targets_expand "${_targets_a[2]}" && [ ${#_targets_v[@]} -le 1 ] && replace=${_targets_v[0]:-} &&
             _targets_expand_from 4; then
            printf -v input '%s' "${_targets_all[@]}"
            _targets_vars[$var]=${input//"$match"/"$replace"}
          else
            _targets_set "$var" unknown
          fi
        fi ;;
      *)
        [ -n "${_targets_maker[$name]+set}" ] || continue
        k=${_targets_maker[$name]}
        _targets_split "$i" $((k + 1)) || continue
        # An ALIAS or IMPORTED target of CMake's commands is built by no one.
        if [ "$name" = add_library ] || [ "$name" = add_executable ]; then
          [[ $'\x1f'${_targets_args[i]} == *$'\x1f'uALIAS$'\x1f'* ||
             $'\x1f'${_targets_args[i]} == *$'\x1f'uIMPORTED$'\x1f'* ]] && continue
        fi
        _targets_expand "${_targets_a[k]}" && [ ${#_targets_v[@]} = 1 ] || continue
        # CMake's rule for a target's name.
        if [[ ${_targets_v[0]} =~ ^[A-Za-z0-9_.+-]+$ ]]; then _targets_names[${_targets_v[0]}]=1; fi ;;
    esac
  done
  return 0
}

# Reads the CMake files of the project at TOP into _targets_names; false,
# with the reason in _targets_error, when one is not CMake's language.
_targets_collect() {
  local top=$1 file files start i j k f p name changed
  declare -gA _targets_names=() _targets_maker=([add_executable]=0 [add_library]=0 [add_custom_target]=0)
  _targets_cmd=() _targets_args=() _targets_file_ends=()
  mapfile -d '' files < <(find "$top" \( -path "$top/build" -o -path "$top/.git" \) -prune -o \
    \( -name CMakeLists.txt -o -path "$top/cmake/*.cmake" \) -type f -print0)
  for file in "${files[@]}"; do _targets_lex "$file" || return 1; done
  # The functions and macros that make a target named by one of their
  # arguments, found again until no more are: one built on another comes
  # after it.
  local -a defined=() params=() body_from=() body_to=()
  for ((i = 0; i < ${#_targets_cmd[@]}; i++)); do
    case ${_targets_cmd[i]} in
      function | macro)
        _targets_split "$i" 1 || continue
        _targets_block_end "$i" "${_targets_cmd[i]}" "end${_targets_cmd[i]}" "${#_targets_cmd[@]}"
        defined+=("${_targets_a[0]#?}")
        name=
        for ((k = 1; k < ${#_targets_a[@]}; k++)); do name+=" ${_targets_a[k]#?}"; done
        params+=("$name")
        body_from+=($((i + 1)))
        body_to+=("$REPLY") ;;
    esac
  done
  changed=1
  while [ "$changed" = 1 ]; do
    changed=0
    for ((f = 0; f < ${#defined[@]}; f++)); do
      name=${defined[f],,}
      [ -z "${_targets_maker[$name]+set}" ] || continue
      read -r -a p <<<"${params[f]}"
      for ((j = body_from[f]; j < body_to[f]; j++)); do
        [ -n "${_targets_maker[${_targets_cmd[j]}]+set}" ] || continue
        k=${_targets_maker[${_targets_cmd[j]}]}
        _targets_split "$j" $((k + 1)) || continue
        for ((i = 0; i < ${#p[@]}; i++)); do
          # ${NAME} as it is, quoted or not.
          if [ "${_targets_a[k]#?}" = "\${${p[i]}}" ] && [[ ${_targets_a[k]} == [uq]* ]]; then
            _targets_maker[$name]=$i
            changed=1
            break 2
          fi
        done
      done
    done
  done
  start=0
  for i in "${_targets_file_ends[@]}"; do
    declare -gA _targets_vars=()
    _targets_run "$start" "$i"
    start=$i
  done
  return 0
}

targets_known() {
  local top=$1 name
  shift
  # CMake's rule for a target's name, first: nothing else (a "*" above all)
  # is looked up.
  for name in "$@"; do
    [[ $name =~ ^[A-Za-z0-9_.+-]+$ ]] || usage_refuse "unknown target $name (no target's name)"
  done
  [ $# -gt 0 ] || return 0
  if ! _targets_collect "$top"; then
    echo "${0##*/}: the project's CMake files cannot be read: $_targets_error" >&2
    exit 1
  fi
  for name in "$@"; do
    case $name in
      all | clean | install) continue ;;
    esac
    [ -n "${_targets_names[$name]+set}" ] ||
      usage_refuse "unknown target $name (no target the CMake files of $top make)"
  done
}
