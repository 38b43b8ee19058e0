#!/bin/sh
# Volumes, the tree walk, file lists and wildcards as a user meets them, through kelvra-demo's
# scenes vol, walk, files and match: exact lines and exit statuses on a temporary tree with
# links, a loop, odd names and a path longer than 320 bytes.
#   demo_fs_test.sh path/to/kelvra-demo
set -u
DEMO=${1:?usage: demo_fs_test.sh path/to/kelvra-demo}
DEMO=$(cd "$(dirname "$DEMO")" && pwd)/$(basename "$DEMO")
WORK=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$WORK"' EXIT INT TERM
cd "$WORK" || exit 1
# File times print as local time: the test runs in UTC.
TZ=UTC
export TZ
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# run EXPECTED-STATUS ARGS...: runs the demo without colours into out.
run() {
    want_status=$1
    shift
    "$DEMO" -a "$@" > out 2> err
    status=$?
    [ "$status" -eq "$want_status" ] || fail "$*: exit status $status, expected $want_status"
    [ -s err ] && fail "$*: wrote to standard error: $(cat err)"
}
# same NAME: compares out with want.
same() {
    cmp -s out want || {
        fail "$1: output differs"
        echo "---- got ----"; cat out
        echo "---- expected ----"; cat want
    }
}

# The tree: files, a hidden one, a subdirectory, a link to it, a link looping back, odd names.
mkdir -p top/sub/deeper
printf '1\n' > top/a.img
printf '22\n' > top/b.iso
printf '333\n' > top/c.txt
: > top/.hidden
printf '4444\n' > top/sub/d.img
printf '55555\n' > top/sub/deeper/e.img
ln -s sub top/link
ln -s .. top/sub/loop
mkdir odd
: > "odd/name with blanks.img"
: > "odd/star*name.img"
: > "odd/q?.img"
: > "$(printf 'odd/\344\366.img')"
find top odd -exec touch -h -d @1044072306 {} +
T="01-02-2003 04:05:06"

# walk: files through the subdirectories; the link and the loop are never entered.
run 0 walk -S -F top
cat > want <<EOF
$T          0  --H--  $WORK/top/.hidden
$T          2  -----  $WORK/top/a.img
$T          3  -----  $WORK/top/b.iso
$T          4  -----  $WORK/top/c.txt
$T          5  -----  $WORK/top/sub/d.img
$T          6  -----  $WORK/top/sub/deeper/e.img
EOF
same "walk -S -F"

# walk: directories only, with "..", not hidden.
run 0 walk -S -D -P -A:D*-H top/sub
cat > want <<EOF
$T          0  -D---  $WORK/top/
$T          0  -D---  $WORK/top/sub/deeper/
$T          0  -D---  $WORK/top/sub/loop/
$T          0  -D---  $WORK/top/sub/
EOF
same "walk -S -D -P -A:D*-H"

# walk: an include list and an exclude list of patterns.
run 0 walk -S -I -N:'*.IMG;*.iso' top
cat > want <<EOF
$T          2  -----  $WORK/top/a.img
$T          3  -----  $WORK/top/b.iso
$T          5  -----  $WORK/top/sub/d.img
$T          6  -----  $WORK/top/sub/deeper/e.img
EOF
same "walk -I -N:"
run 0 walk -F -N:'*.img;*.iso' top
cat > want <<EOF
$T          0  --H--  $WORK/top/.hidden
$T          4  -----  $WORK/top/c.txt
EOF
same "walk -N: (exclude)"

# walk: changing attributes: -C:R makes the files read-only.
run 0 walk -F -C:R 'top/sub/deeper/*.img'
[ -w top/sub/deeper/e.img ] && [ "$(id -u)" -ne 0 ] && fail "walk -C:R left the file writable"
[ "$(stat -c %a top/sub/deeper/e.img)" = 444 ] || fail "walk -C:R: mode $(stat -c %a top/sub/deeper/e.img)"
run 0 walk -F -A:R -C:*-R 'top/sub/deeper/*.img'
[ "$(stat -c %a top/sub/deeper/e.img)" = 644 ] || fail "walk -C:*-R: mode $(stat -c %a top/sub/deeper/e.img)"

# walk: odd names, and a directory whose own name holds a "*".
run 0 walk -F odd
printf '%s          0  -----  %s/odd/name with blanks.img\n' "$T" "$WORK" > want
printf '%s          0  -----  %s/odd/q?.img\n' "$T" "$WORK" >> want
printf '%s          0  -----  %s/odd/star*name.img\n' "$T" "$WORK" >> want
printf '%s          0  -----  %s/odd/\344\366.img\n' "$T" "$WORK" >> want
same "walk odd names"
mkdir 'we*rd'
: > 'we*rd/inside'
touch -d @1044072306 'we*rd/inside'
run 0 walk -F 'we*rd'
printf '%s          0  -----  %s/we*rd/inside\n' "$T" "$WORK" > want
same "walk of a directory named with *"

