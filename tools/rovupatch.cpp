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
constexpr size_t kTextSize = 84;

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
    "",
    " -123[t][s][n] = set trace level to 123, Application internal function trace;",
    "                 [t]imestamp lines; trace to [s]creen too; [n]o tracefile",
    "",
    " -?            = help on executable commandline switches (this text)",
    " -7            = Use 7-bit ASCII only (no 'graphic' characters)",
    " -a            = switch off usage of ANSI escape characters for color",
    " -l:logfile    = start logging immediately to 'logfile.log'",
    "",
    nullptr,
};

struct MenuDefault {
    char value[2] = {};             // the new value: one character, or empty
    char newText[kTextSize] = {};   // keyword and value
    char oldStatement[kTextSize] = {};
    size_t newLength = 0;

    // The keyword is taken only with its value character inside the sector:
    // nothing is read or written past the sector's last byte.
    static bool test(void *self, uint8_t *sector, const uint8_t *found) {
        auto &me = *static_cast<MenuDefault *>(self);
        const uint8_t *end = sector + KL_SECTOR_SIZE;
        const uint8_t *keyword = KlMemSearch(found, static_cast<size_t>(end - found), kKeyword);
        if (!keyword || keyword + kKeywordLength + 1 > end) return false;
        memset(me.oldStatement, 0, sizeof me.oldStatement);
        memcpy(me.oldStatement, keyword, kKeywordLength + 1);
        memcpy(sector + (keyword - sector), me.newText, me.newLength);
        return true;
    }

    static void report(void *self, uint64_t offset) {
        auto &me = *static_cast<MenuDefault *>(self);
        char shown[KL_SHOWN_SIZE];
        KlPrint("Updated '%s' at offset %8.8lx to use value '%s'\n",
                KlShowText(shown, sizeof shown, me.oldStatement),
                static_cast<unsigned long>(offset), me.value);
    }
};

int run(const KlPatchTool &tool) {
    int count = KloArgumentCount(KLO_FIRST);
    const char *image = KloArgument(KLO_FIRST, 1);
    const char *value = count >= 3 ? KloArgument(KLO_FIRST, 2) : "0";
    const char *pattern = count >= 4 ? KloArgument(KLO_FIRST, 3) : "!MENUCOLOR=";
    KL_TRACE(70, "img: '%s' def: '%s' pat: '%s'\n", image, value, pattern);

    int exitCode = KL_EXIT_OK;
    MenuDefault patch;
    patch.value[0] = value[0];
    if (!KlCheckPrintable("Value", patch.value)) {
        exitCode = KL_EXIT_INVALID;
    } else if (strlen(pattern) > KL_SECTOR_SIZE) {
        KlPrint("\nPattern is longer than a sector (%d bytes)!\n", KL_SECTOR_SIZE);
        exitCode = KL_EXIT_INVALID;
    } else if (int fd = KlOpenImage(image, &exitCode); fd >= 0) {
        KL_TRACE(70, "Starting '%s' def replacement in '%s' with '%s'\n", pattern, image,
                 patch.value);
        patch.newLength =
            static_cast<size_t>(snprintf(patch.newText, sizeof patch.newText, "%s%s", kKeyword,
                                         patch.value));
        KlSectorPatcher patcher{pattern, KlSectorPatcher::Mode::Anywhere, MenuDefault::test,
                                MenuDefault::report, &patch};
        uint32_t replaced = 0;
        exitCode = KlScanImage(fd, image, patcher, tool.displayName, &replaced);
        int closed = KlCloseImage(fd, image);
        if (exitCode == KL_EXIT_OK) exitCode = closed;
        if (exitCode == KL_EXIT_OK)
            KlPrint("\nReplaced %lu occurences of '%s' in image '%s'\nby value '%s'\n",
                    static_cast<unsigned long>(replaced), kKeyword, image, patch.value);
    }
    KlPrint("\n");
    return exitCode;
}

} // namespace

int main(int argc, char **argv) {
    static const KlPatchTool tool = {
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
    return KlPatchMain(argc, argv, tool);
}
