// Window placement and geometry: rectangles, visibility, covering, moving
// and sizing with children following, and the cells saved under a window.
#include "console/klscreen.h"
#include "windows_test.h"

// Rectangles are {left, top, right, bottom} with inclusive edges, so {0,0,4,4} holds the point
// (4,4) but not (5,4).
TEST(WindowsRect, Arithmetic) {
    KLVRECT r{};
    const KLVRECT wide{0, 0, 10, 10};
    const KLVRECT low{5, 5, 20, 20};
    EXPECT_TRUE(KlvIntersectRect(&wide, &low, &r));
    EXPECT_EQ(r, (KLVRECT{5, 5, 10, 10}));
    const KLVRECT a{0, 0, 4, 4};
    const KLVRECT far{6, 6, 9, 9};
    EXPECT_FALSE(KlvIntersectRect(&a, &far, &r));
    EXPECT_TRUE(KlvPointInRect(4, 4, &a));
    EXPECT_FALSE(KlvPointInRect(5, 4, &a));
    const KLVRECT big{-1, -1, 5, 5};
    const KLVRECT part{2, 2, 8, 8};
    EXPECT_FALSE(KlvRectOverlapsPartly(&a, &big)); // b holds all of a
    EXPECT_TRUE(KlvRectOverlapsPartly(&a, &part));
    EXPECT_FALSE(KlvRectOverlapsPartly(&a, &far));
    KlvUnionRect(&a, &far, &r);
    EXPECT_EQ(r, (KLVRECT{0, 0, 9, 9}));
    KLVRECT reversed{5, 6, 3, 2};
    // A flag of 0 only checks the order and leaves the rectangle alone. A flag of 1 swaps reversed
    // edges but still returns false, reporting that they were reversed. The third call then
    // returns true because the edges are now in order.
    EXPECT_FALSE(KlvNormalizeRect(0, &reversed));
    EXPECT_EQ(reversed, (KLVRECT{5, 6, 3, 2}));
    EXPECT_FALSE(KlvNormalizeRect(1, &reversed));
    EXPECT_EQ(reversed, (KLVRECT{3, 2, 5, 6}));
    EXPECT_TRUE(KlvNormalizeRect(1, &reversed));
    // The first two fields shift the position and the last two change the size. From {0,0,4,4}:
    // left 0+2=2, top 0+1=1, right 4+2+3=9, bottom 4+1-1=4.
    const KLVCHANGE change{2, 1, 3, -1};
    KlvOffsetRect(&a, &change, &r);
    EXPECT_EQ(r, (KLVRECT{2, 1, 9, 4}));
}

// Strip a is the rows of the old rectangle left uncovered, and strip b is the uncovered columns
// within the remaining rows. When there is no vertical move, a comes back reversed (bottom 3 above
// top 4), meaning it is empty.
TEST(WindowsRect, SubtractLeavesTheUncoveredParts) {
    struct Case {
        KLVRECT oldRect, newRect;
        bool result;
        KLVRECT a, b;
    } cases[] = {
        // one column to the right: only the old left column is uncovered
        {{10, 4, 20, 6}, {11, 4, 21, 6}, true, {10, 4, 20, 3}, {10, 4, 10, 6}},
        // up and to the right
        {{10, 5, 20, 10}, {12, 3, 22, 7}, true, {10, 8, 20, 10}, {10, 5, 11, 7}},
        // down and to the left
        {{10, 5, 20, 10}, {8, 7, 18, 12}, true, {10, 5, 20, 6}, {19, 7, 20, 10}},
        // apart: both strips are the whole old rectangle
        {{0, 0, 4, 4}, {10, 10, 12, 12}, false, {0, 0, 4, 4}, {0, 0, 4, 4}},
    };
    for (const Case &c : cases) {
        KLVRECT a{};
        KLVRECT b{};
        // Streaming the new rectangle names the failing case in the message.
        EXPECT_EQ(KlvSubtractRect(&c.oldRect, &c.newRect, &a, &b) != 0, c.result) << c.newRect;
        EXPECT_EQ(a, c.a) << c.newRect;
        EXPECT_EQ(b, c.b) << c.newRect;
    }
}

