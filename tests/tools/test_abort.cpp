// Ctrl-C during a scan: the current sector is finished, the run ends with
// "aborted by user!" and exit code 225, and exactly the sectors reported as
// updated are changed in the image.
#include "tooltest.h"

#include <csignal>
#include <fcntl.h>
#include <set>

using namespace tooltest;

namespace {

class Abort : public TempDir {};

TEST_F(Abort, CtrlCDuringAScanKeepsEveryReportedSectorAndNothingElse) {
    const size_t dataSize = 256u << 20; // every sector of it matches
    const std::string statement = "!MENUCOLOR=7,0\r\nMENUDEFAULT=1,5";
    std::string img = path("large.img");
    {
        std::string chunk(1u << 20, 'x');
        for (size_t at = 0; at < chunk.size(); at += 512) chunk.replace(at, statement.size(), statement);
        int fd = open(img.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (size_t at = 0; at < dataSize; at += chunk.size())
            ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        ASSERT_EQ(ftruncate(fd, 2ll << 30), 0); // and a sparse rest up to 2 GiB
        close(fd);
    }

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::string program = binDir() + "/rovupatch";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        signal(SIGINT, SIG_DFL);
        execl(program.c_str(), program.c_str(), img.c_str(), "3", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string output;
    char buffer[65536];
    ssize_t n;
    bool sent = false;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(n));
        if (!sent && output.size() > 4096) { // the scan is patching: interrupt it
            kill(pid, SIGINT);
            sent = true;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 225);
    const std::string tail = "\nRovu-OS/2  aborted by user!\n\n";
    ASSERT_GE(output.size(), tail.size());
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
    EXPECT_EQ(output.find("Replaced"), std::string::npos) << "no summary after an abort";

    // Every "Updated" line names a sector that holds the new value; no other does.
    std::set<unsigned long> reported;
    std::stringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long offset = 0;
        if (sscanf(line.c_str(), "Updated 'MENUDEFAULT=1' at offset %lx to use value '3'", &offset) == 1)
            reported.insert(offset);
    }
    EXPECT_GT(reported.size(), 0u);
    EXPECT_LT(reported.size(), dataSize / 512) << "the abort came too late to test anything";

    ASSERT_EQ(std::filesystem::file_size(img), 2ull << 30);
    std::string data(dataSize, '\0');
    std::ifstream(img, std::ios::binary).read(data.data(), static_cast<std::streamsize>(dataSize));
    size_t changed = 0;
    for (size_t at = 0; at < dataSize; at += 512) {
        bool patched = data.compare(at + 16, 13, "MENUDEFAULT=3") == 0;
        if (patched) ++changed;
        EXPECT_EQ(patched, reported.count(at) == 1) << "sector at " << at;
        if (patched != (reported.count(at) == 1)) break;
    }
    EXPECT_EQ(changed, reported.size());
}

} // namespace
