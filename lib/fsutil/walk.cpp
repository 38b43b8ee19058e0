// File-tree walk, attribute masks, name lists, the file list and the listing callbacks.
#include "fsutil/klwalk.h"

#include "console/klinput.h"
#include "fsutil/fsinternal.h"
#include "fsutil/klformat.h"
#include "output/kldump.h"
#include "output/klprint.h"
#include "output/kltrace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kAborted = 225;
constexpr int32_t kNoMemory = 208;

// Attribute bits of the five mask positions A, D, H, R, S.
constexpr uint32_t kMaskBits[5] = {KL_ATTR_ARCHIVED, KL_ATTR_DIRECTORY, KL_ATTR_HIDDEN,
                                   KL_ATTR_READONLY, KL_ATTR_SYSTEM};
constexpr char kMaskLetters[] = "ADHRS";

// What one walk shares between its directories.
struct Walk {
    uint32_t options;
    char select[KL_ATTRIB_MASK_SIZE];
    char change[KL_ATTRIB_MASK_SIZE];
    char *const *names;
    KlFileCallback callback;
    void *context;
    std::string pattern; // the name pattern of the entries reported in every directory
    std::string path;    // canonical path of the current directory, with a trailing "/"
};

// A descriptor closed when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor &&other) noexcept : fd_(other.release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// At most this many directories of the walk stay open at once; the walk reaches any depth, and
// a directory whose descriptor was given up is opened again on the way back.
constexpr size_t kOpenDirectories = 64;

// One directory on the way from the start directory down to the current one.
struct Frame {
    Descriptor fd;    // may be closed for a directory far above the current one
    dev_t device = 0; // the directory's identity, to know it again when it is reopened
    ino_t inode = 0;
    std::string name;  // its name in the directory above (empty for the start directory)
    size_t pathLength; // length of its path in Walk::path
    std::vector<std::string> subdirectories; // still to walk, in the order of the listing
    size_t next = 0;
};

bool hasWildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

// Whether the name list lets the entry through.
bool namesAccept(const Walk &walk, const std::string &canonicalName) {
    if (walk.names == nullptr) return true;
    bool matched = false;
    for (char *const *pattern = walk.names; *pattern != nullptr && (*pattern)[0] != 0; ++pattern)
        if (KlWildcardMatch(canonicalName.c_str(), *pattern) == 0) {
            matched = true;
            break;
        }
    return (walk.options & KL_WALK_INCLUDE) != 0 ? matched : !matched;
}

// A directory the walk leaves out, in the trace: its name shown without control bytes.
void traceSkipped(const std::string &path, int error) {
    if (KlTraceLevel < 10) return;
    std::string shown(path.size() + 1, '\0');
    KlPrintableName(shown.data(), shown.size(), path.c_str());
    KL_TRACE(10, "Walk: directory '%s' skipped: %s\n", shown.c_str(), std::strerror(error));
}

// The mode that gives the attributes, from the entry's current mode; the attributes that Linux
// cannot keep give EOPNOTSUPP.
int32_t modeFor(const char *name, const struct stat &info, uint32_t attributes, mode_t &mode) {
    KlFileEntry current;
    KlFileEntryFromStat(name, &info, &current);
    constexpr uint32_t kFixed = KL_ATTR_HIDDEN | KL_ATTR_SYSTEM | KL_ATTR_ARCHIVED;
    if (((attributes ^ current.attributes) & kFixed) != 0) return EOPNOTSUPP;
    mode = info.st_mode & 07777;
    if ((attributes & KL_ATTR_READONLY) != 0)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((current.attributes & KL_ATTR_READONLY) != 0)
        mode |= S_IWUSR;
    return 0;
}

