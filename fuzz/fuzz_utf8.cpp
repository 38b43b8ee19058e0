// Fuzz target: the UTF-8 decoder, the width function and the text-to-cells
// conversion of the screen (console/kltext.h), against libunistring as the
// model.
//
// Input: two bytes that choose a column range, then the text.
// Properties:
// - at every byte position the decoder agrees with u8_mbtoucr: the same
//   character and length for a well-formed one, an invalid byte (length 1)
//   where it reports one, an incomplete character where it reports one;
// - the width of every decoded character, and of a 21-bit value taken from
//   the input, equals uc_width for a UTF-8 terminal;
// - the cells of the text equal a model built from u8_mbtoucr, uc_width and
//   uc_composition: a character per cell, a right half after a double-width
//   one, code page 437 glyphs for invalid bytes and control characters,
//   combining marks composed or dropped;
// - no cell holds a control character or a character that is not one or two
//   columns wide; every right half follows a double-width character;
// - the column count is the number of cells; a cut range of columns equals
//   the model's cells with a blank where a character is cut;
// - well-formed text without controls or marks comes back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistr.h>
#include <uninorm.h>
#include <uniwidth.h>

#include "console/klterm.h"
#include "console/kltext.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kRight = KL_CELL_RIGHT_HALF;

std::string Hex(const uint8_t *data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; i++) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
        text += ' ';
    }
    return text;
}

uint32_t Glyph(uint8_t byte) {
    return KlCp437ToChar(byte);
}

// The cells of a text, from libunistring's answers alone.
std::vector<uint32_t> Model(const uint8_t *s, size_t n) {
    std::vector<uint32_t> cells;
    size_t i = 0;
    while (i < n) {
        ucs4_t uc = 0;
        const int length = u8_mbtoucr(&uc, s + i, n - i);
        if (length <= 0) { // invalid, or cut off by the end
            cells.push_back(Glyph(s[i]));
            i++;
            continue;
        }
        const int width = uc < 0x20 || uc == 0x7F ? -1 : uc_width(uc, "UTF-8");
        if (uc < 0x80 && width < 0) {
            cells.push_back(Glyph(s[i]));
        } else if (width < 0) {
            for (int k = 0; k < length; k++)
                cells.push_back(Glyph(s[i + k]));
        } else if (width == 0) {
            if (!cells.empty()) {
                size_t base = cells.size() - 1;
                if ((cells[base] & kRight) && base > 0) base--;
                const ucs4_t before = cells[base];
                const ucs4_t composed = before == 0 ? 0 : uc_composition(before, uc);
                if (composed != 0 && uc_width(composed, "UTF-8") == uc_width(before, "UTF-8"))
                    cells[base] = composed;
            }
        } else {
            cells.push_back(uc);
            if (width == 2) cells.push_back(kRight);
        }
        i += static_cast<size_t>(length);
    }
    return cells;
}

