// Window records and handles: life of a handle, relations, z-order, focus,
// enable and show.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "console/klinput.h"
#include "output/klprint.h"

#include "windows_test.h"

// Opens the test terminal but never starts a desktop, so no handle resolves and calls on the
// desktop fail with KLVE_HANDLE; the anchor's screen rectangle is still set, with inclusive
// corners: 80 columns by 25 rows gives right 79 and bottom 24.
TEST(WindowsNoDesktop, NothingResolvesWithoutADesktop) {
    ASSERT_EQ(KlvTestOpen(80, 25, 5000), 0);
    for (KLVHANDLE h : {KLVHANDLE{0}, KLVHANDLE{1}, KLVHANDLE{2}, KLVHANDLE{3}, KLVHANDLE{4}})
        EXPECT_FALSE(KlvIsWindow(h)) << h;
    EXPECT_EQ(KlvDestroyWindow(KLVHWND_DESKTOP), KLVE_HANDLE);
    EXPECT_EQ(KlvSendMsg(KLVHWND_DESKTOP, WM_PAINT, 0, 0), KLVE_HANDLE);
    EXPECT_EQ(KlvAnchor.screen, (KLVRECT{0, 0, 79, 24}));
    KlvTestClose();
}

// Two windows are made in the order a, then b, so the z-order runs desktop, a, b. KLVHWND_DESKTOP
// and KLVHWND_BOTTOM both resolve to the desktop, and KLVHWND_TOP resolves to the newest window.
TEST_F(Desktop, SpecialHandlesResolve) {
    KLVHANDLE a = Make(2, 2, 5, 20);
    KLVHANDLE b = Make(4, 4, 5, 20);
    EXPECT_FALSE(KlvIsWindow(0));
    EXPECT_FALSE(KlvIsWindow(2));
    EXPECT_EQ(KlvValidateHandle(KLVHWND_DESKTOP, nullptr)->handle, desktop);
    EXPECT_EQ(KlvValidateHandle(KLVHWND_BOTTOM, nullptr)->handle, desktop);
    EXPECT_EQ(KlvValidateHandle(KLVHWND_TOP, nullptr)->handle, b);
    EXPECT_EQ(KlvQueryWindow(a, KLVQW_NEXT), b);
    EXPECT_EQ(KlvQueryWindow(a, KLVQW_PREV), desktop);
    EXPECT_EQ(KlvQueryWindow(a, KLVQW_TOP), b);
    EXPECT_EQ(KlvQueryWindow(a, KLVQW_BOTTOM), desktop);
    EXPECT_EQ(KlvQueryWindow(a, KLVQW_OWNER), desktop);
    EXPECT_EQ(KlvQueryWindow(a, KLVQW_PARENT), desktop);
    // A query code past the known ones gives 0 rather than a handle.
    EXPECT_EQ(KlvQueryWindow(a, 6), 0u);
    for (KLVHANDLE h : {KLVHANDLE{0}, KLVHANDLE{2}, KLV_PURGED})
        EXPECT_EQ(KlvSendMsg(h, WM_PAINT, 0, 0), KLVE_HANDLE) << h;
}

// The desktop is the root, so it has no owner and no parent.
TEST_F(Desktop, TheDesktopHasNoOwner) {
    EXPECT_EQ(KlvQueryWindow(desktop, KLVQW_OWNER), 0u);
    EXPECT_EQ(KlvQueryWindow(desktop, KLVQW_PARENT), 0u);
    // A key nobody uses ends at the desktop instead of going round for ever.
    KlvPostMsg(desktop, WM_CHAR, 0, 'x');
    // The posted key is consumed at the desktop. Run returns 0 and leaves an empty queue, so the
    // key was not posted again.
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(KlvQueuedMsgCount(), 0u);
}

// The desktop has identifier 0. Each new window takes the next lower one, starting from the top of
// the 16-bit range: 65535, then 65534.
TEST_F(Desktop, IdentifiersCountDownFromTheDesktop) {
    EXPECT_EQ(KlvQueryWindowUShort(desktop, KLVW_ID), 0);
    EXPECT_EQ(KlvQueryWindowUShort(Make(1, 1, 3, 10), KLVW_ID), 65535);
    EXPECT_EQ(KlvQueryWindowUShort(Make(1, 1, 3, 10), KLVW_ID), 65534);
}

