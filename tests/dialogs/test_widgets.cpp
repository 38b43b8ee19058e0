// Widget tables and widget dialogs, driven headless by scripted input: focus
// order, every button kind by key and by click, radio groups, help, Enter
// commands, the ways a dialog ends and its place when it opens again.
#include <functional>
#include <vector>

#include "console/klinput.h"
#include "dialogs_test.h"

namespace {

// Input given to the dialog's own loop one step at a time: each step runs
// when the loop has nothing left to do and would wait.
struct Script {
    // Steps run in order; next is the index of the step still to run, and RunDialog checks it
    // reached the end.
    std::vector<std::function<void()>> steps;
    size_t next = 0;
};

// Steps that only look run on until one gives input; none left ends the input.
int32_t RunStep(void *user) {
    // The dialog's idle hook passes the Script back through user.
    Script &script = *static_cast<Script *>(user);
    while (script.next < script.steps.size()) {
        // next is advanced before the call, so a step that ends the dialog still counts as run.
        script.steps[script.next++]();
        if (KlInputPending()) return 1;
    }
    return 0;
}

// Holds every help id handed to RecordHelp in order; SetUp empties it and installs RecordHelp in
// place of the previous handler.
std::vector<uint32_t> g_helpIds;
uint32_t RecordHelp(KLVHANDLE, uint32_t helpId) {
    g_helpIds.push_back(helpId);
    return 0;
}

// Entries with id 0 get kBase plus their index as window id: entry 1 gets 101, while OK and Cancel
// keep their own ids 1 and 2.
constexpr uint16_t kBase = 100;

// The table has ten entries in order: two check boxes, three radio buttons in group 1, a disabled
// static line, a bordered text viewer, then OK (id 1), Cancel (id 2) and Help on row 11.
class Widgets : public Screen {
  protected:
    void SetUp() override {
        Screen::SetUp();
        g_helpIds.clear();
        previousHelp = KlvSetHelpHandler(RecordHelp);
        // Appends a zeroed entry at column 0 with VISIBLE always added to the style, and returns a
        // pointer to it in entries.
        const auto add = [this](uint16_t row, int16_t height, int16_t width, uint32_t style,
                                uint8_t klvClass, int16_t id = 0, int16_t group = 0) {
            KLVWIDGET w{};
            w.row = row;
            w.column = 0;
            w.height = height;
            w.width = width;
            w.style = VISIBLE | style;
            w.klvClass = klvClass;
            w.id = id;
            w.group = group;
            entries.push_back(w);
            return &entries.back();
        };
        // add returns &entries.back(), and the table keeps entries.data(). Reserving room for 16
        // keeps those pointers valid while the ten entries are pushed.
        entries.reserve(16);
        add(0, 1, 16, AUTOCHECK, KLVC_BUTTON)->button = {&checks[0], "Loud"};              // 100
        add(1, 1, 16, AUTOCHECK, KLVC_BUTTON)->button = {&checks[1], "Fast"};              // 101
        add(2, 1, 16, AUTORADIO, KLVC_BUTTON, 0, 1)->button = {&radios[0], "Red"};         // 102
        add(3, 1, 16, AUTORADIO, KLVC_BUTTON, 0, 1)->button = {&radios[1], "Green"};       // 103
        add(4, 1, 16, AUTORADIO, KLVC_BUTTON, 0, 1)->button = {&radios[2], "Blue"};        // 104
        add(5, 1, 26, DISABLED, KLVC_STATICLINE)->staticLine.text = "Choose and press OK"; // 105
        KLVWIDGET *view = add(6, 5, 30, TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES,
                              KLVC_TEXTVIEW); // 106
        // The viewer lists the eight lines of kText, which ends with a null.
        view->textView = KLVTEXTVIEW{0, 0, KLVTV_LIMIT_UNKNOWN, -1, kText};
        add(11, 1, 8, PUSHBUTTON, KLVC_BUTTON, 1)->button = {nullptr, "OK"};
        add(11, 1, 8, PUSHBUTTON, KLVC_BUTTON, 2)->button = {nullptr, "Cancel"};
        add(11, 1, 8, PUSHBUTTON | HELPBUTTON, KLVC_BUTTON)->button = {nullptr, "Help"}; // 109
        // OK, Cancel and Help share row 11, so they are spread to columns 0, 10 and 20.
        entries[8].column = 10;
        entries[9].column = 20;
        // The table points at place, so the dialog can fill it and reuse it on the next open.
        table = KLVWIDGETTABLE{
            static_cast<uint32_t>(entries.size()), 0, kBase, nullptr, &place, entries.data()};
    }
    void TearDown() override {
        KlvSetHelpHandler(previousHelp);
        Screen::TearDown();
    }

