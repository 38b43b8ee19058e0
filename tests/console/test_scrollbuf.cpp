// Scroll-buffer terminal: printed output landing in the buffer's cells, the
// escape-sequence interpreter, scrolling with the view adjustment, and the
// save of the buffer's lines to a file.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console/klscroll.h"
#include "console/klterm.h"
#include "output/output_test.h"

namespace {

using kltest::ReadFile;
using kltest::ScratchDir;
using kltest::StdoutCapture;

// The default buffer is a live area of 25 rows of 80 cells at the end of 100 lines.
constexpr uint32_t kRows = 25;
constexpr uint32_t kWidth = 80;
constexpr uint32_t kTotal = 100;

// A fake view window: its first shown line and the repaints it was asked for.
struct FakeView {
    // The members are static so that the plain function pointers handed to
    // KlvSetScrollViewHandlers can reach them.
    static inline uint32_t topLine = 0;
    static inline std::vector<KLVHANDLE> repaints;
    static void Repaint(KLVHANDLE view) { repaints.push_back(view); }
    // Only handle 7 has a top line; any other handle gets null, which the case with handle 8
    // relies on.
    static uint32_t *TopLine(KLVHANDLE view) { return view == 7 ? &topLine : nullptr; }
};

class ScrollBufferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kltest::ResetOutput();
        // Cleared so that a handler left by one test cannot reach the next.
        KlvSetScrollViewHandlers(nullptr, nullptr);
        Begin(kRows, kWidth, kTotal);
    }
    void TearDown() override {
        KlvScrollBufferEnd();
        KlvSetScrollViewHandlers(nullptr, nullptr);
        kltest::ResetOutput();
    }

    // Ends any active buffer first, because a second start is refused. Resets the record so its
    // cells pointer is null, which a start requires.
    void Begin(uint32_t rows, uint32_t width, uint32_t total, int32_t wrap = 0) {
        KlvScrollBufferEnd();
        store_ = KlvScrollBuffer{};
        store_.screenLines = rows;
        store_.width = width;
        store_.totalLines = total;
        store_.wrap = wrap;
        ASSERT_EQ(KlvScrollBufferStart(&store_), 0);
        // Resets the colour carried over from the last active buffer.
        KlPrint("\x1b[0m"); // the colours live on between activations
    }

    // Character and attribute of a cell of the live area.
    std::array<int, 2> Cell(uint32_t row, uint32_t column) const {
        size_t line = store_.totalLines - store_.screenLines + row;
        const KlCell cell = store_.cells[line * store_.width + column];
        return {static_cast<int>(KL_CELL_CHAR(cell)), KL_CELL_ATTR(cell)};
    }
    // Characters of a buffer line up to its first never-written cell, in
    // UTF-8 (a right half of a double-width character adds nothing).
    std::string Line(uint32_t line) const {
        std::string text;
        const KlCell *cells = store_.cells + static_cast<size_t>(line) * store_.width;
        // A zero cell was never written, so it ends the line; a written blank is a space cell and
        // still counts.
        for (uint32_t c = 0; c < store_.width && cells[c] != 0; c++)
            if (!(cells[c] & KL_CELL_RIGHT_HALF)) klcon::AppendUtf8(text, KL_CELL_CHAR(cells[c]));
        return text;
    }
    std::string Row(uint32_t row) const {
        return Line(store_.totalLines - store_.screenLines + row);
    }

    static int32_t CursorRow() {
        int32_t row = -1;
        KlvScrollBufferQuery(&row, nullptr, nullptr);
        return row;
    }
    static int32_t CursorColumn() {
        int32_t column = -1;
        KlvScrollBufferQuery(nullptr, &column, nullptr);
        return column;
    }
    static uint8_t CurrentAttribute() {
        uint8_t attribute = 0;
        KlvScrollBufferQuery(nullptr, nullptr, &attribute);
        return attribute;
    }

    KlvScrollBuffer store_{};
};

// ---- start and end ---------------------------------------------------------------

