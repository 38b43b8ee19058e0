// Painting and keys of canvases, static texts and lines, text viewers and
// buttons, on a headless desktop.
#include <cstring>

#include "dialogs_test.h"
#include "console/klscreen.h"
#include "output/klprint.h"

namespace {

using Controls = Screen;

// ---- buttons ----------------------------------------------------------------------

struct BoxCase {
    // Button kind as style bits; the trace prints it shifted right by 24, so the kind sits in the
    // top byte of the style.
    uint32_t kind;
    // A state of -1 gives the button a null state pointer, and the box must still paint, as an
    // empty one.
    int state; // -1: no state
    bool focused;
    // Picks code page 437 or 850 for the run. With 437 the table expects byte 0xFB as the check
    // and 0x07 as the radio dot; with 850 it expects ASCII 'x' and '*'.
    bool cp437;
    const char *box;
    // Colour indices that RunColour turns into attributes with KlvSchemeAttribute. A focused
    // button uses the next index: 201 becomes 202 for boxes, 197 becomes 198 for radios.
    uint8_t boxColour;
    uint8_t labelColour;
};

// Each case builds a fresh three-row button, paints it and reads the middle row. The CHECKBOX case
// with state 7 expects "[x]", so any non-zero state paints as checked. A case with no state
// pointer paints an empty box or ring.
TEST_F(Controls, CheckBoxesAndRadioButtonsInEveryState) {
    const BoxCase cases[] = {
        {AUTOCHECK, 1, false, true, "[\xFB]", 201, 203},
        {AUTOCHECK, 1, true, true, "[\xFB]", 202, 204},
        {AUTOCHECK, 0, false, true, "[ ]", 201, 203},
        {CHECKBOX, 7, false, false, "[x]", 201, 203},
        {CHECKBOX, -1, true, true, "[ ]", 202, 204},
        {AUTORADIO, 1, false, true, "(\x07)", 197, 199},
        {AUTORADIO, 1, true, false, "(*)", 198, 200},
        {RADIOBUTTON, 0, true, true, "( )", 198, 200},
        {RADIOBUTTON, -1, false, true, "( )", 197, 199},
    };
    for (const BoxCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << (c.kind >> 24) << " state " << c.state
                                        << " focused " << c.focused);
        // The code page is global anchor state. It is set back to 437 after the loop so that later
        // tests start from it.
        KlvAnchor.codePage = c.cp437 ? 437 : 850;
        // A local copy, because the table is const and the button holds a pointer to a state it
        // may write.
        int32_t state = c.state;
        KLVBUTTON button{c.state >= 0 ? &state : nullptr, "Label"};
        // Three rows: the box and label go on the middle one.
        KLVHANDLE h = Make(KLVC_BUTTON, 5, 10, 3, 20, VISIBLE | c.kind, &button);
        ASSERT_NE(h, 0u);
        if (c.focused) {
            // KlvSetFocus returns 0 when it succeeds.
            ASSERT_EQ(KlvSetFocus(h), 0u);
        }
        Paint(h);
        // Row 6 is the middle of the rows 5 to 7 that the button covers.
        EXPECT_EQ(Cells(6, 10, 3), c.box);
        EXPECT_EQ(Cells(6, 13, 6), " Label"); // column 3 is left as it was (blank)
        EXPECT_TRUE(RunColour(6, 10, 3, c.boxColour));
        // The label colour is checked from column 14. Column 13 keeps what was there, so its
        // colour is not the label's.
        EXPECT_TRUE(RunColour(6, 14, 5, c.labelColour));
        // The top row stays blank, so painting is limited to the middle row.
        EXPECT_EQ(Cells(5, 10, 8), std::string(8, ' ')); // other rows untouched
        // Running the loop after the destroy handles its messages before the next case creates a
        // window at the same place.
        KlvDestroyWindow(h);
        KlvTestRun();
    }
    KlvAnchor.codePage = 437;
    End();
}

// Each push button is centred by columns: (width - label columns) / 2. Width 10 with "OK" gives 4,
// width 7 with "Cancel" gives 0 by integer division, and width 4 with "Cancel" gives -1. In that
// last case the label starts one column left of the client and shows as "ance".
TEST_F(Controls, PushButtonsCentreTheirLabel) {
    struct Case {
        int width;
        int rows;
        const char *label;
        bool focused;
        uint8_t clientColour;
        // This value is informational; the loop checks only the whole row string.
        int labelColumn; // -1: label cut on the left
        const char *row;
        uint8_t colour;
    };
    // A non-zero client colour index (120) replaces the scheme's 195 and 196, even when the button
    // has focus. A null label leaves the row blank in colour 195.
    const Case cases[] = {
        {10, 1, "OK", false, 0, 4, "    OK    ", 195},
        {10, 3, "OK", true, 0, 4, "    OK    ", 196},
        {7, 1, "Cancel", false, 0, 0, "Cancel ", 195},
        {4, 1, "Cancel", false, 0, -1, "ance", 195},
        {5, 1, nullptr, false, 0, 0, "     ", 195},
        {10, 1, "Help", true, 120, 3, "   Help   ", 120},
        // Centred by screen columns: "\xc3\x9c" is one column, code page 437's 0x9A.
        {10, 1, "\xc3\x9c" "ber", false, 0, 3, "   \x9a" "ber   ", 195},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "width " << c.width << " label " << (c.label ? c.label : "(null)"));
        KLVBUTTON button{nullptr, c.label};
        KLVWINDOW data{};
        // Built without Make, because Make always passes 0 as the client colour and this test
        // needs c.clientColour in that position.
        KlvSetupWindowData(4, 2, static_cast<int16_t>(c.rows), static_cast<int16_t>(c.width),
                           VISIBLE | PUSHBUTTON, 0, ' ', ' ', c.clientColour, 0, 0, 0, 0, 0,
                           nullptr, nullptr, &data);
        data.control = &button;
        KLVHANDLE h = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_BUTTON, 0, 0, &data, nullptr);
        // The result is not checked here; focus only changes the expected colour from 195 to 196.
        if (c.focused) KlvSetFocus(h);
        Paint(h);
        // The label goes on the middle row. One row gives row 4 and three rows give 4 + 1 = 5.
        const int middle = 4 + c.rows / 2;
        EXPECT_EQ(Cells(middle, 2, c.width), c.row);
        // Row 4 is the top row. For the three-row case this shows that the rows above the label
        // are filled in the same colour.
        EXPECT_TRUE(RunColour(4, 2, c.width, c.colour)); // the whole client is filled
        EXPECT_TRUE(RunColour(middle, 2, c.width, c.colour));
        KlvDestroyWindow(h);
        KlvTestRun();
    }
    End();
}

