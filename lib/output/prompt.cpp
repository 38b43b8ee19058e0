// Console prompts: confirmation and notification, on the console or, with a
// desktop, in the message box that the windowing system installs.
#include "output/klprompt.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "console/klinput.h"
#include "console/klscreen.h"
#include "output/kldump.h"
#include "output/klprint.h"

namespace {

constexpr uint32_t kResultOk = 1;
constexpr uint32_t kResultCancel = 2;
constexpr uint32_t kResultYes = 6;

// The answer of a key that has no character of its own (an extended key).
constexpr int kNoCharacter = 0;

KlPromptBoxHandler boxHandler = nullptr;

// Line-end bookkeeping of keys read from a pipe or file; it belongs to the
// input it was taken from and starts afresh when standard input is another.
bool pipeMidLine = false; // an answer was taken from the line being read
bool pipeSkipLf = false;  // the last byte was a CR: a LF right after it belongs to it
dev_t pipeDevice = 0;
ino_t pipeInode = 0;

bool DesktopBox() {
    return KlvAnchor.firstWindow != 0 && boxHandler != nullptr;
}

// The screen-off value for the prompt's own lines: off when a message box
// shows the text and the prompt echo is not asked for, else on.
int PromptScreenOff() {
    return DesktopBox() && KlvAnchor.promptEcho == 0 ? 1 : 0;
}

// Prints a line feed and the text wrapped to width (at least 20) columns.
void PrintWrapped(const std::string &text, int margin) {
    int columns = KlScreenColumns() - margin;
    uint32_t width = static_cast<uint32_t>(columns < 20 ? 20 : columns);
    char **lines = KlSplitLines(text.c_str(), &width, nullptr);
    KlPrint("\n");
    KlPrintLines(lines);
    KlFreeLines(lines);
}

// One byte from standard input; -1 at its end or on a read error.
int ReadInputByte() {
    unsigned char byte = 0;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && errno == EINTR) continue;
        return -1;
    }
}

// A key from standard input when it is not a terminal.
int ReadPipedKey() {
    struct stat input {};
    if (fstat(STDIN_FILENO, &input) == 0 &&
        (input.st_dev != pipeDevice || input.st_ino != pipeInode)) {
        pipeDevice = input.st_dev;
        pipeInode = input.st_ino;
        pipeMidLine = false;
        pipeSkipLf = false;
    }
    for (;;) {
        int byte = ReadInputByte();
        if (byte < 0) {
            pipeMidLine = false;
            pipeSkipLf = false;
            return KL_KEY_ESC;
        }
        bool lf = byte == '\n';
        bool cr = byte == '\r';
        if (lf && pipeSkipLf) {
            pipeSkipLf = false;
            continue;
        }
        pipeSkipLf = cr;
        if (lf || cr) {
            if (pipeMidLine) { // closes the line of an earlier answer
                pipeMidLine = false;
                continue;
            }
            return KL_KEY_ENTER;
        }
        pipeMidLine = true;
        return byte;
    }
}

// One key for a prompt: a character code, kNoCharacter for an extended key,
// or Esc when no key can be read.
int ReadPromptKey() {
    if (!isatty(STDIN_FILENO)) return ReadPipedKey();
    int key = KlReadKey();
    if (key < 0) return KL_KEY_ESC;
    if (key == 0 || key == 0xE0) {
        KlReadKey(); // the scan code belongs to this key stroke
        return kNoCharacter;
    }
    return key & 0xFF;
}

// The text as the message box gets it: escapes removed, cut at "[Y/N]".
std::string BoxText(const std::string &text, bool cutHint) {
    std::string copy = text;
    KlStripEscapes(copy.data());
    copy.resize(strlen(copy.c_str()));
    if (cutHint) {
        size_t hint = copy.find("[Y/N]");
        if (hint != std::string::npos) copy.resize(hint);
    }
    return copy;
}

int ConfirmText(uint32_t helpId, KLVHANDLE owner, const std::string &text) {
    {
        KlScreenOffScope screen;
        KlSetScreenOff(PromptScreenOff());
        PrintWrapped(text, 12);
    }

    int answer;
    int result = 0;
    if (DesktopBox()) {
        std::string shown = BoxText(text, true);
        uint32_t box =
            boxHandler(owner, shown.c_str(), KL_CONFIRM_TITLE, helpId, KL_CONFIRM_BOX_FLAGS);
        if (box == kResultYes || box == kResultOk) {
            answer = 'y';
            result = 1;
        } else if (box == kResultCancel) {
            KlAbortSet();
            KlPrint("Abort");
            answer = '!';
        } else {
            answer = 'n';
        }
    } else if (KlAbortCheck()) {
        KlPrint("Abort");
        answer = '!';
    } else {
        int key = ReadPromptKey();
        if (key == 'Y' || key == 'y' || key == 'J' || key == 'j') {
            answer = key;
            result = 1;
        } else if (key == KL_KEY_ESC) {
            KlAbortSet();
            KlPrint("Abort");
            answer = '!';
        } else {
            answer = key;
        }
    }

    KlScreenOffScope screen;
    KlSetScreenOff(PromptScreenOff());
    if (answer == kNoCharacter)
        KlPrint("\n");
    else
        KlPrint("%c\n", answer);
    return result;
}

int NotifyText(int wait, uint32_t helpId, KLVHANDLE owner, const std::string &text) {
    {
        KlScreenOffScope screen;
        if (wait) KlSetScreenOff(PromptScreenOff());
        PrintWrapped(text, 4);
        KlPrint("\n");
    }
    if (!wait) return 1;

    if (DesktopBox()) {
        std::string shown = BoxText(text, false);
        uint32_t box =
            boxHandler(owner, shown.c_str(), KL_NOTIFY_TITLE, helpId, KL_NOTIFY_BOX_FLAGS);
        KlAbortReset();
        return box == kResultOk ? 1 : 0;
    }
    KlPrint("Press [Space-bar] to continue ...\n");
    return ReadPromptKey() == KL_KEY_ESC ? 0 : 1;
}

std::string Formatted(const char *format, va_list args) {
    char buffer[KL_PROMPT_BUFSIZE];
    if (format == nullptr || vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = 0;
    return buffer;
}

} // namespace

KlPromptBoxHandler KlSetPromptBoxHandler(KlPromptBoxHandler handler) {
    KlPromptBoxHandler previous = boxHandler;
    boxHandler = handler;
    return previous;
}

int KlConfirm(uint32_t helpId, KLVHANDLE owner, const char *text) {
    return ConfirmText(helpId, owner, text != nullptr ? text : "");
}

int KlConfirmF(uint32_t helpId, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Formatted(format, args);
    va_end(args);
    return ConfirmText(helpId, 0, text);
}

int KlConfirmOwnerF(uint32_t helpId, KLVHANDLE owner, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Formatted(format, args);
    va_end(args);
    return ConfirmText(helpId, owner, text);
}

int KlNotify(int wait, uint32_t helpId, KLVHANDLE owner, const char *text) {
    return NotifyText(wait, helpId, owner, text != nullptr ? text : "");
}

int KlNotifyF(int wait, uint32_t helpId, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Formatted(format, args);
    va_end(args);
    return NotifyText(wait, helpId, 0, text);
}

int KlNotifyOwnerF(int wait, uint32_t helpId, KLVHANDLE owner, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Formatted(format, args);
    va_end(args);
    return NotifyText(wait, helpId, owner, text);
}
