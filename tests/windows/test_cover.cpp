// Overlapping windows: every cell shows the topmost visible window, whatever
// paints in whatever order; handlers that destroy, create and focus windows;
// the library's own messages never lost to a full queue.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "windows/desktop_model.h"
#include "windows_test.h"

namespace {

using deskmodel::Stack;

// The property over random stacks and operations, a few fixed seeds.
TEST(Cover, EveryCellShowsTheTopmostVisibleWindow) {
    std::vector<uint32_t> seeds{1u, 7u, 42u, 1234u};
    if (const char *more = getenv("COVER_SEEDS"))
        for (uint32_t s = 0; s < static_cast<uint32_t>(atoi(more)); s++)
            seeds.push_back(1000 + s);
    for (uint32_t seed : seeds) {
        std::mt19937 random(seed);
        deskmodel::Pick pick = [&random](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        int16_t columns = 80;
        int16_t rows = 25;
        ASSERT_EQ(KlvTestOpen(columns, rows, 20000), 0);
        deskmodel::Background(columns, rows);
        ASSERT_NE(KlvInitDesktop(nullptr, nullptr), 0u);
        for (int step = 0; step < 160; step++) {
            deskmodel::Step(pick, columns, rows);
            if (getenv("COVER_TRACE"))
                fprintf(stderr, "step %d queued %u input %d\n%s", step, KlvQueuedMsgCount(),
                        KlInputPending(), Stack().c_str());
            ASSERT_EQ(KlvTestRun(), 0) << "seed " << seed << " step " << step;
            std::string difference = deskmodel::Difference();
            if (!difference.empty()) {
                ADD_FAILURE() << "seed " << seed << " step " << step << "\n"
                              << Stack() << difference;
                KlvTestClose();
                return;
            }
        }
        KlvTestClose();
        deskmodel::Contents().clear();
    }
}

// A procedure that clears its client and writes a mark there when it paints.
uint32_t MarkProc(KLVHANDLE w, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_PAINT) {
        KlvWinFill(w, static_cast<uint16_t>(' ' | 0x07 << 8));
        KlvWinWriteText(w, 0, 0, "mark");
    }
    return KlvDefWindowProc(w, message, mp1, mp2);
}

std::vector<KLVHANDLE> g_created;
uint32_t CountCreate(KLVHANDLE w, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_CREATE) g_created.push_back(w);
    if (message == WM_PAINT) KlvWinFill(w, static_cast<uint16_t>(' ' | 0x07 << 8));
    return KlvDefWindowProc(w, message, mp1, mp2);
}

} // namespace

// 300 windows: each one paints, the topmost ones too (a queue of 255 lost
// their repaints), and each gets its WM_CREATE.
TEST_F(Desktop, ThreeHundredWindowsAllCreateAndPaint) {
    g_created.clear();
    std::vector<KLVHANDLE> windows;
    for (int i = 0; i < 300; i++) {
        KLVHANDLE w = Make(i % 20, (i * 7) % 70, 4, 10, kFrameStyle, KLVHWND_DESKTOP, CountCreate);
        ASSERT_NE(w, 0u);
        windows.push_back(w);
    }
    EXPECT_GE(KlvQueuedMsgCount(), 300u);
    EXPECT_FALSE(KlvPostMsg(windows[0], WM_USER, 0, 0)); // application posts do fail
    KlvInvalidateAll();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(g_created.size(), 300u);
    // The topmost window shows whole, its frame included.
    const KLVRECT o = Outer(windows.back());
    EXPECT_EQ(Cells(o.top, o.left, 10), "\xda\xb4Title\xc3\xc4\xbf");
    char *reference = KlvTestReference(0);
    char *live = KlvTestSnapshot(0);
    EXPECT_STREQ(live, reference);
    free(reference);
    free(live);
}

// A dialog started while the queue is full still gets WM_INITDLG.
TEST_F(Desktop, DialogStartIsNeverLost) {
    KLVHANDLE w = Make(2, 2, 10, 30, kFrameStyle & ~VISIBLE, KLVHWND_DESKTOP, RecordingProc);
    while (KlvPostMsg(desktop, WM_USER, 0, 0)) {
    }
    SeenLog().clear();
    KlvStartDlg(desktop, desktop, RecordingProc, w, 5);
    EXPECT_TRUE(KlvIsMsgQueued(w, WM_INITDLG));
    Run();
    bool init = false;
    for (const Seen &s : SeenLog())
        init = init || (s.window == w && s.message == WM_INITDLG && s.mp2 == 5);
    EXPECT_TRUE(init);
}

