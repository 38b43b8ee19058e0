#!/bin/sh
# Installs the Debian packages of dist/ into this machine with dpkg -i, uses
# them as a user does and removes them again:
#   - the three patch programs and kelvra-demo are on PATH and show their usage;
#   - the installed rovupatch patches the demo image of scripts/demo;
#   - the README's two example programs and tests/install/consumer.cpp build
#     against libkelvra-dev with find_package(kelvra) and with pkg-config, and
#     the first README program and the consumer run;
#   - after dpkg --purge nothing that the packages installed is left.
# Needs root. Refuses to run when one of the packages is installed already or
# a file of theirs exists, so that nothing of the machine's is overwritten or
# removed; whatever happens, the packages it installed are purged at the end.
# Usage: package_test.sh [DIST_DIR]   (default dist/ of the checkout)
set -eu
source=$(cd "$(dirname "$0")/../.." && pwd)
dist=${1:-$source/dist}
packages="kelvra-tools libkelvra-dev kelvra-demo"

fail() {
    echo "package test: $*"
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root (it installs the packages with dpkg -i)"
version=$(sed -n 's/^project(kelvra VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in $source/CMakeLists.txt"
debs=""
for package in $packages; do
    deb=$(find "$dist" -maxdepth 1 -name "${package}_*.deb" | sort)
    [ -n "$deb" ] || fail "no ${package}_*.deb in $dist (scripts/package builds them)"
    [ "$(echo "$deb" | wc -l)" -eq 1 ] || fail "more than one ${package}_*.deb in $dist"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
        fail "$deb has version $(dpkg-deb -f "$deb" Version), the project $version"
    debs="$debs $deb"
done

# Status of a package on this machine: empty when dpkg does not know it.
state() {
    dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true
}
for package in $packages; do
    case $(state "$package") in
    "" | not-installed) ;;
    *) fail "$package is installed on this machine already; remove it first (dpkg --purge $package)" ;;
    esac
done

work=$(mktemp -d)
installing=0
# dpkg with the arguments given, waiting up to a minute while another dpkg or
# apt holds the lock of the package database.
dpkg_run() {
    tries=0
    until dpkg "$@" >"$work/dpkg.log" 2>&1; do
        if grep -q "lock" "$work/dpkg.log" && [ "$tries" -lt 30 ]; then
            tries=$((tries + 1))
            sleep 2
        else
            cat "$work/dpkg.log"
            return 1
        fi
    done
}
cleanup() {
    status=$?
    if [ "$installing" = 1 ]; then
        left=""
        for package in $packages; do
            case $(state "$package") in
            "" | not-installed) ;;
            *) left="$left $package" ;;
            esac
        done
        if [ -n "$left" ]; then
            echo "package test: purging$left"
            # shellcheck disable=SC2086 # a list of package names
            dpkg_run --purge $left || echo "package test: could not purge$left"
        fi
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# What the packages hold; none of their files may exist before, and which of
# their directories did is noted, as those stay after removal.
: >"$work/existing-dirs"
for deb in $debs; do
    dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\.||; s|/$||' | grep -v '^$' >>"$work/contents"
done
while read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        echo "$path" >>"$work/existing-dirs"
    elif [ -e "$path" ] || [ -L "$path" ]; then
        fail "$path exists already; installing the packages would overwrite it"
    fi
done <"$work/contents"

installing=1
# shellcheck disable=SC2086 # a list of files without blanks
dpkg_run -i $debs || fail "dpkg -i failed"
for package in $packages; do
    [ "$(state "$package")" = installed ] || fail "$package is $(state "$package") after dpkg -i"
    dpkg -L "$package" >"$work/$package.list"
done
for package in $packages; do
    echo "installed: $package $(dpkg-query -W -f='${Version}' "$package")"
done
# The programs' dependencies are computed from their binaries.
for package in kelvra-tools kelvra-demo; do
    dpkg-query -W -f='${Depends}' "$package" | grep -q "libc6 (>=" ||
        fail "$package depends on '$(dpkg-query -W -f='${Depends}' "$package")', not on libc6"
done

