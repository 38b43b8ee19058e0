// External commands: the trust rule, and commands run by the real /bin/sh with
// their output captured into the print path.
#include "fsutil/klcommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "args/klo.h"
#include "console/console_test.h"
#include "console/klanchor.h"
#include "console/klinput.h"
#include "console/klterm.h"
#include "output/klprint.h"

namespace {

// Collects every text printed, one entry per KlPrint call; a raw hook also
// keeps the texts off the screen.
class PrintCapture {
  public:
    PrintCapture() {
        hook_.buffer = buffer_.data();
        hook_.size = static_cast<uint32_t>(buffer_.size());
        hook_.callback = [](char *text, uintptr_t user) {
            reinterpret_cast<PrintCapture *>(user)->texts.emplace_back(text);
        };
        hook_.user = reinterpret_cast<uintptr_t>(this);
        hook_.active = 1;
        KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &hook_);
    }
    ~PrintCapture() { KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &hook_); }
    PrintCapture(const PrintCapture &) = delete;
    PrintCapture &operator=(const PrintCapture &) = delete;

    std::string Joined() const {
        std::string all;
        for (const auto &text : texts)
            all += text;
        return all;
    }
    std::vector<std::string> texts;

  private:
    std::vector<char> buffer_ = std::vector<char>(KL_PRINT_BUFSIZE + 1);
    KlPrintHook hook_{};
};

TEST(CommandTrust, FirstWordAndShellControl) {
    struct Case {
        const char *command;
        int trusted;
    };
    const Case cases[] = {
        {"dir", 1},
        {"DIR /tmp", 1},
        {"Dir *.img", 1},
        {"dirx", 0},
        {"dirx /tmp", 0},
        {"del", 1},
        {"de", 0},
        {"del a.img", 1},
        {"rename a b", 1},
        {"ren a b", 1},
        {"re a b", 0},
        {"mode 80,73", 1},
        {"cd /tmp", 1},
        {"copy a b", 1},
        {"rm -rf /tmp/x", 0},
        {" dir", 0},      // no first word
        {"dir\t/tmp", 0}, // only a blank ends the word
        {"", 0},
        {"dirdirdirdirdirdirdirdirdir", 0},
        // A trusted word does not make a second command trusted.
        {"dir && rm -rf ~", 0},
        {"dir; rm -rf ~", 0},
        {"dir | sh", 0},
        {"dir & rm x", 0},
        {"dir $(rm x)", 0},
        {"dir ${HOME}", 0},
        {"dir `rm x`", 0},
        {"dir (x)", 0},
        {"dir > /etc/passwd", 0},
        {"dir < x", 0},
        {"dir\nrm -rf ~", 0},
        {"dir\rrm", 0},
        {"type sh", 1},
        {"set", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KlCommandTrusted(c.command), c.trusted) << "'" << c.command << "'";
    EXPECT_EQ(KlCommandTrusted(nullptr), 0);
}

TEST(CommandRun, OutputResultsAndLines) {
    std::string wide(20000, 'w');
    std::string lines;
    for (int i = 1; i <= 3000; i++)
        lines += std::to_string(i) + "\n";
    struct Case {
        const char *name;
        std::string command;
        std::string output;
        int32_t result;
    };
    const Case cases[] = {
        {"exit status", "exit 3", "", 3},
        {"exit status above 127", "echo x; exit 200", "x\n", 200},
        {"no such command", "no-such-command-kelvra 2>/dev/null", "", 127},
        {"error output captured", "echo out; echo err >&2; echo out2", "out\nerr\nout2\n", 0},
        {"own redirection kept", "ls /no/such/dir 2>/dev/null; echo rc=$?", "rc=2\n", 0},
        {"byte 26 is data", "printf 'a\\032b\\n\\032\\n'",
         "a\x1a"
         "b\n\x1a\n",
         0},
        {"carriage returns dropped", "printf 'x\\r\\ny'", "x\ny", 0},
        {"zero bytes dropped", "printf 'a\\000b\\n'", "ab\n", 0},
        {"input is /dev/null", "cat; read x || echo no-input", "no-input\n", 0},
        {"more than 16 KiB", "seq 1 3000", lines, 0},
        {"wide line", "head -c 20000 /dev/zero | tr '\\000' w; echo", wide + "\n", 0},
        {"percent signs", "echo '%s %n %d'", "%s %n %d\n", 0},
        {"empty command", "", "", 0},
    };
    for (const Case &c : cases) {
        PrintCapture capture;
        EXPECT_EQ(KlRunCaptured(c.command.c_str()), c.result) << c.name;
        EXPECT_EQ(capture.Joined(), c.output) << c.name;
        for (const auto &text : capture.texts)
            EXPECT_LE(text.size(), 1023u) << c.name;
    }
}

TEST(CommandRun, LongLineArrivesInPieces) {
    PrintCapture capture;
    EXPECT_EQ(KlRunCaptured("head -c 2500 /dev/zero | tr '\\000' L; echo; echo next"), 0);
    ASSERT_EQ(capture.texts.size(), 4u);
    EXPECT_EQ(capture.texts[0], std::string(1023, 'L'));
    EXPECT_EQ(capture.texts[1], std::string(1023, 'L'));
    EXPECT_EQ(capture.texts[2], std::string(454, 'L') + "\n");
    EXPECT_EQ(capture.texts[3], "next\n");
}

TEST(CommandRun, SignalDeathIsAFailure) {
    PrintCapture capture;
    EXPECT_EQ(KlRunCaptured("echo before; kill -TERM $$; echo after"), 128 + 15);
    EXPECT_EQ(capture.Joined(), "before\nThe command was ended by signal 15 (Terminated)!\n");
}

TEST(CommandRun, NullCommandIsRefused) {
    PrintCapture capture;
    EXPECT_EQ(KlRunCaptured(nullptr), 207);
    EXPECT_EQ(KlRunCommand(nullptr), 207);
    EXPECT_EQ(capture.Joined(), "");
}

// Standard output gets each line exactly once, and stays the program's own.
TEST(CommandRun, StandardOutputOnceAndUntouched) {
    fflush(stdout);
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    int32_t result = KlRunCaptured("echo one; echo two >&2; echo three");
    KlPrint("after\n");
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    rewind(file);
    std::string text;
    char chunk[256];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    fclose(file);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text, "one\ntwo\nthree\nafter\n");
}

