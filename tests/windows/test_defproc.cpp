// The default window procedure: keyboard modes, minimise, maximise and
// restore, mouse dragging and clicks, Tab cycling, the global keys, footers,
// help, class key handlers, terminal resizes.
#include <algorithm>
#include <cstring>

#include "console/klscreen.h"
#include "output/kltrace.h"
#include "windows_test.h"

namespace {

// The frame style plus MOVEABLE, for windows that the default procedure's move, size, minimise and
// maximise keys are expected to act on.
constexpr uint32_t kMoveable = kFrameStyle | MOVEABLE;

// Builds an expected rectangle from r in the order left, top, right, bottom. The whole rectangle
// moves by dc columns and dr rows, and the right and bottom edges then move a further dw and dh.
// For example, {10,5,39,12} with dc 3, dr 1, dw -2 and dh 1 gives {13,6,40,13}. Each sum is cast
// back to int16_t because the arithmetic is done in int and brace initialisation refuses
// narrowing.
KLVRECT Shifted(const KLVRECT &r, int dc, int dr, int dw = 0, int dh = 0) {
    return KLVRECT{static_cast<int16_t>(r.left + dc), static_cast<int16_t>(r.top + dr),
                   static_cast<int16_t>(r.right + dc + dw),
                   static_cast<int16_t>(r.bottom + dr + dh)};
}

// A window with no footer holds a null pointer here. It is mapped to an empty string because
// constructing std::string from null is undefined, and the tests compare against "".
std::string Footer(KLVHANDLE w) {
    const char *f = KlvQueryWindowData(w)->footer;
    return f ? f : "";
}

// Only queues the keys in order, through KlvTestKey. Nothing is handled until the test calls Run.
void Keys(std::initializer_list<uint32_t> keys) {
    for (uint32_t k : keys)
        KlvTestKey(k);
}

} // namespace

// Alt+M enters move mode. The three Right presses and one Down press give the expected shift of 3
// columns and 1 row through Shifted(start, 3, 1).
TEST_F(Desktop, KeyboardMoveMode) {
    KLVHANDLE w = Make(5, 10, 8, 30, kMoveable, KLVHWND_DESKTOP, RecordingProc);
    KlvSetFocus(w);
    const KLVRECT start = Outer(w);
    Keys({KLVK_ALT_M, KLVK_RIGHT, KLVK_RIGHT, KLVK_RIGHT, KLVK_DOWN});
    Run();
    EXPECT_EQ(KlvAnchor.interactiveMode, KLV_MODE_MOVE);
    EXPECT_EQ(Footer(desktop), "Use arrow keys to MOVE window; insert=SIZE, ENTER=end");
    EXPECT_EQ(Outer(w), Shifted(start, 3, 1));
    // While the mode lasts the window's own procedure is bypassed.
    SeenLog().clear();
    // A posted WM_USER is dispatched while the mode is active, yet RecordingProc logs nothing,
    // because the default handling takes the message first.
    KlvPostMsg(w, WM_USER, 0, 0);
    Run();
    EXPECT_TRUE(SeenLog().empty());
    // Home and PgUp send the window to the left and top edges, where the client's left and top are
    // expected at 0. Enter then ends the mode and clears the desktop footer.
    Keys({KLVK_HOME, KLVK_PGUP, KLVK_ENTER});
    Run();
    EXPECT_EQ(Client(w).left, 0);
    EXPECT_EQ(Client(w).top, 0);
    EXPECT_EQ(KlvAnchor.interactiveMode, KLV_MODE_NONE);
    EXPECT_TRUE(SeenOf(w, WM_CHAR).empty()); // Enter ended the mode and went no further
    EXPECT_EQ(Footer(desktop), "");
}

