// What the renderer sends, played on a model of the terminal: after every
// flush of random changes the model shows exactly the grid. The model knows
// the sequences the renderer may use with an xterm entry (cursor moves,
// colours, erasing the screen and characters, repeating a character) and
// UTF-8 text with double-width characters as xterm shows them.
#include "console_test.h"

#include <random>
#include <vector>

#include <uniwidth.h>

namespace {

constexpr int kColumns = 37;
constexpr int kRows = 11;

// Colours are stored as the SGR codes the model last received: 30–37 or 90–97 for the foreground,
// 40–47 or 100–107 for the background, and 39 and 49 after a reset.
struct Cell {
    char32_t glyph = U' ';
    int fg = 39;
    int bg = 49;
    bool blink = false;
    // Set on the column after a width-2 glyph; the glyph itself and its colours sit in the cell to
    // the left.
    bool right = false; // the right half of a double-width character
};

// Keeps the cursor, the current colours, the scroll region and the last glyph written, and changes
// them only as the received bytes say.
class TerminalModel {
  public:
    TerminalModel() : cells_(static_cast<size_t>(kColumns) * kRows) {}

    // Each handler returns the index just past the bytes it used. CR goes to column 0 and BS moves
    // one column left but stops at 0.
    void Play(const std::string &bytes) {
        for (size_t i = 0; i < bytes.size();) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1B) {
                i = Sequence(bytes, i);
            } else if (c == '\r') {
                column_ = 0;
                i++;
            } else if (c == '\b') {
                if (column_ > 0) column_--;
                i++;
            } else {
                // An ASSERT here returns from Play, so the bytes after a bad control byte are not
                // played.
                ASSERT_GE(c, 0x20) << "control byte " << int{c} << " at " << i;
                i = Text(bytes, i);
            }
        }
    }
    const Cell &At(int row, int column) const {
        return cells_[static_cast<size_t>(row) * kColumns + column];
    }

  private:
    // Reads the payload bits of the lead byte and adds 6 bits per continuation byte. Example
    // "\xe2\x95\x94": 0x2, then 0x2<<6|0x15 = 0x95, then 0x95<<6|0x14 = 0x2554. A sequence cut off
    // at the end still advances by n, which ends Play's loop.
    size_t Text(const std::string &bytes, size_t i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        char32_t glyph = c;
        size_t n = 1;
        if (c >= 0xF0) {
            glyph = c & 0x07;
            n = 4;
        } else if (c >= 0xE0) {
            glyph = c & 0x0F;
            n = 3;
        } else if (c >= 0xC0) {
            glyph = c & 0x1F;
            n = 2;
        }
        for (size_t k = 1; k < n && i + k < bytes.size(); k++)
            glyph = glyph << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        // A multi-byte sequence that decodes below 0xA0 is a C1 control character sent as UTF-8,
        // and the model rejects it.
        EXPECT_TRUE(glyph >= 0xA0 || n == 1) << "a control character at " << i;
        Put(glyph);
        return i + n;
    }
    // Indexes the cursor's row only.
    Cell &CellAt(int column) { return cells_[static_cast<size_t>(row_) * kColumns + column]; }
    // The other half of a double-width character that a write hits is blanked.
    void Unpair(int column) {
        // The blank cell left over takes its colours from the cell that was hit.
        Cell &cell = CellAt(column);
        if (cell.right && column > 0) CellAt(column - 1) = Cell{U' ', cell.fg, cell.bg, cell.blink};
        if (!cell.right && column + 1 < kColumns && CellAt(column + 1).right)
            CellAt(column + 1) = Cell{U' ', cell.fg, cell.bg, cell.blink};
    }
    void Put(char32_t glyph) {
        // ASCII counts as width 1 without a lookup. Zero-width or non-printing glyphs give widths
        // the next assert rejects.
        const int width = glyph < 0x80 ? 1 : uc_width(glyph, "UTF-8");
        ASSERT_TRUE(width == 1 || width == 2) << "glyph " << static_cast<uint32_t>(glyph);
        // The glyph must fit, so column_ + width may not exceed kColumns. A width-2 glyph at
        // column 36 fails.
        ASSERT_LT(column_ + width, kColumns + 1) << "a wide character in the last column";
        // Both covered columns are unpaired before being overwritten, so no stray halves remain
        // beside the new glyph.
        Unpair(column_);
        if (width == 2) Unpair(column_ + 1);
        CellAt(column_) = Cell{glyph, fg_, bg_, blink_};
        if (width == 2) CellAt(column_ + 1) = Cell{U' ', fg_, bg_, blink_, true};
        // Kept for REP ('b'), which repeats the last printed glyph.
        last_ = glyph;
        // No automatic wrap: the last column stays.
        column_ = std::min(column_ + width, kColumns - 1);
    }
    // Erasing blanks the cells; a double-width character cut by it goes whole.
    void Erase(int from, int count) {
        // Unpair(from) removes a glyph that the left edge cuts. The cell just past the range is
        // blanked if it is a right half, because its left half is erased. The count may run past
        // the row, and the loop stops at the last column.
        Unpair(from);
        if (from + count < kColumns) {
            Cell &after = CellAt(from + count);
            if (after.right) after = Cell{U' ', after.fg, after.bg, after.blink};
        }
        for (int k = 0; k < count && from + k < kColumns; k++)
            CellAt(from + k) = Cell{U' ', fg_, bg_, blink_};
    }
    // Parses ESC [ ['?'] params [' '] final. A param left empty is -1. Example "\x1b[4;3H" gives p
    // = {4,3}, so the cursor goes to row 3, column 2. "\x1b[H" gives p = {-1}, which arg turns
    // into 1,1 and so 0,0.
    size_t Sequence(const std::string &bytes, size_t i) {
        EXPECT_LT(i + 1, bytes.size());
        EXPECT_EQ(bytes[i + 1], '[') << "at " << i;
        size_t j = i + 2;
        bool private_ = j < bytes.size() && bytes[j] == '?';
        if (private_) j++;
        std::vector<int> p;
        int value = -1;
        for (; j < bytes.size(); j++) {
            char c = bytes[j];
            if (c >= '0' && c <= '9') {
                value = (value < 0 ? 0 : value * 10) + (c - '0');
            } else if (c == ';') {
                p.push_back(value);
                value = -1;
            } else {
                break;
            }
        }
        p.push_back(value);
        if (j < bytes.size() && bytes[j] == ' ') j++; // cursor shape: CSI n SP q
        EXPECT_LT(j, bytes.size());
        char final = bytes[j];
        // A param that is missing, empty or zero uses the fallback. So "\x1b[0C" moves one column,
        // as the default rule says.
        auto arg = [&p](size_t k, int fallback) {
            return k < p.size() && p[k] > 0 ? p[k] : fallback;
        };
        // Private modes (alternate screen, autowrap, cursor visibility, mouse) and the cursor
        // shape are accepted but change nothing in the model.
        if (private_ || final == 'q') return j + 1;
        switch (final) {
        case 'H':
            row_ = arg(0, 1) - 1;
            column_ = arg(1, 1) - 1;
            break;
        case 'G':
            column_ = arg(0, 1) - 1;
            break;
        case 'C':
            // C and D clamp at the row's edges and B at the last row. B never scrolls in the
            // model.
            column_ = std::min(kColumns - 1, column_ + arg(0, 1));
            break;
        case 'D':
            column_ = std::max(0, column_ - arg(0, 1));
            break;
        case 'B':
            row_ = std::min(kRows - 1, row_ + arg(0, 1));
            break;
        // Params apply left to right. "\x1b[0;5;30;41m" resets, then sets blink, foreground 30 and
        // background 41. Any other code, such as bold, is a failure.
        case 'm':
            for (int v : p) {
                if (v <= 0) {
                    fg_ = 39;
                    bg_ = 49;
                    blink_ = false;
                } else if (v == 5) {
                    blink_ = true;
                } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
                    fg_ = v;
                } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
                    bg_ = v;
                } else {
                    ADD_FAILURE() << "SGR " << v;
                }
            }
            break;
        // Only mode 2 (the whole screen) is allowed. It blanks every cell in the current colours,
        // as a terminal with bce does.
        case 'J':
            EXPECT_EQ(arg(0, 0), 2);
            for (Cell &cell : cells_)
                cell = Cell{U' ', fg_, bg_, blink_};
            break;
        case 'K':
            EXPECT_EQ(arg(0, 0), 0);
            Erase(column_, kColumns - column_);
            break;
        // Setting the region homes the cursor, so the renderer has to move it before it writes
        // again.
        case 'r':
            top_ = arg(0, 1) - 1;
            bottom_ = arg(1, kRows) - 1;
            EXPECT_LT(top_, bottom_);
            row_ = 0;
            column_ = 0;
            break;
        case 'S':
        case 'T':
            Scroll(final == 'S' ? arg(0, 1) : -arg(0, 1));
            break;
        case 'X':
            Erase(column_, arg(0, 1));
            break;
        // Repeats through Put, so width and last-column clamping apply. "=\x1b[31b" writes 32 '='
        // in all.
        case 'b':
            for (int k = 0; k < arg(0, 1); k++)
                Put(last_);
            break;
        default:
            ADD_FAILURE() << "sequence ending in " << final;
        }
        // Every sequence must leave the cursor on the grid, so a move past an edge fails.
        EXPECT_GE(row_, 0);
        EXPECT_LT(row_, kRows);
        EXPECT_GE(column_, 0);
        EXPECT_LT(column_, kColumns);
        return j + 1;
    }

    // Scrolls the rows of the scroll region up (n > 0) or down; the rows
    // that come free are blank in the current colours.
    void Scroll(int n) {
        // The band is copied first so shifting rows does not read rows already overwritten.
        // Example: region 2..8 (height 7) with n = 3. Row 2 takes old row 5, and rows 6..8 (from
        // 7..9 ≥ height) are blanked. With n = -2, rows 2 and 3 of a 2..8 region come free.
        std::vector<Cell> band;
        for (int r = top_; r <= bottom_; r++)
            for (int c = 0; c < kColumns; c++)
                band.push_back(At(r, c));
        const int height = bottom_ - top_ + 1;
        for (int r = 0; r < height; r++) {
            const int from = r + n;
            for (int c = 0; c < kColumns; c++) {
                Cell &cell = cells_[static_cast<size_t>(top_ + r) * kColumns + c];
                if (from >= 0 && from < height)
                    cell = band[static_cast<size_t>(from) * kColumns + c];
                else
                    cell = Cell{U' ', fg_, bg_, blink_};
            }
        }
    }

    std::vector<Cell> cells_;
    // Rows of the scroll region, 0-based and inclusive; the default is the whole screen.
    int top_ = 0;
    int bottom_ = kRows - 1;
    int row_ = 0;
    int column_ = 0;
    int fg_ = 39;
    int bg_ = 49;
    bool blink_ = false;
    char32_t last_ = U' ';
};

