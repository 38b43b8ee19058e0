#include "frame.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "args/klo.h"
#include "console/klinput.h"
#include "output/kldump.h"
#include "output/kllog.h"
#include "output/klprint.h"
#include "output/kltrace.h"

const char *const PatchNoticeLine = "(c) kelvra developers, free to use";

namespace {

// Errors of the system calls that mean the offset itself was refused.
bool isOffsetError(int error) {
    return error == EINVAL || error == EOVERFLOW;
}

// Writes size bytes at offset with one positioned write. Returns 0, or the
// system's error (EIO for a write that came up short); *written is the number
// of bytes that reached the file.
int writeAt(int fd, const uint8_t *bytes, size_t size, uint64_t offset, size_t *written) {
    *written = 0;
    ssize_t n;
    do
        n = pwrite(fd, bytes, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    *written = static_cast<size_t>(n);
    return *written == size ? 0 : EIO;
}

void traceSector(const char *what, uint64_t sector, uint64_t offset, uint64_t position) {
    KL_TRACE(70, "%s at sector %lu = %8.8lx, ftell:%8.8lx\n", what,
             static_cast<unsigned long>(sector), static_cast<unsigned long>(offset),
             static_cast<unsigned long>(position));
}

// Lets the program test and change a copy of a sector that holds the pattern
// and writes it back. A write that fails part way is undone from a private
// copy of the sector's old bytes, so a sector is either patched as reported or
// left as it was.
int patchSector(int fd, const PatchSectorPatcher &patcher, const PatchScanHooks *hooks,
                const uint8_t *data, const uint8_t *found, uint64_t sector, uint32_t *replaced) {
    std::array<uint8_t, PATCH_SECTOR_SIZE> original;
    memcpy(original.data(), data, original.size());
    std::array<uint8_t, PATCH_SECTOR_SIZE> work = original;
    if (!patcher.test(patcher.self, work.data(), work.data() + (found - data)))
        return PATCH_EXIT_OK;
    uint64_t offset = sector * PATCH_SECTOR_SIZE;
    traceSector("Match", sector, offset, offset + PATCH_SECTOR_SIZE);
    if (hooks && hooks->change) {
        char line[PATCH_LINE_SIZE] = "";
        if (patcher.describe) patcher.describe(patcher.self, offset, line, sizeof line);
        int code = hooks->change(hooks->self, sector, original.data(), work.data(), line);
        if (code == PATCH_EXIT_OK) ++*replaced;
        return code;
    }
    traceSector("Write", sector, offset, offset);
    size_t written = 0;
    int error = writeAt(fd, work.data(), work.size(), offset, &written);
    if (error == 0) {
        patcher.report(patcher.self, offset);
        ++*replaced;
        return PATCH_EXIT_OK;
    }
    // Put back what reached the file; a write within those bytes cannot grow it.
    size_t restored = 0;
    if (written > 0) (void)writeAt(fd, original.data(), written, offset, &restored);
    if (isOffsetError(error)) {
        KlPrint("\nSeek error for write at offset %ld!\n", static_cast<long>(offset));
        return PATCH_EXIT_SEEK;
    }
    KlPrint("\nWrite error at sector %lu!\n", static_cast<unsigned long>(sector));
    return PATCH_EXIT_WRITE;
}

int readError(int error, uint64_t sector) {
    if (isOffsetError(error)) {
        KlPrint("\nSeek error for read at offset %ld!\n",
                static_cast<long>(sector * PATCH_SECTOR_SIZE));
        return PATCH_EXIT_SEEK;
    }
    KlPrint("\nRead error at sector %lu: %s!\n", static_cast<unsigned long>(sector),
            strerror(error));
    return PATCH_EXIT_READ;
}

// The scan: every sector from the start of the image to its end, block by
// block, each with its trace line and the abort check; it ends with the sector
// whose read comes up short or fails.
int scanImage(int fd, PatchImageReader &reader, const PatchSectorPatcher &patcher,
              const char *displayName, uint32_t *replaced, const PatchScanHooks *hooks) {
    const size_t blockSize = reader.blockSize();
    const size_t patternLength = strlen(patcher.pattern);
    int exitCode = PATCH_EXIT_OK;
    uint64_t sector = 0;
    uint64_t blockOffset = 0;
    bool atEnd = false;

    while (!atEnd && exitCode == PATCH_EXIT_OK) {
        const PatchImageBlock block = reader.read(blockOffset);
        const size_t fullSectors = block.length / PATCH_SECTOR_SIZE;
        const size_t steps = fullSectors + (block.length < blockSize ? 1 : 0);
        // Every pattern needs bytes other than zero (a keyword, or a pattern at
        // the sector start), so no sector of a hole can match.
        const size_t testable = block.hole ? 0 : fullSectors;
        std::optional<PatchBlockSearch> search;
        if (testable && patcher.mode == PatchSectorPatcher::Mode::Anywhere)
            search.emplace(block.data, block.data + testable * PATCH_SECTOR_SIZE, patcher.pattern);

        for (size_t i = 0; i < steps; i++, sector++) {
            uint64_t offset = sector * PATCH_SECTOR_SIZE;
            traceSector("Read ", sector, offset, offset);
            if (i < testable) {
                const uint8_t *data = block.data + i * PATCH_SECTOR_SIZE;
                const uint8_t *found = nullptr;
                if (patcher.mode == PatchSectorPatcher::Mode::Anywhere) {
                    found = search->inSector(data);
                } else if (patternLength <= PATCH_SECTOR_SIZE &&
                           memcmp(data, patcher.pattern, patternLength) == 0) {
                    found = data;
                }
                if (found)
                    exitCode = patchSector(fd, patcher, hooks, data, found, sector, replaced);
            } else if (i >= fullSectors) {
                atEnd = true; // the read of this sector came up short, or failed
                if (block.error) exitCode = readError(block.error, sector);
            }
            if (KlAbortCheck()) {
                KlPrint("\n%s aborted by user!\n", displayName);
                exitCode = PATCH_EXIT_ABORTED;
            }
            if (exitCode != PATCH_EXIT_OK || atEnd) break;
        }
        blockOffset += fullSectors * PATCH_SECTOR_SIZE;
        if (hooks && hooks->progress) hooks->progress(hooks->self, blockOffset);
    }
    return exitCode;
}

// Takes the image for this run alone: an exclusive lock of the open file description on the
// whole file, held until the descriptor is closed. Two runs on one image would otherwise read and
// write each other's sectors. False when another run (or any program holding a record lock on
// the file) has it; where the file system has no such locks the run goes on without one.
bool lockImage(int fd, bool readOnly) {
    struct flock lock {};
    lock.l_type = readOnly ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however far the file reaches
    int result;
    do
        result = fcntl(fd, F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    if (result == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    KL_TRACE(10, "Image not locked: %s\n", strerror(errno));
    return true;
}

int openImage(const char *imageName, bool allowReadOnly, bool *readOnly, int *exitCode) {
    struct stat info {};
    if (stat(imageName, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
        KlPrint("\nImagefile '%s' is not a regular file or block device!\n", imageName);
        *exitCode = PATCH_EXIT_NOT_FOUND;
        return -1;
    }
    int fd = open(imageName, O_RDWR | O_CLOEXEC | O_NOCTTY);
    *readOnly = false;
    if (fd < 0 && allowReadOnly && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = open(imageName, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        *readOnly = fd >= 0;
    }
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            KlPrint("\nImagefile '%s' not found!\n", imageName);
        else
            KlPrint("\nImagefile '%s' cannot be opened for update: %s!\n", imageName,
                    strerror(errno));
        *exitCode = PATCH_EXIT_NOT_FOUND;
        return -1;
    }
    // The name may have been replaced between the checks: test what was opened.
    if (fstat(fd, &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode))) {
        close(fd);
        KlPrint("\nImagefile '%s' is not a regular file or block device!\n", imageName);
        *exitCode = PATCH_EXIT_NOT_FOUND;
        return -1;
    }
    if (!lockImage(fd, *readOnly)) {
        close(fd);
        KlPrint("\nImagefile '%s' is in use by another run, nothing was changed!\n", imageName);
        *exitCode = PATCH_EXIT_LOCKED;
        return -1;
    }
    return fd;
}

} // namespace

int PatchCloseImage(int fd, const char *imageName, bool written) {
    // Written sectors must be in the file before the run reports success.
    bool failed = written && fsync(fd) != 0 && errno != EINVAL && errno != EROFS;
    int error = errno;
    if (close(fd) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) {
        KlPrint("\nError closing imagefile '%s': %s!\n", imageName, strerror(error));
        return PATCH_EXIT_WRITE;
    }
    return PATCH_EXIT_OK;
}

int PatchOpenImage(const char *imageName, bool allowReadOnly, int *fd, bool *readOnly) {
    bool shut = false;
    int exitCode = PATCH_EXIT_OK;
    *fd = openImage(imageName, allowReadOnly, readOnly ? readOnly : &shut, &exitCode);
    return exitCode;
}

int PatchScan(int fd, const PatchSectorPatcher &patcher, const char *displayName,
              uint32_t *replaced, const PatchScanHooks *hooks, size_t blockSize) {
    *replaced = 0;
    PatchImageReader reader(fd, blockSize);
    if (!reader.ready()) {
        KlPrint("\nNot enough memory to read the image!\n");
        return PATCH_EXIT_MEMORY;
    }
    return scanImage(fd, reader, patcher, displayName, replaced, hooks);
}

bool PatchCheckPrintable(const char *what, const char *text) {
    for (const char *c = text; *c; c++) {
        auto byte = static_cast<unsigned char>(*c);
        if (byte < 32 || byte > 126) {
            char shown[PATCH_SHOWN_SIZE];
            PatchShowText(shown, sizeof shown, text);
            KlPrint("\n%s '%s' holds a character that is not printable ASCII (0x%2.2x)!\n", what,
                    shown, byte);
            return false;
        }
    }
    return true;
}

char *PatchShowText(char *destination, size_t size, const char *text) {
    size_t i = 0;
    for (; i + 1 < size && text[i]; i++)
        destination[i] = KlPrintableChar(static_cast<unsigned char>(text[i]));
    if (size > 0) destination[i] = 0;
    return destination;
}

int PatchImage(const char *imageName, const PatchSectorPatcher &patcher, const char *displayName,
               uint32_t *replaced, size_t blockSize) {
    *replaced = 0;
    int exitCode = PATCH_EXIT_OK;
    bool readOnly = false;
    int fd = openImage(imageName, false, &readOnly, &exitCode);
    if (fd < 0) return exitCode;
    PatchImageReader reader(fd, blockSize);
    if (!reader.ready()) {
        KlPrint("\nNot enough memory to read imagefile '%s'!\n", imageName);
        exitCode = PATCH_EXIT_MEMORY;
    }
    if (exitCode == PATCH_EXIT_OK && patcher.prepare) exitCode = patcher.prepare(patcher.self);
    if (exitCode == PATCH_EXIT_OK)
        exitCode = scanImage(fd, reader, patcher, displayName, replaced, nullptr);
    int closed = PatchCloseImage(fd, imageName, *replaced > 0 || exitCode == PATCH_EXIT_WRITE);
    return exitCode == PATCH_EXIT_OK ? closed : exitCode;
}

bool PatchStatement::test(void *self, uint8_t *sector, const uint8_t *found) {
    auto &me = *static_cast<PatchStatement *>(self);
    const uint8_t *end = sector + PATCH_SECTOR_SIZE;
    const uint8_t *keyword = PatchMemSearch(found, static_cast<size_t>(end - found), me.keyword);
    if (!keyword || keyword + std::max(me.oldLength, me.newLength) > end) return false;
    memset(me.oldStatement, 0, sizeof me.oldStatement);
    memcpy(me.oldStatement, keyword, me.oldLength);
    if (me.cutAtLineBreak) me.oldStatement[strcspn(me.oldStatement, "\r\n")] = 0;
    memcpy(sector + (keyword - sector), me.newText, me.newLength);
    return true;
}

namespace {

// A command line that could not be parsed ends the run before any file is
// opened: running on with the items before the error could patch with
// defaults the user never chose.
void reportParseError(int code, int argc, char **argv) {
    KloLevel *level = KloGetLevel(KLO_FIRST);
    int index = level ? level->optionCount + level->argc : 0;
    const char *given = index > 0 && index < argc ? argv[index] : "";
    std::string item(strlen(given) + 1, '\0');
    KlPrintableText(item.data(), item.size(), given); // no control bytes to the terminal
    switch (code) {
    case 226:
        KlPrint("\nInvalid option '%s': the option character is not allowed!\n", item.c_str());
        break;
    case 227:
        KlPrint("\nToo many arguments at '%s': at most %d are allowed!\n", item.c_str(),
                KLO_MAX_ARGS - 1);
        break;
    default:
        KlPrint("\nNot enough memory to parse the command line!\n");
        break;
    }
}

} // namespace

int PatchMain(int argc, char **argv, const PatchTool &tool) {
    const char *programName = argc > 0 && argv[0] ? argv[0] : "";
    int exitCode = PATCH_EXIT_OK;

    KlTraceInit(&argc, &argv, tool.traceVariable, tool.shortName);
    if (KlTraceLevel >= 10) {
        int saved = KlTraceBegin();
        KlTraceEnter("main");
        KlTracePrefix();
        KlPrint("Executable name: '%s'\n", programName);
        KlTraceEnd(saved);
    }

    int parsed = KloParseArgv(argc, argv, programName, 1, nullptr);
    KL_TRACE_STATEMENT(10, KloDumpLevels(1));
    KlInitialize(0);

    if (parsed != KLO_OK) {
        reportParseError(parsed, argc, argv);
        exitCode = parsed;
    } else {
        if (KloOptionOn(KLO_FIRST, 'l'))
            KlLogOpen(KloOptionText(KLO_FIRST, 'l', tool.logLabel, tool.logBase), 1);
        if (KloOptionOn(KLO_FIRST, '?') || KloArgumentCount(KLO_FIRST) < 2) {
            KlPrint("\n%s %s %s\n%s\n\nUsage: %s", tool.displayName, tool.version, PatchNoticeLine,
                    tool.description, programName);
            KlPrintLines(tool.usage);
        } else {
            exitCode = tool.run(tool);
        }
    }

    KloPopLevels(1);
    KL_TRACE_RETURN(10, "main", static_cast<uint32_t>(exitCode));
    KlTerminate();
    return exitCode;
}
