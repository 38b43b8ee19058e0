// Volumes: the mount-table reader on a recorded mountinfo text and on the real one, the choice
// of volumes, filters, labels, space, the printed summary and the volume list.
#include "fsutil/klvolume.h"

#include "fs_test.h"
#include "fsutil/klmount.h"
#include "output/kldump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/statvfs.h>
#include <unistd.h>

using fstest::PrintCapture;

namespace {

// Builds the recorded table's path from KL_FIXTURE_DIR, a directory given at build time, so the
// tests do not depend on the directory they run from.
std::string FixturePath() {
    return std::string(KL_FIXTURE_DIR) + "/mountinfo.txt";
}

// Keeps the order of the entries, so a comparison with kFixtureVolumes also checks the order in
// which SelectVolumes returns them.
std::vector<std::string> MountPoints(const std::vector<klfs::MountEntry> &entries) {
    std::vector<std::string> points;
    for (const klfs::MountEntry &entry : entries)
        points.push_back(entry.mountPoint);
    return points;
}

// KlDriveLetters returns the count and hands over an array of C strings. The strings are copied
// into the vector before KlFreeLines releases that array.
std::vector<std::string> DrivePaths(uint32_t flags) {
    char **paths = nullptr;
    const int32_t count = KlDriveLetters(flags, &paths);
    std::vector<std::string> result;
    for (int32_t i = 0; i < count; i++)
        result.emplace_back(paths[i]);
    // With no match the array pointer must stay null, and KlFreeLines is then called with null.
    if (count == 0) {
        EXPECT_EQ(paths, nullptr);
    }
    KlFreeLines(paths);
    return result;
}

// The volume functions read the recorded table while a test of this fixture runs.
class FixtureTable : public ::testing::Test {
  protected:
    // Every volume function in a test of this fixture reads the recorded table. Passing nullptr in
    // TearDown ends the override, so later tests that are not in this fixture see the real table
    // again.
    void SetUp() override { KlSetMountTable(FixturePath().c_str()); }
    void TearDown() override { KlSetMountTable(nullptr); }
};

// The nine volumes SelectVolumes keeps from the recorded table, in the order it returns them. The
// names are compared after unescaping, so they hold a real backslash and a real tab.
const std::vector<std::string> kFixtureVolumes = {"/",
                                                  "/boot/efi",
                                                  "/home",
                                                  "/media/cdrom",
                                                  "/media/user/USB STICK",
                                                  "/mnt/back\\slash\ttab",
                                                  "/mnt/floppy",
                                                  "/mnt/nas",
                                                  "/tmp"};

} // namespace

TEST(MountTable, ParsesTheRecordedText) {
    std::vector<klfs::MountEntry> entries;
    ASSERT_EQ(klfs::ReadMountTable(FixturePath(), entries), 0);
    // Lines without the "-" separator, with bad numbers or too few fields are left out.
    EXPECT_EQ(entries.size(), 31u);
    const klfs::MountEntry *usb = nullptr;
    const klfs::MountEntry *odd = nullptr;
    for (const klfs::MountEntry &entry : entries) {
        // Entries are found by mount ID, the first field of a mountinfo line, and not by their
        // position in the vector.
        if (entry.id == 46) usb = &entry;
        if (entry.id == 50) odd = &entry;
    }
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->parentId, 27u);
    EXPECT_EQ(usb->major, 8u);
    EXPECT_EQ(usb->minor, 17u);
    EXPECT_EQ(usb->mountPoint, "/media/user/USB STICK");
    EXPECT_EQ(usb->fsType, "vfat");
    EXPECT_EQ(usb->source, "/dev/sdb1");
    EXPECT_EQ(usb->options, "rw,nosuid,nodev,relatime");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->root, "/sub\\dir");
    EXPECT_EQ(odd->mountPoint, "/mnt/back\\slash\ttab");

    // SelectVolumes drops pseudo mounts and collapses mount points that are mounted more than
    // once. That leaves exactly kFixtureVolumes.
    EXPECT_EQ(MountPoints(klfs::SelectVolumes(entries)), kFixtureVolumes);
    // Of /tmp, mounted twice, the later mount counts.
    for (const klfs::MountEntry &entry : klfs::SelectVolumes(entries))
        if (entry.mountPoint == "/tmp") {
            // The superblock options come from the second /tmp mount, which shows that the kept
            // entry is the later one and not just its mount point.
            EXPECT_EQ(entry.superOptions, "rw,size=8192k");
        }
}

