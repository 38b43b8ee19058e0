#!/bin/sh
# External commands as a user meets them, through kelvra-demo's scenes
# "capture" and "run": the real /bin/sh, exit statuses, error output, large
# and wide output, a byte 26, the trust question answered from a pipe, -b,
# and the copy in the log file.
#   command_demo.sh path/to/kelvra-demo
set -u
DEMO=${1:?usage: command_demo.sh path/to/kelvra-demo}
DEMO=$(cd "$(dirname "$DEMO")" && pwd)/$(basename "$DEMO")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
cd "$WORK" || exit 1
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# expect NAME STATUS EXPECTED-FILE: compares out (stdout of the last run) and
# its status.
expect() {
    [ "$status" -eq "$2" ] || fail "$1: exit status $status, expected $2"
    cmp -s out "$3" || {
        fail "$1: output differs"
        echo "---- got ----"; od -c out | head -8
        echo "---- expected ----"; od -c "$3" | head -8
    }
}

# Exit status and error output.
"$DEMO" capture 'echo out; echo err >&2; exit 5' > out 2> err
status=$?
printf 'out\nerr\n' > want
expect "capture with error output" 5 want
[ -s err ] && fail "capture wrote to standard error: $(cat err)"

# More than 16 KiB in many lines, and a line of 3000 characters.
"$DEMO" capture 'seq 1 6000; head -c 3000 /dev/zero | tr "\000" x; echo' > out
status=$?
{ seq 1 6000; head -c 3000 /dev/zero | tr '\000' x; echo; } > want
expect "large and wide output" 0 want

# A byte 26 (Ctrl-Z) is data, not the end of the output.
"$DEMO" capture 'printf "a\032b\n"; echo after' > out
status=$?
printf 'a\032b\nafter\n' > want
expect "byte 26" 0 want

# A command that is not found, and one that a signal ends.
"$DEMO" capture 'no-such-command-kelvra 2>/dev/null' > out
status=$?
: > want
expect "command not found" 127 want
"$DEMO" capture 'kill -KILL $$' > out
status=$?
printf 'The command was ended by signal 9 (Killed)!\n' > want
expect "signal" 137 want

# The trust question, answered yes from a pipe.
printf 'y\n' | "$DEMO" -a run 'touch made; echo done' > out
status=$?
printf '\nTOUCH is not a trusted command!\nAre you sure you want to have :\n\ntouch made; echo done\n\nexecuted as an external command ? [Y/N] : y\ndone\n' > want
expect "question answered yes" 0 want
[ -e made ] || fail "the command did not run after yes"
rm -f made

# Answered no: nothing runs, the result is 0. A harmless first word does not
# let a second command through.
printf 'n\n' | "$DEMO" -a run 'dir && touch made' > out
status=$?
printf '\ndir && touch made is not a trusted command!\nAre you sure you want to have :\n\ndir && touch made\n\nexecuted as an external command ? [Y/N] : n\n' > want
expect "question answered no" 0 want
[ -e made ] && fail "the command ran after no"

# No answer at all (end of input) refuses.
"$DEMO" -a run 'touch made' < /dev/null > out
status=$?
grep -q 'Abort!' out || fail "end of input did not refuse"
[ "$status" -eq 0 ] || fail "refused run: exit status $status"
[ -e made ] && fail "the command ran without an answer"

# -b asks nothing; the command's status is the program's.
"$DEMO" -b run 'touch made; echo batch; exit 6' < /dev/null > out
status=$?
printf 'batch\n' > want
expect "batch" 6 want
[ -e made ] || fail "the command did not run with -b"

# A trusted command asks nothing.
"$DEMO" run 'type type' < /dev/null > out
status=$?
printf 'type is a shell builtin\n' > want
expect "trusted command" 0 want

# Nothing that can change files runs unasked: the DOS words run whatever
# program PATH finds, rename evaluates Perl, a pattern can expand to "-rf",
# and a planted dir would be found before the system's. Each is asked about
# (and refused by the end of input); no planted program runs.
mkdir plant
for word in del copy move ren attrib cls chcp help mode rename dir; do
    printf '#!/bin/sh\necho "$0" >> %s/planted-ran\n' "$WORK" > "plant/$word"
    chmod +x "plant/$word"
