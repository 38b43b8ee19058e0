// sefapatch: replaces the language of the FreeDOS 'keyb' statement.
#include <cstdio>
#include <cstring>

#include "args/klo.h"
#include "frame.h"
#include "output/klprint.h"
#include "output/kltrace.h"

namespace {

constexpr const char kKeyword[] = "keyb ";
constexpr size_t kTextSize = 84;
constexpr size_t kOldLength = 10;
// "keyb " + language + "\r\nREM " and the terminating zero fill the text buffer.
constexpr size_t kMaxLanguage = kTextSize - 12;

const char *const kUsage[] = {
    "   imagefile  [language [pattern]]",
    "",
    "   imagefile   = Binary image file, diskette or ISO",
    "   language    = Keyboard language, with optional codepage-nr (default 'gr')",
    "   pattern     = Recognition pattern for this key, default 'sefa replacable'",
    "",
    "      Available KEYB files that come with Korvo (FreeDOS):",
    "",
    "      az ba be bg bg241 bl br br274 cf cf445 cf501 cz cz243 de dk dv eo166",
    "      eo et fo fr fr120 gd gk gk220 gk459 gr gr453 hr hu hu208 hy ir is161",
    "      is it it142 jp ka kk ky la lh lt lt210 lt211 lt212 lt456 lv lv455 mk",
    "      mn mt mt166 nl no pl pl214 po rh ro ro446 ru ru443 sf sg si sk sp sq",
    "      sq448 sr sr450 su sv tl tr tr440 tt uk uk168 ur ur465 us ux uz",
    "",
    "   Pre-Requisites (met by Korvo RAW diskette and ISO CDROM images):",
    " * KEYB statement in autoexec.bat must be in first 512 bytes",
    " * Autoexec.bat file must be at 512 byte boundaries in the image",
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

struct KeybLanguage {
    const char *language = "";
    char newText[kTextSize] = {};
    char oldStatement[kTextSize] = {};
    size_t newLength = 0;

    // A statement whose new text would run past the sector's end is left alone:
    // nothing is read or written outside the sector.
    static bool test(void *self, uint8_t *sector, const uint8_t *found) {
        auto &me = *static_cast<KeybLanguage *>(self);
        const uint8_t *end = sector + KL_SECTOR_SIZE;
        const uint8_t *keyword = KlMemSearch(found, static_cast<size_t>(end - found), kKeyword);
        if (!keyword || keyword + me.newLength > end) return false;
        memset(me.oldStatement, 0, sizeof me.oldStatement);
        memcpy(me.oldStatement, keyword, kOldLength);
        for (size_t i = 0; i < kOldLength; i++)
            if (me.oldStatement[i] == '\r' || me.oldStatement[i] == '\n') me.oldStatement[i] = 0;
        memcpy(sector + (keyword - sector), me.newText, me.newLength);
        return true;
    }

    static void report(void *self, uint64_t offset) {
        auto &me = *static_cast<KeybLanguage *>(self);
        char shown[KL_SHOWN_SIZE];
        KlPrint("Updated '%s' at offset %8.8lx to use language '%s'\n",
                KlShowText(shown, sizeof shown, me.oldStatement),
                static_cast<unsigned long>(offset), me.language);
    }
};

int run(const KlPatchTool &tool) {
    int count = KloArgumentCount(KLO_FIRST);
    const char *image = KloArgument(KLO_FIRST, 1);
    const char *language = count >= 3 ? KloArgument(KLO_FIRST, 2) : "gr";
    const char *pattern = count >= 4 ? KloArgument(KLO_FIRST, 3) : "sefa replacable";

    int exitCode = KL_EXIT_OK;
    KeybLanguage patch;
    patch.language = language;
    if (!KlCheckPrintable("Language", language)) {
        exitCode = KL_EXIT_INVALID;
    } else if (strlen(language) > kMaxLanguage) {
        KlPrint("\nLanguage '%.20s...' is too long, at most %zu characters are allowed!\n",
                language, kMaxLanguage);
        exitCode = KL_EXIT_INVALID;
    } else if (strlen(pattern) > KL_SECTOR_SIZE) {
        KlPrint("\nPattern is longer than a sector (%d bytes)!\n", KL_SECTOR_SIZE);
        exitCode = KL_EXIT_INVALID;
    } else if (int fd = KlOpenImage(image, &exitCode); fd >= 0) {
        KL_TRACE(70, "Starting '%s' lng replacement in '%s' with '%s'\n", pattern, image, language);
        patch.newLength = static_cast<size_t>(
            snprintf(patch.newText, sizeof patch.newText, "keyb %s\r\nREM ", language));
        KlSectorPatcher patcher{pattern, KlSectorPatcher::Mode::Anywhere, KeybLanguage::test,
                                KeybLanguage::report, &patch};
        uint32_t replaced = 0;
        exitCode = KlScanImage(fd, image, patcher, tool.displayName, &replaced);
        int closed = KlCloseImage(fd, image);
        if (exitCode == KL_EXIT_OK) exitCode = closed;
        if (exitCode == KL_EXIT_OK)
            KlPrint("\nReplaced %lu occurences of 'KEYB xx' in image '%s'\nby language '%s'\n",
                    static_cast<unsigned long>(replaced), image, language);
    }
    KlPrint("\n");
    return exitCode;
}

} // namespace

int main(int argc, char **argv) {
    static const KlPatchTool tool = {
        "TUPATRACE",
        "Sefa",
        "Sefa-OS/2 ",
        "1.00 01-01-2008",
        "Replace FreeDOS 'keyb xx' settings in CDROM-ISO by another language.",
        "Sefa Logfile",
        "tupa",
        kUsage,
        run,
    };
    return KlPatchMain(argc, argv, tool);
}