// Gives the entry name of the directory (a path, with AT_FDCWD) the attributes, never through a
// symbolic link: a link planted in the tree cannot make the walk change a file outside it.
int32_t setAttributesAt(int directory, const char *name, uint32_t attributes) {
    struct stat info {};
    if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(info.st_mode)) return ELOOP;
    const char *slash = std::strrchr(name, '/');
    mode_t mode = 0;
    if (int32_t code = modeFor(slash != nullptr ? slash + 1 : name, info, attributes, mode);
        code != 0)
        return code;
    if (mode == (info.st_mode & 07777)) return 0;
    return fchmodat(directory, name, mode, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// One entry of a directory's listing, selected, reported and given the change mask. Returns
// the callback's code.
int32_t reportEntry(Walk &walk, int directory, const std::string &name, KlFileEntry &entry) {
    const bool parent = name == "..";
    if (parent && ((walk.options & KL_WALK_PARENT) == 0 || walk.path == "/")) return 0;
    if (!KlAttribMatch(walk.select, entry.attributes)) return 0;
    const bool isDirectory = (entry.attributes & KL_ATTR_DIRECTORY) != 0;
    if (isDirectory && (walk.options & KL_WALK_DIRS) == 0) return 0;
    if (!isDirectory && (walk.options & KL_WALK_FILES) == 0) return 0;
    std::string canonicalName;
    if (parent) {
        // The directory above, by its canonical name.
        canonicalName = walk.path.substr(0, walk.path.rfind('/', walk.path.size() - 2) + 1);
    } else {
        canonicalName = walk.path + name;
        if (isDirectory) canonicalName += '/';
    }
    if (!namesAccept(walk, canonicalName)) return 0;
    if (int32_t result = walk.callback(canonicalName.c_str(), &entry, walk.context); result != 0)
        return result;
    // A failed change keeps the walk going; the entry keeps its attributes.
    const uint32_t changed = KlAttribApply(walk.change, entry.attributes);
    if (changed != entry.attributes && !parent)
        setAttributesAt(directory, name.c_str(), changed & ~KL_ATTR_DIRECTORY);
    return 0;
}

// Reads the directory of the frame: reports its entries that match the pattern and notes its
// subdirectories (with KL_WALK_SUBDIRS; links to directories are entries, never walked).
// Returns 0, the callback's code or 225 on abort; unreadable receives the system's code when
// the directory cannot be read (nothing of it is reported then).
int32_t listDirectory(Walk &walk, Frame &frame, int &unreadable) {
    unreadable = 0;
    const int copy = fcntl(frame.fd.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        unreadable = errno;
        return 0;
    }
    DIR *dir = fdopendir(copy);
    if (dir == nullptr) {
        unreadable = errno;
        close(copy);
        return 0;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent *item = readdir(dir)) {
        if (std::strcmp(item->d_name, ".") != 0 && std::strlen(item->d_name) < KL_PATH_SIZE)
            names.emplace_back(item->d_name);
        errno = 0;
    }
    unreadable = errno;
    closedir(dir);
    if (unreadable != 0) return 0;
    std::sort(names.begin(), names.end());

    const bool exact = !hasWildcard(walk.pattern);
    const bool subdirectories = (walk.options & KL_WALK_SUBDIRS) != 0;
    const int fd = frame.fd.get();
    KlFileEntry entry;
    for (const std::string &name : names) {
        const bool matches =
            exact ? name == walk.pattern : KlWildcardMatch(name.c_str(), walk.pattern.c_str()) == 0;
        const bool walkable = subdirectories && name != "..";
        if (!matches && !walkable) continue;
        struct stat info {};
        if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone
        const bool link = S_ISLNK(info.st_mode);
        if (walkable && S_ISDIR(info.st_mode)) frame.subdirectories.push_back(name);
        if (!matches) continue;
        // A link is shown as what it points to; a dangling one as itself.
        struct stat target {};
        if (link && fstatat(fd, name.c_str(), &target, 0) == 0) info = target;
        KlFileEntryFromStat(name.c_str(), &info, &entry);
        if (int32_t result = reportEntry(walk, fd, name, entry); result != 0) return result;
        if (KlAbortCheck()) return kAborted;
    }
    return 0;
}

// Opens the directory of the last frame again, whose descriptor was given up: through ".." of
// the directory just left, else by its names from the nearest open directory above it. The
// directory must still be the one walked before. False when it has gone or moved.
bool reopen(std::vector<Frame> &frames, int child) {
    Frame &frame = frames.back();
    auto same = [&frame](int fd) {
        struct stat info {};
        return fstat(fd, &info) == 0 && info.st_dev == frame.device && info.st_ino == frame.inode;
    };
    if (child >= 0) {
        Descriptor up(openat(child, "..", kDirectoryFlags));
        if (up.open() && same(up.get())) {
            frame.fd = std::move(up);
            return true;
        }
    }
    size_t base = frames.size() - 1;
    while (base > 0 && !frames[base].fd.open())
        base--;
    if (!frames[base].fd.open()) return false;
    Descriptor fd(fcntl(frames[base].fd.get(), F_DUPFD_CLOEXEC, 0));
    for (size_t i = base + 1; i < frames.size() && fd.open(); i++)
        fd.reset(openat(fd.get(), frames[i].name.c_str(), kDirectoryFlags));
    if (!fd.open() || !same(fd.get())) return false;
    frame.fd = std::move(fd);
    return true;
}

// The walk of the start directory (canonical, with a trailing "/"): its entries, then with
// KL_WALK_SUBDIRS every subdirectory's entries followed by its own subdirectories, depth first,
// in the order of the listing. A subdirectory that cannot be opened or read, or that has gone,
// is left out (and traced); only a start directory that fails ends the walk with its code.
int32_t walkTree(Walk &walk, const std::string &start) {
    if (KlAbortCheck()) return kAborted;
    std::vector<Frame> frames;
    Descriptor fd(open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (!fd.open()) return errno;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) return errno;
    frames.push_back(Frame{std::move(fd), info.st_dev, info.st_ino, {}, start.size(), {}, 0});
    walk.path = start;
    int unreadable = 0;
    if (int32_t code = listDirectory(walk, frames.back(), unreadable); code != 0) return code;
    if (unreadable != 0) return unreadable;
    size_t openCount = 1;
    size_t firstOpen = 1; // frames 1 to firstOpen - 1 have given up their descriptors
    while (!frames.empty()) {
        if (KlAbortCheck()) return kAborted;
        Frame &frame = frames.back();
        if (frame.next == frame.subdirectories.size()) {
            // Back to the directory above, opened again when it had to give up its descriptor.
            Descriptor child = std::move(frame.fd);
            if (child.open()) openCount--;
            frames.pop_back();
            if (frames.empty()) break;
            Frame &above = frames.back();
            if (!above.fd.open()) {
                if (reopen(frames, child.get())) {
                    openCount++;
                } else {
                    walk.path.resize(above.pathLength);
                    traceSkipped(walk.path, ENOENT);
                    above.next = above.subdirectories.size(); // the rest of it is left out
                }
                firstOpen = std::min(firstOpen, frames.size() - 1);
            }
            walk.path.resize(frames.back().pathLength);
            continue;
        }
        const std::string name = frame.subdirectories[frame.next++];
        walk.path.resize(frame.pathLength);
        Descriptor child(openat(frame.fd.get(), name.c_str(), kDirectoryFlags));
        walk.path += name;
        walk.path += '/';
        if (!child.open() || fstat(child.get(), &info) != 0) {
            traceSkipped(walk.path, errno);
            walk.path.resize(frame.pathLength);
            continue;
        }
        frames.push_back(
            Frame{std::move(child), info.st_dev, info.st_ino, name, walk.path.size(), {}, 0});
        openCount++;
        if (openCount > kOpenDirectories && firstOpen < frames.size() - 1) {
            frames[firstOpen++].fd.reset();
            openCount--;
        }
        if (int32_t code = listDirectory(walk, frames.back(), unreadable); code != 0) return code;
        if (unreadable != 0) traceSkipped(walk.path, unreadable); // left out; the walk goes on
    }
    return 0;
}

// KlIterateFiles on a std::string spec, which is prepared in place.
int32_t iterateFiles(std::string &spec, const char *options, const char *selectAttributes,
                     const char *changeAttributes, char *const *nameList, KlFileCallback callback,
                     void *context) {
    if (callback == nullptr) return 207;
    if (spec.empty()) spec.assign(1, '.');
    // A name without wildcards, or one that exists as it is written (Linux names may hold "*"
    // and "?"), stands for itself: its canonical name, a directory with a trailing "/".
    struct stat info {};
    if (!hasWildcard(spec) || stat(spec.c_str(), &info) == 0) {
        std::string full;
        const int32_t code = klfs::QueryPath(spec, false, full);
        if (code != 0 && code != KL_FILE_EXISTS) return code;
        spec = full;
    }
    if (spec.back() == '/') spec += '*';
    Walk walk{};
    walk.options = KlWalkOptions(options);
    KlAttribMask(selectAttributes, walk.select);
    KlAttribMask(changeAttributes, walk.change);
    walk.names = nameList;
    walk.callback = callback;
    walk.context = context;
    const klfs::PathParts parts = klfs::SplitPath(spec);
    walk.pattern = parts.name;
    // The start directory by its canonical name, once: every reported name is built from it.
    char *resolved = realpath(parts.directory.empty() ? "." : parts.directory.c_str(), nullptr);
    if (resolved == nullptr) return errno;
    std::string start = resolved;
    free(resolved);
    if (start.back() != '/') start += '/';
    return walkTree(walk, start);
}

// Local wall-clock seconds broken down without any time-zone adjustment.
void formatTime(uint32_t seconds, const char *format, char *destination, size_t size) {
    const time_t t = seconds;
    struct tm broken {};
    if (gmtime_r(&t, &broken) == nullptr || std::strftime(destination, size, format, &broken) == 0)
        destination[0] = 0;
}

} // namespace

