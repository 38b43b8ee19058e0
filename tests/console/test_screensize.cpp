// The screen-size check against a pseudo terminal that obeys the resize
// request (or ignores it), with the answer coming from a pipe.
#include "console/klscreensize.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/klanchor.h"
#include "console/klscreen.h"
#include "console/klterm.h"
#include "output/klprint.h"
#include "print_capture.h"

namespace {

// The user's terminal on the master side of a pseudo terminal: collects what
// the library writes and, when it obeys, takes a resize request
// CSI 8 ; rows ; cols t.
class ResizingTerminal {
  public:
    // Returns early on any failure, leaving master_ or the reader unset so that Ok() reports
    // false.
    ResizingTerminal(int columns, int rows, bool obeys) : obeys_(obeys) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) return;
        // The size is set before the console is attached, so the slave already reports the
        // starting size.
        Resize(columns, rows);
        // The reader starts before the console is attached to the slave, so output is collected
        // from the first write on.
        reader_ = std::thread([this] { Read(); });
        klcon::TermAttach(slave_, slave_);
    }
    ~ResizingTerminal() {
        // Finish() does nothing on a second call, so a test may call it and the destructor may
        // call it again.
        Finish();
        if (master_ >= 0) close(master_);
    }
    ResizingTerminal(const ResizingTerminal &) = delete;
    ResizingTerminal &operator=(const ResizingTerminal &) = delete;
    // The reader starts only after the slave has opened, so this check covers that step as well.
    bool Ok() const { return master_ >= 0 && reader_.joinable(); }
    // The console back on the standard descriptors; everything written.
    std::string Finish() {
        if (slave_ >= 0) {
            // The console goes back to the standard descriptors before the slave closes, so it
            // never holds a closed descriptor.
            klcon::TermAttach(STDIN_FILENO, STDOUT_FILENO);
            close(slave_); // the reader sees the end
            slave_ = -1;
        }
        // written_ is returned only after the join, when the reader thread no longer touches it.
        if (reader_.joinable()) reader_.join();
        return written_;
    }

  private:
    void Resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &size);
    }
    // Runs on the reader thread until the slave side closes and read() returns 0 or an error.
    void Read() {
        char buffer[1024];
        for (;;) {
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return;
            written_.append(buffer, static_cast<size_t>(n));
            // The search starts at handled_, so a request already taken is not seen again. If the
            // closing 't' has not arrived yet, the next read appends it and the same search runs
            // again.
            size_t at = written_.find("\x1b[8;", handled_);
            if (at == std::string::npos) continue;
            size_t end = written_.find('t', at);
            if (end == std::string::npos) continue;
            // Moved past the request even when the terminal ignores it.
            handled_ = end + 1;
            int rows = 0;
            int columns = 0;
            // The request gives rows before columns, while Resize takes columns first.
            if (obeys_ && sscanf(written_.c_str() + at, "\x1b[8;%d;%dt", &rows, &columns) == 2)
                Resize(columns, rows);
        }
    }

    int master_ = -1;
    int slave_ = -1;
    bool obeys_;
    std::thread reader_;
    std::string written_;
    // Offset in written_ just after the last request taken.
    size_t handled_ = 0;
};