// A key that is not one of the mode's keys ends the mode and still reaches the window. The
// recorded WM_CHAR list therefore holds Alt+M itself as well as 'q'.
TEST_F(Desktop, AnotherKeyEndsTheModeAndIsDeliveredNormally) {
    KLVHANDLE w = Make(5, 10, 8, 30, kMoveable, KLVHWND_DESKTOP, RecordingProc);
    KlvSetFocus(w);
    Keys({KLVK_ALT_M, 'q'});
    Run();
    EXPECT_EQ(KlvAnchor.interactiveMode, KLV_MODE_NONE);
    EXPECT_EQ(SeenOf(w, WM_CHAR),
              (std::vector<Seen>{{w, WM_CHAR, 0, KLVK_ALT_M}, {w, WM_CHAR, 0, 'q'}}));
    Keys({KLVK_ALT_M, KLVK_F1}); // translated into WM_HELP: the mode ends first
    Run();
    EXPECT_EQ(KlvAnchor.interactiveMode, KLV_MODE_NONE);
    EXPECT_EQ(SeenOf(w, WM_HELP).size(), 1u);
}

// Insert switches move mode to size mode. One Left press narrows the window by two columns and one
// Down press adds a row, so the expectation is Shifted(start, 0, 0, -2, 1).
TEST_F(Desktop, KeyboardSizeMode) {
    KLVHANDLE w = Make(5, 10, 8, 30, kMoveable);
    KlvSetFocus(w);
    const KLVRECT start = Outer(w);
    Keys({KLVK_ALT_M, KLVK_INSERT, KLVK_LEFT, KLVK_DOWN});
    Run();
    EXPECT_EQ(KlvAnchor.interactiveMode, KLV_MODE_SIZE);
    EXPECT_EQ(Footer(desktop), "Use arrow keys to SIZE window; insert=MOVE, ENTER=end");
    EXPECT_EQ(Outer(w), Shifted(start, 0, 0, -2, 1));
    // Home and PgUp shrink the window to its smallest size, a client 8 columns wide and 1 row
    // high.
    Keys({KLVK_HOME, KLVK_PGUP});
    Run();
    EXPECT_EQ(Client(w).right - Client(w).left + 1, 8);
    EXPECT_EQ(Client(w).bottom - Client(w).top + 1, 1);
    // End and PgDn grow the window to the screen's last column and row. Insert toggles back to
    // move mode and Escape ends the mode.
    Keys({KLVK_END, KLVK_PGDN, KLVK_INSERT, KLVK_ESCAPE});
    Run();
    EXPECT_EQ(Client(w).right, 79);
    EXPECT_EQ(Client(w).bottom, 24);
    EXPECT_EQ(KlvAnchor.interactiveMode, KLV_MODE_NONE);
    // Clears any abort state the keys left, so that it does not reach later tests.
    KlAbortReset();
}

// The focused control has no MOVEABLE style, so Alt+M acts on its dialog. The control keeps its
// place within the dialog and moves the same one column on screen.
TEST_F(Desktop, AKeyForAControlMovesItsDialog) {
    KLVHANDLE dialog = Make(5, 10, 10, 40, kMoveable);
    KLVHANDLE control = Make(1, 1, 1, 10, VISIBLE, dialog);
    KlvSetFocus(control);
    const KLVRECT d = Outer(dialog);
    const KLVRECT c = Outer(control);
    Keys({KLVK_ALT_M, KLVK_RIGHT, KLVK_ENTER});
    Run();
    EXPECT_EQ(Outer(dialog), Shifted(d, 1, 0));
    EXPECT_EQ(Outer(control), Shifted(c, 1, 0));
}