    // Installs the script as the idle hook for one modal run of the dialog, then removes the hook.
    // It returns the dialog's result.
    uint32_t RunDialog(std::vector<std::function<void()>> steps, uint32_t focusIndex = 0,
                       uint32_t flags = KLVWD_MOVEABLE | KLVWD_CENTRED) {
        script = Script{std::move(steps), 0};
        KlvTestOnIdle(RunStep, &script);
        uint32_t result = KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, "Widgets", flags,
                                          focusIndex, &table);
        KlvTestOnIdle(nullptr, nullptr);
        // If the dialog ends before the script does, the remaining steps never run and this check
        // fails.
        EXPECT_EQ(script.next, script.steps.size()) << "the dialog ended early";
        return result;
    }
    static std::function<void()> Key(uint32_t key) {
        return [key] { KlvTestKey(key); };
    }
    // A click with button 1 on the first cell of an entry's client area.
    std::function<void()> Click(size_t entry) {
        // The window is looked up when the step runs, because entry windows exist only while the
        // dialog is open. The click is a press and a release at the client area's top-left cell.
        return [this, entry] {
            KLVRECT client{};
            KlvQueryWindowRect(entries[entry].window, 0, &client);
            KlvTestMouse(client.top, client.left, 1, 0);
            KlvTestMouse(client.top, client.left, 0, 0);
        };
    }
    std::function<void()> NoteFocus() {
        return [this] { focusIds.push_back(FocusId()); };
    }

    // Eight lines in a viewer of three client rows, so "four" onward is off screen at first.
    static constexpr const char *kText[] = {"one", "two",   "three", "four", "five",
                                            "six", "seven", "eight", nullptr};
    // Starting states: Loud on, Fast off, Green chosen. Tests compare against these.
    int32_t checks[2] = {1, 0};
    int32_t radios[3] = {0, 1, 0};
    std::vector<KLVWIDGET> entries;
    KLVPOSITION place{};
    KLVWIDGETTABLE table{};
    Script script;
    std::vector<uint16_t> focusIds;
    KLVHELPHANDLER previousHelp = nullptr;
};

TEST_F(Widgets, AreaHeightCountsOnlyEntriesThatAreNotSkipped) {
    int16_t right = -1;
    // Rows 0 to 11 make 12 lines, plus the 2 passed in, giving 14. The widest right edge is the
    // viewer's width of 30 at column 0.
    EXPECT_EQ(KlvWidgetAreaHeight(&table, 2, &right), 2 + 12);
    EXPECT_EQ(right, 30);
    entries[6].flags = KLVWF_SKIP; // the viewer: the widest entry
    EXPECT_EQ(KlvWidgetAreaHeight(&table, 0, &right), 12);
    // Without the viewer, the widest right edge is Help's: column 20 plus width 8 gives 28.
    EXPECT_EQ(right, 28);
    for (KLVWIDGET &w : entries)
        w.flags = KLVWF_SKIP;
    EXPECT_EQ(KlvWidgetAreaHeight(&table, 3, nullptr), 3);
    right = -1;
    KLVWIDGETTABLE empty{0, 0, 0, nullptr, nullptr, nullptr};
    // An empty or null table gives 0 and leaves right at its -1.
    EXPECT_EQ(KlvWidgetAreaHeight(&empty, 3, &right), 0);
    EXPECT_EQ(KlvWidgetAreaHeight(nullptr, 3, &right), 0);
    EXPECT_EQ(right, -1);
}

