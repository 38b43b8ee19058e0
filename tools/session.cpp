/*
 * Keeps the patch programs' sector changes undoable and searches images for byte patterns.
 * PatchWriter writes one sector at a time: it reads the old bytes, appends an entry holding old
 * and new sector to the journal and syncs it, and only then writes the image, so each change that
 * may reach the image is already journaled; changes_ mirrors the whole entries for undo within the
 * session. PatchRollback later reads a journal, checks every entry against the image and puts the
 * sectors back newest first, shortening the journal as it goes. PatchFind scans an image block by
 * block.
 */
#include "session.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsutil/klformat.h"
#include "output/klprint.h"
#include "output/kltrace.h"

namespace {

constexpr char kMagic[8] = {'K', 'L', 'V', 'P', 'D', 'J', 'N', 'L'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kEntryMagic = 0x4B4A4E45u; // "ENJK" in the file
constexpr size_t kEntryBody = PATCH_JOURNAL_ENTRY - 4;

// All journal numbers are stored little-endian whatever the host: 0x11223344 is written as 44 33
// 22 11.
void put32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void put64(uint8_t *at, uint64_t value) {
    for (int i = 0; i < 8; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t get32(const uint8_t *at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--)
        value = value << 8 | at[i];
    return value;
}
uint64_t get64(const uint8_t *at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--)
        value = value << 8 | at[i];
    return value;
}

// Layout: magic at 0, version at 8, sector size at 12, image size at 16, zeros up to the checksum
// in the last 4 bytes, which covers everything before it.
void makeHeader(uint8_t *header, uint64_t imageSize) {
    memset(header, 0, PATCH_JOURNAL_HEADER);
    memcpy(header, kMagic, sizeof kMagic);
    put32(header + 8, kVersion);
    put32(header + 12, PATCH_SECTOR_SIZE);
    put64(header + 16, imageSize);
    put32(header + PATCH_JOURNAL_HEADER - 4, KlCrc32(header, PATCH_JOURNAL_HEADER - 4));
}

// 0 for a header of this system; the image size it names goes to *imageSize.
bool readHeader(const uint8_t *header, uint64_t *imageSize) {
    // The magic is tested first, then the checksum, so the fields are read only from intact bytes;
    // a journal made with another sector size is refused.
    if (memcmp(header, kMagic, sizeof kMagic) != 0) return false;
    if (get32(header + PATCH_JOURNAL_HEADER - 4) != KlCrc32(header, PATCH_JOURNAL_HEADER - 4))
        return false;
    if (get32(header + 8) != kVersion || get32(header + 12) != PATCH_SECTOR_SIZE) return false;
    *imageSize = get64(header + 16);
    return true;
}

// Layout: magic, 1-based number, offset, old sector at 16, new sector after it, checksum at
// kEntryBody.
void makeEntry(uint8_t *entry, uint32_t number, const PatchChange &change) {
    put32(entry, kEntryMagic);
    put32(entry + 4, number);
    put64(entry + 8, change.offset);
    memcpy(entry + 16, change.old, PATCH_SECTOR_SIZE);
    memcpy(entry + 16 + PATCH_SECTOR_SIZE, change.now, PATCH_SECTOR_SIZE);
    put32(entry + kEntryBody, KlCrc32(entry, kEntryBody));
}

bool readEntry(const uint8_t *entry, uint32_t number, uint64_t imageSize, PatchChange *change) {
    // The number has to equal the entry's position, so a reordered or stray entry fails like a
    // damaged one.
    if (get32(entry) != kEntryMagic || get32(entry + 4) != number) return false;
    if (get32(entry + kEntryBody) != KlCrc32(entry, kEntryBody)) return false;
    change->offset = get64(entry + 8);
    // The sector has to be aligned and lie wholly inside the image; offset is compared with
    // imageSize before subtracting so nothing wraps: with 1024 bytes, offset 512 passes and 1024
    // fails.
    if (change->offset % PATCH_SECTOR_SIZE != 0 || change->offset > imageSize ||
        imageSize - change->offset < PATCH_SECTOR_SIZE)
        return false;
    memcpy(change->old, entry + 16, PATCH_SECTOR_SIZE);
    memcpy(change->now, entry + 16 + PATCH_SECTOR_SIZE, PATCH_SECTOR_SIZE);
    return true;
}

// Reads size bytes at offset; the number read (fewer only at the end), or -1.
ssize_t readAt(int fd, uint8_t *bytes, size_t size, uint64_t offset) {
    size_t got = 0;
    // Short reads and EINTR are retried; a zero read is end of file and leaves got short.
    while (got < size) {
        ssize_t n = pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// One positioned write of all size bytes: 0 or the system's error (EIO when short).
int writeAt(int fd, const uint8_t *bytes, size_t size, uint64_t offset, size_t *written) {
    ssize_t n;
    // A short write is not continued: *written tells the caller how many bytes reached the file,
    // so it can put back exactly those.
    do
        n = pwrite(fd, bytes, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    *written = n > 0 ? static_cast<size_t>(n) : 0;
    if (n < 0) return errno;
    return static_cast<size_t>(n) == size ? 0 : EIO;
}

int syncData(int fd) {
    // EINVAL and EROFS count as success: fdatasync reports them for files that do not support
    // synchronization, where there is nothing to wait for.
    if (fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
    return errno;
}

void pause(unsigned ms) {
    if (ms == 0) return;
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time left back into wait, so an interrupted sleep resumes for the rest
    // only; 1500 ms becomes 1 s and 500000000 ns.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

unsigned long sectorOf(uint64_t offset) {
    return static_cast<unsigned long>(offset / PATCH_SECTOR_SIZE);
}

} // namespace

// Regular files report their size through fstat; for others, such as block devices, the end is
// found by seeking. Zero comes back both for an empty image and on failure, so callers that care
// set *error to 0 first and test it.
uint64_t PatchImageSize(int fd, int *error) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        if (error) *error = errno;
        return 0;
    }
    if (S_ISREG(info.st_mode)) return static_cast<uint64_t>(info.st_size);
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) {
        if (error) *error = errno;
        return 0;
    }
    return static_cast<uint64_t>(end);
}

// ---- find ----------------------------------------------------------------------------

bool PatchParsePattern(const char *text, bool hex, std::vector<uint8_t> *pattern,
                       std::string *error) {
    // Hex text is read in pairs with spaces allowed between pairs: "4D 5A" gives 0x4D 0x5A, while
    // "4 D" and an odd count such as "ABC" fail because a space or the terminator is not a digit.
    pattern->clear();
    if (!hex) {
        pattern->assign(text, text + strlen(text));
    } else {
        const char *c = text;
        while (*c) {
            if (*c == ' ') {
                c++;
                continue;
            }
            auto digit = [](char d) {
                if (d >= '0' && d <= '9') return d - '0';
                if (d >= 'a' && d <= 'f') return d - 'a' + 10;
                if (d >= 'A' && d <= 'F') return d - 'A' + 10;
                return -1;
            };
            int high = digit(c[0]);
            int low = high < 0 ? -1 : digit(c[1]);
            if (low < 0) {
                *error = "a hex pattern is pairs of the digits 0-9 and A-F";
                return false;
            }
            pattern->push_back(static_cast<uint8_t>(high << 4 | low));
            c += 2;
        }
    }
    if (pattern->empty()) {
        *error = "the pattern is empty";
        return false;
    }
    if (pattern->size() > PATCH_FIND_MAX) {
        *error = "the pattern is longer than " + std::to_string(PATCH_FIND_MAX) + " bytes";
        return false;
    }
    return true;
}

// Each block is searched on its own, and a window of the n - 1 bytes before it plus its first n -
// 1 bytes catches matches across the boundary. A false result from found stops with PATCH_EXIT_OK;
// a true result from progress aborts.
int PatchFind(int fd, const std::vector<uint8_t> &pattern, const PatchFindHooks &hooks, int *error,
              size_t blockSize) {
    const size_t n = pattern.size();
    if (n == 0) return PATCH_EXIT_OK;
    PatchImageReader reader(fd, blockSize);
    if (!reader.ready()) return PATCH_EXIT_MEMORY;
    // A hole reads as zeros, so inside one only an all-zero pattern can match.
    const bool allZero = std::all_of(pattern.begin(), pattern.end(), [](uint8_t b) { return !b; });
    std::vector<uint8_t> zeros;
    // The last n - 1 bytes of the blocks before, for matches across a boundary.
    std::vector<uint8_t> carry;
    std::vector<uint8_t> joined;
    uint64_t offset = 0;
    for (;;) {
        PatchImageBlock block = reader.read(offset);
        if (block.error) {
            if (error) *error = block.error;
            return PATCH_EXIT_READ;
        }
        if (block.length == 0) break;
        const uint8_t *data = block.data;
        if (block.hole) {
            if (zeros.size() < block.length) zeros.assign(block.length, 0);
            data = zeros.data();
        }
        // Matches that start in the carried bytes.
        if (!carry.empty() && (!block.hole || allZero || carry.size() > 0)) {
            joined.assign(carry.begin(), carry.end());
            joined.insert(joined.end(), data, data + std::min(block.length, n - 1));
            // Window index 0 is the byte carry.size() before the block: with n = 4 and a match at
            // index 2, the reported offset is offset - 1.
            const uint64_t base = offset - carry.size();
            for (size_t at = 0; at < carry.size();) {
                const uint8_t *hit =
                    PatchFastSearch(joined.data() + at, joined.size() - at, pattern.data(), n);
                // A match starting in the block's own bytes is left to the search below, so none
                // is reported twice.
                if (!hit || static_cast<size_t>(hit - joined.data()) >= carry.size()) break;
                at = static_cast<size_t>(hit - joined.data());
                if (!hooks.found(hooks.self, base + at)) return PATCH_EXIT_OK;
                // Stepping on by one byte finds overlapping matches: "AA" in "AAA" is reported at
                // 0 and at 1.
                at++;
            }
        }
        // Matches wholly inside the block (a hole holds some only for zeros).
        if (!block.hole || allZero) {
            for (size_t at = 0; at + n <= block.length;) {
                const uint8_t *hit =
                    PatchFastSearch(data + at, block.length - at, pattern.data(), n);
                if (!hit) break;
                at = static_cast<size_t>(hit - data);
                if (!hooks.found(hooks.self, offset + at)) return PATCH_EXIT_OK;
                at++;
            }
        }
        // Carry the last n - 1 bytes (of the carry and this block together).
        std::vector<uint8_t> next;
        const size_t keep = n - 1;
        // A block shorter than n - 1 bytes keeps the older carry in front: with n = 5 and a 2-byte
        // block, 4 carried plus 2 new bytes are trimmed to the last 4.
        if (block.length >= keep) {
            next.assign(data + block.length - keep, data + block.length);
        } else {
            next = carry;
            next.insert(next.end(), data, data + block.length);
            if (next.size() > keep) next.erase(next.begin(), next.end() - keep);
        }
        carry.swap(next);
        offset += block.length;
        if (hooks.progress && hooks.progress(hooks.self, offset)) return PATCH_EXIT_ABORTED;
        // A short block is the last one; an empty block already stopped the loop above.
        if (block.length < reader.blockSize()) break;
    }
    return PATCH_EXIT_OK;
}

// ---- writer ---------------------------------------------------------------------------------

PatchWriter::PatchWriter(int fd, const char *imageName, uint64_t imageSize)
    : fd_(fd), image_(imageName), size_(imageSize) {
    // PATCH_SLOW_ENV gives milliseconds to wait around each sector write; text atoi cannot read
    // gives 0, no wait.
    if (const char *slow = getenv(PATCH_SLOW_ENV)) slowMs_ = static_cast<unsigned>(atoi(slow));
}

PatchWriter::~PatchWriter() {
    if (journal_ >= 0) close(journal_);
}

int PatchWriter::openJournal(const char *path) {
    journalName_ = path;
    // O_NOFOLLOW refuses a symbolic link at the path, and mode 0600 keeps a new journal to its
    // owner.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd < 0) {
        KlPrint("\nJournal '%s' cannot be opened: %s!\n", path, strerror(errno));
        return PATCH_EXIT_NOT_FOUND;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        KlPrint("\nJournal '%s' is not a regular file!\n", path);
        return PATCH_EXIT_NOT_FOUND;
    }
    // An existing file is reused only if it is a journal without a whole entry after its header: a
    // header alone, or one with a partial entry, is rewritten; anything else is left as it was.
    if (info.st_size > 0) {
        uint8_t header[PATCH_JOURNAL_HEADER];
        uint64_t size = 0;
        if (readAt(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
            !readHeader(header, &size)) {
            close(fd);
            KlPrint("\nFile '%s' exists and is not a journal, it was not touched!\n", path);
            return PATCH_EXIT_INVALID;
        }
        if (static_cast<uint64_t>(info.st_size) >= PATCH_JOURNAL_HEADER + PATCH_JOURNAL_ENTRY) {
            close(fd);
            KlPrint("\nJournal '%s' holds the changes of an earlier session: roll them back with "
                    "-u:%s or remove it!\n",
                    path, path);
            return PATCH_EXIT_INVALID;
        }
    }
    uint8_t header[PATCH_JOURNAL_HEADER];
    makeHeader(header, size_);
    size_t written = 0;
    // Truncating first drops any partial entry, and the header is synced before any sector is
    // written, so a crash leaves a readable journal.
    int error = ftruncate(fd, 0) == 0 ? writeAt(fd, header, sizeof header, 0, &written) : errno;
    if (error == 0) error = syncData(fd);
    if (error != 0) {
        close(fd);
        KlPrint("\nJournal '%s' cannot be written: %s!\n", path, strerror(error));
        return PATCH_EXIT_WRITE;
    }
    journal_ = fd;
    return PATCH_EXIT_OK;
}

int PatchWriter::readSector(uint64_t offset, uint8_t *bytes) {
    ssize_t got = readAt(fd_, bytes, PATCH_SECTOR_SIZE, offset);
    if (got < 0) {
        KlPrint("\nRead error at sector %lu: %s!\n", sectorOf(offset), strerror(errno));
        return PATCH_EXIT_READ;
    }
    // A short read means the image is now smaller than when its size was taken; no write follows.
    if (got < static_cast<ssize_t>(PATCH_SECTOR_SIZE)) {
        KlPrint("\nSector %lu lies beyond the end of imagefile '%s' (was it cut short?), "
                "nothing was written!\n",
                sectorOf(offset), image_.c_str());
        return PATCH_EXIT_SEEK;
    }
    return PATCH_EXIT_OK;
}

int PatchWriter::cutJournal(size_t entries) {
    if (journal_ < 0) return PATCH_EXIT_OK;
    // The journal is cut to exactly the header plus the given whole entries; if that fails,
    // broken_ is set and every later write and undo is refused.
    int error = ftruncate(journal_, static_cast<off_t>(PATCH_JOURNAL_HEADER +
                                                       entries * PATCH_JOURNAL_ENTRY)) == 0
                    ? syncData(journal_)
                    : errno;
    if (error == 0) return PATCH_EXIT_OK;
    KlPrint("\nJournal '%s' cannot be written: %s!\n", journalName_.c_str(), strerror(error));
    broken_ = true;
    return PATCH_EXIT_WRITE;
}

int PatchWriter::write(uint64_t sector, const uint8_t *expected, const uint8_t *now) {
    if (broken_) {
        KlPrint("\nNo more writes after the failure before!\n");
        return PATCH_EXIT_WRITE;
    }
    // Steps in order: bounds, old bytes read, comparison with expected, journal entry synced,
    // image write; a failure before the image write leaves the image as it was.
    PatchChange change{};
    change.offset = sector * PATCH_SECTOR_SIZE;
    // Written so that no subtraction wraps: with size_ 1000, sector 1 starts at 512 and leaves
    // only 488 bytes, so it is refused.
    if (change.offset >= size_ || size_ - change.offset < PATCH_SECTOR_SIZE) {
        KlPrint("\nSector %lu lies beyond the end of imagefile '%s', nothing was written!\n",
                static_cast<unsigned long>(sector), image_.c_str());
        return PATCH_EXIT_SEEK;
    }
    int code = readSector(change.offset, change.old);
    if (code != PATCH_EXIT_OK) return code;
    // expected is the sector as the caller last read it; nullptr skips the test.
    if (expected && memcmp(expected, change.old, PATCH_SECTOR_SIZE) != 0) {
        KlPrint("\nSector %lu has changed since it was read, it was not written!\n",
                static_cast<unsigned long>(sector));
        return PATCH_EXIT_INVALID;
    }
    memcpy(change.now, now, PATCH_SECTOR_SIZE);
    size_t written = 0;
    if (journal_ >= 0) {
        uint8_t entry[PATCH_JOURNAL_ENTRY];
        // Numbers start at 1 and follow changes_, matching the position readEntry expects.
        makeEntry(entry, static_cast<uint32_t>(changes_.size() + 1), change);
        const uint64_t at = PATCH_JOURNAL_HEADER + changes_.size() * PATCH_JOURNAL_ENTRY;
        int error = writeAt(journal_, entry, sizeof entry, at, &written);
        if (error == 0) error = syncData(journal_);
        if (error != 0) {
            KlPrint("\nJournal '%s' cannot be written (%s), sector %lu was not written!\n",
                    journalName_.c_str(), strerror(error), static_cast<unsigned long>(sector));
            // Drops the entry's partial bytes, if any, so the journal again ends after a whole
            // entry.
            cutJournal(changes_.size());
            return PATCH_EXIT_WRITE;
        }
        // Half the slow wait falls between journal and image write, the rest after it: 5 ms gives
        // 2 and 3.
        pause(slowMs_ / 2);
    }
    int error = writeAt(fd_, change.now, PATCH_SECTOR_SIZE, change.offset, &written);
    if (error != 0) {
        // Put back what reached the file; then the journal entry goes again.
        size_t restored = 0;
        bool back =
            written == 0 || writeAt(fd_, change.old, written, change.offset, &restored) == 0;
        // If putting the bytes back failed, the entry stays to describe the sector and broken_
        // stops all further writes.
        if (back)
            cutJournal(changes_.size());
        else
            broken_ = true;
        KlPrint("\nWrite error at sector %lu: %s!\n", static_cast<unsigned long>(sector),
                strerror(error));
        return PATCH_EXIT_WRITE;
    }
    // changes_ grows only after the image write succeeded, so it counts the same whole entries as
    // the journal.
    changes_.push_back(change);
    KL_TRACE(70, "Sector %lu written, %zu changes recorded\n", static_cast<unsigned long>(sector),
             changes_.size());
    pause(slowMs_ - slowMs_ / 2);
    return PATCH_EXIT_OK;
}

int PatchWriter::sync() {
    int error = syncData(fd_);
    if (error == 0) return PATCH_EXIT_OK;
    KlPrint("\nError writing imagefile '%s': %s!\n", image_.c_str(), strerror(error));
    return PATCH_EXIT_WRITE;
}

int PatchWriter::undoLast() {
    if (changes_.empty()) {
        KlPrint("Nothing to undo\n");
        return PATCH_EXIT_INVALID;
    }
    if (broken_) {
        KlPrint("\nNo more writes after the failure before!\n");
        return PATCH_EXIT_WRITE;
    }
    const PatchChange &change = changes_.back();
    uint8_t current[PATCH_SECTOR_SIZE];
    int code = readSector(change.offset, current);
    if (code != PATCH_EXIT_OK) return code;
    // A sector that already holds its old bytes is accepted too, so an undo interrupted after its
    // write can run again.
    if (memcmp(current, change.now, PATCH_SECTOR_SIZE) != 0 &&
        memcmp(current, change.old, PATCH_SECTOR_SIZE) != 0) {
        KlPrint("\nSector %lu was changed by someone else, it was not put back!\n",
                sectorOf(change.offset));
        return PATCH_EXIT_INVALID;
    }
    size_t written = 0;
    int error = writeAt(fd_, change.old, PATCH_SECTOR_SIZE, change.offset, &written);
    // The image is restored and synced before the journal is cut, so a crash between the two
    // leaves an entry whose old bytes are already in place.
    if (error == 0) error = syncData(fd_);
    if (error != 0) {
        KlPrint("\nWrite error at sector %lu: %s!\n", sectorOf(change.offset), strerror(error));
        broken_ = true;
        return PATCH_EXIT_WRITE;
    }
    const uint64_t offset = change.offset;
    changes_.pop_back();
    code = cutJournal(changes_.size());
    KlPrint("Put back sector %lu at offset %8.8lx as it was\n", sectorOf(offset),
            static_cast<unsigned long>(offset));
    return code;
}

int PatchWriter::undoAll() {
    if (changes_.empty()) {
        KlPrint("Nothing to undo\n");
        return PATCH_EXIT_INVALID;
    }
    while (!changes_.empty()) {
        int code = undoLast();
        if (code != PATCH_EXIT_OK) return code;
    }
    return PATCH_EXIT_OK;
}

// ---- rollback ---------------------------------------------------------------------------------

int PatchRollback(const char *journalName, const char *imageName) {
    // Everything is read and checked before any sector is written; each failure up to the write
    // loop leaves image and journal unchanged.
    int journal = open(journalName, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (journal < 0) {
        KlPrint("\nJournal '%s' cannot be opened: %s!\n", journalName, strerror(errno));
        return PATCH_EXIT_NOT_FOUND;
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) close(fd);
        }
    } journalCloser{journal};
    struct stat info {};
    if (fstat(journal, &info) != 0 || !S_ISREG(info.st_mode)) {
        KlPrint("\nJournal '%s' is not a regular file!\n", journalName);
        return PATCH_EXIT_NOT_FOUND;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    if (readAt(journal, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        KlPrint("\nJournal '%s' cannot be read!\n", journalName);
        return PATCH_EXIT_READ;
    }
    uint64_t imageSize = 0;
    if (bytes.size() < PATCH_JOURNAL_HEADER || !readHeader(bytes.data(), &imageSize)) {
        KlPrint("\nJournal '%s' is not a whole journal, nothing was changed!\n", journalName);
        return PATCH_EXIT_INVALID;
    }
    // Trailing bytes that make no whole entry are an entry whose writing never finished; write()
    // syncs an entry before writing the image, so its sector was not touched.
    const size_t whole = (bytes.size() - PATCH_JOURNAL_HEADER) / PATCH_JOURNAL_ENTRY;
    const size_t partial = (bytes.size() - PATCH_JOURNAL_HEADER) % PATCH_JOURNAL_ENTRY;
    std::vector<PatchChange> changes(whole);
    for (size_t i = 0; i < whole; i++) {
        const uint8_t *entry = bytes.data() + PATCH_JOURNAL_HEADER + i * PATCH_JOURNAL_ENTRY;
        if (!readEntry(entry, static_cast<uint32_t>(i + 1), imageSize, &changes[i])) {
            KlPrint("\nJournal '%s' is damaged at change %zu, nothing was changed!\n", journalName,
                    i + 1);
            return PATCH_EXIT_INVALID;
        }
    }

    int fd = -1;
    int code = PatchOpenImage(imageName, false, &fd);
    if (code != PATCH_EXIT_OK) return code;
    Closer imageCloser{fd};
    int error = 0;
    const uint64_t size = PatchImageSize(fd, &error);
    if (size != imageSize) {
        KlPrint("\nImagefile '%s' has %llu bytes, the journal was written for %llu, nothing was "
                "changed!\n",
                imageName, static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(imageSize));
        return PATCH_EXIT_INVALID;
    }
    if (partial)
        KlPrint("The last %zu bytes of journal '%s' are a change that was never written, "
                "they are left out\n",
                partial, journalName);

    // Everything is checked before anything is written: the newest change
    // must be in its sector (or not yet, for the very last one), and so back
    // to the oldest, over what the changes after it put back.
    std::map<uint64_t, std::vector<uint8_t>> state;
    // state holds, per sector, what the disk will hold once the later changes are undone. Example:
    // sector 7 went A to B (entry 1), then B to C (entry 2); the disk holds C, entry 2 matches it
    // and leaves B, which entry 1 then matches.
    for (size_t i = whole; i-- > 0;) {
        const PatchChange &change = changes[i];
        auto it = state.find(change.offset);
        if (it == state.end()) {
            std::vector<uint8_t> sector(PATCH_SECTOR_SIZE);
            if (readAt(fd, sector.data(), sector.size(), change.offset) !=
                static_cast<ssize_t>(PATCH_SECTOR_SIZE)) {
                KlPrint("\nSector %lu of imagefile '%s' cannot be read, nothing was changed!\n",
                        sectorOf(change.offset), imageName);
                return PATCH_EXIT_READ;
            }
            it = state.emplace(change.offset, std::move(sector)).first;
        }
        const bool written = memcmp(it->second.data(), change.now, PATCH_SECTOR_SIZE) == 0;
        // Only the newest entry may find its old bytes: its journal sync finished but its image
        // write may not have.
        const bool unwritten =
            i + 1 == whole && memcmp(it->second.data(), change.old, PATCH_SECTOR_SIZE) == 0;
        if (!written && !unwritten) {
            KlPrint("\nSector %lu of imagefile '%s' does not hold what the journal wrote there "
                    "(changed later?), nothing was changed!\n",
                    sectorOf(change.offset), imageName);
            return PATCH_EXIT_INVALID;
        }
        memcpy(it->second.data(), change.old, PATCH_SECTOR_SIZE);
    }

    for (size_t i = whole; i-- > 0;) {
        const PatchChange &change = changes[i];
        uint8_t current[PATCH_SECTOR_SIZE];
        if (readAt(fd, current, sizeof current, change.offset) != PATCH_SECTOR_SIZE) {
            KlPrint("\nRead error at sector %lu!\n", sectorOf(change.offset));
            return PATCH_EXIT_READ;
        }
        // A sector already holding its old bytes is not written again, so a rerun after an
        // interruption writes only what is left.
        if (memcmp(current, change.old, PATCH_SECTOR_SIZE) != 0) {
            size_t written = 0;
            error = writeAt(fd, change.old, PATCH_SECTOR_SIZE, change.offset, &written);
            if (error == 0) error = syncData(fd);
            if (error != 0) {
                KlPrint("\nWrite error at sector %lu: %s!\n", sectorOf(change.offset),
                        strerror(error));
                return PATCH_EXIT_WRITE;
            }
        }
        KlPrint("Put back sector %lu at offset %8.8lx as it was\n", sectorOf(change.offset),
                static_cast<unsigned long>(change.offset));
        // After each sector the journal is cut to the entries still to undo, so an interrupted
        // rollback resumes where it stopped.
        error = ftruncate(journal,
                          static_cast<off_t>(PATCH_JOURNAL_HEADER + i * PATCH_JOURNAL_ENTRY)) == 0
                    ? syncData(journal)
                    : errno;
        if (error != 0) {
            KlPrint("\nJournal '%s' cannot be written: %s!\n", journalName, strerror(error));
            return PATCH_EXIT_WRITE;
        }
    }
    // Without whole entries this is the cut that drops the partial one; otherwise the loop already
    // left just the header.
    if (partial && ftruncate(journal, PATCH_JOURNAL_HEADER) == 0) syncData(journal);
    KlPrint("\nRolled back %zu changes of journal '%s' in image '%s'\n", whole, journalName,
            imageName);
    return PATCH_EXIT_OK;
}
