// Collects everything printed while it exists; a raw print hook also keeps the
// text off the screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "output/klprint.h"

namespace kltest {

class PrintCapture {
  public:
    PrintCapture() {
        hook_.buffer = buffer_.data();
        hook_.size = static_cast<uint32_t>(buffer_.size());
        hook_.callback = &PrintCapture::take;
        hook_.user = reinterpret_cast<uintptr_t>(this);
        hook_.active = 1;
        KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &hook_);
    }
    ~PrintCapture() { KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &hook_); }
    PrintCapture(const PrintCapture &) = delete;
    PrintCapture &operator=(const PrintCapture &) = delete;

    std::string text;

  private:
    static void take(char *printed, uintptr_t user) {
        reinterpret_cast<PrintCapture *>(user)->text += printed;
    }
    std::array<char, KL_PRINT_BUFSIZE> buffer_{};
    KlPrintHook hook_{};
};

} // namespace kltest
