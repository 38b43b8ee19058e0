// The three patches of the patch programs, as rules that any front end runs:
// rovupatch and sefapatch rewrite a statement at its keyword, tupapatch
// replaces whole template sectors. Each rule checks its parameters, builds
// the sector test for the scan and formats the line printed for a sector
// written, the same for the programs and for patchdesk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "args/klo.h"
#include "frame.h"
#include "output/klprint.h"
#include "output/kltrace.h"

// rovupatch: the one-character value of "MENUDEFAULT=".
struct PatchMenuDefault {
    static constexpr const char *kKeyword = "MENUDEFAULT=";
    static constexpr const char *kDefaultValue = "0";
    static constexpr const char *kDefaultPattern = "!MENUCOLOR=";

    char value[2] = {};
    const char *image = "";
    const char *pattern = "";
    PatchStatement statement{"MENUDEFAULT=", 13, false};

    // Takes the parameters (the value is its first character); prints why
    // they cannot be used and returns an exit code other than 0 then.
    int setup(const char *imageName, const char *valueText, const char *patternText);
    PatchSectorPatcher patcher();
    // The line of a sector written at offset, as printed after the write.
    void describe(uint64_t offset, char *line, size_t size) const;
    // The summary after a scan that ended well.
    void summary(uint32_t replaced) const;
};

// sefapatch: the language of the "keyb " statement.
struct PatchKeyboard {
    static constexpr const char *kDefaultLanguage = "gr";
    static constexpr const char *kDefaultPattern = "sefa replacable";
    // "keyb " + language + "\r\nREM " and the terminating zero fill the text buffer.
    static constexpr size_t kMaxLanguage = PATCH_TEXT_SIZE - 12;

    const char *language = "";
    const char *image = "";
    const char *pattern = "";
    PatchStatement statement{"keyb ", 10, true};

    int setup(const char *imageName, const char *languageText, const char *patternText);
    PatchSectorPatcher patcher();
    void describe(uint64_t offset, char *line, size_t size) const;
    void summary(uint32_t replaced) const;
};

// The build-time defaults of tupapatch: replacement file and recognition
// pattern (a short word, an equals sign and a single quote).
#ifndef TUPA_DEFAULT_REPLACEMENT
#define TUPA_DEFAULT_REPLACEMENT "tupa.new"
#endif
#ifndef TUPA_DEFAULT_PATTERN
#define TUPA_DEFAULT_PATTERN "TEMPLATE='"
#endif

// tupapatch: whole template sectors replaced by the first bytes of a file.
struct PatchTemplate {
    // The first quote that makes a sector a template may stand from this byte on.
    static constexpr size_t kQuoteFrom = 10;

    const char *image = "";
    const char *pattern = "";
    const char *replacementName = "";
    uint8_t replacement[PATCH_SECTOR_SIZE] = {};

    // Checks the pattern; the replacement file is read by the patcher's
    // prepare step, once the image is open.
    int setup(const char *imageName, const char *replacementFile, const char *patternText);
    PatchSectorPatcher patcher();
    void describe(uint64_t offset, char *line, size_t size) const;
    void summary(uint32_t replaced) const;
};

// A program's run: the image, the value and the pattern from the command line
// (the defaults for those not given), the rule set up, the image scanned and
// patched, the summary. With a trace name the three are traced at level 70
// under it. Returns the exit code.
template <class Rule>
int PatchRunRule(Rule &rule, const PatchTool &tool, const char *defaultValue,
                 const char *defaultPattern, const char *traceName = nullptr) {
    const int count = KloArgumentCount(KLO_FIRST);
    const char *image = KloArgument(KLO_FIRST, 1);
    const char *value = count >= 3 ? KloArgument(KLO_FIRST, 2) : defaultValue;
    const char *pattern = count >= 4 ? KloArgument(KLO_FIRST, 3) : defaultPattern;
    if (traceName != nullptr)
        KL_TRACE(70, "img: '%s' %s: '%s' pat: '%s'\n", image, traceName, value, pattern);
    int exitCode = rule.setup(image, value, pattern);
    if (exitCode == PATCH_EXIT_OK) {
        uint32_t replaced = 0;
        exitCode = PatchImage(image, rule.patcher(), tool.displayName, &replaced);
        if (exitCode == PATCH_EXIT_OK) rule.summary(replaced);
    }
    KlPrint("\n");
    return exitCode;
}
