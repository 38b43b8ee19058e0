// Message boxes and prompt boxes driven headless by scripted input: every
// button set with its keys, letters and clicks, the layouts for short, long
// and scrolling texts, boxes on small and large screens, moved boxes that
// reopen where they were left, prompt boxes with defaults and limits, and the
// hand-over between the console questions and the boxes.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "args/klo.h"
#include "console/klinput.h"
#include "dialogs/klvhelp.h"
#include "dialogs/klvmsgbox.h"
#include "dialogs_test.h"
#include "console/klscreen.h"
#include "console/klscreensize.h"
#include "fsutil/klpath.h"
#include "fsutil/klvolume.h"
#include "output/kldump.h"
#include "output/klprompt.h"
#include "print_capture.h"

namespace {

// Steps that run one after another from the idle hook while a box is open. next is the index of
// the first step not yet started. Run compares it with the step count afterwards, which catches a
// box that closed before every step had run.
struct Script {
    std::vector<std::function<void()>> steps;
    size_t next = 0;
};

// Runs steps until one of them leaves input pending, then returns 1. The remaining steps wait for
// a later call. Steps that only read state, such as positions or snapshots, run back to back in
// one call. Returns 0 once every step has been spent.
int32_t RunStep(void *user) {
    Script &script = *static_cast<Script *>(user);
    while (script.next < script.steps.size()) {
        // next moves forward before the step is called, so a step is never started twice, even if
        // the hook is entered again while the step runs.
        script.steps[script.next++]();
        if (KlInputPending()) return 1;
    }
    return 0;
}

using Step = std::function<void()>;

// Wraps a single key press as a step, so a scripted key sequence is just a list of these.
Step Key(uint32_t key) {
    return [key] { KlvTestKey(key); };
}

// The box that runs: the parent of the focused control.
KLVHANDLE Box() {
    // Only meaningful from inside a step. Before the box opens or after it closes, the focused
    // control is not one of its controls.
    return KlvQueryWindow(KlvQueryFocus(), KLVQW_PARENT);
}

// Queried with 1, where Client uses 0. The tests treat right and bottom as inclusive, so a width
// is right - left + 1.
KLVRECT Outer(KLVHANDLE w) {
    KLVRECT r{};
    KlvQueryWindowRect(w, 1, &r);
    return r;
}

KLVRECT Client(KLVHANDLE w) {
    KLVRECT r{};
    KlvQueryWindowRect(w, 0, &r);
    return r;
}

// A control of the running box by id, with its place relative to the box's
// client area.
struct Placed {
    bool found = false;
    int column = 0, row = 0, width = 0, height = 0;
};

// Gives found = false when the box has no control with that id. Otherwise the offsets are taken
// from the box's client origin. For example, a control whose outer left is 40 in a box whose
// client left is 39 gets column 1.
Placed PlaceOf(uint16_t id) {
    const KLVHANDLE box = Box();
    const KLVHANDLE w = KlvWindowFromId(box, id);
    if (w == 0) return {};
    const KLVRECT c = Client(box), o = Outer(w);
    return {true, o.left - c.left, o.top - c.top, o.right - o.left + 1, o.bottom - o.top + 1};
}

// Collects every help id the handler receives, so a test can check that Help was asked exactly
// once and with the id given to the box.
std::vector<uint32_t> g_help;
// Installed in place of the current help handler. It records the id and returns 0.
uint32_t RecordHelp(KLVHANDLE, uint32_t helpId) {
    g_help.push_back(helpId);
    return 0;
}

class Boxes : public Screen {
  protected:
    // The steps run through the idle hook while open has not yet returned. script is a member, so
    // the pointer handed to the hook stays valid for the whole call. The hook is cleared before
    // returning, so it never points at a script from a later call.
    uint32_t Run(std::vector<Step> steps, const std::function<uint32_t()> &open) {
        script = Script{std::move(steps), 0};
        KlvTestOnIdle(RunStep, &script);
        const uint32_t result = open();
        KlvTestOnIdle(nullptr, nullptr);
        // Fails the test when the box closed with steps left over, for example when an earlier key
        // in the list already ended it.
        EXPECT_EQ(script.next, script.steps.size()) << "the box ended early";
        return result;
    }
    // The lambda captures by reference. That is sound because Run calls it before this function
    // returns.
    uint32_t Message(uint32_t flags, std::vector<Step> steps, const char *text = "Go on?",
                     uint32_t helpId = 0, KLVWIDGETTABLE *widgets = nullptr) {
        return Run(std::move(steps), [&] {
            return KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, widgets, text, " Title ",
                                 helpId, flags);
        });
    }
    // buffer carries the default into the box and receives the result. length is the field's
    // limit.
    uint32_t Prompt(uint32_t flags, uint32_t length, char *buffer, std::vector<Step> steps,
                    const char *text = "Name?") {
        return Run(std::move(steps), [&] {
            return KlvPromptBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, text, " Ask ", 0, flags,
                                length, buffer);
        });
    }
    // The script currently fed to the idle hook. Each Run replaces it.
    Script script;
};

