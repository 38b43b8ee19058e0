// Scroll-buffer terminal: a raw print hook that takes the screen's place and
// interprets the printed text into the cells of the active scroll buffer, and
// the save of the buffer's lines to a text file.
#include "console/klscroll.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "args/klo.h"
#include "console/klterm.h"
#include "output/klprint.h"

namespace {

constexpr unsigned char kEsc = 27;
constexpr size_t kSaveLineMax = 1023;
constexpr size_t kSaveChunk = 65536;
constexpr int kMaxParameters = 9;
// Lines of room below the buffer into which it slides as lines scroll out;
// the cells are moved back to the start of their block only when that room
// is used up, so a scroll costs about one line of copying instead of the
// whole buffer.
constexpr uint32_t kSlideLines = 4096;
constexpr KlCell kRightHalf = KL_CELL_RIGHT_HALF;

// PC colour of each ANSI colour digit.
constexpr std::array<uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

struct Terminal {
    uint8_t foreground = 7;  // attribute bits 0..3
    uint8_t background = 0;  // attribute bits 4..7
    int32_t row = 0;         // within the live area
    int32_t column = 0;      // may lie past the width
    int32_t savedRow = 0;    // by ESC [s
    int32_t savedColumn = 0; //
    KlvScrollBuffer *active = nullptr;
    KlCell *block = nullptr; // the allocation that active->cells lies in
    size_t blockLines = 0;    // its lines: the buffer's and the room to slide
    char previousEscape = kEsc;
    // The first bytes of a character whose rest the next text brings (a
    // long line printed in pieces).
    std::array<uint8_t, 4> pending{};
    size_t pendingLength = 0;
    std::array<char, KL_PRINT_BUFSIZE> text{};
    KlPrintHook hook{};
};

Terminal term;

void NoRepaint(KLVHANDLE) {}
uint32_t *NoTopLine(KLVHANDLE) {
    return nullptr;
}

KlvScrollRepaintFn repaintView = NoRepaint;
KlvScrollTopLineFn viewTopLine = NoTopLine;

int32_t BottomRow(const KlvScrollBuffer &b) {
    return static_cast<int32_t>(b.screenLines) - 1;
}

KlCell *LineCells(const KlvScrollBuffer &b, uint32_t line) {
    return b.cells + static_cast<size_t>(line) * b.width;
}

KlCell *CursorCell(const KlvScrollBuffer &b) {
    uint32_t line = b.totalLines - b.screenLines + static_cast<uint32_t>(term.row);
    return LineCells(b, line) + static_cast<size_t>(term.column);
}

KlCell Blank(KlCell cell) {
    return ' ' | (cell & 0xFF000000u);
}

uint8_t Attribute() {
    return static_cast<uint8_t>(term.foreground | term.background);
}

int32_t AddColumns(int32_t column, int64_t n) {
    int64_t moved = static_cast<int64_t>(column) + n;
    return static_cast<int32_t>(std::clamp<int64_t>(moved, 0, INT32_MAX));
}

void MoveRow(const KlvScrollBuffer &b, int64_t n) {
    term.row = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(term.row) + n, 0, BottomRow(b)));
}

void Scroll(KlvScrollBuffer &b) {
    term.column = 0;
    const size_t lineCells = b.width;
    size_t slid = static_cast<size_t>(b.cells - term.block) / lineCells;
    if (slid + b.totalLines < term.blockLines) {
        b.cells += lineCells;
    } else {
        if (b.totalLines > 1)
            std::memmove(term.block, b.cells + lineCells,
                         (static_cast<size_t>(b.totalLines) - 1) * lineCells * sizeof(KlCell));
        b.cells = term.block;
    }
    std::memset(LineCells(b, b.totalLines - 1), 0, lineCells * sizeof(KlCell));
    if (b.firstUsedLine > 0) --b.firstUsedLine;
    if (b.viewAdjust == 0 && b.view != 0) {
        uint32_t *top = viewTopLine(b.view);
        if (top != nullptr && *top != 0 && *top < b.totalLines - b.screenLines) --*top;
    }
}

