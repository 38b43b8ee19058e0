// Volumes: the mount table, the volumes chosen from it, their file systems, labels, removable
// media, space and eject; the printed summary and the volume list.
#include "fsutil/klvolume.h"

#include "console/klinput.h"
#include "fsutil/fsinternal.h"
#include "fsutil/klformat.h"
#include "fsutil/klmount.h"
#include "fsutil/klpath.h"
#include "output/kldump.h"
#include "output/klprint.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Default table read by every lookup; KlSetMountTable falls back to it when given a null or empty
// path.
constexpr const char *kDefaultMountTable = "/proc/self/mountinfo";
constexpr const char *kLabelDirectory = "/dev/disk/by-label";
// Descriptions are cut to at most kDescriptionSize - 1 characters, so 319 at most.
constexpr size_t kDescriptionSize = 320;

// Nesting depth of hard-error suppression. Each HardErrorsOff raises it for the length of one
// public call, and KlHardErrorsOff never lets it drop below zero.
uint32_t hardErrorCount = 0;
// Read afresh on each readTable call, so a KlSetMountTable call affects every later lookup.
std::string mountTablePath = kDefaultMountTable;

const std::set<std::string, std::less<>> kPseudoTypes = {
    "autofs",     "binfmt_misc", "bpf",      "cgroup",   "cgroup2",         "configfs",
    "debugfs",    "devpts",      "devtmpfs", "efivarfs", "fusectl",         "hugetlbfs",
    "mqueue",     "nfsd",        "nsfs",     "proc",     "pstore",          "rpc_pipefs",
    "securityfs", "selinuxfs",   "sysfs",    "tracefs",  "fuse.gvfsd-fuse", "fuse.portal"};

// Memory file systems that are system plumbing when mounted below these directories.
const std::set<std::string, std::less<>> kMemoryTypes = {"tmpfs", "ramfs"};
// Paired with kMemoryTypes: a tmpfs at /run/user/1000 is a pseudo mount, while a tmpfs at /tmp is
// not.
constexpr std::array<std::string_view, 4> kSystemDirectories = {"/run", "/dev", "/sys", "/proc"};

// selectedVolumes keeps these types only when KLDRIVE_NETWORK is set, whether or not their device
// looks removable.
const std::set<std::string, std::less<>> kNetworkTypes = {
    "9p",         "afs",         "ceph",           "cifs",        "coda",
    "davfs",      "fuse.davfs2", "fuse.glusterfs", "fuse.rclone", "fuse.s3fs",
    "fuse.sshfs", "glusterfs",   "lustre",         "ncpfs",       "nfs",
    "nfs4",       "smb3",        "smbfs"};

// Treated as removable media when filtering, whatever the device's sysfs flag says.
const std::set<std::string, std::less<>> kOpticalTypes = {"iso9660", "udf"};

// Whether path lies at or below directory (whole components).
bool isBelow(std::string_view path, std::string_view directory) {
    // Root is a special case because every absolute path lies below it. Otherwise the character
    // after the prefix must be '/' or the end: "/run/user" is below "/run", but "/runx" is not.
    if (directory == "/") return !path.empty() && path[0] == '/';
    return path.substr(0, directory.size()) == directory &&
           (path.size() == directory.size() || path[directory.size()] == '/');
}

