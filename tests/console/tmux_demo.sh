#!/bin/sh
# The example program in a real terminal: tmux runs it in a shell, sends keys
# and a mouse click, reads the screen back with capture-pane, suspends and
# resumes it, resizes it, and checks the terminal after it has ended.
# Exit 77 (skipped) when tmux is missing.
set -u
DEMO=${1:?usage: tmux_demo.sh path/to/console-demo}
. "$(dirname "$0")/../tmux.sh"

fail_details() {
    terminal_state
    shell=$(flag pane_pid)
    ps -o pid,ppid,stat,args -g "$(ps -o sid= -p "$shell" | tr -d ' ')" 2>/dev/null
}

tmux_shell demo 80 24 "bash --norc --noprofile -i"
WORK=$(mktemp -d)
type_line "stty -g > $WORK/before"
# One job for the shell's job control: the demo, then its exit status and the
# terminal's mode after it.
type_line "sh -c '$DEMO; echo EXIT=\$?; stty -g > $WORK/after'"

# The painted screen: box-drawing characters and the glyphs of control bytes.
wait_for "Kelvra console demo"
wait_flag alternate_on 1
wait_flag mouse_sgr_flag 1
wait_flag mouse_button_flag 1
shown=$(screen)
for glyph in '╔' '═' '╗' '╚' '╝' '║' '┌' '─' '┐' '└' '┘' '│' '☺' '♥' '•' '↑' '⌂' '▒' 'α'; do
    printf '%s\n' "$shown" | grep -qF -- "$glyph" || fail "glyph $glyph not shown"
done

# Keys and a raw SGR mouse click (press and release at column 10, row 5).
send F1
send Up
send C-Left
send M-x
send BTab
send Escape
sleep 0.2
send -H 1b 5b 3c 30 3b 31 30 3b 35 4d
send -H 1b 5b 3c 30 3b 31 30 3b 35 6d
wait_for "mouse 4,9 buttons 0x000"
shown=$(screen)
for expected in "key 315 (0x13B)" "key 328 (0x148)" "key 371 (0x173)" "key 301 (0x12D)" \
    "key 271 (0x10F)" "key 27 (0x01B)" "mouse 4,9 buttons 0x001 mods 0x00"; do
    printf '%s\n' "$shown" | grep -qF -- "$expected" || fail "'$expected' not shown"
done
# Ctrl-C is a key while the reader runs.
send C-c
wait_for "key 3 (0x003)"

# Suspend: the terminal is given back; resume: raw mode and the screen return.
shell=$(flag pane_pid)
job=$(ps -o pid= --ppid "$shell" | tr -d ' ' | head -n 1)
demo=$(ps -o pid= --ppid "$job" | tr -d ' ' | head -n 1)
[ -n "$demo" ] || fail "no demo process"
# Ctrl-Z is a key while the reader runs: suspend the job as the terminal would.
kill -s TSTP "$demo" "$job"
wait_flag alternate_on 0
wait_flag mouse_sgr_flag 0
wait_flag cursor_flag 1
# Both stopped (the shell's message may land before the screen switch).
both_stopped() { [ "$(ps -o stat= -p "$demo" "$job" | cut -c1 | tr -d '\n')" = TT ]; }
poll "$TMUX_WAIT_TRIES" both_stopped || fail "the job did not stop"
type_line "fg"
wait_flag alternate_on 1
wait_for "Kelvra console demo"
send a
wait_for "key 97 (0x061) 'a'"

# A new size: the grid follows.
resize 90 30
wait_for "90x30"
shows "╗" || fail "no frame after the resize"

# The end: the normal screen, cursor visible, mouse off, the terminal's own mode.
send q
wait_for "EXIT=0"
[ "$(flag alternate_on)" = 0 ] || fail "still on the alternate screen"
check_terminal_back
echo "console demo in tmux: passed"
exit 0
