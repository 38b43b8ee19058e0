#!/usr/bin/env python3
"""The terminal comes back after every way out of a full-screen program.

Runs kelvra-demo's desktop scenes in a pseudo terminal of their own (their
controlling terminal, their process group in the foreground) and ends them:

  signals   each end signal (TERM, HUP, INT twice, QUIT, SEGV, ABRT) sent at a
            random moment after the desktop came up, also to `scroll 100000`
            while it is still printing. The program must die of that signal.
  xoff      the normal end (Alt+F3) with XOFF (Ctrl-S) fed into the terminal
            all the while it ends, before and after a 1 MiB paste. The program
            must end on its own, with exit code 0.

After each run the terminal must be as it was: the mode as before the start
(cooked, echo, flow control), the main screen, the cursor shown, no mouse
reporting, automatic wrap on. The modes are followed through every sequence
the program wrote, so a restore that something undid afterwards is seen.

  pty_end.py DEMO [--runs N] [--printing-runs N] [--what signals|xoff|all] [--seed S]

--runs is the number of runs of each scene and signal and of each XOFF case;
--printing-runs that of the printing scene (default: --runs).

Prints one line per scene and signal with the count of good runs; exits 1
when a run failed (its details are printed), 77 when no pseudo terminal can
be had.
"""
import argparse
import errno
import fcntl
import os
import random
import re
import resource
import select
import signal
import struct
import sys
import termios
import time

COLUMNS, ROWS = 80, 25
ALT_F3 = b"\x1b[1;3R"
XOFF, XON = b"\x13", b"\x11"
SIGNALS = [
    ("TERM", [signal.SIGTERM]),
    ("HUP", [signal.SIGHUP]),
    ("INT twice", [signal.SIGINT, signal.SIGINT]),
    ("QUIT", [signal.SIGQUIT]),
    ("SEGV", [signal.SIGSEGV]),
    ("ABRT", [signal.SIGABRT]),
]
# Scene, its arguments, and whether it keeps printing while the signal comes.
SCENES = [
    ("windows", [], False),
    ("scroll", [], False),
    ("widgets", [], False),
    ("scroll", ["100000"], True),
]
MODE_SEQUENCE = re.compile(rb"\x1b\[\?([0-9;]*)([hl])")
# Private modes that must end as they were before the start: alternate
# screen, cursor shown, automatic wrap, and no kind of mouse reporting.
WANTED = {1049: "l", 47: "l", 1047: "l", 25: "h", 7: "h",
          9: "l", 1000: "l", 1001: "l", 1002: "l", 1003: "l", 1005: "l", 1006: "l", 1015: "l"}


class Failure(Exception):
    pass


class Run:
    """One start of the demo in a pseudo terminal of its own."""

    def __init__(self, demo, args):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("KELVRATRACE", None)
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                os.closerange(3, 1024)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                os.execve(demo, [demo] + args, env)
            finally:
                os._exit(127)
        fcntl.fcntl(self.master, fcntl.F_SETFL, fcntl.fcntl(self.master, fcntl.F_GETFL) | os.O_NONBLOCK)
        self.status = None
        self.pending = b""  # input not yet taken by the terminal

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
            self.status = 0
        os.close(self.master)
        os.close(self.slave)

    def pump(self, seconds):
        """Reads the output and feeds pending input for up to `seconds`."""
        end = time.monotonic() + seconds
        while True:
            wait = max(0.0, end - time.monotonic())
            writers = [self.master] if self.pending else []
            readable, writable, _ = select.select([self.master], writers, [], min(wait, 0.02))
            if readable:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError as error:
                    if error.errno not in (errno.EAGAIN, errno.EIO):
                        raise
            if writable and self.pending:
                try:
                    n = os.write(self.master, self.pending[:4096])
                    self.pending = self.pending[n:]
                except OSError as error:
                    if error.errno != errno.EAGAIN:
                        raise
            if time.monotonic() >= end:
                return

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status is not None

    def wait_output(self, pattern, seconds):
        end = time.monotonic() + seconds
        while pattern not in self.output:
            if self.exited() or time.monotonic() > end:
                raise Failure("never wrote %r" % pattern)
            self.pump(0.02)

    def wait_exit(self, seconds, feed=b""):
        end = time.monotonic() + seconds
        while not self.exited():
            if time.monotonic() > end:
                return False
            if feed and len(self.pending) < 64:
                self.pending += feed
            self.pump(0.002 if feed else 0.02)
        self.drain()
        return True

    def drain(self):
        """Reads what the program left in the terminal (it has ended)."""
        while select.select([self.master], [], [], 0.01)[0]:
            try:
                data = os.read(self.master, 65536)
            except OSError as error:
                if error.errno in (errno.EAGAIN, errno.EIO):
                    return
                raise
            if not data:
                return
            self.output += data

    def modes(self):
        state = {}
        for match in MODE_SEQUENCE.finditer(bytes(self.output)):
            for number in match.group(1).split(b";"):
                if number:
                    state[int(number)] = match.group(2).decode()
        return state

    def restored(self):
        """True when the sequences written so far leave every mode as it was
        and the screen has been left."""
        state = self.modes()
        return state.get(1049) == "l" and all(state.get(m, w) == w for m, w in WANTED.items())

    def check_terminal(self):
        state = self.modes()
        for mode, wanted in WANTED.items():
            if state.get(mode, wanted) != wanted:
                raise Failure("mode ?%d left %s (%s)" % (mode, "set" if state[mode] == "h" else "reset",
                                                         {1049: "alternate screen", 25: "cursor shown",
                                                          7: "automatic wrap"}.get(mode, "mouse reporting")))
        after = termios.tcgetattr(self.slave)
        for index, name in enumerate(("iflag", "oflag", "cflag", "lflag")):
            if after[index] != self.before[index]:
                raise Failure("terminal mode differs: %s %#o, before %#o" % (name, after[index], self.before[index]))


