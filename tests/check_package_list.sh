#!/usr/bin/env bash
# The one list of Debian packages by purpose (tools/debian-packages.txt) is
# what CI installs and what the README's table under "Building" names.
#
#   check_package_list.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source=$(cd "$2" && pwd)
list=$source/tools/debian-packages.txt
problems=0
problem() { echo "check_package_list: $*" >&2; problems=$((problems + 1)); }

grep -q 'tools/need-packages.sh .*tools/debian-packages.txt' "$source/.ci/run" ||
    problem ".ci/run does not install every purpose of the list"
grep -q 'NEED) demo test' "$source/Makefile" || problem "make test does not install its packages"
grep -q 'NEED) demo$' "$source/Makefile" || problem "make demo does not install its packages"
while read -r purpose packages; do
    case $purpose in '' | '#'*) continue ;; esac
    row="| \`$(echo $packages)\` |"
    grep -qF -- "$row" "$source/README.md" || problem "README names no row $row for $purpose"
done <"$list"
# Every row of the README's table comes from the list.
while read -r packages; do
    awk -v p="$packages" '!/^#/ && NF { $1 = ""; sub(/^ +/, ""); if ($0 == p) found = 1 } END { exit !found }' "$list" ||
        problem "README's row \`$packages\` is not in the list"
done < <(awk '/^\| for \| Debian packages \|/ { t = 1; next } t && /^\|---/ { next } t && /^\|/ { print; next } t { exit }' \
    "$source/README.md" | sed 's/.*| `\(.*\)` |$/\1/')
[ "$problems" -eq 0 ] || exit 1
echo "the package list, .ci/run, the Makefile and the README agree"