done
: > ./-rf
for command in 'del victim' 'copy a b' 'move a b' 'ren a b' 'attrib +r a' 'cls' 'chcp 437' \
    'help' 'mode 80,25' "rename 's/a/qx{touch perl-ran}/e' a" 'rename a b *'; do
    PATH="$PATH:$WORK/plant" "$DEMO" -a run "$command" < /dev/null > out
    grep -q 'is not a trusted command!' out || fail "'$command' ran without a question"
done
PATH="$WORK/plant:$PATH" "$DEMO" -a run 'dir' < /dev/null > out
grep -q 'is not a trusted command!' out || fail "a planted dir ran without a question"
[ -e planted-ran ] && fail "planted programs ran: $(cat planted-ran)"
[ -e perl-ran ] && fail "rename ran Perl"
[ -e ./-rf ] || fail "the file -rf is gone"

# The question shows control bytes as '?': the command cannot erase the
# question's line and show another.
ESC=$(printf '\033')
"$DEMO" -a run "X=1 rm -rf victim$ESC[2K$(printf '\r')X=1 dir" < /dev/null > out
grep -q 'X=1 rm -rf victim?\[2K?X=1 dir' out || fail "control bytes shown in the question"
grep -q "$ESC" out && fail "an escape byte reached the terminal"

# A command that leaves a daemon holding its output returns when the shell
# has ended, with all the shell printed.
start=$(date +%s)
"$DEMO" capture 'setsid sleep 30 & echo $!; echo started' > out
[ $(($(date +%s) - start)) -lt 10 ] || fail "capture waited for the daemon"
[ "$(sed -n 2p out)" = started ] || fail "daemon: output '$(cat out)'"
kill "$(sed -n 1p out)" 2>/dev/null || fail "daemon: no process $(sed -n 1p out)"

# Ctrl-C (SIGINT) ends a long command at once: exit status 225, the abort
# line, and the command's processes are gone.
python3 - "$DEMO" > out <<'EOF'
import signal, subprocess, sys, time
demo = subprocess.Popen([sys.argv[1], "capture", "sleep 30 & echo $!; wait"],
                        stdout=subprocess.PIPE,
                        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
time.sleep(0.5)
demo.send_signal(signal.SIGINT)
started = time.monotonic()
try:
    output, _ = demo.communicate(timeout=20)
except subprocess.TimeoutExpired:
    demo.kill()
    output, _ = demo.communicate()
print(demo.returncode, "fast" if time.monotonic() - started < 5 else "slow")
sys.stdout.write(output.decode())
EOF
[ "$(sed -n 1p out)" = "225 fast" ] || fail "Ctrl-C: '$(sed -n 1p out)', expected '225 fast'"
[ "$(sed -n 3p out)" = "The command was aborted by the user!" ] || fail "Ctrl-C: no abort line"
sleeper=$(sed -n 2p out)
sleep 0.2
case $(cut -d' ' -f3 "/proc/${sleeper:-0}/stat" 2>/dev/null) in
"" | Z | X) ;;
*)
    fail "Ctrl-C: the command's process $sleeper still runs"
    kill "$sleeper"
    ;;
esac

# The log copy: each line once on the screen and once in the log (CR LF).
CR=$(printf '\r')
"$DEMO" -a -l:cmdlog capture 'echo line-one; echo line-two >&2' > out
status=$?
[ "$status" -eq 0 ] || fail "logged capture: exit status $status"
for line in line-one line-two; do
    [ "$(grep -c "^$line\$" out)" -eq 1 ] || fail "$line not once on the screen"
    [ "$(grep -c "^$line$CR\$" cmdlog.log)" -eq 1 ] || fail "$line not once in the log"
done

# No command named.
"$DEMO" run > out
status=$?
[ "$status" -eq 207 ] || fail "run without a command: exit status $status"
grep -q "which command" out || fail "run without a command: no message"

[ "$failures" -eq 0 ] || exit 1
echo "external commands: passed"