TEST_F(Widgets, CreatedWindowsCarryIdsHelpGroupsAndTheTable) {
    KLVHANDLE dialog = Make(KLVC_CANVAS, 2, 2, 20, 40, VISIBLE, nullptr);
    entries[1].helpId = 77;
    entries[0].flags = KLVWF_SKIP;
    // The canvas is made at row 2, column 2, and the widgets are created with offsets 1 and 2.
    // Entry 1 on row 1 therefore lands at top 2+1+1 and left 2+2.
    ASSERT_EQ(KlvCreateWidgets(dialog, &table, 1, 2), 0u);
    // A skipped entry gets no window.
    EXPECT_EQ(entries[0].window, 0u);
    const KLVHANDLE fast = entries[1].window;
    EXPECT_EQ(KlvQueryWindowUShort(fast, KLVW_ID), kBase + 1);
    EXPECT_EQ(KlvQueryWindowData(fast)->helpId, 77u);
    // An entry with no help id of its own, in a table whose help id is 0, gets this fixed value.
    // Once the table has 500, that value is inherited.
    EXPECT_EQ(KlvQueryWindowData(entries[2].window)->helpId, 0xFFFF0907u);
    EXPECT_EQ(KlvQueryWindowUShort(entries[3].window, KLVW_GROUP), 1);
    // OK keeps its explicit id 1 instead of kBase plus its index.
    EXPECT_EQ(KlvQueryWindowUShort(entries[7].window, KLVW_ID), 1);
    EXPECT_EQ(KlvQueryWindowPtr(fast, 1), reinterpret_cast<uintptr_t>(&table));
    EXPECT_EQ(KlvQueryWindow(fast, KLVQW_OWNER), dialog);
    EXPECT_EQ(KlvQueryWindow(fast, KLVQW_PARENT), dialog);
    EXPECT_EQ(KlvQueryWindowData(fast)->control, &entries[1].button);
    KLVRECT outer{};
    KlvQueryWindowRect(fast, 1, &outer);
    EXPECT_EQ(outer.top, 2 + 1 + 1);
    EXPECT_EQ(outer.left, 2 + 2);
    table.helpId = 500;
    entries[1].flags = KLVWF_SKIP;
    ASSERT_EQ(KlvCreateWidgets(dialog, &table, 1, 2), 0u);
    EXPECT_EQ(KlvQueryWindowData(entries[2].window)->helpId, 500u);
    End();
}

// Without the Screen fixture there is no desktop, so creation yields no window and the dialog
// returns 206, as with a null table. The area height still counts: one row plus the 1 passed in
// gives 2.
TEST(WidgetsWithoutDesktop, NothingIsCreated) {
    KLVWIDGET entry{};
    entry.klvClass = KLVC_BUTTON;
    entry.height = entry.width = 1;
    KLVWIDGETTABLE table{1, 0, 10, nullptr, nullptr, &entry};
    EXPECT_EQ(KlvCreateWidgets(KLVHWND_DESKTOP, &table, 0, 0), 0u);
    EXPECT_EQ(entry.window, 0u);
    EXPECT_EQ(KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, "t", 0, 0, &table), 206u);
    EXPECT_EQ(KlvWidgetAreaHeight(&table, 1, nullptr), 2);
}

// The way the header shows: a designated initializer names a few fields
// (and builds without warnings under -Wextra); the others are zero or null.
TEST(WidgetEntry, DesignatedInitializerLeavesTheOtherFieldsEmpty) {
    int32_t loud = 1;
    KLVWIDGET entry = {
        .row = 2, .width = 20, .style = VISIBLE | AUTOCHECK, .klvClass = KLVC_BUTTON};
    entry.button = {&loud, "Loud"};
    EXPECT_EQ(entry.column, 0);
    EXPECT_EQ(entry.height, 0);
    EXPECT_EQ(entry.flags, 0);
    EXPECT_EQ(entry.group, 0);
    EXPECT_EQ(entry.id, 0);
    EXPECT_EQ(entry.helpId, 0u);
    EXPECT_EQ(entry.text, nullptr);
    EXPECT_EQ(entry.window, 0u);
    EXPECT_EQ(entry.procedure, nullptr);
    EXPECT_EQ(entry.entryField, nullptr);
    EXPECT_EQ(entry.textView.lines, nullptr);
    EXPECT_EQ(entry.staticText.text, nullptr);
    EXPECT_EQ(entry.listBox, nullptr);
}

TEST_F(Widgets, NullTableIs206) {
    EXPECT_EQ(KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, "t", 0, 0, nullptr), 206u);
}

