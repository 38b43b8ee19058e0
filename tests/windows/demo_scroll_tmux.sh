#!/bin/sh
# `kelvra-demo scroll` in a real terminal (tmux): 200 coloured lines printed
# into the scroll buffer, scrolled with the keys (lines, pages, to the top and
# the bottom, sideways) and with the mouse wheel (SGR sequences), the colour
# mode changed with Alt+F12, the end with Alt+F3; then the terminal must be
# as it was and the log must hold every line.
# Exit 77 (skipped) when tmux is missing.
set -u
DEMO=${1:?usage: demo_scroll_tmux.sh path/to/kelvra-demo}
. "$(dirname "$0")/../tmux.sh"

# The row of the screen that shows a text (1 the top), or nothing.
row_of() { screen | grep -nF -- "$1" | head -n 1 | cut -d: -f1; }

tmux_shell scroll 80 24 "bash --norc --noprofile -i"
WORK=$(mktemp -d)
type_line "stty -g > $WORK/before"
type_line "sh -c '$DEMO -l:$WORK/scroll.log scroll 200; echo EXIT=\$?; stty -g > $WORK/after'"

# The desktop, the view following the output, the position.
wait_for "kelvra scroll buffer"
wait_flag alternate_on 1
wait_for "  200 line 200 of 200: echo"
wait_for "Lines  201"
[ "$(row_of '  200 line 200')" = 21 ] || fail "the newest line is not above the cursor's row"

# Lines and pages.
send Up
wait_for "Line  200 of  201"
send PageUp
wait_for "Line  179 of  201"
[ "$(row_of '  159 line 159 of 200')" = 2 ] || fail "PgUp shows the wrong lines"
send PageDown
wait_for "Line  200 of  201"
send C-Home
wait_for "Line   21 of  201"
[ "$(row_of '    1 line 1 of 200')" = 2 ] || fail "Ctrl+Home does not show the first line"
send C-End
wait_for "Lines  201"

# The mouse wheel: two notches up, one down (SGR reports at row 10, column 10).
send -H 1b 5b 3c 36 34 3b 31 30 3b 31 30 4d
send -H 1b 5b 3c 36 34 3b 31 30 3b 31 30 4d
wait_for "Line  199 of  201"
send -H 1b 5b 3c 36 35 3b 31 30 3b 31 30 4d
wait_for "Line  200 of  201"

# Sideways: End by a screen width, up to the store's last column.
send End
wait_for "Col  52"
wait_for "column 100 ends here ->|"
send Home
wait_for "Line  200 of  201 "
shows "Col " && fail "the column stays after Home"

# The colour mode changes the colours of the text, not the text.
coloured() { tm capture-pane -p -e -t "$TMUX_SESSION"; }
recoloured() { [ "$(coloured)" != "$before" ]; }
before=$(coloured)
text=$(screen)
send M-F12
poll "$TMUX_WAIT_TRIES" recoloured || fail "Alt+F12 changed no colour"
[ "$(screen)" = "$text" ] || fail "Alt+F12 changed the text"

# A new size: the view follows it, the status row above the desktop's footer.
resize 100 30
status_row_29() { [ "$(row_of 'Line')" = 29 ]; }
poll "$TMUX_WAIT_TRIES" status_row_29 || fail "the status row did not follow the new size"
wait_for "  200 line 200 of 200: echo -- the quick brown fox jumps over the lazy dog, column 100 ends"

# The end: the terminal as it was, the summary on the normal screen, the log.
send M-F3
wait_for "EXIT=0"
shows "scroll: 200 lines" || fail "no summary after the end"
[ "$(flag alternate_on)" = 0 ] || fail "still on the alternate screen"
check_terminal_back
for n in 1 2 100 199 200; do
    grep -q "^ *$n line $n of 200: " "$WORK/scroll.log" || fail "line $n is not in the log"
done
[ "$(grep -c ' line [0-9]* of 200: ' "$WORK/scroll.log")" = 200 ] || fail "the log lacks lines"
grep -q "$(printf '\033')" "$WORK/scroll.log" && fail "escapes in the log"
echo "scroll demo in tmux: passed"
exit 0
