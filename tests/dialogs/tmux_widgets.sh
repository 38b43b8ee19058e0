#!/bin/sh
# The widgets scene of kelvra-demo in a real terminal: tmux runs it, keys and
# SGR mouse clicks toggle, choose and scroll as a user would, capture-pane
# reads the screen, and the program's printed result is checked.
# Exit 77 (skipped) when tmux is missing.
set -u
DEMO=${1:?usage: tmux_widgets.sh path/to/kelvra-demo}
. "$(dirname "$0")/../tmux.sh"

# "row column" (1-based, as the mouse reports them) of the first place where
# the screen shows the text, counted in characters.
where() {
    screen | sed 's/[^ -~]/#/g' | awk -v t="$1" 'index($0, t) { print NR, index($0, t); exit }'
}
# A click with the left button: SGR press and release at row and column.
click() {
    keys -l "$(printf '\033[<0;%d;%dM' "$2" "$1")"
    keys -l "$(printf '\033[<0;%d;%dm' "$2" "$1")"
    sleep 0.2
}
click_on() {
    set -- $(where "$1") "${2:-0}"
    [ $# -eq 3 ] || fail "no place to click"
    click "$1" $(($2 + $3))
}
start() {
    tmux_start widgets 80 24 "sh -c '$DEMO widgets; echo EXIT=\$?; sleep 60'"
    wait_for "Widgets"
    wait_for "Sound"
}

# Keys: Space toggles the focused check box, Tab moves on, x toggles too.
start
wait_for "[√] Sound"
wait_for "(•) Medium"
send Space
wait_for "[ ] Sound"
send Tab
send x
wait_for "[√] Animations"
# A click chooses a radio button; the one that was on goes off.
click_on "Large" -4
wait_for "(•) Large"
wait_for "( ) Medium"
# The viewer: Down keys after a click into it, then clicks on its right
# border page down.
shows "Line 7 of" && fail "the viewer shows too much"
click_on "A text viewer"
send Down
send Down
wait_for "right border."
wait_gone "A text viewer"
set -- $(where "right border.")
click "$1" $(($2 + 38))
wait_for "Line 7 of"
click "$1" $(($2 + 38))
wait_for "The last line"
# A click on OK ends the dialog.
click_on "OK"
wait_for "EXIT=0"
out=$(screen)
for line in "result 1" "check 0 1" "radio 3"; do
    printf '%s\n' "$out" | grep -qxF -- "$line" || fail "'$line' not printed"
done

# Esc ends it with 2 and the states as they were; Help opens its own dialog.
start
click_on "Help"
wait_for "the radio buttons choose one size."
send Enter
wait_gone "the radio buttons choose one size."
send Escape
wait_for "EXIT=0"
out=$(screen)
for line in "result 2" "check 1 0" "radio 2"; do
    printf '%s\n' "$out" | grep -qxF -- "$line" || fail "'$line' not printed"
done

# Enter on a check box ends the dialog with the box's id; F4 is OK.
start
send Enter
wait_for "EXIT=0"
screen | grep -qxF "result 100" || fail "Enter on the check box did not end with its id"
start
send Tab
send Space
send F4
wait_for "EXIT=0"
out=$(screen)
for line in "result 1" "check 1 1"; do
    printf '%s\n' "$out" | grep -qxF -- "$line" || fail "'$line' not printed"
done
echo "widgets scene in tmux: passed"
exit 0