void LineFeed(KlvScrollBuffer &b) {
    if (term.row >= BottomRow(b)) {
        Scroll(b);
    } else {
        term.column = 0;
        ++term.row;
    }
}

// Puts a character of one or two columns at the cursor. A double-width
// character that does not fit into the line's last column leaves a blank
// there; one that overwrites half of another blanks the other half.
void Put(KlvScrollBuffer &b, char32_t ch, int width) {
    const uint32_t column = static_cast<uint32_t>(term.column);
    if (term.row >= BottomRow(b) && b.wrap != 0 && column + width > b.width) {
        if (column < b.width) {
            KlCell *cell = CursorCell(b);
            if (*cell & kRightHalf) cell[-1] = Blank(cell[-1]);
            *cell = ' ' | static_cast<KlCell>(Attribute()) << 24;
        }
        Scroll(b);
    }
    if (static_cast<uint32_t>(term.column) < b.width) {
        KlCell *cell = CursorCell(b);
        const KlCell attribute = static_cast<KlCell>(Attribute()) << 24;
        const uint32_t room = b.width - static_cast<uint32_t>(term.column);
        if (*cell & kRightHalf) cell[-1] = Blank(cell[-1]);
        if (width == 2 && room >= 2) {
            cell[0] = ch | attribute;
            cell[1] = kRightHalf | attribute;
        } else {
            cell[0] = (width == 2 ? ' ' : ch) | attribute;
        }
        const uint32_t used = std::min<uint32_t>(static_cast<uint32_t>(width), room);
        if (used < room && (cell[used] & kRightHalf)) cell[used] = Blank(cell[used]);
    }
    term.column = AddColumns(term.column, width);
}

// Puts a run of n printable ASCII characters, as Put would one by one: the
// characters that meet the row are written in one pass, those past its end
// are dropped (or, with wrap on the bottom row, start a new line). Working on
// a run keeps the cursor in registers instead of reloading it every cell.
void PutAsciiRun(KlvScrollBuffer &b, const unsigned char *s, size_t n) {
    const int32_t bottom = BottomRow(b);
    const KlCell attribute = static_cast<KlCell>(Attribute()) << 24;
    while (n > 0) {
        if (term.row >= bottom && b.wrap != 0 && static_cast<uint32_t>(term.column) >= b.width)
            Scroll(b);
        const uint32_t column = static_cast<uint32_t>(term.column);
        if (column >= b.width) { // dropped: the cursor still moves
            term.column = AddColumns(term.column, static_cast<int64_t>(n));
            return;
        }
        const size_t count = std::min<size_t>(n, b.width - column);
        KlCell *cell = CursorCell(b);
        if (*cell & kRightHalf) cell[-1] = Blank(cell[-1]);
        for (size_t i = 0; i < count; ++i)
            cell[i] = s[i] | attribute;
        if (column + count < b.width && (cell[count] & kRightHalf))
            cell[count] = Blank(cell[count]);
        term.column = static_cast<int32_t>(column + count);
        s += count;
        n -= count;
    }
}

// A combining mark joins the character before the cursor when Unicode has a
// precomposed form of the two; otherwise it is dropped.
void Combine(KlvScrollBuffer &b, char32_t mark) {
    const uint32_t column = static_cast<uint32_t>(term.column);
    if (column == 0 || column > b.width) return;
    KlCell *cell = CursorCell(b) - 1;
    if ((*cell & kRightHalf) && column >= 2) --cell;
    const char32_t composed = klcon::Compose(*cell & KL_CELL_CHAR_MASK, mark);
    if (composed != 0) *cell = (*cell & ~KL_CELL_CHAR_MASK) | composed;
}

void EraseToEnd(KlvScrollBuffer &b) {
    if (static_cast<uint32_t>(term.column) >= b.width) return;
    KlCell *cell = CursorCell(b);
    if (*cell & kRightHalf) cell[-1] = Blank(cell[-1]);
    const KlCell blank = ' ' | static_cast<KlCell>(Attribute()) << 24;
    for (uint32_t c = static_cast<uint32_t>(term.column); c < b.width; ++c)
        *cell++ = blank;
}