// F12 and Alt+F9 each toggle minimising. A minimised window keeps only its top row, and restoring
// gives back the exact starting rectangle.
TEST_F(Desktop, MinimiseAndRestore) {
    KLVHANDLE owner = Make(1, 1, 3, 10, kFrameStyle, KLVHWND_DESKTOP, RecordingProc);
    KLVHANDLE w = Make(5, 10, 8, 30, kMoveable, KLVHWND_DESKTOP, nullptr, "", KLVC_FRAME, owner);
    KlvSetFocus(w);
    const KLVRECT start = Outer(w);
    for (uint32_t key : {KLVK_F12, KLVK_ALT_F9}) {
        KlvTestKey(key);
        Run();
        EXPECT_TRUE(KlvIsMinimized(w, 0));
        EXPECT_EQ(Outer(w), (KLVRECT{start.left, start.top, start.right, start.top}));
        KlvTestKey(key);
        Run();
        EXPECT_FALSE(KlvIsMinimized(w, 0));
        EXPECT_EQ(Outer(w), start);
    }
    // Any other key only restores; Alt+C still starts the colour mode.
    Keys({KLVK_F12, 'x'});
    Run();
    EXPECT_FALSE(KlvIsMinimized(w, 0));
    EXPECT_TRUE(SeenOf(owner, WM_CHAR).empty()); // not handed on
    // Alt+C on a minimised window starts colour mode without restoring it. Enter ends the mode,
    // and only the following 'x' restores the window.
    Keys({KLVK_F12, KLVK_ALT_C});
    Run();
    EXPECT_EQ(KlvAnchor.interactiveMode, KLV_MODE_COLOUR);
    EXPECT_TRUE(KlvIsMinimized(w, 0));
    Keys({KLVK_ENTER, 'x'});
    Run();
    EXPECT_FALSE(KlvIsMinimized(w, 0));
}

// Alt+F10 only maximises, while Alt+F5 toggles between maximised and the remembered place. A
// second Alt+F10 must not overwrite that place.
TEST_F(Desktop, MaximiseAndRestore) {
    KLVHANDLE w = Make(5, 10, 8, 30, kMoveable);
    KlvSetFocus(w);
    const KLVRECT start = Outer(w);
    KlvTestKey(KLVK_ALT_F10);
    Run();
    EXPECT_EQ(Outer(w), (KLVRECT{0, 0, 79, 24}));
    KlvTestKey(KLVK_ALT_F10); // already full: nothing, the restore place is kept
    Run();
    KlvTestKey(KLVK_ALT_F5);
    Run();
    EXPECT_EQ(Outer(w), start);
    KlvTestKey(KLVK_ALT_F5); // twice: back again
    Run();
    EXPECT_EQ(Outer(w), (KLVRECT{0, 0, 79, 24}));
    // A window that may not move hands the key to its parent.
    KLVHANDLE fixed = Make(1, 1, 3, 10, VISIBLE, w);
    const KLVRECT f = Outer(fixed);
    KlvSetFocus(fixed);
    KlvTestKey(KLVK_ALT_F5);
    Run();
    EXPECT_EQ(Outer(w), start);
    EXPECT_EQ(Outer(fixed), Shifted(f, start.left, start.top, 0, 0));
}

// The drag runs from row 5, column 15 on the title row to row 8, column 25. It moves the window 10
// columns and 3 rows, focuses it and leaves no mouse capture behind.
TEST_F(Desktop, MouseDragMovesAndSizes) {
    KLVHANDLE w = Make(5, 10, 8, 30, kMoveable);
    const KLVRECT start = Outer(w);
    KlvTestDrag(5, 15, 8, 25); // by the title row
    Run();
    EXPECT_EQ(Outer(w), Shifted(start, 10, 3));
    EXPECT_EQ(KlvQueryFocus(), w);
    EXPECT_EQ(KlvQueryCapture(), 0u);
    // By the bottom-right corner: sizes in steps of two columns.
    const KLVRECT moved = Outer(w);
    KlvTestDrag(moved.bottom, moved.right, static_cast<int16_t>(moved.bottom + 2),
                static_cast<int16_t>(moved.right + 6));
    Run();
    EXPECT_EQ(Outer(w), Shifted(moved, 0, 0, 6, 2));
    // Inside the client area nothing moves; nor does a window that may not move.
    const KLVRECT sized = Outer(w);
    KlvTestDrag(static_cast<int16_t>(sized.top + 3), static_cast<int16_t>(sized.left + 3),
                static_cast<int16_t>(sized.top + 5), static_cast<int16_t>(sized.left + 9));
    KLVHANDLE fixed = Make(15, 50, 5, 20);
    KlvTestDrag(15, 55, 17, 60);
    Run();
    EXPECT_EQ(Outer(w), sized);
    EXPECT_EQ(Outer(fixed).left, 50);
    // With Ctrl held a drag does nothing.
    KlvTestMouse(sized.top, static_cast<int16_t>(sized.left + 3), 0x1, 0x04);
    KlvTestMouse(sized.top, static_cast<int16_t>(sized.left + 5), 0x101, 0x04);
    KlvTestMouse(sized.top, static_cast<int16_t>(sized.left + 5), 0, 0x04);
    Run();
    EXPECT_EQ(Outer(w), sized);
}

