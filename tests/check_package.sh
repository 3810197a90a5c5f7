#!/usr/bin/env bash
# The Debian package of a build: made with CPack in a scratch directory,
# unpacked into a scratch root with dpkg-deb, and the program in it run on a
# copy of the sample reports.
#
#   check_package.sh BUILD_DIR SOURCE_DIR
#
# Exit status 0: the package is right; 77: dpkg-deb or cpack is missing;
# anything else: a problem, named on standard error.
set -euo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

for tool in dpkg-deb cpack; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

scratch=$(mktemp -d /tmp/quorvex-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

problems=0
problem() {
    echo "check_package: $*" >&2
    problems=$((problems + 1))
}

[ -f "$build/CPackConfig.cmake" ] || { echo "check_package: no CPackConfig.cmake in $build" >&2; exit 1; }
[ -x "$build/quorvex" ] || { echo "check_package: $build/quorvex is not built" >&2; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "check_package: cpack failed" >&2
    exit 1
fi
debs=("$scratch"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "check_package: cpack made no single .deb" >&2; exit 1; }
deb=${debs[0]}

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version)
[ "$(field Package)" = quorvex ] || problem "Package is '$(field Package)'"
[ "$(field Section)" = science ] || problem "Section is '$(field Section)'"
case $(field Maintainer) in
    *@example.org*) ;;
    *) problem "Maintainer is '$(field Maintainer)'" ;;
esac
depends=$(field Depends)
for lib in libc6 libstdc++6; do
    case ", $depends" in
        *", $lib"[\ ,]* | *", $lib") ;;
        *) problem "Depends '$depends' does not name $lib" ;;
    esac
done
[[ $(basename "$deb") == quorvex_"$version"_*.deb ]] || problem "file name $(basename "$deb")"

# Contents, all under /usr.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./||' >"$scratch/contents"
for path in usr/bin/quorvex usr/share/man/man1/quorvex.1 \
    usr/share/doc/quorvex/README.md usr/share/doc/quorvex/LICENSE usr/share/doc/quorvex/nodc-format.md; do
    grep -qx "$path" "$scratch/contents" || problem "the package lacks /$path"
done
if [ -f "$source/docs/bufr.md" ]; then
    grep -qx usr/share/doc/quorvex/bufr.md "$scratch/contents" || problem "the package lacks /usr/share/doc/quorvex/bufr.md"
fi
if grep -v '^usr/' "$scratch/contents" | grep -qv '^$'; then
    problem "files outside /usr: $(grep -v '^usr/' "$scratch/contents" | grep -v '^$' | tr '\n' ' ')"
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/quorvex
[ -x "$program" ] || { echo "check_package: /usr/bin/quorvex is not executable" >&2; exit 1; }
for doc in README.md LICENSE nodc-format.md; do
    cmp -s "$root/usr/share/doc/quorvex/$doc" \
        "$source/$([ "$doc" = nodc-format.md ] && echo docs/)$doc" || problem "/usr/share/doc/quorvex/$doc differs from the source"
done
cmp -s "$root/usr/share/man/man1/quorvex.1" "$source/docs/quorvex.1" || problem "the manual page differs from docs/quorvex.1"

# The installed program: its version is the package's.
got=$("$program" --version) || problem "--version ends with status $?"
[ "$got" = "quorvex $version" ] || problem "--version prints '$got', the package is $version"

# It converts a copy of the samples, binary reports and real-time files,
# into exactly the files the program of the build writes.
convert() {  # convert PROGRAM DIR: both modes, standard output kept
    local status=0
    "$1" -d "$2" >"$2.out" 2>"$2.err" || status=$?
    [ "$status" -eq 0 ] || problem "$1 -d: status $status: $(cat "$2.err")"
    status=0
    "$1" -r -d "$2" >>"$2.out" 2>>"$2.err" || status=$?
    [ "$status" -eq 0 ] || problem "$1 -r -d: status $status: $(cat "$2.err")"
}
mkdir "$scratch/installed" "$scratch/built"
cp -R "$source/samples/." "$scratch/installed/"
cp -R "$source/samples/." "$scratch/built/"
convert "$program" "$scratch/installed"
convert "$build/quorvex" "$scratch/built"

reports=$(find "$scratch/installed" -maxdepth 1 -type f \( -name '*.bin*' -o -name '*.in*' \) | wc -l)
written=$(find "$scratch/installed" -maxdepth 1 -type f -name '*.ndc*' | wc -l)
[ "$reports" -gt 0 ] || problem "no sample reports in $source/samples"
[ "$written" -gt 0 ] || problem "the $reports sample reports gave no NODC file"
sed "s|$scratch/installed|DIR|g" "$scratch/installed.out" >"$scratch/installed.lines"
sed "s|$scratch/built|DIR|g" "$scratch/built.out" >"$scratch/built.lines"
cmp -s "$scratch/installed.lines" "$scratch/built.lines" || problem "standard output differs from the build's program"
diff -r "$scratch/installed" "$scratch/built" >/dev/null || problem "the installed program writes other files than the build's"

# The manual page is found by man in the unpacked root.
if command -v man >/dev/null 2>&1; then
    MANPATH=$root/usr/share/man MANWIDTH=80 man quorvex 2>/dev/null | grep -q 'quorvex' ||
        problem "man does not show the installed manual page"
fi

if [ "$problems" -gt 0 ]; then
    echo "check_package: $problems problems with $(basename "$deb")" >&2
    exit 1
fi
echo "$(basename "$deb"): control fields, contents, --version and the samples are right"