// Standard input from a pipe holding the answer, while it lives.
class Answer {
  public:
    // The text is written and the write end closed before stdin is switched, so reads get the text
    // and then end of file.
    explicit Answer(const char *text) {
        int ends[2];
        if (pipe(ends) != 0) return;
        ssize_t n = write(ends[1], text, strlen(text));
        (void)n;
        close(ends[1]);
        // The old stdin is kept for the destructor to restore; if pipe() failed, saved_ stays -1
        // and nothing is restored.
        saved_ = dup(STDIN_FILENO);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
    }
    ~Answer() {
        if (saved_ < 0) return;
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    Answer(const Answer &) = delete;
    Answer &operator=(const Answer &) = delete;
    // What is left unread.
    std::string Left() {
        // Reads byte by byte until end of file, which shows whether the code under test took the
        // answer.
        std::string rest;
        char c;
        while (read(STDIN_FILENO, &c, 1) == 1)
            rest += c;
        return rest;
    }

  private:
    int saved_ = -1;
};

constexpr char kFailure[] = "Screen resize failed, the terminal ignored the resize request!\n";

// Each case sets a maximum of 75 lines, a terminal of 80 columns and the given rows, and the given
// answer. With 100 rows and "y", the test expects the question, a request for 73 lines and, if the
// terminal obeys, 73 rows. The rectangles then lose 27 rows: outer.bottom goes from 99 to 72 and
// client.bottom from 98 to 71. An ignoring terminal keeps 100 rows and gets the failure text, "n"
// sends no request, and 75 rows asks nothing and leaves the answer unread.
TEST(ScreenSize, TerminalsThatObeyOrIgnore) {
    struct Case {
        const char *name;
        int rows;
        bool obeys;
        const char *answer;
        bool asked;
        bool requested;
        int rowsAfter;
        bool failure;
    };
    const Case cases[] = {
        {"obeys", 100, true, "y", true, true, 73, false},
        {"ignores", 100, false, "y", true, true, 100, true},
        {"declined", 100, true, "n", true, false, 100, false},
        {"small enough", 75, true, "y", false, false, 75, false},
    };
    for (const Case &c : cases) {
        KlvAnchor.maxScreenLines = 75;
        ResizingTerminal terminal(80, c.rows, c.obeys);
        ASSERT_TRUE(terminal.Ok());
        Answer answer(c.answer);
        KLVRECT outer{0, 0, 79, static_cast<int16_t>(c.rows - 1)};
        KLVRECT client{1, 1, 78, static_cast<int16_t>(c.rows - 2)};
        // The printed text is checked apart from the bytes the reader collects from the terminal.
        kltest::PrintCapture printed;
        KlLimitScreenLines(&outer, &client);
        int rowsAfter = KlScreenRows();
        // Finish() joins the reader, so written holds every byte that was sent.
        std::string written = terminal.Finish();

        EXPECT_EQ(rowsAfter, c.rowsAfter) << c.name;
        int gone = c.rows - c.rowsAfter;
        EXPECT_EQ(outer.bottom, c.rows - 1 - gone) << c.name;
        EXPECT_EQ(client.bottom, c.rows - 2 - gone) << c.name;
        EXPECT_EQ(outer.top, 0) << c.name;
        EXPECT_EQ(printed.text.find("than 75 lines,") != std::string::npos, c.asked) << c.name;
        EXPECT_EQ(printed.text.find("resize the window to 73 lines now") != std::string::npos,
                  c.asked)
            << c.name;
        EXPECT_EQ(written.find("\x1b[8;73;80t") != std::string::npos, c.requested) << c.name;
        EXPECT_EQ(printed.text.find(kFailure) != std::string::npos, c.failure) << c.name;
        EXPECT_EQ(answer.Left(), c.asked ? "" : c.answer) << c.name;
    }
    // Each case sets the maximum itself; after the loop it is left at 75 for the tests that
    // follow.
    KlvAnchor.maxScreenLines = 75;
}

// A maximum of 0 means no limit: 200 rows pass without a question, null rectangles are accepted,
// and the answer stays unread.
TEST(ScreenSize, NoMaximumAsksNothing) {
    KlvAnchor.maxScreenLines = 0;
    ResizingTerminal terminal(80, 200, true);
    ASSERT_TRUE(terminal.Ok());
    Answer answer("y");
    kltest::PrintCapture printed;
    KlLimitScreenLines(nullptr, nullptr);
    EXPECT_EQ(KlScreenRows(), 200);
    terminal.Finish();
    EXPECT_EQ(printed.text, "");
    EXPECT_EQ(answer.Left(), "y");
    KlvAnchor.maxScreenLines = 75;
}

} // namespace
