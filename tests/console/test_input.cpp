// The input ring, its waiting consumer, the abort check, and the keyboard
// reader fed through a pipe.
#include "console_test.h"

#include <atomic>
#include <dirent.h>
#include <vector>

namespace {

// Builds an event that carries only a key code in its last field; the other four fields stay zero,
// so it reads as a plain key rather than a mouse event.
KlInputEvent Key(uint32_t key) {
    return KlInputEvent{0, 0, 0, 0, key};
}

// Counts the entries of /proc/self/task, which holds one entry per thread of this process on
// Linux. It skips the dot entries and returns 0 if the directory can't be opened. Tests compare
// the count before and after starting the reader to see its thread come and go.
int ThreadCount() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] != '.') count++;
        }
        closedir(dir);
    }
    return count;
}

class Input : public HeadlessScreen {
  protected:
    // The test thread is registered as the abort thread;
    // AbortCheckOnAnotherThreadOnlyReportsTheFlag relies on other threads only reporting the flag.
    // Draining and then resetting makes every test start with an empty ring and a cleared flag.
    void SetUp() override {
        HeadlessScreen::SetUp();
        KlInputStart();
        KlSetAbortThread();
        Drain();
        KlAbortReset();
    }
    // Input is ended before draining, so no producer can refill the ring afterwards. The desktop
    // anchor and abort key handler set by AbortCheckHandsKeysToTheDesktop are cleared so the next
    // test runs without a desktop.
    void TearDown() override {
        KlInputEnd();
        Drain();
        KlAbortReset();
        KlvAnchor.firstWindow = 0;
        KlvAnchor.focus = 0;
        KlSetAbortKeyHandler(nullptr);
        HeadlessScreen::TearDown();
    }
    // KlInputWait is called only while KlInputPending reports an event, so the drain never blocks
    // on an empty ring.
    static void Drain() {
        KlInputEvent e{};
        while (KlInputPending())
            KlInputWait(&e);
    }
    // Waits (without limit) for the next event other than a wake-up.
    static KlInputEvent NextEvent() {
        KlInputEvent e{};
        // The loop also stops on a wake-up once input is closed; without that, a test reading past
        // the end of input would wait forever.
        do {
            KlInputWait(&e);
        } while (e.key == KL_KEY_WAKEUP && !KlInputClosed());
        return e;
    }
};

// 128 puts into the ring, and 127 events come back: key 1, the oldest, is dropped, so the front is
// 2 and the back is 128.
TEST_F(Input, FullRingLosesTheOldestEvent) {
    for (uint32_t k = 1; k <= 128; k++) {
        KlInputEvent e = Key(k);
        KlInputPut(&e);
    }
    std::vector<uint32_t> keys;
    KlInputEvent e{};
    while (KlInputPending()) {
        KlInputWait(&e);
        keys.push_back(e.key);
    }
    ASSERT_EQ(keys.size(), 127u);
    EXPECT_EQ(keys.front(), 2u);
    EXPECT_EQ(keys.back(), 128u);
}

// The consumer blocks in KlInputWait while the condition is signalled 20 times about 2 ms apart.
// Only KlInputWakeup, which queues a KL_KEY_WAKEUP event, may end the wait. Afterwards the read
// and write indices are equal because the consumer took that one event.
TEST_F(Input, WaitEndsOnlyForAnEvent) {
    std::atomic<bool> returned{false};
    KlInputEvent got{};
    std::thread consumer([&] {
        KlInputWait(&got);
        returned = true;
    });
    // Wake-ups of the condition without an event must not let the consumer
    // read a stale slot or move the read index past the write index.
    for (int i = 0; i < 20; i++) {
        klcon::InputNotifyWithoutEvent();
        usleep(2000);
    }
    // This check depends on timing: it can only catch a wrongful return within the roughly 40 ms
    // of signalling.
    EXPECT_FALSE(returned.load());
    uint32_t read = 0, write = 0;
    klcon::InputIndices(read, write);
    EXPECT_EQ(read, write);
    KlInputWakeup();
    consumer.join();
    EXPECT_EQ(got.key, static_cast<uint32_t>(KL_KEY_WAKEUP));
    klcon::InputIndices(read, write);
    EXPECT_EQ(read, write);
}

