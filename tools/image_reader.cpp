#include "image_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

const uint8_t *PatchMemSearch(const uint8_t *range, size_t length, const char *needle) {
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

// The same with 32 positions at a time, on processors that have AVX2; where
// nothing agrees, which is nearly always, 128 positions are passed per round.
__attribute__((target("avx2"))) const uint8_t *avx2Search(const uint8_t *range, size_t length,
                                                          const char *needle, size_t n) {
    const auto *pattern = reinterpret_cast<const uint8_t *>(needle);
    const __m256i first = _mm256_set1_epi8(static_cast<char>(pattern[0]));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(pattern[n - 1]));
#define agree(i)                                                                                   \
    _mm256_and_si256(                                                                              \
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(range + (i))),      \
                          first),                                                                  \
        _mm256_cmpeq_epi8(                                                                         \
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(range + (i) + n - 1)), last))
    size_t i = 0;
    for (;;) {
        while (i + n - 1 + 128 <= length) {
            __m256i any = _mm256_or_si256(_mm256_or_si256(agree(i), agree(i + 32)),
                                          _mm256_or_si256(agree(i + 64), agree(i + 96)));
            if (!_mm256_testz_si256(any, any)) break;
            i += 128;
        }
        if (i + n - 1 + 32 > length) break;
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(agree(i)));
        while (mask) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (memcmp(range + i + bit + 1, pattern + 1, n - 2) == 0) return range + i + bit;
            mask &= mask - 1;
        }
        i += 32;
    }
#undef agree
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

} // namespace

const uint8_t *PatchFastSearch(const uint8_t *range, size_t length, const uint8_t *needle,
                               size_t n) {
    return fastSearch(range, length, reinterpret_cast<const char *>(needle), n);
}

PatchBlockSearch::PatchBlockSearch(const uint8_t *begin, const uint8_t *end, const char *needle)
    : end_(end), needle_(needle), length_(strlen(needle)) {
    if (length_ == 0) { // an empty needle looks for a zero byte
        static const char zero[1] = {0};
        needle_ = zero;
        length_ = 1;
    }
    candidate_ = find(begin);
}

const uint8_t *PatchBlockSearch::lookInSector(const uint8_t *sector) {
    const uint8_t *limit = sector + PATCH_SECTOR_SIZE;
    if (candidate_ < sector) candidate_ = find(sector);
    while (candidate_ < limit) {
        if (candidate_ + length_ <= limit) return candidate_;
        candidate_ = find(candidate_ + 1); // runs over the sector's end: look further
    }
    return nullptr;
}

const uint8_t *PatchBlockSearch::find(const uint8_t *from) const {
    if (from >= end_) return end_;
    const uint8_t *hit = fastSearch(from, static_cast<size_t>(end_ - from), needle_, length_);
    return hit ? hit : end_;
}

PatchImageReader::PatchImageReader(int fd, size_t blockSize) : fd_(fd), blockSize_(blockSize) {
    void *memory = nullptr;
    if (posix_memalign(&memory, 4096, blockSize_) == 0) buffer_ = static_cast<uint8_t *>(memory);
    // Read-ahead for a scan from start to end; a system that takes no advice
    // reads the same blocks, only without it.
    (void)posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

PatchImageReader::~PatchImageReader() {
    free(buffer_);
}

// Tells whether the block at offset lies wholly in a hole; then *length is
// what the file still holds of it (fewer bytes at its end, 0 past it).
bool PatchImageReader::inHole(uint64_t offset, size_t *length) {
    if (!holes_) return false;
    if (offset >= dataEnd_) {
        off_t data = lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO) { // the file system cannot tell: read everything
                holes_ = false;
                return false;
            }
            // No data from offset on: a hole up to the end of the file.
            struct stat info {};
            if (fstat(fd_, &info) != 0) return false; // the read will tell
            auto size = static_cast<uint64_t>(info.st_size);
            *length = offset < size
                          ? static_cast<size_t>(std::min<uint64_t>(size - offset, blockSize_))
                          : 0;
            return true;
        }
        off_t hole = lseek(fd_, data, SEEK_HOLE);
        dataStart_ = static_cast<uint64_t>(data);
        // Without the run's end, the next block asks again.
        dataEnd_ = hole > data ? static_cast<uint64_t>(hole) : dataStart_ + 1;
    }
    if (dataStart_ < offset + blockSize_) return false;
    *length = blockSize_;
    return true;
}

PatchImageBlock PatchImageReader::read(uint64_t offset) {
    PatchImageBlock block{buffer_, 0, false, 0};
    size_t length = 0;
    if (inHole(offset, &length)) {
        block.hole = true;
        block.length = length;
        return block;
    }
    // A short read is not the end: only a read of nothing is.
    while (block.length < blockSize_) {
        ssize_t n = pread(fd_, buffer_ + block.length, blockSize_ - block.length,
                          static_cast<off_t>(offset + block.length));
        if (n < 0) {
            if (errno == EINTR) continue;
            block.error = errno;
            break;
        }
        if (n == 0) break;
        block.length += static_cast<size_t>(n);
    }
    return block;
}
