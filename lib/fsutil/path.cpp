// Directories and paths: path texts, canonical names, wildcards, directory searches, file checks,
// directory creation and short names.
#include "fsutil/klpath.h"

#include "fsutil/fsinternal.h"
#include "output/klprint.h"
#include "output/klprompt.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// ASCII-only case mapping; KlWildcardMatch compares both sides through it, so bytes outside a to z
// must match exactly.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Closes the stream when a DirHandle leaves scope, so every early return in KlFindFirst releases
// the directory.
struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A file descriptor closed when it goes out of scope.
class Fd {
  public:
    // Takes ownership of the descriptor; a negative value (a failed open) is kept but never
    // closed.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// One search of KlFindFirst: the matching names, read at the start and sorted.
struct FindState {
    // Put in front of each name when fillEntry stats it.
    std::string directory; // with a trailing "/", or empty for the working directory
    // Only the names that matched and are shorter than KL_PATH_SIZE, sorted in byte order once at
    // the start, so later changes to the directory do not change the set.
    std::vector<std::string> names;
    // Index of the next name to hand out; it also moves past names that have gone meanwhile.
    size_t next = 0;
};

// Keeps a single "/" so the root stays the root: "a//" gives "a", "///" gives "/".
std::string stripTrailingSlashes(std::string_view path) {
    std::string text(path);
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// realpath of an existing path, as a std::string.
int32_t resolve(const std::string &path, std::string &out) {
    // With a null buffer realpath allocates the result, which is copied and then freed; on failure
    // its errno is the result.
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return errno;
    out = resolved;
    free(resolved);
    return 0;
}

// Canonical name: the directory resolved, the last component kept (a symbolic link stays itself).
int32_t canonical(const std::string &path, std::string &out) {
    // Only the parent is resolved, so for example "dir/link" gives "/home/u/dir/link" with the
    // link itself kept; an empty last part (trailing "/"), "." or ".." is resolved as a whole.
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return resolve(path, out);
    std::string parent;
    if (slash == std::string::npos)
        parent = ".";
    else if (slash == 0)
        parent = "/";
    else
        parent = path.substr(0, slash);
    std::string resolved;
    if (int32_t code = resolve(parent, resolved); code != 0) return code;
    // A resolved root is already "/", so no second slash is added.
    if (resolved.back() != '/') resolved += '/';
    out = resolved + last;
    return 0;
}

// Fills the entry of one name of a search; false when the name has gone meanwhile.
bool fillEntry(const FindState &state, const std::string &name, KlFileEntry *entry) {
    // stat follows a link to its target; when that fails (a dangling link) lstat describes the
    // link itself; false only when both fail.
    std::memset(entry, 0, sizeof *entry);
    const std::string path = (state.directory.empty() ? std::string() : state.directory) + name;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 && lstat(path.c_str(), &info) != 0) return false;
    KlFileEntryFromStat(name.c_str(), &info, entry);
    return true;
}

// Skips names that have vanished since KlFindFirst; at the end the entry is zeroed and
// KL_NO_MORE_FILES is returned.
int32_t nextEntry(FindState &state, KlFileEntry *entry) {
    while (state.next < state.names.size()) {
        const std::string &name = state.names[state.next++];
        if (fillEntry(state, name, entry)) return 0;
    }
    std::memset(entry, 0, sizeof *entry);
    return KL_NO_MORE_FILES;
}

} // namespace

namespace klfs {

// The text needs one byte more than its length: size 4 takes "abc", but "abcd" leaves "" and
// false.
bool CopyOut(std::string_view text, char *destination, size_t size) {
    if (destination == nullptr || size == 0) return false;
    if (text.size() >= size) {
        destination[0] = 0;
        return false;
    }
    std::memcpy(destination, text.data(), text.size());
    destination[text.size()] = 0;
    return true;
}

// tm_gmtoff is the zone's offset at that very instant, so daylight saving is applied per time; in
// a zone two hours ahead, 0 becomes 7200. When localtime_r fails the UTC value stays; results
// below 0 become 0.
uint32_t LocalSeconds(int64_t utcSeconds) {
    const time_t t = static_cast<time_t>(utcSeconds);
    struct tm local {};
    int64_t seconds = utcSeconds;
    if (localtime_r(&t, &local) != nullptr) seconds += local.tm_gmtoff;
    return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, UINT32_MAX));
}

// "a/b/c" gives "a/b/" and "c"; "c" gives "" and "c"; "dir/" gives "dir/" and "".
PathParts SplitPath(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string(), std::string(path)};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

