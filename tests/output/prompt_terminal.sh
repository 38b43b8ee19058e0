#!/bin/sh
# The confirmation prompt as a user meets it, with prompt-demo:
#   prompt_terminal.sh tmux DEMO   in a real terminal (tmux): keys y, n, Enter,
#                                  F1, Esc and Space; the screen read back; the
#                                  terminal modes the same afterwards.
#   prompt_terminal.sh pipe DEMO   standard input from a pipe that ends before
#                                  the last questions.
# Exit 77 (skipped) when tmux is missing.
set -u
MODE=${1:?usage: prompt_terminal.sh tmux|pipe path/to/prompt-demo}
DEMO=${2:?usage: prompt_terminal.sh tmux|pipe path/to/prompt-demo}
WORK=$(mktemp -d)
. "$(dirname "$0")/../tmux.sh"

if [ "$MODE" = pipe ]; then
    trap 'rm -rf "$WORK"' EXIT INT TERM
    # y, n, an empty line (Enter), j, then the end of input: the fifth question
    # and the notification answer as Esc does, without waiting.
    printf 'y\nn\n\nj' | timeout 20 "$DEMO" > "$WORK/out"
    status=$?
    [ $status -eq 0 ] || fail "exit status $status"
    printf '\nQuestion 1? [Y/N]y\nresult 1\n\nQuestion 2? [Y/N]n\nresult 0\n\nQuestion 3? [Y/N]\r\nresult 0\n\nQuestion 4? [Y/N]j\nresult 1\n\nQuestion 5? [Y/N]Abort!\nresult 0\n\nQuestion 6? [Y/N]Abort!\nresult 0\n\nRead this.\nPress [Space-bar] to continue ...\nnotify 0\n' > "$WORK/expected"
    cmp "$WORK/out" "$WORK/expected" || {
        echo "---- got ----"; od -c "$WORK/out"
        echo "---- expected ----"; od -c "$WORK/expected"
        fail "output differs"
    }
    echo "pipe: ok"
    exit 0
fi

tmux_shell prompt 80 40 "sh -i"
type_line "clear; stty -g > $WORK/before; $DEMO; echo EXIT=\$?; stty -g > $WORK/after"

wait_for 'Question 1? [Y/N]'
keys y
wait_for 'Question 2? [Y/N]'
keys n
wait_for 'Question 3? [Y/N]'
keys Enter
wait_for 'Question 4? [Y/N]'
keys F1
wait_for 'Question 5? [Y/N]'
keys Escape
# The sixth question is refused at once: the abort flag is still set.
wait_for 'Press [Space-bar] to continue ...'
keys Space
wait_for 'EXIT='

screen | sed -n '/^Question 1/,/^EXIT=/p' > "$WORK/screen"
cat > "$WORK/expected" <<'END'
Question 1? [Y/N]y
result 1

Question 2? [Y/N]n
result 0

Question 3? [Y/N]
result 0

Question 4? [Y/N]
result 0

Question 5? [Y/N]Abort!
result 0

Question 6? [Y/N]Abort!
result 0

Read this.
Press [Space-bar] to continue ...
notify 1
EXIT=0
END
diff "$WORK/expected" "$WORK/screen" || fail "screen differs"
cmp -s "$WORK/before" "$WORK/after" || fail "terminal modes changed: $(cat "$WORK/before") -> $(cat "$WORK/after")"
echo "tmux: ok"
exit 0
