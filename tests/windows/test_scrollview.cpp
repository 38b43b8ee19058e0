// The scroll-buffer view, headless: stores shorter, taller and wider than the
// view, windows above it, the keys and their edge cases, the position and
// status texts, the colour mode, printing while the desktop runs (into the
// view and the log), and the end of the store with its view.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/klscreen.h"
#include "output/kllog.h"
#include "output/klprint.h"
#include "output/kltrace.h"
#include "windows/klv.h"
#include "windows/klvclass.h"
#include "windows/klvscroll.h"
#include "windows/klvtest.h"

namespace {

constexpr uint32_t kFrame = TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE;

// Keys.
constexpr uint32_t kUp = 328, kDown = 336, kPgUp = 329, kPgDn = 337, kRight = 333, kEnd = 335,
                   kHome = 327, kCtrlEnd = 373, kCtrlHome = 375, kCtrlMinus = 31, kAltF12 = 396;

class ScrollView : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(KlvTestOpen(80, 25, 20000), 0);
        desktop = KlvInitDesktop(nullptr, nullptr);
        ASSERT_NE(desktop, 0u);
        KlvTestRun();
    }
    void TearDown() override {
        if (manualStarted) {
            KlvDestroyWindow(view);
            EXPECT_EQ(KlvScrollBufferQuery(nullptr, nullptr, nullptr), nullptr);
        }
        EXPECT_FALSE(KlvTestTimedOut());
        KlvTestClose();
        EXPECT_EQ(KlvScrollBufferQuery(nullptr, nullptr, nullptr), nullptr);
    }

    // A library view at (row, column) of rows x columns (the last row is the
    // status row) on a store of the given lines and width.
    void Open(int row, int column, int rows, int columns, uint32_t lines, uint32_t width,
              uint32_t style = VISIBLE | BORDERLINES, KLVHANDLE owner = 0,
              KLVWINPROC procedure = nullptr) {
        KLVWINDOW data{};
        KlvSetupWindowData(static_cast<int16_t>(row), static_cast<int16_t>(column),
                           static_cast<int16_t>(rows), static_cast<int16_t>(columns), style, 0, ' ',
                           ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr, &data);
        ASSERT_EQ(
            KlvOpenScrollBuffer(KLVHWND_DESKTOP, owner, &data, procedure, lines, width, &view), 0u);
        record = static_cast<KLVSCROLLVIEW *>(KlvQueryWindowData(view)->control);
        store = record->store;
        record->colourMode = 0; // cells as they are stored
        KlvTestRun();
    }

    // A view made by hand on a store of its own shape, of rows x 80 at row 0.
    void Manual(uint32_t screenLines, uint32_t width, uint32_t total, int rows) {
        KlvSetupScrollView();
        own = KlvScrollBuffer{};
        own.screenLines = screenLines;
        own.width = width;
        own.totalLines = total;
        own.wrap = 1;
        ASSERT_EQ(KlvScrollBufferStart(&own), 0);
        manualStarted = true;
        ownView = KLVSCROLLVIEW{};
        ownView.store = &own;
        KLVWINDOW data{};
        KlvSetupWindowData(0, 0, static_cast<int16_t>(rows), 80, VISIBLE | BORDERLINES, 0, ' ', ' ',
                           0, 0, 0, 0, 0, 0, nullptr, nullptr, &data);
        data.control = &ownView;
        view = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_SCROLLBUF, 0, KLVHWND_TOP, &data, nullptr);
        ASSERT_NE(view, 0u);
        own.view = view;
        ownView.colourMode = 0;
        record = &ownView;
        store = &own;
    }

    // Prints lines "L<n>" numbered from first.
    static void PrintLines(int first, int count) {
        for (int i = first; i < first + count; i++)
            KlPrint("L%d\n", i);
    }

    // Fills every store line with its line number's last digit.
    void FillStore() {
        for (uint32_t line = 0; line < store->totalLines; line++)
            for (uint32_t c = 0; c < store->width; c++) {
                store->cells[static_cast<size_t>(line) * store->width + c] =
                    KL_CELL(c == 0 ? '0' + line % 10 : 'a' + c % 26, 0x07);
            }
    }

    static std::string Row(int row) {
        char buffer[1024];
        KlvTestScreenLine(static_cast<int16_t>(row), buffer, sizeof buffer);
        return buffer;
    }
    static uint8_t Char(int row, int column) {
        return KlvTestCell(static_cast<int16_t>(row), static_cast<int16_t>(column), nullptr);
    }
    static uint8_t Attr(int row, int column) {
        uint8_t attribute = 0;
        KlvTestCell(static_cast<int16_t>(row), static_cast<int16_t>(column), &attribute);
        return attribute;
    }
    // The character bytes of a row from a column.
    static std::string Text(int row, int column, int count) {
        std::string out;
        for (int c = column; c < column + count; c++)
            out.push_back(static_cast<char>(Char(row, c)));
        return out;
    }
    // The status row of the view (its last client row).
    std::string Status() {
        KLVRECT client{};
        KlvQueryWindowRect(view, 0, &client);
        return Row(client.bottom);
    }
    uint32_t Key(uint32_t key) { return KlvScrollBufferKey(view, 0, key); }
    bool PaintQueued() { return KlvIsMsgQueued(view, WM_PAINT) != 0; }

    KLVHANDLE desktop = 0;
    KLVHANDLE view = 0;
    KLVSCROLLVIEW *record = nullptr;
    KlvScrollBuffer *store = nullptr;
    KlvScrollBuffer own{};
    KLVSCROLLVIEW ownView{};
    bool manualStarted = false;
};