uint32_t KlWalkOptions(const char *letters) {
    uint32_t options = KL_WALK_DEFAULT;
    if (letters == nullptr) return options;
    auto has = [letters](char letter) {
        for (const char *p = letters; *p; p++)
            if (*p == letter || *p == letter - 'A' + 'a') return true;
        return false;
    };
    if (has('S')) options |= KL_WALK_SUBDIRS;
    if (has('P')) options |= KL_WALK_PARENT;
    if (has('F')) options = (options & ~KL_WALK_DIRS) | KL_WALK_FILES;
    if (has('D')) options = (options | KL_WALK_DIRS) & ~KL_WALK_FILES;
    if (has('B')) options |= KL_WALK_DIRS | KL_WALK_FILES;
    if (has('I')) options |= KL_WALK_INCLUDE;
    return options;
}

void KlAttribMask(const char *text, char *mask) {
    if (mask == nullptr) return;
    mask[0] = 0;
    if (text == nullptr) return;
    std::memcpy(mask, "*****", KL_ATTRIB_MASK_SIZE);
    for (const char *p = text; *p; p++) {
        if ((*p != '+' && *p != '-') || p[1] == 0) continue;
        char letter = p[1];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        const char *position = std::strchr(kMaskLetters, letter);
        if (position == nullptr) continue;
        mask[position - kMaskLetters] = *p;
        p++;
    }
}

