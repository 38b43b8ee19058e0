// Painting and colour schemes, headless: frames of every border set and
// scheme, titles and footers (centred, left, cut), markers, scroll
// indicators, shadows, client output, scheme choice and the scheme list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/klscreen.h"
#include "output/klprint.h"
#include "output/kltrace.h"
#include "windows/klv.h"
#include "windows/klvclass.h"
#include "windows/klvtest.h"

namespace {

constexpr uint32_t kBox = TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE;

class Paint : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(KlvTestOpen(60, 20, 5000), 0);
        desktop_ = KlvInitDesktop(nullptr, nullptr);
        ASSERT_NE(desktop_, 0u);
        scheme_ = KlvSelectScheme(0, nullptr);
        for (uint32_t i = 0; i < KLV_SCHEME_COUNT; i++) {
            KlvSelectScheme(i + 1, nullptr);
            lineStyles_[i] = KlvQueryScheme()->lineStyle;
        }
        KlvSelectScheme(scheme_, nullptr);
        codePage_ = KlvAnchor.codePage;
        Blank();
    }
    void TearDown() override {
        for (uint32_t i = 0; i < KLV_SCHEME_COUNT; i++) {
            KlvSelectScheme(i + 1, nullptr);
            KlvSetSchemeLineStyle(lineStyles_[i]);
        }
        KlvSelectScheme(scheme_, nullptr);
        KlvAnchor.codePage = codePage_;
        EXPECT_FALSE(KlvTestTimedOut());
        KlvTestClose();
    }

    // The grid all blank in attribute 0x07, so that what painting writes shows.
    static void Blank() {
        KLVRECT all{0, 0, static_cast<int16_t>(KlScreenColumnsForTest() - 1),
                    static_cast<int16_t>(KlScreenRowsForTest() - 1)};
        KlvTestFill(all, ' ', 0x07);
    }
    static int KlScreenColumnsForTest() { return KlvAnchor.screen.right + 1; }
    static int KlScreenRowsForTest() { return KlvAnchor.screen.bottom + 1; }
    static void KlvTestFill(const KLVRECT &rect, char ch, uint8_t attribute);

    // A window on the desktop: rows x columns at (row, column).
    static KLVHANDLE Make(int row, int column, int rows, int columns, uint32_t style,
                          const char *title = nullptr, const char *footer = nullptr,
                          uint8_t klvClass = KLVC_FRAME, uint8_t borderColour = 0) {
        KLVWINDOW data{};
        KlvSetupWindowData(static_cast<int16_t>(row), static_cast<int16_t>(column),
                           static_cast<int16_t>(rows), static_cast<int16_t>(columns), style, 0, ' ',
                           '#', 0, borderColour, 0, 0, 0, 0, title, footer, &data);
        return KlvCreateWindow(KLVHWND_DESKTOP, klvClass, KLVHWND_DESKTOP, KLVHWND_TOP, &data,
                               nullptr);
    }
    static uint8_t Char(int row, int column) {
        return KlvTestCell(static_cast<int16_t>(row), static_cast<int16_t>(column), nullptr);
    }
    static uint8_t Attr(int row, int column) {
        uint8_t attribute = 0;
        KlvTestCell(static_cast<int16_t>(row), static_cast<int16_t>(column), &attribute);
        return attribute;
    }
    // Characters of a row from a column on, as bytes.
    static std::string Bytes(int row, int column, int count) {
        std::string text;
        for (int i = 0; i < count; i++)
            text.push_back(static_cast<char>(Char(row, column + i)));
        return text;
    }
    // A row as the terminal shows it (UTF-8), from a column on.
    static std::string Shown(int row, int column, int count) {
        char line[1024];
        KlvTestScreenLine(static_cast<int16_t>(row), line, sizeof line);
        std::string text(line);
        // Cut by cells: every glyph is one UTF-8 sequence.
        std::string out;
        int cell = 0;
        for (size_t i = 0; i < text.size();) {
            size_t n = 1;
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0xF0)
                n = 4;
            else if (c >= 0xE0)
                n = 3;
            else if (c >= 0xC0)
                n = 2;
            if (cell >= column && cell < column + count) out += text.substr(i, n);
            i += n;
            cell++;
        }
        return out;
    }
    static uint8_t Colour(int index) { return KlvQueryScheme()->colours[index]; }

    KLVHANDLE desktop_ = 0;
    uint32_t scheme_ = 0;
    int32_t lineStyles_[KLV_SCHEME_COUNT] = {};
    int32_t codePage_ = 437;
};

void Paint::KlvTestFill(const KLVRECT &rect, char ch, uint8_t attribute) {
    KlFillRect(&rect, static_cast<uint16_t>(static_cast<uint8_t>(ch) | attribute << 8));
}

// ---- border character sets ---------------------------------------------------

struct SetCase {
    int lineStyle;   // 0, 2, 3 or 4 (the fill character)
    int codePage;    // 437 or another
    int state;       // 0 ordinary, 1 painted with the focus, 2 active, 3 selected
    const char *set; // positions 0-7 of the row the state selects
};

