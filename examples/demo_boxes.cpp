// Scenes of the message box, the prompt box and the help system:
//   msg TEXT                 a message with OK
//   ask TEXT                 a question with Yes, No and Cancel
//   prompt TEXT [DEFAULT]    a value asked in a prompt box
//   help [ID]                the help viewer, at the windowing help or at a help id
// On a terminal each shows its box on a desktop; with standard input a pipe
// (no terminal) the same question is asked on the console. Each prints
// "result N" with the box's result code when it ends (1 OK, 2 Cancel or Esc,
// 6 Yes, 7 No, 65314 Enter in the prompt's field) and the prompt also
// "value TEXT".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "console/klinput.h"
#include "demo.h"
#include "dialogs/klvhelp.h"
#include "dialogs/klvmsgbox.h"
#include "output/kldump.h"
#include "output/klprint.h"
#include "output/klprompt.h"
#include "windows/klv.h"

namespace {

constexpr uint32_t kPlace = KLVMB_MOVEABLE | KLVMB_CENTRED | KLVMB_LOWERED;
constexpr uint32_t kPromptLength = 60;

bool OnTerminal() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// Outside text (the user's arguments) as it may be printed.
std::string Printable(const char *text) {
    std::vector<char> out(strlen(text) + 1);
    KlPrintableName(out.data(), out.size(), text);
    return out.data();
}

bool StartDesktop() {
    if (KlvInitDesktop(nullptr, nullptr) != 0) return true;
    KlPrint("The desktop could not be started\n");
    return false;
}

int MsgScene(int argc, char **argv) {
    if (argc != 2) {
        KlPrint("usage: msg TEXT\n");
        return 207;
    }
    uint32_t result;
    if (OnTerminal()) {
        if (!StartDesktop()) return 206;
        result = KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, argv[1], " Message ", 0,
                               KLVMB_OK | kPlace);
        KlvTerminateDesktop();
    } else {
        result = KlNotify(1, 0, 0, argv[1]) ? KLVMB_RESULT_OK : KLVMB_RESULT_CANCEL;
    }
    KlPrint("result %u\n", result);
    return 0;
}

int AskScene(int argc, char **argv) {
    if (argc != 2) {
        KlPrint("usage: ask TEXT\n");
        return 207;
    }
    uint32_t result;
    if (OnTerminal()) {
        if (!StartDesktop()) return 206;
        result = KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, argv[1], " Question ", 0,
                               KLVMB_YESNOCANCEL | kPlace);
        KlvTerminateDesktop();
    } else {
        const std::string question = std::string(argv[1]) + " [Y/N] : ";
        if (KlConfirm(0, 0, question.c_str()))
            result = KLVMB_RESULT_YES;
        else
            result = KlAbortCheck() ? KLVMB_RESULT_CANCEL : KLVMB_RESULT_NO;
        KlAbortReset();
    }
    KlPrint("result %u\n", result);
    return 0;
}

int PromptScene(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        KlPrint("usage: prompt TEXT [DEFAULT]\n");
        return 207;
    }
    char value[kPromptLength + 1] = "";
    if (argc == 3) snprintf(value, sizeof value, "%s", argv[2]);
    uint32_t result;
    if (OnTerminal()) {
        if (!StartDesktop()) return 206;
        result = KlvPromptBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, argv[1], " Prompt ", 0,
                              kPlace, kPromptLength, value);
        KlvTerminateDesktop();
    } else {
        result = KlPromptValue(0, kPromptLength, value, "%s", argv[1]) ? KLVMB_RESULT_OK
                                                                       : KLVMB_RESULT_CANCEL;
    }
    KlPrint("result %u\n", result);
    KlPrint("value %s\n", Printable(value).c_str());
    return 0;
}

int HelpScene(int argc, char **argv) {
    if (argc > 2) {
        KlPrint("usage: help [ID]\n");
        return 207;
    }
    uint32_t id = KLV_HELP_SYSTEM;
    if (argc == 2) {
        char *end = nullptr;
        const unsigned long parsed = strtoul(argv[1], &end, 0);
        if (end == argv[1] || *end != 0 || parsed > 0xFFFFFFFFul) {
            KlPrint("help: '%s' is no help id (a number such as 0xFFFF0614)\n",
                    Printable(argv[1]).c_str());
            return 207;
        }
        id = static_cast<uint32_t>(parsed);
    }
    if (!OnTerminal()) {
        // Without a terminal the item is printed; the dialogs module holds
        // the library's help sections.
        KlvInitDialogs();
        const uint32_t rc = KlvPrintHelp(id, 0);
        KlvTermDialogs();
        if (rc != 0) KlPrint("help: no help under 0x%8.8x\n", id);
        return static_cast<int>(rc);
    }
    if (!StartDesktop()) return 206;
    const uint32_t result = KlvShowHelp(id);
    KlvTerminateDesktop();
    KlPrint("result %u\n", result);
    return 0;
}

} // namespace

const DemoScene DemoBoxScenes[] = {
    {"msg", "TEXT", "a message box with OK; prints its result", MsgScene},
    {"ask", "TEXT", "a question with Yes, No and Cancel; prints its result", AskScene},
    {"prompt", "TEXT [DEFAULT]", "a prompt box for a value; prints result and value",
     PromptScene},
    {"help", "[ID]", "the help viewer at the windowing help (or a help id)", HelpScene},
    {nullptr, nullptr, nullptr, nullptr},
};
