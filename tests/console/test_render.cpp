// The screen on a terminal (a pseudo terminal here): what a flush writes,
// raw mode around key reads, and the terminal's restoring on signals.
#include "console_test.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

class Rendering : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TERM", "xterm", 1);
        ASSERT_TRUE(pty_.Ok());
        pty_.StartCollecting();
        klcon::TermAttach(pty_.Slave(), pty_.Slave());
        start_ = KlTerminalBytes();
        seen_ = 0;
    }
    void TearDown() override {
        KlInputEnd();
        klcon::TermAttach(STDIN_FILENO, STDOUT_FILENO);
        pty_.StopCollecting();
    }
    // What the library wrote since the last call.
    std::string Written() {
        std::string all = pty_.Output(KlTerminalBytes() - start_);
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }
    void PaintBlank() {
        KlSetCursorStyle(0, 0);
        KLVRECT all{0, 0, 39, 9};
        KlFillRect(&all, ' ' | 0x07 << 8);
    }

    PseudoTerminal pty_{40, 10};
    uint64_t start_ = 0;
    size_t seen_ = 0;
};

TEST_F(Rendering, OnlyChangedCellsAreWritten) {
    EXPECT_EQ(KlScreenColumns(), 40);
    EXPECT_EQ(KlScreenRows(), 10);
    EXPECT_EQ(KlScreenIsTerminal(), 1);
    PaintBlank();
    KlWriteStringAttr(1, 2, nullptr, "Hi", 0x1E);
    KlScreenFlush();
    std::string first = Written();
    EXPECT_EQ(first.rfind("\x1b[?1049h\x1b[?7l", 0), 0u) << "the alternate screen comes first";
    // The screen is cleared in the colour of its blanks (the terminal has
    // bce), then only the other cells are written.
    EXPECT_NE(first.find("\x1b[0;37;40m\x1b[H\x1b[2J"), std::string::npos);
    EXPECT_NE(first.find("\x1b[2;3H\x1b[93;44mHi"), std::string::npos);
    EXPECT_NE(first.find("\x1b[?25l"), std::string::npos);

    // Nothing changed: nothing written.
    uint64_t before = KlTerminalBytes();
    KlScreenFlush();
    KlScreenFlush();
    EXPECT_EQ(KlTerminalBytes(), before);

    // One cell: a cursor move, the colour and the character.
    KlWriteStringAttr(4, 10, nullptr, "X", 0x07);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[5;11H\x1b[37;40mX");
    // The cell beside it, in another colour: no move, only what changes.
    KlWriteStringAttr(4, 11, nullptr, "Y", 0x04);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[31mY");
    // Two cells with one unchanged between them: the gap is written again
    // instead of a second move.
    KlWriteStringAttr(6, 20, nullptr, "A", 0x07);
    KlWriteStringAttr(6, 22, nullptr, "B", 0x07);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[7;21H\x1b[37mA B");
    // Writing what is already there changes nothing.
    KlWriteStringAttr(6, 20, nullptr, "A B", 0x07);
    before = KlTerminalBytes();
    KlScreenFlush();
    EXPECT_EQ(KlTerminalBytes(), before);
}

TEST_F(Rendering, ControlBytesReachTheTerminalAsGlyphs) {
    PaintBlank();
    KlScreenFlush();
    Written();
    KlWriteString(2, 0, nullptr, "\x07\x18\x1b\x7f\x01\x0d\x0a\x08\xff\xc9\xcd");
    KlScreenFlush();
    std::string out = Written();
    EXPECT_NE(out.find("\xe2\x80\xa2"   // 0x07 bullet
                       "\xe2\x86\x91"   // 0x18 arrow up
                       "\xe2\x86\x90"   // 0x1B arrow left
                       "\xe2\x8c\x82"   // 0x7F house
                       "\xe2\x98\xba"   // 0x01 face
                       "\xe2\x99\xaa"   // 0x0D note
                       "\xe2\x97\x99"   // 0x0A inverse circle
                       "\xe2\x97\x98"   // 0x08 inverse bullet
                       "\xc2\xa0"       // 0xFF no-break space
                       "\xe2\x95\x94"   // 0xC9 double corner
                       "\xe2\x95\x90"), // 0xCD double line
              std::string::npos);
    for (size_t i = 0; i < out.size(); i++) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        EXPECT_FALSE(c < 0x20 && c != 0x1B) << "raw control byte " << int{c} << " at " << i;
        EXPECT_NE(c, 0x7F) << "at " << i;
        if (c == 0x1B) {
            ASSERT_LT(i + 1, out.size());
            EXPECT_EQ(out[i + 1], '[') << "an escape that starts no sequence at " << i;
        }
    }
}

TEST_F(Rendering, BrightBackgroundOrBlink) {
    PaintBlank();
    KlSetBrightBackground(1);
    const uint8_t cell[] = {'Z', 0xC0};
    KlWriteCells(3, 3, nullptr, cell, 1, 0);
    KlScreenFlush();
    EXPECT_NE(Written().find("\x1b[4;4H\x1b[30;101mZ"), std::string::npos);
    KlSetBrightBackground(0);
    KlScreenFlush();
    // One column back, all attributes anew.
    EXPECT_EQ(Written(), "\b\x1b[0;5;30;41mZ");
    KlSetBrightBackground(1);
}

// Runs of one cell value: blanks are erased in their colour, other plain
// characters repeated, and the shortest cursor move is taken.
TEST_F(Rendering, RunsAndShortMoves) {
    PaintBlank();
    KlScreenFlush();
    Written();
    KLVRECT row{2, 3, 33, 3};
    KlFillRect(&row, ' ' | 0x1F << 8);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[4;3H\x1b[97;44m\x1b[32X");
    KlFillRect(&row, '=' | 0x1F << 8);
    KlScreenFlush();
    EXPECT_EQ(Written(), "=\x1b[31b");
    // The next row from its first column: as short as carriage return and
    // one row down, the absolute move.
    KlWriteStringAttr(4, 0, nullptr, "a", 0x1F);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[5Ha");
    // Forward on the same row: to the column.
    KlWriteStringAttr(4, 30, nullptr, "b", 0x1F);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[31Gb");
    KlWriteStringAttr(4, 33, nullptr, "c", 0x1F);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[2Cc");
    // Short runs are written as they are.
    KlWriteStringAttr(5, 0, nullptr, "    ", 0x1E);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[6H\x1b[93m    ");
    // Below row 9 the relative move is shorter.
    KlWriteStringAttr(8, 5, nullptr, "d", 0x1E);
    KlWriteStringAttr(9, 0, nullptr, "e", 0x1E);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[9;6Hd\r\x1b[Be");
}

TEST_F(Rendering, CursorPositionShapeAndVisibility) {
    PaintBlank();
    KlScreenFlush();
    Written();
    KlSetCursorPos(3, 4);
    KlSetCursorStyle(1, 1);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[4;5H\x1b[2 q\x1b[?25h");
    KlSetCursorStyle(1, 0);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[4 q");
    KlSetCursorPos(5, 0);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[6H");
    KlSetCursorStyle(0, 0);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[?25l");
    KlScreenEnd();
    std::string out = Written();
    EXPECT_NE(out.find("\x1b[0 q"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?7h"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?1049l");
}

TEST_F(Rendering, LinuxConsoleCursorShapes) {
    setenv("TERM", "linux", 1);
    klcon::TermAttach(pty_.Slave(), pty_.Slave());
    KlSetCursorPos(0, 0);
    KlSetCursorStyle(1, 1);
    KlScreenStart();
    EXPECT_NE(Written().find("\x1b[?4c"), std::string::npos); // lower half block
    KlSetCursorStyle(1, 0);
    KlScreenFlush();
    EXPECT_EQ(Written(), "\x1b[?2c");
    KlScreenEnd();
    EXPECT_NE(Written().find("\x1b[?0c"), std::string::npos);
    setenv("TERM", "xterm", 1);
}

TEST_F(Rendering, GridFollowsTheTerminalSize) {
    PaintBlank();
    KlWriteString(0, 0, nullptr, "keep");
    KlScreenFlush();
    Written();
    pty_.Resize(50, 12);
    raise(SIGWINCH);
    EXPECT_EQ(KlScreenColumns(), 50);
    EXPECT_EQ(KlScreenRows(), 12);
    uint8_t cells[8];
    KlReadCells(0, 0, cells, 4);
    EXPECT_EQ(std::string({static_cast<char>(cells[0]), static_cast<char>(cells[2]),
                           static_cast<char>(cells[4]), static_cast<char>(cells[6])}),
              "keep");
    KlWriteString(11, 45, nullptr, "edge!");
    KlScreenFlush();
    std::string out = Written();
    EXPECT_NE(out.find("keep"), std::string::npos) << "the whole screen is painted again";
    EXPECT_NE(out.find("edge!"), std::string::npos);
}

TEST_F(Rendering, PlainConsoleProgramsLeaveTheTerminalAlone) {
    termios before = pty_.Mode();
    KlInputStart();
    KlSetAbortThread();
    KlSetBrightBackground(1);
    EXPECT_EQ(KlAbortCheck(), 0);
    EXPECT_EQ(KlScreenColumns(), 40);
    KlInputEnd();
    termios after = pty_.Mode();
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(KlTerminalBytes(), start_);
    usleep(20000);
    EXPECT_EQ(pty_.Collected(), 0u);
}

// Reads keys on a thread while the test types once the terminal is in raw mode.
std::vector<int> ReadKeysTyped(PseudoTerminal &pty, const std::string &typed, int keys) {
    std::vector<int> result;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (int i = 0; i < keys; i++)
            result.push_back(KlReadKey());
        done = true;
    });
    for (int i = 0; i < 2000 && (pty.Mode().c_lflag & ICANON); i++)
        usleep(1000);
    EXPECT_FALSE(pty.Mode().c_lflag & ICANON) << "raw mode while a key is read";
    EXPECT_FALSE(pty.Mode().c_lflag & ISIG) << "Ctrl-C is a key while a key is read";
    pty.Type(typed);
    reader.join();
    return result;
}

TEST_F(Rendering, ReadKeyInRawModeThenBackToCooked) {
    termios before = pty_.Mode();
    ASSERT_TRUE(before.c_lflag & ICANON);
    EXPECT_EQ(ReadKeysTyped(pty_, "\x1bOP", 2), (std::vector<int>{0, 59}));
    EXPECT_EQ(ReadKeysTyped(pty_, "\x1b[A", 2), (std::vector<int>{0xE0, 72}));
    EXPECT_EQ(ReadKeysTyped(pty_, "\x1b[1;5D", 2), (std::vector<int>{0xE0, 115}));
    EXPECT_EQ(ReadKeysTyped(pty_, "\x1bx", 2), (std::vector<int>{0, 45}));
    EXPECT_EQ(ReadKeysTyped(pty_, "\x1b", 1), (std::vector<int>{27}));
    EXPECT_EQ(ReadKeysTyped(pty_, "\x03", 1), (std::vector<int>{3}));
    EXPECT_EQ(ReadKeysTyped(pty_, "\r", 1), (std::vector<int>{13}));
    termios after = pty_.Mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(KlTerminalBytes(), start_) << "reading keys writes nothing";
}

// ---- signals, each in a child process ------------------------------------

class Signals : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TERM", "xterm", 1);
        ASSERT_TRUE(pty_.Ok());
        cooked_ = pty_.Mode();
        fcntl(pty_.Master(), F_SETFL, fcntl(pty_.Master(), F_GETFL) | O_NONBLOCK);
    }
    // Everything the child wrote to the terminal.
    std::string Drain() {
        std::string out;
        char buffer[4096];
        for (;;) {
            ssize_t n = read(pty_.Master(), buffer, sizeof buffer);
            if (n <= 0) return out;
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    // Forks a child that takes the terminal over in full (raw mode, alternate
    // screen, mouse) and then runs the body.
    template <typename Body> pid_t Child(Body body) {
        pid_t pid = fork();
        if (pid == 0) {
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            setpgid(0, 0);
            klcon::TermAttach(pty_.Slave(), pty_.Slave());
            KlInputStart();
            KlSetAbortThread();
            klcon::TermEnterRaw();
            KlWriteString(0, 0, nullptr, "full screen");
            KlScreenFlush();
            klcon::TermMouse(true);
            body();
            _exit(99);
        }
        return pid;
    }
    void ExpectRestored(const std::string &out) {
        termios now = pty_.Mode();
        EXPECT_EQ(now.c_lflag, cooked_.c_lflag);
        EXPECT_EQ(now.c_iflag, cooked_.c_iflag);
        size_t mouseOn = out.find("\x1b[?1002h\x1b[?1006h");
        size_t mouseOff = out.rfind("\x1b[?1006l\x1b[?1002l");
        ASSERT_NE(mouseOn, std::string::npos);
        ASSERT_NE(mouseOff, std::string::npos);
        EXPECT_GT(mouseOff, mouseOn);
        ASSERT_GE(out.size(), 8u);
        EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?1049l") << "the normal screen comes last";
        EXPECT_NE(out.rfind("\x1b[?25h"), std::string::npos);
    }

    PseudoTerminal pty_{40, 10};
    termios cooked_{};
};

TEST_F(Signals, EndingSignalsRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS}) {
        pid_t pid = Child([sig] { raise(sig); });
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The signal goes on to the handler that was there before ours (a
        // sanitizer's, which reports a crash and exits or aborts) or ends the program.
        bool crash = sig == SIGSEGV || sig == SIGABRT || sig == SIGBUS;
        bool ended =
            (WIFSIGNALED(status) && WTERMSIG(status) == sig) ||
            (crash && WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) ||
            (crash && WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 99);
        EXPECT_TRUE(ended) << strsignal(sig) << " status " << status;
        std::string out = Drain();
        EXPECT_NE(out.find("full screen"), std::string::npos);
        ExpectRestored(out);
    }
}

TEST_F(Signals, ExitRestoresTheTerminal) {
    pid_t pid = Child([] { std::exit(3); });
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    ExpectRestored(Drain());
}

TEST_F(Signals, FirstInterruptAbortsSecondEndsTheProgram) {
    pid_t pid = Child([] {
        raise(SIGINT);
        if (!KlAbortCheck()) _exit(4);
        KlAbortReset(); // a new first interrupt after the reset
        raise(SIGINT);
        if (!KlAbortCheck()) _exit(5);
        raise(SIGINT);
        _exit(6);
    });
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    ExpectRestored(Drain());
}

TEST_F(Signals, SuspendRestoresAndResumeRepaints) {
    pid_t pid = Child([] {
        raise(SIGTSTP);
        // Continued: raw mode is back, and the next flush paints everything.
        termios mode{};
        tcgetattr(klcon::TermInputFd(), &mode);
        if (mode.c_lflag & ICANON) _exit(7);
        KlScreenFlush();
        _exit(0);
    });
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    std::string stopped = Drain();
    ExpectRestored(stopped);
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string resumed = Drain();
    EXPECT_EQ(resumed.rfind("\x1b[?1049h\x1b[?7l\x1b[?1002h\x1b[?1006h", 0), 0u);
    EXPECT_NE(resumed.find("full screen"), std::string::npos);
}

} // namespace
