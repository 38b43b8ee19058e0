// sefapatch: replaces the language of the FreeDOS 'keyb' statement.
#include "frame.h"
#include "rules.h"

namespace {

// Null-terminated usage lines; the language list is only text for the user, as setup checks a
// language just for printability and length.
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

int run(const PatchTool &tool) {
    // Static, so the rule whose address its patcher stores as the self pointer keeps one place for
    // the run.
    static PatchKeyboard rule;
    // No trace name is passed, so the arguments are not traced; a missing language becomes "gr"
    // and a missing pattern "sefa replacable".
    return PatchRunRule(rule, tool, PatchKeyboard::kDefaultLanguage, PatchKeyboard::kDefaultPattern);
}

} // namespace

int main(int argc, char **argv) {
    // The program's description for PatchMain; its last field hands over run, the function that
    // does the work.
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