// Posted texts are copied when they are posted.
TEST_F(Desktop, PostedFooterIsCopiedWhenPosted) {
    KLVHANDLE w = Make(5, 10, 8, 30);
    char *text = strdup("posted footer");
    ASSERT_TRUE(KlvPostMsg(w, WM_SETFOOTER, reinterpret_cast<uintptr_t>(text), 0));
    memset(text, 'X', strlen(text));
    free(text);
    Run();
    EXPECT_STREQ(KlvQueryWindowData(w)->footer, "posted footer");
}

// The special handles are resolved when posting: the message is found and
// purged by the window's own handle.
TEST_F(Desktop, PostingResolvesSpecialHandles) {
    KLVHANDLE top = Make(1, 1, 5, 20);
    Run();
    ASSERT_TRUE(KlvPostMsg(KLVHWND_TOP, WM_USER, 0, 0));
    ASSERT_TRUE(KlvPostMsg(KLVHWND_DESKTOP, WM_USER + 1, 0, 0));
    EXPECT_TRUE(KlvIsMsgQueued(top, WM_USER));
    EXPECT_TRUE(KlvIsMsgQueued(desktop, WM_USER + 1));
    EXPECT_TRUE(KlvIsMsgQueued(KLVHWND_DESKTOP, WM_USER + 1));
    KlvPurgeMsgs(top);
    EXPECT_FALSE(KlvIsMsgQueued(top, WM_USER));
    Run();
}

TEST_F(Desktop, AccelKeyOfAHandleThatNamesNoWindowIsRefused) {
    KLVHANDLE w = Make(1, 1, 5, 20);
    KlvDestroyWindow(w);
    EXPECT_EQ(KlvSetAccelKey(w, 'q', 1234), KLVE_HANDLE);
    KLVQMSG m{KLVHWND_DESKTOP, WM_CHAR, 0, 'q'};
    EXPECT_FALSE(KlvTranslateAccel(desktop, &m)); // no global entry appeared
    EXPECT_EQ(KlvSetAccelKey(0, 'q', 1234), KLV_OK);
    EXPECT_TRUE(KlvTranslateAccel(desktop, &m));
}

// Client output of a lower window never spoils the windows above it, and a
// partly covered window repaints its uncovered part.
TEST_F(Desktop, LowerWindowsWriteOnlyWhereTheyShow) {
    KLVHANDLE low = Make(2, 2, 10, 40, kFrameStyle, KLVHWND_DESKTOP, MarkProc);
    KLVHANDLE high = Make(4, 10, 6, 20);
    KLVHANDLE hidden = Make(2, 2, 10, 10, kFrameStyle & ~VISIBLE);
    KlvInvalidateAll();
    Run();
    const std::string highRow = Cells(5, 10, 20);
    KlvWinWriteText(low, 2, 0, std::string(38, '#').c_str());
    EXPECT_EQ(Cells(5, 10, 20), highRow);             // not through the window above
    EXPECT_EQ(Cells(5, 3, 7), std::string(7, '#'));   // a hidden window covers nothing
    EXPECT_EQ(Cells(5, 30, 11), std::string(11, '#')); // right of it
    KlvWinFill(low, static_cast<uint16_t>('.' | 0x07 << 8));
    EXPECT_EQ(Cells(5, 10, 20), highRow);
    // Invalidating everything repaints the partly covered window too.
    KlvInvalidateAll();
    Run();
    EXPECT_EQ(Cells(3, 3, 4), "mark");
    // Its frame shows the parts that nothing covers: the whole bottom row
    // beside the window above, both sides and corners.
    EXPECT_EQ(Cells(11, 2, 1), "\xc0");
    EXPECT_EQ(Cells(11, 41, 1), "\xd9");
    EXPECT_EQ(Cells(2, 41, 1), "\xbf");
    (void)high;
    (void)hidden;
}

namespace {

KLVHANDLE g_victim = 0;
KLVHANDLE g_parent = 0;
uint32_t g_message = 0;

// Destroys the victim when it gets the message.
uint32_t Destroyer(KLVHANDLE w, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == g_message && g_victim != 0) {
        KLVHANDLE victim = g_victim;
        g_victim = 0;
        KlvDestroyWindow(victim);
    }
    return KlvDefWindowProc(w, message, mp1, mp2);
}

uint32_t SelfFocusPainter(KLVHANDLE w, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    uint32_t rc = KlvDefWindowProc(w, message, mp1, mp2);
    if (message == WM_PAINT) KlvSetFocus(w);
    return rc;
}

