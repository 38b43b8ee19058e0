// Fixtures of the file-system tests: a temporary directory tree, a capture of printed text, and a
// standard input fed from a text.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "output/klprint.h"
#include "print_capture.h"

namespace fstest {

namespace fs = std::filesystem;

// A fresh directory under the temporary directory, removed with everything in it at the end.
class TempTree {
  public:
    TempTree() {
        std::string pattern = (fs::temp_directory_path() / "klfsXXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data()) != nullptr) root_ = fs::canonical(name.data()).string();
    }
    ~TempTree() {
        std::error_code ec;
        // Read-only directories made by a test must not stop the removal.
        for (auto it = fs::recursive_directory_iterator(root_, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
        fs::remove_all(root_, ec);
    }
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    const std::string &root() const { return root_; }
    std::string path(const std::string &relative) const { return root_ + "/" + relative; }
    // A file with the given content; its directories are made too.
    std::string file(const std::string &relative, const std::string &content = "") const {
        const std::string full = path(relative);
        fs::create_directories(fs::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }
    std::string dir(const std::string &relative) const {
        const std::string full = path(relative);
        fs::create_directories(full);
        return full;
    }
    std::string link(const std::string &target, const std::string &relative) const {
        const std::string full = path(relative);
        fs::create_symlink(target, full);
        return full;
    }

  private:
    std::string root_;
};

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The shared capture with colour escapes switched off while it lives, so texts compare as plain
// text.
class PrintCapture : public kltest::PrintCapture {
  public:
    PrintCapture() { KlConfigureConsole(1, 0); }
};

// Standard input reads the given text while it lives.
class StdinFeed {
  public:
    explicit StdinFeed(const std::string &text) {
        int pipes[2];
        saved_ = dup(STDIN_FILENO);
        if (pipe(pipes) == 0) {
            if (write(pipes[1], text.data(), text.size()) < 0) ADD_FAILURE() << "pipe write";
            close(pipes[1]);
            dup2(pipes[0], STDIN_FILENO);
            close(pipes[0]);
        }
    }
    ~StdinFeed() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    StdinFeed(const StdinFeed &) = delete;
    StdinFeed &operator=(const StdinFeed &) = delete;

  private:
    int saved_;
};

// Local time counted as seconds since 1970 without a time-zone adjustment: the tests run in UTC.
inline void UseUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// Sets the modification time of a path (not following a link).
inline void SetTime(const std::string &path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Runs fn (returning an int from 0 to 255) in a child process without root's privileges: as the
// user and group nobody when the tests run as root, as they do in CI, so that permissions bind.
// Returns the child's exit status; 125 when the privileges could not be dropped, -1 when the
// child did not end normally.
template <class Function> int Unprivileged(Function fn) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0 || geteuid() == 0))
            _exit(125);
        _exit(fn());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace fstest
