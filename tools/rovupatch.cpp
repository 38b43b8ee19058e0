// rovupatch: replaces the value of the FreeDOS 'MENUDEFAULT=' statement.
#include <cstdio>
#include <cstring>

#include "args/klo.h"
#include "frame.h"
#include "output/klprint.h"
#include "output/kltrace.h"

namespace {

constexpr const char kKeyword[] = "MENUDEFAULT=";
constexpr size_t kKeywordLength = sizeof kKeyword - 1;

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

// The run's texts: the new value (one character, or empty), image and pattern.
char value[2] = {};
const char *image = "";
const char *pattern = "";

PatchStatement statement{kKeyword, kKeywordLength + 1, false};

// Builds the new text once the image is open.
int prepare(void *) {
    KL_TRACE(70, "Starting '%s' def replacement in '%s' with '%s'\n", pattern, image, value);
    statement.newLength = static_cast<size_t>(
        snprintf(statement.newText, sizeof statement.newText, "%s%s", kKeyword, value));
    return PATCH_EXIT_OK;
}

void report(void *, uint64_t offset) {
    char shown[PATCH_SHOWN_SIZE];
    KlPrint("Updated '%s' at offset %8.8lx to use value '%s'\n",
            PatchShowText(shown, sizeof shown, statement.oldStatement),
            static_cast<unsigned long>(offset), value);
}

int run(const PatchTool &tool) {
    int count = KloArgumentCount(KLO_FIRST);
    image = KloArgument(KLO_FIRST, 1);
    const char *argument = count >= 3 ? KloArgument(KLO_FIRST, 2) : "0";
    pattern = count >= 4 ? KloArgument(KLO_FIRST, 3) : "!MENUCOLOR=";
    KL_TRACE(70, "img: '%s' def: '%s' pat: '%s'\n", image, argument, pattern);

    int exitCode = PATCH_EXIT_OK;
    value[0] = argument[0];
    if (!PatchCheckPrintable("Value", value)) {
        exitCode = PATCH_EXIT_INVALID;
    } else if (strlen(pattern) > PATCH_SECTOR_SIZE) {
        KlPrint("\nPattern is longer than a sector (%d bytes)!\n", PATCH_SECTOR_SIZE);
        exitCode = PATCH_EXIT_INVALID;
    } else {
        PatchSectorPatcher patcher{pattern, PatchSectorPatcher::Mode::Anywhere,
                                   prepare, PatchStatement::test,
                                   report,  &statement};
        uint32_t replaced = 0;
        exitCode = PatchImage(image, patcher, tool.displayName, &replaced);
        if (exitCode == PATCH_EXIT_OK)
            KlPrint("\nReplaced %lu occurences of '%s' in image '%s'\nby value '%s'\n",
                    static_cast<unsigned long>(replaced), kKeyword, image, value);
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
