// UTF-8 text as cells of the screen: decoding, widths (libunistring) and
// the column count of a text.
#include "console/kltext.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <uninorm.h>
#include <uniwidth.h>

#include "console/klterm.h"

namespace klcon {

// Reads one character from the n bytes at s (n must be at least 1) and sets length to the bytes it
// takes. A bad lead byte (0x80 to 0xC1, 0xF5 and up) or a bad follow byte gives kInvalid with
// length 1, so the caller steps on by one byte. A sequence cut short by n gives kIncomplete with
// length n. Example: E2 82 AC gives ch 0x02, then 0x82, then 0x20AC, with length 3.
char32_t DecodeUtf8(const uint8_t *s, size_t n, size_t &length) {
    const uint8_t first = s[0];
    length = 1;
    if (first < 0x80) return first;
    size_t need;
    char32_t ch;
    // These bounds apply to the second byte only; later bytes need just the 10xxxxxx form.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        need = 2;
        ch = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        need = 3;
        ch = first & 0x0F;
        if (first == 0xE0) low = 0xA0;  // shorter forms exist
        if (first == 0xED) high = 0x9F; // surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        need = 4;
        ch = first & 0x07;
        if (first == 0xF0) low = 0x90;  // shorter forms exist
        if (first == 0xF4) high = 0x8F; // past U+10FFFF
    } else {
        return kInvalid;
    }
    for (size_t i = 1; i < need; i++) {
        if (i >= n) {
            length = n;
            return kIncomplete;
        }
        const uint8_t b = s[i];
        if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return kInvalid;
        ch = (ch << 6) | (b & 0x3F);
    }
    length = need;
    return ch;
}

// Picks the byte count by value, without range checks: below 0x80 one byte, below 0x800 two, below
// 0x10000 three, else four. Example: 0xE9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
void AppendUtf8(std::string &out, char32_t ch) {
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

// Printable ASCII is one column without a library call; otherwise uc_width gives 0 for combining
// marks, 2 for wide characters and -1 for control characters.
int CharWidth(char32_t ch) {
    if (ch >= 0x20 && ch < 0x7F) return 1;
    // "UTF-8" names no East Asian encoding: ambiguous characters take one column.
    return uc_width(static_cast<ucs4_t>(ch), "UTF-8");
}

// A result of 0 means the base stays as it is: there is no base, no precomposed form, or a form of
// another width that would shift the cells after it. Example: 'e' with U+0301 gives U+00E9, one
// column like 'e'.
char32_t Compose(char32_t base, char32_t mark) {
    if (base == 0) return 0;
    const char32_t composed = uc_composition(static_cast<ucs4_t>(base), static_cast<ucs4_t>(mark));
    return composed != 0 && CharWidth(composed) == CharWidth(base) ? composed : 0;
}

// Appends one cell per screen column, with the character in the low bits, the attribute in the top
// byte, and a KL_CELL_RIGHT_HALF cell after each wide character. It stops once limit cells exist,
// but a wide character or a C1 control's bytes started below limit are appended whole, so the
// vector may end past limit.
void AppendTextCells(std::vector<uint32_t> &cells, const char *text, size_t length,
                     uint8_t attribute, size_t limit) {
    const uint32_t attr = static_cast<uint32_t>(attribute) << 24;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
    // Cells before start belong to the caller, so a leading combining mark never joins them.
    const size_t start = cells.size();
    size_t i = 0;
    while (i < length && cells.size() < limit) {
        const uint8_t b = s[i];
        if (b >= 0x20 && b < 0x7F) {
            cells.push_back(b | attr);
            i++;
            continue;
        }
        size_t used = 1;
        char32_t ch = b < 0x80 ? kInvalid : DecodeUtf8(s + i, length - i, used);
        if (ch == kInvalid || ch == kIncomplete) {
            // A control byte, or a byte of no character: its glyph.
            cells.push_back(Cp437Cell(b, attribute) | attr);
            i++;
            continue;
        }
        const int width = CharWidth(ch);
        if (width < 0) {
            // A C1 control character: its bytes as glyphs, never the control.
            for (size_t k = 0; k < used; k++)
                cells.push_back(Cp437Cell(s[i + k], attribute));
        } else if (width == 0) {
            // A combining mark: with the character before it when the two
            // have a precomposed form of the same width; otherwise dropped.
            if (cells.size() > start) {
                // The mark goes on the character cell: past a right half it steps back to the wide
                // character, unless that would reach into cells from before this call.
                size_t base = cells.size() - 1;
                if ((cells[base] & KL_CELL_RIGHT_HALF) && base > start) base--;
                const char32_t composed = Compose(cells[base] & KL_CELL_CHAR_MASK, ch);
                if (composed != 0) cells[base] = (cells[base] & ~KL_CELL_CHAR_MASK) | composed;
            }
        } else {
            cells.push_back(ch | attr);
            if (width == 2) cells.push_back(KL_CELL_RIGHT_HALF | attr);
        }
        i += used;
    }
}

} // namespace klcon