// ---- keys and results of every button set --------------------------------------------------

struct KeyCase {
    // Passed unchanged to KlvMessageBox.
    uint32_t flags;
    // Typed in order. Keys that do not end the box fall through to the next one in the list.
    std::vector<uint32_t> keys;
    // The value the box must return after the keys have been typed.
    uint32_t result;
};

// Each case opens one box with its flags, types its keys and compares the result. Because Run also
// checks that every key was used, a key that closes the box too early fails the case too.
TEST_F(Boxes, EveryButtonSetAnswersItsKeysAndLetters) {
    const std::vector<KeyCase> cases = {
        {0, {KLVK_ENTER}, 1},
        {0, {KLVK_ESCAPE}, 2},
        {0, {'o'}, 1},
        {0, {'y', 'c', KLVK_F4}, 1}, // letters without a button are dropped
        {9, {KLVK_ENTER}, 1},
        {15, {'O'}, 1},
        {1, {KLVK_ENTER}, 1},
        {1 | 0x100, {KLVK_ENTER}, 2},
        {1, {'C'}, 2},
        {1, {KLVK_RIGHT, KLVK_ENTER}, 2},
        {2, {KLVK_ENTER}, 4},
        {2, {'c'}, 2},
        {3, {KLVK_ENTER}, 3},
        {3 | 0x100, {KLVK_ENTER}, 4},
        {3 | 0x200, {KLVK_ENTER}, 5},
        {3 | 0x300, {KLVK_ENTER}, 5},
        {3, {'i'}, 5},
        {3, {'R'}, 4},
        {3, {'a'}, 3},
        {3, {KLVK_ESCAPE}, 2},
        {4, {KLVK_ENTER}, 6},
        {4 | 0x100, {KLVK_ENTER}, 7},
        {4, {'y'}, 6},
        {4, {'N'}, 7},
        {4, {'c', KLVK_F4}, 1}, // "c" does nothing; F4 is OK in every set
        {4, {' '}, 6},
        {4, {KLVK_RIGHT, ' '}, 7},
        {4, {KLVK_ESCAPE}, 2},
        {5, {KLVK_ENTER}, 6},
        {5 | 0x100, {KLVK_ENTER}, 7},
        {5 | 0x200, {KLVK_ENTER}, 2},
        {5, {'n'}, 7},
        {5, {'c'}, 2},
        {6, {KLVK_ENTER}, 2},
        {6, {'C'}, 2},
        {7, {KLVK_ENTER}, 9},
        {7, {'e'}, 9},
        {8, {KLVK_ENTER}, 9},
        {8 | 0x100, {KLVK_ENTER}, 2},
        {10, {KLVK_ENTER}, 10},
        {10 | 0x100, {KLVK_ENTER}, 10},
        {10, {'f', 'r'}, 4}, // no letter for Fail
        {4 | 0x1000, {'h', 'n'}, 7},
        {0 | 0x1000, {KLVK_RIGHT, KLVK_ENTER, 'o'}, 1}, // Enter on Help helps, the box stays
    };
    // Help requests go to RecordHelp for the whole loop. The previous handler is put back at the
    // end so other tests are not affected.
    KLVHELPHANDLER previous = KlvSetHelpHandler(RecordHelp);
    for (const KeyCase &c : cases) {
        // Cleared for each case, so the help check sees only the requests of that one box.
        g_help.clear();
        std::vector<Step> steps;
        for (uint32_t key : c.keys)
            steps.push_back(Key(key));
        // Every box gets the help id 0x4711. Only the cases with 0x1000 in their flags are checked
        // for it.
        EXPECT_EQ(Message(c.flags, steps, "Go on?", 0x4711), c.result)
            << "flags " << std::hex << c.flags << " first key " << std::dec << c.keys[0];
        if (c.flags & 0x1000) {
            EXPECT_EQ(g_help, std::vector<uint32_t>{0x4711}) << "flags " << std::hex << c.flags;
        }
    }
    KlvSetHelpHandler(previous);
}

// The first step reads the focus before any key is typed, and Escape then closes the box. Each
// pair is the flags and the id expected to have the focus.
TEST_F(Boxes, DefaultButtonHasTheFocusWhenTheBoxOpens) {
    const std::vector<std::pair<uint32_t, uint16_t>> cases = {
        {0, 1},  {1, 1},     {1 | 0x100, 2},  {3 | 0x100, 4}, {3 | 0x200, 5},
        {5, 6},  {5 | 0x200, 2}, {6, 2},      {7, 9},         {10, 10}, {10 | 0x300, 10}};
    for (const auto &[flags, focus] : cases) {
        uint16_t seen = 0;
        Message(flags, {[&] { seen = FocusId(); }, Key(KLVK_ESCAPE)});
        EXPECT_EQ(seen, focus) << "flags " << std::hex << flags;
    }
}

