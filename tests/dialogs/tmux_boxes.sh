#!/bin/sh
# The box scenes of kelvra-demo in a real terminal, as a user meets them: msg,
# ask, prompt and help on a desktop driven by keys and SGR mouse clicks, the
# same scenes with standard input a pipe (the question on the console), and
# the box and help commands of the desk. The printed result lines and exit
# codes are checked, and the terminal comes back as it was.
# Exit 77 (skipped) when tmux is missing.
set -u
DEMO=${1:?usage: tmux_boxes.sh path/to/kelvra-demo boxes|console|desk}
PART=${2:?usage: tmux_boxes.sh path/to/kelvra-demo boxes|console|desk}
. "$(dirname "$0")/../tmux.sh"
WORK=$(mktemp -d)

click() {
    keys -l "$(printf '\033[<0;%d;%dM' "$2" "$1")"
    keys -l "$(printf '\033[<0;%d;%dm' "$2" "$1")"
    sleep 0.2
}
where() {
    screen | sed 's/[^ -~]/#/g' | awk -v t="$1" 'index($0, t) { print NR, index($0, t); exit }'
}
click_on() {
    set -- $(where "$1")
    [ $# -eq 2 ] || fail "no place to click"
    click "$1" "$2"
}
# The scene with its arguments, then its exit status; the arguments are
# written into a script so that blanks and quotes stay as they are.
scene() {
    {
        printf 'cd %s || exit 1\n' "$WORK"
        printf 'stty -g > before\n'
        printf '"%s"' "$DEMO"
        for arg in "$@"; do printf " '%s'" "$arg"; done
        printf '\necho EXIT=$?\nstty -g > after\nsleep 60\n'
    } > "$WORK/run.sh"
    tmux_start boxes 80 24 "sh $WORK/run.sh"
}
printed() {
    screen | grep -qxF -- "$1" || fail "'$1' not printed"
}
ended() {
    wait_for "EXIT=0"
    poll 50 test -s "$WORK/after" || fail "the scene did not end"
    cmp -s "$WORK/before" "$WORK/after" || fail "the terminal mode was not given back"
}

part_boxes() {
# msg: a box with OK; Enter ends it with 1.
scene msg "Hello from a box"
wait_for "Hello from a box"
wait_for " Message "
wait_for "F1=Help F4=OK"
send Enter
ended
printed "result 1"

# ask: Yes/No/Cancel; the letter n answers No, a click on Yes answers Yes,
# Esc answers 2, F4 answers 1.
scene ask "Go on with it?"
wait_for "Go on with it?"
wait_for "Cancel"
send n
ended
printed "result 7"
scene ask "Go on with it?"
wait_for "Cancel"
click_on "Yes"
ended
printed "result 6"
scene ask "Go on with it?"
wait_for "Cancel"
send Escape
ended
printed "result 2"
scene ask "Go on with it?"
wait_for "Cancel"
send Right
send Right
send Enter
ended
printed "result 2"

# A long text scrolls inside the box with Down.
long=""
i=1
while [ $i -le 30 ]; do long="${long}Line $i of a long message.
"; i=$((i + 1)); done
scene msg "$long"
wait_for "Line 1 of a long"
shows "Line 20 of a long" && fail "the long text should not fit"
send Down
send Down
send Down
wait_gone "Line 3 of a long"
wait_for "Line 19 of a long"
send F4
ended
printed "result 1"

# prompt: the default is edited; Enter in the field gives 65314, Esc keeps
# the default and gives 2.
scene prompt "Your name?" "Ada"
wait_for "Your name?"
wait_for "Ada"
send End
keys -l " Lovelace"
send Enter
ended
printed "result 65314"
printed "value Ada Lovelace"
scene prompt "Your name?" "Ada"
wait_for "Ada"
keys -l "xyz"
send Escape
ended
printed "result 2"
printed "value Ada"
scene prompt "Your name?"
wait_for "Your name?"
keys -l "typed"
click_on " OK "
ended
printed "result 1"
printed "value typed"

# F1 in a box: the message box help, then the windowing help, then nothing
# more; Esc closes each viewer and then the box.
scene ask "Help me?"
wait_for "Help me?"
send F1
wait_for "Help item: Message box help"
wait_for "A message box shows a message"
send F1
wait_for "Help item: Kelvra and the helpsystem itself"
send F1
sleep 0.3
wait_for "Help item: Kelvra and the helpsystem itself"
send Escape
send Escape
wait_gone "Help item"
wait_for "Help me?"
send y
ended
printed "result 6"

# help: the windowing help; PgDn pages, Esc ends it.
scene help
wait_for "Help item: Kelvra and the helpsystem itself"
wait_for "Kelvra: windows in a text terminal"
send PageDown
wait_gone "Kelvra: windows in a text terminal"
send Escape
ended
printed "result 2"
scene help 0xFFFF0614
wait_for "Help item: Critical Error, Retry or Fail"
send F4
ended
printed "result 1"
scene help 0x1234
wait_for "Help item: not found"
wait_for "The requested help-id is: 0x00001234 = 4660"
send Escape
ended
}

# Standard input a pipe: the same scenes ask on the console.
part_console() {
scene_pipe() {
    answer=$1
    shift
    {
        printf 'cd %s || exit 1\n' "$WORK"
        printf "printf '%s' | \"%s\"" "$answer" "$DEMO"
        for arg in "$@"; do printf " '%s'" "$arg"; done
        printf '\necho EXIT=$?\nsleep 60\n'
    } > "$WORK/run.sh"
    tmux_start boxes 80 24 "sh $WORK/run.sh"
    wait_for "EXIT="
}
scene_pipe 'y\n' ask "Go on?"
printed "result 6"
shows "Go on? [Y/N] : y" || fail "the answer is not shown after the question"
scene_pipe 'n\n' ask "Go on?"
printed "result 7"
scene_pipe '' ask "Go on?"
printed "result 2"
shows "Abort!" || fail "the end of input does not refuse"
scene_pipe ' ' msg "Read this"
wait_for "Press [Space-bar] to continue"
printed "result 1"
scene_pipe 'Grace\n' prompt "Your name?" "Ada"
wait_for "Default on <Enter>: 'Ada'"
printed "result 1"
printed "value Grace"
scene_pipe '\n' prompt "Your name?" "Ada"
printed "value Ada"
scene_pipe '' help 0xFFFF0614
wait_for "#20 Critical Error, Retry or Fail"
wait_for "EXIT=0"
}

# The desk: msg, ask, prompt and help as commands, F1 on the command line,
# and run asking its trust question in a box.
part_desk() {
tmux_start boxes 80 24 "sh -c 'cd $WORK && $DEMO desk; echo EXIT=\$?; sleep 60'"
wait_for "type a command below"
keys -l "ask 'Really?'"
send Enter
wait_for "Really?"
send y
wait_for "result 6"
keys -l "prompt 'Which colour?' blue"
send Enter
wait_for "Which colour?"
send End
keys -l "ish"
send Enter
wait_for "value blueish"
send F1
wait_for "Help item: The command line"
send F1
wait_for "Help item: kelvra desk"
send Escape
send Escape
wait_gone "Help item"
keys -l "run touch made-by-desk"
send Enter
wait_for " Confirmation request "
wait_for "is not a trusted command!"
send F1
wait_for "Help item: External command confirmation"
send Escape
wait_gone "Help item"
send n
wait_for "Not run: touch made-by-desk"
[ -e "$WORK/made-by-desk" ] && fail "a refused command ran"
keys -l "run touch made-by-desk"
send Enter
wait_for " Confirmation request "
send y
wait_for "(exit status 0)"
[ -e "$WORK/made-by-desk" ] || fail "a confirmed command did not run"
keys -l "msg 'All done'"
send Enter
wait_for "All done"
send Enter
wait_for "result 1"
keys -l "quit"
send Enter
wait_for "EXIT=0"
}

case $PART in
boxes | console | desk) "part_$PART" ;;
*) fail "no part $PART" ;;
esac
echo "the $PART box scenes in tmux: passed"
exit 0