// Box at row 7, column 3, three rows high. The mark is on the middle row 8, at column 4 between
// the brackets, and that is where the cursor must be.
TEST_F(Controls, FocusedBoxPutsTheCursorOnItsMark) {
    int32_t on = 1;
    KLVBUTTON button{&on, "Box"};
    KLVHANDLE h = Make(KLVC_BUTTON, 7, 3, 3, 12, VISIBLE | AUTOCHECK, &button);
    KlvSetFocus(h);
    Paint(h);
    EXPECT_EQ(KlCursorRow(), 8);
    EXPECT_EQ(KlCursorColumn(), 4);
    End();
}

// ---- static texts, lines and canvases ------------------------------------------------------

TEST_F(Controls, StaticTextShowsOneLinePerRowAndBlanksAfterTheEnd) {
    // The list ends at nullptr. An empty string paints a blank row, and every row after the end is
    // blank too.
    const char *lines[] = {"first", "", nullptr};
    KLVSTATIC data;
    data.lines = lines;
    // Four rows from row 2, so it covers rows 2 to 5, all over the '#' fill written just below.
    KLVHANDLE h = Make(KLVC_STATICTEXT, 2, 0, 4, 12, VISIBLE, &data);
    // Paint over a filled area, so that blank rows show.
    for (int r = 2; r < 6; r++)
        KlvWinWriteTextAttr(KLVHWND_DESKTOP, static_cast<int16_t>(r), 0, "############", 5);
    Paint(h);
    EXPECT_EQ(Cells(2, 0, 12), "first       ");
    for (int r = 3; r < 6; r++)
        EXPECT_EQ(Cells(r, 0, 12), std::string(12, ' ')) << "row " << r;
    // The rows past the end of the text are painted in the client colour, not just left alone.
    for (int r = 2; r < 6; r++)
        EXPECT_TRUE(RunColour(r, 0, 12, KLVCI_CLIENT)) << "row " << r;

    // More lines than rows: the first rows only.
    const char *many[] = {"a", "b", "c", "d", "e", "f", nullptr};
    // The window keeps a pointer to data, so swapping the array takes effect at the next paint
    // with no new window.
    data.lines = many;
    Paint(h);
    // Row 5 is the fourth and last row, so it shows "d" and never reaches "e" or "f".
    EXPECT_EQ(Cells(5, 0, 2), "d ");
    End();
}

TEST_F(Controls, StaticLineNeverWritesIntoTheCallersText) {
    // An exact-size copy with a guard behind it, and a literal in read-only
    // memory: padding happens on a copy of the painter's own.
    struct {
        char text[4];
        char guard[4];
    } exact = {{'a', 'b', 'c', 0}, {'G', 'G', 'G', 0}};
    KLVSTATIC data;
    data.text = exact.text;
    KLVHANDLE h = Make(KLVC_STATICLINE, 1, 0, 1, 20, VISIBLE, &data);
    Paint(h);
    // The text is padded with blanks to all 20 columns, in the static line colour.
    EXPECT_EQ(Cells(1, 0, 20), "abc" + std::string(17, ' '));
    EXPECT_TRUE(RunColour(1, 0, 20, KLVCI_STATIC_LINE));
    EXPECT_STREQ(exact.text, "abc");
    EXPECT_STREQ(exact.guard, "GGG");
    // A string literal cannot be padded in place at all, so this paint only works if the painter
    // pads its own copy.
    data.text = "literal";
    Paint(h);
    EXPECT_EQ(Cells(1, 0, 9), "literal  ");
    // The standard separator: a long line of line characters cut to the width.
    static const std::string separator(116, '\xC4');
    data.text = separator.c_str();
    Paint(h);
    EXPECT_EQ(Cells(1, 0, 21), std::string(20, '\xC4') + ' ');
    // A null text paints an all-blank row.
    data.text = nullptr;
    Paint(h);
    EXPECT_EQ(Cells(1, 0, 20), std::string(20, ' '));
    End();
}

