// Helpers shared by the fuzz targets: property checks that stop the run with a
// readable message, a capture of everything printed through KlPrint, and
// small reference implementations that the targets compare the library with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "output/klprint.h"
#include "print_capture.h"

namespace kfuzz {

// Bytes shown with C escapes, for failure messages.
inline std::string Show(std::string_view bytes) {
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += ch;
        } else if (c >= 32 && c < 127) {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

[[noreturn]] inline void Fail(const char *file, int line, const char *condition,
                              const std::string &detail) {
    std::fprintf(stderr, "\n%s:%d: property failed: %s\n%s\n", file, line, condition,
                 detail.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace kfuzz

// Stops the run (libFuzzer records the input as a crash) when a property fails.
#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition)) kfuzz::Fail(__FILE__, __LINE__, #condition, (detail));                   \
    } while (0)

namespace kfuzz {

// Collects everything printed through KlPrint while it lives (the tests' own
// capture: a raw hook keeps the text off standard output).
using PrintCapture = kltest::PrintCapture;

// ---- reference implementations of the option module's text rules ----------

inline bool RefIsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool RefIsHexDigit(char c) {
    return RefIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when every character up to the end or the first comma passes the test,
// after the given two-character prefix (either letter case) when it is there.
template <typename Test>
bool RefAllDigits(std::string_view text, char prefixLower, char prefixUpper, char prefixLower2,
                  char prefixUpper2, Test test) {
    if (text.size() >= 2 && text[0] == '0' &&
        (text[1] == prefixLower || text[1] == prefixUpper || text[1] == prefixLower2 ||
         text[1] == prefixUpper2)) {
        text.remove_prefix(2);
    }
    for (const char c : text) {
        if (c == ',') break;
        if (!test(c)) return false;
    }
    return true;
}

inline bool RefIsHexText(std::string_view text) {
    return RefAllDigits(text, 'x', 'X', 'x', 'X', RefIsHexDigit);
}

inline bool RefIsDecimalText(std::string_view text) {
    return RefAllDigits(text, 't', 'T', 'n', 'N', RefIsDigit);
}

// The value of a digit in any radix up to 36, or 99.
inline unsigned RefDigit(char c) {
    if (RefIsDigit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
    return 99;
}

// Digits converted as far as they go; a value beyond 32 bits stays at all bits set.
inline uint32_t RefConvert(std::string_view digits, unsigned radix) {
    uint64_t value = 0;
    for (const char c : digits) {
        const unsigned d = RefDigit(c);
        if (d >= radix) break;
        value = value * radix + d;
        if (value > UINT32_MAX) value = UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

// KloParseNumber: unit letter behind the first comma (a comma at the start, or
// with nothing or a blank behind it, names no unit), radix prefixes, letters
// a to f, and the hexadecimal-default flags of the unit class.
inline uint32_t RefParseNumber(std::string_view text, int unitClass, char *outUnit,
                               uint32_t radixFlags) {
    if (outUnit) {
        *outUnit = ' ';
        const size_t stop = text.find_first_of(", ");
        if (stop != std::string_view::npos && stop > 0 && text[stop] == ',' &&
            stop + 1 < text.size() && text[stop + 1] != ' ') {
            *outUnit = text[stop + 1];
            unitClass = (text[stop + 1] == 's' || text[stop + 1] == 'S') ? 2 : 4;
        }
    }
    if (text.size() >= 2 && text[0] == '0') {
        const char p = text[1];
        if (p == 'x' || p == 'X') return RefConvert(text.substr(2), 16);
        if (p == 'o' || p == 'O') return RefConvert(text.substr(2), 8);
        if (p == 't' || p == 'T' || p == 'n' || p == 'N') return RefConvert(text.substr(2), 10);
    }
    const bool hex = (RefIsHexText(text) && !RefIsDecimalText(text)) ||
                     (radixFlags & static_cast<uint32_t>(unitClass)) != 0;
    return RefConvert(text, hex ? 16 : 10);
}

// KloCopyUnquoted: at most count characters (and never past a zero byte), an
// unquoted blank ends the text, quotes open and close without being copied,
// a backslash before ; " or ' escapes that character.
inline std::string RefUnquote(std::string_view source, size_t count) {
    std::string out;
    char quote = ' ';
    bool escaped = false;
    const size_t limit = count < source.size() ? count : source.size();
    for (size_t i = 0; i < limit && source[i] != '\0'; ++i) {
        const char c = source[i];
        if (c == quote) {
            if (quote == ' ') break;
            if (escaped)
                out += c;
            else
                quote = ' ';
        } else if ((c == '"' || c == '\'') && !escaped && quote == ' ') {
            quote = c;
        } else if (c == '\\' && i + 1 < limit &&
                   (source[i + 1] == ';' || source[i + 1] == '"' || source[i + 1] == '\'')) {
            escaped = true;
            continue;
        } else {
            out += c;
        }
        escaped = false;
    }
    return out;
}

} // namespace kfuzz