// The parent spans columns 60..89, so every visible rectangle is clipped at screen column 79.
TEST_F(Desktop, VisibleRectanglesAreClippedByAncestorsAndTheScreen) {
    KLVHANDLE parent = Make(2, 60, 10, 30); // runs off the right edge
    KLVHANDLE child = Make(0, 0, 3, 40, VISIBLE | SHADOW | TITLEBORDER, parent);
    KLVRECT v{};
    ASSERT_NE(KlvQueryVisibleRect(child, nullptr, 1, &v), nullptr);
    // The child sits at the parent's client origin (61,3) and has rows 3..5. Flag 1 adds the
    // shadow row, which gives a bottom of 6.
    EXPECT_EQ(v, (KLVRECT{61, 3, 79, 6})); // with the shadow's row
    ASSERT_NE(KlvQueryVisibleRect(parent, nullptr, 0, &v), nullptr);
    // With flag 0, the parent's result starts one cell inside its outer corner at (60,2).
    EXPECT_EQ(v, (KLVRECT{61, 3, 79, 10}));
    KLVHANDLE away = Make(30, 0, 5, 10); // below the screen
    KLVHANDLE inner = Make(0, 0, 2, 5, VISIBLE, away);
    ASSERT_NE(KlvQueryVisibleRect(inner, nullptr, 0, &v), nullptr);
    // Row 30 lies beyond the screen, so the clipped rectangle comes back reversed, and the
    // check-only normalize reports it as not in order.
    EXPECT_FALSE(KlvNormalizeRect(0, &v));
    EXPECT_EQ(KlvQueryVisibleRect(KLV_PURGED, nullptr, 0, &v), nullptr);
    KLVRECT size{};
    // The size comes back as width and height in right and bottom, counted from 0.
    EXPECT_TRUE(KlvQueryWindowSize(parent, 1, &size));
    EXPECT_EQ(size, (KLVRECT{0, 0, 30, 10}));
}

// The low window covers rows 5..14 and columns 5..44. The tested rectangle is row 6, columns 6..8.
TEST_F(Desktop, OnlyVisibleFramesAndCanvasesCover) {
    KLVHANDLE low = Make(5, 5, 10, 40);
    KLVHANDLE button = Make(6, 6, 1, 10, VISIBLE, KLVHWND_DESKTOP, nullptr, "", KLVC_BUTTON);
    KLVRECT rect{6, 6, 8, 6};
    EXPECT_TRUE(KlvIsRectUncovered(low, &rect)); // a button never covers
    EXPECT_TRUE(KlvIsWindowShowing(low));
    // Hidden frames and canvases, and those inside a hidden parent, cover nothing.
    Make(6, 5, 5, 20, kFrameStyle & ~VISIBLE);
    KLVHANDLE hiddenParent = Make(1, 1, 20, 70, kFrameStyle & ~VISIBLE, KLVHWND_DESKTOP, nullptr,
                                  "", KLVC_CANVAS);
    Make(4, 4, 5, 20, kFrameStyle, hiddenParent, nullptr, "", KLVC_CANVAS);
    EXPECT_TRUE(KlvIsRectUncovered(low, &rect));
    EXPECT_TRUE(KlvIsWindowShowing(low));
    // The new frame overlaps the low window from row 7 on. The low window is no longer fully
    // showing, yet row 6 and the button on it stay uncovered.
    KLVHANDLE cover = Make(7, 30, 5, 20);
    EXPECT_FALSE(KlvIsWindowShowing(low));
    EXPECT_TRUE(KlvIsRectUncovered(low, &rect));
    EXPECT_TRUE(KlvIsWindowShowing(button));
    KlvShowWindow(cover, 0);
    EXPECT_TRUE(KlvIsWindowShowing(low));
}

// The frame at columns 10..19 and the canvas at 40..49 split row 10. The static text at 60..69 and
// the hidden frame do not, which leaves three open strips.
TEST_F(Desktop, UncoveredStripsSplitARow) {
    KLVHANDLE low = Make(5, 0, 10, 80, VISIBLE);
    Make(8, 10, 5, 10, VISIBLE);
    Make(9, 40, 5, 10, VISIBLE, KLVHWND_DESKTOP, nullptr, "", KLVC_CANVAS);
    Make(9, 60, 5, 10, VISIBLE, KLVHWND_DESKTOP, nullptr, "", KLVC_STATICTEXT);
    Make(9, 25, 5, 10, 0); // hidden: covers nothing
    KLVSTRIP first{{0, 10, 79, 10}, 0, nullptr};
    KlvUncoveredStrips(low, &first);
    std::vector<KLVRECT> open;
    // The open rectangles are copied out before the strips are freed.
    for (KLVSTRIP *s = &first; s != nullptr; s = s->next)
        if (!s->covered) open.push_back(s->rect);
    KlvFreeStrips(&first);
    EXPECT_EQ(open, (std::vector<KLVRECT>{{0, 10, 9, 10}, {20, 10, 39, 10}, {50, 10, 79, 10}}));
}

