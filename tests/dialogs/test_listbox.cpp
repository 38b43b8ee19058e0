// List boxes, popup lists and menu bars on a headless desktop: keys, wrapping, incremental search,
// marks, drop-downs, painting with counts in the footer, the scroll indicators, the popup's
// placement, submenus, the menu bar's keys and mouse clicks, accelerators, and big lists.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "args/klo.h"
#include "dialogs/klvmenu.h"
#include "dialogs_test.h"
#include "output/klprompt.h"

namespace {

constexpr uint32_t kCtrlD = 4;
constexpr uint32_t kAltX = 301;

KLVLISTITEM *NewItem(const char *text, uint32_t value = 0, uint16_t hot = 0, uint8_t flags = 0,
                     const char *description = nullptr) {
    auto *item = static_cast<KLVLISTITEM *>(calloc(1, sizeof(KLVLISTITEM)));
    item->text = text ? strdup(text) : nullptr;
    item->description = description ? strdup(description) : nullptr;
    item->value = value;
    item->hotKeyPos = hot;
    item->flags = flags;
    return item;
}

// Lists whose end waits for the desktop's: windows that show a list repaint while they are
// destroyed, so the fixture frees these after ending the desktop.
std::vector<KLVSELECTLIST *> g_lists;

struct List {
    KLVSELECTLIST *list = nullptr;
    explicit List(std::vector<KLVLISTITEM *> items, bool marks = false, uint32_t visible = 0) {
        const auto n = static_cast<uint32_t>(items.size());
        EXPECT_EQ(0u, KlvListCreate(visible ? visible : n, n, n,
                                    KLVLO_ITEMS | KLVLO_TEXTS | KLVLO_DESCRIPTIONS, marks, nullptr,
                                    &list));
        for (uint32_t i = 0; i < n; i++)
            list->items[i] = items[i];
        list->count = n;
    }
    static List Texts(std::vector<const char *> texts, bool marks = false, uint32_t visible = 0) {
        std::vector<KLVLISTITEM *> items;
        uint32_t value = 1;
        for (const char *t : texts)
            items.push_back(NewItem(t, value++));
        return List(items, marks, visible);
    }
    ~List() {
        if (list != nullptr) g_lists.push_back(list);
    }
    List(List &&other) noexcept : list(other.list) { other.list = nullptr; }
    KLVSELECTLIST *operator->() const { return list; }
};

// Keys pressed by the idle callback while a loop of the code under test waits.
std::vector<KlInputEvent> g_script;
int32_t PlayScript(void *) {
    if (g_script.empty()) return 0;
    KlvTestEvent(&g_script.front());
    g_script.erase(g_script.begin());
    return 1;
}
KlInputEvent Key(uint32_t key) {
    return KlInputEvent{0, 0, 0, 0, key};
}
KlInputEvent Click(int16_t row, int16_t column, uint32_t buttons) {
    return KlInputEvent{static_cast<uint16_t>(row), static_cast<uint16_t>(column), buttons, 0,
                        KL_KEY_MOUSE};
}

class Lists : public Screen {
  protected:
    void SetUp() override {
        Screen::SetUp();
        KLVWINDOW data{};
        KlvSetupWindowData(0, 0, 20, 70, VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                           &data);
        owner = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, 0, &data, RecordingProc);
        KlvTestRun();
    }
    void TearDown() override {
        KlvTestOnIdle(nullptr, nullptr);
        g_script.clear();
        Screen::TearDown();
        for (KLVSELECTLIST *&list : g_lists)
            KlvListDestroy(&list);
        g_lists.clear();
    }
    // A list box inside the owner frame, with borders, focused.
    KLVHANDLE Box(KLVSELECTLIST *list, int rows, int columns, uint32_t style = 0,
                  const char *footer = nullptr) {
        box = KLVLISTBOX{};
        box.list = list;
        KLVWINDOW data{};
        KlvSetupWindowData(2, 2, static_cast<int16_t>(rows + 2), static_cast<int16_t>(columns + 2),
                           VISIBLE | TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | style,
                           0, ' ', ' ', 0, 0, 0, 0, 0, 0, "Title", footer, &data);
        data.control = &box;
        KLVHANDLE h = KlvCreateWindow(owner, KLVC_LISTBOX, owner, 0, &data, nullptr);
        KlvSetWindowUShort(h, KLVW_ID, 50);
        KlvSendMsg(h, WM_SIZE, 0, 0);
        KlvSetFocus(h);
        KlvTestRun();
        SeenLog().clear();
        return h;
    }
    void Keys(std::vector<uint32_t> keys) {
        for (uint32_t k : keys)
            KlvTestKey(k);
        KlvTestRun();
    }
    uint32_t Index() const { return box.list->top + static_cast<uint32_t>(box.cursorRow); }
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> out;
        for (const Seen &s : SeenOf(owner, WM_CONTROL))
            out.push_back(static_cast<uint32_t>(s.mp1) & 0xFFFF0000u);
        return out;
    }

    KLVHANDLE owner = 0;
    KLVLISTBOX box{};
};

