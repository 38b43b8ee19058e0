#!/bin/sh
# patchdesk in a real terminal on real images, as a user works with it: a
# FAT12 diskette from mkfs.fat and mcopy, an ISO from xorriso with an El
# Torito boot record, and a read-only image. Keys go in through tmux, the
# screen comes back through capture-pane, the images are read back with
# mtype, fsck.fat and xorriso, and after undo or a rollback compared byte
# for byte with cmp. Exit 77 (skipped) when a tool is missing.
set -u
BIN=${1:?usage: tmux_patchdesk.sh path/to/tools fat|undo|iso|readonly|crash}
PART=${2:?usage: tmux_patchdesk.sh path/to/tools fat|undo|iso|readonly|crash}
. "$(dirname "$0")/../tmux.sh"
WORK=$(mktemp -d)
chmod 755 "$WORK"

desk() {
    tmux_start desk 80 25 "sh -c 'cd $WORK && $BIN/patchdesk $1; echo EXIT=\$?; sleep 60'"
}
# Replaces the text of the focused entry field.
field() {
    keys End
    i=0
    while [ $i -lt 30 ]; do keys BSpace; i=$((i + 1)); done
    keys -l "$1"
    send Enter
}
printed() {
    grep -qF -- "$1" "$WORK/desk.log" || fail "'$1' not in the log: $(cat "$WORK/desk.log")"
}
ends() {
    send M-F3
    wait_for "EXIT=$1"
}
# The three files that the patches look for.
make_files() {
    printf '!MENUCOLOR=7,0\r\nMENUDEFAULT=1,5\r\nMENU 1=Korvo\r\n' >"$WORK/config.sys"
    printf '@echo off\r\nREM sefa replacable\r\nkeyb gr,,keyboard.sys\r\npath a:\\\r\n' >"$WORK/autoexec.bat"
    printf "TEMPLATE='the template of the image'\r\n" >"$WORK/settings.txt"
    printf "TEMPLATE='new settings'\r\n" >"$WORK/new.txt"
}
# Menu default 3 through the Patch menu: preview, then Apply.
patch_menu_default() {
    send M-p
    send m
    wait_for "Default menu selection"
    field 3
    wait_for "Recognition pattern"
    send Enter
    wait_for "1 sector would change"
    shows "old: MENUDEFAULT=1,5" || fail "no old statement in the preview"
    shows "new: MENUDEFAULT=3,5" || fail "no new statement in the preview"
    send F4
    wait_for "Updated 'MENUDEFAULT=1' at offset"
}

part_fat() {
    tmux_require mkfs.fat mcopy mtype fsck.fat cmp
    make_files
    mkfs.fat -C -n KORVO "$WORK/disk.img" 1440 >/dev/null || fail "mkfs.fat failed"
    mcopy -i "$WORK/disk.img" "$WORK/config.sys" "$WORK/autoexec.bat" "$WORK/settings.txt" :: ||
        fail "mcopy failed"
    cp "$WORK/disk.img" "$WORK/orig.img"

    desk "-l:desk.log -j:desk.jnl disk.img"
    wait_for "2880 sectors of 512 bytes"
    shows "FAT boot sector: OEM 'mkfs.fat', FAT12, label 'KORVO'" || fail "FAT boot sector not seen"

    # Find, the results list, and the sector of a match.
    send M-f
    send t
    wait_for "Text to find"
    field "MENUDEFAULT="
    wait_for "Find 'MENUDEFAULT=': 1 matches"
    send Enter
    wait_for "MENUDEFAULT=1,5"
    shows "Sector " || fail "no sector shown"
    send F1
    wait_for "one sector of the image at a time"
    send Escape
    send Escape
    send Escape
    wait_gone "Close"

    patch_menu_default

    send M-p
    send k
    wait_for "Keyboard language"
    field us
    send Enter
    wait_for "1 sector would change"
    shows 'new: keyb us\r\nREM oard.sys\r\n' || fail "no new keyb statement in the preview"
    send F4
    wait_for "Updated 'keyb gr,,k' at offset"

    send M-p
    send t
    wait_for "Replacement file"
    field new.txt
    send Enter
    wait_for "1 sector would change"
    send F4
    wait_for "Replaced \"TEMPLATE='\" template at offset"
    ends 0
    printed "Updated 'MENUDEFAULT=1' at offset"
    printed "to use language 'us'"
    printed "by 'new.txt' contents"

    mtype -i "$WORK/disk.img" ::config.sys | grep -q "MENUDEFAULT=3,5" || fail "config.sys not patched"
    mtype -i "$WORK/disk.img" ::autoexec.bat | grep -q "^keyb us" || fail "autoexec.bat not patched"
    mtype -i "$WORK/disk.img" ::settings.txt | grep -q "TEMPLATE='new settings'" ||
        fail "template not replaced"
    fsck.fat -n "$WORK/disk.img" >/dev/null || fail "fsck.fat finds faults"

    # A second run rolls the first session back from its journal.
    (cd "$WORK" && "$BIN/patchdesk" -u:desk.jnl disk.img) >"$WORK/rollback.out" ||
        fail "rollback failed: $(cat "$WORK/rollback.out")"
    cmp "$WORK/disk.img" "$WORK/orig.img" || fail "the rollback did not give the image back"
}

