// Messages and dispatch: the queue, send and post, input events, key tables,
// modal dialogs, hooks and the debug texts.
#include <cstdio>
#include <cstring>
#include <vector>

#include "output/klprint.h"
#include "windows_test.h"

// Posts 255 messages, each with its own number, so any slot can be told apart; the 256th post
// returns false and adds nothing, as the count of 255 after it shows.
TEST_F(Desktop, TheQueueHolds255Messages) {
    KLVHANDLE w = Make(1, 1, 5, 20);
    ASSERT_EQ(KlvQueuedMsgCount(), 0u);
    for (uint32_t i = 0; i < 255; i++)
        ASSERT_TRUE(KlvPostMsg(w, WM_USER + i, i, 0)) << i;
    EXPECT_FALSE(KlvPostMsg(w, WM_USER, 0, 0));
    EXPECT_EQ(KlvQueuedMsgCount(), 255u);
    EXPECT_TRUE(KlvIsMsgQueued(w, WM_USER + 254));
    EXPECT_FALSE(KlvIsMsgQueued(w, WM_USER + 255));
    KLVQMSG m{};
    ASSERT_TRUE(KlvGetMsg(&m));
    EXPECT_EQ(m.message, WM_USER); // first in, first out
    // One get freed a slot, so one more post fits and the queue is full again before the purge.
    EXPECT_TRUE(KlvPostMsg(w, WM_USER, 0, 0));
    KlvPurgeMsgs(w);
    EXPECT_FALSE(KlvIsMsgQueued(w, WM_USER + 1));
    EXPECT_EQ(KlvQueuedMsgCount(), 255u); // purged slots are still taken, then dropped
    int taken = 0;
    // Every queued message was for w, so each one comes back with its window set to KLV_PURGED;
    // counting them shows the 255 slots drain one by one.
    while (KlvQueuedMsgCount() > 0) {
        ASSERT_TRUE(KlvGetMsg(&m));
        EXPECT_EQ(m.window, KLV_PURGED);
        taken++;
    }
    EXPECT_EQ(taken, 255);
}

// Invalidating again folds into the repaint already asked for: a screen of
// more windows than the queue holds, invalidated over and over, never fills
// the queue, loses no repaint and no other message.
TEST_F(Desktop, RepeatedInvalidationsQueueOneRepaintAWindow) {
    // 300 windows is more than the queue's 255 slots; they are spread over 10 rows and 60 columns,
    // so they overlap, and each records what it receives.
    std::vector<KLVHANDLE> windows;
    for (int i = 0; i < 300; i++)
        windows.push_back(Make(1 + i % 10, 1 + i % 60, 5, 20, kFrameStyle, KLVHWND_DESKTOP,
                               RecordingProc));
    // Run dispatches what making the windows queued, so the count starts at zero before the
    // invalidations.
    Run();
    ASSERT_EQ(KlvQueuedMsgCount(), 0u);
    SeenLog().clear();
    for (int i = 0; i < 20; i++)
        KlvInvalidateAll();
    // The bound allows one repaint for each of the 300 windows plus the desktop. Without folding,
    // 20 rounds over 300 windows would ask for 6000.
    EXPECT_LE(KlvQueuedMsgCount(), 301u);
    // A post still succeeds after the invalidations, which shows they left room in the queue.
    EXPECT_TRUE(KlvPostMsg(windows[0], WM_USER, 0, 0));
    EXPECT_EQ(Run(), 0);
    for (KLVHANDLE w : windows)
        ASSERT_EQ(SeenOf(w, WM_PAINT).size(), 1u);
    EXPECT_EQ(SeenOf(windows[0], WM_USER).size(), 1u);
    // The frame flag of a later invalidation is kept in the one repaint.
    KlvInvalidateWindow(windows[1], 0, 0);
    KlvInvalidateWindow(windows[1], 1, 0);
    int paints = 0;
    KLVQMSG m{};
    // The messages are drained by hand instead of dispatched, so the mp1 of the WM_PAINT can be
    // checked.
    while (KlvQueuedMsgCount() > 0) {
        ASSERT_TRUE(KlvGetMsg(&m));
        if (m.message == WM_PAINT && m.window == windows[1]) {
            paints++;
            EXPECT_EQ(m.mp1, 1u);
        }
    }
    EXPECT_EQ(paints, 1);
}