std::vector<KLVHANDLE> g_refused;
uint32_t CreateOnDestroy(KLVHANDLE w, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_DESTROY) {
        KLVWINDOW data{};
        KlvSetupWindowData(0, 0, 2, 5, VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                           &data);
        g_refused.push_back(KlvCreateWindow(w, KLVC_FRAME, 0, 0, &data, nullptr));
    }
    return KlvDefWindowProc(w, message, mp1, mp2);
}

} // namespace

// A handler may destroy any window from any message; nothing touches freed
// memory (the sanitizer runs check it) and the screen stays right.
TEST_F(Desktop, HandlersDestroyAnyWindow) {
    struct Case {
        const char *name;
        uint32_t message;
        int victim; // 0 the window itself, 1 its parent, 2 the focus window
    };
    const Case cases[] = {
        {"WM_MOVE destroys the parent", WM_MOVE, 1},
        {"WM_SIZE destroys itself", WM_SIZE, 0},
        {"WM_SETFOCUS destroys itself", WM_SETFOCUS, 0},
        {"WM_SETFOCUS destroys the parent", WM_SETFOCUS, 1},
        {"WM_PAINT destroys the parent", WM_PAINT, 1},
        {"WM_SHOW destroys itself", WM_SHOW, 0},
        {"WM_COMMAND destroys the focus", WM_COMMAND, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_parent = Make(2, 2, 12, 40, kFrameStyle | MOVEABLE | SAVEBITS);
        KLVHANDLE child = Make(1, 1, 4, 12, kFrameStyle | HMOVE_HALF | SYNCPAINT, g_parent,
                               Destroyer);
        KLVHANDLE other = Make(6, 20, 4, 12, kFrameStyle, g_parent, Destroyer);
        Run();
        KlvSetFocus(other);
        Run();
        g_message = c.message;
        g_victim = c.victim == 0 ? child : c.victim == 1 ? g_parent : other;
        switch (c.message) {
        case WM_MOVE:
        case WM_SIZE:
            KlvSetWindowPos(g_parent, 2, 1, 4, 0, KLVSWP_MOVE | KLVSWP_SIZE | KLVSWP_RELATIVE);
            break;
        case WM_SETFOCUS:
            KlvSetFocus(child);
            break;
        case WM_PAINT:
            KlvInvalidateWindow(child, 1, 0);
            break;
        case WM_SHOW:
            KlvShowWindow(child, 0);
            break;
        default:
            KlvPostMsg(other, WM_COMMAND, 1, 0);
            break;
        }
        EXPECT_EQ(Run(), 0);
        EXPECT_TRUE(KlvIsWindow(KlvAnchor.focus));
        KlvDestroyWindow(g_parent);
        Run();
        char *reference = KlvTestReference(1);
        char *live = KlvTestSnapshot(1);
        EXPECT_STREQ(live, reference);
        free(reference);
        free(live);
    }
    g_message = 0;
}

TEST_F(Desktop, NoChildForAWindowOnItsWayOut) {
    g_refused.clear();
    KLVHANDLE w = Make(2, 2, 8, 20, kFrameStyle, KLVHWND_DESKTOP, CreateOnDestroy);
    const int32_t before = KlvAnchor.windowCount;
    KlvDestroyWindow(w);
    ASSERT_EQ(g_refused.size(), 1u);
    EXPECT_EQ(g_refused[0], 0u);
    EXPECT_EQ(KlvAnchor.windowCount, before - 1);
}

// A window that paints synchronously on focus and focuses itself while it
// paints ends (it is painted once more, later).
TEST_F(Desktop, SelfFocusWhilePaintingEnds) {
    KLVHANDLE w =
        Make(2, 2, 8, 20, kFrameStyle | SYNCPAINT | FOCUS_PAINT, KLVHWND_DESKTOP, SelfFocusPainter);
    KlvInvalidateWindow(w, 1, 1);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(KlvQueryFocus(), w);
}

// Tab reaches only what the user can see.
TEST_F(Desktop, TabSkipsWindowsInHiddenOrMinimisedAncestors) {
    KLVHANDLE a = Make(1, 1, 8, 20);
    KLVHANDLE hiddenParent = Make(1, 30, 8, 20, kFrameStyle & ~VISIBLE);
    Make(1, 1, 2, 8, kFrameStyle, hiddenParent);
    KLVHANDLE minimised = Make(12, 1, 8, 20, kFrameStyle | MOVEABLE);
    Make(1, 1, 2, 8, kFrameStyle, minimised);
    KLVHANDLE b = Make(12, 40, 8, 20);
    Run();
    KlvSendMsg(minimised, WM_CHAR, 0, KLVK_F12);
    Run();
    ASSERT_TRUE(KlvIsMinimized(minimised, 0));
    EXPECT_EQ(KlvNextFocusWindow(a, 0), minimised);
    EXPECT_EQ(KlvNextFocusWindow(minimised, 0), b);
    // A click where the minimised window's child was reaches the desktop.
    KlvTestMouse(13, 3, 0x1, 0);
    KlvTestMouse(13, 3, 0x0, 0);
    Run();
    EXPECT_NE(KlvQueryFocus(), KlvQueryWindow(b, KLVQW_PREV));
}

// Half-width following has no drift: grown one column at a time ten times,
// shrunk back in one step, the child is where it was.
TEST_F(Desktop, HalfFollowingHasNoDrift) {
    KLVHANDLE parent = Make(2, 2, 10, 40, kFrameStyle | MOVEABLE);
    KLVHANDLE mover = Make(1, 10, 3, 8, VISIBLE | HMOVE_HALF, parent);
    KLVHANDLE sizer = Make(5, 1, 3, 8, VISIBLE | HSIZE_HALF, parent);
    const KLVRECT moverBefore = Outer(mover);
    const KLVRECT sizerBefore = Outer(sizer);
    for (int i = 0; i < 10; i++)
        KlvSetWindowPos(parent, 0, 0, 1, 0, KLVSWP_SIZE | KLVSWP_RELATIVE);
    EXPECT_EQ(Outer(mover).left, moverBefore.left + 5);
    EXPECT_EQ(Outer(sizer).right, sizerBefore.right + 5);
    KlvSetWindowPos(parent, 0, 0, -10, 0, KLVSWP_SIZE | KLVSWP_RELATIVE);
    EXPECT_EQ(Outer(mover), moverBefore);
    EXPECT_EQ(Outer(sizer), sizerBefore);
    Run();
}

// Saved cells put back only what is right: when a window beneath changed
// meanwhile, the windows beneath paint instead.
TEST_F(Desktop, SavedCellsNeverPutBackAStalePicture) {
    KLVHANDLE low = Make(2, 2, 10, 40, kFrameStyle, KLVHWND_DESKTOP, MarkProc);
    KlvInvalidateAll();
    Run();
    KLVHANDLE dialog = Make(4, 6, 5, 20, kFrameStyle | SAVEBITS);
    KlvInvalidateWindow(dialog, 1, 1);
    Run();
    // The window beneath changes its title while the dialog covers it.
    KlvQueryWindowData(low)->title = "Renamed";
    KlvInvalidateWindow(low, 1, 0);
    KlvSetWindowPos(low, 0, 2, 0, 0, KLVSWP_MOVE | KLVSWP_RELATIVE);
    Run();
    KlvDestroyWindow(dialog);
    Run();
    char *reference = KlvTestReference(1);
    char *live = KlvTestSnapshot(1);
    EXPECT_STREQ(live, reference);
    free(reference);
    free(live);
    // A moveable window with saved cells keeps only its own place.
    KLVHANDLE moving = Make(3, 3, 4, 10, kFrameStyle | SAVEBITS | MOVEABLE);
    KLVWINREC *record = KlvValidateHandle(moving, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->savedRect, Outer(moving));
}

namespace {

// A modal dialog as programs make them: saved cells, a shadow, a control.
KLVHANDLE MakeModal() {
    KLVWINDOW data{};
    KlvSetupWindowData(3, 5, 8, 30, (kFrameStyle & ~VISIBLE) | MOVEABLE | SAVEBITS | SHADOW, 0,
                       ' ', ' ', 0, 0, 0, 0, 0, 0, "Dialog", nullptr, &data);
    data.dlgFocusId = 7;
    KLVHANDLE dialog = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, 0, &data, nullptr);
    KLVWINDOW control{};
    KlvSetupWindowData(1, 1, 1, 10, VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, "OK", nullptr, &control);
    KLVHANDLE seven = KlvCreateWindow(dialog, KLVC_FRAME, dialog, 0, &control, nullptr);
    KlvSetWindowUShort(seven, KLVW_ID, 7);
    return dialog;
}

// 'x' destroys the dialog inside its loop.
uint32_t ModalProc(KLVHANDLE w, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_CHAR && mp2 == 'x') return KlvDestroyWindow(w);
    if (message == WM_PAINT) KlvWinFill(w, static_cast<uint16_t>(' ' | 0x07 << 8));
    return KlvDefDlgProc(w, message, mp1, mp2);
}