TEST_F(ScrollBufferTest, PrintedTextGoesToBufferNotStandardOutput) {
    // Output goes to the buffer and none to stdout. With nothing scrolled, the first used line is
    // 100 - 25 = 75.
    StdoutCapture out;
    KlPrint("first\nsecond");
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(Row(0), "first");
    EXPECT_EQ(Row(1), "second");
    EXPECT_EQ(store_.firstUsedLine, kTotal - kRows);

    // The end clears the record's cells pointer, and stdout is used again.
    KlvScrollBufferEnd();
    EXPECT_EQ(store_.cells, nullptr);
    EXPECT_EQ(KlvScrollBufferQuery(nullptr, nullptr, nullptr), nullptr);
    StdoutCapture after;
    KlPrint("back");
    EXPECT_EQ(after.Take(), "back");
    // An end with nothing active returns 0.
    EXPECT_EQ(KlvScrollBufferEnd(), 0); // nothing active: nothing happens
}

TEST_F(ScrollBufferTest, ScreenOffSilencesBuffer) {
    // While the screen is off, printed text is dropped, so "shown" lands on row 0.
    KlSetScreenOff(1);
    KlPrint("hidden");
    KlSetScreenOff(0);
    KlPrint("shown");
    EXPECT_EQ(Row(0), "shown");
}

struct StartCase {
    const char *name;
    uint32_t rows, width, total;
    int expected;
};

// A start is refused with 217 while another buffer is active or when the record already has cells.
// It is refused with 207 for a null record or bad sizes, and with 208 when the cells cannot be
// held. Each refusal leaves cells null, registers nothing and keeps stdout in use.
TEST_F(ScrollBufferTest, StartRefusals) {
    // Fields in order: live rows, width, total lines, four zero fields, then the cells pointer.
    KlvScrollBuffer second{10, 80, 20, 0, 0, 0, 0, nullptr};
    EXPECT_EQ(KlvScrollBufferStart(&second), 217); // one is active already
    EXPECT_EQ(second.cells, nullptr);
    KlvScrollBufferEnd();

    KlCell own[2] = {};
    KlvScrollBuffer withCells{1, 1, 2, 0, 0, 0, 0, own};
    EXPECT_EQ(KlvScrollBufferStart(&withCells), 217);
    EXPECT_EQ(KlvScrollBufferStart(nullptr), 207);

    const std::vector<StartCase> cases = {
        {"no columns", 25, 0, 100, 207},
        {"no live lines", 0, 80, 100, 207},
        {"live area taller than buffer", 30, 80, 20, 207},
        {"cells beyond memory", 1, 0xFFFFFFFF, 0xFFFFFFFF, 208},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KlvScrollBuffer record{c.rows, c.width, c.total, 0, 0, 0, 0, nullptr};
        EXPECT_EQ(KlvScrollBufferStart(&record), c.expected);
        EXPECT_EQ(record.cells, nullptr);
        EXPECT_EQ(KlvScrollBufferQuery(nullptr, nullptr, nullptr), nullptr);
        StdoutCapture out; // nothing was registered: standard output still works
        KlPrint("x");
        EXPECT_EQ(out.Take(), "x");
    }
}

// While the buffer is active, the escape character is 27 even if the console had colour off, and
// the old value comes back at the end. Option -a keeps it at 0, so the colour escape is dropped
// and the cell keeps 0x07.
TEST_F(ScrollBufferTest, ColoursReachBufferEvenWhenSwitchedOff) {
    KlvScrollBufferEnd();
    KlSetEscapeChar(0); // colour off on the plain console
    Begin(kRows, kWidth, kTotal);
    EXPECT_EQ(KlGetEscapeChar(), 27);
    KlPrint("%sA", KL_COL(0x1E));
    EXPECT_EQ(Cell(0, 0)[1], 0x1E);
    KlvScrollBufferEnd();
    EXPECT_EQ(KlGetEscapeChar(), 0);

    kltest::ParseCommandLine({"prog", "-a"}); // option -a keeps them off
    Begin(kRows, kWidth, kTotal);
    EXPECT_EQ(KlGetEscapeChar(), 0);
    KlPrint("%sA", KL_COL(0x1E));
    EXPECT_EQ(Row(0), "A");
    EXPECT_EQ(Cell(0, 0)[1], 0x07);
}

// ---- escape sequences ------------------------------------------------------------

struct EscapeCase {
    const char *name;
    int startRow, startColumn; // cursor before the text
    std::string text;
    int row, column;     // cursor after
    std::string rowText; // characters of the start row afterwards
    int firstAttribute;  // attribute of the start row's first cell, -1 not checked
};