// Tab enters the radio group once, at Red (102), and skips Green, Blue and the disabled line
// before wrapping from Help to Loud. Shift+Tab enters the same group at Blue (104), not at the
// chosen Green.
TEST_F(Widgets, TabAndShiftTabFollowTheTableSkippingGroupsAndDisabledWidgets) {
    std::vector<std::function<void()>> steps{NoteFocus()};
    for (int i = 0; i < 7; i++) {
        steps.push_back(Key(KLVK_TAB));
        steps.push_back(NoteFocus());
    }
    for (int i = 0; i < 7; i++) {
        steps.push_back(Key(KLVK_SHIFT_TAB));
        steps.push_back(NoteFocus());
    }
    steps.push_back(Key(KLVK_ESCAPE));
    EXPECT_EQ(RunDialog(steps), 2u);
    EXPECT_EQ(focusIds, (std::vector<uint16_t>{100, 101, 102, 106, 1, 2, 109, 100, // Tab
                                               109, 2, 1, 106, 104, 101, 100}));   // Shift+Tab
}

TEST_F(Widgets, FirstFocusIsTheChosenEntry) {
    // Index 7 is OK, whose id is 1, and index 4 puts the first focus on Blue inside the group.
    EXPECT_EQ(RunDialog({NoteFocus(), Key(KLVK_ESCAPE)}, 7), 2u);
    EXPECT_EQ(focusIds, std::vector<uint16_t>{1});
    focusIds.clear();
    EXPECT_EQ(RunDialog({NoteFocus(), Key(KLVK_ESCAPE)}, 4), 2u);
    EXPECT_EQ(focusIds, std::vector<uint16_t>{104});
}

// Space and 'x' both toggle a check box. Down and Up move focus through the group's members, and
// F4 ends the dialog with 1 without moving focus.
TEST_F(Widgets, SpaceTogglesAndChoosesWithoutEndingTheDialog) {
    const uint32_t result = RunDialog({
        Key(' '), // Loud off
        Key(KLVK_DOWN),
        Key('x'), // Fast on
        Key(KLVK_DOWN),
        Key(' '), // Red: Green goes off
        Key(KLVK_DOWN),
        Key(KLVK_DOWN),
        Key(' '), // Blue
        Key(KLVK_UP),
        Key(KLVK_UP),
        Key(' '), // Red again
        Key(KLVK_F4),
    });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(checks[0], 0);
    EXPECT_EQ(checks[1], 1);
    EXPECT_EQ(std::vector<int32_t>(radios, radios + 3), (std::vector<int32_t>{1, 0, 0}));
}

TEST_F(Widgets, ClicksToggleAndChoose) {
    // Clicks turn Fast on, choose Blue and turn Loud off. The click on OK then ends the dialog.
    const uint32_t result = RunDialog({Click(1), Click(4), Click(0), Click(7)});
    EXPECT_EQ(result, 1u); // the click on OK
    EXPECT_EQ(checks[0], 0);
    EXPECT_EQ(checks[1], 1);
    EXPECT_EQ(std::vector<int32_t>(radios, radios + 3), (std::vector<int32_t>{0, 0, 1}));
}

