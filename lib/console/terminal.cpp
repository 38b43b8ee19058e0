// The terminal under the console: its descriptors, raw input mode, the
// alternate screen, mouse reports, and the restoring of all of it on every
// way out of the program (normal end, error exit, signals, suspend).
//
// Everything that a signal handler reads is a lock-free atomic or a record
// written before the flag that makes it used; the handlers call only
// write, tcsetattr, sigaction, the signal mask, kill, raise and nanosleep.
#include "console/klterm.h"

#include "console/klscreen.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <mutex>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace klcon {
namespace {

// Sequences written to the terminal.
constexpr char kScreenOn[] = "\x1b[?1049h\x1b[?7l";
constexpr char kScreenOff[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
constexpr char kMouseOn[] = "\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l";
// Cursor shapes: xterm's DECSCUSR (steady block, steady underline, the
// terminal's default) and the Linux console's (lower half, underline, default).
constexpr const char *kShapesXterm[3] = {"\x1b[2 q", "\x1b[4 q", "\x1b[0 q"};
constexpr const char *kShapesLinux[3] = {"\x1b[?4c", "\x1b[?2c", "\x1b[?0c"};

struct Terminal {
    std::mutex mutex; // modes and writes
    bool probed = false;
};

Terminal &Term() {
    static Terminal *terminal = new Terminal; // lives until the process ends
    return *terminal;
}

std::atomic<int> g_inFd{STDIN_FILENO};
std::atomic<int> g_outFd{STDOUT_FILENO};
std::atomic<int> g_inTty{0};
std::atomic<int> g_outTty{0};
std::atomic<int> g_probed{0};
std::atomic<int> g_linuxConsole{0};

std::atomic<int> g_rawOn{0};
std::atomic<int> g_screenOn{0};
std::atomic<int> g_mouseOn{0};
std::atomic<int> g_shapeSet{0};
// What is on the terminal: our raw mode, and our modes as a whole (screen
// and mouse as wanted). Both are 0 while the terminal is given back.
std::atomic<int> g_rawApplied{0};
std::atomic<int> g_held{1};
termios g_savedTermios{}; // written before g_rawApplied is set
termios g_rawTermios{};

std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};
std::atomic<int> g_resizePending{0};
std::atomic<int> g_repaintPending{0};
std::atomic<uint64_t> g_bytes{0};
// A normal write in progress, and a stop or an end under way: the handlers
// wait for the writer, and writers write nothing while the terminal is
// given back, so that no painting lands between the restoring sequences.
std::atomic<int> g_writing{0};
std::atomic<int> g_givenBack{0};
std::atomic<int> g_suspending{0};
// An end signal is being handled: the terminal has been given back for good.
// Set once, never cleared; from then on no thread writes to the terminal or
// changes its mode, so nothing can undo the restore before the program dies.
std::atomic<int> g_ending{0};
// The reader has ended while the full screen is shown: raw mode stays until
// the screen has been left, so that the leaving sequences are written while
// a Ctrl-S is still a key (in the terminal's own mode it stops the output).
std::atomic<int> g_rawUntilScreenEnds{0};

// Signals whose arrival restores the terminal.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS,
                               SIGFPE,  SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kSignalSlots = 65;
struct sigaction g_oldActions[kSignalSlots];
bool g_installed[kSignalSlots];
std::atomic<int> g_handlersOn{0};
bool g_atExitRegistered = false;

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);

