// The session writer, its journal and the find scan that patchdesk works
// with: round trips byte for byte, journals cut at every byte, a writer
// killed at random points, bad images, and the find against a plain model.
#include "tooltest.h"

#include <fcntl.h>
#include <chrono>
#include <random>
#include <thread>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "print_capture.h"
#include "session.h"

using namespace tooltest;
using kltest::PrintCapture;

namespace {

constexpr size_t kSector = PATCH_SECTOR_SIZE;

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeFile(const std::string &path, const std::string &data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// A directory of its own for each test, in memory where the system has one,
// since the journal syncs every entry.
struct Dir {
    std::string path;
    Dir() {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(base) + "/patchdesk-test-XXXXXX";
        path = mkdtemp(tmpl.data());
    }
    ~Dir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

std::string randomImage(size_t sectors, uint32_t seed) {
    std::mt19937 random(seed);
    std::string data(sectors * kSector, '\0');
    for (char &c : data)
        c = static_cast<char>(random());
    return data;
}

std::string sectorOf(char fill) {
    return std::string(kSector, fill);
}

// Opens the image, writes the sectors given (number, fill byte) through a
// writer with a journal, and closes it again.
int session(const std::string &image, const std::string &journal,
            const std::vector<std::pair<uint64_t, char>> &writes, size_t undo = 0) {
    int fd = -1;
    int code = PatchOpenImage(image.c_str(), false, &fd);
    if (code != 0) return code;
    {
        PatchWriter writer(fd, image.c_str(), PatchImageSize(fd));
        code = journal.empty() ? 0 : writer.openJournal(journal.c_str());
        for (auto [sector, fill] : writes) {
            if (code != 0) break;
            const std::string bytes = sectorOf(fill);
            code = writer.write(sector, nullptr, reinterpret_cast<const uint8_t *>(bytes.data()));
        }
        for (size_t i = 0; i < undo && code == 0; i++)
            code = writer.undoLast();
    }
    close(fd);
    return code;
}

// Whatever is written, undone or rolled back, the image comes back byte for byte.
TEST(PatchSession, UndoAndRollbackGiveTheImageBack) {
    struct Case {
        const char *name;
        std::vector<std::pair<uint64_t, char>> writes;
        size_t undo;
    };
    const Case cases[] = {
        {"one sector", {{3, 'a'}}, 0},
        {"first and last sector", {{0, 'a'}, {15, 'b'}}, 0},
        {"one sector twice", {{4, 'a'}, {4, 'b'}, {5, 'c'}}, 0},
        {"undo in between", {{4, 'a'}, {4, 'b'}, {6, 'c'}}, 1},
        {"all undone", {{1, 'a'}, {2, 'b'}}, 2},
        {"nothing written", {}, 0},
    };
    PrintCapture capture;
    for (const Case &c : cases) {
        Dir dir;
        const std::string original = randomImage(16, 7);
        writeFile(dir / "img", original);
        ASSERT_EQ(session(dir / "img", dir / "journal", c.writes, c.undo), 0) << c.name;
        std::string expected = original;
        for (size_t i = 0; i + c.undo < c.writes.size(); i++)
            expected.replace(c.writes[i].first * kSector, kSector, sectorOf(c.writes[i].second));
        EXPECT_EQ(readFile(dir / "img"), expected) << c.name << ": the writes";
        EXPECT_EQ(std::filesystem::file_size(dir / "journal"),
                  PATCH_JOURNAL_HEADER + (c.writes.size() - c.undo) * PATCH_JOURNAL_ENTRY)
            << c.name << ": an undo cuts its entry off";
        EXPECT_EQ(PatchRollback((dir / "journal").c_str(), (dir / "img").c_str()), 0) << c.name;
        EXPECT_EQ(readFile(dir / "img"), original) << c.name << ": after the rollback";
        // A rolled back journal holds no changes any more: a second rollback changes nothing.
        EXPECT_EQ(PatchRollback((dir / "journal").c_str(), (dir / "img").c_str()), 0) << c.name;
        EXPECT_EQ(readFile(dir / "img"), original) << c.name;
    }
}

// A journal cut at any byte is refused or rolled back as far as it is whole:
// the image ends either as it was, or with exactly the whole entries undone.
TEST(PatchSession, JournalCutAtEveryByte) {
    PrintCapture capture;
    Dir dir;
    const std::string original = randomImage(10, 11);
    writeFile(dir / "img", original);
    // Sector 2 is written twice: a journal that lost the second entry must not
    // put sector 2 back from the first one over what the second wrote.
    const std::vector<std::pair<uint64_t, char>> writes = {{2, 'a'}, {5, 'b'}, {2, 'c'}, {7, 'd'}};
    ASSERT_EQ(session(dir / "img", dir / "full", writes), 0);
    const std::string changed = readFile(dir / "img");
    const std::string journal = readFile(dir / "full");
    ASSERT_EQ(journal.size(), PATCH_JOURNAL_HEADER + writes.size() * PATCH_JOURNAL_ENTRY);

    // What each number of whole entries gives: rolled back (the image with
    // those entries undone) or refused (unchanged).
    std::vector<std::string> expected(writes.size() + 1);
    expected[0] = changed;
    for (size_t whole = 1; whole <= writes.size(); whole++) {
        bool sharesLater = false;
        for (size_t i = 0; i < whole; i++)
            for (size_t j = whole; j < writes.size(); j++)
                sharesLater |= writes[i].first == writes[j].first;
        if (sharesLater) {
            expected[whole] = changed;
            continue;
        }
        std::string image = original;
        for (size_t j = whole; j < writes.size(); j++)
            image.replace(writes[j].first * kSector, kSector, sectorOf(writes[j].second));
        expected[whole] = image;
    }
    ASSERT_EQ(expected[writes.size()], original);

    for (size_t cut = 0; cut <= journal.size(); cut++) {
        writeFile(dir / "img", changed);
        writeFile(dir / "cut", journal.substr(0, cut));
        const int code = PatchRollback((dir / "cut").c_str(), (dir / "img").c_str());
        const std::string image = readFile(dir / "img");
        if (cut < PATCH_JOURNAL_HEADER) {
            EXPECT_NE(code, 0) << "cut at " << cut;
            EXPECT_EQ(image, changed) << "cut at " << cut;
            continue;
        }
        const size_t whole = (cut - PATCH_JOURNAL_HEADER) / PATCH_JOURNAL_ENTRY;
        EXPECT_EQ(image, expected[whole]) << "cut at " << cut << ", " << whole << " whole";
        EXPECT_EQ(code == 0, whole == 0 || expected[whole] != changed) << "cut at " << cut;
    }
}

// A damaged entry, a journal of another image and an image changed after the
// session are refused before anything is written.
TEST(PatchSession, RollbackRefusesWhatDoesNotFit) {
    PrintCapture capture;
    Dir dir;
    const std::string original = randomImage(8, 3);
    writeFile(dir / "img", original);
    ASSERT_EQ(session(dir / "img", dir / "journal", {{1, 'a'}, {3, 'b'}}), 0);
    const std::string changed = readFile(dir / "img");
    const std::string journal = readFile(dir / "journal");

    struct Case {
        const char *name;
        std::string journal;
        std::string image;
    };
    std::string damaged = journal;
    damaged[PATCH_JOURNAL_HEADER + 100] ^= 1;
    std::string header = journal;
    header[20] ^= 1;
    std::string later = changed;
    later[3 * kSector + 7] ^= 0x55;
    const Case cases[] = {
        {"a byte of an entry flipped", damaged, changed},
        {"the header damaged", header, changed},
        {"an image of another size", journal, changed + sectorOf('x')},
        {"the image changed after the session", journal, later},
        {"not a journal", std::string(200, 'j'), changed},
    };
    for (const Case &c : cases) {
        writeFile(dir / "img", c.image);
        writeFile(dir / "j", c.journal);
        EXPECT_NE(PatchRollback((dir / "j").c_str(), (dir / "img").c_str()), 0) << c.name;
        EXPECT_EQ(readFile(dir / "img"), c.image) << c.name;
        EXPECT_EQ(readFile(dir / "j"), c.journal) << c.name;
    }
}

// An existing journal with changes in it is never overwritten by a new session.
TEST(PatchSession, AJournalWithChangesIsKept) {
    PrintCapture capture;
    Dir dir;
    writeFile(dir / "img", randomImage(4, 5));
    ASSERT_EQ(session(dir / "img", dir / "journal", {{1, 'a'}}), 0);
    const std::string journal = readFile(dir / "journal");
    EXPECT_NE(session(dir / "img", dir / "journal", {{2, 'b'}}), 0);
    EXPECT_EQ(readFile(dir / "journal"), journal);
    writeFile(dir / "other", "some text of the user");
    EXPECT_NE(session(dir / "img", dir / "other", {{2, 'b'}}), 0);
    EXPECT_EQ(readFile(dir / "other"), "some text of the user");
}

// patchdesk killed at any point while it writes many sectors: its journal
// rolls the image back to the original byte for byte, every time.
TEST(PatchSession, KilledWhileWritingRollsBack) {
    Dir dir;
    const std::string original = randomImage(300, 17);
    std::mt19937 random(1234);
    for (int round = 0; round < 12; round++) {
        writeFile(dir / "img", original);
        std::filesystem::remove(dir / "journal");
        const pid_t child = fork();
        if (child == 0) {
            setenv(PATCH_SLOW_ENV, "2", 1);
            PrintCapture quiet;
            std::vector<std::pair<uint64_t, char>> writes;
            for (uint64_t s = 0; s < 300; s += 2)
                writes.push_back({s, static_cast<char>('A' + s % 26)});
            writes.push_back({10, 'z'}); // a sector written twice
            _exit(session(dir / "img", dir / "journal", writes));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 400000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (!std::filesystem::exists(dir / "journal") ||
            std::filesystem::file_size(dir / "journal") < PATCH_JOURNAL_HEADER) {
            // Killed before the journal stood: nothing may have been written.
            EXPECT_EQ(readFile(dir / "img"), original) << "round " << round;
            continue;
        }
        RunResult r = run("patchdesk", {"-u:" + (dir / "journal"), dir / "img"});
        EXPECT_EQ(r.code, 0) << "round " << round << "\n" << r.out;
        EXPECT_EQ(readFile(dir / "img"), original) << "round " << round << "\n" << r.out;
    }
}

// Bad images: clear messages and exit codes, nothing changed.
TEST(PatchSession, BadImagesAreRefused) {
    Dir dir;
    mkdir((dir / "directory").c_str(), 0755);
    mkfifo((dir / "fifo").c_str(), 0644);
    writeFile(dir / "empty", "");
    struct Case {
        const char *name;
        std::string image;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"a directory", dir / "directory", 2, "is not a regular file or block device!"},
        {"a FIFO", dir / "fifo", 2, "is not a regular file or block device!"},
        {"an empty file", dir / "empty", 207, "is empty, there is nothing to patch!"},
        {"a missing file", dir / "missing", 2, "not found!"},
    };
    for (const Case &c : cases) {
        RunResult r = run("patchdesk", {c.image});
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find("'" + c.image + "' " + c.message), std::string::npos) << c.name << "\n"
                                                                                   << r.out;
    }
    RunResult r = run("patchdesk", {"-u:" + (dir / "missing.journal"), dir / "empty"});
    EXPECT_EQ(r.code, 2) << r.out;
    r = run("patchdesk", {"-j:" + (dir / "j"), "-u:" + (dir / "j"), dir / "empty"});
    EXPECT_EQ(r.code, 207) << r.out;
}

// An image that cannot be opened for update is opened for reading only.
TEST(PatchSession, ReadOnlyImageOpensForReading) {
    Dir dir;
    writeFile(dir / "img", randomImage(2, 1));
    chmod((dir / "img").c_str(), 0444);
    chmod(dir.path.c_str(), 0755);
    const pid_t child = fork();
    if (child == 0) {
        // As a user without the rights of root, who may write anything.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        PrintCapture quiet;
        int fd = -1;
        bool readOnly = false;
        if (PatchOpenImage((dir / "img").c_str(), true, &fd, &readOnly) != 0) _exit(4);
        if (!readOnly) _exit(5);
        if (PatchOpenImage((dir / "img").c_str(), false, &fd, &readOnly) == 0) _exit(6);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An image cut short while it is open: a sector past its new end is not
// written, and the image does not grow.
TEST(PatchSession, ImageTruncatedWhileOpen) {
    PrintCapture capture;
    Dir dir;
    writeFile(dir / "img", randomImage(8, 9));
    int fd = -1;
    ASSERT_EQ(PatchOpenImage((dir / "img").c_str(), false, &fd), 0);
    {
        PatchWriter writer(fd, (dir / "img").c_str(), PatchImageSize(fd));
        ASSERT_EQ(writer.openJournal((dir / "journal").c_str()), 0);
        ASSERT_EQ(truncate((dir / "img").c_str(), 3 * kSector), 0);
        const std::string bytes = sectorOf('q');
        const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
        EXPECT_NE(writer.write(6, nullptr, data), 0);
        EXPECT_NE(writer.write(8, nullptr, data), 0); // past the end it was opened with
        EXPECT_EQ(std::filesystem::file_size(dir / "img"), 3 * kSector);
        EXPECT_EQ(writer.write(1, nullptr, data), 0);
        EXPECT_EQ(writer.changes().size(), 1u);
        // A sector that no longer holds what the preview saw is not written.
        const std::string other = sectorOf('o');
        EXPECT_NE(writer.write(2, reinterpret_cast<const uint8_t *>(other.data()), data), 0);
        EXPECT_EQ(std::filesystem::file_size(dir / "journal"),
                  PATCH_JOURNAL_HEADER + PATCH_JOURNAL_ENTRY);
    }
    close(fd);
    EXPECT_NE(capture.text.find("lies beyond the end"), std::string::npos) << capture.text;
}

// ---- find ------------------------------------------------------------------------------

std::vector<uint64_t> modelFind(const std::string &data, const std::string &pattern) {
    std::vector<uint64_t> found;
    for (size_t at = data.find(pattern); at != std::string::npos; at = data.find(pattern, at + 1))
        found.push_back(at);
    return found;
}

std::vector<uint64_t> find(const std::string &path, const std::string &pattern, size_t block) {
    std::vector<uint64_t> found;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::vector<uint8_t> bytes(pattern.begin(), pattern.end());
    PatchFindHooks hooks;
    hooks.found = [](void *self, uint64_t offset) {
        static_cast<std::vector<uint64_t> *>(self)->push_back(offset);
        return true;
    };
    hooks.self = &found;
    EXPECT_EQ(PatchFind(fd, bytes, hooks, nullptr, block), 0);
    close(fd);
    return found;
}

// Every match, across sector and block boundaries, overlapping, in holes,
// at the very end, at every block size.
TEST(PatchFind, AgreesWithAPlainSearch) {
    Dir dir;
    std::mt19937 random(99);
    for (int round = 0; round < 30; round++) {
        const bool sparse = round % 3 == 0;
        std::string data(sparse ? 64 * 1024 + 77 : 9 * kSector + random() % 700, '\0');
        if (!sparse)
            for (char &c : data)
                c = "ab\0c"[random() % 4];
        // Plant a pattern across a block boundary and at the very end.
        const std::string pattern = round % 5 == 4 ? std::string("\0\0\0", 3) : "abca";
        data.replace(4096 - 2, pattern.size(), pattern);
        data.replace(data.size() - pattern.size(), pattern.size(), pattern);
        std::ofstream out(dir / "img", std::ios::binary | std::ios::trunc);
        if (sparse) {
            out.seekp(static_cast<std::streamoff>(data.size() - 4096 * 2));
            out.write(data.data() + data.size() - 4096 * 2, 4096 * 2);
            std::fill(data.begin(), data.end() - 4096 * 2, '\0');
            data.replace(data.size() - pattern.size(), pattern.size(), pattern);
        } else {
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
        }
        out.close();
        const auto expected = modelFind(data, pattern);
        for (size_t block : {kSector, 2 * kSector, 8 * kSector, size_t{1} << 18})
            EXPECT_EQ(find(dir / "img", pattern, block), expected)
                << "round " << round << " block " << block;
    }
}

TEST(PatchFind, PatternsTextAndHex) {
    struct Case {
        const char *text;
        bool hex;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"MENUDEFAULT=", false, true, "MENUDEFAULT="},
        {"4d 45 4E55", true, true, "MENU"},
        {"00 0d0a", true, true, std::string("\0\r\n", 3)},
        {"4", true, false, ""},
        {"4g", true, false, ""},
        {"", false, false, ""},
        {"  ", true, false, ""},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> pattern;
        std::string error;
        EXPECT_EQ(PatchParsePattern(c.text, c.hex, &pattern, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::string(pattern.begin(), pattern.end()), c.bytes) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
    std::vector<uint8_t> pattern;
    std::string error;
    EXPECT_FALSE(
        PatchParsePattern(std::string(PATCH_FIND_MAX + 1, 'x').c_str(), false, &pattern, &error));
}

} // namespace
