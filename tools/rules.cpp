/*
 * Implements the three rules declared in rules.h. Each setup keeps the caller's strings by
 * pointer, without copying them, and rejects bad parameters with PATCH_EXIT_INVALID after printing
 * why. patcher() then packs the pattern, a search mode and plain functions that get the rule back
 * through a void pointer into a PatchSectorPatcher, so setup has to run first. The prepare step
 * builds the statement's new text or loads the replacement sector, the test step changes one
 * sector in place, and printLine and describeLine both format their line through the rule's
 * describe.
 */
#include "rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/klprint.h"
#include "output/kltrace.h"

namespace {

// A pattern of exactly PATCH_SECTOR_SIZE bytes still passes and one byte more fails, since a match
// has to lie wholly inside one sector.
bool patternFits(const char *pattern) {
    if (strlen(pattern) <= PATCH_SECTOR_SIZE) return true;
    KlPrint("\nPattern is longer than a sector (%d bytes)!\n", PATCH_SECTOR_SIZE);
    return false;
}

// These three templates turn a rule type into the function pointers that PatchSectorPatcher takes,
// casting self back to that rule.
template <typename Rule> bool statementTest(void *self, uint8_t *sector, const uint8_t *found) {
    return PatchStatement::test(&static_cast<Rule *>(self)->statement, sector, found);
}

template <typename Rule> void printLine(void *self, uint64_t offset) {
    // describe writes through snprintf, so a longer line is cut to PATCH_LINE_SIZE - 1 characters
    // instead of overrunning the buffer.
    char line[PATCH_LINE_SIZE];
    static_cast<Rule *>(self)->describe(offset, line, sizeof line);
    KlPrint("%s", line);
}

template <typename Rule> void describeLine(void *self, uint64_t offset, char *line, size_t size) {
    static_cast<Rule *>(self)->describe(offset, line, size);
}

// Reads the first bytes of the replacement; -1 when it cannot be read.
ssize_t readReplacement(const char *name, uint8_t *buffer) {
    // O_NONBLOCK keeps open from waiting on a FIFO; the S_ISREG test below then turns any such
    // file away.
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    size_t got = 0;
    // Collects at most one sector, retrying interrupted and short reads; end of file stops early,
    // and a longer file gives only its first PATCH_SECTOR_SIZE bytes.
    while (got < PATCH_SECTOR_SIZE) {
        ssize_t n = read(fd, buffer + got, PATCH_SECTOR_SIZE - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return static_cast<ssize_t>(got);
}

} // namespace

// ---- menu default ----------------------------------------------------------------

int PatchMenuDefault::setup(const char *imageName, const char *valueText, const char *patternText) {
    image = imageName;
    pattern = patternText;
    // Only the first character counts: "12" becomes "1".
    value[0] = valueText[0];
    value[1] = 0;
    // Both checks run before any file is opened; either failure makes PatchRunRule skip
    // PatchImage.
    if (!PatchCheckPrintable("Value", value)) return PATCH_EXIT_INVALID;
    if (!patternFits(pattern)) return PATCH_EXIT_INVALID;
    return PATCH_EXIT_OK;
}

PatchSectorPatcher PatchMenuDefault::patcher() {
    // Builds the new text once the image is open.
    auto prepare = [](void *self) {
        auto &me = *static_cast<PatchMenuDefault *>(self);
        KL_TRACE(70, "Starting '%s' def replacement in '%s' with '%s'\n", me.pattern, me.image,
                 me.value);
        // snprintf returns the length it produced, e.g. value "3" gives "MENUDEFAULT=3" and a
        // newLength of 13.
        me.statement.newLength = static_cast<size_t>(snprintf(
            me.statement.newText, sizeof me.statement.newText, "%s%s", kKeyword, me.value));
        return static_cast<int>(PATCH_EXIT_OK);
    };
    return PatchSectorPatcher{pattern,
                              PatchSectorPatcher::Mode::Anywhere,
                              prepare,
                              statementTest<PatchMenuDefault>,
                              printLine<PatchMenuDefault>,
                              this,
                              describeLine<PatchMenuDefault>};
}

void PatchMenuDefault::describe(uint64_t offset, char *line, size_t size) const {
    char shown[PATCH_SHOWN_SIZE];
    // Offsets print as at least eight hex digits: 0x1a00 shows as 00001a00.
    snprintf(line, size, "Updated '%s' at offset %8.8lx to use value '%s'\n",
             PatchShowText(shown, sizeof shown, statement.oldStatement),
             static_cast<unsigned long>(offset), value);
}

void PatchMenuDefault::summary(uint32_t replaced) const {
    KlPrint("\nReplaced %lu occurences of '%s' in image '%s'\nby value '%s'\n",
            static_cast<unsigned long>(replaced), kKeyword, image, value);
}

// ---- keyboard language ---------------------------------------------------------------

int PatchKeyboard::setup(const char *imageName, const char *languageText, const char *patternText) {
    image = imageName;
    language = languageText;
    pattern = patternText;
    if (!PatchCheckPrintable("Language", language)) return PATCH_EXIT_INVALID;
    // kMaxLanguage leaves room for "keyb " (5), "\r\nREM " (6) and the zero (1), so the snprintf
    // in prepare never truncates.
    if (strlen(language) > kMaxLanguage) {
        KlPrint("\nLanguage '%.20s...' is too long, at most %zu characters are allowed!\n",
                language, kMaxLanguage);
        return PATCH_EXIT_INVALID;
    }
    if (!patternFits(pattern)) return PATCH_EXIT_INVALID;
    return PATCH_EXIT_OK;
}

PatchSectorPatcher PatchKeyboard::patcher() {
    auto prepare = [](void *self) {
        auto &me = *static_cast<PatchKeyboard *>(self);
        KL_TRACE(70, "Starting '%s' lng replacement in '%s' with '%s'\n", me.pattern, me.image,
                 me.language);
        me.statement.newLength = static_cast<size_t>(snprintf(
            me.statement.newText, sizeof me.statement.newText, "keyb %s\r\nREM ", me.language));
        return static_cast<int>(PATCH_EXIT_OK);
    };
    return PatchSectorPatcher{pattern,
                              PatchSectorPatcher::Mode::Anywhere,
                              prepare,
                              statementTest<PatchKeyboard>,
                              printLine<PatchKeyboard>,
                              this,
                              describeLine<PatchKeyboard>};
}

void PatchKeyboard::describe(uint64_t offset, char *line, size_t size) const {
    char shown[PATCH_SHOWN_SIZE];
    snprintf(line, size, "Updated '%s' at offset %8.8lx to use language '%s'\n",
             PatchShowText(shown, sizeof shown, statement.oldStatement),
             static_cast<unsigned long>(offset), language);
}

void PatchKeyboard::summary(uint32_t replaced) const {
    KlPrint("\nReplaced %lu occurences of 'KEYB xx' in image '%s'\nby language '%s'\n",
            static_cast<unsigned long>(replaced), image, language);
}

// ---- template sector --------------------------------------------------------------------

int PatchTemplate::setup(const char *imageName, const char *replacementFile,
                         const char *patternText) {
    image = imageName;
    replacementName = replacementFile;
    pattern = patternText;
    if (pattern[0] == 0) {
        // An empty pattern would overwrite every sector that holds a quote.
        KlPrint("\nThe recognition pattern must not be empty!\n");
        return PATCH_EXIT_INVALID;
    }
    if (!patternFits(pattern)) return PATCH_EXIT_INVALID;
    return PATCH_EXIT_OK;
}

PatchSectorPatcher PatchTemplate::patcher() {
    // Once the image is open: the replacement, at most one sector of it.
    auto prepare = [](void *self) {
        auto &me = *static_cast<PatchTemplate *>(self);
        // Zeroing first pads a short file: a 100-byte file leaves bytes 100 to 511 of the
        // replacement zero.
        memset(me.replacement, 0, sizeof me.replacement);
        ssize_t got = readReplacement(me.replacementName, me.replacement);
        if (got < 0) {
            KlPrint("\nReplacement file '%s' not found!\n", me.replacementName);
            return static_cast<int>(PATCH_EXIT_NOT_FOUND);
        }
        // The file has to reach past kQuoteFrom: 10 bytes are refused, 11 are accepted.
        if (got <= static_cast<ssize_t>(kQuoteFrom)) {
            KlPrint("\nReplacement file '%s' is invalid (too small)!\n", me.replacementName);
            return static_cast<int>(PATCH_EXIT_INVALID);
        }
        KL_TRACE(70, "Starting '%s' template replacement in '%s' with '%s'\n", me.pattern, me.image,
                 me.replacementName);
        return static_cast<int>(PATCH_EXIT_OK);
    };
    auto test = [](void *self, uint8_t *sector, const uint8_t *) {
        auto &me = *static_cast<PatchTemplate *>(self);
        // Without a single quote somewhere from byte kQuoteFrom to the sector's end the sector is
        // not a template and stays untouched; with one, all PATCH_SECTOR_SIZE bytes are
        // overwritten.
        if (!memchr(sector + kQuoteFrom, '\'', PATCH_SECTOR_SIZE - kQuoteFrom)) return false;
        memcpy(sector, me.replacement, PATCH_SECTOR_SIZE);
        return true;
    };
    return PatchSectorPatcher{
        pattern, PatchSectorPatcher::Mode::AtStart, prepare, test, printLine<PatchTemplate>,
        this,    describeLine<PatchTemplate>};
}

void PatchTemplate::describe(uint64_t offset, char *line, size_t size) const {
    // The line names the pattern and the file, not the sector's old bytes.
    snprintf(line, size, "Replaced \"%s\" template at offset %8.8lx by '%s' contents\n", pattern,
             static_cast<unsigned long>(offset), replacementName);
}

void PatchTemplate::summary(uint32_t replaced) const {
    KlPrint("\nReplaced %lu occurences of the \"%s\" template in image '%s'\nby the "
            "replacement file in '%s'\n",
            static_cast<unsigned long>(replaced), pattern, image, replacementName);
}