// For each button of the flags-5 box, a press and a release at the top-left cell of its client
// rectangle must make the box return that button's id.
TEST_F(Boxes, ClickOnAButtonPushesIt) {
    const uint16_t ids[] = {6, 7, 2};
    for (uint16_t id : ids) {
        const uint32_t result = Message(5, {[id] {
                                            const KLVRECT c = Client(KlvWindowFromId(Box(), id));
                                            KlvTestMouse(c.top, c.left, 1, 0);
                                            KlvTestMouse(c.top, c.left, 0, 0);
                                        }});
        EXPECT_EQ(result, id);
    }
}

// ---- layouts -----------------------------------------------------------------------------

struct LayoutCase {
    // Passed unchanged to KlvMessageBox.
    uint32_t flags;
    std::string text;
    // Inclusive sizes and the top-left cell. For example, width 42 at column 38 ends at column 38
    // + 42 - 1 = 79, the last column of an 80-column screen. Width 76 at column 4 ends there too.
    int width, height, column, row; // the box, relative to the desktop
    // Every listed button is expected to be found, and each is checked for its column and a height
    // of 3.
    std::vector<std::pair<uint16_t, int>> buttons; // id and column in the client area
};

TEST_F(Boxes, LayoutsOfShortAndLongTexts) {
    const std::string long160(160, 'x');
    const std::vector<LayoutCase> cases = {
        {0, "One line.", 42, 9, 38, 0, {{1, 16}}},
        {0x1000, "One line.", 54, 9, 26, 0, {{1, 1}, {8, 43}}},
        {1, long160, 76, 11, 4, 0, {{1, 10}, {2, 54}}},
        {4 | 0x4000, "Two\nlines", 42, 10, 19, 0, {{6, 1}, {7, 31}}},
        {5 | 0x8000, "x", 42, 9, 38, 4, {{6, 1}, {7, 15}, {2, 29}}},
        {0x10, "wide", 76, 9, 4, 0, {{1, 33}}},
    };
    // The first step records the outer box and the place of each button while the box is open.
    // Escape then closes it, and the checks run afterwards.
    for (const LayoutCase &c : cases) {
        KLVRECT box{};
        std::vector<Placed> placed;
        Message(c.flags, {[&] {
                              box = Outer(Box());
                              for (const auto &b : c.buttons)
                                  placed.push_back(PlaceOf(b.first));
                          },
                          Key(KLVK_ESCAPE)},
                c.text.c_str());
        // Labels every failure of this case with its flags.
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        EXPECT_EQ(box.right - box.left + 1, c.width);
        EXPECT_EQ(box.bottom - box.top + 1, c.height);
        EXPECT_EQ(box.left, c.column);
        EXPECT_EQ(box.top, c.row);
        ASSERT_EQ(placed.size(), c.buttons.size());
        for (size_t i = 0; i < placed.size(); i++) {
            EXPECT_TRUE(placed[i].found) << "button " << c.buttons[i].first;
            EXPECT_EQ(placed[i].column, c.buttons[i].second) << "button " << c.buttons[i].first;
            EXPECT_EQ(placed[i].height, 3);
        }
    }
}

// A text longer than the screen: the box takes the screen's height, the
// text scrolls with Up and Down from the buttons, and the buttons stay.
TEST_F(Boxes, LongTextScrollsWhileTheButtonsStay) {
    std::string text;
    for (int i = 1; i <= 40; i++)
        text += "line " + std::to_string(100 + i) + "\n";
    std::string firstShown, afterDown, afterUp;
    // Builds a step that copies the first 8 cells of the text control's top client row into into.
    // The captured strings outlive the Message call.
    const auto shown = [](std::string &into) {
        return [&into] {
            const KLVRECT c = Client(KlvWindowFromId(Box(), KLVMB_ID_TEXT));
            into = Cells(c.top, c.left, 8);
        };
    };
    int boxHeight = 0;
    Placed ok;
    const uint32_t result = Message(
        0,
        {[&] {
             const KLVRECT r = Outer(Box());
             boxHeight = r.bottom - r.top + 1;
             ok = PlaceOf(1);
         },
         shown(firstShown), Key(KLVK_DOWN), Key(KLVK_DOWN), Key(KLVK_DOWN), Key(KLVK_PGDN),
         Key(KLVK_UP), shown(afterDown), Key(KLVK_PGUP), Key(KLVK_PGUP), shown(afterUp),
         Key(KLVK_ENTER)},
        text.c_str());
    EXPECT_EQ(result, 1u);
    // 25 is the full height of the fixture's screen.
    EXPECT_EQ(boxHeight, 25);
    EXPECT_TRUE(ok.found);
    // The OK button sits 6 rows above the bottom of the client area, the same row after the
    // scrolling below.
    EXPECT_EQ(ok.row, 25 - 6);
    EXPECT_EQ(firstShown, "line 101");
    // 3 lines, a page of 17 rows, one line back.
    EXPECT_EQ(afterDown, "line " + std::to_string(101 + 3 + 17 - 1));
    EXPECT_EQ(afterUp, "line 101");
}