// Accepts only unsigned decimal digits. With at most 10 digits the 64-bit sum cannot overflow, and
// the range check then rejects values such as "4294967296". On failure, value is left unchanged.
bool parseNumber(std::string_view text, uint32_t &value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number > UINT32_MAX) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// Splits one mountinfo line on runs of spaces. Six fixed fields come first, then optional fields
// ending at a lone "-", then the fs type, source and super options.
std::optional<klfs::MountEntry> parseLine(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && line[position] == ' ')
            position++;
        if (position >= line.size()) break;
        const size_t end = std::min(line.find(' ', position), line.size());
        fields.push_back(line.substr(position, end - position));
        position = end;
    }
    // At least ten fields are needed: six fixed ones, the separator and three after it.
    if (fields.size() < 10) return std::nullopt;
    // Optional fields start at index 6; when there are none, the "-" itself sits at index 6.
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        separator++;
    // This also rejects lines with no "-" at all, since separator then equals fields.size().
    if (separator + 3 >= fields.size()) return std::nullopt;
    klfs::MountEntry entry;
    // Field 2 is "major:minor": "8:17" gives major 8 and minor 17. A missing colon or a non-digit
    // rejects the whole line.
    const std::string_view device = fields[2];
    const size_t colon = device.find(':');
    if (colon == std::string_view::npos || !parseNumber(fields[0], entry.id) ||
        !parseNumber(fields[1], entry.parentId) ||
        !parseNumber(device.substr(0, colon), entry.major) ||
        !parseNumber(device.substr(colon + 1), entry.minor))
        return std::nullopt;
    // Unescaping happens after splitting, so an escaped "\040" inside a path never splits a field.
    entry.root = klfs::UnescapeMountField(fields[3]);
    entry.mountPoint = klfs::UnescapeMountField(fields[4]);
    entry.options = klfs::UnescapeMountField(fields[5]);
    entry.fsType = klfs::UnescapeMountField(fields[separator + 1]);
    entry.source = klfs::UnescapeMountField(fields[separator + 2]);
    entry.superOptions = klfs::UnescapeMountField(fields[separator + 3]);
    return entry;
}

// The error code of ReadMountTable is dropped. An unreadable table gives an empty vector, and then
// every lookup finds no volume.
std::vector<klfs::MountEntry> readTable() {
    std::vector<klfs::MountEntry> entries;
    klfs::ReadMountTable(mountTablePath, entries);
    return entries;
}

// The last entry of each mount point: a later mount hides an earlier one at the same place.
std::vector<klfs::MountEntry> visibleMounts(const std::vector<klfs::MountEntry> &entries) {
    // Assigning by key overwrites, so the last entry in file order wins. Iterating the map then
    // yields entries sorted by mount point, which at() relies on.
    std::map<std::string, klfs::MountEntry> byPoint;
    for (const klfs::MountEntry &entry : entries)
        byPoint[entry.mountPoint] = entry;
    std::vector<klfs::MountEntry> result;
    for (auto &[point, entry] : byPoint)
        result.push_back(std::move(entry));
    return result;
}

// The mount table as one call sees it: read and parsed once, the visible mounts sorted by mount
// point, so that a call about many volumes does not read it again for each of them.
class MountTable {
  public:
    // The table is read when the object is built. Each public call builds its own, so mount
    // changes between calls are seen.
    MountTable() : mounts_(visibleMounts(readTable())) {}

    // The visible mount at exactly this mount point, or null.
    const klfs::MountEntry *at(std::string_view point) const {
        // A binary search, valid because mounts_ keeps the map's std::string ordering.
        auto it = std::lower_bound(mounts_.begin(), mounts_.end(), point,
                                   [](const klfs::MountEntry &entry, std::string_view key) {
                                       return entry.mountPoint < key;
                                   });
        return it != mounts_.end() && it->mountPoint == point ? &*it : nullptr;
    }

    // The volume a drive spec names: the mount at exactly that path, else the mount holding it;
    // null when there is none or it is a pseudo file system.
    const klfs::MountEntry *find(const char *driveSpec) const {
        if (driveSpec == nullptr || driveSpec[0] == 0) return nullptr;
        std::string path = driveSpec;
        // Trailing slashes are dropped, except for a lone "/": "/mnt/usb//" becomes "/mnt/usb".
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        // The exact text is tried first. Only on a miss is the path resolved through symlinks,
        // which needs it to exist.
        const klfs::MountEntry *found = at(path);
        if (found == nullptr) {
            char *resolved = realpath(path.c_str(), nullptr);
            if (resolved == nullptr) return nullptr;
            path = resolved;
            free(resolved);
            // The nearest mount point at or above the resolved path.
            while (found == nullptr && !path.empty()) {
                found = at(path);
                if (path == "/") break;
                const size_t slash = path.rfind('/');
                path.erase(slash == 0 ? 1 : slash);
            }
        }
        // The pseudo check comes after the lookup, so a path under /proc finds the proc mount and
        // yields null rather than falling back to "/".
        if (found == nullptr || klfs::IsPseudoMount(*found)) return nullptr;
        return found;
    }