TEST_F(Desktop, SendRunsAtOncePostRunsAtDispatch) {
    KLVHANDLE w = Make(1, 1, 5, 20, kFrameStyle, KLVHWND_DESKTOP, RecordingProc);
    Run();
    SeenLog().clear();
    // KlvSendMsg calls the procedure before it returns, so the log holds the message at once.
    EXPECT_EQ(KlvSendMsg(w, WM_USER, 1, 2), 0u);
    EXPECT_EQ(SeenLog(), (std::vector<Seen>{{w, WM_USER, 1, 2}}));
    SeenLog().clear();
    EXPECT_TRUE(KlvPostMsg(w, WM_USER + 1, 3, 4));
    // Posting only queues the message: nothing is logged until Run dispatches it.
    EXPECT_TRUE(SeenLog().empty());
    Run();
    EXPECT_EQ(SeenLog(), (std::vector<Seen>{{w, WM_USER + 1, 3, 4}}));
    // Posting never checks the handle; the dispatch drops it.
    EXPECT_TRUE(KlvPostMsg(KLV_PURGED, WM_USER, 0, 0));
    KLVQMSG m{};
    // The entry is taken out like any other; only the dispatch reports KLVE_HANDLE.
    KlvGetMsg(&m);
    EXPECT_EQ(KlvDispatchMsg(&m), KLVE_HANDLE);
}

// WM_CREATE is queued rather than sent at creation, so the procedure sees it only after Run.
TEST_F(Desktop, WmCreateIsPostedToWindowsWithAProcedure) {
    KLVHANDLE w = Make(1, 1, 5, 20, kFrameStyle, KLVHWND_DESKTOP, RecordingProc);
    EXPECT_TRUE(KlvIsMsgQueued(w, WM_CREATE));
    Run();
    EXPECT_EQ(SeenOf(w, WM_CREATE).size(), 1u);
}

TEST_F(Desktop, KeysGoToTheFocusAndEscSetsTheAbortFlag) {
    KLVHANDLE w = Make(1, 1, 5, 20);
    KlvSetFocus(w);
    // The flag is reset first, so only this test's Escape can raise it.
    KlAbortReset();
    KlvTestKey('a');
    KlvTestKey(KLVK_ESCAPE);
    KLVQMSG m{};
    ASSERT_TRUE(KlvGetMsg(&m));
    EXPECT_EQ(m.window, w);
    EXPECT_EQ(m.message, static_cast<uint32_t>(WM_CHAR));
    EXPECT_EQ(m.mp2, 'a');
    // The Escape has been fed but not yet taken out, and the flag is still down; it rises when the
    // second KlvGetMsg returns the Escape.
    EXPECT_FALSE(KlAbortCheck());
    ASSERT_TRUE(KlvGetMsg(&m));
    EXPECT_EQ(m.mp2, static_cast<uintptr_t>(KLVK_ESCAPE));
    EXPECT_TRUE(KlAbortCheck());
    // Reset again, so the raised flag does not reach later tests.
    KlAbortReset();
}