// The close mark is expected one column left of the client's right edge, on the title row. One
// press and release yields exactly one WM_CLOSE and leaves no queued messages.
TEST_F(Desktop, ClicksOnTheCloseMark) {
    KLVHANDLE w = Make(5, 10, 8, 30, kMoveable | CLOSEMARK, KLVHWND_DESKTOP, RecordingProc);
    const KLVRECT c = Client(w);
    KlvTestMouse(5, static_cast<int16_t>(c.right - 1), 0x1, 0);
    KlvTestMouse(5, static_cast<int16_t>(c.right - 1), 0, 0);
    Run();
    EXPECT_EQ(SeenOf(w, WM_CLOSE).size(), 1u);
    EXPECT_EQ(KlvQueuedMsgCount(), 0u);
    KlvSetFocus(w);
    KlvTestKey(KLVK_F12);
    Run();
    ASSERT_TRUE(KlvIsMinimized(w, 0));
    // On a minimised window a press on the same cell restores it. The WM_CLOSE count stays at 1.
    KlvTestMouse(5, static_cast<int16_t>(c.right - 1), 0x1, 0);
    Run();
    EXPECT_FALSE(KlvIsMinimized(w, 0)); // restored, not closed
    EXPECT_EQ(SeenOf(w, WM_CLOSE).size(), 1u);
}

// RecordingProc hands WM_CLOSE to the default procedure, which passes it up until the desktop ends
// the loop. That ending is why Run returns 1.
TEST_F(Desktop, ClosingWalksUpToTheDesktopAndEndsTheLoop) {
    KLVHANDLE dialog = Make(5, 10, 8, 30, kFrameStyle, KLVHWND_DESKTOP, RecordingProc);
    KLVHANDLE control = Make(1, 1, 1, 10, VISIBLE, dialog, nullptr, "", KLVC_FRAME, dialog);
    KlvSetFocus(control);
    KlvTestKey(KLVK_F3); // to the control's owner, the dialog
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(SeenOf(dialog, WM_CLOSE).size(), 1u);
}

// Alt+F3 and Alt+backquote each end the loop on their own, and Run returns 1 both times.
TEST_F(Desktop, AltF3EndsTheLoop) {
    KLVHANDLE w = Make(5, 10, 8, 30);
    KlvSetFocus(w);
    KlvTestKey(KLVK_ALT_F3);
    EXPECT_EQ(Run(), 1);
    KlvTestKey(KLVK_ALT_BACKQUOTE);
    EXPECT_EQ(Run(), 1);
}

// The program that the core's header shows: its text is painted after the
// frame's default painting, and its own loop ends with Alt+F3.
uint32_t HelloProc(KLVHANDLE w, uint32_t msg, uintptr_t mp1, uintptr_t mp2) {
    // The default result is kept and returned unchanged. Only the text is added after the frame's
    // default painting.
    uint32_t rc = KlvDefWindowProc(w, msg, mp1, mp2);
    if (msg == WM_PAINT) KlvWinWriteText(w, 0, 0, "hello");
    return rc;
}

