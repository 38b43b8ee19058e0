// rovupatch: replaces the value of the FreeDOS 'MENUDEFAULT=' statement.
#include "frame.h"
#include "rules.h"

namespace {

// Usage lines shown after the program name, ended by nullptr; PATCH_OPTION_LINES splices in the
// option lines that sefapatch's list carries too.
const char *const kUsage[] = {
    "   imagefile  [default [pattern]]",
    "",
    "   imagefile   = Binary image file, diskette or ISO",
    "   default     = Default menu selection 0 .. 9 (parameter defaults to '0')",
    "   pattern     = Recognition pattern for this statemenet, default '!MENUCOLOR='",
    "",
    "   Pre-Requisites (met by Korvo RAW diskette and ISO images):",
    " * MENUDEFAULT statement in config.sys must be in first 512 bytes",
    " * config.sys file must be at 512 byte boundaries in the image",
    PATCH_OPTION_LINES,
    nullptr,
};

int run(const PatchTool &tool) {
    // Static, so the rule whose address patcher() stores as the self pointer keeps one place for
    // the whole run.
    static PatchMenuDefault rule;
    // With one argument the value is "0" and the pattern "!MENUCOLOR="; "def" names the value in
    // the level-70 trace.
    return PatchRunRule(rule, tool, PatchMenuDefault::kDefaultValue,
                        PatchMenuDefault::kDefaultPattern, "def");
}

} // namespace

int main(int argc, char **argv) {
    static const PatchTool tool = {
        "ROVUTRACE",
        "Rovu",
        "Rovu-OS/2 ",
        "1.00 24-05-2010",
        "Replace FreeDOS 'MENUDEFAULT=x' in CDROM-ISO by another value",
        "Rovu Logfile",
        "rovu",
        kUsage,
        run,
    };
    return PatchMain(argc, argv, tool);
}