// Each case starts a fresh buffer, places the cursor with a zero-based H sequence, prints the
// text, and checks the cursor, the start row's text and its first attribute. A sequence that is
// not recognised is printed as it stands, one cell per byte, so ESC and "[1234A" move the cursor 7
// columns. Colour numbers map as the cases show: 31 gives 0x04, 32 gives 0x02, and 5;1;33;44 gives
// 0x9E. A bright given after the colour is not taken.
TEST_F(ScrollBufferTest, EscapeSequences) {
    const std::string esc = "\x1b";
    // In "H column clamped to last column", 999 becomes 79 and writing Z moves the cursor to 80.
    // In "erase to end of row", K writes spaces over columns 3..79, so Row() returns them all.
    // Nine parameters are accepted; ten are not.
    const std::vector<EscapeCase> cases = {
        {"colour, text, reset, line feed", 0, 0, std::string(KL_COL(0x1E)) + "Hi" + KL_RESET + "\n",
         1, 0, "Hi", 0x1E},
        {"ESC without [ is text", 0, 0, esc + "x", 0, 2, esc + "x", 0x07},
        {"numeric H", 0, 0, esc + "[12;3H", 12, 3, "", -1},
        {"four digits unrecognised", 0, 0, esc + "[1234A", 0, 7, esc + "[1234A", 0x07},
        {"up stops at row 0", 2, 0, esc + "[5A", 0, 0, "", -1},
        {"down stops at bottom row", 23, 0, esc + "[3B", 24, 0, "", -1},
        {"left stops at column 0", 0, 4, esc + "[9D", 0, 0, "", -1},
        {"right may pass the width", 0, 70, esc + "[20C", 0, 90, "", -1},
        {"letter up", 3, 3, esc + "[A", 2, 3, "", -1},
        {"letter down", 3, 3, esc + "[B", 4, 3, "", -1},
        {"letter right", 3, 3, esc + "[C", 3, 4, "", -1},
        {"letter left", 3, 3, esc + "[D", 3, 2, "", -1},
        {"letter home", 3, 3, esc + "[H", 0, 0, "", -1},
        {"save and restore", 0, 0, esc + "[5;6H" + esc + "[s" + esc + "[1;1H" + esc + "[u", 5, 6,
         "", -1},
        {"H row clamped to live area", 0, 0, esc + "[999;1HZ", 24, 2, "", -1},
        {"H column clamped to last column", 4, 0, esc + "[4;999HZ", 4, 80, "", -1},
        {"erase to end of row", 6, 0, "abcdef" + esc + "[3D" + esc + "[K", 6, 3,
         "abc" + std::string(77, ' '), 0x07},
        {"unknown letter", 0, 0, esc + "[z", 0, 3, esc + "[z", 0x07},
        {"numeric K unrecognised", 0, 0, esc + "[2K", 0, 4, esc + "[2K", 0x07},
        {"H with one parameter", 0, 0, esc + "[12H", 0, 5, esc + "[12H", 0x07},
        {"A with two parameters", 0, 0, esc + "[1;2A", 0, 6, esc + "[1;2A", 0x07},
        {"empty parameter", 0, 0, esc + "[5;A", 0, 5, esc + "[5;A", 0x07},
        {"cut off after [", 0, 0, esc + "[", 0, 2, esc + "[", 0x07},
        {"cut off in numbers", 0, 0, esc + "[12;4", 0, 6, esc + "[12;4", 0x07},
        {"nine parameters", 0, 0, esc + "[0;0;0;0;0;0;0;0;0m", 0, 0, "", -1},
        {"ten parameters unrecognised", 0, 0, esc + "[0;0;0;0;0;0;0;0;0;0m", 0, 22,
         esc + "[0;0;0;0;0;0;0;0;0;0m", 0x07},
        {"unknown colour: others apply, text kept", 0, 0, esc + "[32;99m", 0, 8, esc + "[32;99m",
         0x02},
        {"ignored colour parameters", 0, 0, esc + "[2;4;6;7;8;31mR", 0, 1, "R", 0x04},
        {"bright after colour comes too late", 0, 0, esc + "[31;1mR", 0, 1, "R", 0x04},
        {"bright and blink before colours", 0, 0, esc + "[5;1;33;44mR", 0, 1, "R", 0x9E},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Begin(kRows, kWidth, kTotal);
        // The cursor start is set by a sequence and asserted, so a failed H cannot spoil the case.
        KlPrint("\x1b[%d;%dH", c.startRow, c.startColumn);
        ASSERT_EQ(CursorRow(), c.startRow);
        ASSERT_EQ(CursorColumn(), c.startColumn);
        // Printed through "%s" so that any % in the text stays text.
        KlPrint("%s", c.text.c_str());
        EXPECT_EQ(CursorRow(), c.row);
        EXPECT_EQ(CursorColumn(), c.column);
        // An ESC that starts no sequence is stored as its glyph, an arrow.
        std::string shown;
        for (char ch : c.rowText)
            shown += ch == '\x1b' ? std::string("\xe2\x86\x90") : std::string(1, ch);
        EXPECT_EQ(Row(c.startRow), shown);
        if (c.firstAttribute >= 0) {
            EXPECT_EQ(Cell(c.startRow, 0)[1], c.firstAttribute);
        }
    }
}