TEST_F(Desktop, TheHeadersProgramShowsItsTextUntilAltF3) {
    KLVWINDOW data{};
    KlvSetupWindowData(2, 5, 5, 20, kFrameStyle | MOVEABLE, 0, ' ', 0, 0, 0, 0, 0, 0, 0, "Hello",
                       "Alt+F3=Exit", &data);
    KLVHANDLE w = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, KLVHWND_DESKTOP, KLVHWND_TOP, &data,
                                  HelloProc);
    ASSERT_NE(w, 0u);
    KlvInvalidateWindow(w, 1, 1);
    KlvSetFocus(w);
    KlvTestKey(KLVK_ALT_F3);
    // The count caps the loop at 100 dispatches so that a missing WM_QUIT cannot hang the test.
    // When KlvGetMsg returns false, m holds the WM_QUIT that ended the loop.
    KLVQMSG m;
    int dispatched = 0;
    while (KlvGetMsg(&m) && dispatched < 100) {
        KlvDispatchMsg(&m);
        dispatched++;
    }
    EXPECT_EQ(m.message, static_cast<uint32_t>(WM_QUIT));
    EXPECT_LT(dispatched, 100);
    // Row 3 is the first client row, below the title at row 2. The left frame is at column 5, and
    // the text is padded to the 18-column client.
    EXPECT_EQ(Row(3).find("│hello             │"), 5u);
}

// The dialog is DISABLED and set as the modal root, so Tab cycles among its owned children a, b
// and c. Two more Tabs from b wrap round to a, and Shift+Tab from a goes back to c.
TEST_F(Desktop, TabCyclesTheFocus) {
    KLVHANDLE dialog = Make(2, 2, 12, 40, kFrameStyle | DISABLED, KLVHWND_DESKTOP, RecordingProc);
    KLVHANDLE a = Make(0, 0, 1, 10, VISIBLE, dialog, nullptr, "", KLVC_FRAME, dialog);
    KLVHANDLE b = Make(1, 0, 1, 10, VISIBLE, dialog, nullptr, "", KLVC_FRAME, dialog);
    KLVHANDLE c = Make(2, 0, 1, 10, VISIBLE, dialog, nullptr, "", KLVC_FRAME, dialog);
    KlvAnchor.modalRoot = dialog;
    KlvSetFocus(a);
    KlvTestKey(KLVK_TAB);
    Run();
    EXPECT_EQ(KlvQueryFocus(), b);
    Keys({KLVK_TAB, KLVK_TAB});
    Run();
    EXPECT_EQ(KlvQueryFocus(), a);
    KlvTestKey(KLVK_SHIFT_TAB);
    Run();
    EXPECT_EQ(KlvQueryFocus(), c);
    // Alone: Tab goes on to the owner (plainly, and with NOTABFOCUS).
    KlvEnableWindow(a, 0);
    KlvEnableWindow(b, 0);
    SeenLog().clear();
    KlvTestKey(KLVK_TAB);
    Run();
    EXPECT_EQ(KlvQueryFocus(), c);
    EXPECT_EQ(SeenOf(dialog, WM_CHAR), (std::vector<Seen>{{dialog, WM_CHAR, 0, KLVK_TAB}}));
    // Restores the modal root that was changed above.
    KlvAnchor.modalRoot = KLVHWND_DESKTOP;
}

namespace {
uint32_t g_handled = 0;
// Returning 0 consumes the blank. KLVE_NOTHANDLED lets any other key go on to the owner.
uint32_t ButtonKeys(KLVHANDLE, KLVWINREC *, uint32_t key) {
    if (key == ' ') {
        g_handled++;
        return 0;
    }
    return KLVE_NOTHANDLED;
}
} // namespace