// Trusted commands and batch mode run without a question; a question would
// read standard input, which a closed pipe answers as Esc ("Abort!").
TEST(CommandRun, TrustedAndBatchRunWithoutQuestion) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[1]);
    int saved = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    {
        PrintCapture capture;
        EXPECT_EQ(KlRunCommand("type type"), 0);
        EXPECT_EQ(capture.Joined(), "type is a shell builtin\n");
    }
    {
        PrintCapture capture;
        EXPECT_EQ(KlRunCommand("echo refused; exit 4"), 0);
        EXPECT_NE(capture.Joined().find("Abort!"), std::string::npos);
        EXPECT_EQ(capture.Joined().find("refused\n"), std::string::npos);
    }
    std::vector<std::string> args = {"test", "-b"};
    std::vector<char *> argv = {args[0].data(), args[1].data(), nullptr};
    ASSERT_EQ(KloParseArgv(2, argv.data(), "test", 1, nullptr), KLO_OK);
    {
        PrintCapture capture;
        EXPECT_EQ(KlRunCommand("echo batch; exit 4"), 4);
        EXPECT_EQ(capture.Joined(), "batch\n");
    }
    KloPopLevels(1);
    dup2(saved, STDIN_FILENO);
    close(saved);
}

// The keyboard reader keeps the terminal raw; the command gets it in its own
// mode, and afterwards the reader runs again exactly when it was running,
// with or without a desktop.
TEST(CommandRun, TerminalInItsOwnModeWhileTheCommandRuns) {
    struct Case {
        bool desktop;
        bool reading;
    };
    const Case cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    std::vector<std::string> args = {"test", "-b"};
    std::vector<char *> argv = {args[0].data(), args[1].data(), nullptr};
    ASSERT_EQ(KloParseArgv(2, argv.data(), "test", 1, nullptr), KLO_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.desktop ? "desktop" : "no desktop") +
                     (c.reading ? ", reader running" : ", no reader"));
        PseudoTerminal pty(80, 25);
        ASSERT_TRUE(pty.Ok());
        pty.StartCollecting();
        klcon::TermAttach(pty.Slave(), pty.Slave());
        KlvAnchor.firstWindow = c.desktop ? 1 : 0;
        if (c.reading) {
            ASSERT_EQ(KlKeyboardReaderStart(), 0);
        }
        EXPECT_EQ(KlKeyboardReaderRunning(), c.reading ? 1 : 0);
        EXPECT_EQ((pty.Mode().c_lflag & ICANON) == 0, c.reading);

        std::string command = std::string("stty -F ") + ptsname(pty.Master()) +
                              " -a | tr ' ' '\\n' | grep -x -e icanon -e -icanon";
        {
            PrintCapture capture;
            EXPECT_EQ(KlRunCommand(command.c_str()), 0);
            EXPECT_EQ(capture.Joined(), "icanon\n");
        }
        EXPECT_EQ(KlKeyboardReaderRunning(), c.reading ? 1 : 0);
        EXPECT_EQ((pty.Mode().c_lflag & ICANON) == 0, c.reading) << "raw again only for a reader";

        KlKeyboardReaderStop();
        EXPECT_EQ(KlKeyboardReaderRunning(), 0);
        KlvAnchor.firstWindow = 0;
        klcon::TermAttach(STDIN_FILENO, STDOUT_FILENO);
    }
    KloPopLevels(1);
}

} // namespace