TEST_F(Desktop, MouseEventsBecomeMessagesForTheShowingWindowUnderThePointer) {
    KLVHANDLE w = Make(5, 10, 5, 20);
    struct Case {
        uint32_t buttons;
        uint32_t modifiers;
        uint32_t message;
    } cases[] = {
        {0x1, 0, WM_BUTTONDOWN},    {0x101, 0, WM_MOUSEMOVE}, {0, 0, WM_BUTTONUP},
        {0x2, 0x10, WM_BUTTONDOWN}, {0x100, 0, WM_BUTTONUP}, // a move without a button held
    };
    for (const Case &c : cases) {
        // The point is packed into mp1 with 6 in the upper 16 bits and 12 in the lower (6*65536+12
        // = 393228). mp2 packs the modifiers above the buttons in the same way.
        KlvTestMouse(6, 12, c.buttons, c.modifiers);
        KLVQMSG m{};
        ASSERT_TRUE(KlvGetMsg(&m));
        EXPECT_EQ(m.window, w);
        EXPECT_EQ(m.message, c.message) << c.buttons;
        EXPECT_EQ(m.mp1, (6u << 16) | 12u);
        EXPECT_EQ(m.mp2, (static_cast<uintptr_t>(c.modifiers) << 16) | c.buttons);
    }
    // A hidden window takes no clicks, though it is the window at the point.
    KlvShowWindow(w, 0);
    // Run dispatches the hide before the click. KlvWindowFromPoint still names the window, yet the
    // click goes to the desktop.
    Run();
    EXPECT_EQ(KlvWindowFromPoint(6, 12), w);
    KlvTestMouse(6, 12, 0x1, 0);
    KLVQMSG m{};
    ASSERT_TRUE(KlvGetMsg(&m));
    EXPECT_EQ(m.window, desktop);
    // With the capture set, the capture window takes every mouse event.
    KlvShowWindow(w, 1);
    KlvSetCapture(w);
    // The point 20,70 is far from the window, so only the capture sends the event to it.
    KlvTestMouse(20, 70, 0x1, 0);
    ASSERT_TRUE(KlvGetMsg(&m));
    EXPECT_EQ(m.window, w);
    // The capture is released with 0, so later tests see none.
    KlvSetCapture(0);
}

TEST_F(Desktop, KeyTablesTranslateKeys) {
    KLVHANDLE w = Make(1, 1, 5, 20);
    KLVWINDOW data{};
    // A one-row entry field inside w, owned by w, gives a third key table and a cursor column that
    // the cases vary.
    KlvSetupWindowData(0, 0, 1, 10, VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                       &data);
    KLVHANDLE field = KlvCreateWindow(w, KLVC_ENTRYFIELD, w, 0, &data, nullptr);
    // Handle 0 is the global table: 'a' and 'x' there give commands 1001 and 3000 unless the focus
    // window's own table says otherwise.
    ASSERT_EQ(KlvSetAccelKey(0, 'a', 1001), KLV_OK);
    ASSERT_EQ(KlvSetAccelKey(0, 'x', 3000), KLV_OK);
    ASSERT_EQ(KlvSetAccelKey(w, KLVK_F1, KLV_ACCEL_NONE), KLV_OK);
    ASSERT_EQ(KlvSetAccelKey(w, 'a', 0), KLV_OK);
    // 'b'+512 is 98+512 = 610, which is stored as 98, so a plain 'b' finds it.
    ASSERT_EQ(KlvSetAccelKey(w, 'b' + 512, 2002), KLV_OK); // taken modulo 512
    ASSERT_EQ(KlvSetAccelKey(field, 'x', 2000), KLV_OK);
    struct Case {
        KLVHANDLE focus;
        int16_t cursorColumn;
        uint32_t key;
        uint32_t message;
        uintptr_t mp1;
        uintptr_t mp2;
    } cases[] = {
        {desktop, 0, KLVK_F1, WM_HELP, 0, KLVCMD_ACCEL},
        {w, 0, KLVK_F1, WM_CHAR, 0, KLVK_F1},        // -1 hides the global entry
        {w, 0, 'a', WM_COMMAND, 1001, KLVCMD_ACCEL}, // 0 does not
        {w, 0, 'b', WM_COMMAND, 2002, KLVCMD_ACCEL},
        {w, 0, 'c', WM_CHAR, 0, 'c'},
        {field, 0, 'x', WM_COMMAND, 2000, KLVCMD_ACCEL},
        {field, 3, 'x', WM_COMMAND, 3000, KLVCMD_ACCEL}, // typing in the field: global only
    };
    for (const Case &c : cases) {
        KlvSetFocus(c.focus);
        // The field's cursor column is set every round; only at column 3 is the field's own 'x'
        // entry passed over for the global 3000.
        KlvValidateHandle(field, nullptr)->cursorColumn = c.cursorColumn;
        Run();
        // A keyboard mode is set before each key, so the checks below can see whether a
        // translation cleared it.
        KlvAnchor.interactiveMode = KLV_MODE_MOVE;
        KlvTestKey(c.key);
        KLVQMSG m{};
        ASSERT_TRUE(KlvGetMsg(&m));
        EXPECT_EQ(m.window, c.focus) << c.key;
        EXPECT_EQ(m.message, c.message) << c.key;
        EXPECT_EQ(m.mp1, c.mp1) << c.key;
        EXPECT_EQ(m.mp2, c.mp2) << c.key;
        // A translation ends any keyboard mode and restores the desktop's footer.
        bool translated = c.message != WM_CHAR;
        EXPECT_EQ(KlvAnchor.interactiveMode == KLV_MODE_NONE, translated) << c.key;
        EXPECT_EQ(KlvIsMsgQueued(KLVHWND_DESKTOP, WM_SETFOOTER) != 0, translated) << c.key;
        // The mode is cleared by hand and the queue run, so an untranslated key leaves no mode or
        // footer message for the next case.
        KlvAnchor.interactiveMode = KLV_MODE_NONE;
        Run();
    }
}