// A moved box writes its place into the widget table's position record and
// opens there again.
TEST_F(Boxes, MovedBoxReopensWhereItWasLeft) {
    // place receives the box's position when it moves. label is the table's single widget, a
    // disabled one-line static text.
    KLVPOSITION place{};
    KLVWIDGET label{};
    label.height = 1;
    label.width = 20;
    label.style = VISIBLE | DISABLED;
    label.klvClass = KLVC_STATICLINE;
    label.staticLine.text = "A widget";
    // The table carries the position record and the one widget. The same table is used again for
    // the second box, so it sees the stored place.
    KLVWIDGETTABLE table{1, 0, 100, nullptr, &place, &label};
    KLVRECT first{}, second{};
    // Alt+M, three Left, one Down and Enter move the box, and Escape closes it. The checks below
    // expect the moved box three columns left and one row down.
    Message(0x2000, {[&] { first = Outer(Box()); }, Key(KLVK_ALT_M), Key(KLVK_LEFT),
                     Key(KLVK_LEFT), Key(KLVK_LEFT), Key(KLVK_DOWN), Key(KLVK_ENTER),
                     Key(KLVK_ESCAPE)},
            "Move me", 0, &table);
    EXPECT_EQ(first.right - first.left + 1, 76); // a widget table makes the box wide
    // The record holds desktop coordinates of the outer top-left corner after the move.
    EXPECT_EQ(place.column, first.left - 3);
    EXPECT_EQ(place.row, first.top + 1);
    // Only the table links the two boxes. The second box opens at the stored place without any
    // move keys.
    Message(0x2000, {[&] { second = Outer(Box()); }, Key(KLVK_ESCAPE)}, "Move me", 0, &table);
    EXPECT_EQ(second.left, first.left - 3);
    EXPECT_EQ(second.top, first.top + 1);
}

// The screen after a box is closed equals the screen before it.
uint32_t FilledProc(KLVHANDLE w, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    // The default procedure runs first, so the fill is drawn over whatever it painted.
    const uint32_t rc = KlvDefWindowProc(w, message, mp1, mp2);
    if (message == WM_PAINT) KlvWinFill(w, static_cast<uint16_t>('.' | 0x1E << 8));
    return rc;
}

TEST_F(Boxes, ScreenBeforeAndAfterABoxAreEqual) {
    KLVWINDOW data{};
    KlvSetupWindowData(3, 3, 10, 30, TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES |
                                         VISIBLE,
                       0, '.', ' ', 0, 0, 0, 0, 0, 0, "Under", "footer", &data);
    // The window is created on the desktop with FilledProc, so it is painted underneath the box
    // that follows.
    ASSERT_NE(KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, KLVHWND_DESKTOP, 0, &data, FilledProc),
              0u);
    // Invalidate everything and run until settled, so the first snapshot already contains the
    // filled frame.
    KlvInvalidateAll();
    KlvTestRun();
    // Snapshots are allocated strings, freed with free below.
    char *before = KlvTestSnapshot(1);
    // Down and then 'n' close the box. The checks only care about the screen afterwards, not the
    // result.
    Message(5 | 0x4000 | 0x8000, {Key(KLVK_DOWN), Key('n')}, "A question\nover two lines");
    // Lets the desktop repaint after the box closes, before the second snapshot is taken.
    KlvTestRun();
    char *after = KlvTestSnapshot(1);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(before, after);
    free(before);
    free(after);
}

// ---- prompt boxes ----------------------------------------------------------------------------

