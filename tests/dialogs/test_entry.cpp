// Entry fields on a headless desktop: editing keys in insert and overwrite mode, scrolling, word
// moves, the history keys and the history popup, UTF-8 text, painting and clicks.
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/klventry.h"
#include "dialogs/klvmenu.h"
#include "dialogs_test.h"

namespace {

constexpr uint32_t kCtrlB = 2, kCtrlD = 4, kCtrlE = 5, kCtrlK = 11, kF11 = 389;

class Entry : public Screen {
  protected:
    void SetUp() override {
        Screen::SetUp();
        KlvAnchor.insertMode = 1;
        memset(buffer, 0, sizeof buffer);
    }
    void TearDown() override {
        Screen::TearDown();
        KlvHistoryFree(&history);
        KlvAnchor.insertMode = 1;
    }
    // A focused field of the given room and width at row 3, column 5, owned by a recording frame.
    KLVHANDLE Field(int16_t length, int width, bool withHistory = false, uint32_t style = 0) {
        KLVWINDOW data{};
        KlvSetupWindowData(0, 0, 10, 70, VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                           &data);
        owner = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, 0, &data, RecordingProc);
        memset(buffer, 0, sizeof buffer);
        if (withHistory) KlvHistoryCreate(&history, 5, 64);
        KlvSetupEntryField(&field, buffer, length, withHistory ? &history : nullptr);
        KLVHANDLE h =
            Make(KLVC_ENTRYFIELD, 3, 5, 1, width, VISIBLE | style, &field, owner, nullptr, owner);
        KlvSetWindowUShort(h, KLVW_ID, 77);
        KlvSetFocus(h);
        KlvTestRun();
        return h;
    }
    void Keys(std::vector<uint32_t> keys) {
        for (uint32_t k : keys)
            KlvTestKey(k);
        KlvTestRun();
    }
    std::string Text() const { return buffer; }
    int Pos() const { return field.scrollOffset + field.cursorColumn; }

    char buffer[64];
    KLVENTRYFIELD field{};
    KLVHISTORY history{};
    KLVHANDLE owner = 0;
};

// Each case types into a fresh field (room, width, mode) and checks text, scroll and cursor.
struct EditCase {
    const char *name;
    int16_t length;
    int width;
    bool insert;
    const char *start; // typed first, in insert mode
    std::vector<uint32_t> keys;
    const char *text;
    int scroll;
    int column;
};