TEST_F(ScrollView, PrintedTextLandsInTheViewWithItsColours) {
    Open(0, 0, 11, 80, 100, 80);
    KlPrint("%sHi%s there\n", KL_COL(0x1E), KL_RESET);
    KlvTestRun();
    // The store's live area is the view's ten text rows; the first text goes
    // to its first row, which the view shows at the top.
    EXPECT_EQ(Row(0).substr(0, 8), "Hi there");
    EXPECT_EQ(Attr(0, 0), 0x1E);
    EXPECT_EQ(Attr(0, 1), 0x1E);
    EXPECT_EQ(Attr(0, 3), 0x07);
    PrintLines(1, 30);
    KlvTestRun();
    // The view follows the output: the newest line above the cursor's empty
    // bottom row.
    EXPECT_EQ(Row(8).substr(0, 4), "L30 ");
    EXPECT_EQ(Row(0).substr(0, 4), "L22 ");
    EXPECT_EQ(Row(9), std::string(80, ' '));
}

TEST_F(ScrollView, PrintingIsCoalescedIntoOneQueuedRepaint) {
    Open(0, 0, 11, 80, 200, 80);
    PrintLines(1, 500);
    // However many lines came, at most one repaint waits in the queue.
    EXPECT_TRUE(PaintQueued());
    EXPECT_LE(KlvQueuedMsgCount(), 2u);
    KlvTestRun();
    EXPECT_EQ(Row(8).substr(0, 4), "L500");
}

// A loop that prints and never waits for input still sees its output: once
// the last repaint is long enough ago, a printed text repaints at once.
TEST_F(ScrollView, PrintingRepaintsWithoutTheMessageLoop) {
    Open(0, 0, 11, 80, 200, 80);
    for (int i = 0; i < 3; i++) {
        usleep((KLV_SCROLL_REPAINT_MS + 20) * 1000);
        KlPrint("pass %d\n", i);
        EXPECT_EQ(Row(i).substr(0, 6), "pass " + std::to_string(i)) << i;
    }
}

// Painting traced into the scroll buffer: each paint prints a trace line,
// which must not ask for another paint without end.
TEST_F(ScrollView, TracedPaintingEnds) {
    Open(0, 0, 11, 80, 200, 80);
    const uint32_t level = KlTraceLevel;
    const auto onScreen = KlTraceNotOnScreen;
    KlTraceLevel = 1000;
    KlTraceNotOnScreen = 0;
    KlvInvalidateAll();
    const int32_t run = KlvTestRun();
    KlTraceLevel = level;
    KlTraceNotOnScreen = onScreen;
    EXPECT_EQ(run, 0);
    EXPECT_FALSE(PaintQueued());
}