// Rows of the six sets as the border character table gives them.
const SetCase kSets[] = {
    {0, 850, 0, "\xB3\xDA\xC4\xBF\xB3\xC0\xC4\xD9"},
    {0, 850, 1, "\xBA\xC9\xCD\xBB\xBA\xC8\xCD\xBC"},
    {0, 850, 2, "\xBA\xDA\xC4\xBF\xBA\xC0\xC4\xD9"},
    {0, 850, 3, "\xB3\xDA\xC4\xBF\xBA\xC0\xCD\xBC"},
    {0, 437, 0, "\xB3\xDA\xC4\xBF\xB3\xC0\xC4\xD9"},
    {0, 437, 1, "\xBA\xC9\xCD\xBB\xBA\xC8\xCD\xBC"},
    {0, 437, 2, "\xBA\xD6\xC4\xB7\xBA\xD3\xC4\xBD"},
    {0, 437, 3, "\xB3\xDA\xC4\xB7\xBA\xD4\xCD\xBC"},
    {2, 850, 0, "\x7C\x20\xDC\x20\x7C\x20\xDF\x20"},
    {2, 850, 1, "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB"},
    {2, 850, 2, "\xDB\xDB\xDF\xDB\xDB\xDB\xDC\xDB"},
    {2, 850, 3, "\x7C\x20\xDC\x20\xDB\xDB\xDB\xDB"},
    {2, 437, 0, "\xDE\x20\xDC\x20\xDD\x20\xDF\x20"},
    {2, 437, 1, "\xDD\xDB\xDF\xDB\xDE\xDB\xDC\xDB"},
    {2, 437, 2, "\xDB\xDB\xDF\xDB\xDB\xDB\xDC\xDB"},
    {2, 437, 3, "\xDE\x20\xDC\x20\xDB\xDE\xDB\xDB"},
    {3, 850, 0, "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"},
    {3, 850, 1, "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1"},
    {3, 850, 2, "\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2"},
    {3, 850, 3, "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB"},
    {3, 437, 0, "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"},
    {3, 437, 3, "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB"},
    {4, 437, 0, "########"},
    {4, 437, 1, "########"},
};

TEST_F(Paint, FramesOfEveryBorderSet) {
    for (const SetCase &c : kSets) {
        SCOPED_TRACE("style " + std::to_string(c.lineStyle) + " code page " +
                     std::to_string(c.codePage) + " state " + std::to_string(c.state));
        KlvSelectScheme(1, nullptr); // line style 0: no 3D rule
        KlvSetSchemeLineStyle(c.lineStyle);
        KlvAnchor.codePage = c.codePage;
        KLVHANDLE w = Make(2, 3, 5, 10, kBox);
        ASSERT_NE(w, 0u);
        if (c.state == 2) KlvSetWindowUShort(w, KLVW_FLAGS, KLVF_ACTIVE);
        if (c.state == 3) KlvSetWindowUShort(w, KLVW_FLAGS, KLVF_SELECTED);
        Blank();
        KlvPaintFrame(w, c.state == 1);
        // Positions: 0 left, 1 top-left, 2 top, 3 top-right, 4 right,
        // 5 bottom-left, 6 bottom, 7 bottom-right.
        const auto *set = reinterpret_cast<const uint8_t *>(c.set);
        EXPECT_EQ(Char(4, 3), set[0]);
        EXPECT_EQ(Char(2, 3), set[1]);
        EXPECT_EQ(Char(2, 7), set[2]);
        EXPECT_EQ(Char(2, 12), set[3]);
        EXPECT_EQ(Char(4, 12), set[4]);
        EXPECT_EQ(Char(6, 3), set[5]);
        EXPECT_EQ(Char(6, 7), set[6]);
        EXPECT_EQ(Char(6, 12), set[7]);
        EXPECT_EQ(Char(4, 7), ' '); // the client is not painted
        EXPECT_EQ(KlvDestroyWindow(w), 0u);
    }
}

TEST_F(Paint, FrameSnapshotShowsLineGlyphs) {
    KlvSelectScheme(1, nullptr);
    KLVHANDLE w = Make(1, 2, 4, 16, kBox, "Title", "foot");
    KlvPaintFrame(w, 0);
    EXPECT_EQ(Shown(1, 2, 16), "┌───┤Title├────┐");
    EXPECT_EQ(Shown(2, 2, 16), "│              │");
    EXPECT_EQ(Shown(4, 2, 16), "└────┤foot├────┘");
    KlvPaintFrame(w, 1);
    EXPECT_EQ(Shown(1, 2, 16), "╔═══╡Title╞════╗");
    EXPECT_EQ(Shown(4, 2, 16), "╚════╡foot╞════╝");
}

// The three-dimensional scheme keeps row 0 characters for a focused window;
// only its colours change.
TEST_F(Paint, ThreeDimensionalFrameChangesOnlyColours) {
    KlvSelectScheme(5, nullptr);
    ASSERT_EQ(KlvQueryScheme()->lineStyle, 1);
    KLVHANDLE w = Make(2, 3, 5, 12, kBox, "Dialog");
    Blank();
    KlvPaintFrame(w, 0);
    std::string plain = Bytes(2, 3, 12) + Bytes(6, 3, 12);
    uint8_t titleAttr = Attr(2, 6);
    KlvPaintFrame(w, 1);
    EXPECT_EQ(Bytes(2, 3, 12) + Bytes(6, 3, 12), plain);
    EXPECT_EQ(Char(2, 3), 0xDA);
    EXPECT_EQ(titleAttr, Colour(18));
    EXPECT_EQ(Attr(2, 6), Colour(19));
    // Light top-left edges, dark bottom-right edges.
    EXPECT_EQ(Attr(2, 4), 0x7F);  // top row
    EXPECT_EQ(Attr(2, 3), 0x7F);  // top-left
    EXPECT_EQ(Attr(2, 14), 0x7F); // top-right
    EXPECT_EQ(Attr(4, 3), 0x7F);  // left side
    EXPECT_EQ(Attr(6, 3), 0x7F);  // bottom-left
    EXPECT_EQ(Attr(4, 14), 0x70); // right side
    EXPECT_EQ(Attr(6, 14), 0x70); // bottom-right
    EXPECT_EQ(Attr(6, 8), 0x70);  // bottom row
}