// By default a window goes on top. b goes after KLVHWND_BOTTOM, right above the desktop; c goes
// after b; d goes to KLVHWND_TOP. Walking KLVQW_NEXT from the desktop therefore gives desktop, b,
// c, a, d.
TEST_F(Desktop, InsertAfterPlacesInZOrder) {
    KLVHANDLE a = Make(1, 1, 3, 10);
    KLVHANDLE b =
        Make(1, 1, 3, 10, kFrameStyle, KLVHWND_DESKTOP, nullptr, "", KLVC_FRAME, 0, KLVHWND_BOTTOM);
    KLVHANDLE c = Make(1, 1, 3, 10, kFrameStyle, KLVHWND_DESKTOP, nullptr, "", KLVC_FRAME, 0, b);
    KLVHANDLE d =
        Make(1, 1, 3, 10, kFrameStyle, KLVHWND_DESKTOP, nullptr, "", KLVC_FRAME, 0, KLVHWND_TOP);
    std::vector<KLVHANDLE> order;
    for (KLVHANDLE h = desktop; h != 0; h = KlvQueryWindow(h, KLVQW_NEXT))
        order.push_back(h);
    EXPECT_EQ(order, (std::vector<KLVHANDLE>{desktop, b, c, a, d}));
    // The count includes the desktop.
    EXPECT_EQ(KlvAnchor.windowCount, 5);
}

// KLVRECT is left, top, right, bottom, with inclusive edges. A child at (0,0) of 2 rows and 5
// columns starts at the parent's client origin (row 3, column 10), so it ends at column 10+5-1 =
// 14 and row 3+2-1 = 4.
TEST_F(Desktop, ChildRectanglesAreRelativeToTheParentClient) {
    KLVHANDLE parent = Make(2, 9, 10, 30); // client starts at row 3, column 10
    KLVHANDLE child = Make(0, 0, 2, 5, VISIBLE, parent);
    EXPECT_EQ(Outer(child), (KLVRECT{10, 3, 14, 4}));
    EXPECT_EQ(KlvQueryWindow(child, KLVQW_PARENT), parent);
    EXPECT_TRUE(KlvIsChildOf(child, parent));
    EXPECT_TRUE(KlvIsDescendant(child, KLVHWND_DESKTOP));
    EXPECT_FALSE(KlvIsChildOf(parent, child));
}

// Destroying a parent takes its children first, one subtree at a time, topmost sibling first.
// second goes first; first's grandchild goes before first itself; the parent goes last.
TEST_F(Desktop, DestroyTakesChildrenFirstAndHandlesNeverComeBack) {
    KLVHANDLE parent = Make(2, 2, 10, 40, kFrameStyle, KLVHWND_DESKTOP, RecordingProc);
    KLVHANDLE first = Make(0, 0, 2, 8, VISIBLE, parent, RecordingProc);
    KLVHANDLE second = Make(3, 0, 2, 8, VISIBLE, parent, RecordingProc);
    KLVHANDLE grandchild = Make(0, 0, 1, 4, VISIBLE, first, RecordingProc);
    KlvPostMsg(first, WM_USER, 0, 0);
    Run();
    SeenLog().clear();
    KlvPostMsg(grandchild, WM_USER, 1, 0);
    EXPECT_EQ(KlvDestroyWindow(parent), KLV_OK);
    std::vector<KLVHANDLE> destroyed;
    for (const Seen &s : SeenLog())
        if (s.message == WM_DESTROY) destroyed.push_back(s.window);
    EXPECT_EQ(destroyed, (std::vector<KLVHANDLE>{second, grandchild, first, parent}));
    for (KLVHANDLE h : {parent, first, second, grandchild})
        EXPECT_FALSE(KlvIsWindow(h));
    // Only the desktop is left.
    EXPECT_EQ(KlvAnchor.windowCount, 1);
    // The queued message is taken but never delivered.
    SeenLog().clear();
    KLVQMSG m{};
    // The message posted to the grandchild before its end is still queued, but its window field
    // now reads KLV_PURGED. Dispatching it fails, and no procedure sees it.
    ASSERT_TRUE(KlvGetMsg(&m));
    EXPECT_EQ(m.window, KLV_PURGED);
    EXPECT_EQ(KlvDispatchMsg(&m), KLVE_HANDLE);
    EXPECT_TRUE(SeenLog().empty());
    // A new window never reuses a destroyed handle, so old handles keep failing.
    KLVHANDLE fresh = Make(2, 2, 10, 40);
    for (KLVHANDLE h : {parent, first, second, grandchild})
        EXPECT_NE(fresh, h);
    EXPECT_FALSE(KlvIsWindow(parent));
}