// The window starts at columns 10..29. A move of -29 leaves right at 0, one column inside the
// parent.
TEST_F(Desktop, InteractiveChangesStayInsideTheParentAndAtLeastEightColumns) {
    KLVHANDLE w = Make(5, 10, 5, 20, kFrameStyle | MOVEABLE);
    const uint32_t move = KLVSWP_MOVE | KLVSWP_RELATIVE;
    const uint32_t size = KLVSWP_SIZE | KLVSWP_RELATIVE;
    EXPECT_EQ(KlvSetWindowPos(w, -29, 0, 0, 0, move), 1u);
    EXPECT_EQ(Outer(w).right, 0); // one column left inside: accepted
    // Both accepted and refused changes return 1; only the outer rectangle shows which happened.
    EXPECT_EQ(KlvSetWindowPos(w, -1, 0, 0, 0, move), 1u);
    EXPECT_EQ(Outer(w).right, 0); // out of the parent: refused
    KlvSetWindowPos(w, 29, 0, 0, 0, move);
    EXPECT_EQ(KlvSetWindowPos(w, 0, 0, -13, 0, size), 1u);
    EXPECT_EQ(Outer(w).right - Outer(w).left + 1, 20); // 7 columns: refused
    // A width of 20-12=8 is the smallest accepted. The client {11,6,16,8} lies one cell inside the
    // outer columns 10..17 and rows 5..9.
    KlvSetWindowPos(w, 0, 0, -12, 0, size);
    EXPECT_EQ(Outer(w).right - Outer(w).left + 1, 8);
    EXPECT_EQ(Client(w), (KLVRECT{11, 6, 16, 8}));
    EXPECT_EQ(KlvSetWindowPos(KLV_PURGED, 0, 0, 0, 0, move), 0u);
}

// The parent's client starts at (3,3), so a parent-relative move to (4,2) puts the child at (7,5).
TEST_F(Desktop, MovesAndSizesSendMoveAndSize) {
    KLVHANDLE parent = Make(2, 2, 15, 60);
    KLVHANDLE w = Make(1, 1, 5, 20, kFrameStyle, parent, RecordingProc);
    // Running and clearing the log first keeps the messages from creation out of the counts.
    Run();
    SeenLog().clear();
    KlvSetWindowPos(w, 4, 2, 0, 0, KLVSWP_MOVE); // parent-relative
    EXPECT_EQ(Outer(w).left, 3 + 4);
    EXPECT_EQ(Outer(w).top, 3 + 2);
    KlvSetWindowPos(w, 1, 1, 0, 0, KLVSWP_MOVE | KLVSWP_ABSOLUTE);
    EXPECT_EQ(Outer(w), (KLVRECT{1, 1, 20, 5}));
    // Without the relative flag, the size is absolute: a width of 30 from column 1 ends at column
    // 30.
    KlvSetWindowPos(w, 0, 0, 30, 6, KLVSWP_SIZE);
    EXPECT_EQ(Outer(w), (KLVRECT{1, 1, 30, 6}));
    EXPECT_EQ(SeenOf(w, WM_MOVE).size(), 2u);
    EXPECT_EQ(SeenOf(w, WM_SIZE).size(), 1u);
}

// The parent grows by 10 columns. Each child takes its own row so that none overlap, and each
// one's left and right edges move by the half or whole growth its style bits name.
TEST_F(Desktop, ChildrenFollowByTheirStyleBits) {
    KLVHANDLE parent = Make(1, 1, 12, 40);
    struct Case {
        uint32_t style;
        int dLeft, dRight;
    } cases[] = {
        {0, 0, 0},          {HMOVE_ALL, 10, 10},  {HMOVE_HALF, 5, 5},
        {HSIZE_HALF, 0, 5}, {HFOLLOW_ALL, 0, 10}, {HMOVE_HALF | HSIZE_HALF, 5, 10},
    };
    std::vector<KLVHANDLE> children;
    for (int i = 0; i < 6; i++)
        children.push_back(Make(i, 0, 1, 10, VISIBLE | cases[i].style, parent));
    std::vector<KLVRECT> before;
    for (KLVHANDLE c : children)
        before.push_back(Outer(c));
    KlvSetWindowPos(parent, 0, 0, 10, 0, KLVSWP_SIZE | KLVSWP_RELATIVE);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(Outer(children[i]).left, before[i].left + cases[i].dLeft) << i;
        EXPECT_EQ(Outer(children[i]).right, before[i].right + cases[i].dRight) << i;
        EXPECT_EQ(Outer(children[i]).top, before[i].top) << i;
    }
}