// Every scheme: each frame element takes its entry of the frame group.
TEST_F(Paint, FrameColoursOfEveryScheme) {
    struct Group {
        uint8_t klvClass;
        uint32_t extraStyle;
        uint8_t borderColour;
        int base;
    };
    const Group groups[] = {
        {KLVC_FRAME, 0, 0, 0},       {KLVC_CANVAS, 0, 0, 0},  {KLVC_TEXTVIEW, 0, 0, 36},
        {KLVC_SCROLLBUF, 0, 0, 48},  {KLVC_BUTTON, 0, 0, 24}, {KLVC_BUTTON, 0x01000000, 0, 12},
        {KLVC_ENTRYFIELD, 0, 0, 12}, {KLVC_LISTBOX, 0, 0, 0}, {KLVC_LISTBOX, 0x02000000, 0, 12},
        {KLVC_FRAME, 0, 150, 140},
    };
    for (uint32_t scheme = 1; scheme <= KLV_SCHEME_COUNT; scheme++) {
        KlvSelectScheme(scheme, nullptr);
        for (const Group &g : groups) {
            SCOPED_TRACE("scheme " + std::to_string(scheme) + " class " +
                         std::to_string(g.klvClass) + " base " + std::to_string(g.base));
            KLVHANDLE w =
                Make(2, 3, 5, 14, kBox | g.extraStyle, "T", "F", g.klvClass, g.borderColour);
            ASSERT_NE(w, 0u);
            Blank();
            KlvPaintFrame(w, 0);
            const int b = g.base;
            EXPECT_EQ(Attr(2, 5), Colour(b + 10));  // top row
            EXPECT_EQ(Attr(2, 16), Colour(b + 11)); // top-right
            EXPECT_EQ(Attr(4, 16), Colour(b + 12)); // right side
            EXPECT_EQ(Attr(6, 16), Colour(b + 13)); // bottom-right
            EXPECT_EQ(Attr(6, 5), Colour(b + 14));  // bottom row
            EXPECT_EQ(Attr(6, 3), Colour(b + 15));  // bottom-left
            EXPECT_EQ(Attr(4, 3), Colour(b + 16));  // left side
            EXPECT_EQ(Attr(2, 3), Colour(b + 17));  // top-left
            EXPECT_EQ(Attr(2, 9), Colour(b + 18));  // title
            EXPECT_EQ(Attr(6, 9), Colour(b + 20));  // footer
            KlvPaintFrame(w, 1);
            EXPECT_EQ(Attr(2, 9), Colour(b + 19));
            EXPECT_EQ(Attr(6, 9), Colour(b + 21));
            KlvDestroyWindow(w);
        }
        // The desktop's own group.
        Blank();
        KLVWINDOW *d = KlvQueryWindowData(desktop_);
        ASSERT_NE(d, nullptr);
        const uint32_t style = d->style;
        d->style |= TITLEBORDER;
        KlvPaintFrame(desktop_, 0);
        EXPECT_EQ(Attr(0, 0), Colour(75));
        d->style = style;
    }
}

// A window's own colour indexes replace the group's title and footer entries.
TEST_F(Paint, OwnTitleAndFooterColours) {
    KLVWINDOW data{};
    KlvSetupWindowData(2, 2, 4, 20, kBox, 0, ' ', ' ', 0, 0, 150, 151, 152, 153, "Own", "Foot",
                       &data);
    KLVHANDLE w = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, KLVHWND_TOP, &data, nullptr);
    KlvPaintFrame(w, 0);
    EXPECT_EQ(Attr(2, 10), Colour(150));
    EXPECT_EQ(Attr(5, 10), Colour(152));
    KlvPaintFrame(w, 1);
    EXPECT_EQ(Attr(2, 10), Colour(151));
    EXPECT_EQ(Attr(5, 10), Colour(153));
}

// ---- titles and footers -----------------------------------------------------------

struct TitleCase {
    uint32_t style;
    const char *title;
    const char *row; // the top row of a 12-column window as painted (basic line set)
};

const TitleCase kTitles[] = {
    // centred with the characters around it
    {kBox, "ab",
     "\xDA\xC4\xC4\xC4\xB4"
     "ab\xC3\xC4\xC4\xC4\xBF"},
    // ten characters: width - 2, centred at column 1, no room for the marks
    {kBox, "0123456789",
     "\xDA"
     "0123456789\xBF"},
    // longer than width - 2: from the side border on, cut at the right
    {kBox, "0123456789ABCDEF",
     "\xDA"
     "0123456789\xBF"},
    // without side borders: from the left edge on, cut at the window's edge
    {kBox & ~SIDEBORDERS, "0123456789ABCDEF", "0123456789AB"},
    // left-justified: one column in, no marks
    {kBox | LEFTJUSTIFY, "ab",
     "\xDA"
     "ab\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF"},
    // no border fill: only the text
    {kBox | NOBORDERFILL, "ab", "\xDA    ab    \xBF"},
    // without lines: the fill character, no marks
    {(kBox & ~BORDERLINES), "ab", "#####ab#####"},
    // UTF-8: centred by its five screen columns, not its seven bytes
    {kBox, "Gr\xc3\xb6\xc3\x9f" "e", "\xDA\xC4\xB4Gr\x94\xE1" "e\xC3\xC4\xC4\xBF"},
    // a double-width character cut by the window's edge leaves a blank, never
    // half of it (the others read back as '?' and a blank right half)
    {kBox & ~SIDEBORDERS,
     "x\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9",
     "x? ? ? ? ?  "},
};

TEST_F(Paint, TitlesCentredLeftAndCut) {
    KlvSelectScheme(1, nullptr);
    KlvAnchor.codePage = 850;
    for (const TitleCase &c : kTitles) {
        SCOPED_TRACE(c.title);
        KLVHANDLE w = Make(3, 5, 4, 12, c.style | SHADOW, c.title);
        Blank();
        KlvPaintFrame(w, 0);
        EXPECT_EQ(Bytes(3, 5, 12), std::string(c.row));
        // Nothing of the title beyond the window, not even in its shadow.
        EXPECT_EQ(Bytes(3, 17, 3), "   ");
        EXPECT_EQ(Bytes(3, 2, 3), "   ");
        KlvDestroyWindow(w);
    }
}