void CheckDecoder(const uint8_t *s, size_t n, const std::string &hex) {
    for (size_t i = 0; i < n; i++) {
        ucs4_t uc = 0;
        const int expected = u8_mbtoucr(&uc, s + i, n - i);
        size_t length = 0;
        const char32_t ch = klcon::DecodeUtf8(s + i, n - i, length);
        if (expected > 0) {
            FUZZ_CHECK(ch == uc && length == static_cast<size_t>(expected), hex);
            FUZZ_CHECK(klcon::CharWidth(ch) == uc_width(uc, "UTF-8") || (uc >= 0x20 && uc < 0x7F),
                       hex);
        } else if (expected == -2 && s[i] >= 0xC2 && s[i] <= 0xF4) {
            // (u8_mbtoucr reports a lone F5-FF, which never starts a
            // character, as incomplete too.)
            FUZZ_CHECK(ch == klcon::kIncomplete && length == n - i, hex);
        } else {
            FUZZ_CHECK(ch == klcon::kInvalid && length == 1, hex);
        }
    }
    if (n >= 3) {
        const ucs4_t value = (static_cast<ucs4_t>(s[0]) << 16 | s[1] << 8 | s[2]) & 0x1FFFFF;
        if (value >= 0x20 && value != 0x7F)
            FUZZ_CHECK(klcon::CharWidth(value) == uc_width(value, "UTF-8"), hex);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int32_t first = data[0] % 24;
    const int32_t count = 1 + data[1] % 40;
    const uint8_t *s = data + 2;
    const size_t n = size - 2;
    const std::string hex = Hex(data, size);

    CheckDecoder(s, n, hex);

    std::vector<uint32_t> cells;
    klcon::AppendTextCells(cells, reinterpret_cast<const char *>(s), n, 0x1E);
    std::vector<uint32_t> chars;
    for (uint32_t cell : cells) {
        FUZZ_CHECK(KL_CELL_ATTR(cell) == 0x1E, hex);
        chars.push_back((cell & kRight) ? kRight : KL_CELL_CHAR(cell));
    }
    FUZZ_CHECK(chars == Model(s, n), hex);
    FUZZ_CHECK(KlTextColumnsN(reinterpret_cast<const char *>(s), n) ==
                   static_cast<int32_t>(cells.size()),
               hex);
    for (size_t i = 0; i < chars.size(); i++) {
        const uint32_t ch = chars[i];
        if (ch == kRight) {
            FUZZ_CHECK(i > 0 && chars[i - 1] != kRight && klcon::IsWide(chars[i - 1]), hex);
            continue;
        }
        const bool wide = i + 1 < chars.size() && chars[i + 1] == kRight;
        FUZZ_CHECK(ch == 0 || klcon::CharWidth(ch) == (wide ? 2 : 1), hex);
        FUZZ_CHECK(!(ch < 0x20 && ch != 0) && !(ch >= 0x7F && ch < 0xA0), hex);
    }

    // A range of columns of the text up to its first zero byte.
    const size_t length = strnlen(reinterpret_cast<const char *>(s), n);
    const std::string text(reinterpret_cast<const char *>(s), length);
    std::vector<uint32_t> all = Model(s, length);
    std::vector<KlCell> range(static_cast<size_t>(count));
    const int32_t got = KlTextToCells(text.c_str(), first, count, 0x70, range.data());
    const size_t from = static_cast<size_t>(first);
    const size_t expected = from >= all.size() ? 0 : std::min(all.size() - from, size_t{40});
    FUZZ_CHECK(got == static_cast<int32_t>(std::min(expected, static_cast<size_t>(count))), hex);
    for (int32_t i = 0; i < got; i++) {
        uint32_t want = all[from + i];
        if (i == 0 && want == kRight) want = ' ';
        if (i == got - 1 && want != kRight && from + i + 1 < all.size() &&
            all[from + i + 1] == kRight)
            want = ' ';
        const uint32_t cell = range[i];
        FUZZ_CHECK(((cell & kRight) ? kRight : KL_CELL_CHAR(cell)) == want, hex);
        FUZZ_CHECK(KL_CELL_ATTR(cell) == 0x70, hex);
    }

    // Well-formed text of printable characters comes back as it was.
    bool plain = true;
    for (size_t i = 0; i < n && plain;) {
        ucs4_t uc = 0;
        const int used = u8_mbtoucr(&uc, s + i, n - i);
        plain = used > 0 && uc >= 0x20 && uc != 0x7F && uc_width(uc, "UTF-8") > 0;
        i += used > 0 ? static_cast<size_t>(used) : 1;
    }
    if (plain) {
        std::string back;
        for (uint32_t cell : cells)
            if (!(cell & kRight)) klcon::AppendUtf8(back, KL_CELL_CHAR(cell));
        FUZZ_CHECK(back == std::string(reinterpret_cast<const char *>(s), n), hex);
    }
    return 0;
}
