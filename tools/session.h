// What a program that works on an image for a while needs beside the scan:
// the image's size, the find scan for any byte pattern, and the writer that
// records every sector's old bytes before it writes the sector, in memory
// for undo and, when asked, in a journal file that rolls a session back later.
//
// The journal: a header of 64 bytes (magic, version, sector size, the
// image's size, a CRC-32 of the header), then one entry of 1044 bytes per
// sector written, in order: a magic word, the entry's number (1, 2, ...), the
// sector's offset, its old and its new 512 bytes and a CRC-32 of all that.
// An entry is on disk (fdatasync) before its sector is written; an undo puts
// the sector back before it cuts its entry off the journal. So only the last
// entry can stand for a sector not yet written, and a journal cut short
// holds only whole entries that were written before the cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"

// The size of the open image in bytes (a block device's too); 0 and the
// system's error when it cannot be told.
uint64_t PatchImageSize(int fd, int *error = nullptr);

// ---- find ----------------------------------------------------------------------------

#define PATCH_FIND_MAX 256 // longest pattern

// Reads a find pattern: text as it is, or with hex set pairs of hexadecimal
// digits, blanks between pairs allowed. False (and why in *error) for an
// empty pattern, a bad digit or a pattern longer than PATCH_FIND_MAX bytes.
bool PatchParsePattern(const char *text, bool hex, std::vector<uint8_t> *pattern,
                       std::string *error);

struct PatchFindHooks {
    // A match at the offset; false stops the scan.
    bool (*found)(void *self, uint64_t offset) = nullptr;
    // After each block: bytes scanned; true stops the scan (cancelled).
    bool (*progress)(void *self, uint64_t done) = nullptr;
    void *self = nullptr;
};

// Every occurrence of the pattern in the image, overlapping ones and those
// that cross a sector or block boundary included, in ascending order.
// Returns 0; PATCH_EXIT_ABORTED when progress stopped it; PATCH_EXIT_READ
// (with *error) when a read failed; PATCH_EXIT_MEMORY.
int PatchFind(int fd, const std::vector<uint8_t> &pattern, const PatchFindHooks &hooks,
              int *error = nullptr, size_t blockSize = PatchImageReader::kDefaultBlockSize);

// ---- writer, undo and journal ------------------------------------------------------------

#define PATCH_JOURNAL_HEADER 64u
#define PATCH_JOURNAL_ENTRY 1044u
// A test may slow the writes down by this many milliseconds per sector (half
// after the journal entry, half after the sector), to stop a run in between.
#define PATCH_SLOW_ENV "PATCHDESK_TEST_SLOW_MS"

struct PatchChange {
    uint64_t offset;
    uint8_t old[PATCH_SECTOR_SIZE];
    uint8_t now[PATCH_SECTOR_SIZE];
};

class PatchWriter {
  public:
    PatchWriter(int fd, const char *imageName, uint64_t imageSize);
    ~PatchWriter();
    PatchWriter(const PatchWriter &) = delete;
    PatchWriter &operator=(const PatchWriter &) = delete;

    // Starts the journal file (created; an existing journal is taken only
    // when it holds no changes, for an image of this size). Prints why not
    // and returns an exit code.
    int openJournal(const char *path);
    bool journaled() const { return journal_ >= 0; }

    // Writes one sector: the image must hold 'expected' there (nullptr: any
    // bytes), else nothing is written. The old bytes are recorded (and the
    // journal entry made durable) first, then the sector is written with one
    // positioned write that must write all of it. Prints why it failed and
    // returns an exit code.
    int write(uint64_t sector, const uint8_t *expected, const uint8_t *now);
    // Makes the written sectors durable.
    int sync();
    // Puts the last recorded sector back and forgets it; prints its line.
    // PATCH_EXIT_INVALID when there is nothing to undo.
    int undoLast();
    // Undoes every change, newest first; stops at the first failure.
    int undoAll();
    const std::vector<PatchChange> &changes() const { return changes_; }
    // A write failed in a way that left the record uncertain: no more writes.
    bool broken() const { return broken_; }

  private:
    int readSector(uint64_t offset, uint8_t *bytes);
    int cutJournal(size_t entries);

    int fd_;
    std::string image_;
    uint64_t size_;
    int journal_ = -1;
    std::string journalName_;
    std::vector<PatchChange> changes_;
    bool broken_ = false;
    unsigned slowMs_ = 0;
};

// Rolls the session recorded in the journal back on the image, newest change
// first, each entry cut off the journal once its sector is back. Checks
// everything before it writes anything: the image's size, and that each
// sector holds what the journal wrote there (or, for the last entry only,
// still its old bytes). A journal cut inside an entry is rolled back as far
// as it is whole. Prints what it did and returns an exit code.
int PatchRollback(const char *journalName, const char *imageName);
