// Screen access on the headless grid: clipping, scheme flags, shadow, fill,
// scroll and cursor, read back as text.
#include "console_test.h"

#include <vector>

namespace {

using Screen = HeadlessScreen;

// Each case gives a run of count cells starting at (row, column) and the expected clip result:
// visible is how many cells fall inside the rectangle, and offset is how many are skipped before
// the first visible one. Rectangles are {left, top, right, bottom}, both ends inclusive. In
// "starts left, cut on both sides" the run covers columns 5..14 and the rectangle columns 8..12,
// so 5 cells show and 3 are skipped.
TEST(ClipRun, Table) {
    struct Case {
        const char *name;
        int16_t row, column, count;
        bool hasClip;
        KLVRECT clip;
        int16_t visible, offset;
    };
    const Case cases[] = {
        {"no rectangle", 3, 5, 10, false, {}, 10, 0},
        {"row above", 1, 5, 10, true, {8, 2, 12, 4}, 0, 0},
        {"row below", 5, 5, 10, true, {8, 2, 12, 4}, 0, 0},
        {"starts left, cut on both sides", 3, 5, 10, true, {8, 3, 12, 3}, 5, 3},
        {"starts left, ends inside", 3, 5, 5, true, {8, 3, 12, 3}, 2, 3},
        {"ends left of the rectangle", 3, 2, 6, true, {8, 3, 12, 3}, 0, 0},
        {"starts inside", 3, 10, 10, true, {8, 3, 12, 3}, 3, 0},
        {"fits inside", 3, 9, 2, true, {8, 3, 12, 3}, 2, 0},
        {"starts right of the rectangle", 3, 13, 4, true, {8, 3, 12, 3}, 0, 0},
        {"inverted rectangle", 3, 0, 20, true, {12, 3, 8, 3}, 0, 0},
        {"empty run", 3, 9, 0, true, {8, 3, 12, 3}, 0, 0},
    };
    for (const Case &c : cases) {
        // Preset to -1 so each case proves the function writes offset on every path, zero
        // included.
        int16_t offset = -1;
        int16_t visible =
            KlvClipRun(c.row, c.column, c.count, c.hasClip ? &c.clip : nullptr, &offset);
        EXPECT_EQ(visible, c.visible) << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
    }
}

// The test expects the default 80 by 25 grid, then the size set by UseSize, then the defaults
// again once COLUMNS is gone and LINES is not a number.
TEST_F(Screen, SizeFromEnvironmentOrDefault) {
    EXPECT_EQ(KlScreenColumns(), 80);
    EXPECT_EQ(KlScreenRows(), 25);
    UseSize(132, 60);
    EXPECT_EQ(KlScreenColumns(), 132);
    EXPECT_EQ(KlScreenRows(), 60);
    unsetenv("COLUMNS");
    setenv("LINES", "junk", 1);
    // The size is checked after attaching again to the null descriptors, which are not a terminal.
    klcon::TermAttach(null_, null_);
    EXPECT_EQ(KlScreenColumns(), 80);
    EXPECT_EQ(KlScreenRows(), 25);
    EXPECT_EQ(KlScreenIsTerminal(), 0);
}

TEST_F(Screen, WriteStringClippedToRectangleKeepsAttributes) {
    // Every cell gets attribute 0x1F so the loop below can show that the clipped write left
    // attributes alone.
    Clear(0x1F);
    KLVRECT clip{8, 3, 12, 3};
    // The cursor is placed away from the text so the checks at the end show that writing never
    // moves it.
    KlSetCursorPos(20, 7);
    KlWriteString(3, 5, &clip, "0123456789");
    // The string starts at column 5, so the rectangle's columns 8..12 receive its characters at
    // indexes 3..7.
    EXPECT_EQ(Row(3, 0, 16), "        34567   ");
    for (int c = 0; c < 16; c++)
        EXPECT_EQ(Attribute(3, c), 0x1F) << c;
    // A row outside the rectangle: nothing written, cursor untouched.
    KlWriteString(4, 5, &clip, "0123456789");
    EXPECT_EQ(Row(4, 0, 16), std::string(16, ' '));
    EXPECT_EQ(KlCursorRow(), 20);
    EXPECT_EQ(KlCursorColumn(), 7);
}

TEST_F(Screen, WriteStringAttrAndCells) {
    Clear();
    // Only the three written cells take 0x4E; their neighbours keep the 0x07 that Clear() gave
    // them.
    KlWriteStringAttr(0, 2, nullptr, "abc", 0x4E);
    EXPECT_EQ(Row(0, 0, 6), "  abc ");
    EXPECT_EQ(Attribute(0, 1), 0x07);
    EXPECT_EQ(Attribute(0, 2), 0x4E);
    EXPECT_EQ(Attribute(0, 4), 0x4E);
    EXPECT_EQ(Attribute(0, 5), 0x07);
    // Cells are pairs of character byte and attribute byte; the count passed below is in cells,
    // not bytes.
    const uint8_t cells[] = {'x', 0x12, 'y', 0x34, 'z', 0x56};
    KLVRECT clip{0, 0, 10, 5};
    // Column 9 lies inside a rectangle that ends at column 10, so 'x' and 'y' land, 'z' is cut and
    // column 11 keeps 0x07.
    KlWriteCells(1, 9, &clip, cells, 3, 0);
    EXPECT_EQ(Row(1, 8, 4), " xy ");
    EXPECT_EQ(Attribute(1, 9), 0x12);
    EXPECT_EQ(Attribute(1, 10), 0x34);
    EXPECT_EQ(Attribute(1, 11), 0x07);
}

// Writes partly or wholly off the 80 by 25 grid must land only their on-screen cells, must never
// wrap to the next row, and must do nothing with a negative count.
TEST_F(Screen, EveryWriteIsClippedToTheScreen) {
    Clear();
    const std::string text = "ABCDEFGHIJ";
    KlWriteString(2, -3, nullptr, text.c_str()); // the first three lie left of the screen
    EXPECT_EQ(Row(2, 0, 8), "DEFGHIJ ");
    KlWriteString(3, 75, nullptr, text.c_str()); // cut at the right edge, no wrap
    EXPECT_EQ(Row(3, 74, 6), " ABCDE");
    EXPECT_EQ(Row(4, 0, 5), "     ");
    KlWriteString(-1, 0, nullptr, text.c_str());
    KlWriteString(25, 0, nullptr, text.c_str());
    KlWriteString(0, 80, nullptr, text.c_str());
    // The smallest int16_t position must not overflow while it is clipped.
    KlWriteStringAttr(-32768, -32768, nullptr, text.c_str(), 0x70);
    const uint8_t cells[] = {'q', 0x70, 'r', 0x70};
    KlWriteCells(24, 79, nullptr, cells, 2, 0);
    // A negative cell count writes nothing.
    KlWriteCells(0, 0, nullptr, cells, -5, 0);
    EXPECT_EQ(Row(24, 78, 2), " q");
    EXPECT_EQ(Row(0), std::string(80, ' '));
    // Reads beyond the screen give blank cells.
    uint8_t read[8];
    // Four cells are read into eight bytes; the pairs for columns 80 and 81 lie off the screen and
    // read as a blank with attribute 0x07.
    KlReadCells(24, 78, read, 4);
    EXPECT_EQ(read[2], 'q');
    EXPECT_EQ(read[4], ' ');
    EXPECT_EQ(read[5], 0x07);
    KlReadCells(-1, 0, read, 1);
    EXPECT_EQ(read[0], ' ');
}

// A width of 700 checks that rows wider than 512 cells are written, read and filled whole.
TEST_F(Screen, ScreensWiderThan512Columns) {
    UseSize(700, 4);
    std::string text(700, '.');
    text[0] = '<';
    text[699] = '>';
    KlWriteString(1, 0, nullptr, text.c_str());
    EXPECT_EQ(Row(1), text);
    std::vector<uint8_t> cells(1400);
    for (int i = 0; i < 700; i++) {
        cells[2 * i] = static_cast<uint8_t>('a' + i % 26);
        cells[2 * i + 1] = 0x1E;
    }
    // The flag is applied to each cell as it is written, so the stored attribute differs from the
    // 0x1E that was passed.
    KlWriteCells(2, 0, nullptr, cells.data(), 700, KL_SCHEME_INVERT);
    std::string row = Row(2);
    ASSERT_EQ(row.size(), 700u);
    EXPECT_EQ(row[600], 'a' + 600 % 26);
    EXPECT_EQ(Attribute(2, 699), 0x61); // inverted 0x1E
    KLVRECT all{0, 0, 699, 3};
    // The fill value packs the character in the low byte and the attribute in the byte above it.
    KlFillRect(&all, ' ' | 0x07 << 8);
    EXPECT_EQ(Row(1), std::string(700, ' '));
}

// Each case writes one cell with a given attribute and flag set into its own column of row 5 and
// expects the stored attribute. BRIGHT leaves 0x07 and 0x0F as they are, BLUEBG changes only a
// zero background, and flags 0 keep the attribute.
TEST_F(Screen, SchemeFlags) {
    struct Case {
        uint8_t attribute;
        int flags;
        uint8_t result;
    };
    const Case cases[] = {
        {0x07, KL_SCHEME_BRIGHT, 0x07},
        {0x01, KL_SCHEME_BRIGHT, 0x09},
        {0x0F, KL_SCHEME_BRIGHT, 0x0F},
        {0x07, KL_SCHEME_BLUEBG, 0x17},
        {0x01, KL_SCHEME_BLUEBG, 0x10},
        {0x41, KL_SCHEME_BLUEBG, 0x41},
        {0x07, KL_SCHEME_INVERT, 0x70},
        {0x7E, KL_SCHEME_INVERT, 0x81},
        {0x1F, KL_SCHEME_INVERT, 0x60},
        {0x01, KL_SCHEME_BRIGHT | KL_SCHEME_BLUEBG, 0x19},
        {0x00, KL_SCHEME_BLUEBG | KL_SCHEME_INVERT, 0x6F},
        {0x07, KL_SCHEME_BLUEBG | KL_SCHEME_INVERT, 0x60},
        {0x8C, 0, 0x8C},
    };
    int column = 0;
    for (const Case &c : cases) {
        const uint8_t cell[] = {'#', c.attribute};
        KlWriteCells(5, static_cast<int16_t>(column), nullptr, cell, 1, c.flags);
        EXPECT_EQ(Attribute(5, column), c.result)
            << std::hex << "attribute 0x" << int{c.attribute} << " flags " << c.flags;
        column++;
    }
}

// Six cells with different attributes are shadowed in one rectangle. The characters stay, and each
// expected attribute keeps the low three foreground bits, clears background and blink, and turns a
// foreground of 0 or 7 into 0x08.
TEST_F(Screen, ShadowDarkensColoursAndKeepsCharacters) {
    Clear();
    const uint8_t cells[] = {'a', 0x07, 'b', 0x70, 'c', 0x18, 'd', 0x1E, 'e', 0x49, 'f', 0xFC};
    KlWriteCells(2, 0, nullptr, cells, 6, 0);
    KLVRECT rect{0, 2, 5, 2};
    KlShadowRect(&rect);
    EXPECT_EQ(Row(2, 0, 6), "abcdef");
    const uint8_t expected[] = {0x08, 0x08, 0x08, 0x06, 0x01, 0x04};
    for (int c = 0; c < 6; c++)
        EXPECT_EQ(Attribute(2, c), expected[c]) << c;
    // A shadow that reaches beyond the screen darkens what is on it.
    KLVRECT beyond{78, 23, 82, 27};
    KlShadowRect(&beyond);
    EXPECT_EQ(Attribute(24, 79), 0x08);
    // Column 77 lies left of the rectangle and keeps 0x07.
    EXPECT_EQ(Attribute(24, 77), 0x07);
}

TEST_F(Screen, FillRect) {
    Clear();
    // Left is greater than right, so nothing is filled.
    KLVRECT inverted{5, 0, 4, 3};
    KlFillRect(&inverted, '#' | 0x70 << 8);
    EXPECT_EQ(Row(0, 0, 8), std::string(8, ' '));
    // Top is greater than bottom, so nothing is filled.
    KLVRECT upside{0, 3, 4, 1};
    KlFillRect(&upside, '#' | 0x70 << 8);
    EXPECT_EQ(Row(2, 0, 8), std::string(8, ' '));
    // Both edges are inclusive: columns 2..4 on rows 1..2.
    KLVRECT part{2, 1, 4, 2};
    KlFillRect(&part, '#' | 0x70 << 8);
    EXPECT_EQ(Row(0, 0, 7), "       ");
    EXPECT_EQ(Row(1, 0, 7), "  ###  ");
    EXPECT_EQ(Row(2, 0, 7), "  ###  ");
    EXPECT_EQ(Attribute(1, 2), 0x70);
    // Clipped to the screen, the fill covers whole rows 20..24 and nothing above them.
    KLVRECT wide{-10, 20, 200, 40};
    KlFillRect(&wide, '=' | 0x17 << 8);
    EXPECT_EQ(Row(19), std::string(80, ' '));
    EXPECT_EQ(Row(20), std::string(80, '='));
    EXPECT_EQ(Row(24), std::string(80, '='));
}

// paint() writes row r as six copies of the digit r, and rows() joins the top-left 6 by 6 block
// with bars. The rectangle covers columns and rows 1..4, so the digits in columns 0 and 5 and in
// rows 0 and 5 never move.
TEST_F(Screen, ScrollRect) {
    auto paint = [] {
        Clear();
        for (int r = 0; r < 6; r++) {
            KlWriteString(static_cast<int16_t>(r), 0, nullptr,
                          std::string(6, static_cast<char>('0' + r)).c_str());
        }
    };
    auto rows = [] {
        std::string all;
        for (int r = 0; r < 6; r++)
            all += Row(r, 0, 6) + "|";
        return all;
    };
    KLVRECT rect{1, 1, 4, 4};
    paint();
    // A positive count moves the content up: row 1 takes row 2's cells, and the freed bottom row
    // gets the fill cell.
    KlScrollRect(&rect, 1, '.' | 0x07 << 8);
    EXPECT_EQ(rows(), "000000|122221|233332|344443|4....4|555555|");
    paint();
    // A negative count moves the content down by two and fills the two top rows.
    KlScrollRect(&rect, -2, '.' | 0x07 << 8);
    EXPECT_EQ(rows(), "000000|1....1|2....2|311113|422224|555555|");
    paint();
    // A count larger than the rectangle's four rows empties all of it.
    KlScrollRect(&rect, 9, '.' | 0x07 << 8);
    EXPECT_EQ(rows(), "000000|1....1|2....2|3....3|4....4|555555|");
    paint();
    KlScrollRect(&rect, 0, '.' | 0x07 << 8);
    EXPECT_EQ(rows(), "000000|111111|222222|333333|444444|555555|");
    paint();
    KLVRECT inverted{4, 1, 1, 4};
    // An inverted rectangle scrolls nothing.
    KlScrollRect(&inverted, 1, '.' | 0x07 << 8);
    EXPECT_EQ(rows(), "000000|111111|222222|333333|444444|555555|");
    // Half off the screen: the part on it scrolls.
    KlWriteString(23, 0, nullptr, "top");
    KlWriteString(24, 0, nullptr, "low");
    // Only rows 23..24 and columns 0..2 are on the screen: "low" moves up one row, row 24 is
    // filled, and column 3 stays blank.
    KLVRECT bottom{-5, 23, 2, 30};
    KlScrollRect(&bottom, 1, '.' | 0x07 << 8);
    EXPECT_EQ(Row(23, 0, 4), "low ");
    EXPECT_EQ(Row(24, 0, 4), "... ");
}

TEST_F(Screen, CursorAndStyle) {
    KlSetCursorPos(7, 33);
    EXPECT_EQ(KlCursorRow(), 7);
    EXPECT_EQ(KlCursorColumn(), 33);
    // Neither a style change nor a write moves the cursor.
    KlSetCursorStyle(0, 1);
    KlWriteString(7, 30, nullptr, "text");
    EXPECT_EQ(KlCursorRow(), 7);
    EXPECT_EQ(KlCursorColumn(), 33);
    KlSetBrightBackground(1);
    EXPECT_EQ(KlGetBrightBackground(), 1);
    KlSetBrightBackground(0);
    EXPECT_EQ(KlGetBrightBackground(), 0);
    EXPECT_EQ(KlDefaultMaxLines(), 50);
}

TEST_F(Screen, ControlBytesAreCellsLikeAnyOther) {
    Clear();
    // Control bytes are stored and read back as plain cell characters, with no cursor movement and
    // no line break.
    KlWriteString(0, 0, nullptr, "\x07\x18\x1b\x7f\x0d\x0a");
    EXPECT_EQ(Row(0, 0, 6), "\x07\x18\x1b\x7f\x0d\x0a");
}

TEST_F(Screen, HeadlessFlushWritesNothing) {
    // The byte counter must read the same after a write, a flush and a start/end pair on the
    // headless screen.
    uint64_t before = KlTerminalBytes();
    KlWriteString(0, 0, nullptr, "x");
    KlScreenFlush();
    KlScreenStart();
    KlScreenEnd();
    EXPECT_EQ(KlTerminalBytes(), before);
}

} // namespace
