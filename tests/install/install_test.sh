#!/bin/sh
# Installs the build into a fresh prefix and uses the installed library as a
# project outside this one does:
#   cmake       builds consumer.cpp with find_package(kelvra) and runs it
#   pkg-config  builds consumer.cpp with the flags of kelvra.pc and runs it
#   headers     compiles every installed header on its own
# Usage: install_test.sh MODE CMAKE BUILD_DIR SOURCE_DIR CXX GENERATOR [FLAGS...]
# FLAGS are the compile and link flags the library was built with (sanitizers).
# Exits 77 (skipped) when pkg-config is not installed.
set -eu
mode=$1
cmake=$2
build=$3
source=$4
cxx=$5
generator=$6
shift 6
flags="$*"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() {
    echo "$*"
    exit 1
}

# The consumer prints its first argument and the size given by -s.
check_consumer() {
    name=$(printf 'disk\346\227\245.img') # a UTF-8 name of 10 columns
    out=$("$1" "$name" -s:5242880) || fail "$1 failed with exit code $?"
    [ "$out" = "$(printf '%s:     5.0 MiB\n10 columns' "$name")" ] || fail "$1 printed '$out'"
    echo "$2: consumer built against the installed kelvra and ran"
}

case $mode in
cmake)
    "$cmake" -S "$source/tests/install/consumer" -B "$work/consumer" -G "$generator" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "find_package(kelvra) failed"; }
    "$cmake" --build "$work/consumer" >"$work/build.log" 2>&1 ||
        { cat "$work/build.log"; fail "building against kelvra::kelvra failed"; }
    check_consumer "$work/consumer/consumer" "find_package(kelvra)"
    ;;
pkg-config)
    command -v pkg-config >/dev/null || { echo "pkg-config is not installed"; exit 77; }
    pc=$(find "$prefix" -name kelvra.pc)
    [ -n "$pc" ] || fail "kelvra.pc is not installed"
    pcdir=$(dirname "$pc")
    # Moved after installing: the file finds the tree relative to itself.
    mv "$prefix" "$work/moved"
    PKG_CONFIG_PATH="$work/moved/${pcdir#"$prefix"/}"
    export PKG_CONFIG_PATH
    libs=$(pkg-config --libs kelvra) || fail "pkg-config does not know kelvra"
    cflags=$(pkg-config --cflags kelvra)
    echo "kelvra.pc: $cflags $libs"
    # shellcheck disable=SC2086 # the flags are lists of words
    "$cxx" -std=c++20 $flags $cflags "$source/tests/install/consumer.cpp" -o "$work/consumer" \
        $libs || fail "building with the flags of kelvra.pc failed"
    check_consumer "$work/consumer" "pkg-config kelvra"
    ;;
headers)
    include=$prefix/include/kelvra
    count=0
    for header in $(cd "$include" && find . -name '*.h' | sort); do
        echo "#include \"${header#./}\"" >"$work/one.cpp"
        "$cxx" -std=c++20 -fsyntax-only -I"$include" "$work/one.cpp" ||
            fail "installed header ${header#./} does not compile on its own"
        count=$((count + 1))
    done
    [ "$count" -gt 0 ] || fail "no headers installed under include/kelvra"
    echo "$count installed headers compile on their own"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