TEST_F(Desktop, ClassKeyHandlersGetTheKeysFirst) {
    KLVHANDLE dialog = Make(2, 2, 12, 40, kFrameStyle, KLVHWND_DESKTOP, RecordingProc);
    KLVHANDLE button =
        Make(1, 1, 1, 10, VISIBLE | NOTABFOCUS, dialog, nullptr, "", KLVC_BUTTON, dialog);
    KlvSetFocus(button);
    // The desktop filled the library's button slots: empty them for this test.
    const KLVKEYHANDLER old = KlvSetClassKeyHandler(KLVC_BUTTON, nullptr);
    const KLVCLICKHANDLER oldClick = KlvSetClassClickHandler(KLVC_BUTTON, nullptr);
    // Empty slot: the key goes on to the owner.
    KlvTestKey(' ');
    Run();
    EXPECT_EQ(SeenOf(dialog, WM_CHAR).size(), 1u);
    KlvSetClassKeyHandler(KLVC_BUTTON, ButtonKeys);
    g_handled = 0;
    SeenLog().clear();
    // The blank is consumed by ButtonKeys, and only 'z' reaches the dialog.
    Keys({' ', 'z'});
    Run();
    EXPECT_EQ(g_handled, 1u);
    EXPECT_EQ(SeenOf(dialog, WM_CHAR), (std::vector<Seen>{{dialog, WM_CHAR, 0, 'z'}}));
    // A click pushes a button: it gets a blank.
    KlvTestMouse(Outer(button).top, Outer(button).left, 0x1, 0);
    Run();
    EXPECT_EQ(g_handled, 2u);
    KlvSetClassKeyHandler(KLVC_BUTTON, old);
    KlvSetClassClickHandler(KLVC_BUTTON, oldClick);
}

// Alt+/ cycles the trace level 0 to 1 to 100 to 0. Going from 0 to 1 leaves row 0 untouched, and
// going back to 0 also resets the delay to 0.
TEST_F(Desktop, TraceCycling) {
    const uint32_t saved = KlTraceLevel;
    KlTraceLevel = 0;
    const std::string top = Row(0);
    KlvTestKey(KLVK_ALT_SLASH);
    Run();
    EXPECT_EQ(KlTraceLevel, 1u);
    EXPECT_EQ(Row(0), top); // from 0: nothing shown
    KlvTestKey(KLVK_ALT_SLASH);
    Run();
    EXPECT_EQ(KlTraceLevel, 100u);
    EXPECT_NE(Row(0).find("Tracing to"), std::string::npos) << Row(0);
    KlTraceDelay = 5;
    KlvTestKey(KLVK_ALT_SLASH);
    Run();
    EXPECT_EQ(KlTraceLevel, 0u);
    EXPECT_EQ(KlTraceDelay, 0u);
    EXPECT_NE(Row(0).find("Tracing stopped, no delay ... "), std::string::npos) << Row(0);
    KlTraceLevel = saved;
}

// A sent footer is copied at once, so rewriting the caller's buffer afterwards changes nothing.
TEST_F(Desktop, SetFooterKeepsACopy) {
    KLVHANDLE w = Make(5, 10, 8, 30);
    char text[] = "first";
    KlvSendMsg(w, WM_SETFOOTER, reinterpret_cast<uintptr_t>(text), 0);
    strcpy(text, "XXXXX");
    EXPECT_EQ(Footer(w), "first");
    // Posted: the text is copied when it is posted; the caller's buffer
    // changes before the message is dispatched.
    char posted[] = "second";
    ASSERT_TRUE(KlvPostMsg(w, WM_SETFOOTER, reinterpret_cast<uintptr_t>(posted), 0));
    strcpy(posted, "YYYYYY");
    Run();
    EXPECT_EQ(Footer(w), "second");
    // Six hundred characters are cut to KLV_FOOTER_SIZE - 1, which leaves room for the terminator.
    std::string longText(600, 'L');
    KlvSendMsg(w, WM_SETFOOTER, reinterpret_cast<uintptr_t>(longText.c_str()), 0);
    EXPECT_EQ(Footer(w), std::string(KLV_FOOTER_SIZE - 1, 'L'));
    // A null text brings back the footer the window was created with.
    KlvSendMsg(w, WM_SETFOOTER, 0, 0);
    EXPECT_EQ(Footer(w), "Footer"); // the one it was created with
}