namespace {

// A hidden dialog with two controls owned by it: identifiers 7 and 2.
struct DialogParts {
    KLVHANDLE dialog;
    KLVHANDLE seven;
    KLVHANDLE two;
};

DialogParts MakeDialog(uint16_t focusId) {
    KLVWINDOW data{};
    KlvSetupWindowData(5, 10, 10, 40, kFrameStyle & ~VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0,
                       "Dialog", nullptr, &data);
    // dlgFocusId names, by identifier, the control that should take the focus; MakeDialog(0) names
    // none.
    data.dlgFocusId = focusId;
    DialogParts p{};
    p.dialog = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, 0, &data, nullptr);
    KLVWINDOW control{};
    KlvSetupWindowData(1, 1, 1, 10, VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, "OK", nullptr,
                       &control);
    p.seven = KlvCreateWindow(p.dialog, KLVC_FRAME, p.dialog, 0, &control, nullptr);
    KlvSetWindowUShort(p.seven, KLVW_ID, 7);
    // The second control reuses the first one's data, moved to row 3, so the two do not overlap.
    control.outer.top = control.outer.bottom = control.client.top = control.client.bottom = 3;
    p.two = KlvCreateWindow(p.dialog, KLVC_FRAME, p.dialog, 0, &control, nullptr);
    KlvSetWindowUShort(p.two, KLVW_ID, 2);
    return p;
}

// Filled in by the idle hook while the modal loop runs: the focus and modal root seen then, and
// the key it feeds.
struct IdleCheck {
    DialogParts parts;
    KLVHANDLE focus = 0;
    KLVHANDLE root = 0;
    int calls = 0;
    uint32_t key = 0;
};

// Only the first call records and feeds the key. Later calls just count and return 0, so a count
// above 1 means the loop went idle again instead of ending on the key.
int32_t CheckAndPress(void *user) {
    IdleCheck &c = *static_cast<IdleCheck *>(user);
    if (c.calls++ > 0) return 0;
    c.focus = KlvQueryFocus();
    c.root = KlvAnchor.modalRoot;
    KlvTestKey(c.key);
    return 1;
}

} // namespace

