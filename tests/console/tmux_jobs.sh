#!/bin/sh
# Job control of a full-screen program in a real terminal (tmux and an
# interactive bash): started with `&` it leaves the terminal to the shell;
# `fg` brings its screen; stopped, resized and brought back it paints the new
# size; `bg` after a stop and a SIGSTOP/SIGCONT from outside give the
# terminal back to the shell, `fg` takes it again.
# Exit 77 (skipped) when tmux or bash is missing.
set -u
DEMO=${1:?usage: tmux_jobs.sh path/to/console-demo}
. "$(dirname "$0")/../tmux.sh"
tmux_require tmux bash

# alternate screen, any mouse reporting, cursor shown
modes() { echo "$(flag alternate_on) $(flag mouse_any_flag)$(flag mouse_button_flag)$(flag mouse_sgr_flag) $(flag cursor_flag)"; }
modes_are() { [ "$(modes)" = "$1" ]; }
fail_details() {
    echo "---- modes: $(modes), size $(flag pane_width)x$(flag pane_height)"
    ps -o pid,ppid,pgid,stat,args --ppid "$(flag pane_pid)" 2>/dev/null
}
wait_modes() { poll "$TMUX_WAIT_TRIES" modes_are "$1" || fail "modes never became '$1'"; }
# The modes stay as they are for a while (nothing takes the terminal later).
stays() {
    i=0
    while [ $i -lt 10 ]; do
        [ "$(modes)" = "$1" ] || fail "modes changed to '$(modes)', expected '$1' ($2)"
        sleep 0.1
        i=$((i + 1))
    done
}
# the demo's process state letter
state_is() { [ "$(ps -o stat= -p "$demo" | cut -c1)" = "$1" ]; }
wait_state() { poll "$TMUX_WAIT_TRIES" state_is "$1" || fail "the demo never reached state $1 (is $(ps -o stat= -p "$demo"))"; }
SHELL_MODES="0 000 1"
DEMO_MODES="1 111 0"

tmux_shell jobs 80 24 "bash --norc --noprofile -i"
WORK=$(mktemp -d)
# With TOSTOP a write from the background would stop the demo (SIGTTOU).
type_line "stty tostop; stty -g > $WORK/before; clear"
sleep 0.3

# Started in the background: the shell keeps the terminal, its screen and mode.
type_line "$DEMO &"
shell=$(flag pane_pid)
demo_started() {
    demo=$(ps -o pid= --ppid "$shell" | tr -d ' ' | head -n 1)
    [ -n "$demo" ]
}
poll "$TMUX_WAIT_TRIES" demo_started || fail "no demo process"
sleep 0.5
stays "$SHELL_MODES" "started with &"
shows "Kelvra console demo" && fail "painted from the background"
state_is S || fail "the demo stopped in the background"
shell_run "stty -g > $WORK/background"
cmp -s "$WORK/before" "$WORK/background" || fail "terminal mode changed from the background"

# fg: the demo's screen at the pane's size; keys reach it.
type_line "fg"
wait_modes "$DEMO_MODES"
wait_for "Kelvra console demo"
wait_for "80x24"
keys a
wait_for "key 97 (0x061) 'a'"

# Stopped (Ctrl-Z is a key in raw mode: the stop comes as the terminal's
# would), resized while stopped, brought back: the new size is painted.
kill -s TSTP "$demo"
wait_state T
wait_modes "$SHELL_MODES"
resize 100 30
sleep 0.3
type_line "fg"
wait_modes "$DEMO_MODES"
wait_for "100x30"
shows "Kelvra console demo" || fail "not repainted after fg"

# Stopped, then continued in the background: the shell keeps the terminal.
kill -s TSTP "$demo"
wait_state T
wait_modes "$SHELL_MODES"
type_line "bg"
sleep 0.3
stays "$SHELL_MODES" "continued with bg"
shell_run "true"
stays "$SHELL_MODES" "typing at the shell with the demo in the background"
state_is S || fail "the demo stopped after bg"
type_line "fg"
wait_modes "$DEMO_MODES"
wait_for "Kelvra console demo"
keys b
wait_for "key 98 (0x062) 'b'"

# Stopped and continued from outside: the shell took the terminal at the
# stop; continued in the background, the demo gives it back whole.
kill -s STOP "$demo"
wait_state T
sleep 0.3
kill -s CONT "$demo"
wait_modes "$SHELL_MODES"
stays "$SHELL_MODES" "continued from outside"
type_line "fg"
wait_modes "$DEMO_MODES"
keys c
wait_for "key 99 (0x063) 'c'"

# The end: the shell's screen, mode and cursor.
keys q
wait_modes "$SHELL_MODES"
shell_run "stty -g > $WORK/after"
cmp -s "$WORK/before" "$WORK/after" || fail "terminal mode differs after the end"
echo "console jobs in tmux: passed"
exit 0
