# Shared plumbing of the test scripts that drive a program in tmux, for
# POSIX sh; sourced with  . "$(dirname "$0")/../tmux.sh"
#
#   tmux_require TOOL...       exit 77 (skipped) when a tool is missing
#   tmux_start NAME COLS ROWS COMMAND
#                              a new session NAME of COLS x ROWS on a private
#                              socket kelvra-NAME-PID-N of its own (no
#                              configuration file) running COMMAND; the server
#                              of an earlier start is ended first (a new server
#                              each time: a second session on a server that is
#                              exiting could fail to start). Skips when tmux is
#                              missing; on exit the server ends and $WORK (when
#                              set) is removed.
#   tmux_shell NAME COLS ROWS SHELL
#                              tmux_start with the shell (prompt "prompt$ "),
#                              then waits for its prompt
#   tm ARGS                    tmux on the session's socket
#   screen                     the screen's text;  shows TEXT: it shows TEXT
#   flag NAME                  the value of the format #{NAME}
#   resize COLS ROWS           the window to a new size
#   keys KEYS / send KEYS      send-keys to the session (send pauses after)
#   type_line TEXT             TEXT typed literally, then Enter
#   shell_run COMMAND          COMMAND typed at the shell, then waits until it
#                              has run (for the mark it prints after it; the
#                              typed line itself never shows that mark)
#   poll TRIES COMMAND...      runs COMMAND every 0.1 s until it succeeds, at
#                              most TRIES times; fails when it never did
#   wait_for / wait_gone TEXT  until the screen shows / no longer shows TEXT
#   wait_flag NAME VALUE       until #{NAME} is VALUE (all waits at most
#                              $TMUX_WAIT_TRIES tries, 20 s: a loaded
#                              machine with sanitizers is slow)
#   check_terminal_back        the cursor shown, no mouse reporting and the
#                              terminal mode in $WORK/after as in $WORK/before
#   fail MESSAGE               the message, the screen and fail_details (by
#                              default terminal_state: alternate screen and
#                              size; scripts may redefine it); exit 1
TMUX_SESSION=
TMUX_SOCKET=
TMUX_WAIT_TRIES=200
TMUX_STARTS=0

tmux_require() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$tool is not installed: skipped"
            exit 77
        fi
    done
}

tm() { tmux -L "$TMUX_SOCKET" -f /dev/null "$@"; }

tmux_cleanup() {
    [ -z "$TMUX_SOCKET" ] || tm kill-server >/dev/null 2>&1
    [ -z "${WORK:-}" ] || rm -rf "$WORK"
}

tmux_start() {
    [ -z "$TMUX_SOCKET" ] || tm kill-server >/dev/null 2>&1
    TMUX_STARTS=$((TMUX_STARTS + 1))
    TMUX_SESSION=$1
    TMUX_SOCKET="kelvra-$1-$$-$TMUX_STARTS"
    trap tmux_cleanup EXIT INT TERM
    tmux_require tmux
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    tm new-session -d -s "$TMUX_SESSION" -x "$2" -y "$3" "$4" || fail "tmux did not start"
}

tmux_shell() {
    tmux_start "$1" "$2" "$3" "env PS1='prompt\$ ' $4"
    wait_for 'prompt$'
}

screen() { tm capture-pane -p -t "$TMUX_SESSION"; }
shows() { screen | grep -qF -- "$1"; }
lacks() { ! shows "$1"; }
flag() { tm display-message -p -t "$TMUX_SESSION" "#{$1}"; }
flag_is() { [ "$(flag "$1")" = "$2" ]; }

resize() { tm resize-window -t "$TMUX_SESSION" -x "$1" -y "$2"; }

keys() { tm send-keys -t "$TMUX_SESSION" "$@"; }
send() {
    keys "$@"
    sleep 0.15
}
type_line() {
    keys -l "$1"
    keys Enter
}

TMUX_RUNS=0
shell_run() {
    TMUX_RUNS=$((TMUX_RUNS + 1))
    type_line "$1; echo 'RAN-''$TMUX_RUNS-DONE'"
    wait_for "RAN-$TMUX_RUNS-DONE"
}

poll() {
    _tmux_tries=$1
    shift
    _tmux_try=0
    while [ $_tmux_try -lt "$_tmux_tries" ]; do
        "$@" && return 0
        sleep 0.1
        _tmux_try=$((_tmux_try + 1))
    done
    return 1
}
wait_for() { poll "$TMUX_WAIT_TRIES" shows "$1" || fail "the screen never showed '$1'"; }
wait_gone() { poll "$TMUX_WAIT_TRIES" lacks "$1" || fail "the screen still shows '$1'"; }
wait_flag() { poll "$TMUX_WAIT_TRIES" flag_is "$1" "$2" || fail "#{$1} never became $2 (is $(flag "$1"))"; }

check_terminal_back() {
    [ "$(flag cursor_flag)" = 1 ] || fail "cursor hidden after the end"
    [ "$(flag mouse_any_flag)$(flag mouse_button_flag)$(flag mouse_sgr_flag)" = 000 ] ||
        fail "mouse still reported after the end"
    shell_run "cmp -s $WORK/before $WORK/after && echo 'TTY-''SAME'"
    shows "TTY-SAME" || fail "terminal mode differs after the end"
}

terminal_state() {
    echo "---- terminal: alternate $(flag alternate_on), size $(flag pane_width)x$(flag pane_height)"
}
fail_details() { terminal_state; }
# Without a session only the message.
fail() {
    echo "FAIL: $*"
    if [ -n "$TMUX_SESSION" ]; then
        echo "---- screen ----"
        # without the empty rows at the bottom
        screen 2>/dev/null | awk '$0 == "" { n++; next } { for (; n > 0; n--) print ""; print }'
        fail_details 2>/dev/null
    fi
    exit 1
}