TEST_F(ScrollBufferTest, ClampedHomeWritesInsideCells) {
    // Both coordinates clamp to the last cell, row 24 column 79; Z lands there and leaves the
    // cursor one past the width.
    KlPrint("\x1b[999;999HZ");
    EXPECT_EQ(Cell(kRows - 1, kWidth - 1)[0], 'Z');
    EXPECT_EQ(CursorColumn(), static_cast<int32_t>(kWidth));
}

TEST_F(ScrollBufferTest, EveryColourEscapeGivesItsAttribute) {
    // ASSERT stops at the first attribute that fails instead of reporting up to 256 failures.
    for (int attribute = 0; attribute < 256; attribute++) {
        KlPrint("%s", KL_COL(attribute));
        ASSERT_EQ(CurrentAttribute(), attribute) << "colour escape " << attribute;
    }
    KlPrint("%s", KL_RESET);
    EXPECT_EQ(CurrentAttribute(), 0x07);
}

TEST_F(ScrollBufferTest, CursorEscapesOfTableMoveAsNamed) {
    KlPrint("%s", KlColourEscape[278]); // entry 278: "[1;1H", taken as zero-based
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorColumn(), 1);
    KlPrint("%s%s", KlColourEscape[263], KlColourEscape[267]); // down 4, right 4
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(CursorColumn(), 5);
    KlPrint("%s", KlColourEscape[281]); // "[24;1H"
    EXPECT_EQ(CursorRow(), 24);
}