TEST_F(Desktop, ModalDialogsEndByTheirKeys) {
    struct Case {
        uint16_t focusId;
        uint32_t key;
        uint32_t result;
    } cases[] = {
        {7, KLVK_ENTER, 7},
        {2, KLVK_ENTER, 2},
        {7, KLVK_ESCAPE, 2},
        {7, KLVK_F4, 1},
    };
    // Each round builds a fresh dialog, because KlvDlgBox destroys the one it ran.
    for (const Case &k : cases) {
        IdleCheck check;
        check.parts = MakeDialog(k.focusId);
        check.key = k.key;
        // The hook is installed before KlvDlgBox, which blocks until the dialog ends. It is
        // removed afterwards, so later tests are fed no key.
        KlvTestOnIdle(CheckAndPress, &check);
        uint32_t result =
            KlvDlgBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, RecordingDlgProc, check.parts.dialog, 0);
        KlvTestOnIdle(nullptr, nullptr);
        EXPECT_EQ(result, k.result) << k.key << " with focus on " << k.focusId;
        EXPECT_EQ(check.calls, 1);
        EXPECT_EQ(check.focus, k.focusId == 7 ? check.parts.seven : check.parts.two);
        EXPECT_EQ(check.root, check.parts.dialog);
        EXPECT_FALSE(KlvIsWindow(check.parts.dialog)); // KlvDlgBox destroyed it
        EXPECT_EQ(KlvAnchor.modalRoot, KLVHWND_DESKTOP);
        KlAbortReset();
        EXPECT_EQ(Run(), 0); // the application's loop goes on
    }
}

TEST_F(Desktop, APushButtonCommandDismissesWithItsValue) {
    DialogParts p = MakeDialog(7);
    // The last argument becomes window pointer 1 of the dialog.
    KlvStartDlg(KLVHWND_DESKTOP, 0, RecordingDlgProc, p.dialog, 0x1234);
    EXPECT_EQ(KlvQueryWindowPtr(p.dialog, 1), 0x1234u);
    KlvPostMsg(p.dialog, WM_COMMAND, 9, KLVCMD_PUSHBUTTON);
    int16_t place[2] = {-1, -1};
    // Window pointer 2 points to a two-entry array that receives the dialog's position when it is
    // dismissed; the 5 and 10 given at creation come back as 10, then 5.
    KlvSetWindowPtr(p.dialog, 2, reinterpret_cast<uintptr_t>(place));
    // A push-button command ends the dialog with its mp1, here 9, as the result.
    EXPECT_EQ(KlvProcessDlg(p.dialog), 9u);
    EXPECT_FALSE(KlvIsWindowVisible(p.dialog));
    // KlvProcessDlg only hides the dialog, so it is destroyed here.
    EXPECT_EQ(KlvDestroyWindow(p.dialog), KLV_OK);
    EXPECT_EQ(place[0], 10); // where it was, for the caller to reopen it there
    EXPECT_EQ(place[1], 5);
}

namespace {
// Where the focus was while a modal loop ran, and the key it then pressed.
struct FocusProbe {
    KLVHANDLE dialog = 0;
    KLVHANDLE focus = 0;
    int calls = 0;
};

// Records the focus on the first idle call only, then feeds Escape; later calls return 0.
int32_t ProbeAndEscape(void *user) {
    FocusProbe &p = *static_cast<FocusProbe *>(user);
    if (p.calls++ > 0) return 0;
    p.focus = KlvQueryFocus();
    KlvTestKey(KLVK_ESCAPE);
    return 1;
}

// The outer dialog of a nested pair: on WM_USER it runs the inner one, then
// notes where the focus is once its own loop is modal again.
KLVHANDLE g_inner = 0;
KLVHANDLE g_focusAfterInner = 0;
// On WM_USER it runs the inner dialog from inside its own message handling, so the two modal loops
// nest. Once the inner one returns, it ends itself with 5.
uint32_t OuterProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_USER) {
        KlvDlgBox(KLVHWND_DESKTOP, window, nullptr, g_inner, 0);
        g_focusAfterInner = KlvQueryFocus();
        KlvDismissDlg(window, 5);
        return 0;
    }
    return KlvDefDlgProc(window, message, mp1, mp2);
}