TEST_F(ScrollView, PrintedTextReachesTheLogToo) {
    char dir[] = "/tmp/kelvra-scrollview-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/view.log";
    ASSERT_TRUE(KlLogOpen(log.c_str(), 0));
    Open(0, 0, 11, 80, 100, 80);
    KlPrint("%sred%s line\n", KL_COL(0x0C), KL_RESET);
    KlvTestRun();
    KlLogOpen("", 0);
    EXPECT_EQ(Row(0).substr(0, 8), "red line");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("red line"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find('\x1b'), std::string::npos);
    unlink(log.c_str());
    rmdir(dir);
}

// The view's rows below the store's last line, and columns right of its
// width, show never-written cells; nothing is read outside the store (the
// sanitizers watch the cells).
TEST_F(ScrollView, StoreShorterAndNarrowerThanTheView) {
    Manual(5, 30, 5, 21);
    FillStore();
    KlvPaintScrollBuffer(view);
    for (int row = 0; row < 5; row++) {
        EXPECT_EQ(Char(row, 0), '0' + row) << row;
        EXPECT_EQ(Char(row, 29), 'a' + 29 % 26) << row;
        EXPECT_EQ(Char(row, 30), 0) << row;
        EXPECT_EQ(Attr(row, 79), 0) << row;
    }
    for (int row = 5; row < 20; row++)
        EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
    // Nothing to scroll: every key that would scroll changes nothing.
    for (uint32_t key : {kDown, kPgDn, kCtrlEnd, kRight, kEnd}) {
        EXPECT_EQ(Key(key), 0u) << key;
        EXPECT_FALSE(PaintQueued()) << key;
    }
    EXPECT_EQ(record->topLine, 0u);
    EXPECT_EQ(record->leftColumn, 0);
}

TEST_F(ScrollView, StoreTallerAndWiderThanTheView) {
    Manual(10, 120, 50, 11);
    FillStore();
    record->topLine = 40;
    KlvPaintScrollBuffer(view);
    EXPECT_EQ(Char(0, 0), '0');
    EXPECT_EQ(Char(9, 0), '9');
    EXPECT_EQ(Char(0, 79), 'a' + 79 % 26);
    // Right by one column, End by a view width up to the store's width.
    EXPECT_EQ(Key(kRight), 0u);
    KlvTestRun();
    EXPECT_EQ(record->leftColumn, 1);
    EXPECT_EQ(Char(0, 0), 'a' + 1);
    Key(kEnd);
    EXPECT_EQ(record->leftColumn, 40);
    EXPECT_EQ(record->leftLimit, 40);
    Key(kEnd);
    EXPECT_EQ(record->leftColumn, 40);
    KlvTestRun();
    EXPECT_EQ(Char(0, 79), 'a' + 119 % 26);
    // The position counts the view's ten rows and shows the column.
    EXPECT_NE(Status().find("Lines   10"
                            "\u2500\u2500"
                            "Col  40"),
              std::string::npos)
        << Status();
    Key(kHome);
    EXPECT_EQ(record->leftColumn, 0);
}

TEST_F(ScrollView, PositionCountsTheViewsRowsNotTheStoresScreenLines) {
    // A live area of 20 lines under a view of 10 text rows.
    Manual(20, 80, 100, 11);
    store->firstUsedLine = 0;
    record->topLine = 30;
    KlvScrollViewStatus(view, "", 0);
    // Rows 30 to 39 show: the line below the view is the 40th.
    EXPECT_NE(Status().find("Line   40 of  100"), std::string::npos) << Status();
}

