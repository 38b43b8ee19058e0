// sefapatch: replaces the language of the FreeDOS 'keyb' statement.
#include <cstdio>
#include <cstring>

#include "args/klo.h"
#include "frame.h"
#include "output/klprint.h"
#include "output/kltrace.h"

namespace {

constexpr const char kKeyword[] = "keyb ";
constexpr size_t kOldLength = 10;
// "keyb " + language + "\r\nREM " and the terminating zero fill the text buffer.
constexpr size_t kMaxLanguage = PATCH_TEXT_SIZE - 12;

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
    PATCH_OPTION_LINES,
    nullptr,
};

// The run's texts.
const char *language = "";
const char *image = "";
const char *pattern = "";

PatchStatement statement{kKeyword, kOldLength, true};

// Builds the new text once the image is open.
int prepare(void *) {
    KL_TRACE(70, "Starting '%s' lng replacement in '%s' with '%s'\n", pattern, image, language);
    statement.newLength = static_cast<size_t>(
        snprintf(statement.newText, sizeof statement.newText, "keyb %s\r\nREM ", language));
    return PATCH_EXIT_OK;
}

void report(void *, uint64_t offset) {
    char shown[PATCH_SHOWN_SIZE];
    KlPrint("Updated '%s' at offset %8.8lx to use language '%s'\n",
            PatchShowText(shown, sizeof shown, statement.oldStatement),
            static_cast<unsigned long>(offset), language);
}

int run(const PatchTool &tool) {
    int count = KloArgumentCount(KLO_FIRST);
    image = KloArgument(KLO_FIRST, 1);
    language = count >= 3 ? KloArgument(KLO_FIRST, 2) : "gr";
    pattern = count >= 4 ? KloArgument(KLO_FIRST, 3) : "sefa replacable";

    int exitCode = PATCH_EXIT_OK;
    if (!PatchCheckPrintable("Language", language)) {
        exitCode = PATCH_EXIT_INVALID;
    } else if (strlen(language) > kMaxLanguage) {
        KlPrint("\nLanguage '%.20s...' is too long, at most %zu characters are allowed!\n",
                language, kMaxLanguage);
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
            KlPrint("\nReplaced %lu occurences of 'KEYB xx' in image '%s'\nby language '%s'\n",
                    static_cast<unsigned long>(replaced), image, language);
    }
    KlPrint("\n");
    return exitCode;
}

} // namespace

int main(int argc, char **argv) {
    static const PatchTool tool = {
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
    return PatchMain(argc, argv, tool);
}
