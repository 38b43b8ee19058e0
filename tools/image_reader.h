// The image reader of the patch programs: the image comes in block by block
// through positioned reads into one fixed buffer, blocks that lie wholly in a
// hole of a sparse file are not read at all, and the sector pattern is found
// in a whole block at once.
#pragma once

#include <cstddef>
#include <cstdint>

#define PATCH_SECTOR_SIZE 512

// Finds needle (its zero terminator excluded; an empty needle looks for a zero
// byte) wholly inside range; returns the first match or nullptr.
const uint8_t *PatchMemSearch(const uint8_t *range, size_t length, const char *needle);

// The first occurrence of the n bytes of needle (any bytes, zeros too) in
// range, at the speed of the scan; nullptr when there is none or n is 0.
const uint8_t *PatchFastSearch(const uint8_t *range, size_t length, const uint8_t *needle,
                               size_t n);

// Finds, sector by sector, the first occurrence of a needle that lies wholly
// inside the sector, searching the block [begin, end) once instead of each
// sector. An empty needle looks for a zero byte. Sectors are asked for in
// ascending order; end - begin is a multiple of the sector size.
class PatchBlockSearch {
  public:
    PatchBlockSearch(const uint8_t *begin, const uint8_t *end, const char *needle);

    // The first occurrence inside the sector that starts at 'sector', or nullptr.
    const uint8_t *inSector(const uint8_t *sector) {
        // Nearly every sector lies before the next occurrence: no call then.
        if (candidate_ >= sector + PATCH_SECTOR_SIZE) return nullptr;
        return lookInSector(sector);
    }

  private:
    const uint8_t *lookInSector(const uint8_t *sector);
    const uint8_t *find(const uint8_t *from) const;

    const uint8_t *end_;
    const char *needle_;
    size_t length_;
    const uint8_t *candidate_ = nullptr;
};

// One block of the image as the reader hands it out.
struct PatchImageBlock {
    const uint8_t *data; // 'length' bytes; not valid for a hole
    size_t length;       // fewer than the block size only at the end of the data or an error
    bool hole;           // wholly in a hole: all zeros, not read
    int error;           // 0, or the system's error of the read that failed after 'length' bytes
};

// Reads an image from its start to its end, one block at a time, into one
// buffer allocated once; the memory used stays the same whatever the size of
// the image. Every read names its offset, so nothing else moves the file.
class PatchImageReader {
  public:
    static constexpr size_t kDefaultBlockSize = 1u << 18;

    // blockSize is a multiple of the sector size.
    explicit PatchImageReader(int fd, size_t blockSize = kDefaultBlockSize);
    ~PatchImageReader();
    PatchImageReader(const PatchImageReader &) = delete;
    PatchImageReader &operator=(const PatchImageReader &) = delete;

    // False when the buffer could not be allocated.
    bool ready() const { return buffer_ != nullptr; }
    size_t blockSize() const { return blockSize_; }

    // The block at offset, a multiple of the block size.
    PatchImageBlock read(uint64_t offset);

  private:
    bool inHole(uint64_t offset, size_t *length);

    int fd_;
    size_t blockSize_;
    uint8_t *buffer_ = nullptr;
    bool holes_ = true;      // the file system tells where holes are
    uint64_t dataStart_ = 0; // the run of data known last: [dataStart_, dataEnd_)
    uint64_t dataEnd_ = 0;
};
