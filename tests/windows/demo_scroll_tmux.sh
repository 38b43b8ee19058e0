#!/bin/sh
# `kelvra-demo scroll` in a real terminal (tmux): 200 coloured lines printed
# into the scroll buffer, scrolled with the keys (lines, pages, to the top and
# the bottom, sideways) and with the mouse wheel (SGR sequences), the colour
# mode changed with Alt+F12, the end with Alt+F3; then the terminal must be
# as it was and the log must hold every line.
# Exit 77 (skipped) when tmux is missing.
set -u
DEMO=${1:?usage: demo_scroll_tmux.sh path/to/kelvra-demo}
if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux is not installed: skipped"
    exit 77
fi

SOCKET="kelvra-scroll-$$"
WORK=$(mktemp -d)
tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() {
    tm kill-server >/dev/null 2>&1
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

fail() {
    echo "FAIL: $*"
    echo "---- screen ----"
    tm capture-pane -p -t demo 2>/dev/null
    echo "---- terminal: alternate $(flag alternate_on), size $(flag pane_width)x$(flag pane_height)"
    exit 1
}
screen() { tm capture-pane -p -t demo; }
flag() { tm display-message -p -t demo "#{$1}"; }
# Waits until the screen shows the text (fixed string), at most 10 s.
wait_for() {
    i=0
    while [ $i -lt 100 ]; do
        if screen | grep -qF -- "$1"; then return 0; fi
        sleep 0.1
        i=$((i + 1))
    done
    fail "the screen never showed '$1'"
}
wait_flag() {
    i=0
    while [ $i -lt 100 ]; do
        [ "$(flag "$1")" = "$2" ] && return 0
        sleep 0.1
        i=$((i + 1))
    done
    fail "#{$1} never became $2 (is $(flag "$1"))"
}
send() {
    tm send-keys -t demo "$@"
    sleep 0.15
}
# The row of the screen that shows a text (1 the top), or nothing.
row_of() { screen | grep -nF -- "$1" | head -n 1 | cut -d: -f1; }

export LANG=C.UTF-8 LC_ALL=C.UTF-8
tm new-session -d -s demo -x 80 -y 24 \
    "env PS1='prompt\$ ' bash --norc --noprofile -i" || fail "tmux did not start"
wait_for 'prompt$'
tm send-keys -t demo -l "stty -g > $WORK/before"
tm send-keys -t demo Enter
tm send-keys -t demo -l \
    "sh -c '$DEMO -l:$WORK/scroll.log scroll 200; echo EXIT=\$?; stty -g > $WORK/after'"
tm send-keys -t demo Enter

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
screen | grep -qF "Col " && fail "the column stays after Home"

# The colour mode changes the colours of the text, not the text.
before=$(tm capture-pane -p -e -t demo)
text=$(screen)
send M-F12
i=0
while [ "$(tm capture-pane -p -e -t demo)" = "$before" ]; do
    [ $i -lt 50 ] || fail "Alt+F12 changed no colour"
    sleep 0.1
    i=$((i + 1))
done
[ "$(screen)" = "$text" ] || fail "Alt+F12 changed the text"

# A new size: the view follows it, the status row above the desktop's footer.
tm resize-window -t demo -x 100 -y 30
i=0
while [ "$(row_of 'Line')" != 29 ]; do
    [ $i -lt 100 ] || fail "the status row did not follow the new size"
    sleep 0.1
    i=$((i + 1))
done
wait_for "  200 line 200 of 200: echo -- the quick brown fox jumps over the lazy dog, column 100 ends"

# The end: the terminal as it was, the summary on the normal screen, the log.
send M-F3
wait_for "EXIT=0"
screen | grep -qF "scroll: 200 lines" || fail "no summary after the end"
[ "$(flag alternate_on)" = 0 ] || fail "still on the alternate screen"
[ "$(flag cursor_flag)" = 1 ] || fail "cursor hidden after the end"
[ "$(flag mouse_any_flag)$(flag mouse_button_flag)$(flag mouse_sgr_flag)" = 000 ] ||
    fail "mouse still reported after the end"
tm send-keys -t demo -l "cmp -s $WORK/before $WORK/after && echo TTY-SAME || echo TTY-CHANGED"
tm send-keys -t demo Enter
wait_for "TTY-"
screen | grep -qF "TTY-SAME" || fail "terminal mode differs after the end"
for n in 1 2 100 199 200; do
    grep -q "^ *$n line $n of 200: " "$WORK/scroll.log" || fail "line $n is not in the log"
done
[ "$(grep -c ' line [0-9]* of 200: ' "$WORK/scroll.log")" = 200 ] || fail "the log lacks lines"
grep -q "$(printf '\033')" "$WORK/scroll.log" && fail "escapes in the log"
echo "scroll demo in tmux: passed"
exit 0
