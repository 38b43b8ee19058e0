#!/bin/sh
# Installs the build into a fresh prefix and runs the three programs from PATH.
# Usage: install_test.sh cmake-command build-dir
set -eu
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
PATH="$prefix/bin:$PATH"
export PATH
for program in rovupatch sefapatch tupapatch; do
    [ "$(command -v $program)" = "$prefix/bin/$program" ] || { echo "$program not on PATH"; exit 1; }
    $program -? | grep -q "^Usage: $program " || { echo "$program gives no usage"; exit 1; }
done
echo "installed and on PATH: rovupatch sefapatch tupapatch"
