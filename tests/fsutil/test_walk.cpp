// File-tree walk and file lists on temporary trees: options, attribute masks, name lists, links
// and loops, long paths, attribute changes, the file list and the printed lines.
#include "fsutil/klwalk.h"

#include "console/klinput.h"
#include "fs_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using fstest::PrintCapture;
using fstest::TempTree;

namespace {

// The walk's reports, as names relative to the tree's root.
struct Collected {
    std::string root;
    std::vector<std::string> names;
    int32_t stopAfter = -1; // return this code at the entry ...
    size_t stopAt = 0;      // ... with this number
};

int32_t Collect(const char *canonicalName, KlFileEntry *entry, void *context) {
    auto *collected = static_cast<Collected *>(context);
    std::string name = canonicalName;
    if (name.rfind(collected->root + "/", 0) == 0) name.erase(0, collected->root.size() + 1);
    collected->names.push_back(name);
    EXPECT_NE(entry, nullptr);
    if (collected->stopAfter >= 0 && collected->names.size() == collected->stopAt)
        return collected->stopAfter;
    return 0;
}

// Runs the walk over spec and returns the result code and the reports.
int32_t Walk(const TempTree &tree, const std::string &spec, const char *options, const char *select,
             std::vector<std::string> &names, char *const *nameList = nullptr) {
    Collected collected{tree.root(), {}};
    std::vector<char> buffer(spec.begin(), spec.end());
    buffer.resize(spec.size() + 4096, 0);
    KlAbortReset();
    const int32_t code = KlIterateFiles(buffer.data(), buffer.size(), options, select, nullptr,
                                        nameList, &Collect, &collected);
    names = collected.names;
    return code;
}

// top: files, a hidden file, a subdirectory with a deeper one, a link to the subdirectory and a
// link that loops back to the top.
void MakeTree(const TempTree &tree) {
    tree.file("top/a.img", "1");
    tree.file("top/b.iso", "22");
    tree.file("top/c.txt", "333");
    tree.file("top/.hidden", "");
    tree.file("top/sub/d.img", "4");
    tree.file("top/sub/deeper/e.img", "5");
    tree.link("sub", "top/link");
    tree.link("..", "top/sub/loop");
}

} // namespace

TEST(WalkOptions, Letters) {
    struct Case {
        const char *letters;
        uint32_t options;
    };
    const Case cases[] = {{nullptr, 0x0D}, {"", 0x0D},  {"S", 0x0F},  {"s", 0x0F},   {"P", 0x2D},
                          {"F", 0x09},     {"D", 0x05}, {"FD", 0x05}, {"DF", 0x05},  {"FB", 0x0D},
                          {"DB", 0x0D},    {"I", 0x1D}, {"FI", 0x19}, {"SPDI", 0x37}};
    for (const Case &c : cases)
        EXPECT_EQ(KlWalkOptions(c.letters), c.options) << (c.letters ? c.letters : "null");
}

TEST(AttributeMasks, BuildMatchApply) {
    struct Case {
        const char *text;
        const char *mask;
    };
    const Case cases[] = {{nullptr, ""},     {"", "*****"},       {"+D-H", "*+-**"},
                          {"+d-h", "*+-**"}, {"x+Ay-S", "+***-"}, {"+R+R-R", "***-*"},
                          {"+Q-", "*****"},  {"--H", "**-**"}};
    for (const Case &c : cases) {
        char mask[KL_ATTRIB_MASK_SIZE] = "junk";
        KlAttribMask(c.text, mask);
        EXPECT_STREQ(mask, c.mask) << (c.text ? c.text : "null");
    }
    char directoriesNotHidden[KL_ATTRIB_MASK_SIZE];
    KlAttribMask("+D-H", directoriesNotHidden);
    EXPECT_TRUE(KlAttribMatch(directoriesNotHidden, KL_ATTR_DIRECTORY | KL_ATTR_READONLY));
    EXPECT_FALSE(KlAttribMatch(directoriesNotHidden, KL_ATTR_DIRECTORY | KL_ATTR_HIDDEN));
    EXPECT_FALSE(KlAttribMatch(directoriesNotHidden, 0));
    EXPECT_TRUE(KlAttribMatch("", KL_ATTR_HIDDEN));
    EXPECT_TRUE(KlAttribMatch(nullptr, KL_ATTR_HIDDEN));
    EXPECT_EQ(KlAttribApply("-*+**", KL_ATTR_ARCHIVED), KL_ATTR_HIDDEN);
    EXPECT_EQ(KlAttribApply("", KL_ATTR_ARCHIVED), KL_ATTR_ARCHIVED);
    EXPECT_EQ(KlAttribApply("***+-", KL_ATTR_SYSTEM), KL_ATTR_READONLY);
}

