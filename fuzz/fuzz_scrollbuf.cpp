// Fuzz target: the scroll-buffer terminal fed through KlPrint.
//
// A scroll buffer of random size (live area, width, scroll-back, wrap and
// view-adjust flags, a view window or none) is made the active terminal, and
// random texts are printed into it, escape sequences of every shape included.
//
// Properties:
// - after every print, the cells, the cursor, the current attribute, the first
//   used line and the view's first shown line equal those of a plain model of
//   the terminal (letter and numeric sequences, colour parameters with bright
//   and blink, erase, save and restore, clear, scrolling, wrap, unrecognised
//   sequences shown as text; UTF-8 decoded and measured by libunistring, a
//   double-width character in two cells and never half of one, combining
//   marks composed or dropped, bytes of no character as code page 437 glyphs,
//   a character cut off by the end of a text completed by the next);
// - the cursor row stays inside the live area, the cells are only written
//   inside the buffer (the sanitizer watches the cell block);
// - the view is repainted once per print while the record has a view;
// - the save writes the lines the model names, without trailing blanks or
//   never-written cells, at most 1023 columns each, in UTF-8, CR LF ended, and
//   returns their number;
// - a second start while one is active, or of a record that already has cells,
//   returns 217; a record without lines or columns, or with a live area taller
//   than the buffer, returns 207; the end frees the cells.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>
#include <unistr.h>
#include <uninorm.h>
#include <uniwidth.h>

#include "console/klscroll.h"
#include "console/klterm.h"
#include "fuzz_support.h"
#include "output/klprint.h"

namespace {

constexpr KLVHANDLE kView = 42;
uint32_t viewTop = 0;
int repaints = 0;
int saveFd = -1;

void Repaint(KLVHANDLE view) {
    FUZZ_CHECK(view == kView, "repaint of another window");
    ++repaints;
}

uint32_t *TopLine(KLVHANDLE view) {
    return view == kView ? &viewTop : nullptr;
}

// The terminal as the rules describe it.
struct Model {
    uint32_t lines, width, total;
    bool wrap, adjust, view;
    std::vector<uint32_t> cells; // KlCell values
    std::string carry;           // the start of a character cut off by a text's end
    int64_t row = 0, column = 0, savedRow = 0, savedColumn = 0;
    uint8_t foreground = 7, background = 0;
    uint32_t firstUsed;
    uint32_t top;

    Model(uint32_t lines, uint32_t width, uint32_t total, bool wrap, bool adjust, bool view,
          uint32_t top)
        : lines(lines), width(width), total(total), wrap(wrap), adjust(adjust), view(view),
          cells(static_cast<size_t>(total) * width, 0), firstUsed(total - lines), top(top) {}

    int64_t Bottom() const { return static_cast<int64_t>(lines) - 1; }
    uint8_t Attribute() const { return static_cast<uint8_t>(foreground | background); }
    uint32_t &Cell(int64_t r, int64_t c) {
        return cells[(static_cast<size_t>(total - lines) + static_cast<size_t>(r)) * width +
                     static_cast<size_t>(c)];
    }
    static bool Right(uint32_t cell) { return (cell & KL_CELL_RIGHT_HALF) != 0; }
    static uint32_t Blank(uint32_t cell) { return ' ' | (cell & 0xFF000000u); }

    void Scroll() {
        column = 0;
        const size_t line = static_cast<size_t>(width);
        cells.erase(cells.begin(), cells.begin() + static_cast<long>(line));
        cells.insert(cells.end(), line, 0);
        if (firstUsed > 0) --firstUsed;
        if (!adjust && view && top != 0 && top < total - lines) --top;
    }

    void LineFeed() {
        if (row >= Bottom()) {
            Scroll();
        } else {
            column = 0;
            ++row;
        }
    }

    // Writes a cell; a double-width character losing a half loses both.
    void Store(int64_t c, uint32_t value) {
        uint32_t &cell = Cell(row, c);
        if (Right(cell)) Cell(row, c - 1) = Blank(Cell(row, c - 1));
        if (!Right(value) && c + 1 < width && Right(Cell(row, c + 1)))
            Cell(row, c + 1) = Blank(Cell(row, c + 1));
        cell = value;
    }