TEST_F(Desktop, TheDesktopGoesOnlyLast) {
    KLVHANDLE w = Make(1, 1, 3, 10);
    // The desktop cannot be destroyed while windows remain; the refusal leaves it valid.
    EXPECT_EQ(KlvDestroyWindow(desktop), KLVE_HANDLE);
    EXPECT_TRUE(KlvIsWindow(desktop));
    EXPECT_EQ(KlvDestroyWindow(w), KLV_OK);
    // A second destroy finds no window behind the handle.
    EXPECT_EQ(KlvDestroyWindow(w), KLVE_HANDLE);
}

// Each window remembers which window had the focus when it was created, and gets the focus back
// there when it goes.
TEST_F(Desktop, FocusReturnsToTheWindowThatHadItAtCreation) {
    KLVHANDLE a = Make(1, 1, 5, 20);
    ASSERT_EQ(KlvSetFocus(a), KLV_OK);
    KLVHANDLE b = Make(3, 3, 5, 20);
    ASSERT_EQ(KlvSetFocus(b), KLV_OK);
    EXPECT_EQ(KlvDestroyWindow(b), KLV_OK);
    EXPECT_EQ(KlvQueryFocus(), a);
}

TEST_F(Desktop, FocusNeverStaysOnADestroyedWindow) {
    // b was created while a had the focus; a is gone when b goes.
    KLVHANDLE a = Make(1, 1, 5, 20);
    KlvSetFocus(a);
    KLVHANDLE b = Make(3, 3, 5, 20);
    KlvSetFocus(b);
    KlvDestroyWindow(a);
    // c is created disabled, so it cannot take the focus.
    KLVHANDLE c = Make(6, 6, 5, 20, kFrameStyle | DISABLED);
    KlvDestroyWindow(b);
    // Nothing focusable is left (c is disabled): the focus falls to the desktop.
    EXPECT_EQ(KlvQueryFocus(), desktop);
    EXPECT_EQ(KlvAnchor.focus, desktop);
    EXPECT_TRUE(KlvIsWindow(c));
}

TEST_F(Desktop, HidingTheFocusMovesIt) {
    KLVHANDLE a = Make(1, 1, 5, 20);
    KlvSetFocus(a);
    KLVHANDLE b = Make(3, 3, 5, 20);
    KlvSetFocus(b);
    KlvDestroyWindow(a);
    KLVHANDLE c = Make(6, 6, 5, 20);
    KlvSetFocus(b);
    // Hiding behaves like destroying: b's remembered window a no longer exists, so the focus goes
    // to the previous focusable window, c.
    EXPECT_EQ(KlvShowWindow(b, 0), KLV_OK);
    EXPECT_EQ(KlvQueryFocus(), c); // old focus gone: the previous focusable window
    EXPECT_FALSE(KlvIsWindowVisible(b));
}

TEST_F(Desktop, SetFocusOutsideTheModalRootIsRefused) {
    KLVHANDLE dialog = Make(2, 2, 8, 30);
    KLVHANDLE inside = Make(0, 0, 1, 10, VISIBLE, dialog);
    KLVHANDLE outside = Make(12, 2, 5, 20);
    // The anchor is set directly here, so it is put back by hand at the end of the test.
    KlvAnchor.modalRoot = dialog;
    // Focus outside the modal root's subtree is refused with a state error, not a handle error.
    EXPECT_EQ(KlvSetFocus(outside), KLVE_STATE);
    EXPECT_EQ(KlvSetFocus(inside), KLV_OK);
    EXPECT_EQ(KlvQueryFocus(), inside);
    EXPECT_EQ(KlvSetFocus(KLV_PURGED), KLVE_HANDLE);
    KlvAnchor.modalRoot = KLVHWND_DESKTOP;
}