// The marks around a text depend on where the text starts in the window,
// not on where the window lies on the screen.
TEST_F(Paint, TitleMarksAlikeAnywhereOnTheScreen) {
    KlvSelectScheme(1, nullptr);
    KlvAnchor.codePage = 850;
    for (int column : {0, 1, 20}) {
        SCOPED_TRACE(column);
        KLVHANDLE centred = Make(2, column, 3, 12, kBox, "ab");
        KLVHANDLE left = Make(6, column, 3, 12, kBox | LEFTJUSTIFY, "ab");
        Blank();
        KlvPaintFrame(centred, 0);
        KlvPaintFrame(left, 0);
        EXPECT_EQ(Bytes(2, column, 12), "\xDA\xC4\xC4\xC4\xB4"
                                        "ab\xC3\xC4\xC4\xC4\xBF");
        EXPECT_EQ(Bytes(6, column, 12), "\xDA"
                                        "ab\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
        KlvDestroyWindow(centred);
        KlvDestroyWindow(left);
    }
}

// Markers are border elements: a window above covers the cells under it,
// the others show; a hidden window covers nothing.
TEST_F(Paint, MarkersShowWhereNoWindowAboveCoversThem) {
    KLVHANDLE w = Make(2, 2, 5, 20, kBox | CLOSEMARK, "x");
    KLVHANDLE hidden = Make(0, 17, 4, 10, kBox & ~VISIBLE);
    KLVHANDLE above = Make(0, 19, 4, 10, kBox);
    ASSERT_NE(above, 0u);
    ASSERT_NE(hidden, 0u);
    Blank();
    KlvPaintFrame(w, 0);
    EXPECT_EQ(Bytes(2, 18, 3), "[  ");
    KlvDestroyWindow(above);
    KlvPaintFrame(w, 0);
    EXPECT_EQ(Bytes(2, 18, 3), "[X]");
}

// A border colour near the end of the table: its entries wrap within it.
TEST_F(Paint, BorderColourNearTheEndWraps) {
    KlvSelectScheme(8, nullptr);
    KLVHANDLE w = Make(2, 2, 4, 12, kBox, "T", "F", KLVC_FRAME, 250);
    Blank();
    KlvPaintFrame(w, 1);
    EXPECT_EQ(Attr(2, 4), Colour(250));               // base 240 + 10
    EXPECT_EQ(Attr(2, 7), Colour((240 + 19) & 0xFF)); // active title: entry 3
    EXPECT_EQ(Attr(5, 7), Colour((240 + 21) & 0xFF));
}

TEST_F(Paint, FooterUnderAnOverlappingDialogShowsItsUncoveredPart) {
    KlvSelectScheme(1, nullptr);
    KLVHANDLE lower = Make(2, 2, 6, 30, kBox, "Lower", "a footer text");
    KLVHANDLE dialog = Make(6, 20, 5, 20, kBox, "Dialog");
    ASSERT_NE(dialog, 0u);
    Blank();
    KlvPaintFrame(lower, 0);
    // The footer row (row 7) is partly under the dialog: the part beside it
    // is drawn, the part under it is not.
    EXPECT_EQ(Bytes(7, 2, 18), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xB4"
                               "a footer t");
    EXPECT_EQ(Bytes(7, 20, 6), std::string(6, ' '));
    EXPECT_NE(Char(2, 10), ' '); // the title row is drawn
    // Both sides show above the dialog; below its top the right side is under it.
    EXPECT_EQ(Char(4, 2), 0xB3);
    EXPECT_EQ(Char(4, 31), 0xB3);
    EXPECT_EQ(Char(6, 31), ' ');
    KlvDestroyWindow(dialog);
    KlvPaintFrame(lower, 0);
    EXPECT_EQ(Char(7, 2), 0xC0);
    EXPECT_EQ(Char(4, 31), 0xB3);
}

// A one-row window: characters 10 and 11 beside its client row, no corners.
TEST_F(Paint, OneRowWindowHasBracketsAndNoCorners) {
    KlvSelectScheme(1, nullptr);
    KLVHANDLE w = Make(3, 4, 1, 8, SIDEBORDERS | BORDERLINES | VISIBLE);
    Blank();
    KlvPaintFrame(w, 1); // row 1: '[' and ']'
    EXPECT_EQ(Bytes(3, 4, 8), "[      ]");
    KlvPaintFrame(w, 0); // row 0: blanks
    EXPECT_EQ(Char(3, 4), ' ');
    EXPECT_EQ(Attr(3, 4), Colour(12));
    EXPECT_EQ(Char(2, 4), ' ');
    EXPECT_EQ(Char(4, 4), ' ');
}

TEST_F(Paint, BracketSideWithoutLinesUsesTheFillSet) {
    KLVHANDLE w = Make(3, 4, 3, 8, kBox | BRACKETSIDE);
    KlvSetSchemeLineStyle(4);
    Blank();
    KlvPaintFrame(w, 1);
    // Only the client row gets the side characters; the rest is fill.
    EXPECT_EQ(Bytes(3, 4, 8), "########");
    EXPECT_EQ(Bytes(4, 4, 8), "[      ]");
    EXPECT_EQ(Bytes(5, 4, 8), "########");
    KlvPaintFrame(w, 0);
    EXPECT_EQ(Bytes(4, 4, 8), "#      #");
}

// ---- markers and indicators ---------------------------------------------------------

TEST_F(Paint, CloseMarkAndMinimisedMarker) {
    KLVHANDLE w = Make(2, 2, 5, 20, kBox | CLOSEMARK, "x");
    Blank();
    KlvPaintFrame(w, 0);
    EXPECT_EQ(Bytes(2, 18, 3), "[X]");
    EXPECT_EQ(Attr(2, 18), Colour(21));
    KlvSetWindowUShort(w, KLVW_FLAGS, KLVF_MINIMIZED);
    KlvPaintFrame(w, 0);
    EXPECT_EQ(Bytes(2, 18, 3), "F12");
    // Outside the modal root there is no close mark.
    KlvSetWindowUShort(w, KLVW_FLAGS, 0);
    KLVHANDLE root = Make(10, 10, 4, 10, kBox);
    KlvAnchor.modalRoot = root;
    Blank();
    KlvPaintFrame(w, 0);
    EXPECT_NE(Bytes(2, 18, 3), "[X]");
    KlvAnchor.modalRoot = KLVHWND_DESKTOP;
    // A static text never gets one.
    KLVHANDLE text = Make(12, 30, 4, 20, kBox | CLOSEMARK, "s", nullptr, KLVC_STATICTEXT);
    KlvPaintFrame(text, 0);
    EXPECT_NE(Bytes(12, 46, 3), "[X]");
}

uint32_t g_more = 0;
uint32_t MoreQuery(KLVHANDLE, KLVWINREC *) {
    return g_more;
}

TEST_F(Paint, ScrollIndicatorsByCodePageAndHeight) {
    struct Case {
        int codePage;
        int rows;
        uint32_t more;
        const char *column; // the right border from the row below the top row down
    };
    const Case cases[] = {
        {437, 6, KLVMORE_ABOVE | KLVMORE_BELOW, "\x18\x1E\x1F\x19"},
        {850, 6, KLVMORE_ABOVE | KLVMORE_BELOW, "-UD+"},
        {850, 6, KLVMORE_ABOVE, "-U\xB3\xB3"},
        {850, 6, KLVMORE_BELOW,
         "\xB3\xB3"
         "D+"},
        {850, 6, 0, "\xB3\xB3\xB3\xB3"},
        {850, 4, KLVMORE_ABOVE | KLVMORE_BELOW, "-+"},
        {437, 4, KLVMORE_ABOVE | KLVMORE_BELOW, "\x18\x19"},
        // Four rows have room for the arrows only: each mark alone leaves the other row.
        {850, 4, KLVMORE_ABOVE, "-\xB3"},
        {850, 4, KLVMORE_BELOW, "\xB3+"},
        {437, 4, KLVMORE_ABOVE, "\x18\xB3"},
        {437, 4, KLVMORE_BELOW, "\xB3\x19"},
        {437, 4, 0, "\xB3\xB3"},
    };
    KlvSelectScheme(1, nullptr);
    KLVMOREQUERY previous = KlvSetClassMoreQuery(KLVC_LISTBOX, MoreQuery);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " rows " + std::to_string(c.rows));
        KlvAnchor.codePage = c.codePage;
        g_more = c.more;
        KLVHANDLE w = Make(2, 2, c.rows, 10, kBox, nullptr, nullptr, KLVC_LISTBOX);
        Blank();
        KlvPaintFrame(w, 0);
        std::string column;
        for (int r = 3; r < 2 + c.rows - 1; r++)
            column.push_back(static_cast<char>(Char(r, 11)));
        EXPECT_EQ(column, std::string(c.column));
        if (c.more) {
            EXPECT_EQ(Attr(3 + (c.more & KLVMORE_ABOVE ? 0 : c.rows - 3), 11), Colour(12));
        }
        KlvDestroyWindow(w);
    }
    KlvSetClassMoreQuery(KLVC_LISTBOX, previous);
}