    void Put(uint32_t ch, int cellWidth) {
        const uint32_t attribute = static_cast<uint32_t>(Attribute()) << 24;
        if (row >= Bottom() && wrap && column + cellWidth > width) {
            if (column < width) Store(column, ' ' | attribute);
            Scroll();
        }
        if (column < width) {
            if (cellWidth == 2 && column + 1 < width) {
                Store(column + 1, ' ' | attribute); // frees a character that the right half hits
                Store(column, ch | attribute);
                Cell(row, column + 1) = KL_CELL_RIGHT_HALF | attribute;
            } else {
                Store(column, (cellWidth == 2 ? ' ' : ch) | attribute);
            }
        }
        column += cellWidth;
    }

    void Mark(uint32_t mark) {
        if (column == 0 || column > width) return;
        int64_t c = column - 1;
        if (Right(Cell(row, c)) && c > 0) --c;
        const ucs4_t base = Cell(row, c) & KL_CELL_CHAR_MASK;
        const ucs4_t composed = base == 0 ? 0 : uc_composition(base, mark);
        if (composed != 0 && uc_width(composed, "UTF-8") == uc_width(base, "UTF-8"))
            Cell(row, c) = (Cell(row, c) & ~KL_CELL_CHAR_MASK) | composed;
    }

    // The characters of a text at t[i] (not ESC or a line feed); the bytes used.
    size_t Text(const std::string &t, size_t i) {
        const uint8_t *s = reinterpret_cast<const uint8_t *>(t.data()) + i;
        ucs4_t uc = 0;
        const int used = u8_mbtoucr(&uc, s, t.size() - i);
        if (used == -2 && s[0] >= 0xC2 && s[0] <= 0xF4) { // F5-FF never start one
            carry = t.substr(i);
            return t.size() - i;
        }
        if (used < 0 || uc < 0x20 || uc == 0x7F) {
            Put(KlCp437ToChar(s[0]), 1);
            return 1;
        }
        const int w = uc_width(uc, "UTF-8");
        if (w < 0) {
            for (int k = 0; k < used; ++k)
                Put(KlCp437ToChar(s[k]), 1);
        } else if (w == 0) {
            Mark(uc);
        } else {
            Put(uc, w);
        }
        return static_cast<size_t>(used);
    }

    void MoveRow(int64_t n) { row = std::clamp<int64_t>(row + n, 0, Bottom()); }
    void MoveColumn(int64_t n) { column = std::max<int64_t>(column + n, 0); }

    // Length of a recognised sequence at text[i] (the ESC), or 0.
    size_t Sequence(const std::string &t, size_t i) {
        auto at = [&](size_t k) -> char { return k < t.size() ? t[k] : '\0'; };
        if (at(i + 1) != '[') return 0;
        size_t k = i + 2;
        if (!kfuzz::RefIsDigit(at(k))) {
            switch (at(k)) {
            case 'A':
                MoveRow(-1);
                return 3;
            case 'B':
                MoveRow(1);
                return 3;
            case 'C':
                MoveColumn(1);
                return 3;
            case 'D':
                MoveColumn(-1);
                return 3;
            case 'H':
                row = column = 0;
                return 3;
            case 'K':
                if (column < width && Right(Cell(row, column)))
                    Cell(row, column - 1) = Blank(Cell(row, column - 1));
                for (int64_t c = column; c < width; ++c)
                    Cell(row, c) = ' ' | static_cast<uint32_t>(Attribute()) << 24;
                return 3;
            case 's':
                savedRow = row;
                savedColumn = column;
                return 3;
            case 'u':
                row = std::clamp<int64_t>(savedRow, 0, Bottom());
                column = savedColumn;
                return 3;
            default:
                return 0;
            }
        }
        if (at(k) == '2' && at(k + 1) == 'J') {
            std::fill(cells.begin(), cells.end(), 0);
            row = column = 0;
            return 4;
        }
        std::vector<int64_t> p;
        for (;;) {
            size_t digits = 0;
            int64_t value = 0;
            while (kfuzz::RefIsDigit(at(k)) && digits <= 3) {
                value = value * 10 + (at(k) - '0');
                ++digits;
                ++k;
            }
            if (digits == 0 || digits > 3) return 0;
            p.push_back(value);
            if (p.size() > 9) return 0;
            if (at(k) != ';') break;
            ++k;
        }
        const char letter = at(k);
        const size_t used = k + 1 - i;
        if (letter >= 'A' && letter <= 'D') {
            if (p.size() != 1) return 0;
            if (letter == 'A') MoveRow(-p[0]);
            if (letter == 'B') MoveRow(p[0]);
            if (letter == 'C') MoveColumn(p[0]);
            if (letter == 'D') MoveColumn(-p[0]);
            return used;
        }
        if (letter == 'H') {
            if (p.size() != 2) return 0;
            row = std::min<int64_t>(p[0], Bottom());
            column = std::min<int64_t>(p[1], static_cast<int64_t>(width) - 1);
            return used;
        }
        if (letter != 'm') return 0;
        static constexpr uint8_t kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        uint8_t bright = 0, blink = 0;
        bool known = true;
        for (const int64_t v : p) {
            if (v == 0) {
                if (p.size() == 1) {
                    foreground = 7;
                    background = 0;
                } else {
                    bright = blink = 0;
                }
            } else if (v == 1) {
                bright = 8;
            } else if (v == 5) {
                blink = 0x80;
            } else if (v == 2 || v == 4 || v == 6 || v == 7 || v == 8) {
            } else if (v >= 30 && v <= 37) {
                foreground = static_cast<uint8_t>(bright | kPc[v - 30]);
            } else if (v >= 40 && v <= 47) {
                background = static_cast<uint8_t>(blink | (kPc[v - 40] << 4));
            } else {
                known = false;
            }
        }
        return known ? used : 0;
    }