TEST_F(Boxes, PromptBoxDefaultsLimitsAndResults) {
    // Each Prompt edits buffer in place, so each case starts from the result of the one before.
    char buffer[32] = "abc";
    // Enter while the field has the focus returns KLVPB_RESULT_FIELD and stores the edited text.
    EXPECT_EQ(Prompt(0, 10, buffer, {Key(KLVK_END), Key('d'), Key('e'), Key(KLVK_ENTER)}),
              KLVPB_RESULT_FIELD);
    EXPECT_STREQ(buffer, "abcde");
    // F4 returns 1 and also keeps the edit, unlike Escape and Cancel below.
    EXPECT_EQ(Prompt(0, 10, buffer, {Key(KLVK_END), Key('!'), Key(KLVK_F4)}), 1u);
    EXPECT_STREQ(buffer, "abcde!");
    // Cancel and Esc leave the value as it was.
    EXPECT_EQ(Prompt(0, 10, buffer, {Key('x'), Key(KLVK_ESCAPE)}), 2u);
    EXPECT_STREQ(buffer, "abcde!");
    // From the field, two Tabs reach Cancel, so Enter there returns 2. One Tab reaches OK, as the
    // case after this shows.
    EXPECT_EQ(Prompt(0, 10, buffer, {Key('x'), Key(KLVK_TAB), Key(KLVK_TAB), Key(KLVK_ENTER)}),
              2u);
    EXPECT_STREQ(buffer, "abcde!");
    // The OK button.
    EXPECT_EQ(Prompt(0, 10, buffer, {Key(KLVK_END), Key('?'), Key(KLVK_TAB), Key(' ')}), 1u);
    EXPECT_STREQ(buffer, "abcde!?");
    // The field takes no more than its length.
    buffer[0] = 0;
    KlvTestText("");
    EXPECT_EQ(Prompt(0, 5, buffer, {[] { KlvTestText("abcdefgh"); }, Key(KLVK_ENTER)}),
              KLVPB_RESULT_FIELD);
    EXPECT_STREQ(buffer, "abcde");
    // A default longer than the length is cut.
    strcpy(buffer, "0123456789");
    EXPECT_EQ(Prompt(0, 4, buffer, {Key(KLVK_F4)}), 1u);
    EXPECT_STREQ(buffer, "0123");
}

// A long question pages with PgUp and PgDn while the field keeps the focus.
TEST_F(Boxes, PromptBoxPagesALongQuestion) {
    // Forty lines, far more than a box can show, so the question text must page.
    std::string text;
    for (int i = 1; i <= 40; i++)
        text += "question line " + std::to_string(i) + "\n";
    char buffer[8] = "v";
    std::vector<uint32_t> tops;
    // Reads the text view's top line from the text control's window data, once before PgDn, once
    // after it and once after PgUp.
    const auto top = [&] {
        const KLVWINDOW *d = KlvQueryWindowData(KlvWindowFromId(Box(), KLVPB_ID_TEXT));
        tops.push_back(static_cast<const KLVTEXTVIEW *>(d->control)->top);
    };
    EXPECT_EQ(Prompt(0, 7, buffer,
                     {top, Key(KLVK_PGDN), top, Key(KLVK_PGUP), top, Key('w'), Key(KLVK_ENTER)},
                     text.c_str()),
              KLVPB_RESULT_FIELD);
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_EQ(tops[0], 0u);
    EXPECT_GT(tops[1], 0u);
    EXPECT_EQ(tops[2], 0u);
    // The 'w' typed after paging lands in the field, which shows that paging did not take the
    // focus away.
    EXPECT_STREQ(buffer, "w"); // the desktop starts in overwrite mode
}

// The entry field never reaches past the client area of the box: lengths
// around the box width W = 42 (client 40), and the width 38 in column 1 for
// long fields.
TEST_F(Boxes, PromptFieldFitsTheBoxAtEveryLength) {
    // 42 is the expected box width for every length tested here. The client area is two columns
    // narrower.
    const int W = 42;
    for (int length : {3, 20, W - 6, W - 5, W - 4, W - 3, W - 2, W, W + 2, W + 4, W + 5, 60}) {
        // A zeroed buffer gives an empty default, with room for length characters and a
        // terminator.
        std::vector<char> buffer(static_cast<size_t>(length) + 1, 0);
        Placed field;
        int clientWidth = 0;
        Prompt(0, static_cast<uint32_t>(length), buffer.data(),
               {[&] {
                    field = PlaceOf(KLVPB_ID_FIELD);
                    const KLVRECT c = Client(Box());
                    clientWidth = c.right - c.left + 1;
                },
                Key(KLVK_ESCAPE)});
        SCOPED_TRACE("length " + std::to_string(length));
        ASSERT_TRUE(field.found);
        EXPECT_EQ(clientWidth, W - 2);
        EXPECT_GE(field.column, 1);
        // The field ends at least one column before the client edge. For example, length 60 gives
        // width 38 at column 1, and 1 + 38 = 39 = 40 - 1.
        EXPECT_LE(field.column + field.width, clientWidth - 1);
        // 38 (W - 4) still takes the second branch, where width 38 equals the length. From 39 on,
        // the width stays 38 in column 1.
        if (length > W - 4) {
            EXPECT_EQ(field.width, W - 4);
            EXPECT_EQ(field.column, 1);
        } else {
            // A shorter field is exactly as wide as its length, with 3 as the lower bound.
            EXPECT_EQ(field.width, std::max(length, 3));
        }
    }
}

// ---- screens smaller and larger than 80 x 25 --------------------------------------------------

struct ScreenCase {
    int16_t columns, rows;
};