// The character of the bytes at s (up to the text's end), put or combined;
// returns the bytes used. Bytes of no character, and control characters,
// show as their code page 437 glyphs; the start of a character that the
// text's end cuts off waits for the next text.
size_t PutUtf8(KlvScrollBuffer &b, const unsigned char *s) {
    const size_t available = strnlen(reinterpret_cast<const char *>(s), 4);
    size_t used = 1;
    const char32_t ch = klcon::DecodeUtf8(s, available, used);
    if (ch == klcon::kIncomplete) {
        std::memcpy(term.pending.data(), s, used);
        term.pendingLength = used;
        return used;
    }
    if (ch == klcon::kInvalid) {
        Put(b, klcon::Cp437ToUnicode(s[0]), 1);
        return 1;
    }
    const int width = klcon::CharWidth(ch);
    if (width < 0) {
        for (size_t i = 0; i < used; ++i)
            Put(b, klcon::Cp437ToUnicode(s[i]), 1);
    } else if (width == 0) {
        Combine(b, ch);
    } else {
        Put(b, ch, width);
    }
    return used;
}

void Home() {
    term.row = 0;
    term.column = 0;
}

// The letter form ESC [ letter; false when the letter is not one of ours.
bool LetterForm(KlvScrollBuffer &b, unsigned char letter) {
    switch (letter) {
    case 'A':
        MoveRow(b, -1);
        return true;
    case 'B':
        MoveRow(b, 1);
        return true;
    case 'C':
        term.column = AddColumns(term.column, 1);
        return true;
    case 'D':
        term.column = AddColumns(term.column, -1);
        return true;
    case 'H':
        Home();
        return true;
    case 'K':
        EraseToEnd(b);
        return true;
    case 's':
        term.savedRow = term.row;
        term.savedColumn = term.column;
        return true;
    case 'u':
        // The saved position may come from a taller buffer of an earlier start.
        term.row = std::clamp(term.savedRow, 0, BottomRow(b));
        term.column = term.savedColumn;
        return true;
    default:
        return false;
    }
}

// Colour parameters of ESC [ ... m; false when one of them is not known (the
// others still take effect).
bool ApplyColours(const int *parameters, int count) {
    uint8_t bright = 0;
    uint8_t blink = 0;
    bool known = true;
    for (int i = 0; i < count; ++i) {
        int p = parameters[i];
        if (p == 0) {
            if (count == 1) {
                term.foreground = 7;
                term.background = 0;
            } else {
                bright = 0;
                blink = 0;
            }
        } else if (p == 1) {
            bright = 8;
        } else if (p == 5) {
            blink = 0x80;
        } else if (p == 2 || p == 4 || p == 6 || p == 7 || p == 8) {
            // not shown by a cell
        } else if (p >= 30 && p <= 37) {
            term.foreground = static_cast<uint8_t>(bright | kPcColour[p - 30]);
        } else if (p >= 40 && p <= 47) {
            term.background = static_cast<uint8_t>(blink | (kPcColour[p - 40] << 4));
        } else {
            known = false;
        }
    }
    return known;
}