TEST_F(Controls, CanvasFillsOrShowsItsArtwork) {
    KLVWINDOW data{};
    // '\xB1' is passed as the fill character. A canvas with no artwork fills its whole client with
    // it.
    KlvSetupWindowData(1, 1, 3, 6, VISIBLE, 0, '\xB1', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                       &data);
    KLVHANDLE plain = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_CANVAS, 0, 0, &data, nullptr);
    Paint(plain);
    EXPECT_EQ(Cells(3, 1, 6), std::string(6, '\xB1'));
    EXPECT_TRUE(RunColour(2, 1, 6, KLVCI_CLIENT));

    // Artwork lines end at nullptr. Short lines are padded with blanks, and rows past the last
    // line are blank.
    const char *art[] = {"/\\", "\\/", nullptr};
    data.control = const_cast<char **>(art);
    KlvSetupWindowData(10, 1, 3, 4, VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                       &data);
    data.control = const_cast<char **>(art);
    KLVHANDLE artwork = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_CANVAS, 0, 0, &data, nullptr);
    Paint(artwork);
    EXPECT_EQ(Cells(10, 1, 4), "/\\  ");
    EXPECT_EQ(Cells(11, 1, 4), "\\/  ");
    EXPECT_EQ(Cells(12, 1, 4), "    ");
    End();
}

// Holds the text that BarText hands back. Each case sets it before it paints.
const char *g_barText = nullptr;
// Query callback for the menu bar text; its argument is ignored.
const char *BarText(uintptr_t) {
    return g_barText;
}

// Shows six characters that start two before the first '.', or at the text's start when the dot is
// nearer, then a blank and "[X]". For "kelvra 1.04 demo" the dot is at index 8, so it shows
// indices 6 to 11: " 1.04 ". With no dot or a null text the six are blank.
TEST_F(Controls, MainMenuBarShowsTheApplicationTextAtItsRightEnd) {
    struct Case {
        const char *text;
        const char *end; // the last ten cells of row 0
    };
    const Case cases[] = {
        {"kelvra 1.04 demo", " 1.04  [X]"},
        {".5 beta", ".5 bet [X]"}, // a '.' first: the six start at the text
        {"1.5", "1.5    [X]"},     // a '.' second: likewise
        {"no dot", "       [X]"},
        {nullptr, "       [X]"},
    };
    // The previous query is kept so it can be restored at the end.
    KLVMENUBARTEXT previous = KlvSetMenuBarTextQuery(BarText);
    // A 40-column canvas on row 0, so its last ten cells are columns 30 to 39.
    KLVHANDLE bar = Make(KLVC_CANVAS, 0, 0, 1, 40, VISIBLE, nullptr);
    // The canvas draws the bar text only while it is the anchor's menu bar. The anchor is reset
    // before End.
    KlvAnchor.menuBar = bar;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        g_barText = c.text;
        Paint(bar);
        EXPECT_EQ(Cells(0, 30, 10), c.end);
    }
    KlvAnchor.menuBar = 0;
    KlvSetMenuBarTextQuery(previous);
    End();
}

// ---- painting helpers of the lists -------------------------------------------------------

TEST_F(Controls, SeparatorFitsEveryWidth) {
    const struct {
        int width;
        const char *row;
    } cases[] = {
        {1, " #"},
        {2, "  #"},
        {3, " \xC4 #"},
        {5, " \xC4\xC4\xC4 #"},
    };
    // A separator is line characters with a blank at each end, so width 5 gives blank, three
    // lines, blank. Widths 1 and 2 leave no room for a line and are all blank.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // Eight '#' cells are written first, so that the cell just past the window shows it was
        // not touched.
        KlvWinWriteTextAttr(KLVHWND_DESKTOP, 20, 0, "########", 5);
        KLVHANDLE h = Make(KLVC_FRAME, 20, 0, 1, c.width, VISIBLE, nullptr);
        // Paints row 0 of the window. 115 is the colour index that RunColour checks.
        KlvPaintSeparator(h, 0, 115);
        EXPECT_EQ(Cells(20, 0, c.width + 1), c.row);
        EXPECT_TRUE(RunColour(20, 0, c.width, 115));
        KlvDestroyWindow(h);
    }
    End();
}

TEST_F(Controls, CountFooterStaysInsideTheWindowsBuffer) {
    KLVWINDOW data{};
    KlvSetupWindowData(3, 3, 6, 30, VISIBLE | TITLEBORDER | SIDEBORDERS | FOOTRBORDER, 0, ' ', ' ',
                       0, 0, 0, 0, 0, 0, "List", nullptr, &data);
    KLVHANDLE h = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_LISTBOX, 0, 0, &data, nullptr);
    // The largest 32-bit counts still give the full "4294967295 of 4294967295" text, and the call
    // returns 0.
    EXPECT_EQ(KlvSetCountFooter(h, 4294967295u, 4294967295u, 1), 0u);
    EXPECT_STREQ(KlvQueryWindowData(h)->footer, "4294967295 of 4294967295");
    // With the last argument 0, only the total shows, padded as " 12 ". It shows on the bottom
    // border row 8 (3 + 6 - 1).
    EXPECT_EQ(KlvSetCountFooter(h, 0, 12, 0), 0u);
    EXPECT_STREQ(KlvQueryWindowData(h)->footer, " 12 ");
    EXPECT_NE(std::string(Cells(8, 3, 30)).find(" 12 "), std::string::npos);
    // An unknown handle returns 206.
    EXPECT_EQ(KlvSetCountFooter(0x7777, 1, 1, 1), 206u);
    End();
}

