// Numbers of numeric entry fields: formatting right-aligned in a width, and
// parsing with blanks around, decimal or hexadecimal, within the type's range.
#include <cstdio>
#include <cstring>

#include "dialogs/klventry.h"

namespace {

// Writes value right-aligned in width columns, as uppercase hex or decimal, and treats a negative
// width as 0. With a nonzero window it returns whatever KlvInvalidateWindow returns instead of the
// length. For example, value 255 with width 4 and hex gives "  FF" and returns 4 when window is 0.
uint32_t Format(KLVHANDLE window, uint32_t value, char *buffer, size_t size, int32_t width,
                int32_t hex) {
    // With no buffer to write into, it returns 0 and leaves the window alone.
    if (buffer == nullptr || size == 0) return 0;
    if (width < 0) width = 0;
    const int written = std::snprintf(buffer, size, hex ? "%*lX" : "%*lu", static_cast<int>(width),
                                      static_cast<unsigned long>(value));
    // A count at or above size means the text plus its terminator did not fit, so the buffer is
    // left empty rather than cut short.
    if (written < 0 || static_cast<size_t>(written) >= size) {
        buffer[0] = 0;
        return window != 0 ? KlvInvalidateWindow(window, 0, 0) : 0;
    }
    if (window != 0) return KlvInvalidateWindow(window, 0, 0);
    return static_cast<uint32_t>(written);
}

// Returns the digit's value, or -1 for anything else; the letters a to f and A to F count only
// when hex is set.
int Digit(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

// The number at the start of the trimmed text (at most 19 characters), when
// it lies within limit.
bool Parse(const char *text, bool hex, uint32_t limit, uint32_t *value) {
    if (text == nullptr) return false;
    while (Blank(*text))
        text++;
    // Only the first 19 characters after the leading blanks are looked at, and trailing blanks are
    // trimmed within them.
    size_t length = strnlen(text, 19);
    while (length > 0 && Blank(text[length - 1]))
        length--;
    const uint64_t base = hex ? 16 : 10;
    uint64_t result = 0;
    size_t i = 0;
    for (; i < length; i++) {
        const int digit = Digit(text[i], hex);
        // Parsing stops at the first non-digit, so any text after the digits is ignored: "12ab"
        // read as decimal gives 12.
        if (digit < 0) break;
        result = result * base + static_cast<uint64_t>(digit);
        // The check runs after every digit, so the 64-bit result cannot overflow; with limit
        // 0xFFFF, hex "10000" fails at its fifth digit.
        if (result > limit) return false;
    }
    // Text with no leading digit fails and leaves *value untouched.
    if (i == 0) return false;
    *value = static_cast<uint32_t>(result);
    return true;
}

} // namespace

uint32_t KlvFormatValue16(KLVHANDLE window, uint16_t value, char *buffer, size_t size,
                          int32_t width, int32_t hex) {
    return Format(window, value, buffer, size, width, hex);
}

uint32_t KlvFormatValue32(KLVHANDLE window, uint32_t value, char *buffer, size_t size,
                          int32_t width, int32_t hex) {
    return Format(window, value, buffer, size, width, hex);
}

int32_t KlvParseValue16(uint16_t *value, const char *text, int32_t hex) {
    uint32_t read = 0;
    // A null value or a failed parse returns 0 and leaves *value unchanged.
    if (value == nullptr || !Parse(text, hex != 0, 0xFFFFu, &read)) return 0;
    *value = static_cast<uint16_t>(read);
    return 1;
}

int32_t KlvParseValue32(uint32_t *value, const char *text, int32_t hex) {
    uint32_t read = 0;
    if (value == nullptr || !Parse(text, hex != 0, 0xFFFFFFFFu, &read)) return 0;
    *value = read;
    return 1;
}