# Undo inside a session on the diskette: a byte changed in the hex editor, the
# last change, then all of them; the image is as before byte for byte.
part_undo() {
    tmux_require mkfs.fat mcopy cmp
    make_files
    mkfs.fat -C -n KORVO "$WORK/disk.img" 1440 >/dev/null || fail "mkfs.fat failed"
    mcopy -i "$WORK/disk.img" "$WORK/config.sys" "$WORK/autoexec.bat" "$WORK/settings.txt" :: ||
        fail "mcopy failed"
    cp "$WORK/disk.img" "$WORK/orig.img"
    desk "-l:desk.log disk.img"
    wait_for "2880 sectors"
    # A byte changed in the hex editor, written back on confirmation.
    send M-f
    send t
    wait_for "Text to find"
    field "MENUDEFAULT="
    wait_for "1 matches"
    send Enter
    wait_for "MENUDEFAULT=1,5"
    i=0
    while [ $i -lt 24 ]; do keys Right; i=$((i + 1)); done
    send 3
    send 7
    send Escape
    wait_for "1 byte changed"
    send F4
    wait_for "MENUDEFAULT=7,5"
    send Escape
    wait_gone "Close"
    wait_for "Wrote sector 33 at offset 00004200 from the hex editor"
    send M-p
    send u
    wait_for "Put back sector 33"
    patch_menu_default
    send M-p
    send u
    wait_for "Put back sector"
    patch_menu_default
    send M-p
    send k
    wait_for "Keyboard language"
    field nl
    send Enter
    wait_for "1 sector would change"
    send F4
    wait_for "to use language 'nl'"
    send M-p
    send a
    wait_for "Put back all 2 sectors"
    send F4
    wait_gone "Put back all 2 sectors"
    ends 0
    cmp "$WORK/disk.img" "$WORK/orig.img" || fail "undo did not give the image back"
}

part_iso() {
    tmux_require xorriso cmp
    make_files
    mkdir -p "$WORK/cd"
    cp "$WORK/config.sys" "$WORK/autoexec.bat" "$WORK/cd/"
    dd if=/dev/zero of="$WORK/cd/boot.img" bs=512 count=4 2>/dev/null
    xorriso -as mkisofs -quiet -V KORVO -o "$WORK/cd.iso" -b boot.img -no-emul-boot \
        -boot-load-size 4 "$WORK/cd" 2>/dev/null || fail "xorriso failed"
    mkdir "$WORK/keep"
    cp "$WORK/cd.iso" "$WORK/keep/orig.iso"

    # Without an image named, the file dialog asks for one.
    desk "-l:desk.log -j:desk.jnl"
    wait_for "open an image"
    wait_for "cd.iso"
    # In the file list a letter goes to the first file that starts with it:
    # cd.iso comes before config.sys.
    keys c
    send Enter
    wait_for "ISO 9660 volume 'KORVO'"
    wait_for "El Torito boot record"
    patch_menu_default
    ends 0
    rm -f "$WORK/out.sys"
    xorriso -osirrox on -indev "$WORK/cd.iso" -extract /CONFIG.SYS "$WORK/out.sys" 2>/dev/null ||
        xorriso -osirrox on -indev "$WORK/cd.iso" -extract /config.sys "$WORK/out.sys" 2>/dev/null ||
        fail "xorriso cannot read the image back"
    grep -q "MENUDEFAULT=3,5" "$WORK/out.sys" || fail "CONFIG.SYS not patched"
    (cd "$WORK" && "$BIN/patchdesk" -u:desk.jnl cd.iso) >"$WORK/rollback.out" ||
        fail "rollback failed: $(cat "$WORK/rollback.out")"
    cmp "$WORK/cd.iso" "$WORK/keep/orig.iso" || fail "the rollback did not give the image back"
}