// ---- text viewer -----------------------------------------------------------------------

class Viewer : public Screen {
  protected:
    // A bordered viewer (its client is rows x columns) over the lines.
    KLVHANDLE MakeViewer(const char *const *lines, int rows, int columns,
                         KLVWINPROC procedure = nullptr) {
        // Reset for each viewer. The window points at this fixture member, so tests can set top
        // and left on it and read them back after keys.
        view = KLVTEXTVIEW{0, 0, KLVTV_LIMIT_UNKNOWN, -1, lines};
        KLVWINDOW data{};
        // The client is rows x columns inside one border all round, so at (2, 2) it starts at row
        // 3, column 3.
        KlvSetupWindowData(2, 2, static_cast<int16_t>(rows + 2), static_cast<int16_t>(columns + 2),
                           VISIBLE | TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES, 0, ' ',
                           ' ', 0, 0, 0, 0, 0, 0, "View", nullptr, &data);
        data.control = &view;
        KLVHANDLE h = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_TEXTVIEW, 0, 0, &data, procedure);
        KlvSetFocus(h);
        // Runs the queue so that the creation and focus paints, marks included, are on screen
        // before the tests look.
        KlvTestRun();
        return h;
    }
    // Feeds one key and returns the result of the run that handles it.
    uint32_t Key(uint32_t key) {
        KlvTestKey(key);
        return static_cast<uint32_t>(KlvTestRun());
    }
    // The scroll marks on the right border (client rows + 2 high, at column 2 + columns + 1).
    bool MarkAbove(int columns) { return Cells(3, 3 + columns, 1) == "\x18"; }
    bool MarkBelow(int rows, int columns) { return Cells(2 + rows, 3 + columns, 1) == "\x19"; }

    KLVTEXTVIEW view{};
};

// Lines emptyFrom to emptyTo come out empty. The defaults of -1 empty nothing, since no index i >=
// 0 is <= -1.
std::vector<std::string> Numbered(int count, int emptyFrom = -1, int emptyTo = -1) {
    std::vector<std::string> out;
    for (int i = 0; i < count; i++)
        out.push_back(i >= emptyFrom && i <= emptyTo ? "" : "line " + std::to_string(i));
    return out;
}

// Returns pointers into lines, ending with nullptr. They stay valid only while lines lives and is
// not changed.
std::vector<const char *> Pointers(const std::vector<std::string> &lines) {
    std::vector<const char *> out;
    for (const std::string &line : lines)
        out.push_back(line.c_str());
    out.push_back(nullptr);
    return out;
}

TEST_F(Viewer, PaintsFromTopAndLeftWithBlankRowsPastTheText) {
    const char *lines[] = {"abcdef", "ab", "", "abcdefghij", nullptr};
    KLVHANDLE h = MakeViewer(lines, 5, 8);
    // Top 0 and left 3 set directly: "abcdef" shows from its fourth character.
    view.top = 0;
    view.left = 3;
    Paint(h);
    EXPECT_EQ(Cells(3, 3, 8), "def     ");
    // "ab" is shorter than left, so the whole row is blank.
    EXPECT_EQ(Cells(4, 3, 8), std::string(8, ' ')); // shorter than left: blank
    EXPECT_EQ(Cells(6, 3, 8), "defghij ");
    EXPECT_EQ(Cells(7, 3, 8), std::string(8, ' ')); // past the end
    EXPECT_TRUE(RunColour(7, 3, 8, KLVCI_TEXTVIEW));
    view.top = 3;
    view.left = 0;
    Paint(h);
    EXPECT_EQ(Cells(3, 3, 8), "abcdefgh");
    EXPECT_EQ(Cells(4, 3, 8), std::string(8, ' '));
    view.top = 40; // beyond the text: every row blank, nothing read past its end
    Paint(h);
    EXPECT_EQ(Cells(3, 3, 8), std::string(8, ' '));
    End();
}

// Three lines fit in five rows, so neither mark shows.
TEST_F(Viewer, NewViewerShowsNoMoreMarkWhenEverythingFits) {
    const std::vector<std::string> few = Numbered(3);
    const std::vector<const char *> fewLines = Pointers(few);
    MakeViewer(fewLines.data(), 5, 20);
    EXPECT_FALSE(MarkBelow(5, 20));
    EXPECT_FALSE(MarkAbove(20));
    End();
}

// Thirty lines in ten rows: the down mark shows, and the up mark does not, since top is 0.
TEST_F(Viewer, NewViewerShowsTheMoreMarkWhenTheTextIsLonger) {
    const std::vector<std::string> many = Numbered(30);
    const std::vector<const char *> manyLines = Pointers(many);
    MakeViewer(manyLines.data(), 10, 20);
    EXPECT_TRUE(MarkBelow(10, 20));
    EXPECT_FALSE(MarkAbove(20));
    End();
}