TEST_F(Lists, PlainListKeysWrapAndReport) {
    List l = List::Texts({"one", "two", "three", "four", "five"});
    Box(l.list, 3, 12);
    struct Step {
        uint32_t key;
        uint32_t index;
        uint32_t top;
    };
    const Step steps[] = {
        {KLVK_DOWN, 1, 0}, {KLVK_DOWN, 2, 0}, {KLVK_DOWN, 3, 1},
        {KLVK_DOWN, 4, 2}, {KLVK_DOWN, 0, 0}, // wraps to the first
        {KLVK_UP, 4, 2},                      // and back to the last
        {KLVK_HOME, 0, 0}, {KLVK_END, 4, 2},  {KLVK_PGUP, 2, 2},
        {KLVK_PGUP, 0, 0}, {KLVK_PGDN, 2, 0}, {KLVK_PGDN, 4, 2},
    };
    for (const Step &s : steps) {
        Keys({s.key});
        EXPECT_EQ(s.index, Index()) << KlvKeyName(s.key);
        EXPECT_EQ(s.index, l->current);
        EXPECT_EQ(s.top, l->top);
    }
    std::vector<uint32_t> codes = Codes();
    EXPECT_EQ(std::size(steps), codes.size());
    for (uint32_t c : codes)
        EXPECT_EQ(KLVLN_CHANGED, c);
    Keys({KLVK_ENTER});
    EXPECT_EQ(KLVLN_CHOSEN, Codes().back());
    EXPECT_EQ(50u + KLVLN_CHOSEN, SeenOf(owner, WM_CONTROL).back().mp1);
    // A key the list does not use goes on to the owner.
    Keys({KLVK_F4});
    EXPECT_EQ(uintptr_t{KLVK_F4}, SeenOf(owner, WM_CHAR).back().mp2);
}

TEST_F(Lists, UnavailableSeparatorsAreSkippedAndDisabledItemsNotChosen) {
    // Without the message box that the desktop's start installs.
    KlPromptBoxHandler box = KlSetPromptBoxHandler(nullptr);
    List l({NewItem("Open", 1), NewItem("", 0, 0, KLVIF_SEPARATOR | KLVIF_UNAVAILABLE),
            NewItem("", 0, 0, KLVIF_SEPARATOR), NewItem("Gone", 3, 0, KLVIF_UNAVAILABLE)});
    Box(l.list, 4, 12);
    Keys({KLVK_DOWN});
    EXPECT_EQ(2u, Index()); // the unavailable separator is passed over, the other one not
    Keys({KLVK_DOWN});
    EXPECT_EQ(3u, Index());
    Keys({KLVK_ENTER});
    // Without a message box or a scroll buffer the notice shows in the desktop's footer.
    const char *footer = KlvQueryWindowData(KLVHWND_DESKTOP)->footer;
    ASSERT_NE(nullptr, footer);
    EXPECT_STREQ("This menu item is currently DISABLED!", footer);
    for (uint32_t c : Codes())
        EXPECT_NE(KLVLN_CHOSEN, c);
    Keys({KLVK_RIGHT}); // no submenu: goes on to the owner
    EXPECT_EQ(uintptr_t{KLVK_RIGHT}, SeenOf(owner, WM_CHAR).back().mp2);
    KlSetPromptBoxHandler(box);
}

