// The file dialog, headless, on a temporary directory tree and a mount-table
// fixture: the keys of each case are queued before the dialog runs, as a
// user would type them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "console/klinput.h"
#include "dialogs/klvfiledlg.h"
#include "dialogs_test.h"
#include "fsutil/klvolume.h"

namespace {

constexpr uint32_t kF2 = 316;

class FileDialog : public Screen {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvra-fd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        tree = base + "/tree/";
        for (const char *d : {"tree", "tree/b", "tree/sub dir", "tree/vol", "tree/vol/inside"})
            ASSERT_EQ(mkdir((base + "/" + d).c_str(), 0755), 0);
        for (const char *f : {"a.txt", "b.log", "c d.txt", "z.dat", "\xc3\xa9.txt",
                              "\xe9t\xe9.txt", "sub dir/inner.txt", "vol/v.txt"})
            std::ofstream(tree + f) << "data";
        // Two volumes: the root file system and one mounted at tree/vol.
        mounts = base + "/mountinfo";
        std::ofstream(mounts) << "21 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                              << "22 21 8:2 / " << tree << "vol rw,relatime - ext4 /dev/sdb1 rw\n";
        KlSetMountTable(mounts.c_str());
        KlvFileDialogsEnd();
        KlvFileDialogsForget();
        Screen::SetUp();
    }
    void TearDown() override {
        Screen::TearDown();
        KlvFileDialogsEnd();
        KlSetMountTable(nullptr);
        std::string command = "rm -rf '" + base + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void Queue(const std::vector<uint32_t> &keys) {
        for (uint32_t key : keys)
            KlvTestKey(key);
    }
    static void Type(const std::string &text) {
        for (unsigned char c : text)
            KlvTestKey(c);
    }
    static void Click(int row, int column) {
        KlvTestMouse(static_cast<int16_t>(row), static_cast<int16_t>(column), 1, 0);
        KlvTestMouse(static_cast<int16_t>(row), static_cast<int16_t>(column), 0, 0);
    }

    std::string base, tree, mounts;
    char result[KLVFD_PATH_SIZE] = "";
};

// 80 x 25 desktop: the dialog's client area starts at row 1, column 3; with
// Make Dir the widget area is one row: the button at client row 1, column 61,
// the volume selector's line at client row 3, column 30.
constexpr int kClientTop = 1, kClientLeft = 3;

TEST_F(FileDialog, OpenChoosesFromTheFileList) {
    struct Case {
        const char *name;
        std::vector<uint32_t> keys;
        const char *text; // typed after the keys, then Enter (null: nothing)
        int32_t accepted;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"Down and Enter in the file list", {KLVK_DOWN, KLVK_ENTER}, nullptr, 1, tree + "b.log"},
        {"Esc", {KLVK_ESCAPE}, nullptr, 0, ""},
        {"a name with a blank typed", {KLVK_RIGHT}, "c d.txt", 1, tree + "c d.txt"},
        {"bytes over 127 kept as they are", {KLVK_END, KLVK_ENTER}, nullptr, 1,
         tree + "\xe9t\xe9.txt"},
        {"a typed relative directory is the dialog's, not the process's", {KLVK_RIGHT},
         "sub dir", 0, ""},
        {"an absolute path of a file", {KLVK_RIGHT}, nullptr, 1, tree + "vol/v.txt"},
        {"F4 takes the typed name", {KLVK_RIGHT, 'a', '.', 't', 'x', 't', KLVK_F4}, nullptr, 1,
         tree + "a.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Queue(c.keys);
        if (c.text != nullptr) {
            Type(c.text);
            KlvTestKey(KLVK_ENTER);
        }
        if (std::strcmp(c.name, "an absolute path of a file") == 0) {
            Type(tree + "vol/v.txt");
            KlvTestKey(KLVK_ENTER);
        }
        if (std::strstr(c.name, "relative directory") != nullptr) {
            // The name field shows the wildcard after the change of directory.
            KlvTestKey(KLVK_BACKSPACE);
            Type("inner.txt");
            KlvTestKey(KLVK_ENTER);
            const int32_t accepted = KlvFileOpenDialog(nullptr, tree.c_str(), nullptr, 0, nullptr,
                                                       nullptr, result, sizeof result);
            EXPECT_EQ(accepted, 1);
            EXPECT_EQ(std::string(result), tree + "sub dir/inner.txt");
            continue;
        }
        const int32_t accepted = KlvFileOpenDialog(nullptr, tree.c_str(), nullptr, 0, nullptr,
                                                   nullptr, result, sizeof result);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(std::string(result), c.path);
    }
}

TEST_F(FileDialog, OpenRefusesANameThatIsNoFile) {
    // The notice is confirmed, then the dialog is left with Esc.
    Queue({KLVK_RIGHT});
    Type("missing.txt");
    Queue({KLVK_ENTER, KLVK_ENTER, KLVK_ESCAPE});
    EXPECT_EQ(KlvFileOpenDialog(nullptr, tree.c_str(), nullptr, 0, nullptr, nullptr, result,
                                sizeof result),
              0);
    EXPECT_STREQ(result, "");
}

TEST_F(FileDialog, WildcardsParentAndTheKeptList) {
    KLVFILEDLG record{};
    record.flags = KLVFD_OPEN | KLVFD_KEEPLIST;
    std::snprintf(record.directory, sizeof record.directory, "%s", tree.c_str());
    record.standardHelpId = KLVFD_HELP_OPEN;
    // Two patterns, then F2 puts them back after a plain name was typed.
    Queue({KLVK_RIGHT});
    Type("*.LOG;*.dat");
    Queue({KLVK_ENTER, KLVK_END});
    for (int i = 0; i < 12; i++)
        KlvTestKey(KLVK_BACKSPACE);
    Type("zzz");
    Queue({kF2, KLVK_ESCAPE});
    EXPECT_EQ(KlvFileDialog(KLVHWND_DESKTOP, &record), 0);
    ASSERT_NE(record.fileList, nullptr);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < record.fileList->count; i++)
        names.emplace_back(record.fileList->items[i]->text);
    EXPECT_EQ(names, (std::vector<std::string>{"b.log", "z.dat"}));
    EXPECT_STREQ(record.name, "*.LOG;*.dat");
    KlvListDestroy(&record.fileList);