// The top limit is 30 - 10 + 1 = 21. Page keys move by the 10 rows and stop at the limits: 21 goes
// to 11, then 1, then 0; 0 goes to 10, then 20, then 21.
TEST_F(Viewer, KeysScrollWithinTheLimits) {
    const std::vector<std::string> many = Numbered(30);
    const std::vector<const char *> manyLines = Pointers(many);
    KLVHANDLE h = MakeViewer(manyLines.data(), 10, 20);
    struct Step {
        uint32_t key;
        uint32_t top;
    } steps[] = {
        {KLVK_UP, 0},    {KLVK_DOWN, 1},  {375 /* c_HOME */, 0}, {373 /* c_END */, 21},
        {KLVK_DOWN, 21}, {KLVK_PGUP, 11}, {KLVK_PGUP, 1},        {KLVK_PGUP, 0},
        {KLVK_PGDN, 10}, {KLVK_PGDN, 20}, {KLVK_PGDN, 21},
    };
    for (const Step &s : steps) {
        Key(s.key);
        EXPECT_EQ(view.top, s.top) << KlvKeyName(s.key);
    }
    EXPECT_EQ(view.topLimit, 21u);
    // c_END: the last line in the second-last row.
    EXPECT_EQ(Cells(11, 3, 7), "line 29");
    EXPECT_TRUE(MarkAbove(20));
    EXPECT_FALSE(MarkBelow(10, 20));
    (void)h;
    End();
}

// The left limit is 16 - 10 + 1 = 7. '>', '.' and 308 move right; '<', ',' and 307 move left. End
// jumps to 7, Right stops there, and Home goes back to 0.
TEST_F(Viewer, ColumnsScrollByKeysAndLetters) {
    const char *lines[] = {"0123456789abcdef", "short", nullptr};
    MakeViewer(lines, 4, 10);
    const struct {
        uint32_t key;
        int16_t left;
    } steps[] = {
        {KLVK_LEFT, 0},       {KLVK_RIGHT, 1}, {'>', 2},       {'.', 3},
        {308 /* a_DOT */, 4}, {'<', 3},        {',', 2},       {307, 1},
        {KLVK_END, 7},        {KLVK_RIGHT, 7}, {KLVK_HOME, 0},
    };
    for (const auto &s : steps) {
        Key(s.key);
        EXPECT_EQ(view.left, s.left) << KlvKeyName(s.key);
    }
    EXPECT_EQ(view.leftLimit, 7);
    End();
}

// The characters of a run of cells as the grid holds them (R: the right half
// of a double-width character).
constexpr uint32_t R = KL_CELL_RIGHT_HALF;
// Reads the grid cells and keeps each character, with every right half reduced to R.
std::vector<uint32_t> WideCells(int row, int column, int count) {
    std::vector<KlCell> cells(static_cast<size_t>(count));
    KlReadWideCells(static_cast<int16_t>(row), static_cast<int16_t>(column), cells.data(),
                    static_cast<int16_t>(count));
    std::vector<uint32_t> out;
    for (KlCell cell : cells)
        out.push_back((cell & R) ? R : KL_CELL_CHAR(cell));
    return out;
}

// UTF-8 lines: the limits and the sideways scroll count screen columns; a
// double-width character cut by either edge shows as a blank.
TEST_F(Viewer, Utf8LinesScrollByColumns) {
    const char *lines[] = {"Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93",
                           "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9"
                           "\xe3\x83\x88", // 7 wide characters: 14 columns
                           nullptr};
    KLVHANDLE h = MakeViewer(lines, 3, 10);
    Paint(h);
    EXPECT_EQ(WideCells(3, 3, 10),
              (std::vector<uint32_t>{'G', 'r', 0xF6, 0xDF, 'e', ' ', 0x2713, ' ', ' ', ' '}));
    EXPECT_EQ(WideCells(4, 3, 10),
              (std::vector<uint32_t>{0x65E5, R, 0x672C, R, 0x8A9E, R, 0x30C6, R, 0x30AD, R}));
    Key(KLVK_RIGHT);
    EXPECT_EQ(WideCells(3, 3, 10),
              (std::vector<uint32_t>{'r', 0xF6, 0xDF, 'e', ' ', 0x2713, ' ', ' ', ' ', ' '}));
    EXPECT_EQ(WideCells(4, 3, 10),
              (std::vector<uint32_t>{' ', 0x672C, R, 0x8A9E, R, 0x30C6, R, 0x30AD, R, ' '}));
    Key(KLVK_END);
    EXPECT_EQ(view.leftLimit, 5); // 14 columns in a width of 10
    EXPECT_EQ(WideCells(4, 3, 10),
              (std::vector<uint32_t>{' ', 0x30C6, R, 0x30AD, R, 0x30B9, R, 0x30C8, R, ' '}));
    End();
}

// Ten short lines in ten rows leave no room to scroll either way. The recording procedure shows
// that neither key causes a WM_PAINT.
TEST_F(Viewer, AKeyThatChangesNothingRepaintsNothing) {
    const std::vector<std::string> ten = Numbered(10);
    const std::vector<const char *> tenLines = Pointers(ten);
    KLVHANDLE h = MakeViewer(tenLines.data(), 10, 20, RecordingProc);
    SeenLog().clear();
    Key(KLVK_DOWN);
    EXPECT_EQ(view.top, 0u);
    EXPECT_EQ(view.topLimit, 0u);
    EXPECT_TRUE(SeenOf(h, WM_PAINT).empty());
    Key(KLVK_RIGHT);
    EXPECT_TRUE(SeenOf(h, WM_PAINT).empty());
    End();
}