// Each round races a fresh producer against the waiting consumer, so the put lands sometimes
// before and sometimes during the wait; 50 rounds vary the interleaving. Joining after the wait
// keeps the producer from outliving its round.
TEST_F(Input, EventPutWhileWaitingIsDelivered) {
    for (uint32_t k = 1; k <= 50; k++) {
        std::thread producer([k] {
            KlInputEvent e = Key(k);
            KlInputPut(&e);
        });
        KlInputEvent e{};
        KlInputWait(&e);
        producer.join();
        EXPECT_EQ(e.key, k);
    }
}

// An Esc taken through KlGetInputEvent is both returned and sets the abort flag. After a reset,
// KlAbortCheck on the abort thread takes a queued Esc itself, which leaves nothing pending.
TEST_F(Input, EscFromTheQueueSetsTheAbortFlag) {
    KlInputEvent esc = Key(27);
    KlInputPut(&esc);
    KlInputEvent got{};
    EXPECT_EQ(KlGetInputEvent(&got), 27u);
    EXPECT_EQ(got.key, 27u);
    EXPECT_EQ(KlAbortCheck(), 1);
    KlAbortReset();
    EXPECT_EQ(KlAbortCheck(), 0);
    KlInputPut(&esc);
    EXPECT_EQ(KlAbortCheck(), 1);
    EXPECT_EQ(KlInputPending(), 0);
}

// On a thread other than the abort thread, a queued Esc is neither taken nor reported: the result
// is 0 and it stays pending. Only a flag raised by KlAbortSet shows up there.
TEST_F(Input, AbortCheckOnAnotherThreadOnlyReportsTheFlag) {
    KlInputEvent esc = Key(27);
    KlInputPut(&esc);
    int result = -1;
    std::thread other([&] { result = KlAbortCheck(); });
    other.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(KlInputPending(), 1);
    KlAbortSet();
    std::thread again([&] { result = KlAbortCheck(); });
    again.join();
    EXPECT_EQ(result, 1);
}

// Handler receives no context, so every (focus, key) call is recorded in this global, which each
// test clears first.
std::vector<std::pair<KLVHANDLE, uint32_t>> g_handled;
void Handler(KLVHANDLE focus, uint32_t key) {
    g_handled.emplace_back(focus, key);
}

TEST_F(Input, AbortCheckHandsKeysToTheDesktop) {
    g_handled.clear();
    KlSetAbortKeyHandler(Handler);
    KlInputEvent mouse{3, 4, 0x001, 0, KL_KEY_MOUSE};
    // Without a desktop: the mouse event is taken, nothing else happens.
    KlInputPut(&mouse);
    EXPECT_EQ(KlAbortCheck(), 0);
    EXPECT_EQ(KlInputPending(), 0);
    EXPECT_TRUE(g_handled.empty());
    // With a desktop: keys and mouse events go to the focus window, Enter does not.
    KlvAnchor.firstWindow = 0x1234;
    KlvAnchor.focus = 0x5678;
    for (uint32_t key : {uint32_t{'a'}, uint32_t{13}, uint32_t{315}}) {
        KlInputEvent e = Key(key);
        KlInputPut(&e);
        EXPECT_EQ(KlAbortCheck(), 0);
    }
    KlInputPut(&mouse);
    EXPECT_EQ(KlAbortCheck(), 0);
    std::vector<std::pair<KLVHANDLE, uint32_t>> expected = {
        {0x5678, 'a'}, {0x5678, 315}, {0x5678, KL_KEY_MOUSE}};
    EXPECT_EQ(g_handled, expected);
    // Esc still aborts with a desktop present and is not passed to the handler, so the count stays
    // at 3.
    KlInputEvent esc = Key(27);
    KlInputPut(&esc);
    EXPECT_EQ(KlAbortCheck(), 1);
    EXPECT_EQ(g_handled.size(), 3u);
}