// Seen records window, message, mp1 and mp2. On a change, the window losing the focus gets
// WM_SETFOCUS with mp1 0 before the window gaining it gets mp1 1. Setting the focus to the same
// window again sends only the gain.
TEST_F(Desktop, SetFocusSendsLosingThenGaining) {
    KLVHANDLE a = Make(1, 1, 5, 20, kFrameStyle, KLVHWND_DESKTOP, RecordingProc);
    KLVHANDLE b = Make(3, 3, 5, 20, kFrameStyle, KLVHWND_DESKTOP, RecordingProc);
    KlvSetFocus(a);
    SeenLog().clear();
    KlvSetFocus(b);
    std::vector<Seen> focus;
    for (const Seen &s : SeenLog())
        if (s.message == WM_SETFOCUS) focus.push_back(s);
    EXPECT_EQ(focus, (std::vector<Seen>{{a, WM_SETFOCUS, 0, 0}, {b, WM_SETFOCUS, 1, 0}}));
    SeenLog().clear();
    KlvSetFocus(b); // again: only the gain
    EXPECT_EQ(SeenOf(b, WM_SETFOCUS), (std::vector<Seen>{{b, WM_SETFOCUS, 1, 0}}));
}

// The dialog itself is disabled, but its children are checked on their own. b is disabled and c
// lacks VISIBLE, so from a the next focusable window is d. From e the search wraps back to a; the
// desktop lies outside the modal root and is skipped.
TEST_F(Desktop, FocusCyclingSkipsDisabledHiddenAndTheOwnGroup) {
    KLVHANDLE dialog = Make(1, 1, 20, 60, kFrameStyle | DISABLED);
    KLVHANDLE a = Make(0, 0, 1, 10, VISIBLE, dialog);
    KLVHANDLE b = Make(1, 0, 1, 10, VISIBLE | DISABLED, dialog);
    KLVHANDLE c = Make(2, 0, 1, 10, 0, dialog);
    KLVHANDLE d = Make(3, 0, 1, 10, VISIBLE, dialog);
    KLVHANDLE e = Make(4, 0, 1, 10, VISIBLE, dialog);
    KlvAnchor.modalRoot = dialog;
    EXPECT_EQ(KlvNextFocusWindow(a, 0), d);
    EXPECT_EQ(KlvNextFocusWindow(e, 0), a); // wraps past the desktop (outside the root)
    EXPECT_EQ(KlvPrevFocusWindow(a, 0), e);
    KlvSetWindowUShort(a, KLVW_GROUP, 7);
    KlvSetWindowUShort(d, KLVW_GROUP, 7);
    // With the second argument 1, windows in the start's group (7, shared by a and d) are passed
    // over, so a leads to e.
    EXPECT_EQ(KlvNextFocusWindow(a, 1), e);
    EXPECT_EQ(KlvNextFocusWindow(a, 0), d);
    for (KLVHANDLE h : {d, e})
        KlvEnableWindow(h, 0);
    // Once d and e are disabled, no other candidate exists and the start itself is returned.
    EXPECT_EQ(KlvNextFocusWindow(a, 0), a); // nothing else: the start
    (void)b;
    (void)c;
    KlvAnchor.modalRoot = KLVHWND_DESKTOP;
}

// Enabling an enabled window and showing a visible one send nothing. Each real change sends one
// WM_ENABLE or WM_SHOW with mp1 0.
TEST_F(Desktop, EnableAndShowSendOnlyOnAChange) {
    KLVHANDLE w = Make(1, 1, 5, 20, kFrameStyle, KLVHWND_DESKTOP, RecordingProc);
    Run();
    SeenLog().clear();
    EXPECT_EQ(KlvEnableWindow(w, 1), KLV_OK);
    EXPECT_EQ(KlvShowWindow(w, 1), KLV_OK);
    EXPECT_TRUE(SeenLog().empty());
    KlvEnableWindow(w, 0);
    EXPECT_FALSE(KlvIsWindowEnabled(w));
    KlvShowWindow(w, 0);
    EXPECT_EQ(SeenOf(w, WM_ENABLE), (std::vector<Seen>{{w, WM_ENABLE, 0, 0}}));
    EXPECT_EQ(SeenOf(w, WM_SHOW), (std::vector<Seen>{{w, WM_SHOW, 0, 0}}));
    EXPECT_EQ(KlvEnableWindow(KLV_PURGED, 1), KLVE_HANDLE);
    EXPECT_EQ(KlvShowWindow(0, 1), KLVE_HANDLE);
}