// ---- shadow ------------------------------------------------------------------------

TEST_F(Paint, ShadowDarkensTheStripsRightAndBelow) {
    // Cells around the window with a bright foreground keep their
    // characters and take dark colours.
    KLVRECT all{0, 0, 59, 19};
    KlvTestFill(all, 'o', 0x1E);
    KLVHANDLE w = Make(3, 4, 4, 10, kBox | SHADOW, "S");
    KlvPaintFrame(w, 0);
    for (int r = 2; r <= 8; r++) {
        for (int c = 2; c <= 16; c++) {
            const bool inside = r >= 3 && r <= 6 && c >= 4 && c <= 13;
            const bool right = c >= 14 && c <= 15 && r >= 4 && r <= 7;
            const bool below = r == 7 && c >= 6 && c <= 15;
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            if (inside) continue;
            EXPECT_EQ(Char(r, c), 'o');
            EXPECT_EQ(Attr(r, c), (right || below) ? 0x06 : 0x1E);
        }
    }
    // KlvPaintShadow paints the shadow alone, and painting twice changes nothing.
    KlvTestFill(all, 'o', 0x07);
    KlvPaintShadow(w);
    EXPECT_EQ(Attr(4, 14), 0x08);
    EXPECT_EQ(Attr(7, 6), 0x08);
    EXPECT_EQ(Attr(7, 5), 0x07);
    EXPECT_EQ(Char(3, 4), 'o'); // the frame itself is not painted
    KlvPaintShadow(w);
    EXPECT_EQ(Attr(4, 14), 0x08);
}

TEST_F(Paint, NoShadowForAOneRowWindowWithoutTitle) {
    KLVRECT all{0, 0, 59, 19};
    KlvTestFill(all, 'o', 0x1E);
    KLVHANDLE w = Make(3, 4, 1, 10, SIDEBORDERS | BORDERLINES | VISIBLE | SHADOW);
    KlvPaintFrame(w, 0);
    EXPECT_EQ(Attr(4, 6), 0x1E);
    EXPECT_EQ(Attr(3, 14), 0x1E);
}

// ---- schemes ------------------------------------------------------------------------

TEST_F(Paint, SchemeSelectors) {
    struct Case {
        uint32_t from;
        uint32_t selector;
        uint32_t to;
    };
    const Case cases[] = {
        {15, KLV_SCHEME_NEXT, 1},
        {1, KLV_SCHEME_PREVIOUS, 15},
        {7, KLV_SCHEME_NEXT, 8},
        {7, KLV_SCHEME_PREVIOUS, 6},
        {3, 'q', 5},
        {3, 'b', 13},
        {3, 'B', 13},
        {3, 'd', 1},
        {3, 'l', 15},
        {3, 'm', 9},
        {9, 0, 9},
        {9, 12, 12},
        {9, 16, 5},
        {9, 0x1234, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " selector " + std::to_string(c.selector));
        KlvSelectScheme(c.from, nullptr);
        char name[KLV_SCHEME_NAME_SIZE];
        EXPECT_EQ(KlvSelectScheme(c.selector, name), c.from);
        EXPECT_EQ(KlvSelectScheme(0, nullptr), c.to);
        EXPECT_STREQ(name, KlvQueryScheme()->name);
    }
}