void SafeWrite(const char *text, size_t length) {
    int fd = g_outFd.load(std::memory_order_relaxed);
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        g_bytes.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void SafeWrite(const char *text) {
    SafeWrite(text, std::strlen(text));
}

// Waits for a write on another thread to finish: at most 2 s, as a terminal
// that takes nothing (stopped by XOFF before raw mode) must not keep the
// program from ending.
void WaitForWriter() {
    for (int i = 0; i < 2000 && g_writing.load(); i++) {
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

const char *const *Shapes() {
    return g_linuxConsole.load() ? kShapesLinux : kShapesXterm;
}

void ProbeLocked() {
    Terminal &t = Term();
    if (t.probed) return;
    int in = g_inFd.load();
    int out = g_outFd.load();
    g_inTty.store(isatty(in) ? 1 : 0);
    g_outTty.store(isatty(out) ? 1 : 0);
    const char *term = std::getenv("TERM");
    g_linuxConsole.store(term != nullptr && std::strncmp(term, "linux", 5) == 0 ? 1 : 0);
    t.probed = true;
    g_probed.store(1);
}

void Probe() {
    if (g_probed.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(Term().mutex);
    ProbeLocked();
}

void OnEndSignal(int sig) {
    TermRestoreFromSignal();
    // Hand the signal on to whoever had it before us, or to the default
    // action, which ends the program at once.
    if (sig > 0 && sig < kSignalSlots && g_installed[sig]) {
        sigaction(sig, &g_oldActions[sig], nullptr);
    } else {
        signal(sig, SIG_DFL);
    }
    raise(sig);
}

// Sets the terminal mode also from a background process group: a shell
// whose other job members stopped first may already have taken the
// terminal back, and the default SIGTTOU would stop us in the middle.
void SetModeHoldingTtou(const termios *mode) {
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    sigaddset(&held, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    tcsetattr(g_inFd.load(), TCSANOW, mode);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// True while our process group owns the terminal (the shell's foreground
// job), or when the descriptor is no controlling terminal and job control
// does not apply. Async-signal-safe.
bool Foreground() {
    int fd = g_inTty.load() ? g_inFd.load() : g_outFd.load();
    pid_t owner = tcgetpgrp(fd);
    return owner < 0 || owner == getpgrp();
}

bool SameMode(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag;
}

// Gives the terminal back as it was: mouse off, normal screen, cursor shown,
// its own mode. The writes hold SIGTTOU off, so that they also reach a
// terminal that a shell has taken meanwhile; the mode is set only while we
// own the terminal (else the shell has set its own already). Only what is
// on the terminal is undone. Async-signal-safe; waitForWriter is false when
// the caller is the writer itself.
void Release(bool waitForWriter) {
    g_givenBack.store(1);
    if (waitForWriter) WaitForWriter();
    bool rawApplied = g_rawApplied.exchange(0) != 0;
    if (!g_held.exchange(0)) {
        TermWake();
        return;
    }
    sigset_t hold;
    sigset_t previous;
    sigemptyset(&hold);
    sigaddset(&hold, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &hold, &previous);
    if (g_mouseOn.load()) SafeWrite(kMouseOff);
    if (g_screenOn.load()) {
        if (g_shapeSet.load()) SafeWrite(Shapes()[2]);
        SafeWrite(kScreenOff);
    }
    if (rawApplied && Foreground()) tcsetattr(g_inFd.load(), TCSANOW, &g_savedTermios);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    TermWake(); // the reader looks again whether the terminal is ours
}

// Puts our modes on the terminal again, once our process group owns it; the
// size is asked anew and the screen repainted in full. In the background
// nothing is touched: the terminal stays given back until we are brought to
// the foreground (SIGCONT, or the next write that finds us there).
// Async-signal-safe; waitForWriter as for Release.
void TakeBack(bool waitForWriter) {
    g_givenBack.store(1);
    if (waitForWriter) WaitForWriter();
    if (g_ending.load()) return; // given back for good
    if (!Foreground()) {
        TermWake(); // the reader stops reading the terminal
        return;
    }
    if (g_rawOn.load()) {
        // The mode the shell gives us now is the one to go back to, unless
        // it is still our own (continued without a stop before).
        termios now{};
        if (!g_rawApplied.load() && tcgetattr(g_inFd.load(), &now) == 0 &&
            !SameMode(now, g_rawTermios)) {
            g_savedTermios = now;
        }
        SetModeHoldingTtou(&g_rawTermios);
        g_rawApplied.store(1);
    }
    if (g_screenOn.load()) SafeWrite(kScreenOn);
    if (g_mouseOn.load()) SafeWrite(kMouseOn);
    g_held.store(1);
    g_resizePending.store(1); // the size may have changed while we were away
    g_repaintPending.store(1);
    g_givenBack.store(0);
    TermWake();
}

void OnSuspend(int);

void InstallSuspend() {
    struct sigaction action {};
    action.sa_handler = OnSuspend;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
}

void OnSuspend(int) {
    int saved = errno;
    g_suspending.store(1);
    Release(true);
    // Stop with the default action, taken on this very thread: the stop
    // holds all threads, and this handler goes on from here once continued.
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    kill(getpid(), SIGTSTP);
    InstallSuspend();
    TakeBack(true);
    g_suspending.store(0);
    errno = saved;
}

// A continue without our own suspend before it: stopped by SIGSTOP or by
// SIGTTIN/SIGTTOU, or continued again by `fg` after `bg`. In the foreground
// our modes go on again; in the background the terminal is given back (a
// shell that took it after a SIGSTOP finds its own screen again).
void OnContinue(int) {
    int saved = errno;
    if (!g_suspending.load()) {
        if (Foreground()) {
            TakeBack(true);
        } else {
            Release(true);
        }
    }
    errno = saved;
}

void OnResize(int) {
    int saved = errno;
    g_resizePending.store(1);
    TermWake();
    errno = saved;
}

void Install(int sig, void (*handler)(int), int flags, bool keepIgnored) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) return;
    if (keepIgnored && old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    g_oldActions[sig] = old;
    g_installed[sig] = true;
    sigaction(sig, &action, nullptr);
}

// Everything is written while the terminal is still raw, where a Ctrl-S
// typed meanwhile is a key and cannot stop the output; its own mode (flow
// control on again) comes back last.
void AtExit() {
    TermMouse(false);
    KlScreenEnd();
    InputStopReader();
    TermRestore();
}

// A change of the terminal outside the signal handlers: a write or a mode.
// The signals whose handlers write are held off on this thread meanwhile; a
// handler on another thread waits for the change to finish (g_writing).
// Nothing may change once an end signal is being handled: its handler sets
// g_ending before it looks at g_writing, and a change sets g_writing before
// it looks at g_ending, so either the handler waits for the change and then
// restores, or the change sees the end and does nothing.
class TerminalChange {
  public:
    TerminalChange() {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : {SIGTSTP, SIGCONT, SIGWINCH, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            sigaddset(&held, sig);
        }
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
        g_writing.store(1);
    }
    ~TerminalChange() {
        g_writing.store(0);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    TerminalChange(const TerminalChange &) = delete;
    TerminalChange &operator=(const TerminalChange &) = delete;
    bool Allowed() const { return g_ending.load() == 0; }

  private:
    sigset_t previous_;
};

// A write outside the signal handlers. Nothing is written while the terminal
// is given back or while another job owns it; a painting write (reclaim)
// first takes the terminal back when we have become the foreground job
// without being told, but never once the program is ending.
void WriteLocked(const char *text, size_t length, bool reclaim = false) {
    TerminalChange change;
    if (!change.Allowed()) return;
    if (g_givenBack.load()) {
        if (reclaim && !g_suspending.load()) TakeBack(false);
    } else if (!Foreground()) {
        // Started with `&`: nothing of ours is on the terminal yet.
        g_givenBack.store(1);
        g_held.store(0);
        TermWake();
    }
    if (!g_givenBack.load()) {
        SafeWrite(text, length);
    } else {
        g_repaintPending.store(1); // shown again in full once we are back
    }
}

// Puts the terminal's own mode back (the caller holds the mutex).
void LeaveRawLocked() {
    g_rawUntilScreenEnds.store(0);
    if (!g_rawOn.load()) return;
    if (g_rawApplied.exchange(0) && Foreground()) SetModeHoldingTtou(&g_savedTermios);
    g_rawOn.store(0);
}

void WriteLocked(const char *text) {
    WriteLocked(text, std::strlen(text));
}

} // namespace

bool TermOutputIsTerminal() {
    Probe();
    return g_outTty.load() != 0;
}

bool TermInputIsTerminal() {
    Probe();
    return g_inTty.load() != 0;
}

bool TermForeground() {
    Probe();
    return Foreground();
}

void TermReclaim() {
    if (!g_givenBack.load() || g_suspending.load()) return;
    std::lock_guard<std::mutex> lock(Term().mutex);
    WriteLocked("", 0, true);
}

int TermInputFd() {
    return g_inFd.load();
}

void TermSize(int &columns, int &rows) {
    Probe();
    columns = 0;
    rows = 0;
    if (g_outTty.load()) {
        winsize size{};
        if (ioctl(g_outFd.load(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            columns = size.ws_col;
            rows = size.ws_row;
        }
    }
    auto fromEnvironment = [](const char *name, int fallback) {
        const char *text = std::getenv(name);
        if (text == nullptr || *text == '\0') return fallback;
        char *end = nullptr;
        long value = std::strtol(text, &end, 10);
        if (*end != '\0' || value < 1) return fallback;
        return static_cast<int>(value);
    };
    if (columns == 0 || rows == 0) {
        columns = fromEnvironment("COLUMNS", 80);
        rows = fromEnvironment("LINES", 25);
    }
    // Positions are signed 16-bit values.
    if (columns > 32767) columns = 32767;
    if (rows > 32767) rows = 32767;
}

void TermWrite(const std::string &bytes) {
    if (bytes.empty()) return;
    std::lock_guard<std::mutex> lock(Term().mutex);
    WriteLocked(bytes.data(), bytes.size(), true);
}

uint64_t TermBytesWritten() {
    return g_bytes.load();
}

void TermEnterRaw() {
    Probe();
    std::lock_guard<std::mutex> lock(Term().mutex);
    if (!g_inTty.load() || g_rawOn.load()) return;
    int fd = g_inFd.load();
    termios current{};
    if (tcgetattr(fd, &current) != 0) return;
    termios raw = current;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_rawUntilScreenEnds.store(0);
    TerminalChange change;
    if (!change.Allowed()) return;
    g_rawTermios = raw;
    TermInstallHandlers();
    g_rawOn.store(1);
    if (!Foreground()) {
        // Another job owns the terminal (we were started with `&`): its mode
        // is not ours to change; raw mode goes on when we come to the front.
        g_givenBack.store(1);
        g_held.store(0);
        TermWake();
        return;
    }
    if (g_givenBack.load()) {
        TakeBack(false); // back in front without a continue seen
        return;
    }
    g_savedTermios = current;
    SetModeHoldingTtou(&raw);
    g_rawApplied.store(1);
}

void TermLeaveRaw() {
    std::lock_guard<std::mutex> lock(Term().mutex);
    LeaveRawLocked();
}

void TermLeaveRawAfterScreen() {
    std::lock_guard<std::mutex> lock(Term().mutex);
    if (g_screenOn.load() && g_rawOn.load()) {
        g_rawUntilScreenEnds.store(1);
        return;
    }
    LeaveRawLocked();
}

bool TermEnterScreen(std::string *out) {
    Probe();
    std::lock_guard<std::mutex> lock(Term().mutex);
    if (!g_outTty.load() || g_screenOn.load()) return false;
    TermInstallHandlers();
    g_screenOn.store(1);
    g_screenUsed.store(true, std::memory_order_relaxed);
    if (out != nullptr) {
        out->append(kScreenOn);
    } else {
        WriteLocked(kScreenOn);
    }
    return true;
}

void TermLeaveScreen() {
    std::lock_guard<std::mutex> lock(Term().mutex);
    if (!g_screenOn.load()) return;
    if (g_shapeSet.exchange(0)) WriteLocked(Shapes()[2]);
    WriteLocked(kScreenOff);
    g_screenOn.store(0);
    if (g_rawUntilScreenEnds.load()) LeaveRawLocked();
}

bool TermScreenActive() {
    return g_screenOn.load() != 0;
}

const char *TermCursorShape(bool insert) {
    Probe();
    g_shapeSet.store(1);
    return Shapes()[insert ? 0 : 1];
}

void TermMouse(bool on) {
    Probe();
    std::lock_guard<std::mutex> lock(Term().mutex);
    if (on) {
        if (g_mouseOn.load() || !g_inTty.load() || !g_outTty.load()) return;
        TermInstallHandlers();
        g_mouseOn.store(1);
        WriteLocked(kMouseOn);
    } else if (g_mouseOn.load()) {
        WriteLocked(kMouseOff);
        g_mouseOn.store(0);
    }
}

void TermRestore() {
    TermMouse(false);
    TermLeaveScreen();
    TermLeaveRaw();
}

void TermRestoreFromSignal() {
    int saved = errno;
    g_ending.store(1);
    Release(true);
    errno = saved;
}

void TermInstallHandlers() {
    if (g_handlersOn.load()) return;
    for (int sig : kEndSignals) {
        bool terminalSignal = sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT;
        Install(sig, OnEndSignal, SA_NODEFER | SA_RESETHAND, terminalSignal);
    }
    Install(SIGTSTP, OnSuspend, SA_RESTART, true);
    Install(SIGCONT, OnContinue, SA_RESTART, false);
    Install(SIGWINCH, OnResize, SA_RESTART, false);
    if (!g_atExitRegistered) {
        g_atExitRegistered = true;
        std::atexit(AtExit);
    }
    g_handlersOn.store(1);
}

void TermRemoveHandlers() {
    if (!g_handlersOn.load()) return;
    for (int sig = 1; sig < kSignalSlots; sig++) {
        if (!g_installed[sig]) continue;
        sigaction(sig, &g_oldActions[sig], nullptr);
        g_installed[sig] = false;
    }
    g_handlersOn.store(0);
}

void TermOpenWake() {
    if (g_wakeRead.load() >= 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_wakeWrite.store(fds[1]);
    g_wakeRead.store(fds[0]);
}

void TermCloseWake() {
    int readEnd = g_wakeRead.exchange(-1);
    int writeEnd = g_wakeWrite.exchange(-1);
    if (readEnd >= 0) close(readEnd);
    if (writeEnd >= 0) close(writeEnd);
}

int TermWakeFd() {
    return g_wakeRead.load();
}

void TermWake() {
    int fd = g_wakeWrite.load();
    if (fd < 0) return;
    char byte = 1;
    ssize_t n = write(fd, &byte, 1);
    (void)n; // a full pipe already wakes the reader
}

void TermDrainWake() {
    int fd = g_wakeRead.load();
    if (fd < 0) return;
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

bool TermTakeResize() {
    return g_resizePending.exchange(0) != 0;
}

bool TermTakeRepaint() {
    return g_repaintPending.exchange(0) != 0;
}

void TermAttach(int inFd, int outFd) {
    TermRestore();
    {
        std::lock_guard<std::mutex> lock(Term().mutex);
        g_inFd.store(inFd);
        g_outFd.store(outFd);
        Term().probed = false;
        g_probed.store(0);
        ProbeLocked();
    }
    g_resizePending.store(0);
    g_repaintPending.store(0);
    g_givenBack.store(0);
    g_held.store(1);
    ScreenReset();
}

} // namespace klcon