    const std::vector<klfs::MountEntry> &mounts() const { return mounts_; }

  private:
    std::vector<klfs::MountEntry> mounts_;
};

// The block device of a mount's source, by its resolved path ("/dev/sdb1"), or empty.
std::string sourceDevice(const klfs::MountEntry &entry) {
    // Only sources under /dev/ count, so "server:/share" or "tmpfs" gives empty. realpath turns
    // links such as /dev/disk/by-uuid/... into the kernel device path.
    if (entry.source.rfind("/dev/", 0) != 0) return {};
    char *resolved = realpath(entry.source.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string device = resolved;
    free(resolved);
    return device;
}

bool isFloppy(const klfs::MountEntry &entry) {
    const std::string_view source = entry.source;
    // Needs "/dev/fd" followed by one or more digits: "/dev/fd0" matches, while "/dev/fd" and
    // "/dev/fdx" do not.
    if (source.rfind("/dev/fd", 0) != 0 || source.size() == 7) return false;
    return std::all_of(source.begin() + 7, source.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool isNetwork(const klfs::MountEntry &entry) {
    return kNetworkTypes.count(entry.fsType) != 0;
}

bool isOptical(const klfs::MountEntry &entry) {
    return kOpticalTypes.count(entry.fsType) != 0;
}

// A missing or unreadable file yields an empty string, which callers treat as not "1".
std::string readFirstLine(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool deviceRemovable(const klfs::MountEntry &entry) {
    const std::string device = sourceDevice(entry);
    if (device.empty()) return false;
    // The kernel name is the last component, for example "sdb1".
    const std::string name = device.substr(device.rfind('/') + 1);
    std::string disk = name;
    const std::string classPath = "/sys/class/block/" + name;
    struct stat info {};
    // Only partitions have a "partition" attribute in sysfs; a whole disk keeps its own name.
    if (stat((classPath + "/partition").c_str(), &info) == 0) {
        // A partition: its disk is the directory above it in the device tree.
        char *resolved = realpath(classPath.c_str(), nullptr);
        if (resolved == nullptr) return false;
        std::string tree = resolved;
        free(resolved);
        tree.erase(tree.rfind('/'));
        disk = tree.substr(tree.rfind('/') + 1);
    }
    // The removable flag of the whole disk decides. Anything but "1", including a missing file,
    // counts as fixed.
    return readFirstLine("/sys/block/" + disk + "/removable") == "1";
}

// Decodes the "\xHH" escapes that udev writes into link names.
std::string decodeUdevName(std::string_view name) {
    std::string text;
    for (size_t i = 0; i < name.size(); i++) {
        // The check i + 3 < size guarantees all four characters of the escape exist before they
        // are read.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            // Two verified hex digits mean stoi cannot throw here.
            text += static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            text += name[i];
        }
    }
    return text;
}

std::string volumeLabel(const klfs::MountEntry &entry) {
    const std::string device = sourceDevice(entry);
    if (device.empty()) return {};
    // closedir runs on every return path through the unique_ptr deleter.
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(kLabelDirectory), &closedir);
    if (!dir) return {};
    // Every label link is resolved and compared with the device, and the first match's decoded
    // name is the label. A missing directory or no match gives an empty label.
    while (const dirent *item = readdir(dir.get())) {
        if (item->d_name[0] == '.') continue;
        const std::string link = std::string(kLabelDirectory) + "/" + item->d_name;
        char *resolved = realpath(link.c_str(), nullptr);
        if (resolved == nullptr) continue;
        const bool same = device == resolved;
        free(resolved);
        if (same) return decodeUdevName(item->d_name);
    }
    return {};
}

// Outputs are reset first, so on failure the caller sees 0, 0 and 512 together with statvfs's
// errno.
int32_t volumeSpace(const std::string &path, uint64_t &freeUnits, uint64_t &totalUnits,
                    uint32_t &unit) {
    freeUnits = 0;
    totalUnits = 0;
    unit = 512;
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) return errno;
    // f_blocks and f_bavail are counted in f_frsize units, with f_bsize as fallback. If both are
    // zero or above 32 bits, unit stays 512.
    const uint64_t size = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    if (size != 0 && size <= UINT32_MAX) unit = static_cast<uint32_t>(size);
    // f_bavail counts blocks available to unprivileged users, not f_bfree.
    freeUnits = info.f_bavail;
    totalUnits = info.f_blocks;
    return 0;
}

double mebibytes(uint64_t units, uint32_t unit) {
    // Example: 262144 units of 4096 bytes give 1024.0 MiB.
    return static_cast<double>(units) * static_cast<double>(unit) * (1.0 / 1048576.0);
}

// The volumes that the flags select.
// A volume chosen by the flags, with the removable-media answer of its device, asked once.
struct Volume {
    klfs::MountEntry entry;
    bool removableDevice;
};

// SelectVolumes first drops pseudo mounts, hidden mounts and mounted files. The flags then filter:
// floppies need KLDRIVE_FLOPPY, network types need KLDRIVE_NETWORK, optical types need
// KLDRIVE_CDROM, and KLDRIVE_REMOVABLE keeps only removable ones.
std::vector<Volume> selectedVolumes(const std::vector<klfs::MountEntry> &entries, uint32_t flags) {
    std::vector<Volume> chosen;
    for (klfs::MountEntry &entry : klfs::SelectVolumes(entries)) {
        if (isFloppy(entry) && (flags & KLDRIVE_FLOPPY) == 0) continue;
        // The device is queried before the type checks, so entries skipped below are still asked.
        const bool removableDevice = deviceRemovable(entry);
        bool removable = removableDevice;
        if (isNetwork(entry)) {
            if ((flags & KLDRIVE_NETWORK) == 0) continue;
        } else if (isOptical(entry)) {
            // Only the filter sees the optical override; the stored removableDevice keeps the
            // sysfs answer, which drives the "RemovableDrive" title.
            removable = true;
            if ((flags & KLDRIVE_CDROM) == 0) continue;
        }
        if ((flags & KLDRIVE_REMOVABLE) != 0 && !removable) continue;
        chosen.push_back({std::move(entry), removableDevice});
    }
    return chosen;
}

// Ends one suppression of hard errors when it goes out of scope.
struct HardErrorsOff {
    // Copying is deleted, so each object raises and lowers the count exactly once.
    HardErrorsOff() { KlHardErrorsOff(1); }
    ~HardErrorsOff() { KlHardErrorsOff(0); }
    HardErrorsOff(const HardErrorsOff &) = delete;
    HardErrorsOff &operator=(const HardErrorsOff &) = delete;
};

// The defaults "none" and "" are written before the null check. Returns 1 when a mount was found
// and 0 otherwise, and snprintf truncates to the buffer size.
int fileSystemName(const klfs::MountEntry *entry, char *name, size_t nameSize, char *attach,
                   size_t attachSize) {
    klfs::CopyOut("none", name, nameSize);
    klfs::CopyOut("", attach, attachSize);
    if (entry == nullptr) return 0;
    if (name != nullptr && nameSize > 0) std::snprintf(name, nameSize, "%s", entry->fsType.c_str());
    if (attach != nullptr && attachSize > 0)
        std::snprintf(attach, attachSize, "%s", entry->source.c_str());
    return 1;
}

// The label, or "-not-ready-" when the volume cannot be asked.
void labelOf(const klfs::MountEntry *entry, char *destination, size_t size) {
    // The not-ready label stays unless statvfs on the mount point succeeds. After that it is
    // replaced, even by an empty string when no label link matches.
    std::snprintf(destination, size, "%s", KL_NOT_READY_LABEL);
    if (entry == nullptr) return;
    struct statvfs info {};
    if (statvfs(entry->mountPoint.c_str(), &info) != 0) return;
    std::snprintf(destination, size, "%s", volumeLabel(*entry).c_str());
}

// The space of the volume a drive spec names. A path that is no volume fails as the volume
// functions fail for it: with the system's code when it does not exist, else with 215.
int32_t driveSpace(const klfs::MountEntry *entry, const char *driveSpec, uint64_t &freeUnits,
                   uint64_t &totalUnits, uint32_t &unit) {
    // With no entry: a missing path returns stat's errno, such as ENOENT, while an existing path
    // on no volume, such as under /proc, returns KL_VOLUME_NOT_READY.
    freeUnits = 0;
    totalUnits = 0;
    unit = 512;
    if (entry != nullptr) return volumeSpace(entry->mountPoint, freeUnits, totalUnits, unit);
    struct stat info {};
    if (driveSpec == nullptr || driveSpec[0] == 0) return ENOENT;
    if (stat(driveSpec, &info) != 0) return errno;
    return KL_VOLUME_NOT_READY;
}

// The caller frees the result with free. A null result means strdup could not allocate.
char *duplicate(const std::string &text) {
    return strdup(text.c_str());
}

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
// The first vsnprintf only measures. The second needs its own va_list copy because the first pass
// consumes args. A zero or negative length yields an empty string.
std::string format(const char *pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        // One extra byte for the terminator, which the final resize drops again.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), pattern, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

} // namespace

namespace klfs {

// Decodes a backslash followed by three octal digits whose first is 0 to 3, so the value fits in a
// byte: "\040" becomes a space. Other backslashes are copied unchanged.
std::string UnescapeMountField(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (size_t i = 0; i < field.size(); i++) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                text += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// Space, tab, newline and backslash become three-digit octal escapes (tab gives "\011"), which
// UnescapeMountField turns back.
std::string EscapeMountField(std::string_view text) {
    std::string field;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(c));
            field += escape;
        } else {
            field += c;
        }
    }
    return field;
}