// The registered scroll buffer takes the colour mode of a newly chosen scheme.
uint32_t g_colourMode = 99;
void SetColourMode(uint32_t mode) {
    g_colourMode = mode;
}

TEST_F(Paint, SchemeChoiceSetsTheScrollBufferColourMode) {
    KLVSCROLLSERVICE service{};
    service.setColourMode = SetColourMode;
    KlvSetScrollService(&service);
    KlvSelectScheme(1, nullptr);
    g_colourMode = 99;
    KlvSelectScheme(12, nullptr); // no scroll buffer registered: nothing
    EXPECT_EQ(g_colourMode, 99u);
    KLVHANDLE view = Make(2, 2, 5, 20, kBox, nullptr, nullptr, KLVC_CANVAS);
    KlvAnchor.scrollBuffer = view;
    KlvSelectScheme(1, nullptr);
    EXPECT_EQ(g_colourMode, 6u);
    KlvSelectScheme(13, nullptr);
    EXPECT_EQ(g_colourMode, 3u);
    g_colourMode = 99;
    KlvSelectScheme(13, nullptr); // the same scheme: unchanged
    EXPECT_EQ(g_colourMode, 99u);
    KlvAnchor.scrollBuffer = 0;
    KlvSetScrollService(nullptr);
}

TEST_F(Paint, SchemeRecords) {
    const char *names[KLV_SCHEME_COUNT] = {
        "Korvo classic Cyan", "Korvo classic HALF", "Korvo classic FULL", "Non-blinking Brown",
        "Grey 3-dimensional", "Grey 3D-look  HALF", "Grey 3D-look  FULL", "Commander NC/FC/MC",
        "3D-style Commander", "Commander lineHALF", "Commander lineFULL", "Black and White 3D",
        "Black & White only", "Black & White HALF", "Black & White FULL"};
    const int lines[KLV_SCHEME_COUNT] = {0, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 1, 0, 2, 3};
    for (uint32_t i = 0; i < KLV_SCHEME_COUNT; i++) {
        KlvSelectScheme(i + 1, nullptr);
        const KLVSCHEME *s = KlvQueryScheme();
        EXPECT_EQ(s->check, KLV_SCHEME_CHECK);
        EXPECT_STREQ(s->name, names[i]);
        EXPECT_EQ(s->lineStyle, lines[i]);
        EXPECT_EQ(s->scrollColour, i >= 11 ? 3 : 6);
        EXPECT_EQ(s->monochrome, i >= 11 ? 1 : 0);
        EXPECT_EQ(KlvSchemeAttribute(74), s->colours[74]);
        // The non-blinking scheme never uses bit 7.
        if (i == 3) {
            for (int a = 0; a < 256; a++)
                EXPECT_EQ(s->colours[a] & 0x80, 0) << a;
        }
    }
    // Schemes that share a table share it.
    KlvSelectScheme(1, nullptr);
    const uint8_t *classic = KlvQueryScheme()->colours;
    KlvSelectScheme(3, nullptr);
    EXPECT_EQ(KlvQueryScheme()->colours, classic);
    // Line style: 0 to 4 only.
    KlvSelectScheme(8, nullptr);
    EXPECT_EQ(KlvSetSchemeLineStyle(4), 0);
    EXPECT_EQ(KlvSetSchemeLineStyle(5), 4);
    EXPECT_EQ(KlvSetSchemeLineStyle(-1), 4);
    EXPECT_EQ(KlvSetSchemeLineStyle(0), 4);
}

// The list owns copies of everything it frees: destroying it leaves the
// schemes' names and a second list intact (the sanitizer build catches a
// free of a literal or a static name).
TEST_F(Paint, SchemeListOwnsCopies) {
    KlvSelectScheme(9, nullptr);
    KLVSELECTLIST *list = nullptr;
    ASSERT_EQ(KlvSchemeList(&list), 0u);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 15u);
    EXPECT_EQ(list->current, 8u);
    EXPECT_EQ(list->ownership & 0xFFFF, 0xFFFFu);
    EXPECT_STREQ(static_cast<const char *>(list->userData), "colorscheme to be used");
    for (uint32_t i = 0; i < 15; i++) {
        KlvSelectScheme(i + 1, nullptr);
        EXPECT_EQ(list->items[i]->value, 101 + i);
        EXPECT_STREQ(list->items[i]->text, KlvQueryScheme()->name);
        EXPECT_STREQ(list->items[i]->description, KlvQueryScheme()->description);
        EXPECT_NE(list->items[i]->text, KlvQueryScheme()->name);
    }
    KLVSELECTLIST *second = nullptr;
    ASSERT_EQ(KlvSchemeList(&second), 0u);
    EXPECT_EQ(KlvListDestroy(&list), 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_STREQ(second->items[0]->text, "Korvo classic Cyan");
    KlvSelectScheme(1, nullptr);
    EXPECT_STREQ(KlvQueryScheme()->name, "Korvo classic Cyan");
    EXPECT_EQ(KlvListDestroy(&second), 0u);
}

// Cycling through the schemes with the colour mode repaints every frame in
// the new scheme's colours and line characters.
TEST_F(Paint, SchemeCyclingRepaintsFrames) {
    KlvSelectScheme(1, nullptr);
    KLVHANDLE w = Make(2, 2, 5, 20, kBox | SYNCPAINT, "Cycle");
    KlvSetFocus(w);
    KlvInvalidateAll();
    ASSERT_EQ(KlvTestRun(), 0);
    EXPECT_EQ(Char(2, 2), 0xC9); // focused, line style 0: row 1
    KlvTestKey(KLVK_ALT_C);
    KlvTestKey(KLVK_DOWN); // scheme 2: half blocks
    ASSERT_EQ(KlvTestRun(), 0);
    EXPECT_EQ(KlvSelectScheme(0, nullptr), 2u);
    EXPECT_EQ(Char(3, 2), 0xDD); // left side of the half-block set, row 1
    EXPECT_EQ(Attr(3, 2), Colour(16));
    KlvTestKey(KLVK_DOWN);
    KlvTestKey(KLVK_DOWN); // scheme 4
    KlvTestKey(KLVK_DOWN); // scheme 5: 3D, row 0 characters
    ASSERT_EQ(KlvTestRun(), 0);
    EXPECT_EQ(KlvSelectScheme(0, nullptr), 5u);
    EXPECT_EQ(Char(2, 2), 0xDA);
    EXPECT_EQ(Attr(2, 2), 0x7F);
    KlvTestKey(KLVK_ENTER);
    ASSERT_EQ(KlvTestRun(), 0);
    EXPECT_EQ(KlvAnchor.interactiveMode, 0);
}

