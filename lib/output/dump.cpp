// Dumps of binary data, text block and line-array printers, line splitting, character filters.
#include "output/kldump.h"

#include "console/klinput.h"
#include "output/klprint.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One dump line, built piece by piece with bounded formatting and printed once.
class LineBuffer {
  public:
    // Puts the terminator back at the start, so the next append writes from the first character.
    void clear() {
        length = 0;
        text[0] = 0;
    }

    // Each piece is formatted into the room left after what is already there, so a long piece is
    // truncated and never overruns the 128 characters.
    void append(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        int written = std::vsnprintf(text.data() + length, text.size() - length, format, args);
        va_end(args);
        // vsnprintf returns the length it would have written, so the length is clamped to the last
        // index: the next call then still has one character of room for its terminator.
        if (written > 0) {
            length += static_cast<size_t>(written);
            if (length > text.size() - 1) length = text.size() - 1;
        }
    }

    const char *c_str() const { return text.data(); }

  private:
    // 84 characters suffice with the standard escapes; the rest is room for changed ones.
    std::array<char, 128> text{};
    // Index of the terminating zero, at most 127.
    size_t length = 0;
};

// The printable characters of one dump line; zeros mark the unused positions.
using CharColumn = std::array<char, 17>;

const char *orEmpty(const char *text) {
    return text != nullptr ? text : "";
}

// The character column follows the hex bytes between coloured brackets; colours are reset after
// each bracket so the column itself prints in the default colour.
void printHexLine(const LineBuffer &line, const CharColumn &column) {
    KlPrint("%s %s[%s%s%s]%s\n", line.c_str(), KL_COL(0x03), KL_RESET, column.data(), KL_COL(0x03),
            KL_RESET);
}

void printDwordLine(const LineBuffer &line, const CharColumn &column) {
    KlPrint("%s%s// %s%s%s%s\n", line.c_str(), KL_COL(0x03), KL_RESET, column.data(), KL_COL(0x03),
            KL_RESET);
}

// Where the next line of KlSplitLines ends and where the line after it starts.
struct LinePiece {
    size_t length;  // characters of the line
    size_t advance; // characters consumed, the dropped break character included
};

// Example with width 5 and "ab cdefg": the scan passes 5 characters, so the break moves back to
// the space at 2, the line is "ab" and advance is 3. A line with no space is cut hard at width.
LinePiece nextLinePiece(const char *rest, size_t width) {
    // Look for the end of the current text line within width + 1 characters only.
    size_t n = 0;
    while (n <= width && rest[n] != 0 && rest[n] != '\n')
        n++;
    if (n > width) {
        n = width;
        while (n > 0 && rest[n] != ' ')
            n--;
        if (n == 0) n = width;
    }
    size_t advance = n;
    // Only one break character is consumed; a space followed by another space stays at the start
    // of the next line.
    if (rest[n] == '\n' || (rest[n] == ' ' && rest[n + 1] != ' ')) advance++;
    return {n, advance};
}

} // namespace

// Prints 16 bytes per line, each line led by its offset start + i in hex, with a wider gap after
// the eighth byte.
void KlHexDumpEx(const char *lead, const void *data, uint32_t size, uint32_t start) {
    if (data == nullptr || size == 0) return;
    const auto *bytes = static_cast<const unsigned char *>(data);
    KlPrint("%s", orEmpty(lead));

    LineBuffer line;
    CharColumn column{};
    uint32_t c = 0;
    for (uint32_t i = 0; i < size; i++) {
        // c keeps the position of the last byte after the loop, which the padding below needs.
        c = i % 16;
        if (c == 0) {
            if (i != 0) printHexLine(line, column);
            column.fill(0);
            // Every 1024 bytes (64 lines) a form feed and a header are printed; the header shows
            // the offset within data, without start.
            if (i % 1024 == 0 && i != 0) {
                KlPrint("\fByte offset: %s%lu%s\n", KL_COL(0x0A), static_cast<unsigned long>(i),
                        KL_RESET);
            }
            line.clear();
            // Counted in 64 bits so that offsets beyond 4 GiB do not wrap to 0.
            line.append("%s-%5.5llX-%s ", KL_COL(0x08), static_cast<unsigned long long>(start) + i,
                        KL_RESET);
        }
        if (c == 8) line.append(" ");
        line.append(" %2.2x", bytes[i]);
        // The column has 17 places, so place 16 stays zero and ends the string.
        column[c] = KlPrintableChar(bytes[i]);
    }
    // The last line is padded to full width so that its bracketed column lines up with the lines
    // above. For 20 bytes c is 3, so the gap is added and 12 byte places are filled with spaces.
    if (c < 8) line.append(" ");
    for (uint32_t k = c + 1; k < 16; k++)
        line.append("   ");
    printHexLine(line, column);
}