// Splits on newlines; blank or malformed lines are dropped without notice. A last line with no
// newline is still parsed, and end + 1 past the text ends the loop.
std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    size_t position = 0;
    while (position < text.size()) {
        const size_t end = std::min(text.find('\n', position), text.size());
        if (auto entry = parseLine(text.substr(position, end - position)))
            entries.push_back(*entry);
        position = end + 1;
    }
    return entries;
}

// entries is cleared first, so a failed open leaves it empty; ENOENT stands in when open set no
// errno. Only open failures are reported.
int32_t ReadMountTable(const std::string &path, std::vector<MountEntry> &entries) {
    entries.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return errno != 0 ? errno : ENOENT;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    entries = ParseMountInfo(text);
    return 0;
}

bool IsPseudoMount(const MountEntry &entry) {
    if (kPseudoTypes.count(entry.fsType) != 0) return true;
    if (kMemoryTypes.count(entry.fsType) != 0)
        for (std::string_view directory : kSystemDirectories)
            if (isBelow(entry.mountPoint, directory)) return true;
    return false;
}

// Results come sorted by mount point from visibleMounts, and only absolute mount points are kept.
// A failed stat keeps the entry, since only confirmed non-directories are dropped.
std::vector<MountEntry> SelectVolumes(const std::vector<MountEntry> &entries) {
    std::vector<MountEntry> volumes;
    for (MountEntry &entry : visibleMounts(entries)) {
        if (IsPseudoMount(entry) || entry.mountPoint.empty() || entry.mountPoint[0] != '/')
            continue;
        // A file mounted onto a file (/etc/hosts in a container) is no volume.
        struct stat info {};
        if (stat(entry.mountPoint.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) continue;
        volumes.push_back(std::move(entry));
    }
    return volumes;
}

} // namespace klfs

