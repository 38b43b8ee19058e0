#!/bin/sh
# `kelvra-demo windows` in a real terminal (tmux): moves a window with the
# keyboard and with an SGR mouse drag, minimises, maximises and restores it,
# cycles the colour scheme and the focus, resizes the pane, opens and ends
# the modal dialog, ends with Alt+F3 and checks the terminal afterwards.
# Exit 77 (skipped) when tmux is missing.
set -u
DEMO=${1:?usage: demo_windows_tmux.sh path/to/kelvra-demo}
. "$(dirname "$0")/../tmux.sh"

# Row and column (from 0, in cells) where the text first shows, or "none".
where() {
    screen | python3 -c '
import sys
text = sys.argv[1]
for row, line in enumerate(sys.stdin.read().split("\n")):
    column = line.find(text)
    if column >= 0:
        print(row, column)
        break
else:
    print("none")
' "$1"
}
# The text shows at row and column; wait_at: waits until it does.
shown_at() { [ "$(where "$1")" = "$2 $3" ]; }
wait_at() { poll "$TMUX_WAIT_TRIES" shown_at "$@" || fail "'$1' is at $(where "$1"), not at $2 $3"; }
# An SGR mouse report: button code, 1-based column and row, M press or motion, m release.
mouse() {
    keys -l "$(printf '\033[<%s;%s;%s%s' "$1" "$2" "$3" "$4")"
    sleep 0.15
}

tmux_shell windows 80 24 "bash --norc --noprofile -i"
WORK=$(mktemp -d)
type_line "stty -g > $WORK/before"
type_line "sh -c '$DEMO windows; echo EXIT=\$?; stty -g > $WORK/after'"

# The screen with colours, to compare whole pictures.
picture() { tm capture-pane -e -p -t "$TMUX_SESSION"; }
# Waits until the picture equals the one in the file.
same_picture() { picture | cmp -s - "$1"; }
wait_picture() {
    poll "$TMUX_WAIT_TRIES" same_picture "$1" || {
        picture | diff "$1" - | head -20 >&2
        fail "$2"
    }
}

# The desktop: its title, its footer and the three windows, every frame
# whole where no window above covers it: the right side and corners of
# "Saved cells" beside "Shadow", the bottom rows of both, the footer of
# "Moveable".
wait_for "kelvra windows"
wait_flag alternate_on 1
wait_flag mouse_sgr_flag 1
for text in "┤Saved cells├" "┤Shadow├" "[X]" "┤Moveable├" "Alt+M=Move F12=Min" "F2=Dialog Tab=Next" \
    "┤Saved cells├─────────┐░" "░│ goes, they come ba┌──" "░└───────────────────│ columns" \
    "┤Shadow├───────[X]┐░" "░└─────────────────────│ the arrow keys." \
    "└Alt+M=Move F12=Min Alt+F10=Max┘░"; do
    wait_for "$text"
done
FIRST=$(mktemp)
sleep 0.5
picture > "$FIRST"

# Ctrl+L paints everything again and changes nothing; F2 then Esc (the
# modal dialog opens and goes), two dialogs, F12 twice and a keyboard move
# there and back each give back exactly the screen before them.
send C-l
sleep 0.3
wait_picture "$FIRST" "Ctrl+L changed the screen"
send F2
wait_for "Modal dialog"
send Escape
wait_gone "Modal dialog"
wait_picture "$FIRST" "F2 and Esc did not give back the screen"
send F2
wait_for "Modal dialog"
send F2
wait_for "Enter  ends it with result 42"
send Escape
send Escape
wait_gone "Modal dialog"
wait_picture "$FIRST" "two dialogs did not give back the screen"
send F12
wait_gone "Drag the title to move me"
send F12
wait_for "Drag the title to move me"
wait_picture "$FIRST" "F12 twice did not give back the screen"
send M-m
send Right
send Down
send Left
send Up
send Enter
wait_picture "$FIRST" "a move there and back did not give back the screen"
set -- $(where "┤Moveable├")
row=$1
column=$2
[ "$row" = 9 ] || fail "the moveable window's title is on row $row"