// The keyboard reader on a pipe as its input.
class Reader : public Input {
  protected:
    // The pipe's read end becomes the terminal input, so bytes written with Type arrive as if
    // typed.
    void SetUp() override {
        Input::SetUp();
        ASSERT_EQ(pipe(fds_), 0);
        klcon::TermAttach(fds_[0], null_);
    }
    // The reader is stopped before the pipe ends are closed, so it is never reading a closed
    // descriptor. The write end is closed only if CloseInput has not already done so and set it to
    // -1.
    void TearDown() override {
        KlKeyboardReaderStop();
        if (fds_[1] >= 0) close(fds_[1]);
        close(fds_[0]);
        Input::TearDown();
    }
    void Type(const std::string &bytes) {
        ssize_t n = write(fds_[1], bytes.data(), bytes.size());
        ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
    }
    // Closing the write end makes the reader's next read return end-of-file.
    void CloseInput() {
        close(fds_[1]);
        fds_[1] = -1;
    }
    int fds_[2] = {-1, -1};
};

// The SGR mouse report "<0;10;5M" names column 10 and row 5, counted from 1, and arrives as row 4,
// column 9. The lowercase m form is the release, with buttons 0.
TEST_F(Reader, DecodesKeysAndMouseIntoTheQueue) {
    KlKeyboardReaderStart();
    Type("\x1bOP\x1b[A\x1b[1;5D\x1bx\x1b[Z\x1b[<0;10;5M\x1b[<0;10;5m");
    const uint32_t keys[] = {315, 328, 371, 301, 271};
    for (uint32_t key : keys)
        EXPECT_EQ(NextEvent().key, key);
    KlInputEvent press = NextEvent();
    EXPECT_EQ(press.key, static_cast<uint32_t>(KL_KEY_MOUSE));
    EXPECT_EQ(press.row, 4);
    EXPECT_EQ(press.column, 9);
    EXPECT_EQ(press.buttons, 0x001u);
    KlInputEvent release = NextEvent();
    EXPECT_EQ(release.buttons, 0u);
    // A lone Esc after the short wait.
    Type("\x1b");
    EXPECT_EQ(NextEvent().key, 27u);
    EXPECT_EQ(KlAbortCheck(), 0) << "KlInputWait itself does not abort";
    // Unlike KlInputWait, KlGetInputEvent sets the abort flag when it takes the Esc; wake-ups are
    // skipped until it arrives.
    Type("\x1b");
    KlInputEvent e{};
    do {
        KlGetInputEvent(&e);
    } while (e.key == KL_KEY_WAKEUP);
    EXPECT_EQ(KlAbortCheck(), 1);
}

// 408 and 360 are the Alt+Up and Alt+F1 codes of the decoder's table. The colour reply and the
// position report yield no key, so exactly three keys come out and nothing is left pending.
TEST_F(Reader, AltSequencesAndRepliesDoNotAbort) {
    KlKeyboardReaderStart();
    // Alt+Up and Alt+F1 as rxvt sends them (Esc before the key's sequence),
    // then a colour reply and a cursor position report, then a key.
    Type("\x1b\x1b[A\x1b\x1bOP\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[24;80Rx");
    std::vector<uint32_t> keys;
    KlInputEvent e{};
    while (keys.size() < 3) {
        KlGetInputEvent(&e);
        if (e.key != KL_KEY_WAKEUP) keys.push_back(e.key);
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{408, 360, 'x'}));
    EXPECT_EQ(KlInputPending(), 0);
    EXPECT_EQ(KlAbortCheck(), 0) << "no Esc key was read";
}

TEST_F(Reader, EndOfInputEndsTheReader) {
    int threads = ThreadCount();
    EXPECT_EQ(KlKeyboardReaderRunning(), 0);
    KlKeyboardReaderStart();
    EXPECT_EQ(ThreadCount(), threads + 1);
    EXPECT_EQ(KlKeyboardReaderRunning(), 1);
    Type("k");
    CloseInput();
    EXPECT_EQ(NextEvent().key, static_cast<uint32_t>('k'));
    KlInputEvent e{};
    KlInputWait(&e); // the wake-up of the end
    EXPECT_EQ(e.key, static_cast<uint32_t>(KL_KEY_WAKEUP));
    EXPECT_EQ(KlInputClosed(), 1);
    // The reader thread ends asynchronously after end-of-file, so the count is polled for up to
    // about 2 s.
    for (int i = 0; i < 2000 && ThreadCount() > threads; i++)
        usleep(1000);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(KlKeyboardReaderRunning(), 0) << "an ended reader no longer runs";
    EXPECT_EQ(KlInputPending(), 0) << "nothing queued after the end";
    EXPECT_EQ(KlReadKey(), -1);
}