// Counts columns by building the cells: invalid bytes take one each, wide characters two,
// combining marks none.
int32_t KlTextColumnsN(const char *text, size_t length) {
    if (text == nullptr) return 0;
    std::vector<uint32_t> cells;
    cells.reserve(length);
    klcon::AppendTextCells(cells, text, length, 0);
    return static_cast<int32_t>(cells.size());
}

int32_t KlTextColumns(const char *text) {
    return text == nullptr ? 0 : KlTextColumnsN(text, std::strlen(text));
}

int32_t KlTextToCells(const char *text, int32_t first, int32_t count, uint8_t attribute,
                      KlCell *cells) {
    if (text == nullptr || cells == nullptr || count <= 0 || first < 0) return 0;
    std::vector<uint32_t> all;
    const size_t from = static_cast<size_t>(first);
    // One cell past the range tells whether its last character is cut.
    klcon::AppendTextCells(all, text, std::strlen(text), attribute,
                           from + static_cast<size_t>(count) + 1);
    if (from >= all.size()) return 0;
    const size_t n = std::min(all.size() - from, static_cast<size_t>(count));
    const uint32_t blank = ' ' | static_cast<uint32_t>(attribute) << 24;
    for (size_t i = 0; i < n; i++) {
        uint32_t cell = all[from + i];
        // A right half without its character, or a character without its right half.
        if (i == 0 && (cell & KL_CELL_RIGHT_HALF)) cell = blank;
        // Example: first 0 and count 3 over "ab" and a wide character gives cells a, b, W and a
        // right half; the third cell W has lost its half, so it becomes a blank.
        if (i == n - 1 && from + i + 1 < all.size() && (all[from + i + 1] & KL_CELL_RIGHT_HALF) &&
            !(cell & KL_CELL_RIGHT_HALF))
            cell = blank;
        cells[i] = cell;
    }
    return static_cast<int32_t>(n);
}

uint32_t KlCp437ToChar(uint8_t byte) {
    return byte == 0 ? 0 : static_cast<uint32_t>(klcon::Cp437ToUnicode(byte));
}

// A character with no code page 437 byte becomes '?'.
uint8_t KlCharToCp437(uint32_t character) {
    int byte = klcon::GlyphToCp437(static_cast<char32_t>(character));
    return byte < 0 ? static_cast<uint8_t>('?') : static_cast<uint8_t>(byte);
}

// Appends a character and a terminating NUL at *used and returns 0, or returns 207 without writing
// for a bad argument, a surrogate, 0, a value past U+10FFFF, or too little room. Example: size 4,
// *used 1 and a three-byte character need 1 + 3 + 1 = 5 bytes, so the result is 207.
int KlAppendUtf8(char *buffer, size_t size, size_t *used, uint32_t character) {
    if (buffer == nullptr || used == nullptr || *used >= size || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF) || character == 0)
        return 207;
    std::string bytes;
    klcon::AppendUtf8(bytes, character);
    if (*used + bytes.size() + 1 > size) return 207;
    std::memcpy(buffer + *used, bytes.data(), bytes.size());
    *used += bytes.size();
    buffer[*used] = 0;
    return 0;
}