// The numeric form; s points at its first digit. Returns the characters
// consumed after "ESC [", or 0 when the sequence is not recognised.
size_t NumericForm(KlvScrollBuffer &b, const unsigned char *s) {
    if (s[0] == '2' && s[1] == 'J') {
        std::memset(b.cells, 0, static_cast<size_t>(b.totalLines) * b.width * sizeof(KlCell));
        Home();
        return 2;
    }
    int parameters[kMaxParameters];
    int count = 0;
    size_t i = 0;
    for (;;) {
        int value = 0;
        int digits = 0;
        while (s[i] >= '0' && s[i] <= '9') {
            if (digits == 3) return 0;
            value = value * 10 + (s[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || count == kMaxParameters) return 0;
        parameters[count++] = value;
        if (s[i] != ';') break;
        ++i;
    }
    unsigned char letter = s[i];
    bool known;
    switch (letter) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
        known = count == 1;
        if (!known) break;
        if (letter == 'A') MoveRow(b, -parameters[0]);
        if (letter == 'B') MoveRow(b, parameters[0]);
        if (letter == 'C') term.column = AddColumns(term.column, parameters[0]);
        if (letter == 'D') term.column = AddColumns(term.column, -parameters[0]);
        break;
    case 'H':
        known = count == 2;
        if (!known) break;
        // Kept inside the live area, so that the next character lands in a cell.
        term.row = std::min(parameters[0], BottomRow(b));
        term.column = std::min(parameters[1], static_cast<int>(b.width) - 1);
        break;
    case 'm':
        known = ApplyColours(parameters, count);
        break;
    default:
        known = false;
        break;
    }
    return known ? i + 1 : 0;
}

// An escape sequence at s (the ESC); returns its length when recognised, else 0.
size_t EscapeSequence(KlvScrollBuffer &b, const unsigned char *s) {
    if (s[1] != '[') return 0;
    const unsigned char *rest = s + 2;
    if (*rest >= '0' && *rest <= '9') {
        size_t used = NumericForm(b, rest);
        return used == 0 ? 0 : used + 2;
    }
    return LetterForm(b, *rest) ? 3 : 0;
}

// Writes the bytes of a chunk; returns how many reached the file.
size_t WriteAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace

int KlvScrollBufferStart(KlvScrollBuffer *record) {
    if (term.active != nullptr || (record != nullptr && record->cells != nullptr)) return 217;
    if (record == nullptr || record->width == 0 || record->screenLines == 0 ||
        record->screenLines > record->totalLines)
        return 207;
    // A size that size_t cannot hold is memory there is not.
    size_t cellCount = 0;
    size_t bytes = 0;
    size_t blockLines =
        static_cast<size_t>(record->totalLines) + std::min(record->totalLines, kSlideLines);
    if (__builtin_mul_overflow(blockLines, static_cast<size_t>(record->width), &cellCount) ||
        __builtin_mul_overflow(cellCount, sizeof(KlCell), &bytes))
        return 208;
    record->cells = static_cast<KlCell *>(calloc(bytes, 1));
    if (record->cells == nullptr) return 208;

    term.active = record;
    term.block = record->cells;
    term.blockLines = blockLines;
    record->firstUsedLine = record->totalLines - record->screenLines;
    Home();
    term.pendingLength = 0;

    term.text.fill(0);
    term.hook = KlPrintHook{};
    term.hook.buffer = term.text.data();
    term.hook.size = static_cast<uint32_t>(term.text.size());
    term.hook.callback = KlvScrollBufferWrite;
    term.hook.user = 0;
    term.hook.active = 1;
    term.hook.screenSubstitute = 1;
    KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &term.hook);

    term.previousEscape = KlGetEscapeChar();
    if (!KloOptionOn(KLO_FIRST, 'a')) KlSetEscapeChar(static_cast<char>(kEsc));
    return 0;
}

int KlvScrollBufferEnd(void) {
    KlvScrollBuffer *record = term.active;
    if (record == nullptr) return 0;
    KlSetEscapeChar(term.previousEscape);
    KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &term.hook);
    free(term.block);
    term.block = nullptr;
    term.blockLines = 0;
    record->cells = nullptr;
    term.active = nullptr;
    return 0;
}