int KlAttribMatch(const char *mask, uint32_t attributes) {
    if (mask == nullptr || mask[0] == 0) return 1;
    for (size_t i = 0; i < 5 && mask[i] != 0; i++) {
        const bool set = (attributes & kMaskBits[i]) != 0;
        if ((mask[i] == '-' && set) || (mask[i] == '+' && !set)) return 0;
    }
    return 1;
}

uint32_t KlAttribApply(const char *mask, uint32_t attributes) {
    if (mask == nullptr) return attributes;
    for (size_t i = 0; i < 5 && mask[i] != 0; i++) {
        if (mask[i] == '-') attributes &= ~kMaskBits[i];
        if (mask[i] == '+') attributes |= kMaskBits[i];
    }
    return attributes;
}

int32_t KlSetAttributes(const char *path, uint32_t attributes) {
    if (path == nullptr) return 207;
    return setAttributesAt(AT_FDCWD, path, attributes);
}

char **KlSplitNameList(char *spec, size_t specSize, const char *text, char **array, uint32_t size,
                       int32_t *result) {
    int32_t ignored = 0;
    int32_t &code = result != nullptr ? *result : ignored;
    code = 0;
    if (spec == nullptr || text == nullptr) {
        code = 207;
        return nullptr;
    }
    // Appends to the search path; a tail that does not fit is refused, never cut or dropped.
    auto append = [spec, specSize](std::string_view tail) {
        const size_t length = strnlen(spec, specSize);
        if (length + tail.size() >= specSize) return false;
        std::memcpy(spec + length, tail.data(), tail.size());
        spec[length + tail.size()] = 0;
        return true;
    };
    if (std::strchr(text, ';') == nullptr || array == nullptr || size == 0) {
        if (!append(text)) code = KL_PATH_TOO_LONG;
        return nullptr;
    }
    uint32_t count = 0;
    const char *start = text;
    for (;;) {
        const char *end = std::strchr(start, ';');
        const size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
        if (length > 0) {
            if (count + 1 >= size) {
                code = 207; // more patterns than the array holds
                break;
            }
            char *pattern = static_cast<char *>(std::malloc(length + 1));
            if (pattern == nullptr) {
                code = kNoMemory;
                break;
            }
            std::memcpy(pattern, start, length);
            pattern[length] = 0;
            array[count++] = pattern;
        }
        if (end == nullptr) break;
        start = end + 1;
    }
    array[count] = nullptr;
    if (code == 0 && !append("*")) code = KL_PATH_TOO_LONG;
    if (code != 0) {
        KlFreeNameList(array, count + 1);
        return nullptr;
    }
    return array;
}