for program in rovupatch sefapatch tupapatch patchdesk kelvra-demo; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
    grep -qx "/usr/share/man/man1/$program.1.gz" "$work"/*.list || fail "no manual page of $program"
done
rovupatch -? >"$work/usage" || fail "rovupatch -? ended with exit code $?"
grep -q "^Usage: rovupatch " "$work/usage" || { cat "$work/usage"; fail "rovupatch -? shows no usage"; }
kelvra-demo -? | grep -q "Scenes:" || fail "kelvra-demo -? lists no scenes"
echo "rovupatch -? shows its usage; the programs and manual pages are in /usr"

"$source/scripts/demo" /usr/bin/rovupatch >"$work/demo.log" 2>&1 ||
    { cat "$work/demo.log"; fail "scripts/demo with the installed rovupatch failed"; }
sed -n '/CONFIG.SYS after/,$p' "$work/demo.log" | grep -q '^MENUDEFAULT=3,5$' ||
    { cat "$work/demo.log"; fail "the installed rovupatch did not set the menu default to 3"; }
echo "the installed rovupatch patched the demo image: MENUDEFAULT=3,5"

# The README's two example programs, in their order there.
awk '/^```cpp$/ { n++; out = dir "/readme" n ".cpp"; next }
     /^```$/ { out = ""; next }
     out != "" { print > out }' dir="$work" "$source/README.md"
if [ ! -f "$work/readme2.cpp" ] || [ -f "$work/readme3.cpp" ]; then
    fail "README.md has not exactly two C++ examples"
fi
cp "$source/tests/install/consumer.cpp" "$work/consumer.cpp"
sources="$work/readme1.cpp $work/readme2.cpp $work/consumer.cpp"
cmake_sources="$work/readme1.cpp;$work/readme2.cpp;$work/consumer.cpp"

# Run with no terminal: the first README program greets its argument, the
# consumer prints a size and the screen columns of a UTF-8 name (libunistring
# reached through the package's dependencies).
run_programs() {
    out=$("$1/readme1" -a world </dev/null) || fail "$2: readme1 ended with exit code $?"
    [ "$out" = "Hello world" ] || fail "$2: readme1 printed '$out'"
    name=$(printf 'disk\346\227\245.img') # a UTF-8 name of 10 columns
    out=$("$1/consumer" "$name" -s:5242880 </dev/null) || fail "$2: consumer ended with exit code $?"
    [ "$out" = "$(printf '%s:     5.0 MiB\n10 columns' "$name")" ] || fail "$2: consumer printed '$out'"
    echo "$2: README programs and consumer built against the package; readme1 and consumer ran"
}

cmake -S "$source/tests/package/readme" -B "$work/cmake" -G Ninja \
    -DKELVRA_SOURCES="$cmake_sources" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "find_package(kelvra) failed"; }
grep -q "kelvra $version from /usr/lib/" "$work/configure.log" ||
    { cat "$work/configure.log"; fail "find_package(kelvra) did not find kelvra $version in /usr/lib"; }
cmake --build "$work/cmake" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "building against kelvra::kelvra failed"; }
run_programs "$work/cmake" "find_package(kelvra)"

[ "$(env -u PKG_CONFIG_PATH pkg-config --modversion kelvra)" = "$version" ] ||
    fail "pkg-config knows no kelvra $version"
cflags=$(env -u PKG_CONFIG_PATH pkg-config --cflags kelvra)
libs=$(env -u PKG_CONFIG_PATH pkg-config --libs kelvra)
mkdir "$work/pc"
for file in $sources; do
    name=$(basename "$file" .cpp)
    # shellcheck disable=SC2086 # the flags are lists of words
    "${CXX:-c++}" -std=c++20 $cflags "$file" -o "$work/pc/$name" $libs ||
        fail "building $name.cpp with pkg-config kelvra ($cflags $libs) failed"
done
run_programs "$work/pc" "pkg-config kelvra"

# shellcheck disable=SC2086 # a list of package names
dpkg_run --purge $packages || fail "dpkg --purge failed"
for package in $packages; do
    case $(state "$package") in
    "" | not-installed) ;;
    *) fail "$package is $(state "$package") after dpkg --purge" ;;
    esac
done
installing=0
# Every file and every directory that the packages brought is gone.
cat "$work"/*.list | grep -vx "/\." | sort -u >"$work/installed"
count=0
while read -r path; do
    count=$((count + 1))
    grep -qxF "$path" "$work/existing-dirs" && continue
    if [ -e "$path" ] || [ -L "$path" ]; then
        fail "$path is left after dpkg --purge"
    fi
done <"$work/installed"
echo "removed: none of the $count paths of the packages is left"
echo "package test: passed"
