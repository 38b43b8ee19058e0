// The image scan against what the system and other processes may do to the
// image under it: read errors, truncation, partial writes, little memory, and
// file systems without read-ahead advice or hole reports. Faults come from a
// small preloaded library (faultio.cpp). Every run ends with a message and an
// exit code, never by a signal, and the image is patched as reported or left
// as it was.
#include "tooltest.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace tooltest;

namespace {

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;
const std::string P = "!MENUCOLOR=7,0\r\nMENUDEFAULT=1,5";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string updated(size_t offset) {
    return "Updated 'MENUDEFAULT=1' at offset " + hex8(offset) + " to use value '3'\n";
}

std::string summary(unsigned long count, const std::string &image) {
    return "\nReplaced " + std::to_string(count) + " occurences of 'MENUDEFAULT=' in image '" +
           image + "'\nby value '3'\n\n";
}

// The environment of a run with the fault library; a sanitizer runtime need
// not come first then.
RunOptions faults(std::map<std::string, std::string> env) {
    RunOptions options;
    env["LD_PRELOAD"] = FAULTIO_PATH;
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    env["ROVUTRACE"] = "";
    options.env = env;
    return options;
}

void putAt(const std::string &file, uint64_t offset, const std::string &data) {
    int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(data.size()));
    close(fd);
}

// A file of 'size' bytes of data (not sparse) with the texts at their offsets.
void makeImage(const std::string &file, size_t size,
               const std::vector<std::pair<size_t, std::string>> &texts) {
    writeFile(file, image(size, texts, 'x'));
}

class ScanIo : public TempDir {
  protected:
    void SetUp() override {
        TempDir::SetUp();
        img = path("image.bin");
    }
    std::string img;
};

TEST_F(ScanIo, ReadErrorStopsTheScanAtItsSectorWithExitCode30) {
    const size_t bad = 3 * MiB + 2660; // inside sector 6149, in the middle of a block
    makeImage(img, 8 * MiB, {{512, P}, {3 * MiB, P}, {5 * MiB, P}});
    const std::string before = readFile(img);
    RunResult r = run("rovupatch", {img, "3"}, faults({{"FAULTIO_EIO_AT", std::to_string(bad)}}));
    EXPECT_EQ(r.code, 30);
    EXPECT_EQ(r.out, updated(512) + updated(3 * MiB) +
                         "\nRead error at sector 6149: Input/output error!\n\n");
    std::string expected = before;
    expected.replace(512 + 16, 13, "MENUDEFAULT=3");
    expected.replace(3 * MiB + 16, 13, "MENUDEFAULT=3");
    EXPECT_EQ(readFile(img), expected) << "nothing behind the error is changed";
}

TEST_F(ScanIo, ImageTruncatedUnderTheScanEndsAsTheNewEndOfData) {
    // When the scan reaches 1 MiB the file is cut to 100 KiB + 300 bytes
    // behind it: the sectors still there are scanned, the piece is not.
    const size_t cut = MiB + 100 * KiB + 300;
    makeImage(img, 4 * MiB, {{512, P}, {MiB + 50 * KiB, P}, {MiB + 200 * KiB, P}, {3 * MiB, P}});
    RunResult r =
        run("rovupatch", {img, "3"},
            faults({{"FAULTIO_TRUNCATE_AT", std::to_string(MiB) + ":" + std::to_string(cut)}}));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, updated(512) + updated(MiB + 50 * KiB) + summary(2, img));
    EXPECT_EQ(std::filesystem::file_size(img), cut) << "the image must not grow again";
    std::string data = readFile(img);
    EXPECT_EQ(data.compare(512 + 16, 13, "MENUDEFAULT=3"), 0);
    EXPECT_EQ(data.compare(MiB + 50 * KiB + 16, 13, "MENUDEFAULT=3"), 0);
}

TEST_F(ScanIo, ImageTruncatedByAnotherProcessNeverEndsTheRunBySignal) {
    // Reads are slowed so that the truncation lands in the middle of the scan.
    makeImage(img, 64 * MiB, {{512, P}, {1024, P}, {32 * MiB, P}});
    std::string program = binDir() + "/rovupatch";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    RunOptions options = faults({{"FAULTIO_READ_DELAY_US", "2000"}});
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        for (auto &[name, value] : options.env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        execl(program.c_str(), program.c_str(), img.c_str(), "3", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    usleep(150 * 1000);
    ASSERT_EQ(truncate(img.c_str(), MiB), 0);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 0 || code == 30) << code << "\n" << output;
    if (code == 0)
        EXPECT_NE(output.find("\nReplaced 2 occurences"), std::string::npos) << output;
    else
        EXPECT_NE(output.find("\nRead error at sector "), std::string::npos) << output;
    EXPECT_EQ(output.substr(0, 2 * updated(0).size()), updated(512) + updated(1024));
    EXPECT_EQ(std::filesystem::file_size(img), MiB);
    std::string data = readFile(img);
    EXPECT_EQ(data.compare(512 + 16, 13, "MENUDEFAULT=3"), 0);
    EXPECT_EQ(data.compare(1024 + 16, 13, "MENUDEFAULT=3"), 0);
}

TEST_F(ScanIo, PartialWriteIsAWriteErrorAndTheSectorIsRestored) {
    // Writes stop at byte 600: 88 bytes of sector 1 could be written.
    makeImage(img, 2048, {{512, P}});
    const std::string before = readFile(img);
    RunOptions limited;
    limited.fileSizeLimit = 600;
    RunResult r = run("rovupatch", {img, "3"}, limited);
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.out, "\nWrite error at sector 1!\n\n");
    EXPECT_EQ(readFile(img), before);

    // A whole sector in one template write, cut the same way.
    makeImage(img, 2048, {{512, "TEMPLATE='old'"}});
    const std::string templated = readFile(img);
    writeFile(path("new.txt"), "TEMPLATE='new settings'");
    r = run("tupapatch", {img, path("new.txt")}, limited);
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.out, "\nWrite error at sector 1!\n\n");
    EXPECT_EQ(readFile(img), templated);
}