// The first call asks the outer dialog to start the inner one and wakes the input wait, so the
// post is seen. The second call feeds Escape into the inner loop. Later calls return 0.
int32_t StartInnerThenEscape(void *user) {
    int &calls = *static_cast<int *>(user);
    ++calls;
    if (calls == 1) {
        KlvPostMsg(KlvAnchor.modalRoot, WM_USER, 0, 0);
        KlInputWakeup();
        return 1;
    }
    if (calls == 2) {
        KlvTestKey(KLVK_ESCAPE);
        return 1;
    }
    return 0;
}
} // namespace

// Keys never reach the windows behind a modal dialog: the focus stays inside
// it even when no control is named for it, and comes back into an enclosing
// dialog when an inner one ends.
TEST_F(Desktop, TheFocusStaysInsideTheModalDialog) {
    DialogParts p = MakeDialog(0);
    FocusProbe probe;
    probe.dialog = p.dialog;
    KlvTestOnIdle(ProbeAndEscape, &probe);
    EXPECT_EQ(KlvDlgBox(KLVHWND_DESKTOP, 0, RecordingDlgProc, p.dialog, 0), 2u);
    KlvTestOnIdle(nullptr, nullptr);
    EXPECT_EQ(probe.calls, 1); // Escape ended the dialog, not the end of input
    // A focus handle that no longer names a window is also accepted; only a live window outside
    // the dialog fails.
    EXPECT_TRUE(probe.focus == p.dialog || KlvIsDescendant(probe.focus, p.dialog) ||
                !KlvIsWindow(probe.focus))
        << "the focus " << probe.focus << " lies outside the dialog " << p.dialog;
    EXPECT_NE(probe.focus, KLVHWND_DESKTOP);

    // The inner dialog is made while the desktop holds the focus, so that is
    // where the focus returns when it is hidden.
    DialogParts inner = MakeDialog(7);
    DialogParts outer = MakeDialog(7);
    g_inner = inner.dialog;
    g_focusAfterInner = 0;
    int calls = 0;
    KlvTestOnIdle(StartInnerThenEscape, &calls);
    // The result 5 comes from OuterProc's own dismissal, which runs only after the inner dialog
    // has returned into the outer loop.
    EXPECT_EQ(KlvDlgBox(KLVHWND_DESKTOP, 0, OuterProc, outer.dialog, 0), 5u);
    KlvTestOnIdle(nullptr, nullptr);
    EXPECT_TRUE(g_focusAfterInner == outer.dialog ||
                KlvIsDescendant(g_focusAfterInner, outer.dialog))
        << "after the inner dialog the focus " << g_focusAfterInner
        << " lies outside the outer one " << outer.dialog;
}

namespace {
// Destroys its own dialog on WM_USER.
uint32_t SelfDestroyingProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_USER) return KlvDestroyWindow(window);
    return KlvDefDlgProc(window, message, mp1, mp2);
}

// Posts WM_USER to the running dialog once and wakes the input wait. The count tells a loop that
// ended on the destruction from one that went idle again.
int32_t DestroyTheDialog(void *user) {
    int *calls = static_cast<int *>(user);
    if ((*calls)++ > 0) return 0;
    KlvPostMsg(KlvAnchor.modalRoot, WM_USER, 0, 0);
    KlInputWakeup();
    return 1;
}
} // namespace

TEST_F(Desktop, AModalLoopEndsWhenItsDialogIsDestroyed) {
    DialogParts p = MakeDialog(7);
    int calls = 0;
    KlvTestOnIdle(DestroyTheDialog, &calls);
    // Although the dialog is destroyed from inside its own procedure, KlvDlgBox still returns 2.
    EXPECT_EQ(KlvDlgBox(KLVHWND_DESKTOP, 0, SelfDestroyingProc, p.dialog, 0), 2u);
    KlvTestOnIdle(nullptr, nullptr);
    EXPECT_EQ(calls, 1); // it ended on the destruction, not at the end of input
    // No WM_QUIT is left behind, unlike the end-of-input case below, so the destruction is not
    // taken for an end of input.
    EXPECT_FALSE(KlvIsMsgQueued(KLVHWND_DESKTOP, WM_QUIT));
    EXPECT_EQ(KlvAnchor.modalRoot, KLVHWND_DESKTOP);
    EXPECT_TRUE(KlvIsWindow(KlvAnchor.focus));
}

