// The frame shared by the image patch programs: start-up, usage text, the
// sector scan with its messages and exit codes, and shut-down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image_reader.h"

// Exit codes of the patch programs.
enum : int {
    PATCH_EXIT_OK = 0,
    PATCH_EXIT_NOT_FOUND = 2, // image or replacement file not opened, or not a file
    PATCH_EXIT_READ = 30,     // reading the image failed
    PATCH_EXIT_LOCKED = 32,   // another run holds the image; nothing was read or written
    PATCH_EXIT_WRITE = 200,   // writing a sector back, or closing the image, failed
    PATCH_EXIT_INVALID = 207, // invalid argument (replacement too small, unusable text)
    PATCH_EXIT_MEMORY = 208,  // not enough memory
    PATCH_EXIT_SEEK = 218,    // an offset the system refused
    PATCH_EXIT_ABORTED = 225, // aborted by the user
};

// What a program adds to the scan: the test of one full sector and its change.
struct PatchSectorPatcher {
    // Sector pattern searched anywhere in a sector (mode Anywhere), or required at
    // its start (mode AtStart). Its zero terminator is not part of it.
    const char *pattern;
    enum class Mode { Anywhere, AtStart } mode;
    // Called once the image is open, before the scan; a non-zero exit code
    // ends the run without a scan. May be nullptr.
    int (*prepare)(void *self);
    // Called for a sector that holds the pattern (at 'found', its first byte);
    // returns true when the sector is to be written, after changing 'sector'.
    bool (*test)(void *self, uint8_t *sector, const uint8_t *found);
    // Prints the line for a sector written at 'offset'.
    void (*report)(void *self, uint64_t offset);
    void *self;
    // Formats that line into 'line' (size bytes) without printing it, for a
    // front end that shows a change before it is written. May be nullptr.
    void (*describe)(void *self, uint64_t offset, char *line, size_t size) = nullptr;
};

// The line printed for a changed sector is at most this long.
#define PATCH_LINE_SIZE 8192

// What a front end adds to a scan. Each may be nullptr.
struct PatchScanHooks {
    // Takes a sector that the patcher would change instead of writing it:
    // its sector number, old and new bytes and the line describe() made.
    // Returns an exit code; other than 0 ends the scan.
    int (*change)(void *self, uint64_t sector, const uint8_t *old, const uint8_t *now,
                  const char *line) = nullptr;
    // Told after each block how many bytes of the image have been scanned.
    void (*progress)(void *self, uint64_t done) = nullptr;
    void *self = nullptr;
};

// Opens the image for update, prepares, runs the scan-and-patch loop over it and
// closes it. Returns the exit code and sets 'replaced' to the number of sectors
// written; every failure has been printed. The image is read in blocks of
// blockSize bytes, a multiple of the sector size.
int PatchImage(const char *imageName, const PatchSectorPatcher &patcher, const char *displayName,
               uint32_t *replaced, size_t blockSize = PatchImageReader::kDefaultBlockSize);

// Opens the image for update (only a regular file or a block device), and
// takes the run's lock on it; with allowReadOnly an image that cannot be
// opened for update is opened for reading, and *readOnly tells so. Prints why
// it failed and returns the exit code; *fd gets the descriptor.
int PatchOpenImage(const char *imageName, bool allowReadOnly, int *fd, bool *readOnly = nullptr);
// Makes the written sectors durable and closes the image; prints and returns
// an exit code for a failure.
int PatchCloseImage(int fd, const char *imageName, bool written);
// The scan over an open image: every full sector tested, each that the
// patcher changes written (or, with hooks->change, handed on), with the
// programs' trace lines, messages, abort check and exit codes.
int PatchScan(int fd, const PatchSectorPatcher &patcher, const char *displayName,
              uint32_t *replaced, const PatchScanHooks *hooks = nullptr,
              size_t blockSize = PatchImageReader::kDefaultBlockSize);

#define PATCH_TEXT_SIZE 84

// A statement rewritten at its keyword, the first one at or behind the pattern:
// the new text is copied over the sector at the keyword. A statement is taken
// only when the old statement and the new text both lie inside the sector.
struct PatchStatement {
    const char *keyword;
    size_t oldLength;    // bytes of the old statement kept for the report
    bool cutAtLineBreak; // the old statement ends at its first CR or LF
    char newText[PATCH_TEXT_SIZE] = {};
    size_t newLength = 0;
    char oldStatement[PATCH_TEXT_SIZE] = {};

    // The test of PatchSectorPatcher; self is the PatchStatement.
    static bool test(void *self, uint8_t *sector, const uint8_t *found);
};

// Texts taken from outside and printed go through this: every byte outside
// 32..126 shows as '.', so no control or escape byte reaches the terminal.
#define PATCH_SHOWN_SIZE 100
char *PatchShowText(char *destination, size_t size, const char *text);
// A value that is written into an image must be printable ASCII; prints why not.
bool PatchCheckPrintable(const char *what, const char *text);

// The option lines that end the usage text of every patch program.
#define PATCH_OPTION_LINES                                                                         \
    "", " -123[t][s][n] = set trace level to 123, Application internal function trace;",           \
        "                 [t]imestamp lines; trace to [s]creen too; [n]o tracefile", "",           \
        " -?            = help on executable commandline switches (this text)",                    \
        " -7            = Use 7-bit ASCII only (no 'graphic' characters)",                         \
        " -a            = switch off usage of ANSI escape characters for color",                   \
        " -l:logfile    = start logging immediately to 'logfile.log'", ""

// The identity of one program and its patch run.
struct PatchTool {
    const char *traceVariable; // environment variable with the trace text
    const char *shortName;     // name of the trace file
    const char *displayName;   // banner and abort message; ends with a blank
    const char *version;
    const char *description;
    const char *logLabel;
    const char *logBase;      // default log name
    const char *const *usage; // usage lines, ended by nullptr
    // Runs the patch with the first level's arguments; returns the exit code.
    int (*run)(const PatchTool &tool);
};

// The notice line of the banner.
extern const char *const PatchNoticeLine;

// The whole program: returns the process exit status.
int PatchMain(int argc, char **argv, const PatchTool &tool);