// Enter on a check box, radio button or the viewer ends the dialog with that widget's id, without
// toggling. Any character, such as 'x', presses a push button like Space does.
TEST_F(Widgets, EachWayOfEndingGivesItsResult) {
    struct Case {
        const char *what;
        uint32_t focusIndex;
        std::vector<uint32_t> keys;
        uint32_t result;
    };
    const Case cases[] = {
        {"Esc", 0, {KLVK_ESCAPE}, 2},
        {"F4", 2, {KLVK_F4}, 1},
        {"Space on OK", 7, {' '}, 1},
        {"Enter on OK", 7, {KLVK_ENTER}, 1},
        {"Space on Cancel", 8, {'x'}, 2},
        {"Enter on Cancel", 8, {KLVK_ENTER}, 2},
        {"Enter on a check box", 1, {KLVK_ENTER}, 101},
        {"Enter on a radio button", 3, {KLVK_ENTER}, 103},
        {"Enter on the viewer", 6, {KLVK_ENTER}, 106},
        {"Alt+F3", 0, {KLVK_ALT_F3}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::function<void()>> steps;
        for (uint32_t key : c.keys)
            steps.push_back(Key(key));
        EXPECT_EQ(RunDialog(steps, c.focusIndex), c.result);
        // The states are untouched by ending.
        EXPECT_EQ(checks[0], 1);
        EXPECT_EQ(radios[1], 1);
        KlvTestRun(); // a WM_QUIT passed on to the desktop's loop is taken here
    }
}

// Index 9 is Help. Space and Enter each pass the table's help id to the handler, and the dialog
// ends only at Escape.
TEST_F(Widgets, HelpButtonAsksForHelpAndTheDialogGoesOn) {
    table.helpId = 0x4242;
    const uint32_t result = RunDialog({Key(' '), Key(KLVK_ENTER), Key(KLVK_ESCAPE)}, 9);
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(g_helpIds, (std::vector<uint32_t>{0x4242, 0x4242}));
}

// With ENTERCOMMAND on Fast, Enter sends WM_COMMAND with id 101 and KLVCMD_PUSHBUTTON to the
// table's procedure. The dialog ends with 101.
TEST_F(Widgets, EnterCommandIssuesTheButtonsCommand) {
    entries[1].style |= ENTERCOMMAND;
    table.procedure = RecordingDlgProc;
    EXPECT_EQ(RunDialog({Key(KLVK_DOWN), Key(KLVK_ENTER)}), 101u);
    bool commanded = false;
    for (const Seen &s : SeenLog())
        if (s.message == WM_COMMAND && s.mp1 == 101 && s.mp2 == KLVCMD_PUSHBUTTON) commanded = true;
    EXPECT_TRUE(commanded);
    EXPECT_EQ(checks[1], 0); // Enter does not toggle
}

TEST_F(Widgets, TheViewerScrollsInsideTheDialog) {
    const uint32_t result = RunDialog({Key(KLVK_DOWN), Key(KLVK_DOWN), Key(KLVK_ESCAPE)}, 6);
    EXPECT_EQ(result, 2u);
    // Two Downs move the top line from 0 to 2. The limit follows from eight lines and three rows:
    // 8 - 3 + 1 = 6.
    EXPECT_EQ(entries[6].textView.top, 2u);
    EXPECT_EQ(entries[6].textView.topLimit, 8u - 3 + 1); // 3 client rows
}

// The 12-line, 30-column area gives a 34 x 16 dialog. Without flags it sits at the right edge,
// column 46, row 1; centred it is at column 23. Lowered adds 9*2/5 = 3 rows, giving row 4.
TEST_F(Widgets, PlacementFillsThePositionRecord) {
    // Widget area: 12 lines, 30 columns; the dialog 34 x 16 on 80 x 25.
    const struct {
        uint32_t flags;
        KLVPOSITION expected;
    } cases[] = {
        {0, {80 - 34, 1, 34, 16}},
        {KLVWD_CENTRED, {(80 - 34) / 2, 1, 34, 16}},
        {KLVWD_CENTRED | KLVWD_LOWERED, {(80 - 34) / 2, 1 + (25 - 16) * 2 / 5, 34, 16}},
    };
    for (const auto &c : cases) {
        place = KLVPOSITION{};
        KLVRECT outer{};
        RunDialog({[&] {
                       // The parent of entry 0's window is the dialog itself, queried while it is
                       // open.
                       KlvQueryWindowRect(KlvQueryWindow(entries[0].window, KLVQW_PARENT), 1,
                                          &outer);
                   },
                   Key(KLVK_ESCAPE)},
                  0, c.flags);
        EXPECT_EQ(place.column, c.expected.column);
        EXPECT_EQ(place.row, c.expected.row);
        EXPECT_EQ(place.width, c.expected.width);
        EXPECT_EQ(place.height, c.expected.height);
        EXPECT_EQ(outer.left, c.expected.column);
        EXPECT_EQ(outer.top, c.expected.row);
        EXPECT_EQ(outer.right - outer.left + 1, 34);
        EXPECT_EQ(outer.bottom - outer.top + 1, 16);
    }
}

TEST_F(Widgets, TheDialogReopensWhereItWasMoved) {
    // Alt+M, then Right, Right, Down and Enter, moves the centred dialog two columns right and one
    // row down.
    EXPECT_EQ(RunDialog({Key(KLVK_ALT_M), Key(KLVK_RIGHT), Key(KLVK_RIGHT), Key(KLVK_DOWN),
                         Key(KLVK_ENTER), Key(KLVK_ESCAPE)}),
              2u);
    EXPECT_EQ(place.column, (80 - 34) / 2 + 2);
    EXPECT_EQ(place.row, 1 + 1);
    KLVRECT outer{};
    char title[81] = {};
    RunDialog({[&] {
                   KlvQueryWindowRect(KlvQueryWindow(entries[0].window, KLVQW_PARENT), 1, &outer);
                   // Reading the top row confirms the title is drawn at the remembered place.
                   KlvTestScreenLine(outer.top, title, sizeof title);
               },
               Key(KLVK_ESCAPE)});
    EXPECT_EQ(outer.left, (80 - 34) / 2 + 2);
    EXPECT_EQ(outer.top, 2);
    EXPECT_NE(std::string(title).find("Widgets"), std::string::npos);
    // Moved by the mouse on its title row.
    RunDialog({[&] { KlvTestDrag(outer.top, outer.left + 3, outer.top + 3, outer.left + 1); },
               Key(KLVK_ESCAPE)});
    EXPECT_EQ(place.column, (80 - 34) / 2);
    EXPECT_EQ(place.row, 5);
}

// A remembered place outside the parent (the screen shrank since) is
// clamped into it.
TEST_F(Widgets, TheRememberedPlaceLiesInsideTheParent) {
    // One remembered place lies past the right and bottom edges and one past the left and top.
    // Both must end within 80 x 25 at full width.
    for (KLVPOSITION remembered : {KLVPOSITION{70, 20, 34, 16}, KLVPOSITION{-9, -3, 34, 16}}) {
        place = remembered;
        KLVRECT outer{};
        RunDialog({[&] {
                       KlvQueryWindowRect(KlvQueryWindow(entries[0].window, KLVQW_PARENT), 1,
                                          &outer);
                   },
                   Key(KLVK_ESCAPE)});
        EXPECT_GE(outer.left, 0);
        EXPECT_GE(outer.top, 0);
        EXPECT_LE(outer.right, 79);
        EXPECT_LE(outer.bottom, 24);
        EXPECT_EQ(outer.right - outer.left + 1, 34);
    }
}

// A dialog of more widgets than the queue holds messages shows every one of
// them: their creation and the dialog's start are never lost.
TEST_F(Widgets, DialogOfManyCheckBoxesShowsThemAll) {
    End();
    // A larger 200 x 60 screen fits 12 boxes of 15 columns per row. At 260 boxes that makes 22
    // rows.
    ASSERT_EQ(KlvTestOpen(200, 60, 20000), 0);
    ASSERT_NE(KlvInitDesktop(nullptr, nullptr), 0u);
    KlvSetupControlClasses();
    for (int count : {130, 260}) {
        SCOPED_TRACE(count);
        std::vector<KLVWIDGET> boxes(static_cast<size_t>(count));
        std::vector<int32_t> values(static_cast<size_t>(count), 0);
        // The labels are kept alive in this vector because each entry holds only their c_str
        // pointers.
        std::vector<std::string> labels(static_cast<size_t>(count));
        for (int i = 0; i < count; i++) {
            labels[static_cast<size_t>(i)] = "b" + std::to_string(i);
            KLVWIDGET &w = boxes[static_cast<size_t>(i)];
            w.row = static_cast<int16_t>(i / 12);
            w.column = static_cast<int16_t>((i % 12) * 15);
            w.height = 1;
            w.width = 14;
            w.style = VISIBLE | AUTOCHECK;
            w.klvClass = KLVC_BUTTON;
            w.button = {&values[static_cast<size_t>(i)], labels[static_cast<size_t>(i)].c_str()};
        }
        KLVWIDGETTABLE many{static_cast<uint32_t>(count), 0, 300, nullptr, nullptr, boxes.data()};
        std::string screen;
        Script steps{{[&] {
                          char *text = KlvTestSnapshot(0);
                          screen = text;
                          free(text);
                      },
                      Key(KLVK_ESCAPE)},
                     0};
        KlvTestOnIdle(RunStep, &steps);
        EXPECT_EQ(KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, "Many", KLVWD_CENTRED, 0,
                                  &many),
                  2u);
        KlvTestOnIdle(nullptr, nullptr);
        int shown = 0;
        for (int i = 0; i < count; i++)
            if (screen.find("[ ] b" + std::to_string(i) + " ") != std::string::npos) shown++;
        EXPECT_EQ(shown, count) << screen;
    }
}

