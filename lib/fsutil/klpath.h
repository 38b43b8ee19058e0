// Directories and paths: cutting and splitting path texts, canonical full names, the wildcard
// matcher, one directory entry at a time, a file-exists test, a create check, making a directory
// with all its parents, and short (8.3) names.
//
// Paths are zero-terminated byte strings with "/" as separator. Inside the library paths have no
// length limit; KL_PATH_SIZE is the size of the path texts that records and displays show. Where
// a function writes a path into a caller's buffer it takes the buffer's size and reports a path
// that does not fit with KL_PATH_TOO_LONG, leaving an empty text.
//
// Results are 0 for success, the library's codes (80, 205, 206, 207, 225) or the system's error
// number (errno) unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>
#include <sys/types.h>

// Size of the path texts of records and displays (319 characters and the zero).
#define KL_PATH_SIZE 320
// End of the entries of a search.
#define KL_NO_MORE_FILES 18
// A file exists where a directory was expected.
#define KL_FILE_EXISTS 80
// A path or name does not fit the destination (the system's ENAMETOOLONG).
#define KL_PATH_TOO_LONG 36

// Attribute bits of KlFileEntry.
#define KL_ATTR_READONLY 0x01u
#define KL_ATTR_HIDDEN 0x02u
#define KL_ATTR_SYSTEM 0x04u
#define KL_ATTR_DIRECTORY 0x10u
#define KL_ATTR_ARCHIVED 0x20u

// One directory entry (344 bytes). Times are seconds since 1970 in local wall-clock time.
struct KlFileEntry {
    uint32_t creationTime; // the status change time (Linux keeps no creation time in stat)
    uint32_t accessTime;
    uint32_t writeTime;
    uint32_t attributes; // KL_ATTR_...
    uint32_t sizeLow;    // size in bytes, low word; 0 for a directory
    uint32_t sizeHigh;
    char name[KL_PATH_SIZE]; // the entry's name without path
};

// A search over one directory, from KlFindFirst to KlFindClose; 0 is no search.
typedef uintptr_t KLFINDHANDLE;

// The large-file entry points: open with 64-bit sizes, the 64-bit file pointer and the 64-bit
// file size of an open file.
struct KlLargeFileEntries {
    int (*openFile)(const char *path, int flags, ...);
    off_t (*seekFile)(int fd, off_t offset, int whence);
    int (*querySize)(int fd, struct stat *info);
};

// Cuts the path at its last "/": the "/" becomes a zero byte and the text behind it is returned;
// nullptr when the path has no "/".
char *KlCutLastName(char *path);
// Splits the path at its last "/": the directory part is everything up to and including it
// (empty without one), the name part everything behind it. name may be null. Returns 0, 207 for
// a null path or directory, KL_PATH_TOO_LONG when a part does not fit its destination.
int32_t KlSplitPath(const char *path, char *directory, size_t directorySize, char *name,
                    size_t nameSize);
// Whether the path names a directory (0) or a file (80), else the system's code. With cutName a
// path that does not exist (or a file) gives its directory. fullName (may be null) receives the
// canonical full name: the directories resolved, the last component kept as it is (so a symbolic
// link stays itself); a directory, and with cutName every answer, with a trailing "/".
int32_t KlQueryPath(const char *path, int cutName, char *fullName, size_t fullNameSize);
// Number of characters of the pattern that are neither "*" nor "?"; 0 for none.
int32_t KlWildcardLiterals(const char *pattern);
// 0 when the name matches the pattern, else -1. "*" matches any run of characters, "?" any one
// character; letters are compared without regard to case (a to z as A to Z).
int32_t KlWildcardMatch(const char *name, const char *pattern);
// First entry of a spec "directory/pattern" (the pattern matched as KlWildcardMatch does; a name
// without "*" and "?" matches only itself, case included), all kinds of entries, "." and ".."
// included, in byte order of their names. Returns 0 and the search
// in *handle, KL_NO_MORE_FILES when nothing matches (handle 0), or the system's code.
int32_t KlFindFirst(const char *spec, KLFINDHANDLE *handle, KlFileEntry *entry);
// The next entry of the search; KL_NO_MORE_FILES at the end.
int32_t KlFindNext(KLFINDHANDLE handle, KlFileEntry *entry);
// Ends a search; 206 for the handle 0.
int32_t KlFindClose(KLFINDHANDLE handle);
// Always true on Linux; the entry points go to destination when given.
int KlLargeFileApi(KlLargeFileEntries *destination);
// True when the path names an existing file (not a directory) that can be opened for reading.
int KlFileExists(const char *path);
// Checks that the file can be written. With ask and an existing file the user is asked first
// (225 on a refusal). An existing file is left as it is; a file that the check itself creates is
// removed again. Returns 0, 225, or 205 when the file cannot be created or written.
int32_t KlCreateCheck(const char *path, int ask);
// Makes the directory and every missing parent. 0 when it exists or was made; 80 (with a message)
// when a file of that name is in the way; else the system's code.
int32_t KlMakePath(const char *path);
// Writes the path with every component shortened to an 8.3 name into destination (size bytes).
// Returns the length of the result when a component had to be shortened, 0 otherwise, and -1
// (empty destination) when the result does not fit.
int32_t KlShortName(const char *longPath, char *destination, size_t size);

// Fills an entry from the status of a file (name without path).
void KlFileEntryFromStat(const char *name, const struct stat *info, KlFileEntry *entry);
