#include "frame.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "args/klo.h"
#include "console/klinput.h"
#include "output/kldump.h"
#include "output/kllog.h"
#include "output/klprint.h"
#include "output/kltrace.h"

const char *const KlNoticeLine = "(c) kelvra developers, free to use";

const uint8_t *KlMemSearch(const uint8_t *range, size_t length, const char *needle) {
    static const char zero[1] = {0};
    size_t n = strlen(needle);
    if (n == 0) { // an empty needle looks for a zero byte
        needle = zero;
        n = 1;
    }
    if (range == nullptr || length < n) return nullptr;
    return static_cast<const uint8_t *>(memmem(range, length, needle, n));
}

namespace {

// Image blocks are read this many bytes at a time; a multiple of the sector size.
constexpr size_t kBlockSize = 1u << 20;
alignas(4096) std::array<uint8_t, kBlockSize> imageBlock;

// Errors of the system calls that mean the offset itself was refused.
bool isOffsetError(int error) { return error == EINVAL || error == EOVERFLOW; }

// Reads up to size bytes at offset; fewer only at the end of the file.
ssize_t readFull(int fd, uint8_t *buffer, size_t size, uint64_t offset) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool writeSector(int fd, const uint8_t *sector, uint64_t offset) {
    size_t done = 0;
    while (done < KL_SECTOR_SIZE) {
        ssize_t n = pwrite(fd, sector + done, KL_SECTOR_SIZE - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// After a failed write, puts back what the sector held, so that a part-written
// sector does not stay in the image. Returns the error of the failed write.
int restoreSector(int fd, const uint8_t *original, uint64_t offset) {
    int error = errno;
    (void)writeSector(fd, original, offset);
    return error;
}

// Finds, sector by sector, the first occurrence of the pattern that lies wholly
// inside the sector, searching the whole block once instead of each sector.
class BlockSearch {
  public:
    BlockSearch(const uint8_t *begin, const uint8_t *end, const char *needle)
        : end_(end), needle_(needle), length_(strlen(needle)) {
        if (length_ == 0) { // an empty pattern looks for a zero byte
            needle_ = "";
            length_ = 1;
        }
        candidate_ = find(begin);
    }

    const uint8_t *inSector(const uint8_t *sector) {
        const uint8_t *limit = sector + KL_SECTOR_SIZE;
        if (candidate_ < sector) candidate_ = find(sector);
        while (candidate_ < limit) {
            if (candidate_ + length_ <= limit) return candidate_;
            candidate_ = find(candidate_ + 1);
        }
        return nullptr;
    }

  private:
    const uint8_t *find(const uint8_t *from) {
        if (from >= end_) return end_;
        auto *hit = static_cast<const uint8_t *>(
            memmem(from, static_cast<size_t>(end_ - from), needle_, length_));
        return hit ? hit : end_;
    }

    const uint8_t *end_;
    const char *needle_;
    size_t length_;
    const uint8_t *candidate_ = nullptr;
};

void traceSector(const char *what, uint64_t sector, uint64_t offset, uint64_t position) {
    KL_TRACE(70, "%s at sector %lu = %8.8lx, ftell:%8.8lx\n", what,
             static_cast<unsigned long>(sector), static_cast<unsigned long>(offset),
             static_cast<unsigned long>(position));
}

} // namespace

int KlScanImage(int fd, const char *imageName, const KlSectorPatcher &patcher,
                const char *displayName, uint32_t *replaced) {
    (void)imageName;
    int exitCode = KL_EXIT_OK;
    uint64_t sector = 0;
    uint64_t blockOffset = 0;
    bool atEnd = false;
    size_t patternLength = strlen(patcher.pattern);
    *replaced = 0;

    while (!atEnd && exitCode == KL_EXIT_OK) {
        uint8_t *block = imageBlock.data();
        ssize_t got = readFull(fd, block, kBlockSize, blockOffset);
        size_t fullSectors = 0;
        size_t steps = 1; // a failed read still counts as one sector step
        if (got < 0) {
            if (isOffsetError(errno)) {
                KlPrint("\nSeek error for read at offset %ld!\n", static_cast<long>(blockOffset));
                exitCode = KL_EXIT_SEEK;
            } else {
                KlPrint("\nRead error at sector %lu: %s!\n", static_cast<unsigned long>(sector),
                        strerror(errno));
                exitCode = KL_EXIT_READ;
            }
        } else {
            fullSectors = static_cast<size_t>(got) / KL_SECTOR_SIZE;
            // A short block ends with the sector whose read comes up short.
            steps = fullSectors + (static_cast<size_t>(got) < kBlockSize ? 1 : 0);
        }
        const uint8_t *searchEnd = block + fullSectors * KL_SECTOR_SIZE;
        std::optional<BlockSearch> search;
        if (patcher.mode == KlSectorPatcher::Mode::Anywhere)
            search.emplace(block, searchEnd, patcher.pattern);

        for (size_t i = 0; i < steps; i++, sector++) {
            uint64_t offset = sector * KL_SECTOR_SIZE;
            if (got >= 0) traceSector("Read ", sector, offset, offset);
            if (i < fullSectors) {
                uint8_t *data = block + i * KL_SECTOR_SIZE;
                const uint8_t *found = nullptr;
                if (patcher.mode == KlSectorPatcher::Mode::Anywhere) {
                    found = search->inSector(data);
                } else if (patternLength <= KL_SECTOR_SIZE &&
                           memcmp(data, patcher.pattern, patternLength) == 0) {
                    found = data;
                }
                uint8_t original[KL_SECTOR_SIZE];
                if (found) memcpy(original, data, KL_SECTOR_SIZE);
                if (found && patcher.test(patcher.self, data, found)) {
                    traceSector("Match", sector, offset, offset + KL_SECTOR_SIZE);
                    traceSector("Write", sector, offset, offset);
                    if (writeSector(fd, data, offset)) {
                        patcher.report(patcher.self, offset);
                        ++*replaced;
                    } else if (int error = restoreSector(fd, original, offset); isOffsetError(error)) {
                        KlPrint("\nSeek error for write at offset %ld!\n", static_cast<long>(offset));
                        exitCode = KL_EXIT_SEEK;
                    } else {
                        KlPrint("\nWrite error at sector %lu!\n", static_cast<unsigned long>(sector));
                        exitCode = KL_EXIT_WRITE;
                    }
                }
            } else {
                atEnd = true; // the read of this sector came up short
            }
            if (KlAbortCheck()) {
                KlPrint("\n%s aborted by user!\n", displayName);
                exitCode = KL_EXIT_ABORTED;
            }
            if (exitCode != KL_EXIT_OK || atEnd) break;
        }
        blockOffset += fullSectors * KL_SECTOR_SIZE;
    }
    return exitCode;
}

bool KlCheckPrintable(const char *what, const char *text) {
    for (const char *c = text; *c; c++) {
        auto byte = static_cast<unsigned char>(*c);
        if (byte < 32 || byte > 126) {
            char shown[KL_SHOWN_SIZE];
            KlShowText(shown, sizeof shown, text);
            KlPrint("\n%s '%s' holds a character that is not printable ASCII (0x%2.2x)!\n", what,
                    shown, byte);
            return false;
        }
    }
    return true;
}

char *KlShowText(char *destination, size_t size, const char *text) {
    size_t i = 0;
    for (; i + 1 < size && text[i]; i++)
        destination[i] = KlPrintableChar(static_cast<unsigned char>(text[i]));
    if (size > 0) destination[i] = 0;
    return destination;
}

int KlOpenImage(const char *imageName, int *exitCode) {
    struct stat info{};
    if (stat(imageName, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
        KlPrint("\nImagefile '%s' is not a regular file or block device!\n", imageName);
        *exitCode = KL_EXIT_NOT_FOUND;
        return -1;
    }
    int fd = open(imageName, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            KlPrint("\nImagefile '%s' not found!\n", imageName);
        else
            KlPrint("\nImagefile '%s' cannot be opened for update: %s!\n", imageName,
                    strerror(errno));
        *exitCode = KL_EXIT_NOT_FOUND;
        return -1;
    }
    // The name may have been replaced between the checks: test what was opened.
    if (fstat(fd, &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode))) {
        close(fd);
        KlPrint("\nImagefile '%s' is not a regular file or block device!\n", imageName);
        *exitCode = KL_EXIT_NOT_FOUND;
        return -1;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

int KlCloseImage(int fd, const char *imageName) {
    // Written sectors must be in the file before the run reports success.
    bool failed = fsync(fd) != 0 && errno != EINVAL && errno != EROFS;
    int error = errno;
    if (close(fd) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) {
        KlPrint("\nError closing imagefile '%s': %s!\n", imageName, strerror(error));
        return KL_EXIT_WRITE;
    }
    return KL_EXIT_OK;
}

namespace {

// Runs body as one trace statement: off the screen unless tracing to the screen.
template <typename Body> void traceStatement(uint32_t threshold, Body body) {
    if (KlTraceLevel < threshold) return;
    int screenOff = KlSetScreenOff(2);
    if (KlTraceNotOnScreen) KlSetScreenOff(1);
    body();
    if (KlTraceNotOnScreen) KlSetScreenOff(screenOff);
}

// A command line that could not be parsed ends the run before any file is
// opened: running on with the items before the error could patch with
// defaults the user never chose.
void reportParseError(int code, int argc, char **argv) {
    KloLevel *level = KloGetLevel(KLO_FIRST);
    int index = level ? level->optionCount + level->argc : 0;
    const char *item = index > 0 && index < argc ? argv[index] : "";
    switch (code) {
    case 226:
        KlPrint("\nInvalid option '%s': the option character is not allowed!\n", item);
        break;
    case 227:
        KlPrint("\nToo many arguments at '%s': at most %d are allowed!\n", item, KLO_MAX_ARGS - 1);
        break;
    default:
        KlPrint("\nNot enough memory to parse the command line!\n");
        break;
    }
}

} // namespace

int KlPatchMain(int argc, char **argv, const KlPatchTool &tool) {
    const char *programName = argc > 0 && argv[0] ? argv[0] : "";
    int exitCode = KL_EXIT_OK;

    KlTraceInit(&argc, &argv, tool.traceVariable, tool.shortName);
    traceStatement(10, [&] {
        KlTraceEnter("main");
        KlTracePrefix();
        KlPrint("Executable name: '%s'\n", programName);
    });

    int parsed = KloParseArgv(argc, argv, programName, 1, nullptr);
    traceStatement(10, [] { KloDumpLevels(1); });
    KlInitialize(0);

    if (parsed != KLO_OK) {
        reportParseError(parsed, argc, argv);
        exitCode = parsed;
    } else {
        if (KloOptionOn(KLO_FIRST, 'l'))
            KlLogOpen(KloOptionText(KLO_FIRST, 'l', tool.logLabel, tool.logBase), 1);
        if (KloOptionOn(KLO_FIRST, '?') || KloArgumentCount(KLO_FIRST) < 2) {
            KlPrint("\n%s %s %s\n%s\n\nUsage: %s", tool.displayName, tool.version, KlNoticeLine,
                    tool.description, programName);
            KlPrintLines(tool.usage);
        } else {
            exitCode = tool.run(tool);
        }
    }

    KloPopLevels(1);
    traceStatement(10, [&] { KlTraceReturn("main", static_cast<uint32_t>(exitCode)); });
    KlTerminate();
    return exitCode;
}