    void Write(const std::string &text) {
        const std::string t = carry + text;
        carry.clear();
        for (size_t i = 0; i < t.size();) {
            if (t[i] == 27) {
                if (const size_t used = Sequence(t, i)) {
                    i += used;
                    continue;
                }
            }
            if (t[i] == '\n') {
                LineFeed();
                ++i;
                continue;
            }
            i += Text(t, i);
        }
    }

    std::string Saved(uint32_t count, bool last, uint32_t &number) const {
        const uint32_t available = total - firstUsed;
        uint32_t first = firstUsed;
        number = available;
        if (count < available) {
            number = count;
            if (last) first = total - count;
        }
        std::string out;
        for (uint32_t n = 0; n < number; ++n) {
            const uint32_t *line = &cells[static_cast<size_t>(first + n) * width];
            size_t length = 0;
            while (length < std::min<size_t>(width, 1023) && (line[length] & 0x00FFFFFFu) != 0)
                ++length;
            while (length > 1 && (line[length - 1] & 0x00FFFFFFu) == ' ')
                --length;
            for (size_t c = 0; c < length; ++c) {
                if (Right(line[c])) continue;
                uint8_t bytes[4];
                const int k = u8_uctomb(bytes, line[c] & KL_CELL_CHAR_MASK, 4);
                out.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(k));
            }
            out += "\r\n";
        }
        return out;
    }
};