class RenderModel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The capabilities are read once, from the first TERM seen.
        setenv("TERM", "xterm-256color", 1);
        const klcon::Capabilities &caps = klcon::TerminalCapabilities();
        // The renderer may then use 2J in the blank colour, X and b, and the model accepts these
        // sequences.
        ASSERT_TRUE(caps.bce && caps.ech && caps.rep) << "no xterm-256color entry";
    }
    void SetUp() override {
        ASSERT_TRUE(pty_.Ok());
        pty_.StartCollecting();
        klcon::TermAttach(pty_.Slave(), pty_.Slave());
        // The library's byte counter at the start, so that Output returns only what this test
        // caused.
        start_ = KlTerminalBytes();
    }
    void TearDown() override {
        // Leaves the alternate screen before the library is attached to the standard streams
        // again.
        KlScreenEnd();
        klcon::TermAttach(STDIN_FILENO, STDOUT_FILENO);
        pty_.StopCollecting();
    }
    // Flushes and plays what was sent since the last call on the model.
    void FlushAndPlay() {
        KlScreenFlush();
        std::string all = pty_.Output(KlTerminalBytes() - start_);
        // Only the suffix not yet played goes to the model, so the model's cursor and colours
        // carry over from flush to flush.
        model_.Play(all.substr(seen_));
        seen_ = all.size();
    }
    void ExpectModelShowsGrid(int round) {
        // Maps the attribute's colour order to ANSI order, for example index 1 to 4. Attribute
        // 0x1E gives foreground 90+kAnsi[6] = 93 and background 40+kAnsi[1] = 44.
        static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        const bool bright = KlGetBrightBackground() != 0;
        for (int r = 0; r < kRows; r++) {
            KlCell row[kColumns];
            KlReadWideCells(static_cast<int16_t>(r), 0, row, kColumns);
            for (int c = 0; c < kColumns; c++) {
                // A right half shows in the colours of its character.
                const bool right = (row[c] & KL_CELL_RIGHT_HALF) != 0;
                // A right half uses the attribute of the character in column c-1.
                const uint8_t attribute = KL_CELL_ATTR(right ? row[c - 1] : row[c]);
                const char32_t ch = KL_CELL_CHAR(row[c]);
                const Cell &shown = model_.At(r, c);
                const int fg = attribute & 0x0F;
                const bool high = (attribute & 0x80) != 0;
                // Bit 7 means a bright background only when bright backgrounds are on. Otherwise
                // it means blink. With bright on, 0xC0 gives 100+kAnsi[4] = 101.
                const int bg = ((high && bright) ? 100 : 40) + kAnsi[(attribute >> 4) & 7];
                SCOPED_TRACE("round " + std::to_string(round) + " cell " + std::to_string(r) + "," +
                             std::to_string(c));
                ASSERT_EQ(shown.right, right);
                if (!right) {
                    ASSERT_EQ(shown.glyph, ch == 0 ? U' ' : ch);
                }
                ASSERT_EQ(shown.bg, bg);
                // Foreground and blink are compared only for visible glyphs; on blanks they are
                // not checked.
                if (ch != ' ' && ch != 0 && !right) {
                    ASSERT_EQ(shown.fg, ((fg & 8) ? 90 : 30) + kAnsi[fg & 7]);
                    ASSERT_EQ(shown.blink, high && !bright);
                }
            }
        }
    }

    PseudoTerminal pty_{kColumns, kRows};
    TerminalModel model_;
    uint64_t start_ = 0;
    size_t seen_ = 0;
};