TEST_F(Desktop, GrandchildrenFollowTheirOwnParent) {
    KLVHANDLE parent = Make(1, 1, 12, 40);
    // Only the child has follow bits. The grandchildren follow their own parent, which moves but
    // does not resize.
    KLVHANDLE child = Make(0, 0, 5, 20, kFrameStyle | HMOVE_ALL | VMOVE_ALL, parent);
    KLVHANDLE grandchild = Make(0, 0, 1, 5, VISIBLE, child);
    KLVHANDLE halfGrandchild = Make(1, 0, 1, 5, VISIBLE | HSIZE_HALF, child);
    const KLVRECT g = Outer(grandchild);
    const KLVRECT h = Outer(halfGrandchild);
    KlvSetWindowPos(parent, 0, 0, 10, 4, KLVSWP_SIZE | KLVSWP_RELATIVE);
    // The child moved by (10, 4) without growing; its children move with it.
    EXPECT_EQ(Outer(grandchild),
              (KLVRECT{static_cast<int16_t>(g.left + 10), static_cast<int16_t>(g.top + 4),
                       static_cast<int16_t>(g.right + 10), static_cast<int16_t>(g.bottom + 4)}));
    EXPECT_EQ(Outer(halfGrandchild).right - Outer(halfGrandchild).left, h.right - h.left);
    // A grandchild with no border has its client starting at its parent's client origin.
    EXPECT_EQ(Client(grandchild).left, Client(child).left);
}

// The child starts at client row 2 and follows half of each one-row growth of the parent.
TEST_F(Desktop, HalfRowStepsMoveEverySecondTime) {
    KLVHANDLE parent = Make(1, 1, 6, 40); // outer bottom row 6
    KLVHANDLE child = Make(0, 0, 1, 10, VISIBLE | VMOVE_HALF, parent);
    std::vector<int> tops;
    for (int i = 0; i < 4; i++) {
        KlvSetWindowPos(parent, 0, 0, 0, 1, KLVSWP_SIZE | KLVSWP_RELATIVE);
        tops.push_back(Outer(child).top);
    }
    // New bottom rows 7, 8, 9, 10; plus one: 8 (even), 9 (odd), 10, 11.
    EXPECT_EQ(tops, (std::vector<int>{2, 3, 3, 4}));
}