// Not a fixture test: it opens its own test screen for each size, from 30 x 8 up to 200 x 60, and
// starts a desktop on it.
TEST(BoxScreens, EveryBoxFitsSmallScreensAndButtonsStayReachable) {
    std::string text;
    for (int i = 0; i < 30; i++)
        text += "A rather long line of text number " + std::to_string(i) + ". ";
    for (ScreenCase s : {ScreenCase{30, 8}, ScreenCase{40, 12}, ScreenCase{60, 15},
                         ScreenCase{200, 60}}) {
        SCOPED_TRACE(std::to_string(s.columns) + "x" + std::to_string(s.rows));
        ASSERT_EQ(KlvTestOpen(s.columns, s.rows, 20000), 0);
        ASSERT_NE(KlvInitDesktop(nullptr, nullptr), 0u);
        // Both a one-word text and a long text of about 1,300 characters are tried on each screen.
        for (const std::string &message : {std::string("Short"), text}) {
            // Flags paired with the number of controls with ids 1 to 10 that the box must contain.
            const std::vector<std::pair<uint32_t, int>> sets = {
                {5u, 3}, {3u | 0x1000u, 4}, {0x10u, 1}, {0xE005u, 3}};
            for (const auto &[flags, count] : sets) {
                bool inside = true;
                int buttons = 0;
                KLVRECT box{};
                // A local script. Its first step checks that the box lies within the screen and
                // each found control within the box's client area. F4 then closes the box,
                // returning 1 for every flag set.
                Script script{{[&] {
                                   box = Outer(Box());
                                   const KLVRECT c = Client(Box());
                                   if (box.left < 0 || box.top < 0 || box.right >= s.columns ||
                                       box.bottom >= s.rows)
                                       inside = false;
                                   // Ids 1 to 10 cover every button id used in these tests. Every
                                   // control found with such an id is counted.
                                   for (uint16_t id = 1; id <= 10; id++) {
                                       const KLVHANDLE b = KlvWindowFromId(Box(), id);
                                       if (b == 0) continue;
                                       buttons++;
                                       const KLVRECT o = Outer(b);
                                       if (o.left < c.left || o.right > c.right ||
                                           o.top < c.top || o.bottom > c.bottom)
                                           inside = false;
                                   }
                               },
                               Key(KLVK_F4)},
                              0};
                KlvTestOnIdle(RunStep, &script);
                const uint32_t result = KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr,
                                                      message.c_str(), " T ", 0, flags);
                KlvTestOnIdle(nullptr, nullptr);
                EXPECT_EQ(result, 1u) << "flags " << flags;
                EXPECT_TRUE(inside) << "flags " << flags;
                EXPECT_EQ(buttons, count) << "flags " << flags;
                // On the 200-column screen the short box is placed against the right edge: left
                // 158, so its right edge is 158 + 42 - 1 = 199.
                if (s.columns == 200 && message == "Short" && flags == 5u) {
                    EXPECT_EQ(box.left, 200 - 42); // against the right edge, as on 80 x 25
                    EXPECT_EQ(box.top, 0);
                }
            }
        }
        // All boxes on this screen must have finished within the budget of 20000 passed to
        // KlvTestOpen.
        EXPECT_FALSE(KlvTestTimedOut());
        // Closed for each size, so the next size starts from a new screen and desktop.
        KlvTestClose();
    }
}

// ---- texts from outside -----------------------------------------------------------------------

TEST_F(Boxes, ControlBytesShowAsGlyphsAndUtf8CountsColumns) {
    // 38 two-byte characters fill one line of 38 columns.
    std::string umlauts;
    // 38 characters of two bytes each: 76 bytes but only 38 columns.
    for (int i = 0; i < 38; i++)
        umlauts += "\xC3\xA4";
    KLVRECT box{};
    Message(0, {[&] { box = Outer(Box()); }, Key(KLVK_ENTER)}, umlauts.c_str());
    // 9 rows is the same height the one-line case in LayoutsOfShortAndLongTexts gets.
    EXPECT_EQ(box.bottom - box.top + 1, 9) << "one line of text";

    std::string screen;
    // The text holds a BEL byte, an ESC byte and a tab byte. No raw byte below 0x20 other than
    // newline may reach the screen dump, but the visible text around them must still appear.
    Message(0, {[&] {
                    char *s = KlvTestSnapshot(0);
                    screen = s != nullptr ? s : "";
                    free(s);
                },
                Key(KLVK_ENTER)},
            "bell\x07 esc\x1b[2J tab\tname");
    ASSERT_FALSE(screen.empty());
    for (unsigned char c : screen)
        EXPECT_TRUE(c >= 0x20 || c == '\n') << "raw control byte " << int(c);
    EXPECT_NE(screen.find("bell"), std::string::npos);
    // The bytes following ESC are still shown as ordinary text.
    EXPECT_NE(screen.find("[2J"), std::string::npos);
}

// ---- no desktop -----------------------------------------------------------------------------