TEST_F(RenderModel, RandomChangesEndAsTheGrid) {
    // A fixed seed gives the same changes on every run.
    std::mt19937 random(1234);
    const uint8_t characters[] = {' ', ' ', ' ', 'x', '=', 0xC4, 0xB0, 0xDB, 'a', 0x00};
    const uint8_t attributes[] = {0x07, 0x1F, 0x1E, 0x70, 0x7F, 0xF0, 0x30, 0x4E, 0x07, 0x8F};
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 300; round++) {
        if (round == 150) KlSetBrightBackground(0); // blinking instead of bright backgrounds
        if (round == 200) KlSetBrightBackground(1);
        // One to six rectangles per round, each inside the grid. For example, left 30 gives right
        // 30 + pick(7), at most 36.
        const int changes = 1 + pick(6);
        for (int k = 0; k < changes; k++) {
            const uint8_t ch = characters[pick(sizeof characters)];
            const uint8_t attribute = attributes[pick(sizeof attributes)];
            int left = pick(kColumns), top = pick(kRows);
            int right = left + pick(kColumns - left), bottom = top + pick(kRows - top);
            if (pick(3) == 0) right = left; // single cells and columns too
            KLVRECT rect{static_cast<int16_t>(left), static_cast<int16_t>(top),
                         static_cast<int16_t>(right), static_cast<int16_t>(bottom)};
            KlFillRect(&rect, static_cast<uint16_t>(ch | attribute << 8));
        }
        if (pick(10) == 0)
            KlWriteStringAttr(static_cast<int16_t>(pick(kRows)), 0, nullptr, "Text with  two  gaps",
                              0x1E);
        // From round 100, one round in three writes UTF-8 text starting anywhere from column -4,
        // sometimes clipped to a band of columns. The text is then cut at the grid's edge, at the
        // clip's edges or through a wide glyph.
        if (round >= 100 && pick(3) == 0) {
            // UTF-8 texts of mixed scripts and widths, cut by rectangles.
            static const char *texts[] = {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae",
                                          "Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93",
                                          "\xf0\x9f\x98\x80 \xce\xb1\xce\xb2",
                                          "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xe6\x97\xa5"};
            const int left = pick(kColumns);
            KLVRECT clip{static_cast<int16_t>(left), 0,
                         static_cast<int16_t>(left + pick(kColumns - left)), kRows - 1};
            KlWriteStringAttr(static_cast<int16_t>(pick(kRows)),
                              static_cast<int16_t>(pick(kColumns + 4) - 4), pick(2) ? &clip : nullptr,
                              texts[pick(4)], attributes[pick(sizeof attributes)]);
        }
        FlushAndPlay();
        ExpectModelShowsGrid(round);
        // An ASSERT in the helper only returns from the helper. This check stops the rounds after
        // the first fatal mismatch.
        if (HasFatalFailure()) return;
    }
}