TEST_F(ScrollView, EdgeCasesOfTheKeys) {
    Open(0, 0, 21, 80, 100, 80); // 20 text rows
    PrintLines(1, 99);           // the 99 lines and the cursor's row fill the store
    KlvTestRun();
    ASSERT_EQ(store->firstUsedLine, 0u);
    EXPECT_EQ(record->topLine, 80u);
    EXPECT_NE(Status().find("Lines  100"), std::string::npos) << Status();
    // The marker shows beside a short status text.
    KlvScrollViewStatus(view, "x", 0);
    EXPECT_NE(Status().find("<PgUp>\u2500Bottom"), std::string::npos) << Status();

    Key(kCtrlMinus);
    EXPECT_EQ(record->topLine, 0u);
    Key(kCtrlEnd);
    EXPECT_EQ(record->topLine, 80u);
    EXPECT_EQ(record->topLimit, 80u);
    Key(kCtrlHome);
    EXPECT_EQ(record->topLine, 0u);
    Key(kPgDn);
    EXPECT_EQ(record->topLine, 20u);
    KlvTestRun();
    EXPECT_EQ(Row(0).substr(0, 3), "L21");
    EXPECT_NE(Status().find("Line   40 of  100"), std::string::npos) << Status();

    record->topLine = 5;
    EXPECT_EQ(Key(kPgUp), 0u); // the invalidation's result
    EXPECT_EQ(record->topLine, 0u);
    KlvTestRun();
    KlvScrollViewStatus(view, "x", 0);
    EXPECT_NE(Status().find("At-Top\u2500<PgDn>"), std::string::npos) << Status();
    // At 0, PgUp and Up change nothing and repaint nothing.
    EXPECT_EQ(Key(kPgUp), 0u);
    EXPECT_EQ(Key(kUp), 0u);
    EXPECT_FALSE(PaintQueued());
    EXPECT_EQ(record->topLine, 0u);
}

TEST_F(ScrollView, CtrlHomeGoesToTheOldestOutputWithinTheTopLimit) {
    // Output shorter than the store: the oldest printed line comes to the top.
    Open(0, 0, 11, 80, 100, 80); // 10 text rows, live area of 10 lines
    PrintLines(1, 30);
    KlvTestRun();
    ASSERT_EQ(store->firstUsedLine, 69u);
    Key(kCtrlHome);
    EXPECT_EQ(record->topLine, 69u);
    KlvTestRun();
    EXPECT_EQ(Row(0).substr(0, 3), "L1 ");
    EXPECT_EQ(Row(9).substr(0, 4), "L10 ");
}

TEST_F(ScrollView, CtrlHomeInAViewTallerThanTheLiveAreaShowsEveryUsedLine) {
    // A live area of 10 lines under a view of 20 text rows (a view that grew):
    // the first used line (40) lies past the top limit (30). The view stops at
    // the limit, showing the used lines down to the newest, and Down, PgDn and
    // Ctrl+End change nothing from there.
    Manual(10, 80, 50, 21);
    FillStore();
    ASSERT_EQ(store->firstUsedLine, 40u);
    Key(kCtrlMinus);
    ASSERT_EQ(record->topLine, 0u);
    Key(kCtrlHome);
    EXPECT_EQ(record->topLine, 30u);
    EXPECT_EQ(record->topLimit, 30u);
    KlvTestRun();
    EXPECT_EQ(Char(19, 0), '9') << "the store's last line on the view's last row";
    for (uint32_t key : {kDown, kPgDn, kCtrlEnd}) {
        EXPECT_EQ(Key(key), 0u) << key;
        EXPECT_FALSE(PaintQueued()) << key;
        EXPECT_EQ(record->topLine, 30u) << key;
    }
}

TEST_F(ScrollView, EmptyPositionText) {
    Open(0, 0, 11, 80, 100, 80);
    Key(kCtrlMinus); // above every line that took part in output
    KlvTestRun();
    EXPECT_NE(Status().find("Empty    0 of  100"), std::string::npos) << Status();
}