void Compare(const KlvScrollBuffer &record, const Model &model, const std::string &input) {
    int32_t row = -1;
    int32_t column = -1;
    uint8_t attribute = 0;
    FUZZ_CHECK(KlvScrollBufferQuery(&row, &column, &attribute) == &record, input);
    FUZZ_CHECK(row >= 0 && row < static_cast<int32_t>(record.screenLines), input);
    FUZZ_CHECK(row == model.row && column == model.column,
               "cursor " + std::to_string(row) + "," + std::to_string(column) + " model " +
                   std::to_string(model.row) + "," + std::to_string(model.column) + ", " + input);
    FUZZ_CHECK(attribute == model.Attribute(), "attribute, " + input);
    FUZZ_CHECK(record.firstUsedLine == model.firstUsed, "first used line, " + input);
    FUZZ_CHECK(viewTop == model.top, "view top line, " + input);
    const size_t count = model.cells.size();
    if (std::memcmp(record.cells, model.cells.data(), count * sizeof(KlCell)) != 0) {
        size_t i = 0;
        while (record.cells[i] == model.cells[i])
            ++i;
        FUZZ_CHECK(false, "cell " + std::to_string(i) + " is " + std::to_string(record.cells[i]) +
                              ", model " + std::to_string(model.cells[i]) + ", " + input);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    saveFd = memfd_create("saved", MFD_CLOEXEC);
    if (saveFd < 0) std::abort();
    KlvSetScrollViewHandlers(Repaint, TopLine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    KlvScrollBuffer record{};
    record.screenLines = data.ConsumeIntegralInRange(0u, 8u);
    record.width = data.ConsumeBool() ? data.ConsumeIntegralInRange(0u, 90u)
                                      : data.ConsumeIntegralInRange(1000u, 1100u);
    record.totalLines = record.screenLines + data.ConsumeIntegralInRange(0u, 12u);
    if (data.ConsumeIntegralInRange(0, 15) == 0)
        record.totalLines = data.ConsumeIntegralInRange(0u, 4u);
    record.wrap = data.ConsumeBool();
    record.viewAdjust = data.ConsumeBool();
    const bool withView = data.ConsumeBool();
    record.view = withView ? kView : 0;
    viewTop = data.ConsumeIntegralInRange(0u, record.totalLines);
    const uint32_t saveCount = data.ConsumeIntegralInRange(0u, 25u);
    const bool takeLast = data.ConsumeBool();

    std::string input = "lines " + std::to_string(record.screenLines) + " width " +
                        std::to_string(record.width) + " total " +
                        std::to_string(record.totalLines) + (record.wrap ? " wrap" : "") +
                        (record.viewAdjust ? " adjust" : "") + (withView ? " view" : "");

    KlSet7Bit(0);
    KlSetScreenOff(0);
    const int started = KlvScrollBufferStart(&record);
    if (record.width == 0 || record.screenLines == 0 || record.screenLines > record.totalLines) {
        FUZZ_CHECK(started == 207 && record.cells == nullptr &&
                       KlvScrollBufferQuery(nullptr, nullptr, nullptr) == nullptr,
                   "start of a record without room, " + input);
        return 0;
    }
    FUZZ_CHECK(started == 0 && record.cells != nullptr, input);

    KlvScrollBuffer other = record;
    other.cells = nullptr;
    FUZZ_CHECK(KlvScrollBufferStart(&other) == 217 && other.cells == nullptr, input);

    // The colours and the saved position live on between activations: start clean.
    KlPrint("\x1b[0m\x1b[s");
    Model model(record.screenLines, record.width, record.totalLines, record.wrap != 0,
                record.viewAdjust != 0, withView, viewTop);
    repaints = 0;
    Compare(record, model, input);

    int prints = 0;
    while (data.remaining_bytes() > 0) {
        std::string text = data.ConsumeRandomLengthString(300);
        text = text.substr(0, text.find('\0'));
        KlPrint("%s", text.c_str());
        ++prints;
        model.Write(text);
        input += " print " + kfuzz::Show(text);
        Compare(record, model, input);
    }
    FUZZ_CHECK(repaints == (withView ? prints : 0), "repaints, " + input);

    // The save, against the model's lines.
    const std::string name = "/proc/self/fd/" + std::to_string(saveFd);
    uint32_t expected = 0;
    const std::string want = model.Saved(saveCount, takeLast, expected);
    const uint32_t written = KlvScrollBufferSave(name.c_str(), saveCount, takeLast);
    std::string saved(static_cast<size_t>(lseek(saveFd, 0, SEEK_END)), '\0');
    FUZZ_CHECK(pread(saveFd, saved.data(), saved.size(), 0) == static_cast<ssize_t>(saved.size()),
               "read back");
    input += " save " + std::to_string(saveCount) + (takeLast ? " last" : "");
    FUZZ_CHECK(written == expected, "save count " + std::to_string(written) + " model " +
                                        std::to_string(expected) + ", " + input);
    FUZZ_CHECK(saved == want,
               "saved " + kfuzz::Show(saved) + " model " + kfuzz::Show(want) + ", " + input);

    KlvScrollBufferEnd();
    FUZZ_CHECK(record.cells == nullptr &&
                   KlvScrollBufferQuery(nullptr, nullptr, nullptr) == nullptr,
               input);
    return 0;
}