int32_t QueryPath(std::string_view path, bool cutName, std::string &fullName) {
    fullName.clear();
    // An empty path means the working directory; trailing slashes are dropped so that "dir/" and
    // "dir" are looked up alike.
    std::string text = path.empty() ? std::string(".") : stripTrailingSlashes(path);
    struct stat info {};
    int32_t result = 0;
    if (stat(text.c_str(), &info) != 0) {
        result = errno;
        // A dangling symbolic link is there as an entry: it counts as a file.
        if (lstat(text.c_str(), &info) == 0) result = 0;
    }
    // Here result is ENOENT or ENOTDIR. With cutName, "/tmp/new.txt" answers 0 and "/tmp/" as long
    // as "/tmp" resolves; a parent of "" (path "/x") becomes "/".
    if (result == ENOENT || result == ENOTDIR) {
        // No such path: with cutName the answer is its directory.
        if (!cutName) return result;
        const size_t slash = text.rfind('/');
        std::string parent = slash == std::string::npos ? "." : text.substr(0, slash);
        if (parent.empty()) parent = "/";
        result = resolve(parent, fullName);
        if (result != 0) {
            fullName.clear();
            return result;
        }
    } else if (result != 0) {
        return result;
    } else {
        if (int32_t code = canonical(text, fullName); code != 0) {
            fullName.clear();
            return code;
        }
        // A file, a dangling link or a device gives KL_FILE_EXISTS; with cutName only its
        // directory is kept, "/tmp/a.txt" giving "/tmp/".
        if (!S_ISDIR(info.st_mode)) {
            result = KL_FILE_EXISTS;
            if (cutName) fullName.erase(fullName.rfind('/') + 1);
        }
    }
    // Only a file or link asked without cutName stays without a trailing "/".
    if ((result == 0 || cutName) && (fullName.empty() || fullName.back() != '/')) fullName += '/';
    return result;
}

} // namespace klfs

// Read-only means the owner has no write bit; anything that is neither a directory nor a regular
// file (link, device, FIFO, socket) is a system entry; dot names other than "." and ".." are
// hidden.
void KlFileEntryFromStat(const char *name, const struct stat *info, KlFileEntry *entry) {
    std::memset(entry, 0, sizeof *entry);
    entry->creationTime = klfs::LocalSeconds(info->st_ctime);
    entry->accessTime = klfs::LocalSeconds(info->st_atime);
    entry->writeTime = klfs::LocalSeconds(info->st_mtime);
    uint32_t attributes = 0;
    const bool directory = S_ISDIR(info->st_mode);
    if (directory) attributes |= KL_ATTR_DIRECTORY;
    if ((info->st_mode & S_IWUSR) == 0) attributes |= KL_ATTR_READONLY;
    if (!directory && !S_ISREG(info->st_mode)) attributes |= KL_ATTR_SYSTEM;
    if (name != nullptr && name[0] == '.' && std::strcmp(name, ".") != 0 &&
        std::strcmp(name, "..") != 0)
        attributes |= KL_ATTR_HIDDEN;
    entry->attributes = attributes;
    if (!directory) {
        // The 64-bit size is split into words: 5 GiB (0x140000000) gives sizeHigh 1 and sizeLow
        // 0x40000000.
        const auto size = static_cast<uint64_t>(info->st_size);
        entry->sizeLow = static_cast<uint32_t>(size);
        entry->sizeHigh = static_cast<uint32_t>(size >> 32);
    }
    if (name != nullptr) {
        // A longer name is cut to 319 characters and always zero-terminated.
        std::strncpy(entry->name, name, sizeof entry->name - 1);
        entry->name[sizeof entry->name - 1] = 0;
    }
}

// "a/b" leaves "a" in path and returns "b"; "/x" leaves "" and returns "x".
char *KlCutLastName(char *path) {
    if (path == nullptr) return nullptr;
    char *slash = std::strrchr(path, '/');
    if (slash == nullptr) return nullptr;
    *slash = 0;
    return slash + 1;
}

int32_t KlSplitPath(const char *path, char *directory, size_t directorySize, char *name,
                    size_t nameSize) {
    if (path == nullptr || directory == nullptr || directorySize == 0) return 207;
    const klfs::PathParts parts = klfs::SplitPath(path);
    bool fits = klfs::CopyOut(parts.directory, directory, directorySize);
    // CopyOut is called before && so the name is copied even when the directory did not fit.
    if (name != nullptr) fits = klfs::CopyOut(parts.name, name, nameSize) && fits;
    return fits ? 0 : KL_PATH_TOO_LONG;
}