TEST_F(ScrollView, StatusTextsAndTheTopBottomMarker) {
    Open(0, 0, 11, 80, 100, 80);
    KlvSetFocus(view);
    KlvTestRun();
    EXPECT_NE(Status().find("TAB to switch back"), std::string::npos) << Status();
    KlvScrollViewStatus(view, "Searching", 0);
    EXPECT_EQ(Text(10, 20, 9), "Searching");
    EXPECT_EQ(Attr(10, 20), KlvSchemeAttribute(KLVCI_SCROLL_TEXT_ACTIVE));
    EXPECT_EQ(Attr(10, 0), KlvSchemeAttribute(KLVCI_SCROLL_ROW_ACTIVE));
    EXPECT_NE(Status().find("Bottom"), std::string::npos) << Status();
    // A text as long as the client width less 36 hides the marker; one of
    // any length is cut to the status buffer.
    KlvScrollViewStatus(view, std::string(44, 'x').c_str(), 0);
    EXPECT_EQ(Status().find("Bottom"), std::string::npos) << Status();
    const std::string huge(5000, 'y');
    KlvScrollViewStatus(view, huge.c_str(), 0);
    EXPECT_EQ(strlen(record->statusText), KLV_STATUS_SIZE - 1u);
    EXPECT_EQ(Text(10, 20, 60), std::string(60, 'y'));
    // The next input event brings the help back.
    KlvScrollViewStatus(view, "Searching", 0);
    KlvTestKey(KL_KEY_WAKEUP);
    KlvTestRun();
    EXPECT_NE(Status().find("TAB to switch back"), std::string::npos) << Status();
    EXPECT_EQ(record->statusText[0], 0);
    // Without the status flag only the position is kept up to date.
    KlvSetScrollStatus(0);
    KlvScrollStatusText("find: abc", 0);
    EXPECT_EQ(Text(10, 12, 9), "find: abc");
    EXPECT_EQ(Attr(10, 12), KlvSchemeAttribute(KLVCI_SCROLL_STATUS));
    KlvSetScrollStatus(1);
    EXPECT_EQ(KlvAnchor.scrollStatus, 1);
}

// The status field reaches hook slot 0 as a pointer in mp2, whole on a
// 64-bit system.
TEST_F(ScrollView, StatusFieldSignalsHookZeroWithItsAddress) {
    Open(0, 0, 11, 80, 100, 80);
    static uintptr_t signalled = 0;
    signalled = 0;
    KLVWINDOW data{};
    KlvSetupWindowData(12, 0, 3, 20, kFrame, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                       &data);
    KLVHANDLE hook =
        KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, 0, &data,
                        [](KLVHANDLE w, uint32_t m, uintptr_t mp1, uintptr_t mp2) -> uint32_t {
                            if (m == WM_HOOKEVENT && mp1 == 0) signalled = mp2;
                            return KlvDefWindowProc(w, m, mp1, mp2);
                        });
    ASSERT_EQ(KlvRegisterHook(0, hook), 0u);
    KlvScrollStatusText("incremental", 0);
    EXPECT_EQ(Text(10, 12, 11), "incremental");
    KlvTestRun();
    ASSERT_NE(signalled, 0u);
    const std::string field(reinterpret_cast<const char *>(signalled));
    EXPECT_EQ(field.substr(0, 11), "incremental");
    EXPECT_EQ(field.size(), 80u - 27u); // the field's width with the status flag on
}

// Printed UTF-8 shows as characters; status texts are UTF-8 placed and cut
// by screen columns, and the field reaches the hook in UTF-8.
TEST_F(ScrollView, Utf8OutputAndStatusTexts) {
    Open(0, 0, 11, 40, 100, 80);
    KlPrint("Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac\n");
    KlPrint("%s\n", std::string(19, '-').append("\xe6\x97\xa5\xe6\x9c\xac").c_str());
    KlvTestRun();
    EXPECT_EQ(Row(0).substr(0, 18), "Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac");
    // Scrolled sideways to column 20, the right half of the first wide
    // character of the second line: a blank at the view's left edge.
    for (int i = 0; i < 20; i++)
        Key(333); // k_RIGHT
    KlvTestRun();
    EXPECT_EQ(Row(1).substr(0, 5), " \xe6\x9c\xac ");
    static uintptr_t signalled = 0;
    signalled = 0;
    KLVWINDOW data{};
    KlvSetupWindowData(12, 0, 3, 20, kFrame, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                       &data);
    KLVHANDLE hook =
        KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, 0, &data,
                        [](KLVHANDLE w, uint32_t m, uintptr_t mp1, uintptr_t mp2) -> uint32_t {
                            if (m == WM_HOOKEVENT && mp1 == 0) signalled = mp2;
                            return KlvDefWindowProc(w, m, mp1, mp2);
                        });
    ASSERT_EQ(KlvRegisterHook(0, hook), 0u);
    // A field of 40 - 27 = 13 columns: the sixth wide character is cut.
    KlvScrollStatusText("x\xc5\x82\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad"
                        "\xe3\x82\xb9\xe3\x83\x88",
                        0);
    KlvTestRun();
    ASSERT_NE(signalled, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(signalled),
                 "x\xc5\x82\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad"
                 " ");
    KlvScrollViewStatus(view, "\xce\xbb \xc3\xa9t\xc3\xa9", 0);
    EXPECT_NE(Status().find("\xce\xbb \xc3\xa9t\xc3\xa9"), std::string::npos);
}

