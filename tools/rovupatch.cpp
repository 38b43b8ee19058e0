// rovupatch: replaces the value of the FreeDOS 'MENUDEFAULT=' statement.
#include "args/klo.h"
#include "frame.h"
#include "rules.h"
#include "output/klprint.h"
#include "output/kltrace.h"

namespace {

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
    int count = KloArgumentCount(KLO_FIRST);
    const char *image = KloArgument(KLO_FIRST, 1);
    const char *argument = count >= 3 ? KloArgument(KLO_FIRST, 2) : PatchMenuDefault::kDefaultValue;
    const char *pattern =
        count >= 4 ? KloArgument(KLO_FIRST, 3) : PatchMenuDefault::kDefaultPattern;
    KL_TRACE(70, "img: '%s' def: '%s' pat: '%s'\n", image, argument, pattern);

    static PatchMenuDefault rule;
    int exitCode = rule.setup(image, argument, pattern);
    if (exitCode == PATCH_EXIT_OK) {
        uint32_t replaced = 0;
        exitCode = PatchImage(image, rule.patcher(), tool.displayName, &replaced);
        if (exitCode == PATCH_EXIT_OK) rule.summary(replaced);
    }
    KlPrint("\n");
    return exitCode;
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