TEST_F(Widgets, FocusedLookMovesWithTheFocus) {
    entries[0].style |= FOCUS_PAINT;
    entries[1].style |= FOCUS_PAINT;
    uint8_t before[2] = {}, after[2] = {};
    const auto boxes = [this](uint8_t *colours) {
        return [this, colours] {
            for (int i = 0; i < 2; i++) {
                KLVRECT client{};
                KlvQueryWindowRect(entries[static_cast<size_t>(i)].window, 0, &client);
                colours[i] = Attr(client.top, client.left);
            }
        };
    };
    // The two scheme attributes must differ, or the swap below could not be seen.
    ASSERT_NE(KlvSchemeAttribute(201), KlvSchemeAttribute(202));
    RunDialog({boxes(before), Key(KLVK_TAB), boxes(after), Key(KLVK_ESCAPE)});
    // Loud has the focus first, so it shows attribute 202 and Fast 201. After Tab the two are
    // swapped.
    EXPECT_EQ(before[0], KlvSchemeAttribute(202));
    EXPECT_EQ(before[1], KlvSchemeAttribute(201));
    EXPECT_EQ(after[0], KlvSchemeAttribute(201));
    EXPECT_EQ(after[1], KlvSchemeAttribute(202));
}

TEST_F(Widgets, DialogShowsItsWidgets) {
    std::string screen;
    RunDialog({[&] {
                   char *text = KlvTestSnapshot(0);
                   screen = text;
                   free(text);
               },
               Key(KLVK_ESCAPE)});
    // These include check marks, radio marks, the viewer's first lines and the footer text.
    for (const char *shown : {"[√] Loud", "[ ] Fast", "( ) Red", "(•) Green", "Choose and press OK",
                              "one", "three", "OK", "Cancel", "Help", "F1=Help F4=OK"})
        EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;
    EXPECT_EQ(screen.find("four"), std::string::npos); // below the viewer's rows
}

} // namespace

