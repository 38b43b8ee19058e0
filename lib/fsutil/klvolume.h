// Volumes: the mounted file systems, each named by its mount point (where the volume is
// mounted), with its file-system type and source, label, free and total space, a removable-media
// test and a media eject; a one-line summary per volume and the selection list of volumes.
//
// A "drive spec" is a path: the volume it names is the mount whose mount point equals it, else
// the mount that holds it. Pseudo file systems (proc, sysfs, cgroup, tmpfs under /run, ...) are
// no volumes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows/klvlist.h"

// Filter flags of KlDriveLetters, KlPrintAllVolumes and KlVolumeList.
#define KLDRIVE_FLOPPY 0x1u      // include diskette drives (/dev/fdN)
#define KLDRIVE_NETWORK 0x2u     // include network file systems (nfs, cifs, sshfs, ...)
#define KLDRIVE_CDROM 0x4u       // include CD-ROM and DVD file systems (iso9660, udf)
#define KLDRIVE_REMOVABLE 0x100u // only volumes with removable media

// Volume information not available.
#define KL_VOLUME_NOT_READY 215
// The label of a volume that cannot be asked.
#define KL_NOT_READY_LABEL "-not-ready-"

// Suppression of the system's hard-error pop-ups; Linux has none, so only the count of open
// suppressions is kept. off true raises it, false lowers it (never below 0).
void KlHardErrorsOff(int off);
// Number of open suppressions.
uint32_t KlHardErrorCount(void);
// Reads the mount table from path instead of /proc/self/mountinfo (null: back to it).
void KlSetMountTable(const char *path);
// The mount points of the volumes that the flags select, sorted; *paths receives a line array
// (free it with KlFreeLines), or null when there are none. Returns the number of volumes.
int32_t KlDriveLetters(uint32_t flags, char ***paths);
// File-system type into name (nameSize bytes) and the mount's source into attach (may be null).
// Returns 1 when the volume was found, else 0 with the name "none" and an empty attach text.
int KlFileSystemName(const char *driveSpec, char *name, size_t nameSize, char *attach,
                     size_t attachSize);
// The volume label (from /dev/disk/by-label; empty for a volume without one), or "-not-ready-"
// when the volume cannot be asked. Returns destination.
char *KlVolumeLabel(const char *driveSpec, char *destination, size_t size);
// True when the volume's device has removable media (/sys/block/DEVICE/removable; partitions
// through their disk).
int KlDriveRemovable(const char *driveSpec);
// Ejects the medium of the volume's device (CD-ROM eject request). 0 or the system's code.
int32_t KlEjectMedia(const char *driveSpec);
// Free (available to unprivileged users) and total space in units of bytesPerSector. 0 or the
// system's code (then 0, 0 and 512).
int32_t KlDriveSpace(const char *driveSpec, uint64_t *freeUnits, uint64_t *totalUnits,
                     uint32_t *bytesPerSector);
// Prints one line about the volume. 0, or the code of the failed step (215 when the volume was
// not found).
int32_t KlPrintVolumeInfo(const char *title, const char *driveSpec);
// Prints the line of every volume the flags select. 0, or 225 when the abort check stopped it.
int32_t KlPrintAllVolumes(const char *title, uint32_t flags);
// The selection list of the volumes; item i has the value 100 + i and belongs to the i-th path
// of KlDriveLetters(flags). The volume holding the working directory is the current item.
KLVSELECTLIST *KlVolumeList(uint32_t flags, int probeDiskettes);
