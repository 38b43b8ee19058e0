// Keyboard, mouse and input events.
//
// One ring of 128 events under a mutex, with a condition variable as its
// event signal: the keyboard reader thread puts what it decodes from the
// terminal, the one consumer (the program or its message loop) waits on the
// condition. The reader blocks in poll() on the terminal and on the wake
// pipe; the only timed wait is the short one that tells a lone Esc from the
// start of an escape sequence.
#include "console/klinput.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "console/klscreen.h"
#include "console/klterm.h"

namespace {

constexpr uint32_t kRingSize = 128;

struct Ring {
    std::mutex mutex;
    std::condition_variable signal;
    KlInputEvent slots[kRingSize] = {};
    uint32_t read = 0;
    uint32_t write = 0;
    void publish();
};

// read != write, published under the ring's mutex, so that the abort check
// (once per sector of a scan) learns that nothing is pending without locking
// and without reaching the ring.
std::atomic<bool> g_ringPending{false};

void Ring::publish() {
    g_ringPending.store(read != write, std::memory_order_release);
}

Ring &TheRing() {
    static Ring *ring = new Ring; // lives until the process ends
    return *ring;
}

struct Reader {
    std::mutex control; // start, stop and join
    std::thread *thread = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> withDesktop{false};
};

Reader &TheReader() {
    static Reader *reader = new Reader;
    return *reader;
}

// The decoder of the terminal's byte stream. Used by one thread at a time:
// the keyboard reader while it runs, else the program thread in KlReadKey.
klcon::KeyDecoder &Decoder() {
    static klcon::KeyDecoder *decoder = [] {
        auto *made = new klcon::KeyDecoder;
        made->SetKeys(&klcon::TerminalKeyTable());
        return made;
    }();
    return *decoder;
}

std::atomic<int32_t> g_abortFlag{0};
std::atomic<int> g_interrupts{0};
std::atomic<uintptr_t> g_abortThread{0};
std::atomic<KlAbortKeyHandler> g_abortKeyHandler{nullptr};
int g_pendingScan = -1; // second half of an extended key for KlReadKey

struct sigaction g_oldInterrupt;
bool g_interruptInstalled = false;

static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));

// The abort check runs once per sector of a scan: the thread's identity is
// taken once per thread instead of at every call.
uintptr_t ThisThread() {
    thread_local const uintptr_t self = static_cast<uintptr_t>(pthread_self());
    return self;
}

// Ctrl-C on a plain console: the first one asks long work to stop (the
// abort check reports it), the second ends the program at once.
void OnInterrupt(int) {
    int saved = errno;
    if (g_interrupts.fetch_add(1) == 0) {
        g_abortFlag.store(1);
    } else {
        klcon::TermRestoreFromSignal();
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    }
    errno = saved;
}

