#!/usr/bin/env bash
# Installs the Debian packages that the named purposes need (the lines of
# tools/debian-packages.txt) and that are not installed yet: with apt-get as
# root, or through sudo. On a system without apt-get it names the missing
# packages and stops.
#
#   tools/need-packages.sh PURPOSE...
set -euo pipefail
list=$(dirname "$0")/debian-packages.txt

wanted=()
for purpose in "$@"; do
    line=$(awk -v p="$purpose" '$1 == p { $1 = ""; print; found = 1 } END { exit !found }' "$list") ||
        { echo "need-packages: no purpose '$purpose' in $list" >&2; exit 2; }
    read -r -a names <<<"$line"
    wanted+=("${names[@]}")
done

if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "need-packages: not a Debian system; make sure the equivalents of these are installed: ${wanted[*]}" >&2
    exit 0
fi
missing=()
for p in "${wanted[@]}"; do
    status=$(dpkg-query -W -f '${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || [[ " ${missing[*]-} " == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

if ! command -v apt-get >/dev/null 2>&1; then
    echo "need-packages: these Debian packages are missing and there is no apt-get to install them: ${missing[*]}" >&2
    exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "need-packages: these Debian packages are missing; install them as root: apt-get install ${missing[*]}" >&2
    exit 1
fi
echo "need-packages: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The package lists are fetched only when an install from them fails.
if ! "${as_root[@]}" apt-get install -y -q "${missing[@]}"; then
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" apt-get install -y -q "${missing[@]}"
fi