TEST(Walk, OptionsAndFiltersTable) {
    TempTree tree;
    MakeTree(tree);
    char include[] = "*.IMG";
    char iso[] = "*.ISO";
    char *imagesAndIsos[] = {include, iso, nullptr};
    char empty[] = "";
    char *endedByEmpty[] = {include, empty, iso, nullptr};
    struct Case {
        const char *spec;
        const char *options;
        const char *select;
        char *const *names;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"top",
         "",
         "",
         nullptr,
         {"top/.hidden", "top/a.img", "top/b.iso", "top/c.txt", "top/link/", "top/sub/"}},
        {"top/", "F", "", nullptr, {"top/.hidden", "top/a.img", "top/b.iso", "top/c.txt"}},
        {"top", "FD", nullptr, nullptr, {"top/link/", "top/sub/"}},
        {"top",
         "DB",
         nullptr,
         nullptr,
         {"top/.hidden", "top/a.img", "top/b.iso", "top/c.txt", "top/link/", "top/sub/"}},
        {"top", "", "+D-H", nullptr, {"top/link/", "top/sub/"}},
        {"top", "", "-D-H", nullptr, {"top/a.img", "top/b.iso", "top/c.txt"}},
        {"top/*.img", "", "", nullptr, {"top/a.img"}},
        // The link and the loop are listed, never walked into.
        {"top",
         "SF",
         "",
         nullptr,
         {"top/.hidden", "top/a.img", "top/b.iso", "top/c.txt", "top/sub/d.img",
          "top/sub/deeper/e.img"}},
        {"top", "SD", "", nullptr, {"top/link/", "top/sub/", "top/sub/deeper/", "top/sub/loop/"}},
        {"top/*.img", "S", "", nullptr, {"top/a.img", "top/sub/d.img", "top/sub/deeper/e.img"}},
        {"top",
         "SI",
         "",
         imagesAndIsos,
         {"top/a.img", "top/b.iso", "top/sub/d.img", "top/sub/deeper/e.img"}},
        {"top", "F", "", imagesAndIsos, {"top/.hidden", "top/c.txt"}},
        {"top", "FI", "", endedByEmpty, {"top/a.img"}},
        // ".." is reported with P, as the canonical parent, and never walked into.
        {"top/sub",
         "P",
         "",
         nullptr,
         {"top/", "top/sub/d.img", "top/sub/deeper/", "top/sub/loop/"}},
        {"top/sub", "SPD", "", nullptr, {"top/", "top/sub/deeper/", "top/sub/loop/", "top/sub/"}},
        {"top/*.none", "S", "", nullptr, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(Walk(tree, tree.path(c.spec), c.options, c.select, names, c.names), 0)
            << c.spec << " " << c.options;
        EXPECT_EQ(names, c.expected) << c.spec << " " << c.options;
    }
}

TEST(Walk, SelectsByEveryAttributeBothWays) {
    // One entry for each attribute Linux can show: a directory (D), a hidden
    // file (H), a read-only file (R), a FIFO (S, neither a regular file nor a
    // directory), and a plain file with none; archived (A) is never set.
    TempTree tree;
    tree.file("attr/plain", "p");
    tree.file("attr/.hidden", "h");
    const std::string readOnly = tree.file("attr/readonly", "r");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(mkfifo(tree.path("attr/fifo").c_str(), 0644), 0);
    tree.dir("attr/dir");
    const std::vector<std::string> all = {"attr/.hidden", "attr/dir/", "attr/fifo", "attr/plain",
                                          "attr/readonly"};
    auto allBut = [&](const std::string &left) {
        std::vector<std::string> rest;
        for (const std::string &name : all)
            if (name != left) rest.push_back(name);
        return rest;
    };
    struct Case {
        const char *select;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"+A", {}},
        {"-A", all},
        {"+D", {"attr/dir/"}},
        {"-D", allBut("attr/dir/")},
        {"+H", {"attr/.hidden"}},
        {"-H", allBut("attr/.hidden")},
        {"+R", {"attr/readonly"}},
        {"-R", allBut("attr/readonly")},
        {"+S", {"attr/fifo"}},
        {"-S", allBut("attr/fifo")},
        {"-D-S", {"attr/.hidden", "attr/plain", "attr/readonly"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(Walk(tree, tree.path("attr"), "", c.select, names), 0) << c.select;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.expected) << c.select;
    }
}