TEST_F(Entry, EditingKeysInInsertAndOverwriteMode) {
    const EditCase cases[] = {
        {"typing", 20, 10, true, "", {'a', 'b', 'c'}, "abc", 0, 3},
        {"insert in the middle", 20, 10, true, "ac", {KLVK_LEFT, 'b'}, "abc", 0, 2},
        {"overwrite in the middle", 20, 10, false, "abc", {KLVK_HOME, 'X'}, "Xbc", 0, 1},
        {"full field refuses in insert mode", 3, 10, true, "abc", {KLVK_HOME, 'X'}, "abc", 0, 0},
        {"full field overwrites",
         3,
         10,
         false,
         "abc",
         {KLVK_HOME, 'X', 'Y', 'Z', 'W'},
         "XYZ",
         0,
         3},
        {"home and end", 20, 10, true, "hello", {KLVK_HOME, KLVK_RIGHT, KLVK_END}, "hello", 0, 5},
        {"backspace", 20, 10, true, "abc", {KLVK_LEFT, KLVK_BACKSPACE}, "ac", 0, 1},
        {"backspace at the start", 20, 10, true, "abc", {KLVK_HOME, KLVK_BACKSPACE}, "abc", 0, 0},
        {"delete", 20, 10, true, "abc", {KLVK_HOME, KLVK_DELETE}, "bc", 0, 0},
        {"delete at the end", 20, 10, true, "abc", {KLVK_DELETE}, "abc", 0, 3},
        {"ctrl+e cuts at the cursor",
         20,
         10,
         true,
         "abcdef",
         {KLVK_LEFT, KLVK_LEFT, kCtrlE},
         "abcd",
         0,
         4},
        {"ctrl+b cuts before", 20, 10, true, "abcdef", {KLVK_LEFT, KLVK_LEFT, kCtrlB}, "ef", 0, 0},
        {"ctrl+backspace clears", 20, 10, true, "abc", {127}, "", 0, 0},
        {"esc clears", 20, 10, true, "abc", {KLVK_ESCAPE}, "", 0, 0},
        {"right past the end adds blanks",
         20,
         10,
         true,
         "ab",
         {KLVK_RIGHT, KLVK_RIGHT, 'c'},
         "ab  c",
         0,
         5},
        {"right stops before the room's end",
         4,
         10,
         true,
         "ab",
         {KLVK_RIGHT, KLVK_RIGHT, KLVK_RIGHT},
         "ab ",
         0,
         3},
        {"typing scrolls a long text",
         20,
         5,
         true,
         "",
         {'1', '2', '3', '4', '5', '6'},
         "123456",
         2,
         4},
        {"home scrolls back", 20, 5, true, "123456", {KLVK_HOME}, "123456", 0, 0},
        {"left at column 0 scrolls",
         20,
         5,
         true,
         "123456",
         {KLVK_LEFT, KLVK_LEFT, KLVK_LEFT, KLVK_LEFT, KLVK_LEFT},
         "123456",
         1,
         0},
        {"end of a long text", 20, 5, true, "123456789", {KLVK_HOME, KLVK_END}, "123456789", 5, 4},
        {"word left", 30, 20, true, "one two  three", {KLVK_CTRL_LEFT}, "one two  three", 0, 9},
        {"word left twice",
         30,
         20,
         true,
         "one two  three",
         {KLVK_CTRL_LEFT, KLVK_CTRL_LEFT},
         "one two  three",
         0,
         4},
        {"word right",
         30,
         20,
         true,
         "one two  three",
         {KLVK_HOME, KLVK_CTRL_RIGHT, KLVK_CTRL_RIGHT},
         "one two  three",
         0,
         9},
        {"word right stops at the last character",
         30,
         20,
         true,
         "one two",
         {KLVK_HOME, KLVK_CTRL_RIGHT, KLVK_CTRL_RIGHT},
         "one two",
         0,
         6},
        {"control bytes 28 to 31 stay out", 20, 10, true, "a", {28, 29, 30, 31, 'b'}, "ab", 0, 2},
        {"cp437 key enters as UTF-8",
         20,
         10,
         true,
         "a",
         {0x81, 'b'},
         "a\xC3\xBC"
         "b",
         0,
         3},
        {"a character that does not fit whole is refused", 2, 10, true, "a", {0x81}, "a", 0, 1},
        {"backspace over a UTF-8 character",
         20,
         10,
         true,
         "x",
         {0x81, 0x82, KLVK_BACKSPACE},
         "x\xC3\xBC",
         0,
         2},
        {"left and delete by characters",
         20,
         10,
         true,
         "",
         {0x81, 0x82, 'z', KLVK_HOME, KLVK_RIGHT, KLVK_DELETE},
         "\xC3\xBCz",
         0,
         1},
        {"length 0 takes nothing", 0, 10, true, "", {'a', KLVK_RIGHT}, "", 0, 0},
        {"length 1 takes one", 1, 10, true, "", {'a', 'b', KLVK_LEFT, 'c'}, "a", 0, 0},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        KLVHANDLE h = Field(c.length, c.width);
        KlvAnchor.insertMode = 1;
        KlvTestText(c.start);
        KlvTestRun();
        KlvAnchor.insertMode = c.insert ? 1 : 0;
        Keys(c.keys);
        EXPECT_EQ(std::string(c.text), Text());
        EXPECT_EQ(c.scroll, field.scrollOffset);
        EXPECT_EQ(c.column, field.cursorColumn);
        // The window cursor follows the text cursor.
        EXPECT_EQ(field.cursorColumn, KlvValidateHandle(h, nullptr)->cursorColumn);
        KlvDestroyWindow(owner);
        KlvTestRun();
    }
}

// After every key the field shows what a full paint of it shows, also when
// it paints at once on every change (SYNCPAINT, as in a prompt box): a key
// that scrolls the text must not paint the old scroll offset.
TEST_F(Entry, TheFieldShowsItsTextAfterEveryKey) {
    const std::vector<uint32_t> keys = {KLVK_HOME,      KLVK_END,        KLVK_HOME,
                                        KLVK_RIGHT,     KLVK_END,        KLVK_CTRL_LEFT,
                                        KLVK_CTRL_LEFT, KLVK_CTRL_RIGHT, KLVK_LEFT,
                                        KLVK_BACKSPACE, KLVK_HOME,       KLVK_END};
    for (uint32_t style : {0u, SYNCPAINT}) {
        SCOPED_TRACE(style);
        KLVHANDLE h = Field(40, 8, false, style);
        for (const char *c = "one two three four five"; *c != 0; c++)
            Keys({static_cast<uint32_t>(*c)});
        for (size_t i = 0; i < keys.size(); i++) {
            Keys({keys[i]});
            const std::string shown = Cells(3, 5, 8);
            KlvInvalidateWindow(h, 0, 0);
            KlvTestRun();
            EXPECT_EQ(shown, Cells(3, 5, 8)) << "after key " << i;
        }
        KlvDestroyWindow(owner);
    }
}