void KlHexDump(const void *data, uint32_t size) {
    KlHexDumpEx("", data, size, 0);
}

void KlDumpDwords(const void *data, uint32_t size) {
    if (data == nullptr || size == 0) return;
    const auto *bytes = static_cast<const unsigned char *>(data);

    LineBuffer line;
    CharColumn column{};
    uint32_t c = 0;
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; i++) {
        c = i % 16;
        if (c == 0) {
            if (i != 0) printDwordLine(line, column);
            column.fill(0);
            line.clear();
            line.append("   ");
        }
        column[c] = KlPrintableChar(bytes[i]);
        // Four bytes make one value, least significant byte first: bytes 01 02 03 04 print as
        // 0x04030201.
        value |= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
        if (i % 4 == 3) {
            line.append("0x%8.8x%c ", static_cast<unsigned>(value), i + 1 < size ? ',' : ' ');
            value = 0;
        }
    }
    // Each missing group of four takes 12 spaces, the width of "0x%8.8x, ". For 24 bytes the last
    // line ends at c = 7, so two groups are padded.
    while (c < 15) {
        line.append("%12s", "");
        c += 4;
    }
    printDwordLine(line, column);
}

void KlPrintTextBlock(const char *lead, const char *text, uint32_t size) {
    if (text == nullptr || size == 0 || KlAbortCheck()) return;
    KlPrint("%s", orEmpty(lead));
    for (uint32_t i = 0; i < size; i++) {
        // Output stops at byte 26 or on abort; at most size characters are printed, so the text
        // needs no terminator.
        if (KlAbortCheck() || text[i] == 26) break;
        KlPrint("%c", text[i]);
    }
}

void KlPrintLines(const char *const *lines) {
    if (lines == nullptr) return;
    // Lines are separated by newlines, with none after the last one.
    for (size_t i = 0; lines[i] != nullptr; i++)
        KlPrint("%s%s", i == 0 ? "" : "\n", lines[i]);
}

// On entry width is the largest line length (0 counts as 1); on return it holds the longest line
// made. Empty text gives an array holding only the terminating null.
char **KlSplitLines(const char *text, uint32_t *width, uint32_t *count) {
    if (text == nullptr || width == nullptr) return nullptr;
    size_t maxWidth = *width > 0 ? *width : 1;

    // First pass: count the lines, so that the array holds every one of them.
    size_t lineCount = 0;
    // Counts lines with the same splitting as the second pass, so that the calloc'd array always
    // keeps a null after the last line.
    for (const char *rest = text; *rest != 0; lineCount++)
        rest += nextLinePiece(rest, maxWidth).advance;

    auto **lines = static_cast<char **>(std::calloc(lineCount + 1, sizeof(char *)));
    if (lines == nullptr) return nullptr;

    size_t made = 0;
    size_t longest = 0;
    for (const char *rest = text; *rest != 0 && made < lineCount; made++) {
        LinePiece piece = nextLinePiece(rest, maxWidth);
        auto *line = static_cast<char *>(std::malloc(piece.length + 1));
        if (line == nullptr) break; // the array ends with the lines made so far
        std::memcpy(line, rest, piece.length);
        line[piece.length] = 0;
        lines[made] = line;
        if (piece.length > longest) longest = piece.length;
        rest += piece.advance;
    }
    *width = static_cast<uint32_t>(longest);
    if (count != nullptr) *count = static_cast<uint32_t>(made);
    return lines;
}

// Frees an array from KlSplitLines, its lines up to the first null and then the array.
void KlFreeLines(char **lines) {
    if (lines == nullptr) return;
    for (size_t i = 0; lines[i] != nullptr; i++)
        std::free(lines[i]);
    std::free(lines);
}

char KlPrintableChar(unsigned char c) {
    return c >= 32 && c <= 126 ? static_cast<char>(c) : '.';
}

// At most size - 1 characters are copied and the result is always terminated; null text gives an
// empty string.
char *KlPrintableText(char *destination, size_t size, const char *text) {
    if (destination == nullptr || size == 0) return destination;
    size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < size; i++)
        destination[i] = KlPrintableChar(static_cast<unsigned char>(text[i]));
    destination[i] = '\0';
    return destination;
}

char *KlPrintableName(char *destination, size_t size, const char *name) {
    if (destination == nullptr || size == 0) return destination;
    size_t i = 0;
    for (; name != nullptr && name[i] != '\0' && i + 1 < size; i++) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Only control bytes and 127 become '?'; bytes from 128 up are kept, so multibyte names
        // stay intact.
        destination[i] = c < 32 || c == 127 ? '?' : name[i];
    }
    destination[i] = '\0';
    return destination;
}

unsigned char KlDisplayChar(unsigned char c) {
    switch (c) {
    case 0:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
    case 26:
    case 27:
        return 0xFA;
    default:
        return c;
    }
}
