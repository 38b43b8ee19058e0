#!/bin/sh
# The scenes desk, menu, list and entry of kelvra-demo in a real terminal:
# tmux runs them, keys and SGR mouse clicks drive them as a user would,
# capture-pane reads the screen, and the printed results and exit codes are
# checked. Exit 77 (skipped) when tmux is missing.
set -u
DEMO=${1:?usage: tmux_menus.sh path/to/kelvra-demo menu|menu-more|list|entry|desk}
PART=${2:?usage: tmux_menus.sh path/to/kelvra-demo menu|menu-more|list|entry|desk}
. "$(dirname "$0")/../tmux.sh"
WORK=$(mktemp -d)

# A click with the left button: SGR press and release at row and column (1-based).
click() {
    keys -l "$(printf '\033[<0;%d;%dM' "$2" "$1")"
    keys -l "$(printf '\033[<0;%d;%dm' "$2" "$1")"
    sleep 0.2
}
# "row column" (1-based) of the first place where the screen shows the text.
where() {
    screen | sed 's/[^ -~]/#/g' | awk -v t="$1" 'index($0, t) { print NR, index($0, t); exit }'
}
click_on() {
    set -- $(where "$1")
    [ $# -eq 2 ] || fail "no place to click"
    click "$1" "$2"
}
scene() {
    tmux_start menus 80 24 "sh -c 'cd $WORK && $DEMO $1; echo EXIT=\$?; sleep 60'"
}
printed() {
    screen | grep -qxF -- "$1" || fail "'$1' not printed"
}

# ---- menu: keys, a submenu, a disabled item, accelerators, clicks, Esc ----
part_menu() {
scene menu
wait_for "F10 or a click"
send F10
send Enter
wait_for "Open      Ctrl+O"
send Enter
wait_for "EXIT=0"
printed "command 101"

scene menu
wait_for "F10 or a click"
send F10
send Right
wait_for "Convert"
send Up
send Right
wait_for "Lower case"
send Down
send Enter
wait_for "EXIT=0"
printed "command 320"

# The disabled item is not chosen: its notice shows, the menu stays.
scene menu
wait_for "F10 or a click"
send F10
send Right
wait_for "Paste"
send Down
send Enter
wait_for "currently DISABLED"
wait_for " Notification or warning message "
send Enter
wait_gone "currently DISABLED"
send Up
send Enter
wait_for "EXIT=0"
printed "command 201"

}

# ---- menu: accelerators, clicks, Esc ----
part_menu_more() {
# An accelerator, with a pull-down open and without.
scene menu
wait_for "F10 or a click"
send F10
send Enter
wait_for "Quit"
send F2
wait_for "EXIT=0"
printed "command 102"
scene menu
wait_for "F10 or a click"
send C-o
wait_for "EXIT=0"
printed "command 101"

# Mouse: a click on a heading opens it, a click on an item chooses it.
scene menu
wait_for "F10 or a click"
click_on "Help"
wait_for "About"
click_on "About"
wait_for "EXIT=0"
printed "command 401"

# Esc steps back out of the pull-down, the bar, then the scene.
scene menu
wait_for "F10 or a click"
send F10
send Enter
wait_for "Quit"
send Escape
wait_gone "Quit"
send Escape
send Escape
wait_for "EXIT=0"
printed "no command"

}

# ---- list: search, marks, Enter ----
part_list() {
scene "list 300"
wait_for "Item 13"
keys -l "item 25"
wait_for "Match: item 25"
send Space
keys -l "1"
wait_for "Match: item 251"
send Space
wait_for "2 of 300"
send Enter
wait_for "EXIT=0"
printed "selected 251"
printed "marked 25 251"
scene "list 0"
wait_for "Items"
send Enter
wait_for "EXIT=0"
printed "selected none"
scene "list x"
wait_for "EXIT=207"

}

# ---- entry: text with history, numbers, OK and Esc ----
part_entry() {
scene entry
wait_for "Decimal:"
keys -l "first"
send Tab
send C-e
keys -l "1234"
send Tab
send C-e
keys -l "1f"
send F4
wait_for "EXIT=0"
printed "text first"
printed "decimal 1234"
printed "hex 1F"

scene entry
wait_for "Decimal:"
send Up
send Up
wait_for "kelvra"
click_on "OK"
wait_for "EXIT=0"
printed "text kelvra"
printed "decimal 42"
printed "hex FF"

# Enter in a field ends the dialog as OK does.
scene entry
wait_for "Decimal:"
keys -l "typed"
send Enter
wait_for "EXIT=0"
printed "text typed"

scene entry
wait_for "Decimal:"
send Escape
wait_for "EXIT=0"
printed "cancel"

}

# ---- desk: echo, run, save, history, a menu item, quit ----
part_desk() {
scene desk
wait_for "type a command below"
keys -l "echo hello desk"
send Enter
wait_for "hello desk"
keys -l "run printf 'out%s' put"
send Enter
wait_for "is not a trusted command!"
send y
wait_for "output"
keys -l "save saved.txt"
send Enter
wait_for "Saved"
send Up
wait_for "save saved.txt"
send Escape
send F10
send Right
wait_for "Echo a greeting"
send Enter
wait_for "Hello from the menu"
keys -l "quit"
send Enter
wait_for "EXIT=0"
grep -q "hello desk" "$WORK/saved.txt" || fail "the saved scroll buffer lacks the echo"
grep -q "output" "$WORK/saved.txt" || fail "the saved scroll buffer lacks the command's output"
}

case $PART in
menu | list | entry | desk) "part_$PART" ;;
menu-more) part_menu_more ;;
*) fail "no part $PART" ;;
esac
echo "the $PART scene in tmux: passed"
exit 0