TEST_F(Entry, OverwriteInAFieldAsWideAsItsRoomMovesTheTextLeft) {
    Field(5, 5);
    strcpy(buffer, "   ab");
    KlvAnchor.insertMode = 0;
    Keys({KLVK_HOME, KLVK_RIGHT, KLVK_RIGHT, KLVK_RIGHT, KLVK_RIGHT, 'X'});
    EXPECT_EQ("  aX", Text());
    EXPECT_EQ(4, field.cursorColumn);
}

TEST_F(Entry, PaintsTextCursorAndHistoryIndicator) {
    KLVHANDLE h = Field(40, 20, true);
    KlvHistoryAdd(&history, 100, "first");
    KlvTestText("hello");
    KlvTestRun();
    EXPECT_EQ("hello               ", Cells(3, 5, 20));
    EXPECT_TRUE(RunColour(3, 5, 20, KLVCI_ENTRY_FOCUS));
    Keys({KLVK_UP}); // text before the cursor that no entry starts with: nothing changes
    EXPECT_EQ("hello", Text());
    Keys({127, KLVK_UP}); // an empty field recalls the newest entry: the indicator shows 1
    EXPECT_EQ("first", Text());
    EXPECT_EQ("first              1", Cells(3, 5, 20));
    EXPECT_TRUE(RunColour(3, 24, 1, KLVCI_ENTRY_INDICATOR));
    // 17 characters and a 1-column indicator do not fit in 20 columns with 2 to spare; 16 do.
    Keys({127});
    KlvTestText("12345678901234567");
    KlvTestRun();
    EXPECT_EQ("12345678901234567   ", Cells(3, 5, 20));
    Keys({KLVK_BACKSPACE});
    EXPECT_EQ("1234567890123456   1", Cells(3, 5, 20));
    // Without the focus: the other colour.
    KlvSetFocus(owner);
    KlvTestRun();
    Paint(h);
    EXPECT_TRUE(RunColour(3, 5, 13, KLVCI_ENTRY));
}

TEST_F(Entry, EnterStoresOnceAndUpDownRecall) {
    Field(40, 30, true);
    for (const char *t : {"make", "ls -l", "make all"}) {
        KlvTestText(t);
        KlvTestKey(KLVK_ENTER);
    }
    KlvTestText("ls -l"); // the same text again adds nothing
    KlvTestKey(KLVK_ENTER);
    KlvTestRun();
    EXPECT_EQ("", Text());
    ASSERT_EQ(3, [&] {
        int n = 0;
        for (int i = 0; i < history.count; i++)
            n += history.entries[i].stamp != 0;
        return n;
    }());
    // Up from an empty field: newest first, then older; Down back.
    struct Step {
        uint32_t key;
        const char *text;
    };
    // The equal text made "ls -l" the entry the next Up gives.
    const Step steps[] = {
        {KLVK_UP, "ls -l"},   {KLVK_UP, "make"},       {KLVK_UP, "make"},
        {KLVK_DOWN, "ls -l"}, {KLVK_DOWN, "make all"}, {KLVK_DOWN, "make all"},
    };
    for (const Step &s : steps) {
        Keys({KLVK_HOME, s.key});
        EXPECT_EQ(std::string(s.text), Text());
    }
}

TEST_F(Entry, PrefixSearchGoesOlderWithUpAndNewerWithDown) {
    Field(40, 30, true);
    uint32_t stamp = 100;
    for (const char *t : {"make 1", "ls", "make 2", "make 3"})
        KlvHistoryAdd(&history, stamp++, t);
    KlvTestText("ma");
    KlvTestRun();
    const char *expected[] = {"make 3", "make 2", "make 1", "make 1"};
    for (const char *e : expected) {
        Keys({KLVK_UP});
        EXPECT_EQ(std::string(e), Text());
        EXPECT_EQ(2, Pos()); // the cursor stays after the prefix
    }
    Keys({KLVK_DOWN});
    EXPECT_EQ("make 2", Text());
    Keys({KLVK_DOWN});
    EXPECT_EQ("make 3", Text());
    Keys({KLVK_DOWN});
    EXPECT_EQ("make 3", Text());
}