// Visibility is judged through every ancestor. Hiding the parent leaves the child's own VISIBLE
// style bit set, yet the child counts as not visible.
TEST_F(Desktop, VisibleNeedsEveryAncestorVisible) {
    KLVHANDLE parent = Make(1, 1, 10, 30);
    KLVHANDLE child = Make(0, 0, 2, 5, VISIBLE, parent);
    EXPECT_TRUE(KlvIsWindowVisible(child));
    KlvShowWindow(parent, 0);
    EXPECT_FALSE(KlvIsWindowVisible(child));
    EXPECT_NE(KlvQueryWindowData(child)->style & VISIBLE, 0u);
}

TEST_F(Desktop, WindowWordsAndPointersCheckTheirIndex) {
    KLVHANDLE w = Make(1, 1, 5, 20);
    EXPECT_TRUE(KlvSetWindowUShort(w, KLVW_USER, 42));
    EXPECT_EQ(KlvQueryWindowUShort(w, KLVW_USER), 42);
    // KLVW_COUNT is the first index past the ushort slots: setting it fails and reading it gives
    // 0.
    EXPECT_FALSE(KlvSetWindowUShort(w, KLVW_COUNT, 1));
    EXPECT_EQ(KlvQueryWindowUShort(w, KLVW_COUNT), 0);
    // The value needs more than 32 bits, so the round trip shows each pointer slot is
    // pointer-sized. Slot 3 is past the end, like KLVW_COUNT.
    uintptr_t big = static_cast<uintptr_t>(0x123456789ABCDEFull);
    EXPECT_TRUE(KlvSetWindowPtr(w, 2, big));
    EXPECT_EQ(KlvQueryWindowPtr(w, 2), big); // pointer-sized
    EXPECT_FALSE(KlvSetWindowPtr(w, 3, 1));
    EXPECT_EQ(KlvQueryWindowPtr(w, 3), 0u);
    EXPECT_EQ(KlvQueryWindowUShort(KLV_PURGED, 0), 0);
}

// other is a sibling of parent, not a child, so the walk never meets it. Children come back newest
// on top first: c, b, a.
TEST_F(Desktop, EnumerationMeetsChildrenTopmostFirst) {
    KLVHANDLE parent = Make(1, 1, 10, 30);
    KLVHANDLE a = Make(0, 0, 1, 8, VISIBLE, parent);
    KLVHANDLE other = Make(12, 0, 3, 8);
    KLVHANDLE b = Make(1, 0, 1, 8, VISIBLE, parent);
    KLVHANDLE c = Make(2, 0, 1, 8, VISIBLE, parent);
    KLVENUM *walk = KlvBeginEnumChildren(parent);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->check, KLV_ENUM_CHECK);
    EXPECT_EQ(KlvNextChild(walk), c);
    KlvDestroyWindow(c); // destroying the one just returned does not disturb the walk
    EXPECT_EQ(KlvNextChild(walk), b);
    EXPECT_EQ(KlvNextChild(walk), a);
    // After the last child the walk returns 0 once, then starts again from the current top; c is
    // gone, so that is b.
    EXPECT_EQ(KlvNextChild(walk), 0u);
    EXPECT_EQ(KlvNextChild(walk), b); // starts again from the top
    EXPECT_TRUE(KlvEndEnumChildren(walk));
    KLVENUM forged{};
    // A record that KlvBeginEnumChildren did not make lacks the KLV_ENUM_CHECK mark, so ending it
    // is refused.
    EXPECT_FALSE(KlvEndEnumChildren(&forged));
    EXPECT_EQ(KlvBeginEnumChildren(KLV_PURGED), nullptr);
    (void)other;
}

// Parent 0 and KLVHWND_DESKTOP both resolve to the desktop, so they find a, not the nested window
// with the same identifier. Passing a searches a's children.
TEST_F(Desktop, WindowFromIdComparesResolvedParents) {
    KLVHANDLE a = Make(1, 1, 5, 20);
    KlvSetWindowUShort(a, KLVW_ID, 500);
    KLVHANDLE inner = Make(0, 0, 1, 5, VISIBLE, a);
    KlvSetWindowUShort(inner, KLVW_ID, 500);
    EXPECT_EQ(KlvWindowFromId(0, 500), a);
    EXPECT_EQ(KlvWindowFromId(KLVHWND_DESKTOP, 500), a);
    EXPECT_EQ(KlvWindowFromId(a, 500), inner);
    EXPECT_EQ(KlvWindowFromId(KLV_PURGED, 500), 0u);
}

