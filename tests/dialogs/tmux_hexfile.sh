#!/bin/sh
# The scenes hex, open, saveas and dir of kelvra-demo, and the desk's hex FILE
# and open, in a real terminal: tmux runs them, keys drive them as a user
# would, the printed results and exit codes are checked, and the edited file
# is compared byte by byte afterwards. Exit 77 (skipped) when tmux is missing.
set -u
DEMO=${1:?usage: tmux_hexfile.sh path/to/kelvra-demo hex|open|saveas|dir|desk}
PART=${2:?usage: tmux_hexfile.sh path/to/kelvra-demo hex|open|saveas|dir|desk}
. "$(dirname "$0")/../tmux.sh"
tmux_require xxd cmp
WORK=$(mktemp -d)

scene() {
    tmux_start hexfile 100 30 "sh -c 'cd $WORK && $DEMO $1; echo EXIT=\$?; sleep 60'"
}
printed() {
    screen | grep -qxF -- "$1" || fail "'$1' not printed"
}

# A file of three sectors, the last one short: 1300 bytes of a known pattern.
make_file() {
    awk 'BEGIN { for (i = 0; i < 1300; i++) printf "%c", 65 + i % 26 }' >"$WORK/disk.img"
    cp "$WORK/disk.img" "$WORK/orig.img"
}

part_hex() {
# Two bytes typed in hexadecimal, one in the character area, the changes
# written back when the editor ends and the question is answered yes.
make_file
scene "hex disk.img"
wait_for "Sector:0000000"
send 3
send c
send Tab
send z
send Escape
wait_for "was changed. Write"
send y
wait_for "EXIT=0"
printed "written 1"
[ "$(xxd -p -l 2 "$WORK/disk.img")" = "3c7a" ] || fail "sector 0 not changed: $(xxd -p -l 4 "$WORK/disk.img")"
cmp -s -i 2 "$WORK/disk.img" "$WORK/orig.img" || fail "bytes after the edit changed"
[ "$(wc -c <"$WORK/disk.img")" -eq 1300 ] || fail "the file changed its length"

# The next item (Alt+PgDn) after a change: the change is written before
# the move; a No at the end drops the second change; 2 sectors... one written.
make_file
scene "hex disk.img"
wait_for "Sector:0000000"
send 0
send 0
send M-NPage
wait_for "was changed. Write"
send y
wait_for "Sector:0000001"
send 4
send 1
send Escape
wait_for "was changed. Write"
send n
wait_for "EXIT=0"
printed "written 1"
[ "$(xxd -p -l 1 "$WORK/disk.img")" = "00" ] || fail "sector 0 not written"
[ "$(xxd -p -s 512 -l 1 "$WORK/disk.img")" = "$(xxd -p -s 512 -l 1 "$WORK/orig.img")" ] ||
    fail "sector 1 written although refused"
cmp -s -i 1 "$WORK/disk.img" "$WORK/orig.img" || fail "more than one byte changed"

# The last, short sector: typing at its end changes nothing beyond the file.
make_file
scene "hex disk.img"
wait_for "Sector:0000000"
send C-End
wait_for "Sector:0000002"
send End
send f
send f
send f
send f
send Escape
wait_for "was changed. Write"
send y
wait_for "EXIT=0"
printed "written 1"
[ "$(wc -c <"$WORK/disk.img")" -eq 1300 ] || fail "the file changed its length"
[ "$(xxd -p -s 1299 -l 1 "$WORK/disk.img")" = "ff" ] || fail "the last byte not changed"
cmp -s -n 1299 "$WORK/disk.img" "$WORK/orig.img" || fail "bytes before the last changed"

# Ctrl+Z undoes; nothing is asked and nothing written.
make_file
scene "hex disk.img"
wait_for "Sector:0000000"
send 9
send 9
wait_for "Modified"
send C-z
wait_gone "Modified"
send Escape
wait_for "EXIT=0"
printed "written 0"
cmp -s "$WORK/disk.img" "$WORK/orig.img" || fail "the file changed after undo"

# A search in quotes goes to the sector that holds it.
make_file
printf 'NEEDLE' | dd of="$WORK/disk.img" bs=1 seek=1100 conv=notrunc 2>/dev/null
scene "hex disk.img"
wait_for "Sector:0000000"
send C-f
wait_for "Find which bytes?"
keys -l '"NEEDLE"'
send Enter
wait_for "Sector:0000002"
send Escape
wait_for "EXIT=0"
printed "written 0"

# Bad input: a missing file, no file.
scene "hex missing.img"
wait_for "EXIT=2"
shows "Cannot open 'missing.img' for update" || fail "no message for a missing file"
scene "hex"
wait_for "EXIT=207"
}

make_tree() {
    mkdir -p "$WORK/tree/sub dir" "$WORK/tree/b"
    : >"$WORK/tree/a.txt"
    : >"$WORK/tree/b.log"
    : >"$WORK/tree/sub dir/inner.txt"
}

part_open() {
make_tree
scene "open tree"
wait_for "Filename or wildcard"
wait_for "b.log"
send Down
send Enter
wait_for "EXIT=0"
printed "file $WORK/tree/b.log"

# Into "sub dir" through the directory list, a file there by name.
scene "open tree"
wait_for "sub dir"
send Left
send End
send Enter
wait_for "inner.txt"
send Right
keys -l "inner.txt"
send Enter
wait_for "EXIT=0"
printed "file $WORK/tree/sub dir/inner.txt"

scene "open tree"
wait_for "b.log"
send Escape
wait_for "EXIT=0"
printed "cancel"
}

part_saveas() {
make_tree
scene "saveas tree"
wait_for "Filename or wildcard"
keys -l "new.txt"
send Enter
wait_for "EXIT=0"
printed "file $WORK/tree/new.txt"

# An existing file: No keeps the dialog, Yes takes it.
scene "saveas tree"
wait_for "Filename or wildcard"
keys -l "a.txt"
send Enter
wait_for "Overwrite it?"
send n
wait_gone "Overwrite it?"
send Enter
wait_for "Overwrite it?"
send y
wait_for "EXIT=0"
printed "file $WORK/tree/a.txt"
}

part_dir() {
make_tree
scene "dir tree"
wait_for "Directories"
send Down
send Enter
wait_for "/tree/b/"
send F4
wait_for "EXIT=0"
printed "directory $WORK/tree/b/"
}

part_desk() {
make_file
make_tree
scene desk
wait_for "type a command below"
keys -l "hex disk.img"
send Enter
wait_for "Sector:0000000"
send a
send b
send Escape
wait_for "was changed. Write"
send y
wait_for "written 1"
keys -l "open"
send Enter
wait_for "Filename or wildcard"
send Right
keys -l "tree/a.txt"
send Enter
wait_for "file $WORK/tree/a.txt"
keys -l "quit"
send Enter
wait_for "EXIT=0"
[ "$(xxd -p -l 1 "$WORK/disk.img")" = "ab" ] || fail "the desk's edit not written"
}

"part_$PART"
echo "ok: $PART"
