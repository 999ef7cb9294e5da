#!/usr/bin/env bash
# Checks the links of the project's documents: every relative link in
# README.md, CONTRIBUTING.md and docs/*.md under the folder given as $1 points
# to a file that exists, and a link with "#heading" to a heading of its target.
# Web addresses are not followed. Prints one line per broken link and exits 1
# when there is any.
#
# Anchors are made as GitHub makes them: lower case, punctuation dropped,
# blanks as hyphens, "-1", "-2" … for repeated headings. Only ASCII letters are
# lowered, so a link to a heading with capital non-Latin letters is reported.
set -uo pipefail
root=${1:?usage: check_links.sh SOURCE_DIR}
cd "$root" || exit 2

# The lines outside fenced code blocks.
prose() { awk '/^[ \t]*(```|~~~)/ { fence = !fence; next } !fence { print }' "$1"; }

anchors() {
  prose "$1" | awk '/^#+[ \t]/ {
    s = $0; sub(/^#+[ \t]+/, "", s); sub(/[ \t#]+$/, "", s); s = tolower(s)
    gsub(/[][!"#$%&'\''()*+,.\/:;<=>?@\\^`{|}~]/, "", s); gsub(/[ \t]/, "-", s)
    if (s in seen) { n = ++seen[s]; print s "-" n } else { seen[s] = 0; print s }
  }'
}

# Link targets: the "(…)" after "]", code spans left out, an optional title dropped.
links() {
  prose "$1" | sed 's/`[^`]*`//g' | grep -o '\]([^)]*)' | sed 's/^](//; s/)$//; s/[ \t].*$//'
}

failed=0
files=()
for f in README.md CONTRIBUTING.md docs/*.md; do [ -f "$f" ] && files+=("$f"); done
[ ${#files[@]} -gt 0 ] || { echo "no documents under $root"; exit 1; }

for f in "${files[@]}"; do
  dir=$(dirname "$f")
  while IFS= read -r target; do
    [ -n "$target" ] || continue
    case "$target" in http://* | https://* | mailto:*) continue ;; esac
    path=${target%%#*}
    anchor=
    [[ "$target" == *"#"* ]] && anchor=${target#*#}
    if [ -z "$path" ]; then
      file=$f
    else
      file=$dir/$path
      if [ ! -e "$file" ]; then
        echo "$f: link to a missing file: $target"
        failed=1
        continue
      fi
    fi
    if [ -n "$anchor" ] && [[ "$file" == *.md ]] && ! anchors "$file" | grep -qxF -- "$anchor"; then
      echo "$f: link to a missing heading: $target"
      failed=1
    fi
  done < <(links "$f")
done
exit $failed