// A band of rows whose contents moved up or down: the terminal scrolls it,
// and far fewer bytes are sent than for writing it again.
TEST_F(RenderModel, ScrolledRowsAreScrolledByTheTerminal) {
    ASSERT_TRUE(klcon::TerminalCapabilities().scroll);
    KLVRECT all{0, 0, kColumns - 1, kRows - 1};
    KlFillRect(&all, ' ' | 0x1F << 8);
    for (int r = 0; r < kRows; r++)
        KlWriteStringAttr(static_cast<int16_t>(r), 1, nullptr,
                          ("line " + std::to_string(r) + " of the text in the view").c_str(), 0x1E);
    FlushAndPlay();
    ExpectModelShowsGrid(0);
    struct Step {
        int16_t lines; // KlScrollRect: up (> 0) or down
        int16_t top;
        int16_t bottom;
    };
    // Whole screen up 1 and down 1, rows 2–8 up 3, rows 1–9 down 2, and rows 4–10 up 1.
    const Step steps[] = {{1, 0, kRows - 1}, {-1, 0, kRows - 1}, {3, 2, 8}, {-2, 1, 9}, {1, 4, 10}};
    int round = 1;
    for (const Step &step : steps) {
        KLVRECT band{0, step.top, kColumns - 1, step.bottom};
        KlScrollRect(&band, step.lines, ' ' | 0x1F << 8);
        // Scrolling up frees rows at the bottom, so band 2..8 up 3 writes on row 6. Scrolling down
        // frees the top, so band 1..9 down 2 writes on row 1.
        const int fresh = step.lines > 0 ? step.bottom - step.lines + 1 : step.top;
        KlWriteStringAttr(static_cast<int16_t>(fresh), 1, nullptr, "a new line", 0x1E);
        const uint64_t before = KlTerminalBytes();
        FlushAndPlay();
        // Writing even two full rows of 37 cells again would take more than 60 bytes.
        EXPECT_LT(KlTerminalBytes() - before, 60u) << "round " << round;
        ExpectModelShowsGrid(round++);
        if (HasFatalFailure()) return;
    }
}

} // namespace