TEST_F(Desktop, EndOfInputEndsTheModalLoopAndTheApplicationLoop) {
    DialogParts p = MakeDialog(7);
    // The input is marked as ended before the dialog starts. KlvDlgBox then returns 2 and leaves a
    // WM_QUIT for the desktop, so the application loop below ends too.
    KlvTestEndInput();
    EXPECT_EQ(KlvDlgBox(KLVHWND_DESKTOP, 0, nullptr, p.dialog, 0), 2u);
    EXPECT_TRUE(KlvIsMsgQueued(KLVHWND_DESKTOP, WM_QUIT));
    KLVQMSG m{};
    int loops = 0;
    // The cap of 1000 keeps a loop that never ends from hanging the test; the last message taken
    // must be WM_QUIT.
    while (KlvGetMsg(&m) && loops < 1000) {
        KlvDispatchMsg(&m);
        loops++;
    }
    EXPECT_EQ(m.message, static_cast<uint32_t>(WM_QUIT));
    EXPECT_FALSE(KlvGetMsg(&m)); // and stays ended
}

TEST_F(Desktop, TheApplicationLoopEndsWhenTheInputDoes) {
    KlvTestText("abc");
    KLVQMSG m{};
    int chars = 0;
    // KlvGetMsg returns false once the three characters are dispatched and no input remains.
    while (KlvGetMsg(&m)) {
        chars += m.message == WM_CHAR;
        KlvDispatchMsg(&m);
    }
    EXPECT_EQ(chars, 3);
}

TEST_F(Desktop, HookRegistry) {
    KLVHANDLE w = Make(1, 1, 5, 20, kFrameStyle, KLVHWND_DESKTOP, RecordingProc);
    Run();
    // Hook 10 is refused. A hook already held cannot be registered or deregistered by another
    // window: both attempts give KLVE_STATE.
    EXPECT_EQ(KlvRegisterHook(10, w), KLVE_REFUSED);
    EXPECT_EQ(KlvRegisterHook(3, w), KLV_OK);
    EXPECT_EQ(KlvRegisterHook(3, desktop), KLVE_STATE);
    EXPECT_EQ(KlvQueryHook(3), w);
    EXPECT_EQ(KlvQueryHook(10), 0u);
    // KlvSignalHook returns the registered window, or 0 when the hook has none. The dispatched
    // message carries the hook number in mp1 and the first signal's value in mp2.
    EXPECT_EQ(KlvSignalHook(3, 11), w);
    EXPECT_EQ(KlvSignalHook(3, 12), w); // merged with the pending one
    EXPECT_EQ(KlvSignalHook(4, 1), 0u);
    SeenLog().clear();
    Run();
    EXPECT_EQ(SeenOf(w, WM_HOOKEVENT), (std::vector<Seen>{{w, WM_HOOKEVENT, 3, 11}}));
    EXPECT_EQ(KlvDeregisterHook(3, desktop), KLVE_STATE);
    EXPECT_EQ(KlvDeregisterHook(3, w), KLV_OK);
    EXPECT_EQ(KlvQueryHook(3), 0u);
}