TEST_F(Lists, IncrementalSearchAndHotKeys) {
    List l = List::Texts({"Abc", "abd", "xyz"});
    l->flags |= KLVLB_INCSEARCH;
    Box(l.list, 3, 12);
    Keys({'a', 'b'});
    EXPECT_EQ(0u, l->current);
    EXPECT_STREQ("ab", KlvAnchor.listSearch);
    Keys({'x'}); // no item starts with "abx": the x is dropped
    EXPECT_EQ(0u, l->current);
    EXPECT_STREQ("ab", KlvAnchor.listSearch);
    Keys({'d'});
    EXPECT_EQ(1u, l->current);
    Keys({KLVK_BACKSPACE, KLVK_BACKSPACE});
    EXPECT_STREQ("a", KlvAnchor.listSearch);
    Keys({kAltX}); // empties the search, then types x
    EXPECT_EQ(2u, l->current);
    EXPECT_STREQ("x", KlvAnchor.listSearch);
    Keys({127});
    EXPECT_STREQ("", KlvAnchor.listSearch);
    Keys({'X', 'Y'});
    EXPECT_EQ(2u, l->current);
    Keys({KLVK_HOME});
    EXPECT_STREQ("", KlvAnchor.listSearch);
    // Hot keys without search: lower case compared, HOTKEYCHOOSES also chooses.
    List h({NewItem("Open", 1, 1), NewItem("Save", 2, 1), NewItem("eXit", 3, 2)});
    KlvDestroyWindow(KlvQueryFocus());
    Box(h.list, 3, 12, HOTKEYCHOOSES);
    Keys({'x'});
    EXPECT_EQ(2u, h->current);
    EXPECT_EQ(KLVLN_CHOSEN, Codes().back());
    Keys({'S'});
    EXPECT_EQ(1u, h->current);
}

