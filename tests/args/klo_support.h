// Shared fixture of the option module tests: an empty level stack per test,
// print capture through a raw hook, and an argument-vector parse helper.
#pragma once

#include "args/klo.h"
#include "output/klprint.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

class KloTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        KloPopLevels(1);
        KloSetRadixFlags(0);
    }
};

// Parses items as a program's argument vector into a new level.
inline int32_t ParseItems(std::vector<std::string> items, int anywhere, KloLevel **out) {
    std::vector<char *> argv;
    for (std::string &item : items)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    return KloParseArgv(static_cast<int>(items.size()), argv.data(), nullptr, anywhere, out);
}

// Collects everything printed while it exists (a raw hook replaces stdout).
class PrintCapture {
  public:
    PrintCapture() {
        hook_.buffer = buffer_.data();
        hook_.size = static_cast<uint32_t>(buffer_.size());
        hook_.callback = &Collect;
        hook_.user = reinterpret_cast<uintptr_t>(&text_);
        hook_.active = 1;
        KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &hook_);
    }
    ~PrintCapture() { KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &hook_); }
    PrintCapture(const PrintCapture &) = delete;
    PrintCapture &operator=(const PrintCapture &) = delete;
    const std::string &text() const { return text_; }

  private:
    static void Collect(char *text, uintptr_t user) {
        reinterpret_cast<std::string *>(user)->append(text);
    }
    std::array<char, KL_PRINT_BUFSIZE + 1> buffer_{};
    std::string text_;
    KlPrintHook hook_{};
};

inline std::string Highlight() {
    return KlColourEscape[0x0B];
}
inline std::string ResetColour() {
    return KL_RESET;
}