namespace {
std::vector<uint32_t> g_help;
// Records each identifier that reaches the help handler, in order, and reports it handled.
uint32_t RecordHelp(KLVHANDLE, uint32_t id) {
    g_help.push_back(id);
    return 0;
}
} // namespace

TEST_F(Desktop, HelpIdentifiersZeroAndMinusOneShowNothing) {
    KLVHELPHANDLER old = KlvSetHelpHandler(RecordHelp);
    g_help.clear();
    KLVHANDLE w = Make(5, 10, 8, 30);
    KlvSetFocus(w);
    // Identifiers 0 and 0xFFFFFFFF are skipped without calling the handler, so only 55 is
    // recorded. An abort is set before each F1.
    for (uint32_t id : {0u, 0xFFFFFFFFu, 55u}) {
        KlvQueryWindowData(w)->helpId = id;
        KlAbortSet();
        KlvTestKey(KLVK_F1);
        Run();
    }
    EXPECT_EQ(g_help, (std::vector<uint32_t>{55}));
    EXPECT_FALSE(KlAbortCheck()); // showing help clears a pending abort
    // Shift+F1 also reaches the help handler, which makes a second recorded identifier.
    KlvTestKey(KLVK_SHIFT_F1);
    Run();
    EXPECT_EQ(g_help.size(), 2u);
    KlvSetHelpHandler(old);
}

TEST_F(Desktop, ColourModeCyclesSchemes) {
    KLVHANDLE w = Make(5, 10, 8, 30);
    KlvSetFocus(w);
    const uint32_t first = KlvSelectScheme(0, nullptr);
    KlvTestKey(KLVK_ALT_C);
    Run();
    EXPECT_EQ(KlvAnchor.interactiveMode, KLV_MODE_COLOUR);
    EXPECT_EQ(Footer(desktop).rfind("Colors: ", 0), 0u) << Footer(desktop);
    KlvTestKey(KLVK_DOWN);
    Run();
    // Down selects the next of 15 schemes and wraps round, as in first % 15 + 1. Scheme 3 gives 4,
    // and scheme 15 gives 1.
    EXPECT_EQ(KlvSelectScheme(0, nullptr), first % 15 + 1);
    KlvTestKey(KLVK_HOME);
    Run();
    EXPECT_EQ(KlvSelectScheme(0, nullptr), 1u);
    const int32_t style = KlvQueryScheme()->lineStyle;
    // PgUp steps the line style back by one, modulo 5, so style 0 becomes 4. The footer then names
    // the current scheme.
    KlvTestKey(KLVK_PGUP);
    Run();
    EXPECT_EQ(KlvQueryScheme()->lineStyle, (style + 4) % 5);
    EXPECT_NE(Footer(desktop).find(KlvQueryScheme()->name), std::string::npos);
    Keys({KLVK_PGDN, KLVK_ENTER});
    Run();
    EXPECT_EQ(KlvAnchor.interactiveMode, KLV_MODE_NONE);
    // Reselects the scheme that was current before the test.
    KlvSelectScheme(first, nullptr);
}

TEST_F(Desktop, ControlLRepaintsEverything) {
    KLVHANDLE w = Make(5, 10, 8, 30);
    KlvInvalidateWindow(w, 1, 1);
    Run();
    const std::string row = Row(5);
    // Writes straight to the screen, past the window layer. Ctrl+L must repaint row 5 exactly as
    // it was.
    KlWriteString(5, 12, nullptr, "garbage");
    KlvTestKey(KLVK_CTRL_L);
    Run();
    EXPECT_EQ(Row(5), row);
}