// The cases show that a backslash is decoded only when three octal digits follow and their value
// fits a byte. "\\101" is 65 and gives "A", "\\040" gives a space. "\\400" (256), "\\08x" (8 is no
// octal digit), "\\0" (too short) and a trailing backslash all stay as written.
TEST(MountTable, Escapes) {
    struct Case {
        const char *field;
        const char *text;
    };
    const Case cases[] = {{"a\\040b", "a b"}, {"\\134", "\\"},    {"\\011\\012", "\t\n"},
                          {"\\0", "\\0"},     {"\\400", "\\400"}, {"\\08x", "\\08x"},
                          {"end\\", "end\\"}, {"\\101", "A"},     {"", ""}};
    for (const Case &c : cases)
        EXPECT_EQ(klfs::UnescapeMountField(c.field), c.text) << c.field;
    const std::string text = "a b\\c\td\ne\x80";
    // Escaping writes space, backslash, tab and newline as octal and leaves byte 0x80 as it is.
    // Unescaping the result gives back the original text.
    EXPECT_EQ(klfs::EscapeMountField(text), "a\\040b\\134c\\011d\\012e\x80");
    EXPECT_EQ(klfs::UnescapeMountField(klfs::EscapeMountField(text)), text);
    EXPECT_TRUE(klfs::ParseMountInfo("").empty());
    // Blank lines and a line of only three fields give no entry.
    EXPECT_TRUE(klfs::ParseMountInfo("\n\n1 2 3\n").empty());
}

// tmpfs counts as pseudo only on /run, below "/run/" or on /dev/shm. "/running" merely shares the
// prefix, and tmpfs on /tmp is a volume. ext4 under /run stays a volume, so a real type is not
// overruled by its place.
TEST(MountTable, PseudoFileSystems) {
    struct Case {
        const char *fsType;
        const char *mountPoint;
        bool pseudo;
    };
    const Case cases[] = {{"proc", "/proc", true},           {"tmpfs", "/run", true},
                          {"tmpfs", "/run/user/1000", true}, {"tmpfs", "/dev/shm", true},
                          {"tmpfs", "/tmp", false},          {"tmpfs", "/running", false},
                          {"overlay", "/", false},           {"cgroup2", "/sys/fs/cgroup", true},
                          {"ext4", "/run/media/usb", false}, {"fuse.sshfs", "/mnt/remote", false}};
    for (const Case &c : cases) {
        klfs::MountEntry entry;
        entry.fsType = c.fsType;
        entry.mountPoint = c.mountPoint;
        EXPECT_EQ(klfs::IsPseudoMount(entry), c.pseudo) << c.fsType << " " << c.mountPoint;
    }
}