TEST_F(ScanIo, FailedWritesLeaveTheImageAsItWas) {
    // Sector 1 of 2 MiB holds the statement: a write that fails or comes up
    // short inside the file is reported and nothing of the sector changes.
    struct Case {
        const char *name;
        std::map<std::string, std::string> env;
        int code;
        std::string out;
    };
    const Case cases[] = {
        {"Failed", {{"FAULTIO_WRITE_ERRNO", std::to_string(EIO)}}, 200,
         "\nWrite error at sector 1!\n\n"},
        {"NoSpace", {{"FAULTIO_WRITE_ERRNO", std::to_string(ENOSPC)}}, 200,
         "\nWrite error at sector 1!\n\n"},
        {"OffsetRefused", {{"FAULTIO_WRITE_ERRNO", std::to_string(EINVAL)}}, 218,
         "\nSeek error for write at offset 512!\n\n"},
        {"Short", {{"FAULTIO_SHORT_WRITE", "100"}}, 200, "\nWrite error at sector 1!\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeImage(img, 2 * MiB, {{512, P}, {MiB, P}});
        const std::string before = readFile(img);
        RunResult r = run("rovupatch", {img, "3"}, faults(c.env));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(readFile(img) == before) << "the image changed";
    }
}

TEST_F(ScanIo, FailedSyncOrCloseAfterPatchingIsNoSuccess) {
    // The sectors are written, but whether they reached the disk is unknown:
    // the run must not end with the success summary and exit code 0.
    struct Case {
        const char *name;
        std::map<std::string, std::string> env;
        int code;
        std::string error; // after "Error closing imagefile '...': ", empty for success
    };
    const Case cases[] = {
        {"SyncFails", {{"FAULTIO_FSYNC_ERRNO", std::to_string(EIO)}}, 200, "Input/output error"},
        {"SyncFindsNoSpace", {{"FAULTIO_FSYNC_ERRNO", std::to_string(ENOSPC)}}, 200,
         "No space left on device"},
        {"CloseFails", {{"FAULTIO_CLOSE_ERRNO", std::to_string(EIO)}}, 200, "Input/output error"},
        {"BothFailTheSyncIsReported",
         {{"FAULTIO_FSYNC_ERRNO", std::to_string(EIO)},
          {"FAULTIO_CLOSE_ERRNO", std::to_string(EBADF)}},
         200,
         "Input/output error"},
        // Files that cannot be synchronised (special files, read-only mounts).
        {"SyncNotPossible", {{"FAULTIO_FSYNC_ERRNO", std::to_string(EINVAL)}}, 0, ""},
        {"SyncOnReadOnlyFileSystem", {{"FAULTIO_FSYNC_ERRNO", std::to_string(EROFS)}}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeImage(img, 2 * MiB, {{512, P}});
        std::string expected = readFile(img);
        expected.replace(512 + 16, 13, "MENUDEFAULT=3");
        RunResult r = run("rovupatch", {img, "3"}, faults(c.env));
        EXPECT_EQ(r.code, c.code);
        if (c.code == 0)
            EXPECT_EQ(r.out, updated(512) + summary(1, img));
        else
            EXPECT_EQ(r.out,
                      updated(512) + "\nError closing imagefile '" + img + "': " + c.error + "!\n\n");
        EXPECT_TRUE(readFile(img) == expected) << "the sector is written as reported";
    }
}

TEST_F(ScanIo, MemoryForTheBufferIsAskedOnceAndItsLackReportedAsSuch) {
    makeImage(img, 8 * MiB, {{512, P}});
    const std::string before = readFile(img);
    RunResult r = run("rovupatch", {img, "3"}, faults({{"FAULTIO_NO_MEMORY", "1"}}));
    EXPECT_EQ(r.code, 208);
    EXPECT_EQ(r.out, "\nNot enough memory to read imagefile '" + img + "'!\n\n");
    EXPECT_EQ(readFile(img), before);

    // Under a small address space limit the scan works as always.
    if (kSanitized) GTEST_SKIP() << "a sanitizer runtime needs more address space";
    for (const char *kib : {"10000", "14000"}) {
        std::string copy = path(std::string("limited") + kib + ".bin");
        writeFile(copy, before);
        r = shell(std::string("ulimit -v ") + kib + "; exec " + binDir() + "/rovupatch " + copy +
                  " 3");
        EXPECT_EQ(r.code, 0) << kib << " KiB: " << r.out;
        EXPECT_EQ(r.out, updated(512) + summary(1, copy)) << kib << " KiB";
    }
}

// Bytes read by the scan, as the fault library counted them.
unsigned long long bytesRead(const std::string &countFile) {
    std::string text = readFile(countFile);
    return text.empty() ? 0 : std::stoull(text);
}

struct Fallback {
    const char *name;
    std::map<std::string, std::string> env;
};

void PrintTo(const Fallback &f, std::ostream *os) {
    *os << f.name;
}

class ScanFallbacks : public ScanIo, public ::testing::WithParamInterface<Fallback> {};

// A sparse image with matches at block ends and starts, data after a hole,
// a pattern across a sector end and a trailing piece: every way of reading
// gives the same output, trace and image.
TEST_P(ScanFallbacks, EveryWayOfReadingGivesTheSameRun) {
    const size_t size = 3 * MiB + 300;
    const std::vector<size_t> matches = {512, 256 * KiB - 512, 512 * KiB, 2 * MiB + 4 * KiB,
                                         3 * MiB - 512};
    {
        int fd = open(img.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        close(fd);
    }
    for (size_t at : matches)
        putAt(img, at, P);
    putAt(img, 768 * KiB - 8, P);   // the pattern runs over the sector's end
    putAt(img, 3 * MiB + 100, P);   // in the trailing piece
    putAt(img, 512 * KiB + 900, P); // the second sector of a block
    std::string before = readFile(img);

    std::map<std::string, std::string> env = GetParam().env;
    env["FAULTIO_COUNT"] = path("count");
    RunOptions options = faults(env);
    options.cwd = dir.string();
    RunResult r = run("rovupatch", {"-70", img, "3"}, options);
    EXPECT_EQ(r.code, 0);
    std::string expected;
    std::vector<size_t> patched = matches;
    patched.insert(patched.begin() + 3, 512 * KiB + 512);
    for (size_t at : patched)
        expected += updated(at);
    EXPECT_EQ(r.out,
              expected + summary(patched.size(), img) + "\nClosing logfile   : 'Rovu-70.log'\n");
    for (size_t at : matches)
        before.replace(at + 16, 13, "MENUDEFAULT=3");
    before.replace(512 * KiB + 900 + 16, 13, "MENUDEFAULT=3");
    EXPECT_EQ(readFile(img), before);

    // One trace line per sector read, plus a match and a write line per patch.
    std::string trace = readFile(path("Rovu-70.log"));
    size_t reads = 0, writes = 0;
    std::string lastRead;
    for (size_t at = trace.find("Read  at sector "); at != std::string::npos;
         at = trace.find("Read  at sector ", at + 1)) {
        ++reads;
        lastRead = trace.substr(at, trace.find('\r', at) - at);
    }
    for (size_t at = trace.find("Write at sector "); at != std::string::npos;
         at = trace.find("Write at sector ", at + 1))
        ++writes;
    EXPECT_EQ(reads, size / 512 + 1);
    EXPECT_EQ(lastRead, "Read  at sector 6144 = 00300000, ftell:00300000");
    EXPECT_EQ(writes, patched.size());

    // The hole is read only where the system cannot tell where it is.
    int fd = open(img.c_str(), O_RDONLY);
    off_t data = lseek(fd, static_cast<off_t>(MiB), SEEK_DATA);
    close(fd);
    bool holesKnown = data >= static_cast<off_t>(2 * MiB);
    bool readsAll = GetParam().env.count("FAULTIO_NO_SEEK_DATA") > 0 || !holesKnown;
    if (readsAll)
        EXPECT_EQ(bytesRead(path("count")), size);
    else
        EXPECT_LE(bytesRead(path("count")), size - MiB + 256 * KiB);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ScanFallbacks,
    ::testing::Values(Fallback{"Plain", {}},
                      Fallback{"NoReadAheadAdvice", {{"FAULTIO_NO_FADVISE", "1"}}},
                      Fallback{"NoHoleReports", {{"FAULTIO_NO_SEEK_DATA", "1"}}},
                      Fallback{"NoHoleEnds", {{"FAULTIO_NO_SEEK_HOLE", "1"}}},
                      Fallback{"ShortReads", {{"FAULTIO_SHORT_READS", "700"}}},
                      Fallback{"InterruptedReads", {{"FAULTIO_INTERRUPT_READS", "1"}}},
                      Fallback{"AllAtOnce",
                               {{"FAULTIO_NO_FADVISE", "1"},
                                {"FAULTIO_NO_SEEK_DATA", "1"},
                                {"FAULTIO_SHORT_READS", "1000"},
                                {"FAULTIO_INTERRUPT_READS", "1"}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