TEST_F(Entry, CtrlDDeletesTheCurrentEntry) {
    Field(40, 30, true);
    uint32_t stamp = 100;
    for (const char *t : {"a", "b", "c"})
        KlvHistoryAdd(&history, stamp++, t);
    Keys({KLVK_UP, KLVK_UP}); // "b"
    EXPECT_EQ("b", Text());
    Keys({KLVK_HOME, kCtrlD}); // b goes, the next older one comes
    EXPECT_EQ("a", Text());
    EXPECT_STREQ("c", history.entries[0].text);
    EXPECT_STREQ("a", history.entries[1].text);
    EXPECT_EQ(0u, history.entries[2].stamp);
}

TEST_F(Entry, WithoutHistoryUpAndDownMoveTheFocus) {
    KLVHANDLE first = Field(10, 10);
    KLVENTRYFIELD other{};
    char text[11] = "";
    KlvSetupEntryField(&other, text, 10, nullptr);
    KLVHANDLE second = Make(KLVC_ENTRYFIELD, 5, 5, 1, 10, VISIBLE, &other, owner, nullptr, owner);
    Keys({KLVK_DOWN});
    EXPECT_EQ(second, KlvQueryFocus());
    Keys({KLVK_UP});
    EXPECT_EQ(first, KlvQueryFocus());
}

TEST_F(Entry, EnterWithPassEnterGoesToTheOwnerWithTheFieldsId) {
    Field(20, 10, true, ENTRYPASSENTER);
    KlvTestText("go");
    Keys({KLVK_ENTER});
    EXPECT_EQ("go", Text());
    std::vector<Seen> chars = SeenOf(owner, WM_CHAR);
    ASSERT_FALSE(chars.empty());
    EXPECT_EQ(77u, chars.back().mp1);
    EXPECT_EQ(uintptr_t{KLVK_ENTER}, chars.back().mp2);
    EXPECT_STREQ("go", history.entries[0].text);
    Keys({KLVK_ESCAPE}); // goes on too, the text stays
    EXPECT_EQ(uintptr_t{KLVK_ESCAPE}, SeenOf(owner, WM_CHAR).back().mp2);
    EXPECT_EQ("go", Text());
}

TEST_F(Entry, CtrlKStoresAndClears) {
    Field(20, 10, true);
    KlvTestText("keep");
    Keys({kCtrlK});
    EXPECT_EQ("", Text());
    EXPECT_STREQ("keep", history.entries[0].text);
}

TEST_F(Entry, RecalledTextsLongerThanTheFieldAreCut) {
    Field(4, 10, true);
    KlvHistoryAdd(&history, 100, "abcdefgh");
    KlvHistoryAdd(&history, 101, "ab\xC3\xBC\xC3\xBC");
    Keys({KLVK_UP});
    EXPECT_EQ("ab\xC3\xBC", Text());
    Keys({KLVK_UP});
    EXPECT_EQ("abcd", Text());
}

// The popup: an idle callback presses keys while the popup's own loop waits.
std::vector<uint32_t> g_popupKeys;
int32_t PressPopupKeys(void *) {
    if (g_popupKeys.empty()) return 0;
    KlvTestKey(g_popupKeys.front());
    g_popupKeys.erase(g_popupKeys.begin());
    return 1;
}