TEST_F(Viewer, PageDownStopsAtTheFirstLineWithText) {
    // Lines 10 to 13 empty: a page down from 0 lands on 14.
    const std::vector<std::string> text = Numbered(40, 10, 13);
    const std::vector<const char *> lines = Pointers(text);
    MakeViewer(lines.data(), 10, 20);
    Key(KLVK_PGDN);
    EXPECT_EQ(view.top, 14u);
    // Empty lines up to the end: stops at the top limit.
    const std::vector<std::string> tail = Numbered(20, 10, 19);
    const std::vector<const char *> tailLines = Pointers(tail);
    // Replaces the view in place with a new text and its limits unknown again. The window goes on
    // using the member.
    view = KLVTEXTVIEW{0, 0, KLVTV_LIMIT_UNKNOWN, -1, tailLines.data()};
    Key(KLVK_PGDN);
    EXPECT_EQ(view.top, 11u);
    End();
}

TEST_F(Viewer, PageUpInHelpTextsNeverEndsAPageOnBlankLines) {
    // A help text: items begin with '#' lines.
    std::vector<std::string> text = Numbered(60);
    text[0] = "#first";
    for (int i = 20; i <= 24; i++)
        text[static_cast<size_t>(i)] = "";
    const std::vector<const char *> lines = Pointers(text);
    MakeViewer(lines.data(), 5, 20);
    view.top = 25;
    Key(KLVK_PGUP);
    // 20 would end the page on the blank lines 20 to 24: up to 15, whose
    // page ends on line 19.
    EXPECT_EQ(view.top, 15u);
    // The same text without the leading '#': plain page.
    text[0] = "first";
    const std::vector<const char *> plain = Pointers(text);
    // A new view with top 25 over the changed copy. The pointers are rebuilt because text[0] was
    // changed.
    view = KLVTEXTVIEW{25, 0, KLVTV_LIMIT_UNKNOWN, -1, plain.data()};
    Key(KLVK_PGUP);
    EXPECT_EQ(view.top, 20u);
    End();
}

std::string g_printed;
// Appends each piece of text the print hook hands over.
void Collect(char *text, uintptr_t) {
    g_printed += text;
}

// Key 361 prints the text. The two empty lines after "a" fold into one, and the single empty line
// at the end stays.
TEST_F(Viewer, AltF2PrintsTheTextWithRunsOfEmptyLinesFolded) {
    const char *lines[] = {"a", "", "", "b", "", nullptr};
    MakeViewer(lines, 3, 10);
    char buffer[256];
    // The hook's buffer is on the stack, so it is removed again before the test returns.
    KlPrintHook hook{buffer, sizeof buffer, Collect, 0, 1, 0, nullptr, nullptr};
    g_printed.clear();
    KlRegisterPrintHook(KL_HOOK_PLAIN, KL_HOOK_ADD, &hook);
    Key(361);
    KlRegisterPrintHook(KL_HOOK_PLAIN, KL_HOOK_REMOVE, &hook);
    EXPECT_EQ(g_printed, "a\n\nb\n\n");
    End();
}

TEST_F(Viewer, OtherKeysGoToTheOwner) {
    const char *lines[] = {"a", nullptr};
    // An invisible 1 x 1 frame that only records. Keys the viewer does not use are sent to it.
    KLVHANDLE owner = Make(KLVC_FRAME, 0, 0, 1, 1, 0, nullptr, KLVHWND_DESKTOP, RecordingProc);
    view = KLVTEXTVIEW{0, 0, KLVTV_LIMIT_UNKNOWN, -1, lines};
    KLVHANDLE h = Make(KLVC_TEXTVIEW, 3, 3, 3, 10, VISIBLE, &view, KLVHWND_DESKTOP, nullptr, owner);
    KlvSetFocus(h);
    KlvTestRun();
    SeenLog().clear();
    KlvTestKey('q');
    KlvTestRun();
    ASSERT_EQ(SeenOf(owner, WM_CHAR).size(), 1u);
    // The owner gets the key as a WM_CHAR, with the character in mp2.
    EXPECT_EQ(SeenOf(owner, WM_CHAR)[0].mp2, static_cast<uintptr_t>('q'));
    // An unknown handle, a viewer with no text view data, and a button call on a viewer all return
    // 206.
    EXPECT_EQ(KlvTextViewKey(0x7777, KLVK_DOWN), 206u);
    KLVHANDLE bare = Make(KLVC_TEXTVIEW, 8, 3, 3, 10, VISIBLE, nullptr);
    EXPECT_EQ(KlvTextViewKey(bare, KLVK_DOWN), 206u);
    EXPECT_EQ(KlvButtonKey(bare, ' '), 206u);
    End();
}

// ---- button keys -----------------------------------------------------------------------

class Buttons : public Screen {
  protected:
    // Every button gets the recording owner and sits in the 20 x 70 parent frame at (2, 2).
    void SetUp() override {
        Screen::SetUp();
        owner = Make(KLVC_FRAME, 0, 0, 1, 1, 0, nullptr, KLVHWND_DESKTOP, RecordingProc);
        parent = Make(KLVC_FRAME, 2, 2, 20, 70, VISIBLE, nullptr);
    }
    // One row and 20 columns at column 0 of the parent. The id and group are set after creation.
    KLVHANDLE Button(int row, uint32_t style, KLVBUTTON *data, uint16_t id, uint16_t group = 0,
                     KLVHANDLE inParent = 0) {
        KLVHANDLE h = Make(KLVC_BUTTON, row, 0, 1, 20, VISIBLE | style, data,
                           inParent ? inParent : parent, RecordingProc, owner);
        KlvSetWindowUShort(h, KLVW_ID, id);
        KlvSetWindowUShort(h, KLVW_GROUP, group);
        return h;
    }
    // Focuses first, then clears the log, so that only the messages caused by the key remain.
    void Press(KLVHANDLE h, uint32_t key) {
        KlvSetFocus(h);
        KlvTestRun();
        SeenLog().clear();
        KlvTestKey(key);
        KlvTestRun();
    }
    // Only the owner's messages, without paints, which vary with focus changes.
    std::vector<Seen> ToOwner() {
        std::vector<Seen> out;
        for (const Seen &s : SeenLog())
            if (s.window == owner && s.message != WM_PAINT) out.push_back(s);
        return out;
    }