# walk: a file deeper than 320 bytes keeps its whole name.
deep=long
while [ ${#deep} -lt 400 ]; do deep="$deep/nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"; done
mkdir -p "$deep"
: > "$deep/deep.img"
touch -d @1044072306 "$deep/deep.img"
run 0 walk -S 'long/*.img'
printf '%s          0  -----  %s/%s/deep.img\n' "$T" "$WORK" "$deep" > want
same "walk of a long path"

# walk: errors.
run 2 walk missing
echo "walk: cannot read 'missing': No such file or directory (2)" > want
same "walk missing"
run 207 walk
grep -q "^walk: which path? Usage: kelvra-demo walk " out || fail "walk without a path: $(cat out)"
run 207 walk -A:+ top
echo "walk: -A and -C take a mask such as -A:D-H or -C:*-R" > want
same "walk -A:+"

# files: the file list with its details, all files or some patterns.
# item DETAILS NAME: one detail line of the file list.
item() {
    printf '%s %s %s %-40s\n' "$1" "$T" "$2" "$3"
}
run 0 files top
{
    item --H-- "    0 bytes" .hidden
    item ----- "    2 bytes" a.img
    item ----- "    3 bytes" b.iso
    item ----- "    4 bytes" c.txt
    echo "4 file(s)"
} > want
same "files"
run 0 files top '*.img;*.ISO'
{
    item ----- "    2 bytes" a.img
    item ----- "    3 bytes" b.iso
    echo "2 file(s)"
} > want
same "files with two patterns"
run 0 files top/sub '*.img'
{
    item ----- "    5 bytes" d.img
    echo "1 file(s)"
} > want
same "files with one pattern"
run 0 files odd '*.none'
echo "0 file(s)" > want
same "files without a match"
run 2 files nope
echo "files: cannot read 'nope': No such file or directory (2)" > want
same "files missing"
run 207 files

# walk and files: control bytes of names (an escape sequence, a line break) reach the terminal
# as '?'; bytes over 127 stay.
mkdir ctl
: > "$(printf 'ctl/\033]0;owned\007\033[2J.img')"
: > "$(printf 'ctl/two\nlines.img')"
: > "$(printf 'ctl/\303\244.img')"
find ctl -exec touch -d @1044072306 {} +
run 0 walk -F ctl
printf '%s          0  -----  %s/ctl/?]0;owned??[2J.img\n' "$T" "$WORK" > want
printf '%s          0  -----  %s/ctl/two?lines.img\n' "$T" "$WORK" >> want
printf '%s          0  -----  %s/ctl/\303\244.img\n' "$T" "$WORK" >> want
same "walk of names with control bytes"
run 0 files ctl
{
    item ----- "    0 bytes" '?]0;owned??[2J.img'
    item ----- "    0 bytes" two?lines.img
    item ----- "    0 bytes" "$(printf '\303\244.img')"
    echo "3 file(s)"
} > want
same "files of names with control bytes"

# match: one line per name; 0 when one matches, 1 when none does.
run 0 match '*B' AXBYB AXBYBZ a.img.img
cat > want <<EOF
AXBYB: match
AXBYBZ: no match
a.img.img: no match
EOF
same "match *B"
run 0 match '*.IMG' A.IMG.IMG readme.img 'a b.img' x.iso
cat > want <<EOF
A.IMG.IMG: match
readme.img: match
a b.img: match
x.iso: no match
EOF
same "match *.IMG"
run 1 match 'A?C' AC ABBC
cat > want <<EOF
AC: no match
ABBC: no match
EOF
same "match without a match"
run 207 match '*'

# vol: every volume; "/" is one of them, and so is the mount that holds this directory.
run 0 vol
grep -q '^Volume info on    : / Free  *[0-9]*\.[0-9] MiB of  *[0-9]*\.[0-9] MiB, fs: ' out ||
    fail "vol: no line for /: $(cat out)"
mount=$(df -P "$WORK" | awk 'NR == 2 { print $6 }')
grep -q "^Volume info on    : $mount Free " out || fail "vol: no line for $mount: $(cat out)"
run 0 vol "$WORK"
grep -q "^Volume info on    : $WORK Free  *[0-9]*\.[0-9] MiB of " out || fail "vol PATH: $(cat out)"
run 2 vol /no/such/place
echo "Volume info on    : /no/such/place           Not ready, no size info, fs: -" > want
same "vol of a missing path"

# -? lists every scene with its arguments; an unknown scene is refused.
run 0 -?
for scene in 'vol \[PATH...\]' 'walk \[walk options\] PATH' 'files PATH \[WILDCARDS\]' \
    'match PATTERN NAME...' "run 'COMMAND'" "capture 'COMMAND'" 'lines \[-W\[:lines\]\]'; do
    grep -q "^  $scene  " out || fail "-? does not list: $scene"
done
run 207 nosuch
echo "Unknown scene 'nosuch'; '$DEMO -?' lists them" > want
same "unknown scene"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
