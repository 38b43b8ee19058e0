#!/bin/sh
# `kelvra-demo view FILE` in a real terminal (tmux): a file of mixed-script
# UTF-8 lines under a UTF-8 name is shown in a scroll buffer whose title is
# the name; the lines and the title show exactly as written, the title
# centred by its screen columns, colours of the file's escape sequences kept,
# and a line of double-width characters wider than the window cut cleanly at
# either edge (a blank where a character is cut, never half of one). Alt+F3
# ends; the terminal must be as it was.
# Exit 77 (skipped) when tmux is missing.
set -u
DEMO=${1:?usage: demo_view_tmux.sh path/to/kelvra-demo}
. "$(dirname "$0")/../tmux.sh"

# The text of a screen row (1 the top), and the screen columns of a text
# (every character here but the CJK ones is one column wide).
row() { screen | sed -n "$1p"; }
columns() {
    chars=$(printf '%s' "$1" | wc -m)
    wide=$(printf '%s' "$1" | grep -o '[漢字日本]' | wc -l)
    echo $((chars + wide))
}

tmux_shell view 80 24 "bash --norc --noprofile -i"
WORK=$(mktemp -d)
name="Größe ✓ 日本.txt"
wide=$(printf '漢字%.0s' $(seq 30)) # 60 double-width characters: 120 columns
{
    printf '%s\n' "Grüße aus Köln – naïve café"
    printf '%s\r\n' "Zażółć gęślą jaźń"
    printf '%s\n' "Καλημέρα κόσμε" "Привет, мир"
    printf '\033[1;32m%s\033[0m %s\n' "grün" "plain"
    printf '%s\n' "日本語のテキスト" "x$wide"
} >"$WORK/$name"
type_line "stty -g > $WORK/before"
type_line "cd $WORK && sh -c '$DEMO view \"$name\"; echo EXIT=\$?; stty -g > $WORK/after'"

wait_for "kelvra view"
wait_flag alternate_on 1
wait_for "日本語のテキスト"

# The lines exactly as written, from the view's first text row on.
first=$(screen | grep -nF "Grüße aus Köln" | head -n 1 | cut -d: -f1)
[ -n "$first" ] || fail "the first line is not shown"
n=0
for line in "Grüße aus Köln – naïve café" "Zażółć gęślą jaźń" "Καλημέρα κόσμε" "Привет, мир" \
    "grün plain" "日本語のテキスト"; do
    [ "$(row $((first + n)))" = "$line" ] || fail "row $((first + n)) is not '$line'"
    n=$((n + 1))
done
# The colour of the escape sequence: green on the word, back after it.
tm capture-pane -p -e -t "$TMUX_SESSION" | sed -n "$((first + 4))p" | grep -q '92[0-9;]*mgrün' ||
    fail "the green of the file's escape sequence is lost"

# The title: the name exactly, centred by columns in the row above the lines.
title=$(row $((first - 1)))
case $title in *"$name"*) ;; *) fail "the title row '$title' lacks the name" ;; esac
before=${title%%"$name"*}
[ "$(columns "$before")" = $(((80 - $(columns "$name")) / 2)) ] ||
    fail "the title is not centred by columns: '$title'"

# The wide line: 80 columns show "x" and 39 characters; the 40th would take
# columns 80 and 81, so column 80 is a blank, not half of it.
expected="x$(printf '漢字%.0s' $(seq 19))漢"
[ "$(row $((first + 6)))" = "$expected" ] || fail "the wide line is not cut cleanly at the right"
# Two columns to the right: column 2 of the line is the right half of the
# first character: a blank; the right edge cuts the 41st.
send Right
send Right
wait_for "Col   2"
expected=" $(printf '字漢%.0s' $(seq 19))字"
[ "$(row $((first + 6)))" = "$expected" ] || fail "the wide line is not cut cleanly at the left"

send M-F3
wait_for "EXIT=0"
shows "view: 7 lines" || fail "no summary after the end"
check_terminal_back

# A file that cannot be read: a message and exit code 2, nothing else.
shell_run "$DEMO view $WORK/missing.txt; echo CODE=\$?"
shows "File '$WORK/missing.txt' cannot be read: No such file or directory" ||
    fail "no message for a missing file"
shows "CODE=2" || fail "a missing file does not end with 2"