int32_t KlQueryPath(const char *path, int cutName, char *fullName, size_t fullNameSize) {
    std::string full;
    // A null path is taken as the working directory.
    const int32_t result = klfs::QueryPath(path != nullptr ? path : "", cutName != 0, full);
    if (fullName == nullptr) return result;
    // A name that does not fit replaces the query's result with KL_PATH_TOO_LONG.
    if (!klfs::CopyOut(full, fullName, fullNameSize)) return KL_PATH_TOO_LONG;
    return result;
}

int32_t KlWildcardLiterals(const char *pattern) {
    if (pattern == nullptr) return 0;
    int32_t count = 0;
    for (const char *p = pattern; *p; p++)
        if (*p != '*' && *p != '?') count++;
    return count;
}

// Trace of "ab.txt" against "*.TXT": "*" sets star 1 and resume 0; "." fails on "a" and on "b",
// each time resume moving on by one; at resume 2 ".TXT" matches the rest without regard to case,
// giving 0.
int32_t KlWildcardMatch(const char *name, const char *pattern) {
    if (name == nullptr || pattern == nullptr) return -1;
    // Greedy match that goes back to the last "*" on a mismatch and lets it take one more
    // character: at most length(name) x length(pattern) steps, no recursion.
    size_t n = 0;
    size_t p = 0;
    size_t star = SIZE_MAX; // pattern position behind the last "*"
    size_t resume = 0;      // name position that "*" reaches up to
    while (name[n] != 0) {
        if (pattern[p] == '*') {
            star = ++p;
            resume = n;
        } else if (pattern[p] != 0 && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
            n++;
            p++;
        } else if (star != SIZE_MAX) {
            p = star;
            n = ++resume;
        } else {
            return -1;
        }
    }
    // Stars at the end of the pattern match the empty rest.
    while (pattern[p] == '*')
        p++;
    return pattern[p] == 0 ? 0 : -1;
}

int32_t KlFindFirst(const char *spec, KLFINDHANDLE *handle, KlFileEntry *entry) {
    if (spec == nullptr || handle == nullptr || entry == nullptr) return 207;
    *handle = 0;
    std::memset(entry, 0, sizeof *entry);
    klfs::PathParts parts = klfs::SplitPath(spec);
    // A spec ending in "/" has no name part and gives ENOENT.
    if (parts.name.empty()) return ENOENT;
    DirHandle dir(opendir(parts.directory.empty() ? "." : parts.directory.c_str()));
    if (!dir) return errno;
    auto state = std::make_unique<FindState>();
    state->directory = parts.directory;
    // A name without wildcards names exactly that entry (Linux names differ by case).
    const bool pattern = parts.name.find_first_of("*?") != std::string::npos;
    // readdir returns null both at the end and on an error, so errno is cleared before each call
    // to tell them apart.
    errno = 0;
    while (const dirent *item = readdir(dir.get())) {
        const bool match = pattern ? KlWildcardMatch(item->d_name, parts.name.c_str()) == 0
                                   : parts.name == item->d_name;
        if (match && std::strlen(item->d_name) < KL_PATH_SIZE)
            state->names.emplace_back(item->d_name);
        errno = 0;
    }
    if (errno != 0) return errno;
    std::sort(state->names.begin(), state->names.end());
    // When no name is left, the unique_ptr frees the state and the handle stays 0.
    const int32_t result = nextEntry(*state, entry);
    if (result != 0) return result;
    *handle = reinterpret_cast<KLFINDHANDLE>(state.release());
    return 0;
}

int32_t KlFindNext(KLFINDHANDLE handle, KlFileEntry *entry) {
    if (handle == 0) return 206;
    if (entry == nullptr) return 207;
    return nextEntry(*reinterpret_cast<FindState *>(handle), entry);
}

int32_t KlFindClose(KLFINDHANDLE handle) {
    if (handle == 0) return 206;
    delete reinterpret_cast<FindState *>(handle);
    return 0;
}

// The plain open, lseek and fstat are handed out as the large-file entry points.
int KlLargeFileApi(KlLargeFileEntries *destination) {
    if (destination != nullptr) {
        destination->openFile = &::open;
        destination->seekFile = &::lseek;
        destination->querySize = &::fstat;
    }
    return 1;
}