// Nonzero raises the depth; zero lowers it, but never below zero.
void KlHardErrorsOff(int off) {
    if (off)
        hardErrorCount++;
    else if (hardErrorCount > 0)
        hardErrorCount--;
}

uint32_t KlHardErrorCount(void) {
    return hardErrorCount;
}

// Null or empty restores the default.
void KlSetMountTable(const char *path) {
    mountTablePath = path != nullptr && path[0] != 0 ? path : kDefaultMountTable;
}

// Returns the number of selected volumes; with paths null it only counts. The array is calloc'd
// with one spare slot, so it is null-terminated, and the caller frees each string and the array. A
// failed strdup leaves that volume out of the count.
int32_t KlDriveLetters(uint32_t flags, char ***paths) {
    HardErrorsOff suppress;
    if (paths != nullptr) *paths = nullptr;
    const std::vector<Volume> volumes = selectedVolumes(readTable(), flags);
    // Nothing is allocated when no volume matches, and *paths stays null.
    if (paths == nullptr || volumes.empty()) return static_cast<int32_t>(volumes.size());
    auto **lines = static_cast<char **>(std::calloc(volumes.size() + 1, sizeof(char *)));
    if (lines == nullptr) return 0;
    size_t count = 0;
    for (const Volume &volume : volumes)
        if (char *line = duplicate(volume.entry.mountPoint)) lines[count++] = line;
    *paths = lines;
    return static_cast<int32_t>(count);
}

