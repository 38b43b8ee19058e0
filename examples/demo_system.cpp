// kelvra-demo scenes: external commands and the screen-size check.
#include <string>

#include "console/klscreen.h"
#include "console/klscreensize.h"
#include "demo.h"
#include "fsutil/klcommand.h"
#include "output/klprint.h"

namespace {

// The scene's arguments joined by blanks: the command text. Quote a command
// that has options of its own ('ls -l'), or the demo takes them as its own.
bool CommandText(int argc, char **argv, std::string &command) {
    if (argc < 2) {
        KlPrint("%s: which command? Usage: kelvra-demo %s 'COMMAND'\n", argv[0], argv[0]);
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command += ' ';
        command += argv[i];
    }
    return true;
}

// The command through the shell after the trust question; its result is the
// exit status.
int RunScene(int argc, char **argv) {
    std::string command;
    if (!CommandText(argc, argv, command)) return 207;
    return KlRunCommand(command.c_str());
}

// The command through the shell, no question; its output captured.
int CaptureScene(int argc, char **argv) {
    std::string command;
    if (!CommandText(argc, argv, command)) return 207;
    return KlRunCaptured(command.c_str());
}

// The check that runs before a desktop is created, then the size it left.
int LinesScene(int argc, char **argv) {
    if (argc > 1) {
        KlPrint("%s takes no arguments (options: -W[:lines], -b)\n", argv[0]);
        return 207;
    }
    KlLimitScreenLines(nullptr, nullptr);
    KlPrint("Screen: %d columns, %d lines\n", KlScreenColumns(), KlScreenRows());
    return 0;
}

} // namespace

const DemoScene DemoSystemScenes[] = {
    {"run", "'COMMAND'", "run a shell command, asking first unless it is trusted (-b: never)",
     RunScene},
    {"capture", "'COMMAND'", "run a shell command without asking; its output captured",
     CaptureScene},
    {"lines", "[-W[:lines]]", "offer to shrink a terminal of more than 75 (-W: lines + 2) lines",
     LinesScene},
    {nullptr, nullptr, nullptr, nullptr},
};