// With the second argument 0 the window's own flag counts. With 1 only its ancestors count, so the
// minimised parent gives false and its child gives true.
TEST_F(Desktop, MinimisedAncestorsAndCapture) {
    KLVHANDLE parent = Make(1, 1, 10, 30);
    KLVHANDLE child = Make(0, 0, 2, 5, VISIBLE, parent);
    KlvSetWindowUShort(parent, KLVW_FLAGS, KLVF_MINIMIZED);
    EXPECT_TRUE(KlvIsMinimized(parent, 0));
    EXPECT_FALSE(KlvIsMinimized(parent, 1));
    EXPECT_FALSE(KlvIsMinimized(child, 0));
    EXPECT_TRUE(KlvIsMinimized(child, 1));
    EXPECT_TRUE(KlvSetCapture(parent));
    // The capture held by the parent is not handed to another window; passing 0 releases it.
    EXPECT_FALSE(KlvSetCapture(child));
    EXPECT_EQ(KlvQueryCapture(), parent);
    EXPECT_TRUE(KlvSetCapture(0));
    EXPECT_EQ(KlvQueryCapture(), 0u);
}

// Each button's control field points at a pointer to its own value, all starting at 1. The first
// two buttons are in group 1 and the third is in group 2, so resetting group 1 zeroes only values
// 0 and 1.
TEST_F(Desktop, ResetRadioGroupClearsOnlyItsGroup) {
    KLVHANDLE dialog = Make(1, 1, 10, 30);
    uint32_t values[3] = {1, 1, 1};
    uint32_t *records[3] = {&values[0], &values[1], &values[2]};
    KLVHANDLE radios[3];
    for (int i = 0; i < 3; i++) {
        KLVWINDOW data{};
        KlvSetupWindowData(static_cast<int16_t>(i), 0, 1, 10, VISIBLE | (5u << 24), 0, ' ', ' ', 0,
                           0, 0, 0, 0, 0, nullptr, nullptr, &data);
        data.control = &records[i];
        radios[i] = KlvCreateWindow(dialog, KLVC_BUTTON, 0, 0, &data, nullptr);
        KlvSetWindowUShort(radios[i], KLVW_GROUP, i < 2 ? 1 : 2);
    }
    EXPECT_TRUE(KlvResetRadioGroup(dialog, 1));
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[1], 0u);
    EXPECT_EQ(values[2], 1u);
    // Radio buttons show a cursor at column 1 of their middle row.
    EXPECT_EQ(KlvValidateHandle(radios[0], nullptr)->cursorVisible, 1);
    EXPECT_EQ(KlvValidateHandle(radios[0], nullptr)->cursorColumn, 1);
}

// Terminating clears the anchor's window chain, count and key table; the accelerator set just
// before is gone with the table.
TEST_F(Desktop, TerminateDestroysEverythingAndRestoresTheAnchor) {
    Make(1, 1, 5, 20);
    KlvSetAccelKey(0, 'q', 1000);
    KlvTerminateDesktop();
    EXPECT_EQ(KlvAnchor.firstWindow, 0u);
    EXPECT_EQ(KlvAnchor.windowCount, 0);
    EXPECT_EQ(KlvAnchor.keyTable, nullptr);
    EXPECT_FALSE(KlvIsWindow(KLVHWND_DESKTOP));
    // A second desktop starts cleanly.
    desktop = KlvInitDesktop(nullptr, nullptr);
    EXPECT_NE(desktop, 0u);
    // While a desktop exists, a second init is refused with 0.
    EXPECT_EQ(KlvInitDesktop(nullptr, nullptr), 0u); // only one at a time
}

namespace {
// This no-op handler is only a marker: its address is compared at the end of the test to show that
// terminating the desktop put it back.
void SentinelAbortKeys(KLVHANDLE, uint32_t) {}

// Everything written to standard output while the call runs.
template <typename F> std::string StandardOutputOf(F call) {
    fflush(stdout);
    char name[] = "/tmp/klvtest-stdout-XXXXXX";
    int file = mkstemp(name);
    int saved = dup(1);
    dup2(file, 1);
    call();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    char buffer[256];
    // The writes left the file's offset at its end, so it is moved back to the start before
    // reading.
    lseek(file, 0, SEEK_SET);
    for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(file);
    unlink(name);
    return text;
}
} // namespace