int KlFileSystemName(const char *driveSpec, char *name, size_t nameSize, char *attach,
                     size_t attachSize) {
    const MountTable table;
    return fileSystemName(table.find(driveSpec), name, nameSize, attach, attachSize);
}

char *KlVolumeLabel(const char *driveSpec, char *destination, size_t size) {
    // A null or zero-size destination is returned at once, without reading the table.
    if (destination == nullptr || size == 0) return destination;
    HardErrorsOff suppress;
    const MountTable table;
    labelOf(table.find(driveSpec), destination, size);
    return destination;
}

int KlDriveRemovable(const char *driveSpec) {
    HardErrorsOff suppress;
    const MountTable table;
    const klfs::MountEntry *entry = table.find(driveSpec);
    return entry != nullptr && deviceRemovable(*entry) ? 1 : 0;
}

// Returns ENOENT when no volume matches, and ENOTBLK when the source is no block device (network
// or tmpfs mounts). Otherwise it returns the errno of open or of the CDROMEJECT ioctl.
int32_t KlEjectMedia(const char *driveSpec) {
    HardErrorsOff suppress;
    const MountTable table;
    const klfs::MountEntry *entry = table.find(driveSpec);
    if (entry == nullptr) return ENOENT;
    const std::string device = sourceDevice(*entry);
    struct stat info {};
    if (device.empty() || stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
        return ENOTBLK;
    // O_NONBLOCK lets the open succeed on a drive whose medium is not ready, as is usual for
    // CD-ROM devices.
    const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int32_t result = 0;
    if (ioctl(fd, CDROMEJECT, 0) != 0) result = errno;
    close(fd);
    return result;
}

// Each non-null output is always written, with 0, 0 and 512 on failure. A null or empty spec
// returns ENOENT. Counts are in bytesPerSector units, the file system's fragment size.
int32_t KlDriveSpace(const char *driveSpec, uint64_t *freeUnits, uint64_t *totalUnits,
                     uint32_t *bytesPerSector) {
    uint64_t freeValue = 0, totalValue = 0;
    uint32_t unit = 512;
    int32_t result = ENOENT;
    if (driveSpec != nullptr && driveSpec[0] != 0) {
        HardErrorsOff suppress;
        const MountTable table;
        result = driveSpace(table.find(driveSpec), driveSpec, freeValue, totalValue, unit);
    }
    if (freeUnits != nullptr) *freeUnits = freeValue;
    if (totalUnits != nullptr) *totalUnits = totalValue;
    if (bytesPerSector != nullptr) *bytesPerSector = unit;
    return result;
}

namespace {

// KlPrintVolumeInfo of the volume found for driveSpec (null: none) whose device has removable
// media or not.
int32_t printVolumeInfo(const char *title, const char *driveSpec, const klfs::MountEntry *entry,
                        bool removable) {
    const char *spec = driveSpec != nullptr ? driveSpec : "";
    HardErrorsOff suppress;
    const std::string label = std::string(title != nullptr ? title : "") +
                              (removable ? "RemovableDrive" : "Volume info on");
    int32_t result = KL_VOLUME_NOT_READY;
    char name[KL_PATH_SIZE] = "none";
    char attach[KL_PATH_SIZE] = "";
    bool named = false;
    uint64_t freeUnits = 0, totalUnits = 0;
    uint32_t unit = 512;
    if (spec[0] == '/') {
        named = fileSystemName(entry, name, sizeof name, attach, sizeof attach) != 0;
        KlStrip(name, name, 0, ' ');
        // An "UNKNOWN" type skips the space query, so result stays KL_VOLUME_NOT_READY.
        if (std::strcmp(name, "UNKNOWN") != 0) {
            KlUpper(name);
            result = driveSpace(entry, spec, freeUnits, totalUnits, unit);
        }
    }
    // Paths, types and sources come from the mount table: no control byte reaches the terminal.
    std::string shownSpec(std::strlen(spec) + 1, '\0');
    KlPrintableName(shownSpec.data(), shownSpec.size(), spec);
    KlPrintableName(name, sizeof name, name);
    KlPrintableName(attach, sizeof attach, attach);
    // A ready volume shows free and total MiB. Otherwise the fs name appears only when a mount was
    // found, and "-" is shown when none was.
    if (result == 0) {
        KlPrint("%-18.18s: %s%s%s Free% 9.1lf MiB of% 9.1lf MiB, fs: %s%s%s  %s%s\n", label.c_str(),
                KL_COL(0x0A), shownSpec.c_str(), KL_RESET, mebibytes(freeUnits, unit),
                mebibytes(totalUnits, unit), KL_COL(0x0D), name, KL_COL(0x0E), attach, KL_RESET);
    } else {
        KlPrint("%-18.18s: %s%s%s           Not ready, no size info, fs: %s%s%s\n", label.c_str(),
                KL_COL(0x0A), shownSpec.c_str(), KL_RESET, KL_COL(0x0D), named ? name : "-",
                KL_RESET);
    }
    return result;
}

} // namespace

int32_t KlPrintVolumeInfo(const char *title, const char *driveSpec) {
    const MountTable table;
    HardErrorsOff suppress;
    const klfs::MountEntry *entry = table.find(driveSpec);
    // Removable here means the device's sysfs flag only, so an optical disc on a fixed device
    // prints as "Volume info on".
    return printVolumeInfo(title, driveSpec, entry, entry != nullptr && deviceRemovable(*entry));
}

int32_t KlPrintAllVolumes(const char *title, uint32_t flags) {
    HardErrorsOff suppress;
    const MountTable table;
    for (const Volume &volume : selectedVolumes(table.mounts(), flags)) {
        // Abort is polled before each volume, so printing stops between volumes and returns 225
        // instead of 0.
        if (KlAbortCheck()) return 225;
        printVolumeInfo(title, volume.entry.mountPoint.c_str(), &volume.entry,
                        volume.removableDevice);
    }
    return 0;
}

KLVSELECTLIST *KlVolumeList(uint32_t flags, int probeDiskettes) {
    std::string current;
    // The working directory is read first so that the volume holding it can be preselected. If it
    // cannot be read, nothing is preselected.
    if (char *cwd = getcwd(nullptr, 0)) {
        current = cwd;
        free(cwd);
    }
    HardErrorsOff suppress;
    const MountTable table;
    const std::vector<Volume> volumes = selectedVolumes(table.mounts(), flags);
    KLVSELECTLIST *list = nullptr;
    const auto count = static_cast<uint32_t>(volumes.size());
    // No matching volume, or a failed list creation, gives a single informational item instead.
    if (count == 0 || KlvListCreate(count, count, count, 0, 0, nullptr, &list) != 0 ||
        list == nullptr)
        return KlvListOneItem("- No volumes matching the criteria -",
                              "No volumes found that match the criteria for this list");
    list->ownership = 0x3FFFF;
    list->userData = duplicate(format("%svolume (driveletter) to be used",
                                      (flags & KLDRIVE_REMOVABLE) != 0 ? "removable " : ""));
    uint32_t currentIndex = UINT32_MAX;
    size_t currentLength = 0;
    // The loop stops at capacity, and list->count grows only for allocated items. item->value =
    // 100 + i still encodes the volume's index when an earlier allocation failed.
    for (uint32_t i = 0; i < count && list->count < list->capacity; i++) {
        const klfs::MountEntry &entry = volumes[i].entry;
        auto *item = static_cast<KLVLISTITEM *>(std::calloc(1, sizeof(KLVLISTITEM)));
        if (item == nullptr) continue;
        list->items[list->count++] = item;
        item->value = 100 + i;
        item->helpId = 1;
        item->hotKeyPos = 1;
        const char *path = entry.mountPoint.c_str();
        std::string text, description;
        // Unprobed floppies are never queried; a placeholder "FAT" row is shown.
        if (isFloppy(entry) && !probeDiskettes) {
            text = format("%s             FAT", path);
            description = format("Diskette drive %s   Status not determined yet.", path);
        } else {
            char label[KL_PATH_SIZE];
            labelOf(&entry, label, sizeof label);
            uint64_t freeUnits = 0, totalUnits = 0;
            uint32_t unit = 512;
            const bool unknown = entry.fsType == "UNKNOWN";
            // A volume that cannot be asked for its label is not asked for its space either.
            const bool ready = std::strcmp(label, KL_NOT_READY_LABEL) != 0;
            const int32_t space =
                !ready || unknown ? 0 : volumeSpace(entry.mountPoint, freeUnits, totalUnits, unit);
            if (ready && space == 0) {
                text = format("%s %-11.11s %-8.8s %9.1lf MiB", path, label, entry.fsType.c_str(),
                              mebibytes(totalUnits, unit));
                description =
                    format("Drive %s %-11.11s %-8.8s Free: %9.1lf MiB  %s", path, label,
                           entry.fsType.c_str(), mebibytes(freeUnits, unit), entry.source.c_str());
            } else {
                text = format("%s %-11.11s %-8.8s", path, label, entry.fsType.c_str());
                description = format("Drive %s   Removable not ready or unknown filesystem", path);
            }
        }
        // The description is one footer line: cut to fit.
        if (description.size() >= kDescriptionSize) description.resize(kDescriptionSize - 1);
        item->text = duplicate(text);
        item->description = duplicate(description);
        // Volumes come sorted, so a parent precedes its child, and >= lets the deeper mount win:
        // with cwd /home/u, "/" (length 1) is replaced by "/home" (length 5).
        if (!current.empty() && isBelow(current, entry.mountPoint) &&
            entry.mountPoint.size() >= currentLength) {
            currentIndex = list->count - 1;
            currentLength = entry.mountPoint.size();
        }
    }
    // Selection happens only when some listed volume contains the working directory.
    if (currentIndex != UINT32_MAX) KlvListSelect(list, currentIndex, KLVL_SET, 0);
    return list;
}