TEST_F(ScrollBufferTest, ClearWholeBufferAndTerminalStateLivesOn) {
    // Sets colour 0x4F and saves the position after "def", row 1 column 3; the line feeds then
    // scroll before the clear.
    KlPrint("%sabc\ndef\x1b[s", KL_COL(0x4F));
    for (uint32_t i = 0; i < kRows; i++)
        KlPrint("\n");
    // The clear empties all 100 lines, not only the live area, and homes the cursor.
    KlPrint("\x1b[2J");
    EXPECT_EQ(CursorRow(), 0);
    EXPECT_EQ(CursorColumn(), 0);
    for (uint32_t line = 0; line < kTotal; line++)
        ASSERT_EQ(Line(line), "") << line;
    EXPECT_EQ(CurrentAttribute(), 0x4F); // colours are not part of the clear

    // The saved position survives a new start, kept inside a smaller buffer.
    KlvScrollBufferEnd();
    // 3 live rows of 10 cells in 5 lines, so the saved row 1 column 3 still fits.
    KlvScrollBuffer small{3, 10, 5, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(KlvScrollBufferStart(&small), 0);
    EXPECT_EQ(CurrentAttribute(), 0x4F);
    KlPrint("\x1b[u");
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorColumn(), 3);
    KlvScrollBufferEnd();
    KlvScrollBuffer tiny{1, 10, 2, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(KlvScrollBufferStart(&tiny), 0);
    KlPrint("\x1b[uQ");
    EXPECT_EQ(CursorRow(), 0);
    EXPECT_EQ(KL_CELL_CHAR(tiny.cells[1 * 10 + 3]), 'Q');
    KlvScrollBufferEnd();
}

// ---- scrolling --------------------------------------------------------------------

TEST_F(ScrollBufferTest, LineFeedOnBottomRowScrolls) {
    Begin(3, 10, 5);
    KlPrint("one\ntwo\nthree\nfour");
    EXPECT_EQ(store_.firstUsedLine, 1u);
    EXPECT_EQ(Line(0), "");
    EXPECT_EQ(Line(1), "one");
    EXPECT_EQ(Row(0), "two");
    EXPECT_EQ(Row(1), "three");
    EXPECT_EQ(Row(2), "four");
    EXPECT_EQ(CursorRow(), 2);
    KlPrint("\n\n\n\n");
    EXPECT_EQ(store_.firstUsedLine, 0u); // stops at the top
    EXPECT_EQ(Line(0), "four");
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(CursorColumn(), 0);
}

struct WrapCase {
    const char *name;
    int32_t wrap;
    uint32_t row; // row the text starts on
    int scrolled;
    std::string bottomText;
    int column;
};

// An 81-character text starts at column 0. With wrap on the bottom row, the 81st character goes to
// a new bottom row after one scroll. Without wrap it is dropped and the cursor ends at 81. With
// wrap but starting on row 5, it does not move to the next row either.
TEST_F(ScrollBufferTest, WrapAtLastColumn) {
    const std::string text = std::string(80, 'a') + "b";
    const std::vector<WrapCase> cases = {
        {"wrap on bottom row", 1, kRows - 1, 1, "b", 1},
        {"no wrap: dropped", 0, kRows - 1, 0, std::string(80, 'a'), 81},
        {"wrap only on the bottom row", 1, 5, 0, "", 81},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Begin(kRows, kWidth, kTotal, c.wrap);
        KlPrint("\x1b[%u;0H%s", c.row, text.c_str());
        // Each scroll lowers the first used line by one from 75.
        EXPECT_EQ(store_.firstUsedLine, kTotal - kRows - c.scrolled);
        EXPECT_EQ(Row(kRows - 1), c.bottomText);
        EXPECT_EQ(CursorColumn(), c.column);
        if (c.scrolled) {
            EXPECT_EQ(Row(kRows - 2), std::string(80, 'a'));
        }
    }
}

struct ViewCase {
    const char *name;
    KLVHANDLE view;
    int32_t viewAdjust;
    uint32_t topBefore;
    uint32_t topAfter;
};

TEST_F(ScrollBufferTest, ScrollMovesViewThatIsScrolledBack) {
    KlvSetScrollViewHandlers(FakeView::Repaint, FakeView::TopLine);
    const std::vector<ViewCase> cases = {
        {"scrolled back", 7, 0, 10, 9},
        {"at the very top", 7, 0, 0, 0},
        {"following the output", 7, 0, kTotal - kRows, kTotal - kRows},
        {"adjust switched off", 7, 1, 10, 10},
        {"no view", 0, 0, 10, 10},
        {"view without a top line", 8, 0, 10, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Begin(kRows, kWidth, kTotal);
        store_.view = c.view;
        store_.viewAdjust = c.viewAdjust;
        FakeView::topLine = c.topBefore;
        FakeView::repaints.clear();
        // Row 99 clamps to the bottom row, so the line feed scrolls.
        KlPrint("\x1b[99;0H\n");
        EXPECT_EQ(FakeView::topLine, c.topAfter);
        // One repaint per printed text, for a record with a view.
        EXPECT_EQ(FakeView::repaints,
                  c.view != 0 ? std::vector<KLVHANDLE>{c.view} : std::vector<KLVHANDLE>{});
    }
}

// ---- save ---------------------------------------------------------------------------

TEST_F(ScrollBufferTest, SaveWithoutActiveBuffer) {
    // ScratchDir holds the saved files; relative names are read back from its path.
    ScratchDir dir;
    KlvScrollBufferEnd();
    StdoutCapture out;
    // With nothing active, the save returns 0, prints the message to stdout and creates no file.
    EXPECT_EQ(KlvScrollBufferSave("none.txt", 10, 0), 0u);
    EXPECT_EQ(out.Take(), "Screen-buffer is not active, nothing to save!\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.txt"));
}

struct SaveCase {
    const char *name;
    uint32_t count;
    int takeLast;
    uint32_t written;
    std::string content;
};

// Lines are taken from the first used line to the end of the buffer and saved with CRLF endings.
// The count is limited to the 33 lines available, takeLast picks the last lines instead of the
// first, and 0 writes an empty file.
TEST_F(ScrollBufferTest, SaveChoosesLines) {
    ScratchDir dir;
    // 32 printed lines and the empty bottom row: first used line 67 of 100.
    Begin(kRows, kWidth, kTotal);
    // all mirrors the expected file: each printed line with CRLF, and the empty bottom row last.
    std::string all;
    for (int i = 0; i < 32; i++) {
        KlPrint("L%d\n", i);
        all += "L";
        all += std::to_string(i) + "\r\n";
    }
    all += "\r\n";
    // Starting at row 0, the first 24 line feeds reach the bottom row and the other 8 scroll: 75 -
    // 8 = 67, leaving 100 - 67 = 33 lines.
    ASSERT_EQ(store_.firstUsedLine, 67u);

    const std::vector<SaveCase> cases = {
        {"all available", 1000, 0, 33, all},
        {"exactly available", 33, 1, 33, all},
        {"first lines", 3, 0, 3, "L0\r\nL1\r\nL2\r\n"},
        {"last lines", 3, 1, 3, "L30\r\nL31\r\n\r\n"},
        {"none", 0, 0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is written each time, so each check sees only that case's content.
        EXPECT_EQ(KlvScrollBufferSave("out.txt", c.count, c.takeLast), c.written);
        EXPECT_EQ(ReadFile(dir.path() / "out.txt"), c.content);
    }
}

TEST_F(ScrollBufferTest, SaveTakeLastNeverPassesFirstUsedLine) {
    ScratchDir dir;
    Begin(5, 10, 100);
    KlPrint("a\nb\nc\nd\ne"); // first used line 95: five lines available
    EXPECT_EQ(KlvScrollBufferSave("last.txt", 10, 1), 5u);
    EXPECT_EQ(ReadFile(dir.path() / "last.txt"), "a\r\nb\r\nc\r\nd\r\ne\r\n");
}

TEST_F(ScrollBufferTest, SaveLineFormat) {
    ScratchDir dir;
    // Six live rows in six lines, so the six printed lines never scroll.
    Begin(6, 10, 6);
    KlPrint("abc   \n");        // trailing blanks dropped
    KlPrint("     \n");         // a blank line keeps one blank
    KlPrint("\n");              // never written: empty
    KlPrint("ab\x1b[2Ccd\n");   // a never-written gap ends the line
    KlPrint("0123456789XYZ\n"); // cut at the width, nothing read past the line
    // Colour escapes leave no cells, so " x " is saved as " x".
    KlPrint("%s x %s", KL_COL(0x1F), KL_RESET);
    EXPECT_EQ(KlvScrollBufferSave("fmt.txt", 100, 0), 6u);
    EXPECT_EQ(ReadFile(dir.path() / "fmt.txt"), "abc\r\n \r\n\r\nab\r\n0123456789\r\n x\r\n");
}

TEST_F(ScrollBufferTest, SaveCutsLongLinesAt1023) {
    ScratchDir dir;
    Begin(1, 1100, 1);
    KlPrint("%s", std::string(1100, 'w').c_str());
    EXPECT_EQ(KlvScrollBufferSave("long.txt", 1, 0), 1u);
    EXPECT_EQ(ReadFile(dir.path() / "long.txt"), std::string(1023, 'w') + "\r\n");
}

// Printed UTF-8 lines of every script are shown as characters and saved
// byte for byte.
TEST_F(ScrollBufferTest, Utf8LinesShownAndSavedByteForByte) {
    ScratchDir dir;
    const std::vector<std::string> lines = {
        "Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93",                             // German, a check mark
        "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85", // Polish
        "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1", // Greek
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80 end",        // wide ones
    };
    Begin(6, 40, 6);
    for (const std::string &line : lines)
        KlPrint("%s%s%s\n", KL_COL(0x1E), line.c_str(), KL_RESET);
    std::string saved;
    for (size_t i = 0; i < lines.size(); i++) {
        // Row() skips the right halves of double-width characters, so each row reads back as the
        // bytes that were printed.
        EXPECT_EQ(Row(static_cast<uint32_t>(i)), lines[i]);
        saved += lines[i] + "\r\n";
    }
    // The cell holds the code point, not the UTF-8 bytes, together with the printed attribute.
    EXPECT_EQ(Cell(3, 0)[0], 0x65E5);
    EXPECT_EQ(Cell(3, 0)[1], 0x1E);
    // Four line feeds from row 0 leave the cursor on row 4, with no scroll in 6 rows.
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(KlvScrollBufferSave("utf8.txt", 4, 0), 4u);
    EXPECT_EQ(ReadFile(dir.path() / "utf8.txt"), saved);
}

TEST_F(ScrollBufferTest, WideCharactersAndMarksInTheStore) {
    const std::string wide = "\xe6\x97\xa5";
    struct Case {
        const char *name;
        std::string text;
        int32_t wrap;
        std::string row;        // the row the text started on
        std::string bottom;     // the bottom row afterwards
        int32_t column;
    };
    const std::vector<Case> cases = {
        {"wide one cut at the last column leaves a blank", std::string(9, 'a') + wide, 0,
         std::string(9, 'a') + " ", std::string(9, 'a') + " ", 11},
        {"wrap: it moves whole to the next row", std::string(9, 'a') + wide, 1,
         std::string(9, 'a') + " ", wide, 2},
        {"overwriting its right half blanks the left", wide + "\x1b[1Dx", 0, " x", " x", 2},
        {"a combining mark joins its character", "e\xcc\x81!", 0, "\xc3\xa9!", "\xc3\xa9!", 2},
        {"a C1 control shows as its bytes", "\xc2\x85", 0, "\xe2\x94\xac\xc3\xa0",
         "\xe2\x94\xac\xc3\xa0", 2},
        {"invalid bytes show as glyphs", "\xff\xe9!", 0, "\xc2\xa0\xce\x98!",
         "\xc2\xa0\xce\x98!", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Begin(2, 10, 4, c.wrap);
        KlPrint("\x1b[1;0H%s", c.text.c_str());
        EXPECT_EQ(Line(2 + 1 - (c.wrap && c.row != c.bottom ? 1 : 0)), c.row);
        EXPECT_EQ(Row(1), c.bottom);
        EXPECT_EQ(CursorColumn(), c.column);
    }
}

// A long line printed in pieces may cut a character in two; the next piece
// completes it.
TEST_F(ScrollBufferTest, CharacterCutBetweenTwoTextsIsJoined) {
    // 3 live rows of 20 cells in 3 lines, enough room for the two rows checked.
    Begin(3, 20, 3);
    // The print ends inside a three-byte character; its first bytes wait for the next print.
    KlPrint("ab\xe6\x97");
    KlPrint("\xa5" "cd\xf0\x9f");
    KlPrint("\x98");
    KlPrint("\x80\n");
    EXPECT_EQ(Row(0), "ab\xe6\x97\xa5" "cd\xf0\x9f\x98\x80");
    KlPrint("x\xc3");
    KlPrint("(y\n"); // not continued: the byte waiting shows as its glyph
    // Row 1 holds four cells: x, the glyph of the waiting byte, then "(y".
    EXPECT_EQ(Row(1), "x\xe2\x94\x9c(y");
}

TEST_F(ScrollBufferTest, SaveReplacesExistingFile) {
    ScratchDir dir;
    // 500 bytes are written first, so a save that did not truncate would leave them after
    // "new\r\n".
    std::ofstream(dir.path() / "old.txt") << std::string(500, 'o');
    Begin(2, 10, 2);
    KlPrint("new");
    EXPECT_EQ(KlvScrollBufferSave("old.txt", 1, 0), 1u);
    EXPECT_EQ(ReadFile(dir.path() / "old.txt"), "new\r\n");
}

struct SaveFailureCase {
    const char *name;
    std::string file;
    std::string message;
};

// Both failures return 0 and print their message with KlPrint, so with the buffer active the
// message follows "text" on row 0. /dev/full fails every write with no space left.
TEST_F(ScrollBufferTest, SaveFailuresAreReportedInBuffer) {
    ScratchDir dir;
    const std::vector<SaveFailureCase> cases = {
        {"cannot create", (dir.path() / "missing" / "x.txt").string(),
         "Destination file '" + (dir.path() / "missing" / "x.txt").string() +
             "' cannot be created"},
        {"disk full", "/dev/full", "Error writing to '/dev/full', disk might be full"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh buffer for each case, 200 cells wide, so row 0 holds only this case's text and
        // message.
        Begin(3, 200, 10);
        KlPrint("text");
        EXPECT_EQ(KlvScrollBufferSave(c.file.c_str(), 10, 0), 0u);
        // The message is printed, so it lands in the buffer after the text.
        EXPECT_EQ(Row(0), "text" + c.message);
    }
}

} // namespace