TEST(MountTable, ReadsTheRealOne) {
    std::vector<klfs::MountEntry> entries;
    ASSERT_EQ(klfs::ReadMountTable("/proc/self/mountinfo", entries), 0);
    // Every line the kernel writes is well formed.
    const std::string text = fstest::ReadFile("/proc/self/mountinfo");
    // One entry per newline: no line the kernel writes is dropped by the parser.
    EXPECT_EQ(entries.size(), static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    const std::vector<std::string> volumes = MountPoints(klfs::SelectVolumes(entries));
    EXPECT_NE(std::find(volumes.begin(), volumes.end(), "/"), volumes.end());
    for (const std::string &point : volumes)
        EXPECT_FALSE(point.rfind("/proc", 0) == 0 || point.rfind("/sys/", 0) == 0) << point;
    std::vector<klfs::MountEntry> none;
    // A missing table comes back as the errno value ENOENT, not as an empty vector with code 0.
    EXPECT_EQ(klfs::ReadMountTable("/no/such/table", none), ENOENT);
}

// KlHardErrorsOff(1) raises a nesting count and KlHardErrorsOff(0) lowers it. The count stops at
// zero: two raises and three lowerings end at 0. The first assertion requires that no earlier test
// left a suppression open.
TEST(HardErrors, NestedSuppressions) {
    ASSERT_EQ(KlHardErrorCount(), 0u);
    KlHardErrorsOff(1);
    KlHardErrorsOff(1);
    KlHardErrorsOff(0);
    EXPECT_EQ(KlHardErrorCount(), 1u);
    KlHardErrorsOff(0);
    EXPECT_EQ(KlHardErrorCount(), 0u);
    KlHardErrorsOff(0);
    EXPECT_EQ(KlHardErrorCount(), 0u);
    // Every probe ends its own suppression.
    PrintCapture capture;
    DrivePaths(0);
    KlPrintVolumeInfo("", "/no/such");
    // Both probes of a missing volume must leave the count where it was.
    EXPECT_EQ(KlHardErrorCount(), 0u);
}

// With flags 0 the cd-rom, floppy and network mounts are left out, leaving six local volumes.
// KLDRIVE_CDROM adds the cd-rom at index 3 and keeps the order. KLDRIVE_REMOVABLE narrows the
// list: alone it matches none of this table's volumes, and with KLDRIVE_CDROM only the cd-rom is
// left.
TEST_F(FixtureTable, FilterFlags) {
    struct Case {
        uint32_t flags;
        std::vector<std::string> paths;
    };
    const std::vector<std::string> local = {
        "/", "/boot/efi", "/home", "/media/user/USB STICK", "/mnt/back\\slash\ttab", "/tmp"};
    std::vector<std::string> withCd = local;
    withCd.insert(withCd.begin() + 3, "/media/cdrom");
    const Case cases[] = {
        {0, local},
        {KLDRIVE_CDROM, withCd},
        {KLDRIVE_FLOPPY | KLDRIVE_NETWORK | KLDRIVE_CDROM, kFixtureVolumes},
        {KLDRIVE_REMOVABLE | KLDRIVE_CDROM, {"/media/cdrom"}},
        {KLDRIVE_REMOVABLE, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DrivePaths(c.flags), c.paths) << std::hex << c.flags;
    // A null output pointer still yields the count, the six local volumes of flags 0.
    EXPECT_EQ(KlDriveLetters(0, nullptr), 6);
}

TEST_F(FixtureTable, NamesLabelsAndSpace) {
    char name[16];
    char attach[64];
    // Returns 1 on a match and fills the type and the source. The trailing slash of "/mnt/nas/"
    // still matches, and attach may be null with size 0.
    EXPECT_EQ(KlFileSystemName("/mnt/nas", name, sizeof name, attach, sizeof attach), 1);
    EXPECT_STREQ(name, "nfs4");
    EXPECT_STREQ(attach, "server:/export/data");
    EXPECT_EQ(KlFileSystemName("/mnt/nas/", name, sizeof name, nullptr, 0), 1);
    // No match writes "none" and an empty source and returns 0. /proc also returns 0 because it is
    // a pseudo mount.
    EXPECT_EQ(KlFileSystemName("/no/such", name, sizeof name, attach, sizeof attach), 0);
    EXPECT_STREQ(name, "none");
    EXPECT_STREQ(attach, "");
    EXPECT_EQ(KlFileSystemName("/proc", name, sizeof name, attach, sizeof attach), 0);

    char label[32];
    EXPECT_STREQ(KlVolumeLabel("/media/cdrom", label, sizeof label), KL_NOT_READY_LABEL);
    EXPECT_STREQ(KlVolumeLabel("/no/such", label, sizeof label), KL_NOT_READY_LABEL);
    EXPECT_FALSE(KlDriveRemovable("/mnt/nas"));

    uint64_t freeUnits = 1, totalUnits = 1;
    uint32_t unit = 0;
    // The outputs are prefilled with 1 and 0, which shows that the failing call still writes zero
    // counts and a unit of 512.
    EXPECT_EQ(KlDriveSpace("/media/cdrom", &freeUnits, &totalUnits, &unit), ENOENT);
    EXPECT_EQ(freeUnits, 0u);
    EXPECT_EQ(totalUnits, 0u);
    EXPECT_EQ(unit, 512u);

    // The NFS mount is no block device, so ejecting it gives ENOTBLK. An unknown path gives
    // ENOENT.
    EXPECT_EQ(KlEjectMedia("/mnt/nas"), ENOTBLK);
    EXPECT_EQ(KlEjectMedia("/no/such"), ENOENT);
}

// The title is put before "Volume info on    " and the result is cut to 18 characters. For example
// "Disk " plus the label gives "Disk Volume info o". The type is upper-cased, and "-" stands for
// no mount. A relative spec gives KL_VOLUME_NOT_READY instead of ENOENT. Tab and ESC are printed
// as "?".
TEST_F(FixtureTable, NotReadyLines) {
    struct Case {
        const char *title;
        const char *spec;
        int32_t result;
        const char *line;
    };
    const Case cases[] = {
        {"", "/media/cdrom", ENOENT,
         "Volume info on    : /media/cdrom           Not ready, no size info, fs: ISO9660\n"},
        {"", "/no/such", ENOENT,
         "Volume info on    : /no/such           Not ready, no size info, fs: -\n"},
        {"", "relative", KL_VOLUME_NOT_READY,
         "Volume info on    : relative           Not ready, no size info, fs: -\n"},
        {"Disk ", "/mnt/nas", ENOENT,
         "Disk Volume info o: /mnt/nas           Not ready, no size info, fs: NFS4\n"},
        {"", "/mnt/back\\slash\ttab", ENOENT,
         "Volume info on    : /mnt/back\\slash?tab           Not ready, no size info, fs: EXT4\n"},
        {"", "/no/\x1b[2J", ENOENT,
         "Volume info on    : /no/?[2J           Not ready, no size info, fs: -\n"},
    };
    for (const Case &c : cases) {
        PrintCapture capture;
        EXPECT_EQ(KlPrintVolumeInfo(c.title, c.spec), c.result) << c.spec;
        EXPECT_EQ(capture.text, c.line);
    }
}

// A file system type and source that a user's FUSE mount may choose hold no control byte when
// printed.
TEST(VolumeInfo, ControlBytesOfTheMountTableAreShownAsQuestionMarks) {
    fstest::TempTree tree;
    // The second mount covers the temp root, so a real statvfs succeeds. Its type holds OSC and
    // CSI sequences, and its source holds ESC.
    const std::string table =
        tree.file("mountinfo", "1 0 0:1 / / rw - ext4 /dev/sda1 rw\n"
                               "2 1 0:2 / " +
                                   tree.root() + " rw - fuse.x\x1b]0;t\x07 src\x1b[2Jx rw\n");
    KlSetMountTable(table.c_str());
    PrintCapture capture;
    EXPECT_EQ(KlPrintVolumeInfo("", tree.root().c_str()), 0);
    // The table is reset right after the call, before any check of the output.
    KlSetMountTable(nullptr);
    // The type is upper-cased ("fuse.x" becomes "FUSE.X", "t" becomes "T") but the source is not.
    // ESC and BEL become "?", and two spaces separate type and source.
    EXPECT_TRUE(
        std::regex_match(capture.text, std::regex("Volume info on    : " + tree.root() +
                                                  " Free +[0-9]+\\.[0-9] MiB of +[0-9]+\\.[0-9] "
                                                  "MiB, fs: FUSE\\.X\\?\\]0;T\\?  src\\?\\[2Jx\n")))
        << capture.text;
}

TEST_F(FixtureTable, VolumeList) {
    // The current item is the volume of the working directory: make that "/" of this table,
    // wherever the tests run from (a checkout under /tmp or /home lies on another one).
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The working directory is restored before any ASSERT can return early, so a failure does not
    // leave the process in "/".
    ASSERT_EQ(chdir("/"), 0);
    KLVSELECTLIST *list = KlVolumeList(KLDRIVE_CDROM | KLDRIVE_FLOPPY, 0);
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_NE(list, nullptr);
    // Nine fixture volumes less /mnt/nas, because KLDRIVE_NETWORK is not given.
    ASSERT_EQ(list->count, 8u);
    EXPECT_EQ(list->ownership, 0x3FFFFu);
    EXPECT_STREQ(static_cast<const char *>(list->userData), "volume (driveletter) to be used");
    EXPECT_EQ(list->current, 0u);
    for (uint32_t i = 0; i < list->count; i++)
        EXPECT_EQ(list->items[i]->value, 100 + i);
    EXPECT_STREQ(list->items[3]->text, "/media/cdrom -not-ready- iso9660 ");
    EXPECT_STREQ(list->items[3]->description,
                 "Drive /media/cdrom   Removable not ready or unknown filesystem");
    // With 0 as the second argument the floppy shows FAT and "Status not determined yet". With 1,
    // in the third list below, it is shown not ready with its vfat type.
    EXPECT_STREQ(list->items[6]->text, "/mnt/floppy             FAT");
    EXPECT_STREQ(list->items[6]->description,
                 "Diskette drive /mnt/floppy   Status not determined yet.");
    EXPECT_TRUE(std::regex_match(list->items[0]->text,
                                 std::regex("/             ext4 +[0-9]+\\.[0-9] MiB")))
        << list->items[0]->text;
    KlvListDestroy(&list);

    // /dev/fd0 does not exist here, so nothing is removable.
    list = KlVolumeList(KLDRIVE_FLOPPY | KLDRIVE_REMOVABLE, 0);
    ASSERT_NE(list, nullptr);
    // Even an empty match yields one placeholder item.
    ASSERT_EQ(list->count, 1u);
    EXPECT_STREQ(list->items[0]->text, "- No volumes matching the criteria -");
    EXPECT_STREQ(list->items[0]->description,
                 "No volumes found that match the criteria for this list");
    KlvListDestroy(&list);

    list = KlVolumeList(KLDRIVE_FLOPPY, 1);
    ASSERT_NE(list, nullptr);
    for (uint32_t i = 0; i < list->count; i++)
        if (std::string(list->items[i]->text).rfind("/mnt/floppy", 0) == 0) {
            EXPECT_STREQ(list->items[i]->text, "/mnt/floppy -not-ready- vfat    ");
        }
    KlvListDestroy(&list);
}

TEST(RealVolumes, RootIsListedWithItsSpace) {
    KlSetMountTable(nullptr);
    const std::vector<std::string> paths = DrivePaths(0);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/"), paths.end());

    // Pins the signature so the unit counts stay 64-bit.
    static_assert(std::is_same_v<decltype(&KlDriveSpace),
                                 int32_t (*)(const char *, uint64_t *, uint64_t *, uint32_t *)>);
    uint64_t freeUnits = 0, totalUnits = 0;
    uint32_t unit = 0;
    ASSERT_EQ(KlDriveSpace("/", &freeUnits, &totalUnits, &unit), 0);
    struct statvfs info {};
    ASSERT_EQ(statvfs("/", &info), 0);
    // The units match statvfs: unit is f_frsize and the total is f_blocks. Free space is only
    // checked against the total, because it can change between the two calls.
    EXPECT_EQ(unit, info.f_frsize);
    EXPECT_EQ(totalUnits, info.f_blocks);
    EXPECT_LE(freeUnits, totalUnits);

    std::vector<klfs::MountEntry> entries;
    klfs::ReadMountTable("/proc/self/mountinfo", entries);
    std::string rootType;
    for (const klfs::MountEntry &entry : entries)
        if (entry.mountPoint == "/") rootType = entry.fsType;
    char name[64];
    ASSERT_EQ(KlFileSystemName("/", name, sizeof name, nullptr, 0), 1);
    EXPECT_EQ(name, rootType);
    // A path inside a volume names that volume.
    char inner[64];
    // /usr/bin names the volume that holds it, whether or not it is a mount point itself.
    ASSERT_EQ(KlFileSystemName("/usr/bin", inner, sizeof inner, nullptr, 0), 1);
    char label[64];
    EXPECT_STRNE(KlVolumeLabel("/", label, sizeof label), KL_NOT_READY_LABEL);

    PrintCapture capture;
    EXPECT_EQ(KlPrintVolumeInfo("", "/"), 0);
    std::string upper = rootType;
    for (char &c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(std::regex_match(
        capture.text,
        std::regex("Volume info on    : / Free +[0-9]+\\.[0-9] MiB of +[0-9]+\\.[0-9] "
                   "MiB, fs: " +
                   upper + "  .*\n")))
        << capture.text;

    KLVSELECTLIST *list = KlVolumeList(0, 0);
    ASSERT_NE(list, nullptr);
    bool root = false;
    for (uint32_t i = 0; i < list->count; i++)
        root = root || std::string(list->items[i]->text).rfind("/ ", 0) == 0;
    EXPECT_TRUE(root);
    EXPECT_LT(list->current, list->count);
    KlvListDestroy(&list);
}

// A path that is no volume (a pseudo file system) fails alike in every volume function: no name,
// no space, the "Not ready" line.
TEST(RealVolumes, PseudoFileSystemIsNoVolumeAnywhere) {
    KlSetMountTable(nullptr);
    // /proc/self lies inside the /proc pseudo mount, so it fails the same way as /proc itself.
    for (const char *spec : {"/proc", "/proc/self", "/sys"}) {
        char name[64];
        EXPECT_EQ(KlFileSystemName(spec, name, sizeof name, nullptr, 0), 0) << spec;
        uint64_t freeUnits = 1, totalUnits = 1;
        uint32_t unit = 0;
        // Prefilled with 1 to show that a refused path still zeroes the total.
        EXPECT_EQ(KlDriveSpace(spec, &freeUnits, &totalUnits, &unit), KL_VOLUME_NOT_READY) << spec;
        EXPECT_EQ(totalUnits, 0u);
        PrintCapture capture;
        EXPECT_EQ(KlPrintVolumeInfo("", spec), KL_VOLUME_NOT_READY) << spec;
        EXPECT_EQ(capture.text, "Volume info on    : " + std::string(spec) +
                                    "           Not ready, no size info, fs: -\n");
    }
}

// A table of 10,000 mounts (as a host with many containers has), some mount points mounted
// twice: every volume is printed and listed once, from its visible (last) mount. The table is
// read once per call, so this takes a fraction of a second instead of minutes.
TEST(ManyMounts, EveryVolumeOnceFromItsVisibleMount) {
    fstest::TempTree tree;
    constexpr int kMounts = 10000;
    // Mount IDs 2 to 10001 for the first pass and 10002 upward for the second stay distinct. The
    // device minor equals the ID.
    std::string text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    for (int i = 0; i < kMounts; i++) {
        char line[160];
        // Every tenth mount point is first ext2 and is then mounted over as xfs. For example i =
        // 10 gives /srv/v00010 as ext2 with ID 12, then as xfs with ID 10012.
        const char *type = i % 10 == 0 ? "ext2" : "xfs";
        std::snprintf(line, sizeof line, "%d 1 0:%d / /srv/v%05d rw - %s /dev/vd%d rw\n", i + 2,
                      i + 2, i, type, i);
        text += line;
    }
    for (int i = 0; i < kMounts; i += 10) { // mounted over: the later mount is the one seen
        char line[160];
        std::snprintf(line, sizeof line, "%d 1 0:%d / /srv/v%05d rw - xfs /dev/vd%d rw\n",
                      kMounts + i + 2, kMounts + i + 2, i, i);
        text += line;
    }
    KlSetMountTable(tree.file("mountinfo", text).c_str());
    // The 1,000 duplicates collapse: the root plus 10,000 distinct mount points give 10,001.
    EXPECT_EQ(KlDriveLetters(0, nullptr), kMounts + 1);
    {
        PrintCapture capture;
        EXPECT_EQ(KlPrintAllVolumes("", 0), 0);
        size_t lines = 0;
        for (size_t at = 0; (at = capture.text.find('\n', at)) != std::string::npos; at++)
            lines++;
        EXPECT_EQ(lines, static_cast<size_t>(kMounts + 1));
        // No EXT2 may be printed, since each ext2 mount is hidden by its later xfs mount.
        EXPECT_EQ(capture.text.find("EXT2"), std::string::npos);
        // /srv/v09990 does not exist on disk, so it prints the not-ready line with its visible
        // type.
        EXPECT_NE(capture.text.find("Volume info on    : /srv/v09990           Not ready, no "
                                    "size info, fs: XFS\n"),
                  std::string::npos);
    }
    char name[16];
    EXPECT_EQ(KlFileSystemName("/srv/v00010", name, sizeof name, nullptr, 0), 1);
    EXPECT_STREQ(name, "xfs");
    KLVSELECTLIST *list = KlVolumeList(0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, static_cast<uint32_t>(kMounts + 1));
    // Item 1 is /srv/v00000, a remounted point, shown with its later type xfs.
    EXPECT_STREQ(list->items[1]->text, "/srv/v00000 -not-ready- xfs     ");
    KlvListDestroy(&list);
    KlSetMountTable(nullptr);
}
