// tupapatch: replaces whole template sectors by the contents of a file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "args/klo.h"
#include "frame.h"
#include "output/klprint.h"
#include "output/kltrace.h"

// The build-time defaults: replacement file and recognition pattern (a short
// word, an equals sign and a single quote).
#ifndef TUPA_DEFAULT_REPLACEMENT
#define TUPA_DEFAULT_REPLACEMENT "tupa.new"
#endif
#ifndef TUPA_DEFAULT_PATTERN
#define TUPA_DEFAULT_PATTERN "TEMPLATE='"
#endif

namespace {

// The usage shows the default pattern without its final quote.
constexpr size_t kShownPattern = sizeof TUPA_DEFAULT_PATTERN - 2;
const char kReplacementLine[] =
    "   replacement = New file to replace the template, default '" TUPA_DEFAULT_REPLACEMENT "'";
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

// The first quote that makes a sector a template may stand from this byte on.
constexpr size_t kQuoteFrom = 10;

// Reads the first bytes of the replacement; -1 when it cannot be read.
ssize_t readReplacement(const char *name, uint8_t *buffer) {
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    size_t got = 0;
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

struct Template {
    const char *image = "";
    const char *pattern = "";
    const char *replacementName = "";
    uint8_t replacement[PATCH_SECTOR_SIZE] = {};

    // Once the image is open: the replacement, at most one sector of it.
    static int prepare(void *self) {
        auto &me = *static_cast<Template *>(self);
        memset(me.replacement, 0, sizeof me.replacement);
        ssize_t got = readReplacement(me.replacementName, me.replacement);
        if (got < 0) {
            KlPrint("\nReplacement file '%s' not found!\n", me.replacementName);
            return PATCH_EXIT_NOT_FOUND;
        }
        if (got <= static_cast<ssize_t>(kQuoteFrom)) {
            KlPrint("\nReplacement file '%s' is invalid (too small)!\n", me.replacementName);
            return PATCH_EXIT_INVALID;
        }
        KL_TRACE(70, "Starting '%s' template replacement in '%s' with '%s'\n", me.pattern, me.image,
                 me.replacementName);
        return PATCH_EXIT_OK;
    }

    static bool test(void *self, uint8_t *sector, const uint8_t *) {
        auto &me = *static_cast<Template *>(self);
        if (!memchr(sector + kQuoteFrom, '\'', PATCH_SECTOR_SIZE - kQuoteFrom)) return false;
        memcpy(sector, me.replacement, PATCH_SECTOR_SIZE);
        return true;
    }

    static void report(void *self, uint64_t offset) {
        auto &me = *static_cast<Template *>(self);
        KlPrint("Replaced \"%s\" template at offset %8.8lx by '%s' contents\n", me.pattern,
                static_cast<unsigned long>(offset), me.replacementName);
    }
};

int run(const PatchTool &tool) {
    int count = KloArgumentCount(KLO_FIRST);
    Template patch;
    patch.image = KloArgument(KLO_FIRST, 1);
    patch.replacementName = count >= 3 ? KloArgument(KLO_FIRST, 2) : TUPA_DEFAULT_REPLACEMENT;
    patch.pattern = count >= 4 ? KloArgument(KLO_FIRST, 3) : TUPA_DEFAULT_PATTERN;

    int exitCode = PATCH_EXIT_OK;
    if (patch.pattern[0] == 0) {
        // An empty pattern would overwrite every sector that holds a quote.
        KlPrint("\nThe recognition pattern must not be empty!\n");
        exitCode = PATCH_EXIT_INVALID;
    } else if (strlen(patch.pattern) > PATCH_SECTOR_SIZE) {
        KlPrint("\nPattern is longer than a sector (%d bytes)!\n", PATCH_SECTOR_SIZE);
        exitCode = PATCH_EXIT_INVALID;
    } else {
        PatchSectorPatcher patcher{patch.pattern,     PatchSectorPatcher::Mode::AtStart,
                                   Template::prepare, Template::test,
                                   Template::report,  &patch};
        uint32_t replaced = 0;
        exitCode = PatchImage(patch.image, patcher, tool.displayName, &replaced);
        if (exitCode == PATCH_EXIT_OK)
            KlPrint("\nReplaced %lu occurences of the \"%s\" template in image '%s'\nby the "
                    "replacement file in '%s'\n",
                    static_cast<unsigned long>(replaced), patch.pattern, patch.image,
                    patch.replacementName);
    }
    KlPrint("\n");
    return exitCode;
}

} // namespace

int main(int argc, char **argv) {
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
    return PatchMain(argc, argv, tool);
}