void KlvScrollBufferWrite(char *text, uintptr_t) {
    KlvScrollBuffer *record = term.active;
    if (record == nullptr || text == nullptr) return;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    if (term.pendingLength > 0) {
        // The rest of a character that the last text cut off, if this one
        // brings it; otherwise the bytes waiting show as glyphs.
        std::array<unsigned char, 8> joined{};
        size_t n = term.pendingLength;
        std::memcpy(joined.data(), term.pending.data(), n);
        for (size_t i = 0; i < 4 && s[i] != 0; ++i)
            joined[n++] = s[i];
        const size_t waiting = term.pendingLength;
        term.pendingLength = 0;
        size_t done = 0;
        while (done < waiting && term.pendingLength == 0)
            done += PutUtf8(*record, joined.data() + done);
        // Still not whole (this text was short): all of it waits.
        s = term.pendingLength > 0 ? s + std::strlen(text) : s + (done - waiting);
    }
    while (*s != 0) {
        const unsigned char c = *s;
        if (c >= 0x20 && c < 0x7F) {
            size_t n = 1;
            while (s[n] >= 0x20 && s[n] < 0x7F)
                ++n;
            PutAsciiRun(*record, s, n);
            s += n;
        } else if (c == '\n') {
            LineFeed(*record);
            ++s;
        } else if (c == kEsc) {
            size_t used = EscapeSequence(*record, s);
            if (used == 0) {
                Put(*record, klcon::Cp437ToUnicode(c), 1);
                used = 1;
            }
            s += used;
        } else if (c < 0x80) {
            Put(*record, klcon::Cp437ToUnicode(c), 1); // a control byte: its glyph
            ++s;
        } else {
            s += PutUtf8(*record, s);
        }
    }
    if (record->view != 0) repaintView(record->view);
}

uint32_t KlvScrollBufferSave(const char *name, uint32_t count, int takeLast) {
    const KlvScrollBuffer *b = term.active;
    if (b == nullptr) {
        KlPrint("Screen-buffer is not active, nothing to save!\n");
        return 0;
    }
    if (name == nullptr) name = "";
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        KlPrint("Destination file '%s' cannot be created\n", name);
        return 0;
    }

    uint32_t available = b->totalLines - b->firstUsedLine;
    uint32_t first = b->firstUsedLine;
    uint32_t lines = available;
    if (count < available) {
        lines = count;
        if (takeLast) first = b->totalLines - count;
    }
    size_t lineMax = std::min<size_t>(b->width, kSaveLineMax);

    uint32_t written = 0;
    bool failed = false;
    std::string chunk;
    uint32_t chunkLines = 0;
    auto flush = [&]() {
        size_t done = WriteAll(fd, chunk);
        if (done < chunk.size()) {
            // Count the lines that reached the file whole.
            for (size_t i = 0; i < done; ++i)
                if (chunk[i] == '\n') ++written;
            failed = true;
        } else {
            written += chunkLines;
        }
        chunk.clear();
        chunkLines = 0;
    };
    for (uint32_t n = 0; n < lines && !failed; ++n) {
        const KlCell *cells = LineCells(*b, first + n);
        size_t length = 0;
        while (length < lineMax && (cells[length] & (KL_CELL_CHAR_MASK | kRightHalf)) != 0)
            ++length;
        while (length > 1 && (cells[length - 1] & (KL_CELL_CHAR_MASK | kRightHalf)) == ' ')
            --length;
        for (size_t i = 0; i < length; ++i)
            if (!(cells[i] & kRightHalf)) klcon::AppendUtf8(chunk, cells[i] & KL_CELL_CHAR_MASK);
        chunk += "\r\n";
        ++chunkLines;
        if (chunk.size() >= kSaveChunk) flush();
    }
    if (!failed && !chunk.empty()) flush();
    if (close(fd) != 0 && !failed) {
        failed = true;
        written = 0; // the lines may not have reached the file
    }
    if (failed) KlPrint("Error writing to '%s', disk might be full\n", name);
    return written;
}

KlvScrollBuffer *KlvScrollBufferQuery(int32_t *row, int32_t *column, uint8_t *attribute) {
    if (row != nullptr) *row = term.row;
    if (column != nullptr) *column = term.column;
    if (attribute != nullptr) *attribute = Attribute();
    return term.active;
}

void KlvSetScrollViewHandlers(KlvScrollRepaintFn repaint, KlvScrollTopLineFn topLine) {
    repaintView = repaint != nullptr ? repaint : NoRepaint;
    viewTopLine = topLine != nullptr ? topLine : NoTopLine;
}