// 'd' opens the dialog; the client is cleared on every paint.
uint32_t OpenerProc(KLVHANDLE w, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_CHAR && mp2 == 'd') {
        KlvDlgBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, ModalProc, MakeModal(), 0);
        return 0;
    }
    if (message == WM_PAINT) KlvWinFill(w, static_cast<uint16_t>(' ' | 0x07 << 8));
    return KlvDefWindowProc(w, message, mp1, mp2);
}

// Hands the dialog's loop one key (0: the input ends) on its first wait.
int32_t EndingKey(void *user) {
    uint32_t &key = *static_cast<uint32_t *>(user);
    if (key == 0) return 0;
    KlvTestKey(key);
    key = 0;
    return 1;
}

} // namespace

// A modal dialog over a maximised window, ended by its key, by its own
// destruction and by the end of input: once the application's loop is idle,
// or has ended, the screen shows no trace of the dialog.
TEST_F(Desktop, AnEndedDialogLeavesNothingOverAMaximisedWindow) {
    for (uint32_t ending : {static_cast<uint32_t>(KLVK_ESCAPE), static_cast<uint32_t>('x'), 0u}) {
        KLVHANDLE w = Make(5, 10, 8, 30, kFrameStyle | MOVEABLE, KLVHWND_DESKTOP, OpenerProc);
        KlvSetFocus(w);
        KlvTestKey(KLVK_ALT_F10);
        Run();
        ASSERT_EQ(Outer(w), (KLVRECT{0, 0, 79, 24}));
        uint32_t key = ending;
        KlvTestOnIdle(EndingKey, &key);
        KlvTestKey('d');
        // The application's loop; it ends with the input, which may end
        // inside the dialog's loop.
        KLVQMSG m{};
        for (int guard = 0; guard < 10000 && KlvGetMsg(&m); guard++)
            KlvDispatchMsg(&m);
        EXPECT_EQ(m.message, static_cast<uint32_t>(WM_QUIT));
        KlvTestOnIdle(nullptr, nullptr);
        char *reference = KlvTestReference(1);
        char *live = KlvTestSnapshot(1);
        EXPECT_STREQ(live, reference) << "ended by " << ending;
        free(reference);
        free(live);
        reference = KlvTestReference(0);
        live = KlvTestSnapshot(0);
        EXPECT_STREQ(live, reference) << "ended by " << ending;
        free(reference);
        free(live);
        KlAbortReset();
        KlvDestroyWindow(w);
        Run();
    }
}

