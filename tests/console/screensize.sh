#!/bin/sh
# The screen-size check as a user meets it, with kelvra-demo's scene "lines":
#   screensize.sh tmux DEMO   in a real terminal of 80x100 (tmux): the question
#                             with its numbers, n keeps the size, -b asks
#                             nothing, and since tmux ignores the resize
#                             request, y ends with the failure text.
#   screensize.sh pipe DEMO   without a terminal (size from COLUMNS/LINES),
#                             answers from a pipe: the texts exactly, -W.
# Exit 77 (skipped) when tmux is missing.
set -u
MODE=${1:?usage: screensize.sh tmux|pipe path/to/kelvra-demo}
DEMO=${2:?usage: screensize.sh tmux|pipe path/to/kelvra-demo}
DEMO=$(cd "$(dirname "$DEMO")" && pwd)/$(basename "$DEMO")
WORK=$(mktemp -d)
. "$(dirname "$0")/../tmux.sh"

# The question for a maximum and the lines asked for.
question() {
    printf '\nThe number of lines in your text window is larger than %s lines,\nand might need vertical scrollbars when running in a GUI window.\nThis does NOT work very well with this programs windowing!\n\nIf you are seeing vertical scrollbars you should resize, you\ncan do that now, or resize the terminal window yourself later.\n\nDo you want to resize the window to %s lines now ? [Y/N] : ' "$1" "$2"
}

if [ "$MODE" = pipe ]; then
    trap 'rm -rf "$WORK"' EXIT INT TERM
    # check NAME LINES ANSWER EXPECTED-FILE DEMO-ARGS...
    check() {
        name=$1 lines=$2 answer=$3 want=$4
        shift 4
        printf '%s' "$answer" | COLUMNS=80 LINES=$lines timeout 20 "$DEMO" -a "$@" > "$WORK/out"
        status=$?
        [ $status -eq 0 ] || fail "$name: exit status $status"
        cmp -s "$WORK/out" "$want" || {
            echo "---- got ----"; cat "$WORK/out"
            echo "---- expected ----"; cat "$want"
            fail "$name: output differs"
        }
    }
    { question 75 73; printf 'n\nScreen: 80 columns, 100 lines\n'; } > "$WORK/want"
    check "100 lines, no" 100 'n\n' "$WORK/want" lines
    { question 75 73; printf 'y\nScreen resize failed, the terminal ignored the resize request!\nScreen: 80 columns, 100 lines\n'; } > "$WORK/want"
    check "100 lines, yes, no terminal" 100 'y\n' "$WORK/want" lines
    printf 'Screen: 80 columns, 100 lines\n' > "$WORK/want"
    check "100 lines, -b" 100 '' "$WORK/want" -b lines
    printf 'Screen: 80 columns, 25 lines\n' > "$WORK/want"
    check "25 lines" 25 '' "$WORK/want" lines
    printf 'Screen: 80 columns, 75 lines\n' > "$WORK/want"
    check "75 lines" 75 '' "$WORK/want" lines
    { question 42 40; printf 'n\nScreen: 80 columns, 50 lines\n'; } > "$WORK/want"
    check "-W:40 on 50 lines" 50 'n\n' "$WORK/want" -W:40 lines
    { question 50 48; printf 'n\nScreen: 80 columns, 60 lines\n'; } > "$WORK/want"
    check "-W alone on 60 lines" 60 'n\n' "$WORK/want" -W lines
    { question 50 48; printf 'n\nScreen: 80 columns, 60 lines\n'; } > "$WORK/want"
    check "-W:0 on 60 lines" 60 'n\n' "$WORK/want" -W:0 lines
    printf 'lines takes no arguments (options: -W[:lines], -b)\n' > "$WORK/want"
    COLUMNS=80 LINES=100 "$DEMO" -a lines extra < /dev/null > "$WORK/out"
    [ $? -eq 207 ] || fail "an argument too many is not refused"
    cmp -s "$WORK/out" "$WORK/want" || fail "an argument too many: $(cat "$WORK/out")"
    echo "pipe: ok"
    exit 0
fi

# Runs the demo with the arguments on a cleared screen.
start() { type_line "clear; $DEMO -a $*; echo EXIT=\$?"; }

tmux_shell lines 80 100 "sh -i"
tm set-option -g status off
wait_flag pane_height 100

# n keeps the size.
start lines
wait_for 'Do you want to resize the window to 73 lines now ? [Y/N] :'
shows 'The number of lines in your text window is larger than 75 lines,' ||
    fail "the question does not name 75 lines"
keys n
wait_for 'EXIT=0'
shows 'Screen: 80 columns, 100 lines' || fail "the size after n"
shows 'Screen resize failed' && fail "a failure after n"

# y: tmux ignores the resize request, the failure text follows.
start lines
wait_for 'Do you want to resize the window to 73 lines now ? [Y/N] :'
keys y
wait_for 'EXIT=0'
shows 'Screen resize failed, the terminal ignored the resize request!' ||
    fail "no failure text after y"
shows 'Screen: 80 columns, 100 lines' || fail "the size after y"
[ "$(flag pane_height)" = 100 ] || fail "the pane changed its height"

# -b asks nothing.
start -b lines
wait_for 'EXIT=0'
shows '[Y/N]' && fail "-b asked"
shows 'Screen: 80 columns, 100 lines' || fail "the size with -b"

# -W:40: maximum 42, the question names 42 and 40 lines.
start -W:40 lines
wait_for 'Do you want to resize the window to 40 lines now ? [Y/N] :'
shows 'larger than 42 lines,' || fail "-W:40 does not name 42 lines"
keys n
wait_for 'EXIT=0'
echo "tmux: ok"
exit 0
