#!/usr/bin/env bash
# Checks that every long option a program's --help lists is also where a user
# looks for it:
#   check_options.sh manuals    BIN_DIR SOURCE_DIR   in the program's manual page
#   check_options.sh completion BIN_DIR SOURCE_DIR   among the words its bash
#                                                    completion offers after "--"
#                                                    (and that it offers no other)
# Prints one line per fault and exits 1 when there is any.
set -uo pipefail
mode=${1:?usage: check_options.sh manuals|completion BIN_DIR SOURCE_DIR}
bin=$(cd "${2:?BIN_DIR}" && pwd)
src=${3:?SOURCE_DIR}
errfile=$(mktemp)
trap 'rm -f "$errfile"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

long_options() { grep -oE -- '(^|[^A-Za-z0-9-])--[a-z0-9][a-z0-9-]*' | sed 's/^[^-]*//' | sort -u; }

for prog in zelvarprog zelvarprog-cli zelvarprog-sim; do
  help=$(cd / && QT_QPA_PLATFORM=offscreen timeout 20 "$bin/$prog" --help 2>&1) ||
    { fail "$prog --help exited $?"; continue; }
  mapfile -t listed < <(long_options <<< "$help")
  [ "${#listed[@]}" -ge 3 ] || { fail "$prog --help lists only: ${listed[*]}"; continue; }

  case $mode in
    manuals)
      page="$src/docs/man/$prog.1.in"
      text=$(sed 's/\\-/-/g' "$page") || { fail "no manual page $page"; continue; }
      for o in "${listed[@]}"; do
        grep -qE -- "(^|[^A-Za-z0-9-])$o([^A-Za-z0-9-]|$)" <<< "$text" ||
          fail "$prog --help lists $o, its manual page does not"
      done
      ;;
    completion)
      script="$src/data/completion/$prog"
      # The script must load silently in a plain shell and complete "--" with
      # exactly the options of the help.
      offered=$(bash --norc --noprofile -c '
        source "$1" || exit 3
        spec=$(complete -p "$2") || exit 4
        fn=${spec#*-F }; fn=${fn%% *}
        COMP_WORDS=("$2" --); COMP_CWORD=1; COMP_LINE="$2 --"; COMP_POINT=${#COMP_LINE}
        "$fn" "$2" -- "$2" || exit 5
        printf "%s\n" "${COMPREPLY[@]}"' _ "$script" "$prog" 2> "$errfile")
      rc=$?
      errors=$(cat "$errfile")
      [ "$rc" -eq 0 ] || { fail "$prog completion failed (step $rc): $errors"; continue; }
      [ -z "$errors" ] || fail "$prog completion wrote to standard error: $errors"
      mapfile -t words < <(long_options <<< "$offered")
      missing=$(comm -23 <(printf '%s\n' "${listed[@]}") <(printf '%s\n' "${words[@]}"))
      extra=$(comm -13 <(printf '%s\n' "${listed[@]}") <(printf '%s\n' "${words[@]}"))
      [ -z "$missing" ] || fail "$prog completion does not offer:" $missing
      [ -z "$extra" ] || fail "$prog completion offers what --help does not list:" $extra
      ;;
    *) echo "unknown mode $mode"; exit 2 ;;
  esac
done

[ "$failed" -eq 0 ] && echo "$mode: every option of the three programs' --help is there"
exit "$failed"