// The rows checked here show the pattern from column 0. The window covers rows 4..6 and columns
// 10..20.
TEST_F(Desktop, SavedCellsComeBack) {
    const char pattern[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    StartOver(pattern);
    KLVHANDLE w = Make(4, 10, 3, 11, kFrameStyle | SAVEBITS);
    KlvInvalidateWindow(w, 1, 1);
    Run();
    EXPECT_NE(Cells(5, 10, 11), std::string(pattern + 10, 11));
    // One column to the right: only the old left column comes back.
    KlvSetWindowPos(w, 1, 0, 0, 0, KLVSWP_MOVE | KLVSWP_RELATIVE);
    Run();
    EXPECT_EQ(Cells(5, 10, 1), "K");
    EXPECT_NE(Cells(5, 11, 1), "L");
    // Hidden after moving about, everything under it is back.
    KlvSetWindowPos(w, 2, 1, 0, 0, KLVSWP_MOVE | KLVSWP_RELATIVE);
    Run();
    // The two relative moves cancel out, returning the window to row 4, column 10 before it is
    // hidden.
    KlvSetWindowPos(w, -3, -1, 0, 0, KLVSWP_MOVE | KLVSWP_RELATIVE);
    Run();
    KlvShowWindow(w, 0);
    Run();
    for (int16_t row = 4; row < 7; row++)
        EXPECT_EQ(Cells(row, 0, 30), std::string(pattern, 30)) << row;
    // Shown again and destroyed: the same.
    KlvShowWindow(w, 1);
    Run();
    EXPECT_NE(Cells(5, 10, 11), std::string(pattern + 10, 11));
    KlvDestroyWindow(w);
    Run();
    EXPECT_EQ(Cells(5, 0, 30), std::string(pattern, 30));
}

// Characters that code page 437 lacks, double-width ones included, come
// back whole from under a window that saves its place: the screen after the
// window came and went equals the screen before.
TEST_F(Desktop, SavedCellsKeepEveryCharacter) {
    StartOver("\xc5\x81\xc3\xb3" "d\xc5\xba \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xce\xbb\xce\xbc "
              "\xe2\x82\xac \xf0\x9f\x98\x80 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86");
    // The snapshot is allocated with malloc and must be released with free, as done at the end.
    char *before = KlvTestSnapshot(0);
    ASSERT_NE(before, nullptr);
    // Its edges cut through double-width characters.
    KLVHANDLE w = Make(4, 7, 3, 12, kFrameStyle | SAVEBITS);
    KlvInvalidateWindow(w, 1, 1);
    Run();
    KlvSetWindowPos(w, 3, 1, 0, 0, KLVSWP_MOVE | KLVSWP_RELATIVE);
    Run();
    KlvDestroyWindow(w);
    Run();
    char *after = KlvTestSnapshot(0);
    ASSERT_NE(after, nullptr);
    // The whole screen text must match what it was before the window appeared.
    EXPECT_STREQ(after, before);
    free(before);
    free(after);
}

TEST_F(Desktop, SavedCellsTakeTheShadowAlong) {
    const char pattern[] = "0123456789012345678901234567890123456789";
    StartOver(pattern);
    uint8_t before = 0;
    // Row 6, column 22 lies to the right of the window's columns 10..20. Its byte changes once the
    // shadow is drawn.
    KlvTestCell(6, 22, &before);
    KLVHANDLE w = Make(4, 10, 3, 11, kFrameStyle | SAVEBITS | SHADOW);
    KlvInvalidateWindow(w, 1, 1);
    Run();
    uint8_t shadowed = 0;
    KlvTestCell(6, 22, &shadowed);
    EXPECT_NE(shadowed, before);
    KlvShowWindow(w, 0);
    Run();
    uint8_t after = 0;
    KlvTestCell(6, 22, &after);
    EXPECT_EQ(after, before);
    // The row below the window, which the shadow also reaches, must come back unchanged.
    EXPECT_EQ(Cells(7, 0, 40), std::string(pattern, 40));
}

TEST_F(Desktop, TheDesktopBackgroundComesBackWhereWindowsLeave) {
    // What was on the screen when the desktop started is its background.
    const std::string pattern(80, '.');
    StartOver(pattern.c_str());
    // Neither window saves its cells, so what comes back is the background captured when the
    // desktop started.
    KLVHANDLE w = Make(5, 10, 6, 20, kFrameStyle | MOVEABLE);
    KLVHANDLE other = Make(15, 40, 6, 20);
    KlvInvalidateAll();
    Run();
    EXPECT_NE(Cells(5, 10, 20), std::string(20, '.'));
    // The move takes the window to rows 7..12 and columns 15..34. Row 5 is left entirely, and
    // columns 10..14 of row 7 are uncovered.
    KlvSetWindowPos(w, 5, 2, 0, 0, KLVSWP_MOVE | KLVSWP_RELATIVE);
    Run();
    EXPECT_EQ(Cells(5, 10, 20), std::string(20, '.')); // its old place
    EXPECT_EQ(Cells(7, 10, 5), std::string(5, '.'));
    EXPECT_NE(Cells(7, 15, 20), std::string(20, '.')); // its new place
    KlvDestroyWindow(other);
    Run();
    EXPECT_EQ(Cells(17, 40, 20), std::string(20, '.'));
    KlvShowWindow(w, 0);
    Run();
    for (int16_t row = 0; row < 25; row++)
        EXPECT_EQ(Cells(row, 0, 80), pattern) << row;
}

namespace {
// The global lets the window procedure reach the parent, which it cannot learn from its arguments.
KLVHANDLE g_parent = 0;
uint32_t DestroysItsParent(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    // The parent is already being destroyed when its child gets WM_DESTROY, so this nested call is
    // the one the test expects to be refused.
    if (message == WM_DESTROY) KlvDestroyWindow(g_parent);
    return KlvDefWindowProc(window, message, mp1, mp2);
}
} // namespace

// Focus on the child checks that it falls back to the desktop once the child is gone.
TEST_F(Desktop, DestroyingAWindowThatIsGoingAlreadyIsRefused) {
    g_parent = Make(5, 10, 6, 20);
    KLVHANDLE child = Make(0, 0, 1, 5, VISIBLE, g_parent, DestroysItsParent);
    KlvSetFocus(child);
    EXPECT_EQ(KlvDestroyWindow(g_parent), KLV_OK);
    EXPECT_FALSE(KlvIsWindow(g_parent));
    EXPECT_FALSE(KlvIsWindow(child));
    EXPECT_EQ(KlvQueryFocus(), desktop);
    // Only the desktop itself is left counted.
    EXPECT_EQ(KlvAnchor.windowCount, 1);
}