def describe(status):
    if os.WIFSIGNALED(status):
        return "killed by %s" % signal.Signals(os.WTERMSIG(status)).name
    return "exit code %d" % os.WEXITSTATUS(status)


def run_signal(demo, scene, args, printing, signals, rng):
    run = Run(demo, [scene] + args)
    try:
        run.wait_output(b"\x1b[?1049h", 20)
        # While printing, the signal falls anywhere into the painting; else
        # anywhere into the first moments of the desktop.
        run.pump(rng.uniform(0.0, 0.25 if printing else 0.1))
        for i, sig in enumerate(signals):
            if i > 0:
                # Two signals sent at once would arrive as one.
                run.pump(rng.uniform(0.1, 0.15))
            os.kill(run.pid, sig)
        if not run.wait_exit(10):
            raise Failure("still running 10 s after the signal")
        # A crash signal goes on to the handler that was there before ours: a
        # sanitizer's reports the crash and aborts or exits with an error.
        crash = signals[-1] in (signal.SIGSEGV, signal.SIGABRT)
        died = os.WIFSIGNALED(run.status) and os.WTERMSIG(run.status) == signals[-1]
        sanitizer = crash and ((os.WIFSIGNALED(run.status) and os.WTERMSIG(run.status) == signal.SIGABRT)
                               or (os.WIFEXITED(run.status) and os.WEXITSTATUS(run.status) != 0))
        if not (died or sanitizer):
            raise Failure("ended with %s" % describe(run.status))
        run.check_terminal()
    except Failure as failure:
        failure.output = bytes(run.output[-400:])
        raise
    finally:
        run.close()


def run_xoff(demo, paste):
    run = Run(demo, ["windows"])
    try:
        run.wait_output(b"\x1b[?1049h", 20)
        if paste:
            run.pending = (b"pasted text, " * 80 + b"\r") * (1024 * 1024 // 1041 + 1)
            end = time.monotonic() + 60
            while run.pending:
                if run.exited() or time.monotonic() > end:
                    raise Failure("the paste was not taken (%d bytes left)" % len(run.pending))
                run.pump(0.05)
        # Alt+F3 ends the desktop; XOFF follows it in a flood that fills the
        # terminal's input once the program reads no more, so that it lies
        # there whenever the program gives the mode back. Alt+F3 comes again
        # and again: the input ring keeps only the newest keys.
        flood = (ALT_F3 + XOFF * 50) * 80
        end = time.monotonic() + 10
        while not (run.restored() or run.exited()):
            if time.monotonic() > end:
                run.pending = b""
                termios.tcflush(run.slave, termios.TCIFLUSH)
                run.wait_exit(5, feed=XON)
                raise Failure("the end was blocked by XOFF before the terminal was restored")
            if len(run.pending) < 4 * len(flood):
                run.pending += flood
            run.pump(0.005)
        # Restored: the user may type Ctrl-Q (XON) now; what the program
        # prints in the terminal's own mode after the end waits for it, as it
        # should.
        run.pending = b""
        termios.tcflush(run.slave, termios.TCIFLUSH)
        if not run.wait_exit(10, feed=XON):
            raise Failure("still running 10 s after the end and XON")
        if not os.WIFEXITED(run.status) or os.WEXITSTATUS(run.status) != 0:
            raise Failure("ended with %s" % describe(run.status))
        run.check_terminal()
    except Failure as failure:
        failure.output = bytes(run.output[-400:])
        raise
    finally:
        run.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("demo")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--printing-runs", type=int, default=None)
    parser.add_argument("--what", choices=("signals", "xoff", "all"), default="all")
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed %d" % seed)
    try:
        os.close(os.openpty()[0])
    except OSError:
        print("no pseudo terminal: skipped")
        return 77
    failed = 0
    if options.what in ("signals", "all"):
        for scene, args, printing in SCENES:
            runs = options.printing_runs if printing and options.printing_runs else options.runs
            for name, signals in SIGNALS:
                good = 0
                for _ in range(runs):
                    try:
                        run_signal(options.demo, scene, args, printing, signals, rng)
                        good += 1
                    except Failure as failure:
                        failed += 1
                        print("FAIL: %s %s, %s: %s" % (scene, " ".join(args), name, failure))
                        print("  last output: %r" % failure.output)
                print("%-14s %-10s %d of %d runs restored" % (" ".join([scene] + args), name, good, runs))
                sys.stdout.flush()
    if options.what in ("xoff", "all"):
        for paste in (False, True):
            label = "after a 1 MiB paste" if paste else "at the end"
            good = 0
            for _ in range(options.runs):
                try:
                    run_xoff(options.demo, paste)
                    good += 1
                except Failure as failure:
                    failed += 1
                    print("FAIL: XOFF %s: %s" % (label, failure))
                    print("  last output: %r" % failure.output)
            print("XOFF %-20s %d of %d runs ended and restored" % (label, good, options.runs))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