namespace {

// A dialog of an entry field (with history), a list box and OK: typing, moving in the list and
// F4 end it with the text in the buffer and the list's current item; Enter in the field ends it
// with the field's id after the text went into the history.
TEST_F(Widgets, EntryFieldAndListBoxInADialog) {
    char text[21] = "";
    KLVHISTORY history{};
    // The buffer is 21 bytes and the field takes 20, leaving room for the terminator. The history
    // keeps 4 entries of that size.
    ASSERT_EQ(1, KlvHistoryCreate(&history, 4, sizeof text));
    KLVENTRYFIELD field{};
    KlvSetupEntryField(&field, text, sizeof text - 1, &history);
    const char *items[] = {"alpha", "beta", "gamma", nullptr};
    KLVSELECTLIST *list = nullptr;
    ASSERT_EQ(0u, KlvListFromTexts(items, 0, 1, &list));
    KLVLISTBOX box{};
    box.list = list;
    // The ten standard entries are replaced by a field, a list box and OK. The table is rebuilt
    // over them below.
    entries.clear();
    KLVWIDGET e{};
    e.height = 1;
    e.width = 20;
    e.style = VISIBLE | ENTRYPASSENTER;
    e.klvClass = KLVC_ENTRYFIELD;
    e.entryField = &field;
    entries.push_back(e);
    KLVWIDGET l{};
    l.row = 2;
    l.height = 5;
    l.width = 20;
    l.style = VISIBLE | TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES;
    l.klvClass = KLVC_LISTBOX;
    l.listBox = &box;
    entries.push_back(l);
    KLVWIDGET ok{};
    ok.row = 8;
    ok.height = 1;
    ok.width = 8;
    ok.id = 1;
    ok.style = VISIBLE;
    ok.klvClass = KLVC_BUTTON;
    ok.button = {nullptr, "OK"};
    entries.push_back(ok);
    table = KLVWIDGETTABLE{3, 0, kBase, nullptr, &place, entries.data()};
    // Tab moves from the field to the list, and two Downs leave item 2 current. F4 ends the dialog
    // with OK's id 1.
    EXPECT_EQ(1u, RunDialog({[] { KlvTestText("hello"); }, Key(KLVK_TAB), Key(KLVK_DOWN),
                             Key(KLVK_DOWN), Key(KLVK_F4)}));
    EXPECT_STREQ("hello", text);
    EXPECT_EQ(2u, list->current);
    EXPECT_EQ(0u, history.entries[0].stamp); // F4 stores nothing
    // ENTRYPASSENTER lets Enter in the field end the dialog with the field's id, kBase plus 0. By
    // then the text has gone into the history.
    EXPECT_EQ(kBase + 0u,
              RunDialog({Key(KLVK_END), [] { KlvTestText(" world"); }, Key(KLVK_ENTER)}));
    EXPECT_STREQ("hello world", text);
    EXPECT_STREQ("hello world", history.entries[0].text);
    KlvTestRun();
    // The screen is closed before the list and history it used are freed.
    End();
    KlvListDestroy(&list);
    KlvHistoryFree(&history);
}

} // namespace
