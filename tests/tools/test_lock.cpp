// One image, one run at a time: a run holds an exclusive lock on its image, and a second run on
// the same image is refused at once with exit code 32, as a user meets it with two terminals or
// a script started twice.
#include "tooltest.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

using namespace tooltest;

namespace {

const std::string kMenu = "!MENUCOLOR=7\r\n";
const std::string kKeyb = "sefa replacable\r\n";

std::string refused(const std::string &img) {
    return "\nImagefile '" + img + "' is in use by another run, nothing was changed!\n\n";
}

// Whether a record lock is held on the file, seen through a description of its own.
bool lockHeld(const std::string &file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
}

// A program whose standard output goes into a pipe that is read only when the test asks: a run
// that prints much stops at the full pipe, in the middle of its scan, as behind a pager.
struct Started {
    pid_t pid = -1;
    int out = -1;
};

Started start(const std::string &program, const std::vector<std::string> &args) {
    const std::string path = binDir() + "/" + program;
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipes[1], 1);
        std::vector<char *> argv{const_cast<char *>(path.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(pipes[1]);
    return {pid, pipes[0]};
}

// Reads the rest of the output and waits for the end of the run.
RunResult finish(Started &started) {
    RunResult result;
    char buffer[65536];
    ssize_t n;
    while ((n = read(started.out, buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(n));
    close(started.out);
    int status = 0;
    waitpid(started.pid, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs a program to its end without reading its output before it ends; -1 when it had not
// ended after 20 s (it waited for the image instead of being refused).
RunResult runBounded(const std::string &program, const std::vector<std::string> &args) {
    Started started = start(program, args);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(started.pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(started.pid, SIGKILL);
        waitpid(started.pid, &status, 0);
        close(started.out);
        return {-1, "still running after 20 s"};
    }
    RunResult result;
    char buffer[65536];
    ssize_t n;
    while ((n = read(started.out, buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(n));
    close(started.out);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class ImageLock : public TempDir {};

// A lock held on the image (here by the test, as another run holds it) refuses every program at
// once, before anything is read or written; once it is given back, the runs go through.
TEST_F(ImageLock, HeldLockRefusesEveryProgram) {
    const std::string img = path("image.bin");
    const std::string data = image(
        4096, {{0, kMenu + "MENUDEFAULT=1"}, {1024, kKeyb + "keyb us"}, {2048, "TEMPLATE='old'"}});
    writeFile(img, data);
    const std::string replacement = path("tupa.new");
    writeFile(replacement, "TEMPLATE='new one'");
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"rovupatch", {img, "5"}},
        {"sefapatch", {img, "gr"}},
        {"tupapatch", {img, replacement}},
    };

    const int holder = open(img.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);
    for (const auto &[program, args] : runs) {
        const RunResult r = runBounded(program, args);
        EXPECT_EQ(r.code, 32) << program << r.out;
        EXPECT_EQ(r.out, refused(img)) << program;
        EXPECT_EQ(readFile(img), data) << program;
    }
    close(holder);

    for (const auto &[program, args] : runs)
        EXPECT_EQ(run(program, args).code, 0) << program;
    EXPECT_NE(readFile(img), data);
}

// Two runs at once: the first stops in the middle of its scan (its output is not read), the
// second, of the same or another program, is refused at once; the image holds the first run's
// patches alone, none of the second's.
TEST_F(ImageLock, SecondOfTwoConcurrentRunsIsRefused) {
    const std::string img = path("image.bin");
    std::vector<std::pair<size_t, std::string>> texts;
    const size_t sectors = 8192; // 4 MiB: far more trace lines than a pipe holds
    for (size_t sector = 0; sector < sectors; sector += 512) {
        texts.push_back({sector * 512, kMenu + "MENUDEFAULT=1 " + kKeyb + "keyb us\r\n"});
    }
    const std::string data = image(sectors * 512, texts);
    writeFile(img, data);

    // Every sector traced to the screen: the run fills the pipe and waits there.
    Started first = start("rovupatch", {"-70sl", img, "3"});
    ASSERT_GT(first.pid, 0);
    for (int i = 0; i < 2000 && !lockHeld(img); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(lockHeld(img));

    const RunResult same = runBounded("rovupatch", {img, "5"});
    EXPECT_EQ(same.code, 32) << same.out;
    EXPECT_EQ(same.out, refused(img));
    const RunResult other = runBounded("sefapatch", {img, "de"});
    EXPECT_EQ(other.code, 32) << other.out;
    EXPECT_EQ(other.out, refused(img));

    const RunResult done = finish(first);
    EXPECT_EQ(done.code, 0);
    EXPECT_NE(done.out.find("\nReplaced 16 occurences of 'MENUDEFAULT='"), std::string::npos);
    std::string expected = data;
    for (const auto &[offset, text] : texts)
        expected.replace(offset + kMenu.size(), 13, "MENUDEFAULT=3");
    EXPECT_EQ(readFile(img), expected) << "the first run's patches and nothing else";
    EXPECT_FALSE(lockHeld(img)) << "the lock ends with the run";
}

} // namespace
