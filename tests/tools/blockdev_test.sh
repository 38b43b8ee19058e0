#!/bin/sh
# A diskette image behind a loop block device, patched through the device as
# a build script patches a stick or a partition: the programs take block
# devices like files. mkfs.fat and mcopy make the image, mtype and fsck.fat
# read it back once the device is gone.
# Exit 77 (skipped) where no working loop device can be attached (no
# permission, no loop driver) or the FAT tools are missing.
# Usage: blockdev_test.sh tools-dir
set -u
tools=${1:?usage: blockdev_test.sh tools-dir}
for tool in losetup mkfs.fat mcopy mtype fsck.fat; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done
work=$(mktemp -d)
device=
cleanup() {
    [ -z "$device" ] || losetup -d "$device" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

img=$work/disk.img
mkfs.fat -C -n KELVRA "$img" 1440 >/dev/null || fail "mkfs.fat"
printf '!MENUCOLOR=7,0\r\nMENUDEFAULT=1,5\r\nMENU 1 - FreeDOS\r\n' >"$work/CONFIG.SYS"
printf '@ECHO OFF\r\nREM sefa replacable\r\nkeyb gr,,keyboard.sys\r\n' >"$work/AUTOEXEC.BAT"
mcopy -i "$img" "$work/CONFIG.SYS" "$work/AUTOEXEC.BAT" ::/ || fail "mcopy"
device=$(losetup -f --show "$img" 2>/dev/null) || device=
if [ -z "$device" ] || [ ! -b "$device" ]; then
    device=
    echo "no loop device can be attached here: skipped"
    exit 77
fi
# A sandbox may attach a device that does not reach the file.
if ! cmp -s -n 512 "$device" "$img"; then
    echo "the loop device $device does not show the image here: skipped"
    exit 77
fi

out=$("$tools/rovupatch" "$device" 3) || fail "rovupatch on $device ended with $?: $out"
printf '%s\n' "$out" | grep -qxF "Updated 'MENUDEFAULT=1' at offset 00004200 to use value '3'" ||
    fail "rovupatch reported: $out"
out=$("$tools/sefapatch" "$device" us) || fail "sefapatch on $device ended with $?: $out"
printf '%s\n' "$out" | grep -qxF "Updated 'keyb gr,,k' at offset 00004400 to use language 'us'" ||
    fail "sefapatch reported: $out"
losetup -d "$device" || fail "losetup -d"
device=

mtype -i "$img" ::CONFIG.SYS | grep -q "^MENUDEFAULT=3,5" || fail "CONFIG.SYS: $(mtype -i "$img" ::CONFIG.SYS)"
mtype -i "$img" ::AUTOEXEC.BAT | grep -q "^keyb us" || fail "AUTOEXEC.BAT: $(mtype -i "$img" ::AUTOEXEC.BAT)"
fsck.fat -n "$img" >/dev/null || fail "fsck.fat finds faults"
echo "patched through a block device: passed"