TEST_F(Desktop, DebugTexts) {
    KLVHANDLE frame = Make(1, 1, 5, 20);
    struct Name {
        uint32_t message;
        const char *name;
    } messages[] = {{0, "WM_CREATE"},       {27, "WM_HOOKEVENT"},       {22, "WM_SETFOOTER"},
                    {100, "WM_FD_FILTER"},  {106, "KLVM_FD_POPULATED"}, {1000, "USER MESSAGE"},
                    {50, "UNKNOWN klv msg"}};
    for (const Name &n : messages)
        EXPECT_STREQ(KlvMessageName(n.message), n.name);
    struct Key {
        uint32_t key;
        const char *name;
    } keys[] = {{315, "k_F1"},       {271, "s_TAB"},       {501, "Find"},
                {13, "k_ENTER"},     {385, "a_0"},         {'x', "ascii: 'x'"},
                {600, "ascii: 'X'"}, {511, "unknown key"}, {396, "a_F12"}};
    for (const Key &k : keys)
        EXPECT_STREQ(KlvKeyName(k.key), k.name);
    EXPECT_STREQ(KlvClassDescription(desktop), " 0 = Desktop Frame");
    EXPECT_STREQ(KlvClassDescription(frame), " 0 = Frame window ");
    EXPECT_STREQ(KlvClassDescription(KLV_PURGED), "ERROR: KLVHANDLE = 0");
    EXPECT_STREQ(KlvWindowWordName(KLVW_FLAGS), "Window Flags");
    // KLVW_GROUP has no name of its own and is reported as user defined.
    EXPECT_STREQ(KlvWindowWordName(KLVW_GROUP), "User defined");
}

namespace {
// Collects every text the print hook hands over, across both dumps.
std::string g_printed;
void Capture(char *text, uintptr_t) {
    g_printed += text;
}
} // namespace

TEST_F(Desktop, DumpsPrintAddressesInFull) {
    KLVHANDLE w = Make(1, 1, 5, 20);
    // Static, so the buffer outlives the call to KlRegisterPrintHook.
    static char buffer[KL_PRINT_BUFSIZE + 1];
    KlPrintHook hook{};
    hook.buffer = buffer;
    hook.size = sizeof buffer;
    hook.callback = Capture;
    hook.active = 1;
    g_printed.clear();
    // Registered only around the two dumps, so no other printing is captured.
    KlRegisterPrintHook(KL_HOOK_PLAIN, KL_HOOK_ADD, &hook);
    KlvDumpWindows("dump");
    KlvDumpStyle("style", TITLEBORDER | SAVEBITS);
    KlRegisterPrintHook(KL_HOOK_PLAIN, KL_HOOK_REMOVE, &hook);
    char data[40];
    // The expected text is the address of the window data, printed zero-padded to at least 8 hex
    // digits; the dump must contain it in full.
    snprintf(data, sizeof data, "win:%8.8lx ",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(KlvQueryWindowData(w))));
    EXPECT_NE(g_printed.find(data), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find("#:2"), std::string::npos);
    EXPECT_NE(g_printed.find("style - style value: 00000401"), std::string::npos);
    EXPECT_NE(g_printed.find("SAVEBITS    save underlying cells"), std::string::npos);
    // Only the flags set in the style are listed, so VISIBLE does not appear.
    EXPECT_EQ(g_printed.find("VISIBLE"), std::string::npos);
}

TEST_F(Desktop, WithoutTypeAheadWaitingInputIsDropped) {
    // With keepTypeAhead at 0, keys fed before the queue is read are dropped. The queued WM_USER
    // comes out first, and then no input is left.
    KlvAnchor.keepTypeAhead = 0;
    KlAbortReset();
    KlvTestKey('a');
    KlvTestKey(KLVK_ESCAPE);
    KlvPostMsg(desktop, WM_USER, 0, 0);
    KLVQMSG m{};
    ASSERT_TRUE(KlvGetMsg(&m)); // the queue first
    EXPECT_EQ(m.message, static_cast<uint32_t>(WM_USER));
    EXPECT_FALSE(KlvGetMsg(&m));  // the keys are gone; then the input ends
    EXPECT_FALSE(KlAbortCheck()); // a dropped Esc aborts nothing
    // Restored, so later tests keep their typed-ahead keys.
    KlvAnchor.keepTypeAhead = 1;
}