    // ".." in the directory list goes to the parent.
    record = KLVFILEDLG{};
    record.flags = KLVFD_OPEN;
    std::snprintf(record.directory, sizeof record.directory, "%ssub dir", tree.c_str());
    Queue({KLVK_LEFT, KLVK_HOME, KLVK_ENTER, KLVK_ESCAPE});
    EXPECT_EQ(KlvFileDialog(KLVHWND_DESKTOP, &record), 0);
    EXPECT_EQ(std::string(record.directory), tree);
}

TEST_F(FileDialog, SaveAsAsksBeforeOverwriting) {
    struct Case {
        const char *name;
        const char *typed;
        std::vector<uint32_t> answer;
        int32_t accepted;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"a new name", "new.txt", {}, 1, tree + "new.txt"},
        {"an existing file, No", "a.txt", {'n', KLVK_ESCAPE}, 0, ""},
        {"an existing file, Yes", "a.txt", {'y'}, 1, tree + "a.txt"},
        {"an existing file, Esc on the question", "a.txt", {KLVK_ESCAPE, KLVK_ESCAPE}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Type(c.typed);
        KlvTestKey(KLVK_ENTER);
        Queue(c.answer);
        EXPECT_EQ(KlvFileSaveAsDialog(nullptr, tree.c_str(), nullptr, 0, nullptr, nullptr, result,
                                      sizeof result),
                  c.accepted);
        EXPECT_EQ(std::string(result), c.path);
    }
}

