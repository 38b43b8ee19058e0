// tupapatch: replaces whole template sectors by the contents of a file.
#include <cstdio>
#include <cstring>

#include "frame.h"
#include "rules.h"

namespace {

// The usage shows the default pattern without its final quote.
constexpr size_t kShownPattern = sizeof TUPA_DEFAULT_PATTERN - 2;
const char kReplacementLine[] =
    "   replacement = New file to replace the template, default '" TUPA_DEFAULT_REPLACEMENT "'";
// Filled at startup in main; snprintf cuts any longer text to fit these 100 bytes.
char patternLine[100];

const char *kUsage[] = {
    "   imagefile  [replacement  [pattern]]",
    "",
    "   imagefile   = Binary image file, diskette or ISO",
    kReplacementLine,
    patternLine,
    "",
    "   Pre-Requisites (met by RAW diskette and ISO CDROM images):",
    " * Templates in image and the replacement must be < 512 bytes",
    " * Templates must be at 512 byte boundaries in the image, they must start",
    "   with the pattern, and contain a ' char somewhere after position 10.",
    PATCH_OPTION_LINES,
    nullptr,
};

int run(const PatchTool &tool) {
    PatchTemplate rule;
    // Each call builds a fresh PatchTemplate and hands it the Tupa defaults for the replacement
    // file and pattern.
    return PatchRunRule(rule, tool, TUPA_DEFAULT_REPLACEMENT, TUPA_DEFAULT_PATTERN);
}

} // namespace

int main(int argc, char **argv) {
    // Must run before PatchMain, since kUsage points at patternLine and the usage would otherwise
    // show an empty line; the %.*s precision counts sizeof minus the terminating NUL and the final
    // quote, so a 3-character pattern ending in a quote shows 2 characters.
    snprintf(patternLine, sizeof patternLine,
             "   pattern     = Recognition pattern for template, default '%.*s'",
             static_cast<int>(kShownPattern), TUPA_DEFAULT_PATTERN);
    static const PatchTool tool = {
        "TUPATRACE",
        "Tupa",
        "Tupa-OS/2 ",
        "1.03 29-08-2008",
        "Replace a template-file (or sector) in a binary image by another one.",
        "Tupa Logfile",
        "tupa",
        kUsage,
        run,
    };
    // PatchMain's result becomes the process exit code.
    return PatchMain(argc, argv, tool);
}
