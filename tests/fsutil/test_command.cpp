// External commands: the trust rule, and commands run by the real /bin/sh with
// their output captured into the print path.
#include "fsutil/klcommand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "args/klo.h"
#include "console/console_test.h"
#include "console/klanchor.h"
#include "console/klinput.h"
#include "console/klterm.h"
#include "fsutil/command_sandbox.h"
#include "output/kllog.h"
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

// Sets an environment variable for the scope.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    const char *name_;
    bool had_ = false;
    std::string old_;
};

// Standard input is a pipe that is already closed: a question reads its end
// and is answered as Esc ("Abort!"), so nothing asked about runs.
class ClosedInput {
  public:
    ClosedInput() {
        int ends[2];
        if (pipe(ends) != 0) return;
        close(ends[1]);
        saved_ = dup(STDIN_FILENO);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
    }
    ~ClosedInput() {
        if (saved_ < 0) return;
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    ClosedInput(const ClosedInput &) = delete;
    ClosedInput &operator=(const ClosedInput &) = delete;

  private:
    int saved_ = -1;
};

// The words that may run without a question: exactly cd, set and type (the
// shell runs them itself) and dir (a program found in a system directory).
TEST(CommandTrust, FirstWordAndShellControl) {
    ScopedEnv path("PATH", "/usr/bin:/bin");
    struct Case {
        const char *command;
        int trusted;
    };
    const Case cases[] = {
        {"dir", 1},
        {"dir /tmp", 1},
        {"dir -la /tmp", 1},
        {"DIR /tmp", 0}, // upper case: a different program for the shell
        {"Dir", 0},
        {"dirx", 0},
        {"dirx /tmp", 0},
        {"di", 0},
        {"cd /tmp", 1},
        {"set", 1},
        {"type sh", 1},
        {"TYPE sh", 0},
        // DOS words without a Linux meaning, and rename, which runs Perl
        {"del", 0},
        {"del a.img", 0},
        {"rename a b", 0},
        {"ren a b", 0},
        {"mode 80,73", 0},
        {"copy a b", 0},
        {"move a b", 0},
        {"attrib a", 0},
        {"cls", 0},
        {"chcp 437", 0},
        {"help", 0},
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
        // Nothing is expanded into file names unasked.
        {"dir *.img", 0},
        {"dir ?", 0},
        {"dir [a-z]", 0},
        {"cd *", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KlCommandTrusted(c.command), c.trusted) << "'" << c.command << "'";
    EXPECT_EQ(KlCommandTrusted(nullptr), 0);
}

// Adversarial texts run through KlRunCommand with questions answered "no":
// nothing that can change a file or run a planted program runs unasked. The
// harmless ones run for real and change nothing either.
TEST(CommandTrust, NothingThatCanChangeFilesRunsUnasked) {
    kltest::CommandSandbox box;
    ASSERT_TRUE(box.Ok());
    const std::string system = "/usr/bin:/bin";
    const std::string plantedFirst = box.Plant() + ":" + system;
    const std::string plantedLast = system + ":" + box.Plant();
    struct Case {
        const char *what;
        std::string command;
        std::string path;
        int trusted;
    };
    const Case cases[] = {
        {"rename evaluates Perl", "rename 's/a/qx{touch x}/e' a", system, 0},
        {"rename planted", "rename a b", plantedLast, 0},
        {"del", "del a", plantedLast, 0},
        {"DEL", "DEL a", plantedLast, 0},
        {"copy", "copy a b", plantedLast, 0},
        {"COPY", "COPY a b", plantedLast, 0},
        {"move", "move a b", plantedLast, 0},
        {"ren", "ren a b", plantedLast, 0},
        {"attrib", "attrib +r a", plantedLast, 0},
        {"cls", "cls", plantedLast, 0},
        {"chcp", "chcp 437", plantedLast, 0},
        {"help", "help", plantedLast, 0},
        {"mode", "mode 80,25", plantedLast, 0},
        {"a pattern expands to -rf", "rename a b *", system, 0},
        {"dir *", "dir *", system, 0},
        {"dir -*", "dir -*", system, 0},
        {"type ?", "type ?", system, 0},
        {"set [", "set [-]*", system, 0},
        {"dir planted first", "dir", plantedFirst, 0},
        {"dir planted in the current directory", "dir -l", ".:" + system, 0},
        {"an empty entry is the current directory", "dir", ":" + system, 0},
        {"an empty PATH is the current directory", "dir", "", 0},
        {"a relative entry", "dir", "../work:" + system, 0},
        {"upper case is looked up on PATH", "DIR", plantedLast, 0},
        {"CD", "CD /", plantedFirst, 0},
        {"SET", "SET", plantedFirst, 0},
        {"a faked question", "X=1 rm -rf victim\x1b[2K\rX=1 dir", system, 0},
        // Reads only, and PATH cannot replace it.
        {"dir", "dir -la", system, 1},
        {"dir before the planted one", "dir -R", plantedLast, 1},
        {"cd", "cd /", plantedFirst, 1},
        {"cd into the work directory", "cd victim", plantedFirst, 1},
        {"set", "set", plantedFirst, 1},
        {"type", "type rm del", plantedFirst, 1},
    };
    ClosedInput input;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        box.Reset();
        box.UsePath(c.path);
        EXPECT_EQ(KlCommandTrusted(c.command.c_str()), c.trusted) << c.command;
        PrintCapture capture;
        KlRunCommand(c.command.c_str());
        EXPECT_EQ(box.Harm(), "") << c.command;
        const bool asked = capture.Joined().find("is not a trusted command!") != std::string::npos;
        EXPECT_EQ(asked, c.trusted == 0) << capture.Joined();
    }
}

// The question shows every control byte of the command as '?': a command
// cannot erase the line and show another in its place.
TEST(CommandTrust, QuestionShowsControlBytesAsQuestionMarks) {
    ScopedEnv path("PATH", "/usr/bin:/bin");
    ClosedInput input;
    PrintCapture capture;
    EXPECT_EQ(KlRunCommand("X=1 rm -rf victim\x1b[2K\rX=1 dir\x07\x7f"), 0);
    const std::string question = capture.Joined();
    EXPECT_NE(question.find("X=1 rm -rf victim?[2K?X=1 dir??"), std::string::npos) << question;
    EXPECT_EQ(question.find("\x1b[2K"), std::string::npos);
    EXPECT_EQ(question.find_first_of("\r\x07\x7f"), std::string::npos);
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

// The state of a process: its state letter from /proc, or 0 when it is gone.
char ProcessState(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return 0;
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

bool Running(long pid) {
    char state = ProcessState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A command that leaves a daemon holding its output returns when the shell
// ends, with everything the shell printed; the daemon keeps running.
TEST(CommandRun, DaemonHoldingThePipeIsNotWaitedFor) {
    PrintCapture capture;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KlRunCaptured("setsid sleep 30 & echo $!; seq 1 2000 | tail -n 1; exit 4"), 4);
    EXPECT_LT(Seconds(start), 10.0) << "waited for the daemon";
    ASSERT_EQ(capture.texts.size(), 2u) << capture.Joined();
    EXPECT_EQ(capture.texts[1], "2000\n");
    long daemon = std::atol(capture.texts[0].c_str());
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(Running(daemon)) << "the daemon was ended";
    kill(static_cast<pid_t>(daemon), SIGKILL);
}

// The abort ends a long command at once with the abort result: its process
// group ends (a child that ignores SIGTERM too), whichever way the abort
// comes: the abort flag set by another thread, Ctrl-C (SIGINT), or Esc
// taken from the keyboard by the abort check.
TEST(CommandRun, AbortEndsTheCommandsProcessGroup) {
    struct Case {
        const char *name;
        std::function<void()> abort;
    };
    const Case cases[] = {
        {"abort flag", [] { KlAbortSet(); }},
        {"SIGINT", [] { kill(getpid(), SIGINT); }},
        {"Esc",
         [] {
             KlInputEvent esc{0, 0, 0, 0, KL_KEY_ESC};
             KlInputPut(&esc);
         }},
    };
    KlInputStart(); // the Ctrl-C handler
    uintptr_t previous = KlSetAbortThread();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrintCapture capture;
        auto start = std::chrono::steady_clock::now();
        std::thread aborter([&c] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            c.abort();
        });
        int32_t result =
            KlRunCaptured("trap '' TERM; sleep 30 & echo $!; sh -c 'trap \"\" TERM; sleep 40' & "
                          "echo $!; echo started; wait");
        aborter.join();
        EXPECT_EQ(result, 225);
        EXPECT_LT(Seconds(start), 10.0);
        ASSERT_EQ(capture.texts.size(), 4u) << capture.Joined();
        EXPECT_EQ(capture.texts[2], "started\n");
        EXPECT_EQ(capture.texts[3], "The command was aborted by the user!\n");
        for (int i = 0; i < 2; i++) {
            long pid = std::atol(capture.texts[i].c_str());
            ASSERT_GT(pid, 0);
            for (int tries = 0; tries < 100 && Running(pid); tries++)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(Running(pid)) << "process " << pid << " still runs";
        }
        KlAbortReset();
    }
    KlAbortSet();
    KlSetAbortThread();
    {
        // An abort from before the command is not its own.
        PrintCapture capture;
        EXPECT_EQ(KlRunCaptured("echo ran"), 0);
        EXPECT_EQ(capture.Joined(), "ran\n");
    }
    (void)previous;
    KlInputEnd();
}

// No descriptor of the library reaches a command: the log file, the trace
// file and the wake pipe are close-on-exec, so the shell has 0, 1 and 2 only.
TEST(CommandRun, ChildSeesOnlyStandardDescriptors) {
    // Descriptors that the test runner left open are its own, not the library's.
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (dirent *entry = readdir(fds)) {
            int fd = std::atoi(entry->d_name);
            if (fd > 2 && fd != dirfd(fds)) fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        closedir(fds);
    }
    char logName[] = "/tmp/kelvra-command-log-XXXXXX.log";
    int made = mkstemps(logName, 4);
    ASSERT_GE(made, 0);
    close(made);
    ASSERT_EQ(KlLogOpen(logName, 0), 1);
    KlInputStart();
    {
        PrintCapture capture;
        EXPECT_EQ(KlRunCaptured("ls /proc/$$/fd; :"), 0);
        EXPECT_EQ(capture.Joined(), "0\n1\n2\n");
    }
    KlInputEnd();
    KlLogOpen("", 0);
    std::ifstream log(logName, std::ios::binary);
    std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("0\r\n1\r\n2\r\n"), std::string::npos) << logged;
    unlink(logName);
}

} // namespace