part_readonly() {
    tmux_require cmp
    make_files
    { cat "$WORK/config.sys"; head -c 3000 /dev/zero; } >"$WORK/ro.img"
    chmod 444 "$WORK/ro.img"
    cp "$WORK/ro.img" "$WORK/orig.img"
    # As a user without root's rights, who could write it anyway.
    AS=
    if [ "$(id -u)" = 0 ]; then
        command -v setpriv >/dev/null || { echo "setpriv is missing: skipped"; exit 77; }
        AS="setpriv --reuid=65534 --regid=65534 --clear-groups"
    fi
    tmux_start desk 80 25 "sh -c 'cd $WORK && $AS $BIN/patchdesk ro.img; echo EXIT=\$?; sleep 60'"
    wait_for "(read-only)"
    rest=$(($(wc -c <"$WORK/ro.img") % 512))
    shows "the last $rest bytes are no whole sector" || fail "the piece at the end not told"
    send M-p
    wait_for "Menu default"
    shows "The image is read-only: patches are disabled" || fail "no reason in the Patch menu"
    send Enter
    send Escape
    send Escape
    send Escape
    ends 0
    cmp "$WORK/ro.img" "$WORK/orig.img" || fail "the read-only image changed"
}

# patchdesk killed with SIGKILL at random points while it applies a patch to
# many sectors (slowed down by the test hook): its journal gives the original
# image back byte for byte every time.
part_crash() {
    tmux_require cmp
    make_files
    python3 - "$WORK/many.img" <<'PY' || fail "no image made"
import sys
data = bytearray()
for i in range(400):
    sector = bytearray((b"%03d filler " % i) * 50)[:512]
    if i % 2:
        text = b"TEMPLATE='template %03d' of the image\r\n" % i
        sector[:len(text)] = text
    data += sector
open(sys.argv[1], "wb").write(bytes(data))
PY
    cp "$WORK/many.img" "$WORK/orig.img"
    for delay in 0.3 0.9 1.6; do
        rm -f "$WORK/desk.jnl" "$WORK/pid"
        tmux_start desk 80 25 "sh -c 'cd $WORK && echo \$\$ >pid && PATCHDESK_TEST_SLOW_MS=8 exec $BIN/patchdesk -j:desk.jnl many.img'"
        wait_for "204800 bytes"
        send M-p
        send t
        wait_for "Replacement file"
        field new.txt
        send Enter
        wait_for "200 sectors would change"
        keys F4
        sleep "$delay"
        kill -9 "$(cat "$WORK/pid")" || fail "patchdesk was not running"
        cmp -s "$WORK/many.img" "$WORK/orig.img" && fail "nothing was written before the kill at $delay s"
        (cd "$WORK" && "$BIN/patchdesk" -u:desk.jnl many.img) >"$WORK/rollback.out" ||
            fail "rollback after the kill at $delay s failed: $(cat "$WORK/rollback.out")"
        cmp "$WORK/many.img" "$WORK/orig.img" || fail "the rollback after the kill at $delay s did not give the image back"
    done
}

part_"$PART"
echo "patchdesk $PART: all passed"