    KLVHANDLE owner = 0;
    KLVHANDLE parent = 0;
};

// Push and user buttons report on ' ' and 'x'. CHECKBOX and RADIOBUTTON report but leave the state
// as it is. AUTOCHECK flips it, with 5 becoming 0, so any non-zero counts as on. AUTORADIO sets 1.
// An upper-case 'X' goes to the owner as a plain WM_CHAR.
TEST_F(Buttons, PushingReportsByKind) {
    struct Case {
        uint32_t style;
        int state; // -1 no state
        uint32_t key;
        uint32_t message; // to the owner; 0 none
        uintptr_t source;
        int after;
    };
    const Case cases[] = {
        {PUSHBUTTON, -1, ' ', WM_COMMAND, KLVCMD_PUSHBUTTON, -1},
        {PUSHBUTTON, -1, 'x', WM_COMMAND, KLVCMD_PUSHBUTTON, -1},
        {RADIOBUTTON, 0, ' ', WM_COMMAND, KLVCMD_RADIOBUTTON, 0},
        {CHECKBOX, 0, ' ', WM_COMMAND, KLVCMD_CHECKBOX, 0},
        {AUTOCHECK, 0, ' ', WM_COMMAND, KLVCMD_CHECKBOX, 1},
        {AUTOCHECK, 5, 'x', WM_COMMAND, KLVCMD_CHECKBOX, 0},
        {AUTOCHECK, -1, ' ', WM_COMMAND, KLVCMD_CHECKBOX, -1},
        {AUTORADIO, 0, ' ', WM_COMMAND, KLVCMD_RADIOBUTTON, 1},
        {AUTORADIO, 1, ' ', WM_COMMAND, KLVCMD_RADIOBUTTON, 1},
        {AUTORADIO, -1, 'x', WM_COMMAND, KLVCMD_RADIOBUTTON, -1},
        {USERBUTTON3, -1, ' ', WM_CONTROL, 0, -1},
        {USERBUTTON7, -1, 'x', WM_CONTROL, 0, -1},
        {AUTOCHECK, 0, 'X', WM_CHAR, 'X', 0}, // upper case does not push
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << (c.style >> 24) << " key " << c.key);
        int32_t state = c.state;
        KLVBUTTON data{c.state >= 0 ? &state : nullptr, "B"};
        KLVHANDLE h = Button(1, c.style, &data, 42);
        Press(h, c.key);
        const std::vector<Seen> seen = ToOwner();
        // Exactly one message reaches the owner for each key.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, c.message);
        // For WM_COMMAND and WM_CONTROL, mp1 carries the button's id.
        if (c.message != WM_CHAR) {
            EXPECT_EQ(seen[0].mp1, 42u);
        }
        EXPECT_EQ(seen[0].mp2, c.source);
        if (c.after >= 0) {
            EXPECT_EQ(state, c.after);
        }
        KlvDestroyWindow(h);
        KlvTestRun();
    }
    End();
}

// Enter on a help button sends WM_HELP (0, 0) to the button itself, and ' ' sends WM_HELP (id 8,
// 1). Neither reaches the owner. Enter on an ENTERCOMMAND box reports as a push and leaves the
// state alone. Enter on a plain box goes to the owner as a WM_CHAR with the id in mp1.
TEST_F(Buttons, EnterHelpsCommandsOrGoesToTheDialog) {
    KLVBUTTON push{nullptr, "Push"};
    KLVHANDLE help = Button(1, PUSHBUTTON | HELPBUTTON, &push, 8);
    Press(help, KLVK_ENTER);
    EXPECT_TRUE(ToOwner().empty());
    ASSERT_EQ(SeenOf(help, WM_HELP).size(), 1u);
    EXPECT_EQ(SeenOf(help, WM_HELP)[0], (Seen{help, WM_HELP, 0, 0}));
    Press(help, ' ');
    EXPECT_TRUE(ToOwner().empty());
    EXPECT_EQ(SeenOf(help, WM_HELP).at(0), (Seen{help, WM_HELP, 8, 1}));

    int32_t off = 0;
    KLVBUTTON box{&off, "Box"};
    KLVHANDLE direct = Button(2, AUTOCHECK | ENTERCOMMAND, &box, 9);
    Press(direct, KLVK_ENTER);
    EXPECT_EQ(ToOwner(), (std::vector<Seen>{{owner, WM_COMMAND, 9, KLVCMD_PUSHBUTTON}}));
    EXPECT_EQ(off, 0);

    // Shares box and its state with the previous button, which is still 0 here.
    KLVHANDLE plain = Button(3, AUTOCHECK, &box, 10);
    Press(plain, KLVK_ENTER);
    EXPECT_EQ(ToOwner(), (std::vector<Seen>{{owner, WM_CHAR, 10, KLVK_ENTER}}));
    End();
}

