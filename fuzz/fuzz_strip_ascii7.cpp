// Fuzz target: KlStripEscapes and KlToAscii7, alone and inside KlPrint.
//
// Properties:
// - KlStripEscapes returns the stripped length plus one for every line feed,
//   never lengthens the text, and removes exactly the sequences ESC [ digits
//   and semicolons, final character (a sequence cut off by the end ends the text);
// - KlToAscii7 keeps the length (mode 0 turns 0x80 into a zero byte, which
//   ends the text there); in table mode no byte above 127 is left and
//   each one became its look-alike; mode 0 clears bit 7; any other mode puts
//   the mode character in place of each high byte; bytes below 128 stay;
// - KlPrint hands a raw hook the formatted text (7-bit mapped when the screen
//   is in 7-bit mode) and a plain hook the same text stripped, each only when
//   its length is below the hook's buffer size, and cut at 4095 characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "output/klprint.h"

namespace {

std::string RefStrip(std::string_view text, int32_t &count) {
    std::string out;
    count = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == 27 && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && (kfuzz::RefIsDigit(text[i]) || text[i] == ';'))
                ++i;
            if (i >= text.size()) break;
            ++i;
            continue;
        }
        count += text[i] == '\n' ? 2 : 1;
        out += text[i++];
    }
    return out;
}

std::string RefAscii7(std::string text, int mode) {
    for (char &ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 128) continue;
        if (mode == 128)
            ch = KlAscii7Table[c - 128];
        else if (mode == 0)
            ch = static_cast<char>(c & 0x7F);
        else
            ch = static_cast<char>(mode);
    }
    return text;
}

struct Hook {
    Hook(int list, uint32_t size) : list(list), buffer(new char[size + 1]) {
        record.buffer = buffer.get();
        record.size = size;
        record.callback = Collect;
        record.user = reinterpret_cast<uintptr_t>(this);
        record.active = 1;
        KlRegisterPrintHook(list, KL_HOOK_ADD, &record);
    }
    ~Hook() { KlRegisterPrintHook(list, KL_HOOK_REMOVE, &record); }
    Hook(const Hook &) = delete;
    Hook &operator=(const Hook &) = delete;

    static void Collect(char *text, uintptr_t user) {
        auto *self = reinterpret_cast<Hook *>(user);
        self->calls++;
        self->text = text;
    }

    int list;
    std::unique_ptr<char[]> buffer;
    KlPrintHook record{};
    int calls = 0;
    std::string text;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    const int choice = data.ConsumeIntegralInRange(0, 3);
    const int mode = choice == 0 ? 128 : choice == 1 ? 0 : data.ConsumeIntegralInRange(1, 255);
    const bool sevenBit = data.ConsumeBool();
    const uint32_t rawSize = data.ConsumeIntegralInRange(1u, 5000u);
    const uint32_t plainSize = data.ConsumeIntegralInRange(1u, 5000u);
    std::string text = data.ConsumeRemainingBytesAsString();
    text = text.substr(0, text.find('\0'));
    const std::string input = kfuzz::Show(text);

    // Stripping.
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    const int32_t count = KlStripEscapes(copy.get());
    const std::string stripped(copy.get());
    int32_t refCount = 0;
    const std::string want = RefStrip(text, refCount);
    size_t feeds = 0;
    for (const char c : stripped)
        feeds += c == '\n';
    FUZZ_CHECK(count == static_cast<int32_t>(stripped.size() + feeds),
               "count " + std::to_string(count) + " for " + input);
    FUZZ_CHECK(stripped.size() <= text.size(), input);
    FUZZ_CHECK(stripped == want && count == refCount, "stripped " + kfuzz::Show(stripped) +
                                                          " reference " + kfuzz::Show(want) +
                                                          " for " + input);

    // 7-bit mapping.
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    KlToAscii7(copy.get(), mode);
    const std::string mapped(copy.get(), text.size());
    // Only mode 0 can make a zero byte (of 0x80), which then ends the text.
    const size_t cut = mode == 0 ? std::min(text.find('\x80'), text.size()) : text.size();
    FUZZ_CHECK(copy[text.size()] == '\0' && std::strlen(copy.get()) == cut,
               "length changed, mode " + std::to_string(mode) + " for " + input);
    FUZZ_CHECK(mapped == RefAscii7(text, mode), "mode " + std::to_string(mode) + " for " + input);
    if (mode == 128 || mode == 0) {
        for (const char c : mapped)
            FUZZ_CHECK(static_cast<unsigned char>(c) < 128, "mode " + std::to_string(mode) + input);
    }

    // The whole print path with one raw and one plain hook.
    KlSet7Bit(sevenBit);
    {
        Hook raw(KL_HOOK_RAW, rawSize);
        Hook plain(KL_HOOK_PLAIN, plainSize);
        KlPrint("%s", text.c_str());
        const std::string formatted = text.substr(0, KL_PRINT_BUFSIZE - 1);
        const std::string shown = sevenBit ? RefAscii7(formatted, 128) : formatted;
        int32_t logLength = 0;
        const std::string plainText = RefStrip(shown, logLength);
        const std::string where = input + " raw size " + std::to_string(rawSize) + " plain size " +
                                  std::to_string(plainSize) + (sevenBit ? " 7-bit" : "");
        if (shown.size() < rawSize)
            FUZZ_CHECK(raw.calls == 1 && raw.text == shown, "raw hook, " + where);
        else
            FUZZ_CHECK(raw.calls == 0, "raw hook called for a text too long, " + where);
        if (static_cast<uint32_t>(logLength) < plainSize)
            FUZZ_CHECK(plain.calls == 1 && plain.text == plainText, "plain hook, " + where);
        else
            FUZZ_CHECK(plain.calls == 0, "plain hook called for a text too long, " + where);
    }
    KlSet7Bit(0);
    return 0;
}