TEST_F(ScrollView, FrameOverTheMiddlePaintsBothSidesNeverOverIt) {
    Open(0, 0, 21, 80, 100, 80);
    KLVWINDOW data{};
    KlvSetupWindowData(5, 20, 8, 30, kFrame, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, "Over", nullptr, &data);
    KLVHANDLE frame = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, KLVHWND_TOP, &data, nullptr);
    ASSERT_NE(frame, 0u);
    KlvInvalidateWindow(frame, 1, 0);
    KlvTestRun();
    for (int i = 0; i < 60; i++)
        KlPrint("%s\n", std::string(80, static_cast<char>('A' + i % 26)).c_str());
    KlvTestRun();
    KlvPaintScrollBuffer(view);
    for (int row = 5; row <= 12; row++) {
        const char shown = static_cast<char>(Char(row, 0));
        EXPECT_GE(shown, 'A') << row;
        EXPECT_EQ(Char(row, 19), Char(row, 0)) << row;
        EXPECT_EQ(Char(row, 50), Char(row, 0)) << row;
        EXPECT_EQ(Char(row, 79), Char(row, 0)) << row;
        for (int c = 20; c < 50; c++)
            ASSERT_NE(Char(row, c), Char(row, 0)) << row << "," << c;
    }
    // The frame's borders are intact.
    EXPECT_EQ(Char(5, 20), 0xDA);
    EXPECT_EQ(Char(12, 49), 0xD9);
}

TEST_F(ScrollView, WindowOverTheStatusRowLeavesTheRestUpToDate) {
    Open(0, 0, 21, 80, 100, 80);
    KLVWINDOW data{};
    KlvSetupWindowData(18, 2, 4, 10, kFrame, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                       &data);
    KLVHANDLE frame = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, KLVHWND_TOP, &data, nullptr);
    ASSERT_NE(frame, 0u);
    KlvInvalidateWindow(frame, 1, 0);
    KlvTestRun();
    KlvScrollViewStatus(view, "now", 0);
    EXPECT_EQ(Text(20, 20, 3), "now");
    EXPECT_EQ(Char(20, 2), 0xB3); // the frame's side, not the position text
}

TEST_F(ScrollView, ScrolledBackViewKeepsItsTextWhileOutputGoesOn) {
    Open(0, 0, 11, 80, 50, 80);
    PrintLines(1, 60);
    KlvTestRun();
    Key(kPgUp);
    KlvTestRun();
    const std::string top = Row(0);
    PrintLines(61, 5);
    KlvTestRun();
    EXPECT_EQ(Row(0), top);
    Key(kCtrlEnd);
    KlvTestRun();
    EXPECT_EQ(Row(8).substr(0, 3), "L65");
}

TEST_F(ScrollView, EscapeGoesToTheOwnerWithoutACommandLine) {
    KLVWINDOW data{};
    KlvSetupWindowData(0, 0, 5, 20, kFrame, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr, &data);
    static std::vector<uint32_t> keys;
    keys.clear();
    KLVWINPROC ownerProc = [](KLVHANDLE w, uint32_t m, uintptr_t mp1, uintptr_t mp2) -> uint32_t {
        if (m == WM_CHAR) keys.push_back(static_cast<uint32_t>(mp2));
        return m == WM_CHAR ? 0 : KlvDefWindowProc(w, m, mp1, mp2);
    };
    KLVHANDLE owner = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, 0, &data, ownerProc);
    Open(5, 0, 11, 80, 100, 80, VISIBLE | BORDERLINES, owner);
    KlvSetFocus(view);
    KlvTestKey(27);
    KlvTestKey('x');
    KlvTestRun();
    EXPECT_EQ(keys, (std::vector<uint32_t>{27, 'x'}));

    // With a command line, Esc moves the focus there and stops.
    KlvSetupWindowData(20, 0, 1, 40, VISIBLE | KLV_ENTRY_COMMANDLINE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0,
                       nullptr, nullptr, &data);
    KLVHANDLE line = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_ENTRYFIELD, 0, 0, &data,
                                     [](KLVHANDLE w, uint32_t m, uintptr_t mp1, uintptr_t mp2) {
                                         return KlvDefWindowProc(w, m, mp1, mp2);
                                     });
    KlvTestRun();
    ASSERT_EQ(KlvAnchor.commandLine, line);
    KlvSetFocus(view);
    keys.clear();
    KlvTestKey(27);
    KlvTestRun();
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(KlvQueryFocus(), line);
}