// The search compares characters typed outside ASCII: a code page 437 key as
// the character it stands for, a Unicode key whole; Backspace takes off a
// whole character.
TEST_F(Lists, IncrementalSearchTakesCharactersOutsideAscii) {
    List l = List::Texts({"Gr\xC3\xB6\xC3\x9F" "e", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xE4\xB8\xAD\xE6\x96\x87"});
    l->flags |= KLVLB_INCSEARCH;
    Box(l.list, 3, 12);
    Keys({KL_KEY_UNICODE + 0x4E2D});
    EXPECT_EQ(2u, l->current);
    Keys({KLVK_BACKSPACE});
    EXPECT_STREQ("", KlvAnchor.listSearch);
    Keys({KL_KEY_UNICODE + 0x141, 0xA2 /* o acute in code page 437 */});
    EXPECT_EQ(1u, l->current);
    EXPECT_STREQ("\xC5\x81\xC3\xB3", KlvAnchor.listSearch);
    Keys({KLVK_HOME, 'G', 'r', 0x94 /* o umlaut */});
    EXPECT_EQ(0u, l->current);
    EXPECT_STREQ("Gr\xC3\xB6", KlvAnchor.listSearch);
}

TEST_F(Lists, MarksToggleWithSpaceAndCountInTheFooter) {
    List l = List::Texts({"a", "b", "c", "d"}, true);
    char footer[40] = "";
    KLVHANDLE h = Box(l.list, 4, 12, COUNTFOOTER, footer);
    Keys({' ', KLVK_DOWN, KLVK_DOWN, ' '});
    EXPECT_EQ(KLVIF_CHECKED, l->marks[0]);
    EXPECT_EQ(0, l->marks[1]);
    EXPECT_EQ(KLVIF_CHECKED, l->marks[2]);
    EXPECT_EQ(2u, l->marked);
    Keys({KLVK_ENTER});
    EXPECT_EQ(KLVLN_CHOSEN, Codes().back());
    // Footer: the marked count of the count while focused; the marker column shows the checks.
    EXPECT_EQ("2 of 4", Cells(7, 6, 6));
    EXPECT_EQ("\xFB", Cells(3, 3, 1));
    KlvSetFocus(owner);
    KlvTestRun();
    EXPECT_EQ(" 4 ", Cells(7, 7, 3));
    (void)h;
}

TEST_F(Lists, ABlankContinuesTheSearchOrMarks) {
    List l = List::Texts({"Item 1", "Item 2", "Item 12"}, true);
    l->flags |= KLVLB_INCSEARCH;
    Box(l.list, 3, 12);
    KlvTestText("item 2 ");
    KlvTestRun();
    EXPECT_EQ(1u, Index()); // "item " searched on; the last blank found nothing and marked
    EXPECT_EQ(KLVIF_CHECKED, l->marks[1]);
    EXPECT_EQ(1u, l->marked);
    Keys({KLVK_HOME, ' '}); // with no search text a blank marks
    EXPECT_EQ(KLVIF_CHECKED, l->marks[0]);
}

TEST_F(Lists, PaintsItemsColoursHotKeysAndBlankRows) {
    List l({NewItem("Alpha", 1, 1), NewItem("", 0, 0, KLVIF_SEPARATOR),
            NewItem("Off", 3, 0, KLVIF_UNAVAILABLE)});
    l->visible = 5;
    KLVHANDLE h = Box(l.list, 5, 10);
    (void)h;
    // Row 0 is under the cursor: marker, text and hot key in the cursor colours.
    EXPECT_EQ(" Alpha    ", Cells(3, 3, 10));
    EXPECT_TRUE(RunColour(3, 3, 1, 108)); // the blank marker takes the text colour
    EXPECT_TRUE(RunColour(3, 4, 1, 110)); // hot key
    EXPECT_TRUE(RunColour(3, 5, 8, 108));
    EXPECT_EQ(" \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4 ", Cells(4, 3, 10));
    EXPECT_TRUE(RunColour(4, 3, 10, 115));
    EXPECT_TRUE(RunColour(5, 4, 9, 113));  // unavailable
    EXPECT_TRUE(RunColour(6, 3, 10, 107)); // blank rows after the items
    EXPECT_TRUE(RunColour(7, 3, 10, 107));
    // Without the focus no row is highlighted.
    KlvSetFocus(owner);
    KlvTestRun();
    EXPECT_TRUE(RunColour(3, 5, 8, 107));
}

TEST_F(Lists, ScrollIndicatorsShowMoreAboveAndBelow) {
    List l = List::Texts({"1", "2", "3", "4", "5", "6", "7", "8"});
    Box(l.list, 3, 8);
    // Right border: column 2 + 8 + 1 = 11, rows 3 to 5.
    EXPECT_NE('\x18', static_cast<char>(KlvTestCell(3, 11, nullptr)));
    EXPECT_EQ('\x19', static_cast<char>(KlvTestCell(5, 11, nullptr)));
    Keys({KLVK_END});
    EXPECT_EQ('\x18', static_cast<char>(KlvTestCell(3, 11, nullptr)));
    EXPECT_NE('\x19', static_cast<char>(KlvTestCell(5, 11, nullptr)));
}

TEST_F(Lists, EmptyListsHandTheKeysOn) {
    List l = List::Texts({});
    Box(l.list, 3, 8);
    Keys({KLVK_DOWN, 'a'});
    std::vector<Seen> chars = SeenOf(owner, WM_CHAR);
    ASSERT_EQ(2u, chars.size());
    EXPECT_EQ(uintptr_t{KLVK_DOWN}, chars[0].mp2);
}

TEST_F(Lists, DropDownMovesWrapsAndOpensItsPopup) {
    List l({NewItem("red", 1, 1), NewItem("grey", 2, 1, KLVIF_UNAVAILABLE), NewItem("blue", 3, 1)});
    box = KLVLISTBOX{};
    box.list = l.list;
    KLVWINDOW data{};
    KlvSetupWindowData(5, 5, 1, 10, VISIBLE | DROPDOWN, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, "Colour",
                       nullptr, &data);
    data.control = &box;
    KLVHANDLE h = KlvCreateWindow(owner, KLVC_LISTBOX, owner, 0, &data, nullptr);
    KlvSetFocus(h);
    KlvTestRun();
    EXPECT_EQ("red      \x12", Cells(5, 5, 10));
    Keys({KLVK_DOWN});
    EXPECT_EQ(2u, l->current); // grey is not available
    Keys({KLVK_DOWN});
    EXPECT_EQ(2u, l->current); // no WRAPAROUND
    EXPECT_EQ("blue     \x12", Cells(5, 5, 10));
    Keys({'r'}); // hot keys are compared in upper case: "r" in "red" does not match 'R'
    EXPECT_EQ(2u, l->current);
    KlvSetWindowUShort(h, KLVW_FLAGS, 0);
    KlvQueryWindowData(h)->style |= WRAPAROUND;
    Keys({KLVK_DOWN});
    EXPECT_EQ(0u, l->current);
    // Alt+Enter opens the popup over it; Down and Enter choose blue.
    g_script = {Key(KLVK_DOWN), Key(KLVK_DOWN), Key(KLVK_ENTER)};
    KlvTestOnIdle(PlayScript, nullptr);
    SeenLog().clear();
    Keys({KLVK_ALT_ENTER});
    EXPECT_EQ(2u, l->current);
    std::vector<uint32_t> codes;
    for (uint32_t c : Codes())
        if (c != KLVLN_FOCUS) codes.push_back(c); // the focus comes back from the popup
    ASSERT_EQ(2u, codes.size());
    EXPECT_EQ(KLVLN_CHOSEN, codes[0]);
    EXPECT_EQ(KLVLN_CHANGED, codes[1]);
}

TEST_F(Lists, PopupPlacementAtTheEdges) {
    List l = List::Texts({"aaaa", "bbbb"});
    struct Case {
        const char *name;
        int16_t column, row;
        uint32_t flags;
        uint32_t visible;
        int left, top, rows; // the popup canvas's outer rectangle
    };
    const Case cases[] = {
        {"below the position", 10, 5, 0, 2, 10, 6, 4},
        {"at the right edge moves left and down", 78, 5, 0, 2, 72, 7, 4},
        {"keep the row", 78, 5, KLVPL_KEEPROW, 2, 72, 6, 4},
        {"30 lines from row 10 are cut to 20", 10, 10, 0, 30, 10, 4, 20},
        {"at the bottom opens above", 10, 22, 0, 2, 10, 18, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        l->visible = c.visible;
        KLVRECT seen{};
        struct Probe {
            static int32_t Idle(void *user) {
                // The popup is the topmost window while its loop waits.
                KlvQueryWindowRect(KLVHWND_TOP, 1, static_cast<KLVRECT *>(user));
                KlvTestKey(KLVK_ESCAPE);
                KlvTestOnIdle(nullptr, nullptr);
                return 1;
            }
        };
        KlvTestOnIdle(Probe::Idle, &seen);
        const KLVPOPUPPOS at{c.column, c.row};
        EXPECT_EQ(KLVPL_CANCEL,
                  KlvPopupList(KLVHWND_DESKTOP, owner, &at, "T", 0, c.flags, 0, 0, l.list));
        EXPECT_EQ(c.left, seen.left);
        EXPECT_EQ(c.top, seen.top);
        EXPECT_EQ(c.rows, seen.bottom - seen.top + 1);
        EXPECT_EQ(8, seen.right - seen.left + 1);
    }
}

TEST_F(Lists, PopupWithSubmenuAddsTheValuesAndCtrlD) {
    List sub({NewItem("Deep", 100)});
    List top({NewItem("Plain", 1000), NewItem("More", 2000, 0, KLVIF_SUBMENU)});
    top->items[1]->submenu = sub.list;
    const KLVPOPUPPOS at{5, 5};
    g_script = {Key(KLVK_DOWN), Key(KLVK_ENTER), Key(KLVK_ENTER)};
    KlvTestOnIdle(PlayScript, nullptr);
    EXPECT_EQ(2100u, KlvPopupList(KLVHWND_DESKTOP, owner, &at, "", 0, 0, 0, 0, top.list));
    // The popup opens on the item chosen last. Right opens the submenu; Esc in it goes back to
    // the popup, which then chooses its first item.
    EXPECT_EQ(1u, top->current);
    g_script = {Key(KLVK_RIGHT), Key(KLVK_ESCAPE), Key(KLVK_UP), Key(KLVK_ENTER)};
    KlvTestOnIdle(PlayScript, nullptr);
    EXPECT_EQ(1000u, KlvPopupList(KLVHWND_DESKTOP, owner, &at, "", 0, 0, 0, 0, top.list));
    // Ctrl+D only with the list flag.
    g_script = {Key(kCtrlD), Key(KLVK_ESCAPE)};
    KlvTestOnIdle(PlayScript, nullptr);
    EXPECT_EQ(KLVPL_CANCEL, KlvPopupList(KLVHWND_DESKTOP, owner, &at, "", 0, 0, 0, 0, top.list));
    top->flags |= KLVLB_CTRLD;
    g_script = {Key(kCtrlD)};
    KlvTestOnIdle(PlayScript, nullptr);
    EXPECT_EQ(KLVPL_DELETE, KlvPopupList(KLVHWND_DESKTOP, owner, &at, "", 0, 0, 0, 0, top.list));
    // Without a desktop or a list: 206.
    EXPECT_EQ(KLVE_HANDLE, KlvPopupList(KLVHWND_DESKTOP, owner, &at, "", 0, 0, 0, 0, nullptr));
}

// Option -M with bit 0: Right on an item with a submenu goes on to the owner too.
TEST_F(Lists, OptionMMakesRightMoveOnFromSubmenuItems) {
    List sub({NewItem("Deep", 100)});
    List l({NewItem("More", 1, 0, KLVIF_SUBMENU)});
    l->items[0]->submenu = sub.list;
    Box(l.list, 2, 10);
    Keys({KLVK_RIGHT});
    EXPECT_EQ(KLVLN_CHOSEN, Codes().back()); // opens the submenu
    char program[] = "prog";
    char option[] = "-M:1";
    char *argv[] = {program, option, nullptr};
    ASSERT_EQ(KLO_OK, KloParseArgv(2, argv, program, 1, nullptr));
    SeenLog().clear();
    Keys({KLVK_RIGHT});
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(uintptr_t{KLVK_RIGHT}, SeenOf(owner, WM_CHAR).back().mp2);
    KloPopLevels(1);
}

TEST_F(Lists, AcceleratorKeysTable) {
    const std::pair<uint32_t, int32_t> cases[] = {
        {1, 1},   {4, 0},   {5, 0},   {6, 1},   {8, 0},   {13, 0},  {14, 1},  {18, 0},
        {27, 0},  {59, 0},  {60, 1},  {61, 0},  {62, 1},  {63, 0},  {254, 0}, {255, 1},
        {270, 1}, {271, 0}, {297, 0}, {309, 0}, {315, 1}, {327, 0}, {339, 0}, {364, 0},
        {366, 1}, {367, 0}, {369, 0}, {370, 1}, {371, 0}, {375, 0}, {388, 0}, {390, 0},
        {391, 1}, {395, 0}, {431, 0}, {432, 1}, {494, 1},
    };
    for (auto [key, accel] : cases)
        EXPECT_EQ(accel, KlvIsAccelKey(key)) << key;
}

// ---- menu bar -----------------------------------------------------------------------

struct Menu {
    List file = List({NewItem("Open", 11, 1, 0, "Open a file"), NewItem("Quit", 12, 1)});
    List more = List({NewItem("Deep", 100, 1)});
    List edit = List({NewItem("Copy", 21, 1), NewItem("Gone", 22, 1, KLVIF_UNAVAILABLE),
                      NewItem("More", 1000, 1, KLVIF_SUBMENU)});
    KLVMENUHEADING headings[2]{};
    KLVMENUBAR bar{};
    Menu() {
        edit->items[2]->submenu = more.list;
        headings[0] = KLVMENUHEADING{
            0, {}, 'F', const_cast<char *>("Files"), const_cast<char *>("File"), file.list};
        headings[1] = KLVMENUHEADING{
            0, {}, 'E', const_cast<char *>("Editing"), const_cast<char *>("Edit"), edit.list};
        bar.count = 2;
        bar.headings[0] = &headings[0];
        bar.headings[1] = &headings[1];
        bar.text = "demo 1.0";
    }
};

TEST_F(Lists, MenuBarChoosesByKeys) {
    struct Case {
        const char *name;
        uint8_t selectKey;
        std::vector<KlInputEvent> script;
        uint32_t result;
    };
    const Case cases[] = {
        {"first item of the first pull-down", 0, {Key(KLVK_ENTER)}, 11},
        {"arrows across headings", 0, {Key(KLVK_RIGHT), Key(KLVK_ENTER)}, 21},
        {"wrap from the last heading", 'E', {Key(KLVK_RIGHT), Key(KLVK_DOWN), Key(KLVK_ENTER)}, 12},
        {"submenu", 'E', {Key(KLVK_UP), Key(KLVK_ENTER), Key(KLVK_ENTER)}, 1100},
        {"disabled item is not chosen",
         'E',
         // The notice of the disabled item is a message box: Enter closes it.
         {Key(KLVK_DOWN), Key(KLVK_ENTER), Key(KLVK_ENTER), Key(KLVK_UP), Key(KLVK_ENTER)},
         21},
        {"hot key chooses", 'F', {Key('q')}, 12},
        {"Esc steps back out, then leaves", 0, {Key(KLVK_ESCAPE), Key(KLVK_ESCAPE)}, 2},
        {"F10 leaves", 0, {Key(KLVK_F10)}, 2},
        {"an accelerator ends the bar", 0, {Key(KLVK_F4)}, 1},
        {"a click outside the pull-down closes it and the bar", 0,
         {Click(15, 60, 1), Click(15, 60, 0), Key(KLVK_ENTER)}, 2},
        {"a click outside a submenu closes it, its pull-down and the bar", 'E',
         {Key(KLVK_UP), Key(KLVK_ENTER), Click(15, 60, 1), Click(15, 60, 0), Key(KLVK_ENTER)},
         2},
        {"a click on another heading leaves the submenu for that pull-down", 'E',
         {Key(KLVK_UP), Key(KLVK_ENTER), Click(0, 2, 1), Click(0, 2, 0), Key(KLVK_ENTER)}, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Menu m;
        g_script = c.script;
        KlvTestOnIdle(PlayScript, nullptr);
        SeenLog().clear();
        const int32_t windows = KlvAnchor.windowCount;
        EXPECT_EQ(c.result,
                  KlvMenuBar(KLVHWND_DESKTOP, owner, nullptr, c.selectKey, 0, KLVMB_MAIN, &m.bar));
        KlvTestOnIdle(nullptr, nullptr);
        KlvTestRun();
        if (c.result > 10) {
            std::vector<Seen> commands = SeenOf(owner, WM_COMMAND);
            ASSERT_EQ(1u, commands.size());
            EXPECT_EQ(c.result, commands[0].mp1);
            EXPECT_EQ(uintptr_t{KLVCMD_MENU}, commands[0].mp2);
        }
        if (c.result == 1) {
            std::vector<Seen> chars = SeenOf(owner, WM_CHAR);
            ASSERT_FALSE(chars.empty());
            EXPECT_EQ(uintptr_t{KLVK_F4}, chars.back().mp2);
        }
        EXPECT_EQ(0u, KlvAnchor.menuBar);
        EXPECT_FALSE(KlvTestTimedOut());
        // The bar and every popup are gone.
        EXPECT_EQ(windows, KlvAnchor.windowCount);
    }
}

// A pull-down that owns its user data (the scheme list's title) keeps it; the heading opened
// last becomes the bar's default.
TEST_F(Lists, MenuBarKeepsAListsOwnTitleAndRemembersTheHeading) {
    KLVSELECTLIST *schemes = nullptr;
    ASSERT_EQ(0u, KlvSchemeList(&schemes));
    void *title = schemes->userData;
    Menu m;
    m.headings[1].list = schemes;
    g_script = {Key(KLVK_RIGHT), Key(KLVK_ESCAPE), Key(KLVK_ESCAPE)};
    KlvTestOnIdle(PlayScript, nullptr);
    EXPECT_EQ(2u, KlvMenuBar(KLVHWND_DESKTOP, owner, nullptr, 0, 0, 0, &m.bar));
    EXPECT_EQ(title, schemes->userData);
    EXPECT_STREQ("colorscheme to be used", static_cast<const char *>(schemes->userData));
    EXPECT_EQ(1u, m.bar.defaultHeading);
    KlvListDestroy(&schemes);
}

TEST_F(Lists, MenuBarShowsHeadingsAndFootersAndTakesClicks) {
    Menu m;
    std::string bar;
    std::string footer;
    struct Look {
        static int32_t Idle(void *user) {
            auto *seen = static_cast<std::pair<std::string *, std::string *> *>(user);
            char line[200];
            KlvTestScreenLine(0, line, sizeof line);
            *seen->first = line;
            KlvTestScreenLine(24, line, sizeof line);
            *seen->second = line;
            KlvTestOnIdle(PlayScript, nullptr);
            return PlayScript(nullptr);
        }
    };
    std::pair<std::string *, std::string *> seen{&bar, &footer};
    // Click on the second heading ("Edit" at column 7), then on its first item (row 2).
    g_script = {Click(0, 8, 1), Click(0, 8, 0), Click(2, 9, 1), Click(2, 9, 0)};
    KlvTestOnIdle(Look::Idle, &seen);
    EXPECT_EQ(21u, KlvMenuBar(KLVHWND_DESKTOP, owner, nullptr, 0, 0, KLVMB_MAIN, &m.bar));
    EXPECT_EQ("File  Edit ", bar.substr(0, 11));
    EXPECT_NE(std::string::npos, bar.find(" 1.0   [X]")) << bar;
}

TEST_F(Lists, BigListsMoveSearchAndPaintFast) {
    constexpr uint32_t n = 100000;
    std::vector<std::string> texts(n);
    std::vector<const char *> pointers;
    for (uint32_t i = 0; i < n; i++) {
        texts[i] = "Item " + std::to_string(i);
        pointers.push_back(texts[i].c_str());
    }
    pointers.push_back(nullptr);
    KLVSELECTLIST *list = nullptr;
    ASSERT_EQ(0u, KlvListFromTexts(pointers.data(), 0, 1, &list));
    list->flags |= KLVLB_INCSEARCH;
    Box(list, 10, 20);
    const auto start = std::chrono::steady_clock::now();
    Keys({KLVK_END, KLVK_UP});
    EXPECT_EQ(n - 2, list->current);
    Keys({KLVK_HOME, KLVK_DOWN, KLVK_PGDN});
    EXPECT_EQ(9u, list->current);
    KlvTestText("item 9999");
    KlvTestRun();
    EXPECT_EQ(9999u, list->current);
    KlvTestText("9");
    KlvTestRun();
    EXPECT_EQ(99999u, list->current);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("100,000 items: moves, two searches and their paints in %.3f s\n", seconds);
    KlvDestroyWindow(KlvQueryFocus());
    KlvTestRun();
    KlvListDestroy(&list);
}

TEST_F(Lists, ItemsWithControlBytesAndInvalidUtf8PaintSafely) {
    List l = List::Texts({"a\x1b[2Jb", "\xFF\xFE", "\xE4\xB8"});
    Box(l.list, 3, 10);
    EXPECT_EQ('a', static_cast<char>(KlvTestCell(3, 4, nullptr)));
    char snapshot[200];
    KlvTestScreenLine(3, snapshot, sizeof snapshot);
    EXPECT_EQ(nullptr, strchr(snapshot, '\x1b'));
}

} // namespace
