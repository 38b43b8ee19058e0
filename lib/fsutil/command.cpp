// External commands: /bin/sh -c started with posix_spawn, its standard output
// and error captured through a pipe and printed line by line with KlPrint.
#include "fsutil/klcommand.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "args/klo.h"
#include "console/klanchor.h"
#include "console/klinput.h"
#include "output/kldump.h"
#include "output/klprint.h"
#include "output/klprompt.h"
#include "output/kltrace.h"
#include "windows/klv.h"

extern char **environ;

const char KlTrustedCommands[] = " cd dir set type ";

const char KlCommandHelpTitle[] = "External command confirmation";

const char *const KlCommandHelpLines[] = {
    "",
    " Untrusted external command!",
    "",
    " This is to acknowledge that you want the displayed command to",
    " be executed, knowing it is not in the list of trusted commands.",
    "",
    " It is likely that you just made a typing error ...",
    "",
    "",
    "",
    "",
    "",
    nullptr,
};

namespace {

constexpr char kShell[] = "/bin/sh";
// Characters of the command text that are looked at for its first word.
constexpr size_t kWordLookAt = 19;
// Characters that let the shell run more than the first command, or feed it
// from elsewhere: separators, pipes, substitutions, redirections, line breaks.
constexpr char kShellControl[] = ";&|$()<>`\n\r";
// Characters that make the shell expand file names: what a pattern expands
// to (a file named "-rf") is not what the user typed.
constexpr char kShellGlob[] = "*?[";
// Trusted words that the shell runs itself, before any PATH lookup; the
// other trusted words name programs.
constexpr char kShellBuiltins[] = " cd set type ";
constexpr size_t kReadChunk = 16384;
// How often the wait for a command looks at the abort check.
constexpr int kAbortPollMs = 50;
// After the abort: how long the command's process group has to end on
// SIGTERM before it is killed.
constexpr int kTermGraceMs = 500;

// Closes the descriptor when the scope ends.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// " WORD ": a blank, the first word of the command (looked for within its
// first characters) in upper case, and a blank, so that it matches only a
// whole word of the trusted list.
std::string CommandWord(const char *command) {
    std::string word = " ";
    for (size_t i = 0; i < kWordLookAt && command[i] != 0; i++) {
        char c = command[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        word += c;
        if (c == ' ') break;
    }
    if (word.back() != ' ') word += ' ';
    return word;
}

// The first word exactly as the shell gets it: up to the first blank, when
// it ends within the characters looked at. Empty for a text that starts
// with a blank.
std::string FirstWord(const char *command) {
    size_t length = 0;
    while (length < kWordLookAt && command[length] != 0 && command[length] != ' ')
        length++;
    if (length == kWordLookAt && command[length] != 0 && command[length] != ' ') return {};
    return std::string(command, length);
}

bool IsListed(const char *list, const std::string &word) {
    if (word.empty()) return false;
    const std::string padded = " " + word + " ";
    return std::strstr(list, padded.c_str()) != nullptr;
}

// True when nobody but root can change the file or directory at path, nor
// anything on the way to it: every directory from "/" down, as written and
// as resolved, is owned by root and writable by neither group nor others. A
// part that does not exist (yet) can only be made by the owner of the
// directory above it, which has been checked.
bool RootOnly(const std::string &path) {
    auto check = [](const std::string &whole) {
        size_t end = 0; // the end of the part looked at: "/", "/usr", "/usr/bin", ...
        for (;;) {
            const std::string part = end == 0 ? std::string("/") : whole.substr(0, end);
            struct stat status {};
            if (stat(part.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
            if (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
            if (end == whole.size()) return true;
            end = whole.find('/', end + 1);
            if (end == std::string::npos) end = whole.size();
        }
    };
    if (path.empty() || path[0] != '/' || !check(path)) return false;
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return errno == ENOENT || errno == ENOTDIR;
    const bool safe = check(resolved);
    std::free(resolved);
    return safe;
}

// True when the shell's search for the program name along PATH ends in a
// file that only root can change, and every directory searched before it
// is root's too (a program planted there later would be found first). The
// shell runs the first regular file with execute permission.
bool SystemProgram(const std::string &name) {
    const char *path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string current;
    const std::string_view entries(path);
    size_t start = 0;
    for (;;) {
        const size_t end = entries.find(':', start);
        std::string directory(entries.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (directory.empty()) directory = ".";
        if (directory[0] != '/') {
            if (current.empty()) {
                char *here = getcwd(nullptr, 0);
                if (here == nullptr) return false;
                current = here;
                std::free(here);
            }
            directory = current + "/" + directory;
        }
        if (!RootOnly(directory)) return false;
        const std::string candidate = directory + "/" + name;
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return RootOnly(candidate);
        }
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

bool HoldsShellControl(const char *command) {
    return std::strpbrk(command, kShellControl) != nullptr;
}

// The word as the question shows it: without the blanks around it.
std::string ShownWord(const std::string &word) {
    size_t first = word.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    size_t last = word.find_last_not_of(' ');
    return word.substr(first, last - first + 1);
}

// A text as the question shows it: every control byte as '?', so that the
// command cannot move the cursor or erase what the question says.
std::string Shown(const std::string &text) {
    std::string shown(text.size() + 1, '\0');
    KlPrintableName(shown.data(), shown.size(), text.c_str());
    shown.resize(std::strlen(shown.c_str()));
    return shown;
}

bool AskToRun(const char *command) {
    std::string word = CommandWord(command);
    // A trusted first word followed by more than it may run: the whole text
    // is what is not trusted.
    std::string shown =
        IsListed(KlTrustedCommands, FirstWord(command)) ? std::string(command) : ShownWord(word);
    std::string question;
    question += KL_COL(0x0C);
    question += Shown(shown);
    question += KL_RESET;
    question += " is not a trusted command!\nAre you sure you want to have :\n\n";
    question += KL_COL(0x0A);
    question += Shown(command);
    question += KL_RESET;
    question += "\n\nexecuted as an external command ? [Y/N] : ";
    return KlConfirm(KL_COMMAND_HELP_ID, 0, question.c_str()) != 0;
}

// Splits the command's output into lines and hands each on: a line ends
// after a line feed or at 1023 bytes; carriage returns and zero bytes are
// not stored.
class LineCollector {
  public:
    LineCollector() { line_.reserve(KL_CAPTURE_LINE_SIZE); }
    void Feed(const char *bytes, size_t count) {
        for (size_t i = 0; i < count; i++) {
            const char c = bytes[i];
            if (c == '\r' || c == 0) continue;
            line_ += c;
            if (c == '\n' || line_.size() >= KL_CAPTURE_LINE_SIZE - 1) Flush();
        }
    }
    void Finish() { Flush(); }

  private:
    void Flush() {
        if (line_.empty()) return;
        KlCaptureLine(line_.c_str());
        line_.clear();
    }
    std::string line_;
};

// Reads what the pipe holds now, without waiting (the read end does not
// block). False once the pipe has ended: every writer has closed it.
bool ReadAvailable(int fd, LineCollector &lines) {
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            lines.Feed(chunk, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && errno == EAGAIN;
    }
}

// True once the shell has ended; it is left to be reaped, so that its
// process id, the id of the command's process group, stays taken.
bool ShellEnded(pid_t shell) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(shell), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == shell;
}

// Ends the command's process group: SIGTERM, a short grace for the shell to
// end, then SIGKILL for whatever of the group is left.
void EndProcessGroup(pid_t shell) {
    kill(-shell, SIGTERM);
    for (int waited = 0; waited < kTermGraceMs && !ShellEnded(shell); waited += 10) {
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    kill(-shell, SIGKILL);
}

// Reads the command's output until the pipe ends, or until the shell has
// ended (what later holds the pipe, a daemon it started, is not waited for:
// what is readable then is read, then the pipe is closed), or until the
// abort check reports an abort (Esc, Ctrl-C), which ends the command's
// process group. True for the abort.
bool CaptureUntilEnd(int fd, pid_t shell) {
    LineCollector lines;
    bool aborted = false;
    for (;;) {
        if (!ReadAvailable(fd, lines)) break;
        if (ShellEnded(shell)) {
            ReadAvailable(fd, lines);
            break;
        }
        if (KlAbortCheck()) {
            aborted = true;
            EndProcessGroup(shell);
            ReadAvailable(fd, lines);
            break;
        }
        pollfd ready{fd, POLLIN, 0};
        poll(&ready, 1, kAbortPollMs);
    }
    lines.Finish();
    return aborted;
}

} // namespace

int KlCommandTrusted(const char *command) {
    if (command == nullptr || HoldsShellControl(command)) return 0;
    if (std::strpbrk(command, kShellGlob) != nullptr) return 0;
    const std::string word = FirstWord(command);
    if (!IsListed(KlTrustedCommands, word)) return 0;
    if (IsListed(kShellBuiltins, word)) return 1;
    return SystemProgram(word) ? 1 : 0;
}

void KlCaptureLine(const char *line) {
    KlPrint("%s", line);
}

void KlCaptureReader(KlCaptureHandles *handles) {
    LineCollector lines;
    char chunk[kReadChunk];
    for (;;) {
        ssize_t got = read(handles->readFd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        lines.Feed(chunk, static_cast<size_t>(got));
    }
    lines.Finish();
}

int32_t KlRunCaptured(const char *command) {
    KL_TRACE_ENTER(10, "KlRunCaptured");
    if (command == nullptr) {
        KL_TRACE_RETURN(10, "KlRunCaptured", 207);
        return 207;
    }
    // An abort seen before (an Esc that a message loop took, a Ctrl-C of
    // earlier work) is not this command's.
    KlAbortReset();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        int code = errno;
        KlPrint("Cannot create the pipe for the command output: %s!\n", strerror(code));
        KL_TRACE_RETURN(10, "KlRunCaptured", static_cast<uint32_t>(code));
        return code;
    }
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);

    // The child: standard input from /dev/null, standard output and error
    // into the pipe, the default signal actions and an empty signal mask.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int code = posix_spawn_file_actions_init(&actions);
    if (code != 0) {
        KlPrint("Cannot start '%s': %s!\n", kShell, strerror(code));
        return code;
    }
    code = posix_spawnattr_init(&attributes);
    if (code != 0) {
        posix_spawn_file_actions_destroy(&actions);
        KlPrint("Cannot start '%s': %s!\n", kShell, strerror(code));
        return code;
    }
    sigset_t defaults;
    sigset_t none;
    sigemptyset(&defaults);
    for (int sig :
         {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaults, sig);
    sigemptyset(&none);
    if (code == 0) code = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (code == 0) code = posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 1);
    if (code == 0) code = posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 2);
    if (code == 0) code = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (code == 0) code = posix_spawnattr_setsigmask(&attributes, &none);
    // A process group of its own: an abort ends the command and everything
    // it started, and a Ctrl-C typed at the terminal reaches only us.
    if (code == 0) code = posix_spawnattr_setpgroup(&attributes, 0);
    if (code == 0)
        code = posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    pid_t child = -1;
    if (code == 0) {
        char shell[] = "/bin/sh";
        char option[] = "-c";
        std::string text = command;
        char *argv[] = {shell, option, text.data(), nullptr};
        code = posix_spawn(&child, kShell, &actions, &attributes, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (code != 0) {
        KlPrint("Cannot start '%s': %s!\n", kShell, strerror(code));
        KL_TRACE_RETURN(10, "KlRunCaptured", static_cast<uint32_t>(code));
        return code;
    }
    KL_TRACE(30, "Started '%s' as process %d\n", Shown(command).c_str(), static_cast<int>(child));

    // Only the child holds the write end now. The read end does not block,
    // so that the wait can look at the shell and at the abort check.
    writeEnd.Reset();
    fcntl(readEnd.Get(), F_SETFL, fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);
    const bool aborted = CaptureUntilEnd(readEnd.Get(), child);
    readEnd.Reset();

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    int32_t result;
    if (waited < 0) {
        result = errno;
        KlPrint("Lost track of the command: %s!\n", strerror(result));
    } else if (aborted) {
        KlPrint("The command was aborted by the user!\n");
        result = 225;
    } else if (WIFEXITED(status)) {
        result = WEXITSTATUS(status);
    } else {
        int sig = WTERMSIG(status);
        KlPrint("The command was ended by signal %d (%s)!\n", sig, strsignal(sig));
        result = 128 + sig;
    }
    KL_TRACE_RETURN(10, "KlRunCaptured", static_cast<uint32_t>(result));
    return result;
}

int32_t KlRunCommand(const char *command) {
    KL_TRACE_ENTER(10, "KlRunCommand");
    if (command == nullptr) {
        KL_TRACE_RETURN(10, "KlRunCommand", 207);
        return 207;
    }
    bool ask = !(KloOptionOn(KLO_FIRST, 'b') || KloOptionOn(KLO_CURRENT, 'B') ||
                 KlCommandTrusted(command));
    int32_t result = 0;
    if (!ask || AskToRun(command)) {
        // The command gets the terminal in its own mode: the keyboard reader
        // is stopped meanwhile, and started again when it was running.
        bool reading = KlKeyboardReaderRunning() != 0;
        KlKeyboardReaderStop();
        result = KlRunCaptured(command);
        if (reading) KlKeyboardReaderStart();
    }
    if (KlvAnchor.firstWindow != 0) KlvInvalidateAll();
    KL_TRACE_RETURN(10, "KlRunCommand", static_cast<uint32_t>(result));
    return result;
}