// HFOLLOW_ALL makes the window's width follow the screen's width, and VMOVE_ALL makes its position
// follow the screen's height. Going from 80x25 to 100x30 widens it by 20 columns and moves it down
// 5 rows. Going to 60x20 gives -20 columns and -5 rows relative to start.
TEST_F(Desktop, ATerminalResizeReachesTheDesktopAndItsFollowers) {
    KLVHANDLE w = Make(5, 10, 8, 30, kFrameStyle | HFOLLOW_ALL | VMOVE_ALL);
    const KLVRECT start = Outer(w);
    KlvTestResize(100, 30);
    Run();
    EXPECT_EQ(KlvAnchor.screen, (KLVRECT{0, 0, 99, 29}));
    EXPECT_EQ(Outer(desktop), (KLVRECT{0, 0, 99, 29}));
    EXPECT_EQ(Outer(w), Shifted(start, 0, 5, 20, 0));
    KlvTestResize(60, 20);
    Run();
    EXPECT_EQ(Outer(desktop), (KLVRECT{0, 0, 59, 19}));
    EXPECT_EQ(Outer(w), Shifted(start, 0, -5, -20, 0));
}

namespace {
std::vector<uint32_t> g_classMessages;
// Handles only WM_HELP and records every message. Every other message returns KLVE_NOTHANDLED and
// goes on.
uint32_t ListMessages(KLVHANDLE, KLVWINREC *, uint32_t message, uintptr_t, uintptr_t) {
    g_classMessages.push_back(message);
    return message == WM_HELP ? 0 : KLVE_NOTHANDLED;
}
std::vector<uint32_t> g_clickStages;
// Ends a click at the KLVCLICK_BEFORE stage only on client row 0. On any other row the click goes
// on to later stages.
uint32_t ListClicks(KLVHANDLE, KLVWINREC *, int16_t row, int16_t, uint32_t stage) {
    g_clickStages.push_back(stage);
    return stage == KLVCLICK_BEFORE && row == 0 ? 0 : KLVE_NOTHANDLED;
}
} // namespace

// The list has no frame, so screen row 5 is its row 0 and screen row 7 is its row 2. The three
// expected stages are BEFORE for row 0, then BEFORE and FOCUSED for row 2.
TEST_F(Desktop, ClassTablesReachMessagesAndClicks) {
    KLVCLASSMSG oldMessages = KlvSetClassMsgHandler(KLVC_LISTBOX, ListMessages);
    KLVCLICKHANDLER oldClicks = KlvSetClassClickHandler(KLVC_LISTBOX, ListClicks);
    KLVHELPHANDLER oldHelp = KlvSetHelpHandler(RecordHelp);
    g_help.clear();
    g_classMessages.clear();
    g_clickStages.clear();
    KLVHANDLE list = Make(5, 10, 4, 20, VISIBLE, KLVHWND_DESKTOP, nullptr, "", KLVC_LISTBOX);
    KlvQueryWindowData(list)->helpId = 77;
    KlvSetFocus(list);
    KlvTestKey(KLVK_F1);         // the class deals with help itself
    KlvTestMouse(5, 12, 0x1, 0); // row 0: ended by the class before anything else
    KlvTestMouse(7, 12, 0x1, 0); // row 2: focus, then the class
    Run();
    // The class answered WM_HELP with 0, so the global help handler never ran.
    EXPECT_TRUE(g_help.empty());
    EXPECT_EQ(g_clickStages,
              (std::vector<uint32_t>{KLVCLICK_BEFORE, KLVCLICK_BEFORE, KLVCLICK_FOCUSED}));
    // The list is destroyed before the checks, so WM_DESTROY is the last message recorded, after
    // the WM_CREATE at the front.
    KlvDestroyWindow(list);
    EXPECT_EQ(g_classMessages.front(), static_cast<uint32_t>(WM_CREATE));
    EXPECT_NE(std::find(g_classMessages.begin(), g_classMessages.end(), WM_HELP),
              g_classMessages.end());
    EXPECT_EQ(g_classMessages.back(), static_cast<uint32_t>(WM_DESTROY));
    // Puts back the three handlers saved at the start of the test.
    KlvSetClassMsgHandler(KLVC_LISTBOX, oldMessages);
    KlvSetClassClickHandler(KLVC_LISTBOX, oldClicks);
    KlvSetHelpHandler(oldHelp);
}