TEST_F(Entry, HistoryPopupChoosesAndDeletesByTheItemsEntry) {
    Field(40, 30, true);
    uint32_t stamp = 100;
    for (const char *t : {"cat x", "ls", "cat y", "pwd"})
        KlvHistoryAdd(&history, stamp++, t);
    // Newest first: pwd (0), cat y (1), ls (2), cat x (3). With the prefix "cat" the popup lists
    // cat y and cat x; Ctrl+D on the second must delete entry 3, not entry 1.
    KlvTestText("cat");
    KlvTestRun();
    g_popupKeys = {KLVK_DOWN, kCtrlD, KLVK_ESCAPE};
    KlvTestOnIdle(PressPopupKeys, nullptr);
    Keys({kF11});
    KlvTestOnIdle(nullptr, nullptr);
    std::vector<std::string> left;
    for (int i = 0; i < history.count && history.entries[i].stamp != 0; i++)
        left.emplace_back(history.entries[i].text);
    EXPECT_EQ((std::vector<std::string>{"pwd", "cat y", "ls"}), left);
    EXPECT_EQ("cat", Text());
    // Choosing: Enter on the highlighted item puts its text in the field.
    g_popupKeys = {KLVK_ENTER};
    KlvTestOnIdle(PressPopupKeys, nullptr);
    Keys({kF11});
    KlvTestOnIdle(nullptr, nullptr);
    EXPECT_EQ("cat y", Text());
    // No match: nothing opens.
    Keys({127});
    KlvTestText("zzz");
    Keys({kF11});
    EXPECT_EQ("zzz", Text());
}

TEST_F(Entry, AClickPutsTheCursorButNotBeyondTheText) {
    Field(20, 15);
    KlvTestText("abcdef");
    KlvTestRun();
    KlvTestMouse(3, 5 + 2, 1, 0);
    KlvTestMouse(3, 5 + 2, 0, 0);
    KlvTestRun();
    EXPECT_EQ(2, field.cursorColumn);
    KlvTestMouse(3, 5 + 12, 1, 0);
    KlvTestMouse(3, 5 + 12, 0, 0);
    KlvTestRun();
    EXPECT_EQ(6, field.cursorColumn);
}

} // namespace

namespace {

TEST_F(Entry, TypingAfterARecallInsertsBeforeTheRecalledText) {
    Field(60, 30, true);
    uint32_t stamp = 100;
    for (const char *t : {"make all", "kelvra", "hello world"})
        KlvHistoryAdd(&history, stamp++, t);
    Keys({KLVK_UP, KLVK_UP});
    EXPECT_EQ("kelvra", Text());
    KlvTestText("typed");
    KlvTestRun();
    EXPECT_EQ("typedkelvra", Text());
    EXPECT_EQ(5, field.cursorColumn);
}

} // namespace

namespace {

// Wide characters take two columns; the cursor steps over them whole.
TEST_F(Entry, WideCharactersMoveTheCursorByTwoColumns) {
    Field(20, 10);
    strcpy(buffer, "\xE4\xB8\xAD\xE6\x96\x87"
                   "ab"); // two CJK characters, then ab
    Keys({KLVK_HOME, KLVK_RIGHT});
    EXPECT_EQ(2, field.cursorColumn);
    Keys({KLVK_RIGHT});
    EXPECT_EQ(4, field.cursorColumn);
    Keys({KLVK_BACKSPACE});
    EXPECT_EQ("\xE4\xB8\xAD"
              "ab",
              Text());
    EXPECT_EQ(2, field.cursorColumn);
    Keys({KLVK_END});
    EXPECT_EQ(4, field.cursorColumn);
    Keys({KLVK_CTRL_LEFT});
    EXPECT_EQ(0, field.cursorColumn);
}

// Characters typed outside ASCII enter the text as UTF-8: a code page 437
// key as the character it stands for, a Unicode key whole; one that does not
// fit the field's room is refused whole; the screen shows what was typed.
TEST_F(Entry, TypedCharactersEnterAsUtf8AndShowAsTyped) {
    Field(9, 10);
    Keys({'a', 0x84 /* a umlaut in code page 437 */, KL_KEY_UNICODE + 0x142 /* l stroke */,
          KL_KEY_UNICODE + 0x4E2D /* CJK "middle" */});
    EXPECT_EQ("a\xC3\xA4\xC5\x82\xE4\xB8\xAD", Text());
    EXPECT_EQ(5, field.cursorColumn); // a, ä and ł one column each, the CJK character two
    // 8 bytes used of 9 (room 9 holds 8 and the zero): a 2-byte character
    // does not fit and nothing of it enters; control codes never enter.
    Keys({KL_KEY_UNICODE + 0x3B1 /* alpha */, 1, 31});
    EXPECT_EQ("a\xC3\xA4\xC5\x82\xE4\xB8\xAD", Text());
    char line[256];
    KlvTestScreenLine(3, line, sizeof line);
    EXPECT_NE(std::string(line).find("a\xC3\xA4\xC5\x82\xE4\xB8\xAD"), std::string::npos) << line;
}

} // namespace