// The desktop is restarted so that its init sees the sentinel as the abort key handler already in
// place. The test then checks what the desktop does with keys and printed output while it runs,
// and that it hands both back when it ends.
TEST_F(Desktop, TheDesktopInstallsItsHandlersAndTakesThemAway) {
    KlvTerminateDesktop();
    KlSetAbortKeyHandler(SentinelAbortKeys);
    desktop = KlvInitDesktop(nullptr, nullptr);
    KLVHANDLE w = Make(1, 1, 5, 20, kFrameStyle, KLVHWND_DESKTOP, RecordingProc);
    KlvSetFocus(w);
    Run();
    SeenLog().clear();
    // Keys taken by the abort check during long work reach the focus window.
    // (On a thread of its own, so that the other tests' abort checks stay
    // off the ring.)
    int aborted = -1;
    std::thread work([&aborted] {
        KlSetAbortThread();
        KlvTestKey('k');
        aborted = KlAbortCheck();
    });
    work.join();
    // 'k' is not an abort key, so the check returns 0. The key is passed on and delivered to the
    // focus window at the next Run.
    EXPECT_EQ(aborted, 0);
    Run();
    EXPECT_EQ(SeenOf(w, WM_CHAR), (std::vector<Seen>{{w, WM_CHAR, 0, 'k'}}));
    // Printed text does not reach the terminal under the desktop.
    EXPECT_EQ(StandardOutputOf([] { KlPrint("under the desktop\n"); }), "");
    KlvTerminateDesktop();
    EXPECT_EQ(StandardOutputOf([] { KlPrint("after it\n"); }), "after it\n");
    // Setting a new handler returns the previous one. Getting the sentinel back proves that
    // terminating the desktop restored it.
    EXPECT_EQ(KlSetAbortKeyHandler(nullptr), SentinelAbortKeys);
    // The desktop is opened again so the fixture has one, as at the start of the test.
    desktop = KlvInitDesktop(nullptr, nullptr);
}

TEST(WindowsTestHelper, ReadsTheScreenBackAsTextAndAttributes) {
    // A width of 0 and a height of 1001 are both refused.
    EXPECT_EQ(KlvTestOpen(0, 10, 1000), static_cast<int32_t>(KLVE_REFUSED));
    EXPECT_EQ(KlvTestOpen(10, 1001, 1000), static_cast<int32_t>(KLVE_REFUSED));
    ASSERT_EQ(KlvTestOpen(12, 3, 5000), 0);
    ASSERT_NE(KlvInitDesktop(nullptr, nullptr), 0u);
    const uint8_t cells[] = {'A', 0x1F, 0xC4, 0x70};
    // Cells are character and attribute pairs, written at row 1, column 2. The text snapshot shows
    // cell 0xC4 as U+2500.
    KlWriteCells(1, 2, nullptr, cells, 2, 0);
    char *text = KlvTestSnapshot(0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "            \n  A\u2500        \n            \n");
    free(text);
    char *attributes = KlvTestSnapshot(1);
    ASSERT_NE(attributes, nullptr);
    // Each row of the attribute snapshot is 12 cells of two hex digits plus a newline, 25
    // characters, so row 1 starts at offset 25.
    EXPECT_EQ(std::string(attributes).substr(25, 25), "07071f700707070707070707\n");
    free(attributes);
    char shortLine[4];
    // The line takes 2 spaces, 'A', the 3 bytes of U+2500 and 8 spaces, 14 bytes in all. The
    // result is that full length, while the 4-byte buffer holds only the first 3 bytes and a
    // terminator.
    EXPECT_EQ(KlvTestScreenLine(1, shortLine, sizeof shortLine), 14u); // the full length
    EXPECT_STREQ(shortLine, "  A");
    uint8_t attribute = 0;
    EXPECT_EQ(KlvTestCell(1, 3, &attribute), 0xC4);
    EXPECT_EQ(attribute, 0x70);
    // Row 5 lies outside the 3-row terminal, so the cell reads as 0.
    EXPECT_EQ(KlvTestCell(5, 0, &attribute), 0);
    KlvTestClose();
}
