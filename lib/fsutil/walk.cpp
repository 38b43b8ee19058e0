// File-tree walk, attribute masks, name lists, the file list and the listing callbacks.
#include "fsutil/klwalk.h"

#include "console/klinput.h"
#include "fsutil/fsinternal.h"
#include "fsutil/klformat.h"
#include "output/kldump.h"
#include "output/klprint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int32_t kAborted = 225;
constexpr int32_t kNoMemory = 208;

// Attribute bits of the five mask positions A, D, H, R, S.
constexpr uint32_t kMaskBits[5] = {KL_ATTR_ARCHIVED, KL_ATTR_DIRECTORY, KL_ATTR_HIDDEN,
                                   KL_ATTR_READONLY, KL_ATTR_SYSTEM};
constexpr char kMaskLetters[] = "ADHRS";

// What one walk shares between its levels.
struct Walk {
    uint32_t options;
    char select[KL_ATTRIB_MASK_SIZE];
    char change[KL_ATTRIB_MASK_SIZE];
    char *const *names;
    KlFileCallback callback;
    void *context;
    std::string pattern; // the file pattern of the subdirectories
};

// A search closed when it goes out of scope.
class Search {
  public:
    ~Search() {
        if (handle_ != 0) KlFindClose(handle_);
    }
    int32_t first(const std::string &spec, KlFileEntry *entry) {
        return KlFindFirst(spec.c_str(), &handle_, entry);
    }
    int32_t next(KlFileEntry *entry) { return KlFindNext(handle_, entry); }

  private:
    KLFINDHANDLE handle_ = 0;
};

bool isDotName(const char *name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

bool isSymbolicLink(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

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

// End of the entries counts as success.
int32_t endCode(int32_t code) {
    return code == KL_NO_MORE_FILES ? 0 : code;
}

// One entry of a directory's own entries: selected, reported and given the change mask.
// Returns the callback's code.
int32_t reportEntry(Walk &walk, const std::string &directoryPart, uint32_t options,
                    KlFileEntry &entry) {
    if (std::strcmp(entry.name, ".") == 0) return 0;
    if (std::strcmp(entry.name, "..") == 0 &&
        ((options & KL_WALK_PARENT) == 0 || directoryPart == "/"))
        return 0;
    if (!KlAttribMatch(walk.select, entry.attributes)) return 0;
    const bool directory = (entry.attributes & KL_ATTR_DIRECTORY) != 0;
    if (directory && (options & KL_WALK_DIRS) == 0) return 0;
    if (!directory && (options & KL_WALK_FILES) == 0) return 0;
    const std::string fullName = directoryPart + entry.name;
    std::string canonicalName;
    const int32_t query = klfs::QueryPath(fullName, false, canonicalName);
    if (query != 0 && query != KL_FILE_EXISTS) return 0;
    if (!namesAccept(walk, canonicalName)) return 0;
    if (int32_t result = walk.callback(canonicalName.c_str(), &entry, walk.context); result != 0)
        return result;
    // A failed change keeps the walk going; the entry keeps its attributes.
    const uint32_t changed = KlAttribApply(walk.change, entry.attributes);
    if (changed != entry.attributes)
        KlSetAttributes(fullName.c_str(), changed & ~KL_ATTR_DIRECTORY);
    return 0;
}

int32_t walkLevel(Walk &walk, std::string spec, uint32_t options) {
    if (KlAbortCheck()) return kAborted;
    klfs::PathParts parts = klfs::SplitPath(spec);
    if ((options & KL_WALK_OWNFIRST) != 0 && (options & KL_WALK_SUBDIRS) != 0) {
        if (int32_t code = walkLevel(walk, spec, options & ~(KL_WALK_OWNFIRST | KL_WALK_SUBDIRS));
            code != 0)
            return code;
        walk.pattern = parts.name;
        parts.name = "*";
        spec = parts.directory + "*";
        options &= ~KL_WALK_OWNFIRST;
    }
    KlFileEntry entry;
    Search search;
    int32_t code = search.first(spec, &entry);
    if ((options & KL_WALK_SUBDIRS) != 0) {
        for (; code == 0; code = search.next(&entry)) {
            if ((entry.attributes & KL_ATTR_DIRECTORY) != 0 && !isDotName(entry.name)) {
                const std::string directory = parts.directory + entry.name;
                // A link to a directory is an entry of its own; its target is not walked.
                if (!isSymbolicLink(directory)) {
                    int32_t result =
                        walkLevel(walk, directory + "/" + walk.pattern, options & ~KL_WALK_SUBDIRS);
                    if (result == 0) result = walkLevel(walk, directory + "/*", options);
                    if (result != 0) return result;
                }
            }
            if (KlAbortCheck()) return kAborted;
        }
        return endCode(code);
    }
    for (; code == 0; code = search.next(&entry)) {
        if (int32_t result = reportEntry(walk, parts.directory, options, entry); result != 0)
            return result;
        if (KlAbortCheck()) return kAborted;
    }
    return endCode(code);
}

// KlIterateFiles on a std::string spec, which is prepared in place.
int32_t iterateFiles(std::string &spec, const char *options, const char *selectAttributes,
                     const char *changeAttributes, char *const *nameList, KlFileCallback callback,
                     void *context) {
    if (callback == nullptr) return 207;
    if (spec.empty()) spec = ".";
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
    walk.pattern = klfs::SplitPath(spec).name;
    return walkLevel(walk, spec, walk.options);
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
    struct stat info {};
    if (stat(path, &info) != 0) return errno;
    KlFileEntry current;
    const char *slash = std::strrchr(path, '/');
    KlFileEntryFromStat(slash != nullptr ? slash + 1 : path, &info, &current);
    constexpr uint32_t kFixed = KL_ATTR_HIDDEN | KL_ATTR_SYSTEM | KL_ATTR_ARCHIVED;
    if (((attributes ^ current.attributes) & kFixed) != 0) return EOPNOTSUPP;
    mode_t mode = info.st_mode & 07777;
    if ((attributes & KL_ATTR_READONLY) != 0)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((current.attributes & KL_ATTR_READONLY) != 0)
        mode |= S_IWUSR;
    if (mode == (info.st_mode & 07777)) return 0;
    return chmod(path, mode) == 0 ? 0 : errno;
}

char **KlSplitNameList(char *spec, size_t specSize, const char *text, char **array, uint32_t size) {
    if (spec == nullptr || text == nullptr) return nullptr;
    auto append = [spec, specSize](std::string_view tail) {
        const size_t length = strnlen(spec, specSize);
        if (length + tail.size() < specSize) {
            std::memcpy(spec + length, tail.data(), tail.size());
            spec[length + tail.size()] = 0;
        }
    };
    if (std::strchr(text, ';') == nullptr || array == nullptr || size == 0) {
        append(text);
        return nullptr;
    }
    uint32_t count = 0;
    const char *start = text;
    for (;;) {
        const char *end = std::strchr(start, ';');
        const size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
        if (length > 0 && count + 1 < size) {
            char *pattern = static_cast<char *>(std::malloc(length + 1));
            if (pattern != nullptr) {
                std::memcpy(pattern, start, length);
                pattern[length] = 0;
                array[count++] = pattern;
            }
        }
        if (end == nullptr) break;
        start = end + 1;
    }
    array[count] = nullptr;
    append("*");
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