void InstallInterrupt() {
    if (g_interruptInstalled) return;
    struct sigaction old {};
    if (sigaction(SIGINT, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes resume: a line on its way to standard output
    // (an "Updated" line) is never lost to the first Ctrl-C.
    action.sa_flags = SA_NODEFER | SA_RESTART;
    g_oldInterrupt = old;
    g_interruptInstalled = true;
    sigaction(SIGINT, &action, nullptr);
}

void RemoveInterrupt() {
    if (!g_interruptInstalled) return;
    sigaction(SIGINT, &g_oldInterrupt, nullptr);
    g_interruptInstalled = false;
}

bool StopWanted() {
    Reader &reader = TheReader();
    if (reader.stop.load()) return true;
    if (std::atomic_ref<int32_t>(KlvAnchor.inputStop).load() != 0) return true;
    // A reader started for a desktop ends with the desktop.
    return reader.withDesktop.load() &&
           std::atomic_ref<KLVHANDLE>(KlvAnchor.firstWindow).load() == 0;
}

enum class ReadResult { Event, End, Stopped };

// Reads and decodes the next key or mouse event from the terminal. The
// reader passes forReader: it then also stops on request, and reports a
// change of the screen size with a wake-up event.
ReadResult ReadEvent(KlInputEvent &event, bool forReader) {
    klcon::KeyDecoder &decoder = Decoder();
    for (;;) {
        if (decoder.Next(event, false)) return ReadResult::Event;
        if (forReader && StopWanted()) return ReadResult::Stopped;
        int in = klcon::TermInputFd();
        int wake = klcon::TermWakeFd();
        // In the background a read would stop us (SIGTTIN) and then wait for
        // input that the shell takes: the terminal is left alone, and looked
        // at now and then until we are the foreground job again (`fg` of a
        // running job sends no signal).
        bool away = wake >= 0 && !klcon::TermForeground();
        if (!away) klcon::TermReclaim();
        pollfd fds[2] = {{away ? -1 : in, POLLIN, 0}, {wake, POLLIN, 0}};
        nfds_t count = wake >= 0 ? 2 : 1;
        int timeout = away                   ? klcon::kBackgroundCheckMs
                      : decoder.Incomplete() ? klcon::kEscWaitMs
                                             : -1;
        int ready = poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ReadResult::End;
        }
        if (ready == 0 && away) continue;
        if (ready == 0) {
            if (decoder.Next(event, true)) return ReadResult::Event;
            continue;
        }
        if (count == 2 && fds[1].revents != 0) {
            klcon::TermDrainWake();
            if (klcon::ScreenHandleSignals() && forReader) KlInputWakeup();
            if (forReader && StopWanted()) return ReadResult::Stopped;
        }
        if (fds[0].revents & POLLNVAL) return ReadResult::End;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (wake >= 0 && !klcon::TermForeground()) continue; // sent to the background

            uint8_t bytes[klcon::KeyDecoder::kCapacity];
            ssize_t n = read(in, bytes, decoder.Space());
            if (n > 0) {
                decoder.Feed(bytes, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // End of input, or a failed read: what is buffered still counts.
            if (decoder.Next(event, true)) return ReadResult::Event;
            return ReadResult::End;
        }
    }
}

void ReaderMain() {
    Reader &reader = TheReader();
    KlInputEvent event{};
    while (!StopWanted()) {
        ReadResult result = ReadEvent(event, true);
        if (result == ReadResult::Event) {
            KlInputPut(&event);
            continue;
        }
        if (result == ReadResult::End) {
            reader.closed.store(true);
            KlInputWakeup();
        }
        break;
    }
    // Raw mode stays while the full screen is shown: the screen is left
    // first, while a Ctrl-S is still a key (KlScreenEnd, TermRestore).
    klcon::TermMouse(false);
    klcon::TermLeaveRawAfterScreen();
    reader.running.store(false);
}

void TakeLocked(Ring &ring, KlInputEvent *event) {
    *event = ring.slots[ring.read];
    ring.read = (ring.read + 1) % kRingSize;
    ring.publish();
}

} // namespace

namespace klcon {

void InputNotifyWithoutEvent() {
    Ring &ring = TheRing();
    std::lock_guard<std::mutex> lock(ring.mutex);
    ring.signal.notify_all();
}

void InputIndices(uint32_t &read, uint32_t &write) {
    Ring &ring = TheRing();
    std::lock_guard<std::mutex> lock(ring.mutex);
    read = ring.read;
    write = ring.write;
}

void InputStopReader() {
    KlKeyboardReaderStop();
}

} // namespace klcon

int KlInputStart(void) {
    // Plain console programs keep the terminal as it is: no raw mode, no
    // mouse, no alternate screen until a reader or a screen write wants them.
    klcon::TermOpenWake();
    InstallInterrupt();
    return 0;
}

int KlKeyboardReaderStart(void) {
    KlKeyboardReaderStop();
    Reader &reader = TheReader();
    std::lock_guard<std::mutex> control(reader.control);
    {
        Ring &ring = TheRing();
        std::lock_guard<std::mutex> lock(ring.mutex);
        ring.read = 0;
        ring.write = 0;
        ring.publish();
    }
    KlvAnchor.inputStop = 0;
    reader.stop.store(false);
    reader.closed.store(false);
    reader.withDesktop.store(KlvAnchor.firstWindow != 0);
    klcon::TermOpenWake();
    KlScreenStart();
    klcon::TermEnterRaw();
    if (KlvAnchor.mouseEnabled) klcon::TermMouse(true);
    reader.running.store(true);
    try {
        reader.thread = new std::thread(ReaderMain);
    } catch (...) {
        reader.running.store(false);
        klcon::TermMouse(false);
        klcon::TermLeaveRaw();
        return 208;
    }
    return 0;
}

int KlKeyboardReaderStop(void) {
    Reader &reader = TheReader();
    std::lock_guard<std::mutex> control(reader.control);
    if (reader.thread == nullptr) return 0;
    reader.stop.store(true);
    klcon::TermWake();
    reader.thread->join();
    delete reader.thread;
    reader.thread = nullptr;
    reader.stop.store(false);
    // Stopped on request: the terminal is in its own mode from here on, also
    // while the full screen stays (an external command runs in it).
    klcon::TermLeaveRaw();
    return 0;
}

int KlKeyboardReaderRunning(void) {
    return TheReader().running.load() ? 1 : 0;
}

int KlInputClosed(void) {
    return TheReader().closed.load() ? 1 : 0;
}

int KlInputEnd(void) {
    // The mouse and the screen are switched off while the terminal is still
    // raw (a Ctrl-S typed now is a key and cannot stop the output); then the
    // reader ends, which uses the terminal and the wake pipe, and the
    // terminal's own mode comes back last.
    klcon::TermMouse(false);
    KlScreenEnd();
    KlKeyboardReaderStop();
    klcon::TermRestore();
    klcon::TermRemoveHandlers();
    RemoveInterrupt();
    klcon::TermCloseWake();
    return 0;
}

int KlInputPending(void) {
    return g_ringPending.load(std::memory_order_acquire) ? 1 : 0;
}

void KlInputPut(const KlInputEvent *event) {
    if (event == nullptr) return;
    Ring &ring = TheRing();
    std::lock_guard<std::mutex> lock(ring.mutex);
    ring.slots[ring.write] = *event;
    ring.write = (ring.write + 1) % kRingSize;
    if (ring.write == ring.read) ring.read = (ring.read + 1) % kRingSize; // full: oldest lost
    ring.publish();
    ring.signal.notify_all();
}

void KlInputWait(KlInputEvent *event) {
    KlInputEvent taken{};
    Ring &ring = TheRing();
    {
        std::unique_lock<std::mutex> lock(ring.mutex);
        if (ring.read != ring.write) {
            TakeLocked(ring, &taken);
            if (event != nullptr) *event = taken;
            return;
        }
    }
    // The program is about to wait: show what it painted.
    KlScreenFlush();
    std::unique_lock<std::mutex> lock(ring.mutex);
    ring.signal.wait(lock, [&ring] { return ring.read != ring.write; });
    TakeLocked(ring, &taken);
    if (event != nullptr) *event = taken;
}

uint32_t KlGetInputEvent(KlInputEvent *event) {
    KlInputEvent taken{};
    KlInputWait(&taken);
    if (taken.key == KL_KEY_ESC) KlAbortSet();
    if (event != nullptr) *event = taken;
    return taken.key;
}

void KlInputWakeup(void) {
    KlInputEvent event{0, 0, 0, 0, KL_KEY_WAKEUP};
    KlInputPut(&event);
}

int KlReadKey(void) {
    if (g_pendingScan >= 0) {
        int scan = g_pendingScan;
        g_pendingScan = -1;
        return scan;
    }
    Reader &reader = TheReader();
    uint32_t code = 0;
    if (reader.running.load()) {
        // The reader owns the terminal: take the next key from the queue.
        for (;;) {
            if (reader.closed.load() && !KlInputPending()) return -1;
            KlInputEvent event{};
            KlInputWait(&event);
            if (event.key == KL_KEY_MOUSE || event.key == KL_KEY_WAKEUP) continue;
            code = event.key;
            break;
        }
    } else {
        KlScreenFlush();
        klcon::TermEnterRaw();
        KlInputEvent event{};
        ReadResult result;
        do {
            result = ReadEvent(event, false);
        } while (result == ReadResult::Event && event.key == KL_KEY_MOUSE);
        klcon::TermLeaveRaw();
        if (result != ReadResult::Event) return -1;
        code = event.key;
    }
    if (code >= 256 && !KL_KEY_IS_UNICODE(code)) {
        int scan = static_cast<int>(code - 256);
        g_pendingScan = scan;
        return klcon::IsCursorBlockScan(scan) ? 0xE0 : 0;
    }
    return static_cast<int>(code);
}

int KlAbortCheck(void) {
    if (g_abortFlag.load(std::memory_order_relaxed) != 0) return 1;
    const uintptr_t abortThread = g_abortThread.load(std::memory_order_relaxed);
    if (abortThread == 0 || abortThread != ThisThread()) return 0;
    if (klcon::g_screenUsed.load(std::memory_order_relaxed)) klcon::ScreenFlushIfDue();
    if (!g_ringPending.load(std::memory_order_acquire)) return 0;
    uint32_t key = KlGetInputEvent(nullptr);
    if (key == KL_KEY_ESC) {
        KlAbortSet();
        return 1;
    }
    if (KlvAnchor.firstWindow != 0 && key != KL_KEY_ENTER && key != KL_KEY_WAKEUP) {
        KlAbortKeyHandler handler = g_abortKeyHandler.load();
        if (handler != nullptr) handler(KlvAnchor.focus, key);
    }
    return 0;
}

void KlAbortSet(void) {
    g_abortFlag.store(1);
}

void KlAbortReset(void) {
    g_abortFlag.store(0);
    g_interrupts.store(0);
}

uintptr_t KlSetAbortThread(void) {
    return g_abortThread.exchange(ThisThread());
}

KlAbortKeyHandler KlSetAbortKeyHandler(KlAbortKeyHandler handler) {
    return g_abortKeyHandler.exchange(handler);
}

uint32_t KlKeyCharacter(uint32_t key) {
    if (KL_KEY_IS_UNICODE(key)) return KL_KEY_UNICODE_CHAR(key);
    if (key >= 0x20 && key < 0x7F) return key;
    if (key >= 0x80 && key <= 0xFF) return klcon::Cp437ToUnicode(static_cast<uint8_t>(key));
    return 0;
}