TEST(Walk, ErrorsAndEndings) {
    TempTree tree;
    MakeTree(tree);
    std::vector<std::string> names;
    EXPECT_EQ(Walk(tree, tree.path("missing"), "", "", names), ENOENT);
    EXPECT_EQ(Walk(tree, tree.path("missing/*.img"), "S", "", names), ENOENT);
    EXPECT_TRUE(names.empty());

    // A callback's code ends the walk at once.
    Collected collected{tree.root(), {}, 7, 2};
    char spec[KL_PATH_SIZE];
    snprintf(spec, sizeof spec, "%s", tree.path("top").c_str());
    EXPECT_EQ(KlIterateFiles(spec, sizeof spec, "SF", "", "", nullptr, &Collect, &collected), 7);
    EXPECT_EQ(collected.names.size(), 2u);
    // The prepared spec is written back.
    EXPECT_EQ(std::string(spec), tree.path("top/*"));

    // An abort raised during the walk ends it with 225 at the next entry.
    Collected aborting{tree.root(), {}};
    auto abortAtFirst = [](const char *, KlFileEntry *, void *context) -> int32_t {
        static_cast<Collected *>(context)->names.emplace_back("x");
        KlAbortSet();
        return 0;
    };
    snprintf(spec, sizeof spec, "%s", tree.path("top").c_str());
    EXPECT_EQ(KlIterateFiles(spec, sizeof spec, "S", "", "", nullptr, abortAtFirst, &aborting),
              225);
    EXPECT_EQ(aborting.names.size(), 1u);
    KlAbortReset();
    EXPECT_EQ(KlIterateFiles(spec, sizeof spec, "", "", "", nullptr, nullptr, nullptr), 207);
}

TEST(Walk, OddNamesAndLongPaths) {
    TempTree tree;
    const char *odd[] = {"star*dir/a b.img", "star*dir/q?.img", "star*dir/\xe4\xf6\xfc.img"};
    for (const char *name : odd)
        tree.file(name, "x");
    std::vector<std::string> names;
    // A directory whose name holds "*" is taken as it is written.
    EXPECT_EQ(Walk(tree, tree.path("star*dir"), "F", "", names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"star*dir/a b.img", "star*dir/q?.img",
                                               "star*dir/\xe4\xf6\xfc.img"}));

    // A file deeper than 320 bytes is reported with its whole name.
    std::string relative = "long";
    while (tree.root().size() + relative.size() < 700)
        relative += "/" + std::string(80, 'n');
    tree.file(relative + "/deep.img", "x");
    EXPECT_EQ(Walk(tree, tree.path("long/*.img"), "S", "", names), 0);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], relative + "/deep.img");
    EXPECT_GT(tree.path(names[0]).size(), 700u);

    // The caller's path buffer is only written when the prepared search path fits into it.
    char spec[KL_PATH_SIZE];
    snprintf(spec, sizeof spec, "%s", tree.path("long").c_str());
    Collected collected{tree.root(), {}};
    EXPECT_EQ(KlIterateFiles(spec, sizeof spec, "SF", "", "", nullptr, &Collect, &collected), 0);
    EXPECT_EQ(collected.names.size(), 1u);
}