TEST_F(Reader, FailedReadEndsTheReader) {
    // read() on a directory descriptor fails with EISDIR, so the reader ends on its first read,
    // with a wake-up and a closed flag.
    int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    klcon::TermAttach(directory, null_); // every read fails
    KlKeyboardReaderStart();
    KlInputEvent e{};
    KlInputWait(&e);
    EXPECT_EQ(e.key, static_cast<uint32_t>(KL_KEY_WAKEUP));
    EXPECT_EQ(KlInputClosed(), 1);
    KlKeyboardReaderStop();
    EXPECT_EQ(KlInputPending(), 0) << "a failed read queues nothing";
    close(directory);
}

TEST_F(Reader, RestartJoinsTheOldReader) {
    int threads = ThreadCount();
    KlKeyboardReaderStart();
    KlKeyboardReaderStart();
    KlKeyboardReaderStart();
    EXPECT_EQ(ThreadCount(), threads + 1) << "one reader at a time";
    EXPECT_EQ(KlKeyboardReaderRunning(), 1);
    Type("abc");
    EXPECT_EQ(NextEvent().key, static_cast<uint32_t>('a'));
    EXPECT_EQ(NextEvent().key, static_cast<uint32_t>('b'));
    EXPECT_EQ(NextEvent().key, static_cast<uint32_t>('c'));
    KlInputEnd(); // joins the reader before it closes the wake pipe
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(KlKeyboardReaderRunning(), 0);
    // Input is restarted so TearDown's KlInputEnd and Drain run on started input, as in every
    // other test.
    KlInputStart();
}

TEST_F(Reader, StopFlagOfTheAnchorEndsTheReaderByTheNextKey) {
    int threads = ThreadCount();
    KlKeyboardReaderStart();
    Type("z");
    EXPECT_EQ(NextEvent().key, static_cast<uint32_t>('z'));
    // Set while the reader waits for input: the next key stroke ends it
    // (it is still queued when the reader had already begun to wait for it).
    std::atomic_ref<int32_t>(KlvAnchor.inputStop).store(1); // the reader reads it meanwhile
    Type("w");
    for (int i = 0; i < 2000 && ThreadCount() > threads; i++)
        usleep(1000);
    EXPECT_EQ(ThreadCount(), threads);
    std::atomic_ref<int32_t>(KlvAnchor.inputStop).store(0);
}

// The mouse report is skipped. F2 (SS3 Q, code 316 in kF) is read as two values: 0, then 316 minus
// 256, which is 60.
TEST_F(Reader, ReadKeyTakesKeysFromTheRunningReader) {
    KlKeyboardReaderStart();
    Type("\x1b[<0;1;1M\x1bOQy");
    EXPECT_EQ(KlReadKey(), 0);
    EXPECT_EQ(KlReadKey(), 60);
    EXPECT_EQ(KlReadKey(), 'y');
}

// With no reader running, KlReadKey reads the pipe itself. PgUp (329) comes as the 0xE0 prefix and
// then 73. The trailing Esc needs no wait because input has ended, and -1 follows.
TEST_F(Reader, ReadKeyWithoutReader) {
    Type("\x1b[5~j\x1b[<0;1;1M\x1b");
    CloseInput();
    EXPECT_EQ(KlReadKey(), 0xE0);
    EXPECT_EQ(KlReadKey(), 73);
    EXPECT_EQ(KlReadKey(), 'j');
    EXPECT_EQ(KlReadKey(), 27) << "mouse reports are skipped; Esc at the end of input";
    EXPECT_EQ(KlReadKey(), -1);
}

} // namespace