TEST_F(ScrollView, ColourModeFromTheKeysAndTheScheme) {
    Open(0, 0, 11, 80, 100, 80);
    KlPrint("%sX%s\n", KL_COL(0x07), KL_RESET);
    KlvSetFocus(view);
    KlvTestRun();
    record->colourMode = 0;
    KlvInvalidateWindow(view, 1, 0);
    KlvTestRun();
    EXPECT_EQ(Attr(0, 0), 0x07);
    EXPECT_FALSE(KlvScrollColourTest(KLV_SCROLL_INVERT));
    KlvTestKey(kAltF12);
    KlvTestRun();
    EXPECT_EQ(record->colourMode, 1u);
    EXPECT_TRUE(KlvScrollColourTest(KLV_SCROLL_INVERT));
    EXPECT_NE(Attr(0, 0), 0x07);
    KlvSetScrollColourMode(KLV_SCROLL_BLUEBG);
    KlvInvalidateWindow(view, 1, 0);
    KlvTestRun();
    EXPECT_EQ(Attr(0, 0) & 0x70, 0x10);
    // A scheme brings its own colour mode.
    KlvSelectScheme(KLV_SCHEME_NEXT, nullptr);
    EXPECT_EQ(record->colourMode, static_cast<uint32_t>(KlvQueryScheme()->scrollColour) & 7);
    KlvSelectScheme(KLV_SCHEME_PREVIOUS, nullptr);
}

TEST_F(ScrollView, HiddenViewPaintsNothing) {
    Open(0, 0, 11, 80, 100, 80);
    KlvShowWindow(view, 0);
    KlvTestRun();
    const std::string before = Row(0) + Row(10);
    KlPrint("hidden\n");
    KlvTestRun();
    KlvPaintScrollBuffer(view);
    KlvScrollViewStatus(view, "status", 0);
    KlvScrollStatusText("field", 0);
    EXPECT_EQ(Row(0) + Row(10), before);
    KlvShowWindow(view, 1);
    KlvTestRun();
    EXPECT_EQ(Row(0).substr(0, 6), "hidden");
}