TEST(Walk, ChangesAttributes) {
    TempTree tree;
    const std::string locked = tree.file("w/locked.img", "x");
    const std::string open = tree.file("w/open.img", "x");
    chmod(locked.c_str(), 0444);
    Collected collected{tree.root(), {}};
    char spec[KL_PATH_SIZE];
    snprintf(spec, sizeof spec, "%s", tree.path("w/*.img").c_str());
    EXPECT_EQ(KlIterateFiles(spec, sizeof spec, "F", "+R", "-R", nullptr, &Collect, &collected), 0);
    EXPECT_EQ(collected.names, std::vector<std::string>{"w/locked.img"});
    struct stat info {};
    stat(locked.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    snprintf(spec, sizeof spec, "%s", tree.path("w/*.img").c_str());
    EXPECT_EQ(KlIterateFiles(spec, sizeof spec, "F", "", "+R", nullptr, &Collect, &collected), 0);
    stat(open.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    // Hidden cannot be given on Linux: the entry keeps its attributes, the walk goes on.
    snprintf(spec, sizeof spec, "%s", tree.path("w/*.img").c_str());
    collected.names.clear();
    EXPECT_EQ(KlIterateFiles(spec, sizeof spec, "F", "", "+H", nullptr, &Collect, &collected), 0);
    EXPECT_EQ(collected.names.size(), 2u);
    EXPECT_EQ(KlSetAttributes(open.c_str(), KL_ATTR_HIDDEN), EOPNOTSUPP);
    EXPECT_EQ(KlSetAttributes(tree.path("w/none").c_str(), 0), ENOENT);
    EXPECT_EQ(KlSetAttributes(open.c_str(), 0), 0);
    stat(open.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(NameList, SplitAndFree) {
    char spec[32] = "/data/";
    char *array[10] = {};
    int32_t result = -1;
    EXPECT_EQ(KlSplitNameList(spec, sizeof spec, "*.img;*.iso", array, 10, &result), array);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(spec, "/data/*");
    EXPECT_STREQ(array[0], "*.img");
    EXPECT_STREQ(array[1], "*.iso");
    EXPECT_EQ(array[2], nullptr);
    EXPECT_EQ(KlFreeNameList(array, 10), 0);
    EXPECT_EQ(array[0], nullptr);

    char single[32] = "/data/";
    EXPECT_EQ(KlSplitNameList(single, sizeof single, "*.img", array, 10, &result), nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(single, "/data/*.img");

    // Empty parts are left out; size - 1 patterns and the end mark fill the array.
    char limited[32] = "";
    EXPECT_EQ(KlSplitNameList(limited, sizeof limited, ";a;;b;", array, 3, nullptr), array);
    EXPECT_STREQ(array[0], "a");
    EXPECT_STREQ(array[1], "b");
    EXPECT_EQ(array[2], nullptr);
    KlFreeNameList(array, 3);
}

// A pattern that does not fit is refused, never dropped: a walk without it would list every file
// (or fewer than asked for).
TEST(NameList, PatternsThatDoNotFitAreRefused) {
    struct Case {
        size_t specSize;
        const char *text;
        uint32_t arraySize;
        int32_t result;
    };
    const Case cases[] = {
        {8, "*.img", 10, KL_PATH_TOO_LONG},       // "/data/*.img" does not fit 8 bytes
        {7, "*.img;*.iso", 10, KL_PATH_TOO_LONG}, // nor "/data/*"
        {32, ";a;;b;c;", 3, 207},                 // three patterns, room for two
    };
    for (const Case &c : cases) {
        std::vector<char> spec(c.specSize, 0);
        std::snprintf(spec.data(), spec.size(), "/data/");
        char *array[10] = {};
        int32_t result = -1;
        EXPECT_EQ(KlSplitNameList(spec.data(), spec.size(), c.text, array, c.arraySize, &result),
                  nullptr)
            << c.text;
        EXPECT_EQ(result, c.result) << c.text;
        EXPECT_STREQ(spec.data(), "/data/") << c.text;
        EXPECT_EQ(array[0], nullptr) << c.text;
    }
}

TEST(FileList, ItemsDescriptionsAndGrowth) {
    fstest::UseUtc();
    TempTree tree;
    const std::string file = tree.file("f/a.img", "123456789012");
    const std::string dir = tree.dir("f/sub");
    fstest::SetTime(file, 1044072306); // 01-02-2003 04:05:06
    fstest::SetTime(dir, 1044072306);
    int32_t result = -1;
    KLVSELECTLIST *list = KlFileList(tree.path("f").c_str(), "", "", nullptr, 1, &result);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(list->visible, 2u);
    EXPECT_EQ(list->selectable, 2u);
    EXPECT_EQ(list->ownership, 0xFFFFu);
    EXPECT_EQ(list->userData, nullptr);
    EXPECT_STREQ(list->items[0]->text, "a.img");
    EXPECT_EQ(list->items[0]->hotKeyPos, 1);
    EXPECT_EQ(std::string(list->items[0]->description),
              "----- 01-02-2003 04:05:06    12 bytes a.img" + std::string(35, ' '));
    EXPECT_EQ(std::string(list->items[1]->description),
              "-D--- 01-02-2003 04:05:06 <directory> sub" + std::string(37, ' '));
    KlvListDestroy(&list);
    EXPECT_EQ(list, nullptr);

    // Without detail there is no description; more than 500 entries grow the item array.
    for (int i = 0; i < 620; i++)
        tree.file("many/f" + std::to_string(i), "");
    list = KlFileList(tree.path("many").c_str(), "F", "", nullptr, 0, &result);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(list->count, 620u);
    EXPECT_GE(list->capacity, 620u);
    EXPECT_EQ(list->items[0]->description, nullptr);
    KlvListDestroy(&list);

    list = KlFileList(tree.path("missing").c_str(), "F", "", nullptr, 0, &result);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(result, ENOENT);
    EXPECT_EQ(list->count, 0u);
    KlvListDestroy(&list);
}

TEST(FileLines, PrintedTexts) {
    fstest::UseUtc();
    KlFileEntry entry{};
    entry.writeTime = 1044072306;
    entry.attributes = KL_ATTR_READONLY;
    entry.sizeLow = 0;
    entry.sizeHigh = 1; // 4 GiB
    snprintf(entry.name, sizeof entry.name, "big.img");
    PrintCapture capture;
    EXPECT_EQ(KlPrintFileLine("/data/big.img", &entry, nullptr), 0);
    EXPECT_EQ(KlPrintFileName("/data/big.img", &entry, nullptr), 0);
    EXPECT_EQ(capture.text, "01-02-2003 04:05:06 4294967296  ---R-  /data/big.img\n"
                            "  big.img\n");
}

// Names reach the terminal without control bytes (shown as '?'); bytes over 127 stay.
TEST(FileLines, ControlBytesOfNamesAreShownAsQuestionMarks) {
    fstest::UseUtc();
    struct Case {
        const char *name;
        const char *shown;
    };
    const Case cases[] = {
        {"\x1b]0;owned\x07\x1b[2J.img", "?]0;owned??[2J.img"},
        {"two\nlines\r\x7f", "two?lines??"},
        {"\xc3\xa4\xe4\xf6.img", "\xc3\xa4\xe4\xf6.img"},
        {"q?*.img", "q?*.img"},
    };
    for (const Case &c : cases) {
        KlFileEntry entry{};
        entry.writeTime = 1044072306;
        snprintf(entry.name, sizeof entry.name, "%s", c.name);
        const std::string canonical = std::string("/d\x1b[1m/") + c.name;
        PrintCapture capture;
        EXPECT_EQ(KlPrintFileLine(canonical.c_str(), &entry, nullptr), 0);
        EXPECT_EQ(KlPrintFileName(canonical.c_str(), &entry, nullptr), 0);
        EXPECT_EQ(capture.text, std::string("01-02-2003 04:05:06          0  -----  /d?[1m/") +
                                    c.shown + "\n  " + c.shown + "\n")
            << c.name;
    }
}

namespace {

// Number of descriptors the process has open.
size_t OpenDescriptors() {
    size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        count++;
    }
    return count;
}

// A chain of directories "d/d/d/..." depth levels deep below top, made through descriptors (its
// path is far longer than PATH_MAX), with the file "f.img" in every 1000th level and at the
// bottom. Cut into pieces on the way out, so that the tree's removal reaches every part.
class DeepChain {
  public:
    DeepChain(const TempTree &tree, int depth) : tree_(tree), depth_(depth) {
        int fd = open(tree.dir("top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 1; level <= depth && fd >= 0; level++) {
            mkdirat(fd, "d", 0755);
            const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
            if (level % 1000 == 0 || level == depth)
                close(openat(fd, "f.img", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        }
        if (fd >= 0) close(fd);
    }
    ~DeepChain() {
        const int root = open(tree_.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int fd = openat(root, "top", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 1; level <= depth_ && fd >= 0; level++) {
            if (level % 100 == 0) {
                const std::string piece = "piece" + std::to_string(level);
                renameat(fd, "d", root, piece.c_str());
                close(fd);
                fd = openat(root, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                continue;
            }
            const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        if (fd >= 0) close(fd);
        close(root);
    }
    DeepChain(const DeepChain &) = delete;
    DeepChain &operator=(const DeepChain &) = delete;

  private:
    const TempTree &tree_;
    int depth_;
};

} // namespace

// A tree 3,000 levels deep (a path of some 6,000 bytes, beyond PATH_MAX): every directory and
// file is reported with its whole name, and the walk gives back every descriptor it opened.
TEST(Walk, TreeDeeperThanAnyPathLimit) {
    TempTree tree;
    constexpr int kDepth = 3000;
    DeepChain chain(tree, kDepth);
    const size_t descriptors = OpenDescriptors();
    std::vector<std::string> names;
    EXPECT_EQ(Walk(tree, tree.path("top"), "SD", "", names), 0);
    ASSERT_EQ(names.size(), static_cast<size_t>(kDepth));
    std::string expected = "top/";
    for (int level = 1; level <= kDepth; level++) {
        expected += "d/";
        if (level == 1 || level == kDepth) {
            EXPECT_EQ(names[static_cast<size_t>(level - 1)], expected);
        }
    }
    EXPECT_EQ(Walk(tree, tree.path("top/*.img"), "S", "", names), 0);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names.back(), expected + "f.img");
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A subdirectory that goes away during the walk is left out and the walk goes on with the
// others; one that cannot be read (as a user without the right meets it) likewise. Only a start
// directory that cannot be read ends the walk with its code.
TEST(Walk, SubdirectoriesThatFailAreLeftOut) {
    TempTree tree;
    for (const char *name : {"top/a/1.img", "top/b/2.img", "top/b/deeper/3.img", "top/c/4.img",
                             "top/locked/5.img", "top/z.img"})
        tree.file(name, "x");
    struct Removing {
        Collected collected;
        std::string doomed;
    } removing{{tree.root(), {}}, tree.path("top/b")};
    auto removeB = [](const char *canonicalName, KlFileEntry *entry, void *context) -> int32_t {
        auto *self = static_cast<Removing *>(context);
        if (std::string(canonicalName).find("/top/a/") != std::string::npos)
            std::filesystem::remove_all(self->doomed);
        return Collect(canonicalName, entry, &self->collected);
    };
    char spec[KL_PATH_SIZE];
    snprintf(spec, sizeof spec, "%s", tree.path("top").c_str());
    KlAbortReset();
    EXPECT_EQ(KlIterateFiles(spec, sizeof spec, "SF", "", "", nullptr, removeB, &removing), 0);
    EXPECT_EQ(
        removing.collected.names,
        (std::vector<std::string>{"top/z.img", "top/a/1.img", "top/c/4.img", "top/locked/5.img"}));

    chmod(tree.path("top/locked").c_str(), 0);
    chmod(tree.root().c_str(), 0755);
    const int unreadable = fstest::Unprivileged([&] {
        std::vector<std::string> names;
        if (Walk(tree, tree.path("top"), "SF", "", names) != 0) return 1;
        if (names != std::vector<std::string>{"top/z.img", "top/a/1.img", "top/c/4.img"}) return 2;
        if (Walk(tree, tree.path("top/locked"), "SF", "", names) != EACCES) return 3;
        return 0;
    });
    EXPECT_EQ(unreadable, 0) << "1: walk failed, 2: wrong entries, 3: start not refused";
}

// Attributes are changed on the entries themselves, never through a symbolic link: a link planted
// in the tree cannot make the walk change a file outside it.
TEST(Walk, ChangesNoAttributesThroughLinks) {
    TempTree tree;
    const std::string victim = tree.file("outside/victim.img", "x");
    const std::string own = tree.file("top/own.img", "x");
    tree.link("../outside/victim.img", "top/link.img");
    tree.link("../outside", "top/linkdir");
    Collected collected{tree.root(), {}};
    char spec[KL_PATH_SIZE];
    snprintf(spec, sizeof spec, "%s", tree.path("top").c_str());
    KlAbortReset();
    EXPECT_EQ(KlIterateFiles(spec, sizeof spec, "SB", "", "+R", nullptr, &Collect, &collected), 0);
    EXPECT_EQ(collected.names,
              (std::vector<std::string>{"top/link.img", "top/linkdir/", "top/own.img"}));
    struct stat info {};
    ASSERT_EQ(stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "changed through the link";
    ASSERT_EQ(stat(tree.path("outside").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u) << "changed through the directory link";
    ASSERT_EQ(stat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    EXPECT_EQ(KlSetAttributes(tree.path("top/link.img").c_str(), KL_ATTR_READONLY), ELOOP);
    ASSERT_EQ(stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}
