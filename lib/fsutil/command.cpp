// External commands: /bin/sh -c started with posix_spawn, its standard output
// and error captured through a pipe and printed line by line with KlPrint.
#include "fsutil/klcommand.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "args/klo.h"
#include "console/klanchor.h"
#include "console/klinput.h"
#include "output/klprint.h"
#include "output/klprompt.h"
#include "output/kltrace.h"
#include "windows/klv.h"

extern char **environ;

const char KlTrustedCommands[] =
    " DIR CD DEL REN RENAME ATTRIB SET TYPE MODE CLS CHCP HELP MOVE COPY ";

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
constexpr size_t kReadChunk = 16384;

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

// An empty first word (an empty text, or one starting with a blank) is no word of the list.
bool TrustedWord(const std::string &word) {
    return word.size() > 2 && word[1] != ' ' &&
           std::strstr(KlTrustedCommands, word.c_str()) != nullptr;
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

bool AskToRun(const char *command) {
    std::string word = CommandWord(command);
    // A harmless first word followed by a second command: the whole text is
    // what is not trusted.
    std::string shown = TrustedWord(word) ? std::string(command) : ShownWord(word);
    std::string question;
    question += KL_COL(0x0C);
    question += shown;
    question += KL_RESET;
    question += " is not a trusted command!\nAre you sure you want to have :\n\n";
    question += KL_COL(0x0A);
    question += command;
    question += KL_RESET;
    question += "\n\nexecuted as an external command ? [Y/N] : ";
    return KlConfirm(KL_COMMAND_HELP_ID, 0, question.c_str()) != 0;
}

// Hands on the collected bytes as a line, and starts a new one.
void FlushLine(std::string &line) {
    if (line.empty()) return;
    KlCaptureLine(line.c_str());
    line.clear();
}

} // namespace

int KlCommandTrusted(const char *command) {
    if (command == nullptr || HoldsShellControl(command)) return 0;
    return TrustedWord(CommandWord(command)) ? 1 : 0;
}

void KlCaptureLine(const char *line) {
    KlPrint("%s", line);
}

void KlCaptureReader(KlCaptureHandles *handles) {
    std::string line;
    line.reserve(KL_CAPTURE_LINE_SIZE);
    char chunk[kReadChunk];
    for (;;) {
        ssize_t got = read(handles->readFd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; i++) {
            char c = chunk[i];
            if (c == '\r' || c == 0) continue;
            line += c;
            if (c == '\n' || line.size() >= KL_CAPTURE_LINE_SIZE - 1) FlushLine(line);
        }
    }
    FlushLine(line);
}

int32_t KlRunCaptured(const char *command) {
    KL_TRACE_ENTER(10, "KlRunCaptured");
    if (command == nullptr) {
        KL_TRACE_RETURN(10, "KlRunCaptured", 207);
        return 207;
    }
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
    if (code == 0)
        code =
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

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
    KL_TRACE(30, "Started '%s' as process %d\n", command, static_cast<int>(child));

    // Only the child holds the write end now: the read ends when the command
    // and everything it started have closed their output.
    writeEnd.Reset();
    KlCaptureHandles handles{readEnd.Get()};
    KlCaptureReader(&handles);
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