TEST_F(FileDialog, MakeDirCreatesAndEnters) {
    // Make Dir by a click, the name in the prompt box, then a file name there.
    Click(kClientTop + 1 + 1, kClientLeft + 61 + 4);
    Type("made/deeper");
    KlvTestKey(KLVK_ENTER);
    Click(kClientTop + 3, kClientLeft + 3);
    Type("x.txt");
    KlvTestKey(KLVK_ENTER);
    EXPECT_EQ(KlvFileSaveAsDialog(nullptr, tree.c_str(), nullptr, 0, nullptr, nullptr, result,
                                  sizeof result),
              1);
    EXPECT_EQ(std::string(result), tree + "made/deeper/x.txt");
    struct stat info {};
    EXPECT_EQ(stat((tree + "made/deeper").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(FileDialog, DirectoryFormAndVolumes) {
    // Down to "b" in the directory list, Enter goes there, F4 takes it.
    Queue({KLVK_DOWN, KLVK_ENTER, KLVK_F4});
    EXPECT_EQ(KlvDirectoryDialog(tree.c_str(), 0, nullptr, nullptr, result, sizeof result), 1);
    EXPECT_EQ(std::string(result), tree + "b/");
    // The remembered directory: the next dialog without a directory starts there.
    Queue({KLVK_F4});
    EXPECT_EQ(KlvDirectoryDialog(nullptr, 0, nullptr, nullptr, result, sizeof result), 1);
    EXPECT_EQ(std::string(result), tree + "b/");
    // In tree/vol/inside the volume is tree/vol (the longest mount point);
    // Up in the volume selector chooses "/", which goes to its mount point.
    Click(kClientTop + 3, kClientLeft + 30 + 5);
    Queue({KLVK_UP, KLVK_F4});
    EXPECT_EQ(KlvDirectoryDialog((tree + "vol/inside").c_str(), 0, nullptr, nullptr, result,
                                 sizeof result),
              1);
    EXPECT_STREQ(result, "/");
    // Choosing the volume the directory is on already stays where it is.
    Click(kClientTop + 3, kClientLeft + 30 + 5);
    Queue({KLVK_UP, KLVK_DOWN, KLVK_F4});
    EXPECT_EQ(KlvDirectoryDialog((tree + "vol/inside").c_str(), 0, nullptr, nullptr, result,
                                 sizeof result),
              1);
    EXPECT_EQ(std::string(result), tree + "vol/");
}

// A file dialog opened while another runs (here by a window of the program
// that a posted message reaches inside the first dialog's loop) shares the
// volume list the first one shows: the first still chooses its volume from
// it afterwards.
struct Nested {
    KLVHANDLE opener = 0;
    int step = 0;
    std::string directory;
    std::string difference; // the screen against the windows' picture
    int32_t accepted = -1;
    std::string result;
};
Nested g_nested;

uint32_t OpenerProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message != WM_USER) return KlvDefWindowProc(window, message, mp1, mp2);
    char inner[KLVFD_PATH_SIZE] = "";
    g_nested.accepted = KlvFileOpenDialog(nullptr, g_nested.directory.c_str(), nullptr, 0,
                                          nullptr, nullptr, inner, sizeof inner);
    g_nested.result = inner;
    return 0;
}

// The steps, one whenever a loop waits: the message to the opener while the
// outer dialog shows, Down and Enter in the inner one's file list, then Up
// in the outer one's volume selector, which chooses "/", and F4.
int32_t NestedStep(void *) {
    switch (g_nested.step++) {
    case 0:
        KlvPostMsg(g_nested.opener, WM_USER, 0, 0);
        KlInputWakeup();
        return 1;
    case 1:
        KlvTestKey(KLVK_DOWN);
        return 1;
    case 2:
        KlvTestKey(KLVK_ENTER);
        return 1;
    case 3: {
        // The outer dialog again, its volume selector as before.
        g_nested.difference = PictureDifference();
        KlvTestMouse(kClientTop + 3, kClientLeft + 30 + 5, 1, 0);
        KlvTestMouse(kClientTop + 3, kClientLeft + 30 + 5, 0, 0);
        return 1;
    }
    case 4:
        KlvTestKey(KLVK_UP);
        return 1;
    case 5:
        KlvTestKey(KLVK_F4);
        return 1;
    default:
        return 0;
    }
}

TEST_F(FileDialog, ADialogInsideAnotherKeepsItsVolumes) {
    g_nested = Nested{};
    g_nested.directory = tree;
    g_nested.opener = Make(KLVC_FRAME, 0, 0, 1, 1, 0, nullptr, KLVHWND_DESKTOP, OpenerProc);
    ASSERT_NE(g_nested.opener, 0u);
    KlvTestOnIdle(NestedStep, nullptr);
    EXPECT_EQ(KlvDirectoryDialog((tree + "vol/inside").c_str(), 0, nullptr, nullptr, result,
                                 sizeof result),
              1);
    KlvTestOnIdle(nullptr, nullptr);
    EXPECT_EQ(g_nested.step, 6);
    EXPECT_EQ(g_nested.accepted, 1);
    EXPECT_EQ(g_nested.result, tree + "b.log");
    EXPECT_STREQ(result, "/");
    EXPECT_EQ(g_nested.difference, "");
}

TEST_F(FileDialog, PathsOverTheLimit) {
    // A directory whose path leaves room for no name: the typed name is refused.
    std::string deep = tree;
    while (deep.size() < 290) {
        deep += "dddddddddddddddddddd/";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    std::ofstream(deep + "f.txt") << "x";
    Queue({KLVK_RIGHT});
    Type("a-rather-long-file-name-of-forty-characters.txt");
    Queue({KLVK_ENTER, KLVK_ENTER, KLVK_ESCAPE});
    EXPECT_EQ(KlvFileOpenDialog(nullptr, deep.c_str(), nullptr, 0, nullptr, nullptr, result,
                                sizeof result),
              0);
    // An initial directory longer than the limit is refused before the dialog opens.
    const std::string tooLong(400, 'x');
    KlvTestKey(KLVK_ENTER);
    EXPECT_EQ(KlvFileOpenDialog(nullptr, ("/" + tooLong).c_str(), nullptr, 0, nullptr, nullptr,
                                result, sizeof result),
              0);
    // A result buffer too small for the path: nothing is written past it.
    char small[24];
    std::memset(small, '#', sizeof small);
    Queue({KLVK_ENTER});
    EXPECT_EQ(KlvFileOpenDialog(nullptr, deep.c_str(), nullptr, 0, nullptr, nullptr, small, 16),
              0);
    EXPECT_EQ(small[0], 0);
    for (size_t i = 16; i < sizeof small; i++)
        EXPECT_EQ(small[i], '#');
    // The same with room: the file of the deep directory is chosen.
    Queue({KLVK_ENTER});
    EXPECT_EQ(KlvFileOpenDialog(nullptr, deep.c_str(), nullptr, 0, nullptr, nullptr, result,
                                sizeof result),
              1);
    EXPECT_EQ(std::string(result), deep + "f.txt");
}

TEST_F(FileDialog, NoDesktopNoBuffer) {
    EXPECT_EQ(KlvFileOpenDialog(nullptr, tree.c_str(), nullptr, 0, nullptr, nullptr, nullptr, 0),
              0);
    End();
    EXPECT_EQ(KlvFileOpenDialog(nullptr, tree.c_str(), nullptr, 0, nullptr, nullptr, result,
                                sizeof result),
              0);
    ASSERT_EQ(KlvTestOpen(80, 25, 20000), 0);
}

TEST(FileDialogNames, NamePart) {
    const struct {
        const char *path, *name;
    } cases[] = {{"/a/b/c.txt", "c.txt"}, {"c.txt", "c.txt"}, {"/a/b/", ""}, {"/", ""}};
    for (const auto &c : cases)
        EXPECT_STREQ(KlNamePart(c.path), c.name) << c.path;
    EXPECT_EQ(KlNamePart(nullptr), nullptr);
}

} // namespace
namespace {

// Every cell shows the topmost window: after each key the screen equals the
// windows painted bottom to top (the name field's and the volume selector's
// unfilled title rows show the dialog's client beneath them).
struct PictureRun {
    size_t step = 0;
    std::string difference;
};
PictureRun g_picture;

int32_t ComparePicture(void *) {
    const std::string difference = PictureDifference(1);
    if (!difference.empty() && g_picture.difference.empty())
        g_picture.difference = "after key " + std::to_string(g_picture.step) + "\n" + difference;
    static const uint32_t keys[] = {KLVK_DOWN, KLVK_DOWN, KLVK_LEFT,  KLVK_ENTER, KLVK_HOME,
                                    KLVK_ENTER, KLVK_RIGHT, KLVK_RIGHT, '*', '.', 't', 'x', 't',
                                    KLVK_ENTER, kF2, KLVK_DOWN, KLVK_ENTER, KLVK_ENTER,
                                    KLVK_ESCAPE};
    if (g_picture.step >= sizeof keys / sizeof keys[0]) return 0;
    KlvTestKey(keys[g_picture.step++]);
    return 1;
}

TEST_F(FileDialog, TheScreenIsTheWindowsPicture) {
    g_picture = PictureRun{};
    KlvTestOnIdle(ComparePicture, nullptr);
    KLVFILEDLG record{};
    record.flags = KLVFD_OPEN | KLVFD_MAKEDIR;
    std::snprintf(record.directory, sizeof record.directory, "%s", tree.c_str());
    KlvFileDialog(KLVHWND_DESKTOP, &record);
    KlvTestOnIdle(nullptr, nullptr);
    EXPECT_TRUE(g_picture.difference.empty()) << g_picture.difference;
    EXPECT_GT(g_picture.step, 10u);
}

} // namespace
