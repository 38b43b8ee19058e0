// Helpers for running the patch programs as a user does: real files, real
// processes, exact output and exit codes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tooltest {

struct RunResult {
    int code = -1;
    std::string out;
};

struct RunOptions {
    std::map<std::string, std::string> env; // set in the child; "" value unsets
    long fileSizeLimit = -1;                // RLIMIT_FSIZE in bytes, -1 none
    std::string cwd;
};

inline std::string binDir() {
    const char *dir = getenv("KELVRA_BIN");
    return dir ? dir : "tools";
}

// Runs a program of the build with its arguments; stdout is captured, stderr
// is appended after a marker only when something was written to it.
inline RunResult run(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options = {}) {
    std::string path = program.find('/') == std::string::npos ? binDir() + "/" + program : program;
    int out[2];
    if (pipe(out) != 0) return {};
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
        if (options.fileSizeLimit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(path.c_str()));
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    RunResult result;
    char buffer[65536];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Runs a shell command line; returns its exit code and standard output.
inline RunResult shell(const std::string &command) {
    return run("/bin/sh", {"-c", command});
}

inline std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

inline bool haveCommand(const std::string &name) {
    return shell("command -v " + name + " >/dev/null 2>&1").code == 0;
}

inline std::string hex8(unsigned long value) {
    char text[32];
    snprintf(text, sizeof text, "%8.8lx", value);
    return text;
}

// A fresh directory per test, removed afterwards.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/kelvra-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string &name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

// An image of whole sectors with the given texts placed at byte offsets.
inline std::string image(size_t size, const std::vector<std::pair<size_t, std::string>> &texts,
                         char fill = '.') {
    std::string data(size, fill);
    for (auto &[offset, text] : texts) data.replace(offset, text.size(), text);
    return data;
}

} // namespace tooltest