int32_t KlFreeNameList(char **array, uint32_t size) {
    if (array == nullptr) return 0;
    for (uint32_t i = 0; i < size && array[i] != nullptr; i++) {
        std::free(array[i]);
        array[i] = nullptr;
    }
    return 0;
}

int32_t KlIterateFiles(char *spec, size_t specSize, const char *options,
                       const char *selectAttributes, const char *changeAttributes,
                       char *const *nameList, KlFileCallback callback, void *context) {
    if (spec == nullptr || specSize == 0) return 207;
    std::string prepared(spec, strnlen(spec, specSize));
    const int32_t result = iterateFiles(prepared, options, selectAttributes, changeAttributes,
                                        nameList, callback, context);
    if (prepared.size() < specSize) klfs::CopyOut(prepared, spec, specSize);
    return result;
}

KLVSELECTLIST *KlFileList(const char *spec, const char *options, const char *selectAttributes,
                          char *const *nameList, uint32_t detail, int32_t *result) {
    KlAbortReset();
    KLVSELECTLIST *list = nullptr;
    if (KlvListCreate(0, 0, KL_FILELIST_START, 0, 0, nullptr, &list) != 0 || list == nullptr) {
        if (result != nullptr) *result = kNoMemory;
        return nullptr;
    }
    list->ownership = 0xFFFF;
    list->userData = reinterpret_cast<void *>(static_cast<uintptr_t>(detail));
    std::string prepared = spec != nullptr ? spec : "";
    const int32_t code =
        iterateFiles(prepared, options, selectAttributes, nullptr, nameList, &KlFileListAdd, list);
    if (result != nullptr) *result = code;
    // Every item is held in the list's slots, all of them visible and selectable.
    list->visible = list->count;
    list->selectable = list->count;
    list->userData = nullptr;
    return list;
}