// Double-width characters under windows above: the lower window writes only
// where it shows, a window edge through a character blanks its halves, the
// shadow darkens them, and closing the window above brings the text back as
// it was, also where its saved cells are put back.
TEST_F(Desktop, WideCharactersUnderWindowsAboveComeBackWhole) {
    KLVHANDLE low = Make(2, 2, 10, 40, kFrameStyle, KLVHWND_DESKTOP, MarkProc);
    KlvInvalidateAll();
    Run();
    const char *wide = "\xe6\xbc\xa2\xe5\xad\x97\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 "
                       "\xe6\xbc\xa2\xe5\xad\x97\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 caf\xc3\xa9";
    for (int16_t row = 2; row < 8; row++)
        KlvWinWriteText(low, row, static_cast<int16_t>(row % 2), wide);
    Run();
    char *before = KlvTestSnapshot(1);
    for (uint32_t extra : {0u, static_cast<uint32_t>(SAVEBITS)}) {
        // Odd columns and a shadow: the edges cut through characters.
        KLVHANDLE above = Make(4, 8, 5, 9, kFrameStyle | SHADOW | extra);
        KlvInvalidateWindow(above, 1, 1);
        Run();
        for (int16_t row = 2; row < 8; row++)
            KlvWinWriteText(low, row, static_cast<int16_t>(row % 2), wide);
        Run();
        char *reference = KlvTestReference(1);
        char *live = KlvTestSnapshot(1);
        EXPECT_STREQ(live, reference) << "with the window above, style " << extra;
        free(reference);
        free(live);
        KlvDestroyWindow(above);
        Run();
        live = KlvTestSnapshot(1);
        EXPECT_STREQ(live, before) << "after the window above, style " << extra;
        free(live);
    }
    free(before);
}
