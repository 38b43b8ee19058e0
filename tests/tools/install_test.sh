#!/bin/sh
# Installs the build into a fresh prefix; the three programs must then run
# from PATH and their manual pages (compressed, with the project's version in
# the title line) be found by man and render without a warning (with groff or
# man when installed, else mandoc, else checked for their sections only).
# Usage: install_test.sh cmake-command build-dir
set -eu
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
PATH="$prefix/bin:$PATH"
export PATH
for program in rovupatch sefapatch tupapatch patchdesk; do
    [ "$(command -v $program)" = "$prefix/bin/$program" ] || { echo "$program not on PATH"; exit 1; }
    $program -? | grep -q "^Usage: $program " || { echo "$program gives no usage"; exit 1; }
done
echo "installed and on PATH: rovupatch sefapatch tupapatch patchdesk"

mandir=$prefix/share/man
for program in rovupatch sefapatch tupapatch patchdesk; do
    installed=$mandir/man1/$program.1.gz
    [ -f "$installed" ] || { echo "no manual page $installed"; exit 1; }
    page=$prefix/$program.1
    gzip -dc "$installed" >"$page" || { echo "$installed is not a gzip file"; exit 1; }
    head -n 1 "$page" | grep -q '"kelvra [0-9][0-9.]*"' ||
        { echo "$program.1 has no version in its title line: $(head -n 1 "$page")"; exit 1; }
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
        grep -q "^\.SH \"*$section\"*\$" "$page" || { echo "$program.1 has no $section"; exit 1; }
    done
    if command -v groff >/dev/null; then
        text=$(groff -man -Tutf8 -ww "$page" 2>"$prefix/warnings")
        renderer=groff
    elif command -v mandoc >/dev/null; then
        mandoc -T lint -W warning "$page" >"$prefix/warnings" 2>&1 || true
        text=$(mandoc -T utf8 "$page")
        renderer=mandoc
    else
        echo "$program.1: neither groff nor mandoc installed, sections checked only"
        continue
    fi
    if [ -s "$prefix/warnings" ]; then
        echo "$program.1 renders with warnings ($renderer):"
        cat "$prefix/warnings"
        exit 1
    fi
    # The rendered page names the program, its exit codes and the usage.
    plain=$(printf '%s\n' "$text" | sed 's/.\x08//g')
    # The patch programs end with 225 when aborted; patchdesk rolls a journal back.
    special=225
    [ "$program" = patchdesk ] && special=-u:journal
    for expected in "$program" "EXIT STATUS" "$special" "-l:logfile"; do
        printf '%s\n' "$plain" | grep -q -e "$expected" ||
            { echo "$program.1 rendered by $renderer lacks '$expected'"; exit 1; }
    done
    if command -v man >/dev/null; then
        found=$(MANPATH=$mandir man -w "$program" 2>/dev/null) || found=""
        [ "$found" = "$installed" ] || { echo "man -w $program gives '$found', not $installed"; exit 1; }
    fi
done
echo "manual pages installed and rendered: rovupatch.1 sefapatch.1 tupapatch.1 patchdesk.1"