int KlFileExists(const char *path) {
    if (path == nullptr || path[0] == 0) return 0;
    // Without blocking, so that a FIFO or a device without a medium gives an answer at once.
    Fd fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return 0;
    struct stat info {};
    // Opening a directory read-only succeeds, so fstat is needed to turn it away.
    return fstat(fd.get(), &info) == 0 && !S_ISDIR(info.st_mode) ? 1 : 0;
}

int32_t KlCreateCheck(const char *path, int ask) {
    if (path == nullptr || path[0] == 0) return 205;
    if (ask && KlFileExists(path) && !KlConfirmF(0, "File '%s' exists, replace ? [Y/N] : ", path))
        return 225;
    // A new file is made and removed again; an existing one is opened for writing, not emptied.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
        unlink(path);
        return 0;
    }
    if (errno != EEXIST) return 205;
    // Opened without O_TRUNC, so an existing file keeps its content.
    fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 205;
    close(fd);
    return 0;
}

// For "a/b/c" with only "a" present, missing holds "a/b/c" and "a/b"; they are made in reverse,
// "a/b" first.
int32_t KlMakePath(const char *path) {
    if (path == nullptr) return 207;
    std::string target = stripTrailingSlashes(path);
    if (target.empty()) return 0;
    // Go up to the first component that exists, then make the missing ones downwards.
    std::vector<std::string> missing;
    std::string current = target;
    for (;;) {
        struct stat info {};
        if (stat(current.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) break;
            KlPrint("\nCannot create directory, a file '%s' exists  ", current.c_str());
            return KL_FILE_EXISTS;
        }
        // Errors other than a missing component, such as EACCES, end the call unchanged.
        if (errno != ENOENT && errno != ENOTDIR) return errno;
        missing.push_back(current);
        const size_t slash = current.rfind('/');
        if (slash == std::string::npos) break;
        // Going up from "/x" reaches "/", which always exists, so the climb stops there.
        current = stripTrailingSlashes(current.substr(0, slash == 0 ? 1 : slash));
        if (current == "/") break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), 0777) != 0) {
            const int code = errno;
            struct stat info {};
            // EEXIST with a directory in place means it appeared meanwhile and counts as made.
            if (code == EEXIST && stat(it->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            return code;
        }
    }
    return 0;
}

int32_t KlShortName(const char *longPath, char *destination, size_t size) {
    if (longPath == nullptr || destination == nullptr || size == 0) return -1;
    // Separators are copied as they are and split the path into components, each shortened on its
    // own.
    auto separator = [](char c) { return c == '\\' || c == '/' || c == ':'; };
    std::string result;
    bool anyShortened = false;
    const char *p = longPath;
    while (*p) {
        if (separator(*p)) {
            result += *p++;
            continue;
        }
        const char *end = p;
        while (*end && !separator(*end))
            end++;
        // The hash covers the whole component, so names that share their kept characters still get
        // different suffixes in most cases.
        uint32_t hash = 0;
        for (const char *c = p; c < end; c++)
            hash = 2 * hash + static_cast<unsigned char>(*c);
        // Characters written for this component so far (4 after the dot of an extension).
        int count = 0;
        bool shortened = false;
        for (const char *c = p; c < end; c++) {
            // A dot with at most three characters behind it in the component is written as a dot;
            // any other dot becomes "_".
            const bool shortExtension = *c == '.' && end - (c + 1) <= 3;
            if (shortExtension) {
                result += '.';
                count = 4;
            } else if (count < 8) {
                result += *c == '.' ? '_' : *c;
                count++;
            } else {
                // Keep the first five and move the last three along.
                const size_t tail = result.size() - 3;
                result.erase(tail, 1);
                result += *c == '.' ? '_' : *c;
                shortened = true;
            }
        }
        // A component followed by ":" gets no suffix.
        if (shortened && *end != ':') {
            char hex[8];
            // The hash is folded and cut to 12 bits, so "." and three hex digits fill the buffer
            // with its zero.
            std::snprintf(hex, sizeof hex, ".%03X", (hash ^ (hash >> 24)) & 0xFFFu);
            result += hex;
        }
        anyShortened = anyShortened || shortened;
        p = end;
    }
    // Blanks become "_" even when nothing was shortened, in which case 0 is returned with the text
    // still written.
    std::replace(result.begin(), result.end(), ' ', '_');
    if (!klfs::CopyOut(result, destination, size)) return -1;
    return anyShortened ? static_cast<int32_t>(result.size()) : 0;
}