TEST_F(ScrollView, TheStoreEndsWithItsView) {
    Open(0, 0, 11, 80, 100, 80);
    EXPECT_EQ(KlvAnchor.scrollBuffer, view);
    EXPECT_EQ(KlvOpenScrollBuffer(KLVHWND_DESKTOP, 0, nullptr, nullptr, 0, 0, nullptr), 217u);
    EXPECT_EQ(KlvCloseScrollBuffer(), 0u);
    EXPECT_EQ(KlvAnchor.scrollBuffer, 0u);
    EXPECT_EQ(KlvScrollBufferQuery(nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(KlvIsWindow(view));
    EXPECT_EQ(KlvCloseScrollBuffer(), KLVE_HANDLE);
    // A new one can start, and the desktop's end ends it too.
    KLVHANDLE again = 0;
    EXPECT_EQ(KlvOpenScrollBuffer(KLVHWND_DESKTOP, 0, nullptr, nullptr, 0, 0, &again), 0u);
    EXPECT_NE(KlvScrollBufferQuery(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(KlvScrollBufferKey(0, 0, kUp), KLVE_HANDLE);
}

// A second view replaces the first as the registered one; destroying it
// clears the registration, and the first keeps its store.
TEST_F(ScrollView, SecondViewReplacesTheRegistration) {
    Open(0, 0, 11, 80, 100, 80);
    KLVHANDLE first = view;
    KLVSCROLLVIEW second{};
    second.store = store;
    KLVWINDOW data{};
    KlvSetupWindowData(12, 0, 6, 80, VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                       &data);
    data.control = &second;
    KLVHANDLE other =
        KlvCreateWindow(KLVHWND_DESKTOP, KLVC_SCROLLBUF, 0, KLVHWND_TOP, &data, nullptr);
    ASSERT_NE(other, 0u);
    EXPECT_EQ(KlvAnchor.scrollBuffer, other);
    ASSERT_NE(second.statusText, nullptr);
    EXPECT_EQ(KlvDestroyWindow(other), 0u);
    EXPECT_EQ(second.statusText, nullptr);
    EXPECT_EQ(KlvAnchor.scrollBuffer, 0u);
    // The store goes on with the view it repaints.
    EXPECT_EQ(KlvScrollBufferQuery(nullptr, nullptr, nullptr), store);
    KlPrint("still here\n");
    KlvTestRun();
    EXPECT_EQ(Row(0).substr(0, 10), "still here");
    EXPECT_EQ(KlvCloseScrollBuffer(), 0u);
    EXPECT_FALSE(KlvIsWindow(first));
    EXPECT_EQ(KlvScrollBufferQuery(nullptr, nullptr, nullptr), nullptr);
}

// A view that fills the desktop follows the terminal's size; a smaller
// terminal keeps its top line inside the store.
TEST_F(ScrollView, ViewAtTheNewestLinesStaysThereWhenTheTerminalShrinks) {
    KLVHANDLE opened = 0;
    ASSERT_EQ(KlvOpenScrollBuffer(KLVHWND_DESKTOP, 0, nullptr, nullptr, 200, 0, &opened), 0u);
    view = opened;
    record = static_cast<KLVSCROLLVIEW *>(KlvQueryWindowData(view)->control);
    PrintLines(1, 150);
    KlvTestRun();
    ASSERT_EQ(Row(22).substr(0, 5), "L150 "); // 24 text rows, the cursor's row last
    KlvTestResize(80, 40);
    KlvTestRun();
    EXPECT_EQ(Row(37).substr(0, 5), "L150 ");
    KlvTestResize(80, 25);
    KlvTestRun();
    EXPECT_EQ(record->topLine, 200u - 24u);
    EXPECT_EQ(Row(22).substr(0, 5), "L150 ");
    PrintLines(151, 5);
    KlvTestRun();
    EXPECT_EQ(Row(22).substr(0, 5), "L155 ") << "the view follows the output";
    // A view scrolled back keeps its place.
    Key(kPgUp);
    const uint32_t back = record->topLine;
    KlvTestResize(80, 20);
    KlvTestRun();
    EXPECT_EQ(record->topLine, back);
}

TEST_F(ScrollView, ViewFollowsTheTerminalSize) {
    KLVHANDLE opened = 0;
    ASSERT_EQ(KlvOpenScrollBuffer(KLVHWND_DESKTOP, 0, nullptr, nullptr, 30, 0, &opened), 0u);
    view = opened;
    record = static_cast<KLVSCROLLVIEW *>(KlvQueryWindowData(view)->control);
    PrintLines(1, 40);
    KlvTestRun();
    KlvTestResize(100, 10);
    KlvTestRun();
    KLVRECT client{};
    KlvQueryWindowRect(view, 0, &client);
    EXPECT_EQ(client.right, 99);
    EXPECT_EQ(client.bottom, 9);
    EXPECT_LE(record->topLine, 30u - 9u);
    EXPECT_NE(Row(9).find("Line"), std::string::npos) << Row(9);
    KlvTestResize(60, 40);
    KlvTestRun();
    KlvQueryWindowRect(view, 0, &client);
    EXPECT_EQ(client.bottom, 39);
    EXPECT_EQ(record->topLine, 0u); // taller than the store
    EXPECT_EQ(Row(38), std::string(60, ' '));
}

TEST(ScrollViewNoDesktop, OpenNeedsADesktop) {
    EXPECT_EQ(KlvOpenScrollBuffer(KLVHWND_DESKTOP, 0, nullptr, nullptr, 0, 0, nullptr),
              KLVE_HANDLE);
    KlvScrollStatusText("nothing", 0);
    KlvSetScrollStatus(0);
    EXPECT_FALSE(KlvScrollColourTest(7));
}

} // namespace