TEST(BoxesWithoutDesktop, BoxesReturn206) {
    // Without an open desktop both calls return 206, and the prompt box leaves its buffer
    // unchanged.
    char buffer[8] = "x";
    EXPECT_EQ(KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, "t", "t", 0, 0), 206u);
    EXPECT_EQ(KlvPromptBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, "t", "t", 0, 0, 7, buffer),
              206u);
    EXPECT_STREQ(buffer, "x");
}

// Standard input replaced by a pipe holding the answers, for the console path.
class PipedInput {
  public:
    // The answers are written before anything reads them, so they must fit within the pipe's
    // buffer. The write end is closed at once, so a reader sees end of input after the last
    // answer.
    explicit PipedInput(const std::string &answers) {
        saved_ = dup(STDIN_FILENO);
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], answers.data(), answers.size()),
                  static_cast<ssize_t>(answers.size()));
        close(fds[1]);
        // The pipe's read end replaces standard input, and the extra descriptor is closed.
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }
    ~PipedInput() {
        // Restores the standard input saved in the constructor.
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    PipedInput(const PipedInput &) = delete;
    PipedInput &operator=(const PipedInput &) = delete;

  private:
    int saved_ = -1;
};

// Runs without a desktop, so each question is printed and its answer read from the pipe.
// PrintCapture collects the printed text for the checks at the end.
TEST(ConsoleHandOver, WithoutDesktopTheQuestionsAreReadFromThePipe) {
    kltest::PrintCapture printed;
    {
        PipedInput input("y\n");
        EXPECT_EQ(KlConfirm(0, 0, "Sure? [Y/N] : "), 1);
    }
    char buffer[16] = "old";
    {
        PipedInput input("new value\n\n");
        // The format and its argument are printed as "Which value?", which is checked below.
        EXPECT_EQ(KlPromptValue(0, 15, buffer, "Which %s?", "value"), 1);
        EXPECT_STREQ(buffer, "new value");
        // An empty line keeps the default.
        EXPECT_EQ(KlPromptValue(0, 15, buffer, "Again?"), 1);
        EXPECT_STREQ(buffer, "new value");
    }
    {
        // The end of input keeps the default too; an empty default gives 0.
        PipedInput input("");
        buffer[0] = 0;
        // With an empty default and no input at all, the result is 0.
        EXPECT_EQ(KlPromptValue(0, 15, buffer, "Empty?"), 0);
    }
    {
        PipedInput input("0123456789abcdef\n");
        // Only 5 of the 16 characters typed are kept.
        EXPECT_EQ(KlPromptValue(0, 5, buffer, "Short?"), 1);
        EXPECT_STREQ(buffer, "01234");
    }
    EXPECT_NE(printed.text.find("Which value?"), std::string::npos);
    EXPECT_NE(printed.text.find("Default on <Enter>: 'new value'"), std::string::npos);
    EXPECT_NE(printed.text.find("or different value: "), std::string::npos);
}

// A desktop runs here, so the same console questions open boxes instead of reading standard input.
TEST_F(Boxes, OnADesktopTheConsoleQuestionsAreBoxes) {
    // Nothing is read from standard input while a desktop runs.
    PipedInput input("n\n");
    std::string title;
    int confirmed = -1;
    // The first step reads the open box's title before 'y' answers the question.
    Run({[&] { title = KlvQueryWindowData(Box())->title; }, Key('y')},
        [&] { return static_cast<uint32_t>(confirmed = KlConfirm(0, 0, "Sure? [Y/N] : ")); });
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(title, KL_CONFIRM_TITLE);
    // Escape answers the question with 0.
    Run({Key(KLVK_ESCAPE)},
        [&] { return static_cast<uint32_t>(confirmed = KlConfirm(0, 0, "Sure? [Y/N] : ")); });
    EXPECT_EQ(confirmed, 0);
    // Called between the escaped question and the next one.
    KlAbortReset();
    int notified = -1;
    Run({Key(KLVK_ENTER)},
        [&] { return static_cast<uint32_t>(notified = KlNotify(1, 0, 0, "Read this")); });
    EXPECT_EQ(notified, 1);

    char buffer[16] = "def";
    int32_t got = -1;
    Run({[&] { title = KlvQueryWindowData(Box())->title; }, Key(KLVK_END), Key('X'),
         Key(KLVK_ENTER)},
        [&] { return static_cast<uint32_t>(got = KlPromptValue(0, 15, buffer, "Value?")); });
    EXPECT_EQ(got, 1);
    EXPECT_STREQ(buffer, "defX");
    EXPECT_EQ(title, KLV_PROMPT_VALUE_TITLE);
    Run({Key(KLVK_ESCAPE)},
        [&] { return static_cast<uint32_t>(got = KlPromptValue(0, 15, buffer, "Value?")); });
    // Here Escape also empties the buffer, whereas Escape on KlvPromptBox left it unchanged.
    EXPECT_EQ(got, 0);
    EXPECT_STREQ(buffer, "");
    // The pipe is untouched.
    char c = 0;
    // The 'n' is still the first byte on standard input, so no question read from the pipe.
    EXPECT_EQ(read(STDIN_FILENO, &c, 1), 1);
    EXPECT_EQ(c, 'n');
}

