// Fuzz target: KloParseNumber, KloIsHexText and KloIsDecimalText.
//
// Properties:
// - the number and the unit letter agree with a plain reference of the number
//   rules (unit behind the first comma, radix prefixes 0x 0o 0t 0n, letters a
//   to f, hexadecimal-default flags per unit class, saturation at all bits);
// - for plain decimal and plain hexadecimal texts of up to 9 and 8 digits the
//   number equals what strtoul gives;
// - the radix tests agree with the reference and never read past the text;
// - without an out unit the class given by the caller decides.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "args/klo.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    const uint32_t flags = data.ConsumeIntegralInRange(0u, 7u);
    const int unitClass = 1 << data.ConsumeIntegralInRange(0, 2);
    const bool withUnit = data.ConsumeBool();
    std::string text = data.ConsumeRemainingBytesAsString();
    text = text.substr(0, text.find('\0'));

    // An exact copy on the heap: any read past the terminator is seen.
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);

    KloSetRadixFlags(flags);
    char unit = 'Q';
    const uint32_t got = KloParseNumber(copy.get(), unitClass, withUnit ? &unit : nullptr);
    char modelUnit = 'Q';
    const uint32_t want =
        kfuzz::RefParseNumber(text, unitClass, withUnit ? &modelUnit : nullptr, flags);
    const std::string input = kfuzz::Show(text) + " class " + std::to_string(unitClass) +
                              " flags " + std::to_string(flags) + (withUnit ? " with unit" : "");
    FUZZ_CHECK(got == want, "number " + std::to_string(got) + " reference " + std::to_string(want) +
                                " for " + input);
    FUZZ_CHECK(unit == modelUnit, "unit " + kfuzz::Show(std::string(1, unit)) + " reference " +
                                      kfuzz::Show(std::string(1, modelUnit)) + " for " + input);
    FUZZ_CHECK(KloIsHexText(copy.get()) == static_cast<int>(kfuzz::RefIsHexText(text)), input);
    FUZZ_CHECK(KloIsDecimalText(copy.get()) == static_cast<int>(kfuzz::RefIsDecimalText(text)),
               input);

    // Plain texts against the C library.
    const bool allDecimal = !text.empty() && text.size() <= 9 &&
                            text.find_first_not_of("0123456789") == std::string::npos;
    const bool allHex = !text.empty() && text.size() <= 8 &&
                        text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    // Without a comma the caller's class decides whether digits default to hexadecimal.
    const bool hexDefault = (flags & static_cast<uint32_t>(unitClass)) != 0;
    if (allDecimal && !hexDefault) {
        FUZZ_CHECK(got == std::strtoul(text.c_str(), nullptr, 10), "decimal " + input);
    } else if (allHex) {
        FUZZ_CHECK(got == std::strtoul(text.c_str(), nullptr, 16), "hexadecimal " + input);
    }
    KloSetRadixFlags(0);
    return 0;
}