// ---- repaint requests and client output ----------------------------------------------

std::vector<KLVHANDLE> g_painted;
uint32_t LogPaints(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_PAINT) g_painted.push_back(window);
    return KlvDefWindowProc(window, message, mp1, mp2);
}

TEST_F(Paint, InvalidateAllRepaintsBottomToTop) {
    KlvSelectScheme(1, nullptr);
    KLVHANDLE made[3];
    const int rows[3] = {2, 4, 6};
    for (int i = 0; i < 3; i++) {
        KLVWINDOW data{};
        KlvSetupWindowData(static_cast<int16_t>(rows[i]), static_cast<int16_t>(2 + 8 * i), 6, 20,
                           kBox, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, "W", nullptr, &data);
        made[i] = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, KLVHWND_TOP, &data, LogPaints);
    }
    ASSERT_EQ(KlvTestRun(), 0);
    g_painted.clear();
    KlvInvalidateAll(); // posted: they paint in the loop, in z-order from the bottom
    ASSERT_EQ(KlvTestRun(), 0);
    EXPECT_EQ(g_painted, std::vector<KLVHANDLE>(made, made + 3));
    // The topmost window is drawn whole.
    EXPECT_EQ(Char(6, 18), 0xDA);
    EXPECT_EQ(Char(11, 37), 0xD9);
    // Children follow their parent, each with its frame.
    KLVWINDOW data{};
    KlvSetupWindowData(0, 0, 2, 8, VISIBLE | SIDEBORDERS | BORDERLINES, 0, ' ', ' ', 0, 0, 0, 0, 0,
                       0, nullptr, nullptr, &data);
    KLVHANDLE child = KlvCreateWindow(made[2], KLVC_CANVAS, 0, KLVHWND_TOP, &data, LogPaints);
    ASSERT_EQ(KlvTestRun(), 0);
    g_painted.clear();
    EXPECT_EQ(KlvInvalidateWindow(made[2], 0, 1), 0u);
    ASSERT_EQ(KlvTestRun(), 0);
    EXPECT_EQ(g_painted, (std::vector<KLVHANDLE>{made[2], child}));
    EXPECT_EQ(KlvInvalidateWindow(0x7FFFFFF0u, 1, 1), KLVE_HANDLE);
    EXPECT_EQ(KlvInvalidateBorder(0x7FFFFFF0u), KLVE_HANDLE);
}

// A window sized below its borders paints nothing, not even its frame; one
// minimised to its title row still paints the title.
TEST_F(Paint, WindowsSizedBelowTheirBordersPaintNothing) {
    KlvSelectScheme(1, nullptr);
    KLVHANDLE w = Make(2, 2, 5, 12, kBox, "T");
    KLVWINDOW *d = KlvQueryWindowData(w);
    ASSERT_NE(d, nullptr);
    d->outer.bottom = d->outer.top; // one row: the client is -1 rows high
    d->client.bottom = static_cast<int16_t>(d->client.top - 2);
    Blank();
    KlvPaintWindow(w, 1);
    EXPECT_EQ(Char(2, 2), 0xC4);                                // the title row
    d->client.bottom = static_cast<int16_t>(d->client.top - 3); // -2 rows
    Blank();
    KlvPaintWindow(w, 1);
    EXPECT_EQ(Char(2, 2), ' ');
    EXPECT_EQ(Char(2, 7), ' ');
}

TEST_F(Paint, ClientOutputIsClippedToTheVisibleClient) {
    KlvSelectScheme(1, nullptr);
    KLVHANDLE w = Make(2, 2, 5, 10, kBox); // client rows 3-5, columns 3-10
    KlvWinWriteText(w, 0, 5, "abcdefgh");
    EXPECT_EQ(Bytes(3, 8, 5), "abc  ");
    EXPECT_EQ(Attr(3, 8), 0x07); // characters only
    KlvWinWriteTextAttr(w, 1, -2, "xyz", 1);
    EXPECT_EQ(Bytes(4, 1, 4), "  z ");
    EXPECT_EQ(Char(4, 3), 'z');
    EXPECT_EQ(Attr(4, 3), Colour(1));
    const uint8_t cells[] = {'P', 0x4E, 'Q', 0x4E};
    KlvWinWriteCells(w, 2, 7, cells, 2);
    EXPECT_EQ(Char(5, 10), 'P');
    EXPECT_EQ(Char(5, 11), ' ');
    KlvWinWriteText(w, 3, 0, "below"); // the bottom border row: outside the client
    EXPECT_EQ(Char(6, 3), ' ');
    KlvWinFill(w, static_cast<uint16_t>('.' | 0x2A << 8));
    EXPECT_EQ(Bytes(3, 2, 10), " ........ ");
    EXPECT_EQ(Attr(5, 10), 0x2A);
    EXPECT_EQ(Char(6, 5), ' ');
}

// A child is clipped by its parent's client area.
TEST_F(Paint, ChildOutputIsClippedByTheParent) {
    KLVHANDLE parent = Make(2, 2, 5, 10, kBox);
    KLVWINDOW data{};
    KlvSetupWindowData(0, 4, 6, 10, VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                       &data);
    KLVHANDLE child = KlvCreateWindow(parent, KLVC_CANVAS, parent, KLVHWND_TOP, &data, nullptr);
    ASSERT_NE(child, 0u);
    KlvWinFill(child, static_cast<uint16_t>('c' | 0x07 << 8));
    // Parent client: rows 3-5, columns 3-10; the child starts at column 7.
    EXPECT_EQ(Bytes(3, 6, 6), " cccc ");
    EXPECT_EQ(Char(6, 8), ' ');
}