// The library's own questions ask in boxes on a desktop: the overwrite
// question of KlCreateCheck and the screen-size question.
TEST_F(Boxes, OverwriteAndScreenSizeQuestionsAreBoxes) {
    // mkstemp creates a new file and rewrites the X characters in name, so KlCreateCheck finds an
    // existing file.
    char name[] = "/tmp/kelvra-box-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string screen;
    const auto look = [&] {
        char *s = KlvTestSnapshot(0);
        screen = s != nullptr ? s : "";
        free(s);
    };
    int32_t result = -1;
    // Answering 'n' returns 225. The snapshot taken before the answer shows the question text with
    // the confirm title and without the console hint.
    Run({look, Key('n')},
        [&] { return static_cast<uint32_t>(result = KlCreateCheck(name, 1)); });
    EXPECT_EQ(result, 225);
    EXPECT_NE(screen.find("replace ?"), std::string::npos);
    EXPECT_NE(screen.find("exists,"), std::string::npos);
    EXPECT_NE(screen.find(KL_CONFIRM_TITLE), std::string::npos);
    EXPECT_EQ(screen.find("[Y/N]"), std::string::npos) << "the console hint is cut";
    KlAbortReset();
    // Answering 'y' returns 0.
    Run({Key('y')}, [&] { return static_cast<uint32_t>(result = KlCreateCheck(name, 1)); });
    EXPECT_EQ(result, 0);
    unlink(name);

    // A limit of 20 lines on a 25-row screen makes KlLimitScreenLines ask. Answering 'n' keeps 25
    // rows, and the limit is reset to 0 afterwards so later tests are unaffected.
    KlvAnchor.maxScreenLines = 20;
    screen.clear();
    Run({look, Key('n')}, [&] {
        KlLimitScreenLines(nullptr, nullptr);
        return 0u;
    });
    EXPECT_NE(screen.find("larger than 20 lines"), std::string::npos) << screen;
    EXPECT_EQ(KlScreenRows(), 25);
    KlvAnchor.maxScreenLines = 0;
}

// The desktop's start and end install and remove the box, and balance the
// suppression of hard errors.
TEST(DialogsModule, StartAndEndBalanceAndHandOver) {
    // The starting count. Every later check compares against it, so the test still works if
    // earlier code has raised the count.
    const uint32_t before = KlHardErrorCount();
    KlPromptBoxHandler none = KlSetPromptBoxHandler(nullptr);
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(KlvTestOpen(80, 25, 20000), 0);
    ASSERT_NE(KlvInitDesktop(nullptr, nullptr), 0u);
    EXPECT_EQ(KlHardErrorCount(), before + 1);
    // Setting null returns the installed handler, and putting it straight back leaves the handler
    // unchanged.
    KlPromptBoxHandler box = KlSetPromptBoxHandler(nullptr);
    KlSetPromptBoxHandler(box);
    EXPECT_NE(box, nullptr);
    // Volume queries raise and lower the count around themselves.
    char **paths = nullptr;
    // KlDriveLetters leaves the count where it was once it returns.
    KlDriveLetters(0, &paths);
    KlFreeLines(paths);
    EXPECT_EQ(KlHardErrorCount(), before + 1);
    // Closing the desktop lowers the count back to the start and removes the handler.
    KlvTestClose();
    EXPECT_EQ(KlHardErrorCount(), before);
    box = KlSetPromptBoxHandler(nullptr);
    EXPECT_EQ(box, nullptr);
    // A second desktop does the same.
    ASSERT_EQ(KlvTestOpen(80, 25, 20000), 0);
    ASSERT_NE(KlvInitDesktop(nullptr, nullptr), 0u);
    KlvTestClose();
    EXPECT_EQ(KlHardErrorCount(), before);
    // -F switched off keeps hard errors shown: nothing is raised.
    char program[] = "prog";
    char option[] = "-F:0";
    char *argv[] = {program, option, nullptr};
    // Parsing -F:0 sets up an option level that KloPopLevels removes at the end. With it, starting
    // a desktop leaves the count unchanged.
    ASSERT_EQ(KLO_OK, KloParseArgv(2, argv, program, 1, nullptr));
    ASSERT_EQ(KlvTestOpen(80, 25, 20000), 0);
    ASSERT_NE(KlvInitDesktop(nullptr, nullptr), 0u);
    EXPECT_EQ(KlHardErrorCount(), before);
    KlvTestClose();
    EXPECT_EQ(KlHardErrorCount(), before);
    KloPopLevels(1);
}

} // namespace