int32_t KlFileListAdd(const char *canonicalName, KlFileEntry *entry, void *context) {
    (void)canonicalName;
    auto *list = static_cast<KLVSELECTLIST *>(context);
    if (list == nullptr || entry == nullptr) return 207;
    if (list->count >= list->capacity || list->items == nullptr) {
        const uint64_t grown = 2ULL * list->capacity + 100;
        if (grown > UINT32_MAX / 2) return kNoMemory;
        auto *items = static_cast<KLVLISTITEM **>(
            std::realloc(list->items, static_cast<size_t>(grown) * sizeof(KLVLISTITEM *)));
        if (items == nullptr) return kNoMemory;
        for (uint64_t i = list->capacity; i < grown; i++)
            items[i] = nullptr;
        list->items = items;
        list->capacity = static_cast<uint32_t>(grown);
        list->ownership |= KLVLO_ITEMARRAY;
    }
    auto *item = static_cast<KLVLISTITEM *>(std::calloc(1, sizeof(KLVLISTITEM)));
    if (item == nullptr) return 0;
    item->text = strdup(entry->name);
    item->helpId = 1;
    item->hotKeyPos = 1;
    if ((reinterpret_cast<uintptr_t>(list->userData) & 0x1) != 0) {
        const size_t nameLength = std::strlen(entry->name);
        const int width = static_cast<int>(nameLength + 1 < 40 ? 40 : nameLength + 1);
        const size_t size = static_cast<size_t>(width) + 40;
        char attributes[KL_ATTRIB_TEXT_SIZE];
        KlAttribText(entry->attributes, attributes);
        char time[32];
        formatTime(entry->writeTime, " %d-%m-%Y %H:%M:%S ", time, sizeof time);
        char sizeText[40] = "";
        if ((entry->attributes & KL_ATTR_DIRECTORY) != 0)
            std::snprintf(sizeText, sizeof sizeText, "<directory>");
        else
            KlFormatSize(sizeText, sizeof sizeText, "", entry->sizeLow, entry->sizeHigh, "");
        item->description = static_cast<char *>(std::malloc(size));
        if (item->description != nullptr)
            std::snprintf(item->description, size, "%s%s%s %-*.*s", attributes, time, sizeText,
                          width, width, entry->name);
    }
    list->items[list->count++] = item;
    return 0;
}

namespace {

// The name as it may reach a terminal: no control byte drives it (KlPrintableName), whatever
// its length.
std::string Printable(const char *name) {
    std::string shown(std::strlen(name) + 1, '\0');
    KlPrintableName(shown.data(), shown.size(), name);
    shown.pop_back();
    return shown;
}

} // namespace

int32_t KlPrintFileLine(const char *canonicalName, KlFileEntry *entry, void *context) {
    (void)context;
    if (entry == nullptr) return 0;
    char time[32];
    formatTime(entry->writeTime, "%d-%m-%Y %H:%M:%S", time, sizeof time);
    char attributes[KL_ATTRIB_TEXT_SIZE];
    KlAttribText(entry->attributes, attributes);
    const unsigned long long size = static_cast<uint64_t>(entry->sizeHigh) << 32 | entry->sizeLow;
    KlPrint("%s %10llu  %s  %s\n", time, size, attributes,
            Printable(canonicalName != nullptr ? canonicalName : entry->name).c_str());
    return 0;
}

int32_t KlPrintFileName(const char *canonicalName, KlFileEntry *entry, void *context) {
    (void)canonicalName;
    (void)context;
    if (entry != nullptr) KlPrint("  %s\n", Printable(entry->name).c_str());
    return 0;
}
