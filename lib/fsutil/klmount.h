// The mount table (/proc/self/mountinfo): its reader, and the choice of the mounts that count as
// volumes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace klfs {

// One line of the mount table, its texts with the octal escapes (\040 and so on) decoded.
struct MountEntry {
    uint32_t id = 0;
    uint32_t parentId = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string root;       // the directory of the file system mounted here
    std::string mountPoint; // where it is mounted
    std::string options;    // per-mount options
    std::string fsType;     // file-system type, with its subtype ("fuse.sshfs")
    std::string source;     // the device or other source
    std::string superOptions;
};

// The entries of a mountinfo text, in its order. Lines that are not well formed are left out.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// Decodes the escapes "\ooo" (three octal digits) of a mountinfo field.
std::string UnescapeMountField(std::string_view field);
// Encodes a text as the kernel writes a mountinfo field (blank, tab, line feed and backslash).
std::string EscapeMountField(std::string_view text);
// Reads and parses a mountinfo file; 0 or the system's code.
int32_t ReadMountTable(const std::string &path, std::vector<MountEntry> &entries);
// True for the pseudo file systems that are no volumes (proc, sysfs, cgroup, tmpfs under /run,
// /dev, /sys and /proc, ...).
bool IsPseudoMount(const MountEntry &entry);
// The volumes of a mount table: pseudo file systems and mounts of single files left out, a
// mount point mounted over more than once given by its last entry; sorted by mount point.
std::vector<MountEntry> SelectVolumes(const std::vector<MountEntry> &entries);

} // namespace klfs