# Keyboard move: Alt+M, two columns right, one row down, Enter ends the mode.
send M-m
wait_for "Use arrow keys to MOVE window"
send Right
send Right
send Down
send Enter
wait_at "┤Moveable├" $((row + 1)) $((column + 2))
wait_for "F2=Dialog Tab=Next"
row=$((row + 1))
column=$((column + 2))

# Mouse drag by the title: press on it, move six columns left and one row
# up in steps, release; then back, which gives back the screen before.
x=$((column + 3))
y=$((row + 1))
mouse 0 $x $y M
mouse 32 $((x - 1)) $y M
mouse 32 $((x - 3)) $y M
mouse 32 $((x - 6)) $((y - 1)) M
mouse 0 $((x - 6)) $((y - 1)) m
wait_at "┤Moveable├" $((row - 1)) $((column - 6))
wait_for "Drag the title to move me"
BEFORE=$(mktemp)
sleep 0.5
picture > "$BEFORE"
mouse 0 $((x - 6)) $((y - 1)) M
mouse 32 $((x - 3)) $((y - 1)) M
mouse 32 $x $y M
mouse 0 $x $y m
wait_at "┤Moveable├" $row $column
mouse 0 $x $y M
mouse 32 $((x - 1)) $y M
mouse 32 $((x - 3)) $y M
mouse 32 $((x - 6)) $((y - 1)) M
mouse 0 $((x - 6)) $((y - 1)) m
wait_at "┤Moveable├" $((row - 1)) $((column - 6))
wait_picture "$BEFORE" "a drag there and back did not give back the screen"
row=$((row - 1))
column=$((column - 6))

# Minimise (F12): only the title row is left, marked F12 (one row high, it
# shows the focus with double lines); F12 again restores.
send F12
wait_for "╡Moveable╞═══════F12═"
wait_gone "Drag the title to move me"
send F12
wait_for "Drag the title to move me"
wait_at "┤Moveable├" $row $column

# Maximise (Alt+F10) to the desktop's client area, restore (Alt+F5).
send M-F10
wait_at "┤Moveable├" 1 35
send M-F5
wait_at "┤Moveable├" $row $column
wait_for "Drag the title to move me"

# Colour mode: the footer names the scheme; Home takes scheme 1 (lines, no
# 3D), Enter ends the mode and everything is painted again.
send M-c
wait_for "Colors:"
send Down
wait_for "Grey 3D-look  HALF"
send Down
wait_for "Grey 3D-look  FULL"
send Home
wait_for "Korvo classic Cyan"
send Enter
wait_for "F2=Dialog Tab=Next"
# With the focus the moveable window has the double lines of scheme 1.
wait_for "╔══════════╡Moveable╞══════════╗"

# Focus cycling: Tab takes the focus up the list, wrapping past the desktop
# to the first window.
send Tab
wait_for "╡Saved cells╞"
wait_for "┤Moveable├"
send Tab
wait_for "╡Shadow╞"
wait_for "┤Saved cells├"
send BTab
wait_for "╡Saved cells╞"
send Tab
send Tab
wait_for "╡Moveable╞"

# A new size: the desktop follows; its footer is on the new last row.
resize 100 30
wait_flag pane_width 100
footer_row_29() { [ "$(where "F2=Dialog Tab=Next" | cut -d' ' -f1)" = 29 ]; }
poll "$TMUX_WAIT_TRIES" footer_row_29 || fail "the desktop's footer is not on row 29 after the resize"
wait_for "Drag the title to move me"

# The modal dialog: F2 opens it, Enter ends it with its identifier, 42.
send F2
wait_for "Modal dialog"
wait_for "Enter  ends it with result 42"
send Tab # the dialog is the modal root: the focus stays in it
wait_for "Enter  ends it with result 42"
send Enter
wait_gone "Modal dialog"
wait_for "Drag the title to move me"

# The end: Alt+F3, the normal screen, the result line, the terminal as before.
send M-F3
wait_for "EXIT=0"
wait_flag alternate_on 0
screen | grep -qx "result 42" || fail "no line 'result 42' on the normal screen"
check_terminal_back
rm -f "$FIRST" "$BEFORE"
echo "kelvra-demo windows in tmux: passed"
exit 0
