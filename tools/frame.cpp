#include "frame.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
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

// Image blocks are searched this many bytes at a time; a multiple of the sector size.
constexpr size_t kBlockSize = 4u << 20;
alignas(4096) std::array<uint8_t, kBlockSize> imageBlock;

// Errors of the system calls that mean the offset itself was refused.
bool isOffsetError(int error) {
    return error == EINVAL || error == EOVERFLOW;
}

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
        ssize_t n =
            pwrite(fd, sector + done, KL_SECTOR_SIZE - done, static_cast<off_t>(offset + done));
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

#if defined(__SSE2__)
// Tests 16 positions at a time for the needle's first and last byte, and
// compares the whole needle only where both agree: on image data this runs at
// the speed of memory instead of stopping at every occurrence of one byte.
const uint8_t *simdSearch(const uint8_t *range, size_t length, const char *needle, size_t n) {
    const auto *pattern = reinterpret_cast<const uint8_t *>(needle);
    const __m128i first = _mm_set1_epi8(static_cast<char>(pattern[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(pattern[n - 1]));
    size_t i = 0;
    for (; i + n - 1 + 16 <= length; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(range + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(range + i + n - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (memcmp(range + i + bit + 1, pattern + 1, n - 2) == 0) return range + i + bit;
            mask &= mask - 1;
        }
    }
    return static_cast<const uint8_t *>(memmem(range + i, length - i, needle, n));
}

// The same with 32 positions at a time, on processors that have AVX2.
__attribute__((target("avx2"))) const uint8_t *avx2Search(const uint8_t *range, size_t length,
                                                          const char *needle, size_t n) {
    const auto *pattern = reinterpret_cast<const uint8_t *>(needle);
    const __m256i first = _mm256_set1_epi8(static_cast<char>(pattern[0]));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(pattern[n - 1]));
    size_t i = 0;
    for (; i + n - 1 + 32 <= length; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(range + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(range + i + n - 1));
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        while (mask) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (memcmp(range + i + bit + 1, pattern + 1, n - 2) == 0) return range + i + bit;
            mask &= mask - 1;
        }
    }
    return simdSearch(range + i, length - i, needle, n);
}

const bool haveAvx2 = __builtin_cpu_supports("avx2");
#endif

// The first occurrence of the n bytes of needle in range, or nullptr.
const uint8_t *fastSearch(const uint8_t *range, size_t length, const char *needle, size_t n) {
    if (n == 0 || length < n) return nullptr;
#if defined(__SSE2__)
    if (n >= 2)
        return haveAvx2 ? avx2Search(range, length, needle, n)
                        : simdSearch(range, length, needle, n);
#endif
    return static_cast<const uint8_t *>(memmem(range, length, needle, n));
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
        const uint8_t *hit = fastSearch(from, static_cast<size_t>(end_ - from), needle_, length_);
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

// Lets the program test and change a copy of a sector that holds the pattern
// and writes it back; the image block itself is never written to.
int patchSector(int fd, const KlSectorPatcher &patcher, const uint8_t *data, const uint8_t *found,
                uint64_t sector, uint32_t *replaced) {
    uint8_t work[KL_SECTOR_SIZE];
    memcpy(work, data, KL_SECTOR_SIZE);
    if (!patcher.test(patcher.self, work, work + (found - data))) return KL_EXIT_OK;
    uint64_t offset = sector * KL_SECTOR_SIZE;
    traceSector("Match", sector, offset, offset + KL_SECTOR_SIZE);
    traceSector("Write", sector, offset, offset);
    if (writeSector(fd, work, offset)) {
        patcher.report(patcher.self, offset);
        ++*replaced;
        return KL_EXIT_OK;
    }
    if (isOffsetError(restoreSector(fd, data, offset))) {
        KlPrint("\nSeek error for write at offset %ld!\n", static_cast<long>(offset));
        return KL_EXIT_SEEK;
    }
    KlPrint("\nWrite error at sector %lu!\n", static_cast<unsigned long>(sector));
    return KL_EXIT_WRITE;
}

// Hands out the image block by block: mapped windows of the file where the
// system allows it (no copy), else positioned reads into one fixed buffer.
// Either way the memory used stays the same whatever the image size.
class BlockSource {
  public:
    explicit BlockSource(int fd) : fd_(fd) {
        off_t end = lseek(fd, 0, SEEK_END);
        if (end >= 0) {
            size_ = static_cast<uint64_t>(end);
            mapped_ = true;
        }
    }
    ~BlockSource() { unmap(); }
    BlockSource(const BlockSource &) = delete;
    BlockSource &operator=(const BlockSource &) = delete;

    // The block at offset, of up to kBlockSize bytes (fewer only at the end);
    // nullptr with errno set on failure. A block that lies wholly in a hole of
    // a sparse file is not read at all: *hole is set and its bytes are zeros.
    const uint8_t *get(uint64_t offset, size_t *length, bool *hole) {
        unmap();
        *hole = false;
        if (mapped_) {
            uint64_t left = offset < size_ ? size_ - offset : 0;
            *length = static_cast<size_t>(std::min<uint64_t>(left, kBlockSize));
            if (*length == 0) return imageBlock.data();
            if (inHole(offset, *length)) {
                *hole = true;
                return imageBlock.data();
            }
            void *map = mmap(nullptr, *length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_,
                             static_cast<off_t>(offset));
            if (map != MAP_FAILED) {
                map_ = map;
                mapLength_ = *length;
                if (left > kBlockSize) // let the next block come in while this one is searched
                    posix_fadvise(fd_, static_cast<off_t>(offset + kBlockSize), kBlockSize,
                                  POSIX_FADV_WILLNEED);
                return static_cast<const uint8_t *>(map);
            }
            if (errno != ENODEV && errno != EACCES && errno != EINVAL) return nullptr;
            mapped_ = false; // this file cannot be mapped: read it instead
        }
        ssize_t got = readFull(fd_, imageBlock.data(), kBlockSize, offset);
        if (got < 0) return nullptr;
        *length = static_cast<size_t>(got);
        return imageBlock.data();
    }

  private:
    bool inHole(uint64_t offset, size_t length) {
        if (!holes_) return false;
        off_t data = lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
        if (data < 0 && errno == ENXIO) return true; // only a hole up to the end
        if (data < 0) {
            holes_ = false; // the file system cannot tell
            return false;
        }
        return static_cast<uint64_t>(data) >= offset + length;
    }

    void unmap() {
        if (map_) munmap(map_, mapLength_);
        map_ = nullptr;
    }

    int fd_;
    uint64_t size_ = 0;
    bool mapped_ = false;
    bool holes_ = true;
    void *map_ = nullptr;
    size_t mapLength_ = 0;
};

int scanImage(int fd, const KlSectorPatcher &patcher, const char *displayName, uint32_t *replaced) {
    int exitCode = KL_EXIT_OK;
    uint64_t sector = 0;
    uint64_t blockOffset = 0;
    bool atEnd = false;
    size_t patternLength = strlen(patcher.pattern);
    BlockSource source(fd);
    *replaced = 0;

    while (!atEnd && exitCode == KL_EXIT_OK) {
        size_t got = 0;
        bool hole = false;
        const uint8_t *block = source.get(blockOffset, &got, &hole);
        size_t fullSectors = 0;
        size_t steps = 1; // a failed read still counts as one sector step
        if (!block) {
            if (isOffsetError(errno)) {
                KlPrint("\nSeek error for read at offset %ld!\n", static_cast<long>(blockOffset));
                exitCode = KL_EXIT_SEEK;
            } else {
                KlPrint("\nRead error at sector %lu: %s!\n", static_cast<unsigned long>(sector),
                        strerror(errno));
                exitCode = KL_EXIT_READ;
            }
        } else {
            fullSectors = got / KL_SECTOR_SIZE;
            // A short block ends with the sector whose read comes up short.
            steps = fullSectors + (got < kBlockSize ? 1 : 0);
        }
        // Every pattern needs bytes other than zero (a keyword, or a pattern at
        // the sector start), so no sector of a hole can match.
        size_t testable = hole ? 0 : fullSectors;
        std::optional<BlockSearch> search;
        if (testable && patcher.mode == KlSectorPatcher::Mode::Anywhere)
            search.emplace(block, block + fullSectors * KL_SECTOR_SIZE, patcher.pattern);

        for (size_t i = 0; i < steps; i++, sector++) {
            uint64_t offset = sector * KL_SECTOR_SIZE;
            if (block) traceSector("Read ", sector, offset, offset);
            if (i < testable) {
                const uint8_t *data = block + i * KL_SECTOR_SIZE;
                const uint8_t *found = nullptr;
                if (patcher.mode == KlSectorPatcher::Mode::Anywhere) {
                    found = search->inSector(data);
                } else if (patternLength <= KL_SECTOR_SIZE &&
                           memcmp(data, patcher.pattern, patternLength) == 0) {
                    found = data;
                }
                if (found) exitCode = patchSector(fd, patcher, data, found, sector, replaced);
            } else if (i >= fullSectors) {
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

int openImage(const char *imageName, int *exitCode) {
    struct stat info {};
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

int closeImage(int fd, const char *imageName, bool written) {
    // Written sectors must be in the file before the run reports success.
    bool failed = written && fsync(fd) != 0 && errno != EINVAL && errno != EROFS;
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

} // namespace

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

int KlPatchImage(const char *imageName, const KlSectorPatcher &patcher, const char *displayName,
                 uint32_t *replaced) {
    *replaced = 0;
    int exitCode = KL_EXIT_OK;
    int fd = openImage(imageName, &exitCode);
    if (fd < 0) return exitCode;
    if (patcher.prepare) exitCode = patcher.prepare(patcher.self);
    if (exitCode == KL_EXIT_OK) exitCode = scanImage(fd, patcher, displayName, replaced);
    int closed = closeImage(fd, imageName, *replaced > 0 || exitCode == KL_EXIT_WRITE);
    return exitCode == KL_EXIT_OK ? closed : exitCode;
}

bool KlStatementPatch::test(void *self, uint8_t *sector, const uint8_t *found) {
    auto &me = *static_cast<KlStatementPatch *>(self);
    const uint8_t *end = sector + KL_SECTOR_SIZE;
    const uint8_t *keyword = KlMemSearch(found, static_cast<size_t>(end - found), me.keyword);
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
            KlPrint("\n%s %s %s\n%s\n\nUsage: %s", tool.displayName, tool.version, KlNoticeLine,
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