TEST_F(Buttons, ArrowsMoveTheFocus) {
    KLVBUTTON a{nullptr, "A"}, b{nullptr, "B"}, c{nullptr, "C"};
    KLVHANDLE first = Button(1, PUSHBUTTON, &a, 1);
    KLVHANDLE second = Button(2, PUSHBUTTON, &b, 2);
    KLVHANDLE third = Button(3, PUSHBUTTON, &c, 3);
    // Each press starts from the second button. Down and Right go to the next one, Up and Left to
    // the previous one.
    Press(second, KLVK_DOWN);
    EXPECT_EQ(KlvQueryFocus(), third);
    Press(second, KLVK_RIGHT);
    EXPECT_EQ(KlvQueryFocus(), third);
    Press(second, KLVK_UP);
    EXPECT_EQ(KlvQueryFocus(), first);
    Press(second, KLVK_LEFT);
    EXPECT_EQ(KlvQueryFocus(), first);
    End();
}

// Tab and Shift-Tab both pass over the disabled box.
TEST_F(Buttons, DisabledBoxIsSkippedByTabAndClicks) {
    int32_t on = 1;
    KLVBUTTON a{nullptr, "A"}, box{&on, "Off limits"}, c{nullptr, "C"};
    KLVHANDLE first = Button(1, PUSHBUTTON, &a, 1);
    KLVHANDLE disabled = Button(2, AUTOCHECK | DISABLED, &box, 2);
    KLVHANDLE third = Button(3, PUSHBUTTON, &c, 3);
    Press(first, KLVK_TAB);
    EXPECT_EQ(KlvQueryFocus(), third);
    Press(third, KLVK_SHIFT_TAB);
    EXPECT_EQ(KlvQueryFocus(), first);
    // A click on it neither focuses nor pushes it.
    KlvTestMouse(2 + 2, 2 + 5, 1, 0);
    KlvTestMouse(2 + 2, 2 + 5, 0, 0);
    KlvTestRun();
    EXPECT_EQ(KlvQueryFocus(), first);
    EXPECT_EQ(on, 1);
    // It paints as a box without the focus, checked.
    Paint(disabled);
    EXPECT_EQ(Cells(4, 2, 14), "[\xFB] Off limits");
    EXPECT_TRUE(RunColour(4, 2, 3, 201));
    EXPECT_TRUE(RunColour(4, 6, 10, 203));
    End();
}

// A group is the AUTORADIO buttons of one parent with the same group number. Buttons in group 2,
// in another parent, or of the RADIOBUTTON kind keep their states when a member is switched on.
TEST_F(Buttons, RadioGroupsAreTheButtonsOfOneParent) {
    KLVHANDLE other = Make(KLVC_FRAME, 2, 40, 10, 30, VISIBLE, nullptr);
    int32_t s[6] = {1, 0, 0, 1, 1, 1};
    KLVBUTTON d[6];
    for (int i = 0; i < 6; i++)
        d[i] = KLVBUTTON{&s[i], "R"};
    // Group 1 of the parent: 0, 1, 2; group 2 of the parent: 3; group 1 of
    // another parent but the same owner: 4; a radio button the owner sets: 5.
    KLVHANDLE r0 = Button(1, AUTORADIO, &d[0], 10, 1);
    KLVHANDLE r1 = Button(2, AUTORADIO, &d[1], 11, 1);
    KLVHANDLE r2 = Button(3, AUTORADIO, &d[2], 12, 1);
    Button(4, AUTORADIO, &d[3], 13, 2);
    Button(1, AUTORADIO, &d[4], 14, 1, other);
    Button(5, RADIOBUTTON, &d[5], 15, 1);
    // r1 goes on and r0 goes off. s[3], s[4] and s[5] stay 1.
    Press(r1, ' ');
    EXPECT_EQ(std::vector<int32_t>(s, s + 6), (std::vector<int32_t>{0, 1, 0, 1, 1, 1}));
    Press(r2, 'x');
    EXPECT_EQ(std::vector<int32_t>(s, s + 6), (std::vector<int32_t>{0, 0, 1, 1, 1, 1}));
    // Pushing the one that is on changes nothing and still reports.
    Press(r2, ' ');
    EXPECT_EQ(std::vector<int32_t>(s, s + 6), (std::vector<int32_t>{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(ToOwner(), (std::vector<Seen>{{owner, WM_COMMAND, 12, KLVCMD_RADIOBUTTON}}));
    // A member without a state leaves the group as it is.
    KLVBUTTON none{nullptr, "N"};
    KLVHANDLE stateless = Button(6, AUTORADIO, &none, 16, 1);
    // A member with no state pointer switches no one off.
    Press(stateless, ' ');
    EXPECT_EQ(std::vector<int32_t>(s, s + 6), (std::vector<int32_t>{0, 0, 1, 1, 1, 1}));
    Press(r0, ' ');
    EXPECT_EQ(std::vector<int32_t>(s, s + 6), (std::vector<int32_t>{1, 0, 0, 1, 1, 1}));
    // The switched-off button shows off again.
    EXPECT_EQ(Cells(2 + 3, 2, 3), "( )");
    EXPECT_EQ(Cells(2 + 1, 2, 3), "(\x07)");
    End();
}

} // namespace
