// Small fixtures shared by the output tests: a scratch directory that is also
// the working directory, standard output captured into a file, a hook that
// collects printed text, and a reset of the output switches.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "args/klo.h"
#include "output/kllog.h"
#include "output/klprint.h"

namespace kltest {

namespace fs = std::filesystem;

// A fresh directory under /tmp, made the working directory while it lives.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "kloutXXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data()) != nullptr) path_ = name.data();
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const fs::path &path() const { return path_; }

  private:
    fs::path path_;
    fs::path previous_;
};

inline std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Redirects file descriptor 1 into a temporary file until Take() or the end.
class StdoutCapture {
  public:
    StdoutCapture() {
        fflush(stdout);
        file_ = tmpfile();
        saved_ = dup(STDOUT_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() { Restore(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    std::string Take() {
        Restore();
        std::string text;
        if (file_ == nullptr) return text;
        rewind(file_);
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file_)) > 0)
            text.append(chunk, got);
        fclose(file_);
        file_ = nullptr;
        return text;
    }

  private:
    void Restore() {
        if (saved_ < 0) return;
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    FILE *file_ = nullptr;
    int saved_ = -1;
};

// A print hook that appends every text it receives to a string.
class CollectingHook {
  public:
    CollectingHook(int list, uint32_t size = KL_PRINT_BUFSIZE, bool screenSubstitute = false)
        : list_(list), buffer_(size + 1) {
        hook_.buffer = buffer_.data();
        hook_.size = size;
        hook_.callback = [](char *text, uintptr_t user) {
            reinterpret_cast<CollectingHook *>(user)->text += text;
        };
        hook_.user = reinterpret_cast<uintptr_t>(this);
        hook_.active = 1;
        hook_.screenSubstitute = screenSubstitute ? 1 : 0;
        KlRegisterPrintHook(list_, KL_HOOK_ADD, &hook_);
    }
    ~CollectingHook() { KlRegisterPrintHook(list_, KL_HOOK_REMOVE, &hook_); }
    CollectingHook(const CollectingHook &) = delete;
    CollectingHook &operator=(const CollectingHook &) = delete;

    KlPrintHook &hook() { return hook_; }
    std::string text;

  private:
    int list_;
    std::vector<char> buffer_;
    KlPrintHook hook_{};
};

// Puts the output switches back to their start values and closes any log.
inline void ResetOutput() {
    KlLogOpen("", 0);
    KlLogSetLimit(0);
    KlLogSetKeep(0);
    KlLogSetReopen(0);
    KlSetScreenOff(0);
    KlSetLogOff(0);
    KlSetEscapeChar(27);
    KlSet7Bit(0);
    KloPopLevels(1);
}

// Parses a command line into the first option level.
inline void ParseCommandLine(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    KloLevel *level = nullptr;
    KloParseArgv(static_cast<int>(args.size()), argv.data(), args[0].c_str(), 1, &level);
}

// Runs a scenario in a newly started copy of the test program, so that it
// meets the module state exactly as it is at program start. The scenario
// reports a failed check on standard error and ends with exit code 1.
#define KL_IN_FRESH_PROCESS(...)                                                                   \
    do {                                                                                           \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                            \
        EXPECT_EXIT(                                                                               \
            {                                                                                      \
                __VA_ARGS__;                                                                       \
                fflush(stdout);                                                                    \
                _exit(kltest::freshFailures == 0 ? 0 : 1);                                         \
            },                                                                                     \
            ::testing::ExitedWithCode(0), "");                                                     \
    } while (0)

inline int freshFailures = 0;

inline void Check(bool ok, const std::string &what) {
    if (ok) return;
    ++freshFailures;
    fprintf(stderr, "check failed: %s\n", what.c_str());
}

inline void CheckEq(const std::string &actual, const std::string &expected,
                    const std::string &what) {
    Check(actual == expected, what + ": got [" + actual + "] expected [" + expected + "]");
}

} // namespace kltest