// Scrolling fills the rows that come free with the fill character in the
// client colour looked up in the scheme, not the index taken as attribute.
TEST_F(Paint, ScrollFillsWithTheSchemeColour) {
    struct Case {
        uint8_t klvClass;
        uint8_t clientColour;
        int index;
    };
    const Case cases[] = {
        {KLVC_CANVAS, 1, 1}, {KLVC_CANVAS, 0, 1}, {KLVC_TEXTVIEW, 0, 98}, {KLVC_CANVAS, 120, 120}};
    for (const Case &c : cases) {
        KlvSelectScheme(8, nullptr);
        KLVWINDOW data{};
        KlvSetupWindowData(2, 2, 4, 10, VISIBLE, 0, '.', ' ', c.clientColour, 0, 0, 0, 0, 0,
                           nullptr, nullptr, &data);
        KLVHANDLE w = KlvCreateWindow(KLVHWND_DESKTOP, c.klvClass, 0, KLVHWND_TOP, &data, nullptr);
        Blank();
        KlvWinWriteText(w, 0, 0, "first");
        KlvWinWriteText(w, 1, 0, "second");
        KlvWinScroll(w, 1);
        EXPECT_EQ(Bytes(2, 2, 6), "second");
        EXPECT_EQ(Bytes(5, 2, 10), "..........");
        EXPECT_EQ(Attr(5, 2), Colour(c.index));
        KlvWinScroll(w, -2);
        EXPECT_EQ(Bytes(2, 2, 3), "...");
        EXPECT_EQ(Bytes(4, 2, 6), "second");
        KlvDestroyWindow(w);
    }
}

TEST_F(Paint, DesktopTitleText) {
    KlvSelectScheme(1, nullptr);
    KlvDesktopTitleText("Tracing", 0);
    // (60 - 34) / 2 = 13: 32 blanks from column 13, the text from 14.
    EXPECT_EQ(Bytes(0, 12, 35), "  Tracing" + std::string(24, ' ') + "  ");
    EXPECT_EQ(Attr(0, 13), Colour(74));
    EXPECT_EQ(Attr(0, 44), Colour(74));
    EXPECT_EQ(Attr(0, 45), 0x07);
    KlvDesktopTitleText("x", 150);
    EXPECT_EQ(Attr(0, 14), Colour(150));
}

TEST_F(Paint, CursorPositionIsClientRelative) {
    KLVHANDLE w = Make(2, 2, 5, 10, kBox);
    KlvSetCursorPos(w, 1, 2);
    EXPECT_EQ(KlCursorRow(), 4);
    EXPECT_EQ(KlCursorColumn(), 5);
    KLVWINREC *r = KlvValidateHandle(w, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cursorRow, 1);
    EXPECT_EQ(r->cursorColumn, 2);
}

// ---- traces -----------------------------------------------------------------------

// A print hook that repaints a window after every text, as the scroll
// buffer's view does.
struct RepaintHook {
    KlPrintHook hook{};
    char buffer[KL_PRINT_BUFSIZE] = {};
    KLVHANDLE window = 0;
    int calls = 0;
    int depth = 0;
    int deepest = 0;
    std::vector<std::string> texts;
};
RepaintHook *g_hook = nullptr;

void RepaintCallback(char *text, uintptr_t) {
    RepaintHook &h = *g_hook;
    h.calls++;
    h.depth++;
    if (h.depth > h.deepest) h.deepest = h.depth;
    h.texts.emplace_back(text);
    if (h.calls < 50) KlvPaintFrame(h.window, 0); // bounded even without a guard
    h.depth--;
}

TEST_F(Paint, PaintingTracesDoNotReenterTheirPrintHook) {
    RepaintHook hook;
    g_hook = &hook;
    hook.window = Make(2, 2, 5, 10, kBox);
    hook.hook.buffer = hook.buffer;
    hook.hook.size = sizeof hook.buffer;
    hook.hook.callback = RepaintCallback;
    hook.hook.active = 1;
    ASSERT_EQ(KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &hook.hook), 1);
    const uint32_t level = KlTraceLevel;
    const int32_t notOnScreen = KlTraceNotOnScreen;
    KlTraceLevel = 901;
    KlTraceNotOnScreen = 0;
    KlvPaintFrame(hook.window, 1);
    KlTraceLevel = level;
    KlTraceNotOnScreen = notOnScreen;
    KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &hook.hook);
    g_hook = nullptr;
    // One trace line (its prefix and its text); the repaint inside the hook
    // printed nothing, so the hook was never entered from inside itself.
    EXPECT_EQ(hook.deepest, 1);
    std::string all;
    for (const std::string &text : hook.texts)
        all += text;
    // The handle in full, whatever its width.
    const std::string expected = "PaintFrame " + std::to_string(hook.window) + " ";
    const size_t at = all.find(expected);
    EXPECT_NE(at, std::string::npos) << all;
    EXPECT_EQ(all.find("PaintFrame", at + 1), std::string::npos) << all;
}

TEST_F(Paint, NoTracesAtOrBelowLevel900) {
    RepaintHook hook;
    g_hook = &hook;
    hook.window = Make(2, 2, 5, 10, kBox);
    hook.hook.buffer = hook.buffer;
    hook.hook.size = sizeof hook.buffer;
    hook.hook.callback = RepaintCallback;
    hook.hook.active = 1;
    KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &hook.hook);
    const uint32_t level = KlTraceLevel;
    const int32_t notOnScreen = KlTraceNotOnScreen;
    KlTraceLevel = 900;
    KlTraceNotOnScreen = 0;
    KlvPaintFrame(hook.window, 1);
    KlTraceLevel = level;
    KlTraceNotOnScreen = notOnScreen;
    KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &hook.hook);
    g_hook = nullptr;
    EXPECT_EQ(hook.calls, 0);
}

} // namespace
