// The hex editor, headless: a callback double holds an object of four items
// and records the calls; keys, clicks and the screen are driven through the
// test helper.
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/klvhexedit.h"
#include "dialogs_test.h"

namespace {

constexpr uint32_t kItem = 32;
constexpr uint32_t kItems = 4;
constexpr uint8_t kCanary = 0xA5;

// The application behind the editor: storage of four items, the items in
// memory (each followed by canary bytes), the calls it saw.
struct Object {
    uint8_t storage[kItems][kItem];
    uint8_t memory[kItems][kItem + 16];
    KLVHEXITEM items[kItems];
    uint32_t current = 0;
    std::vector<uint32_t> calls;
    uint32_t writeResult = 0;
    uint32_t insertResult = KLVHE_ITEMCHANGED;
    bool ownerMinimisedInFind = false;
    KLVHANDLE window = 0;

    Object() {
        for (uint32_t i = 0; i < kItems; i++) {
            for (uint32_t b = 0; b < kItem; b++)
                storage[i][b] = static_cast<uint8_t>(i * kItem + b);
            storage[i][0] = 0; // a byte whose old value is 0
            std::memset(memory[i], kCanary, sizeof memory[i]);
            std::memcpy(memory[i], storage[i], kItem);
            items[i] = KLVHEXITEM{memory[i], i * 1000ull, kItem, ""};
            std::snprintf(items[i].description, sizeof items[i].description, "Item:0%u", i);
        }
    }
    bool single = false; // the item has no neighbours
    void Point(KLVHEXEDIT *e) {
        e->previous = current > 0 && !single ? &items[current - 1] : nullptr;
        e->current = &items[current];
        e->next = current + 1 < kItems && !single ? &items[current + 1] : nullptr;
    }
    bool CanariesIntact() const {
        for (uint32_t i = 0; i < kItems; i++)
            for (uint32_t b = kItem; b < kItem + 16; b++)
                if (memory[i][b] != kCanary) return false;
        return true;
    }
    int Count(uint32_t code) const {
        int n = 0;
        for (uint32_t c : calls) n += c == code;
        return n;
    }
};
Object *g_object = nullptr;

uint32_t Callback(uint32_t code, KLVHEXEDIT *e) {
    Object &o = *g_object;
    o.calls.push_back(code);
    switch (code) {
    case KLVHE_INITIAL:
        o.current = 0;
        break;
    case KLVHE_NEXT:
        o.current++;
        break;
    case KLVHE_PREV:
        o.current--;
        break;
    case KLVHE_FIRST:
        o.current = 0;
        break;
    case KLVHE_LAST:
        o.current = kItems - 1;
        break;
    case KLVHE_WRITE:
        if (o.writeResult == 0) std::memcpy(o.storage[o.current], o.memory[o.current], kItem);
        return o.writeResult;
    case KLVHE_FIND: {
        const KLVHANDLE owner = KlvQueryWindow(o.window, KLVQW_OWNER);
        o.ownerMinimisedInFind = KlvIsMinimized(owner, 0) != 0;
        break;
    }
    case KLVHE_INSERT:
        // The application shifts the item's bytes up from the cursor.
        if (o.insertResult == KLVHE_ITEMCHANGED) {
            const int32_t pos = e->view + e->cursor;
            std::memmove(o.memory[o.current] + pos + 1, o.memory[o.current] + pos,
                         kItem - static_cast<uint32_t>(pos) - 1);
            o.memory[o.current][pos] = 0;
        }
        return o.insertResult;
    default:
        break;
    }
    o.Point(e);
    return 0;
}

class HexEdit : public Screen {
  protected:
    void SetUp() override {
        Screen::SetUp();
        g_object = &object;
        edit.callback = Callback;
        object.Point(&edit);
        edit.columns = 8;
        KLVWINDOW data{};
        KlvSetupWindowData(2, 2, 12, 70,
                           TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE |
                               DISABLED | MOVEABLE,
                           0, ' ', ' ', 0, 0, 0, 0, 0, 0, "frame", nullptr, &data);
        frame = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, KLVHWND_DESKTOP, KLVHWND_TOP, &data,
                                nullptr);
        // 5 data rows of 8 bytes: 40 bytes in the window, the item is 32.
        KlvSetupWindowData(0, 0, 8, 68, VISIBLE | KLV_HEXEDIT_CLASSBIT, 0, ' ', ' ', 0, 0, 0, 0,
                           0, 0, nullptr, nullptr, &data);
        data.control = &edit;
        hex = KlvCreateWindow(frame, KLVC_HEXEDIT, frame, KLVHWND_TOP, &data, KlvHexEditWinProc);
        object.window = hex;
        KlvSetWindowUShort(hex, KLVW_ID, KLVID_HEXEDIT);
        KlvSetFocus(hex);
        KlvTestRun();
        object.calls.clear();
    }
    void TearDown() override {
        End();
        g_object = nullptr;
    }
    void Keys(std::initializer_list<uint32_t> keys) {
        for (uint32_t key : keys)
            KlvTestKey(key);
        KlvTestRun();
    }
    uint8_t *Bytes(uint32_t item) { return object.memory[item]; }
    std::string Row(int row) {
        char line[200];
        KlvTestScreenLine(static_cast<int16_t>(row), line, sizeof line);
        return line;
    }

    Object object;
    KLVHEXEDIT edit{};
    KLVHANDLE frame = 0, hex = 0;
};

// The client area starts at screen row 3, column 3.
constexpr int kTop = 3, kLeft = 3;

TEST_F(HexEdit, CreationLoadsTheInitialItemAndSnapshots) {
    // WM_CREATE asked for the initial item; the snapshot makes it unmodified.
    EXPECT_EQ(edit.current, &object.items[0]);
    EXPECT_EQ(KlvHexEditModified(&edit), 0);
    ASSERT_NE(edit.undo, nullptr);
    EXPECT_GE(edit.undoCapacity, 512u);
    EXPECT_EQ(edit.rows, 5);
    const std::string top = Row(kTop);
    EXPECT_EQ(top.find("[PgUp]   0  1  2  3  4  5  6  7 [ItemUp]"), size_t(kLeft)) << top;
    EXPECT_EQ(top.find("[LineUp]"), std::string::npos) << top; // fewer than 16 columns
    // 68 columns: 4c + 10 = 42, 26 columns left for the absolute column.
    EXPECT_EQ(top.find(" Abs byte Pos"), size_t(kLeft + 42)) << top;
    EXPECT_EQ(Row(kTop + 1).find("000000  00 01 02 03 04 05 06 07 ["), size_t(kLeft));
    EXPECT_NE(Row(kTop + 2).find("] 0x00000000008"), std::string::npos) << Row(kTop + 2);
    // The row beyond the item shows the next item's bytes, its offset in 235.
    EXPECT_EQ(Row(kTop + 5).find("000020  00 21 22"), size_t(kLeft)) << Row(kTop + 5);
    EXPECT_TRUE(RunColour(kTop + 5, kLeft, 6, 235));
    EXPECT_TRUE(RunColour(kTop + 1, kLeft, 6, 234));
    EXPECT_EQ(Row(kTop + 6).find("[PgDn]  Cursor:000000"), size_t(kLeft)) << Row(kTop + 6);
    EXPECT_NE(Row(kTop + 7).find("Item:00"), std::string::npos);
    EXPECT_TRUE(RunColour(kTop + 7, kLeft + 5, 2, 243)); // the value after ":" picked out
}

struct EditCase {
    const char *name;
    std::vector<uint32_t> keys;
    std::vector<std::pair<uint32_t, uint8_t>> bytes; // offset, value afterwards
    int32_t cursor;
    uint16_t lowDigit;
};

TEST_F(HexEdit, EditingInBothAreas) {
    const std::vector<EditCase> cases = {
        {"two digits fill a byte and move on", {'4', '1'}, {{0, 0x41}}, 1, 0},
        {"one digit stays on the low digit", {'f'}, {{0, 0xF0}}, 0, 1},
        {"upper-case digits", {'A', 'b'}, {{0, 0xAB}}, 1, 0},
        {"a blank goes back to the high digit", {'7', ' '}, {{0, 0x70}}, 0, 0},
        {"a letter that is no digit moves to the low digit", {'x'}, {{0, 0x00}}, 0, 1},
        {"the character area stores the character", {KLVK_TAB, 'A', 'z'}, {{0, 'A'}, {1, 'z'}},
         2, 0},
        {"backspace in the hexadecimal area clears the byte",
         {KLVK_RIGHT, KLVK_RIGHT, KLVK_BACKSPACE}, {{1, 0x00}}, 0, 1},
        {"backspace in the character area makes a blank",
         {KLVK_TAB, KLVK_RIGHT, KLVK_BACKSPACE}, {{1, 0x20}}, 0, 1},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(Bytes(0), object.storage[0], kItem);
        edit.view = 0;
        edit.cursor = 0;
        edit.lowDigit = 0;
        edit.charArea = 0;
        KlvHexEditSnapshot(&edit);
        for (uint32_t key : c.keys)
            KlvTestKey(key);
        KlvTestRun();
        for (auto [offset, value] : c.bytes)
            EXPECT_EQ(Bytes(0)[offset], value) << "offset " << offset;
        EXPECT_EQ(edit.cursor, c.cursor);
        EXPECT_EQ(edit.lowDigit, c.lowDigit);
    }
    EXPECT_TRUE(object.CanariesIntact());
}

TEST_F(HexEdit, WritesOnlyInsideTheItemWhateverTheView) {
    // The view past the item's end, then before its start: typing, copying
    // and moving there changes nothing, in this item or any other.
    object.single = true;
    object.Point(&edit);
    edit.markStart = 0;
    edit.markLength = 4;
    edit.markItem = object.items[0].position;
    for (int32_t view : {32, 40, -16, -8}) {
        SCOPED_TRACE(view);
        edit.view = view;
        edit.cursor = 0;
        Keys({'4', '1', KLVK_TAB, 'Z', KLVK_TAB, 302, 306});
    }
    EXPECT_TRUE(object.CanariesIntact());
    for (uint32_t i = 0; i < kItems; i++)
        EXPECT_EQ(std::memcmp(Bytes(i), object.storage[i], kItem), 0) << "item " << i;
}

// A click on a cell past the item's end (the window shows 40 cells, the
// item has 32) puts the cursor on no byte: the control then looks as a full
// paint shows it, without the position of the byte the cursor left on the
// status row.
TEST_F(HexEdit, AClickOffTheItemLeavesNoStalePosition) {
    object.single = true;
    object.Point(&edit);
    const int A = 3 * 8 + 8;
    for (int column : {8, 8 + 3 * 7 + 1, A + 1 + 2}) {
        SCOPED_TRACE(column);
        edit.view = 0;
        edit.cursor = 9;
        KlvInvalidateWindow(hex, 1, 1);
        KlvTestRun();
        ASSERT_NE(Row(kTop + 6).find("000009"), std::string::npos);
        KlvTestMouse(kTop + 5, kLeft + column, 1, 0);
        KlvTestMouse(kTop + 5, kLeft + column, 0, 0);
        KlvTestRun();
        EXPECT_GE(edit.view + edit.cursor, 32);
        std::vector<std::string> live;
        for (int row = kTop; row < kTop + 8; row++)
            live.push_back(Row(row));
        KlvInvalidateWindow(hex, 1, 1);
        KlvTestRun();
        for (int row = kTop; row < kTop + 8; row++)
            EXPECT_EQ(live[static_cast<size_t>(row - kTop)], Row(row)) << "row " << row;
    }
}

TEST_F(HexEdit, UndoRestoresAByteWhoseOldValueWasZero) {
    ASSERT_EQ(Bytes(0)[0], 0);
    Keys({'f', 'f', '1', '2'});
    EXPECT_EQ(Bytes(0)[0], 0xFF);
    EXPECT_NE(Row(kTop + 6).find("Modified"), std::string::npos);
    EXPECT_TRUE(RunColour(kTop + 1, kLeft + 8, 2, 228)); // the changed byte
    Keys({26}); // Ctrl+Z
    EXPECT_EQ(std::memcmp(Bytes(0), object.storage[0], kItem), 0);
    EXPECT_EQ(KlvHexEditModified(&edit), 0);
    EXPECT_EQ(Row(kTop + 6).find("Modified"), std::string::npos);
}

TEST_F(HexEdit, AnInsertionIsWrittenBackAndUndoKeepsTheBytes) {
    Keys({KLVK_RIGHT, KLVK_RIGHT, KLVK_INSERT}); // at offset 1
    ASSERT_EQ(object.Count(KLVHE_INSERT), 1);
    std::vector<uint8_t> inserted(Bytes(0), Bytes(0) + kItem);
    // Undo has nothing of its own to undo: the bytes stay as the callback left them.
    Keys({26});
    EXPECT_EQ(std::vector<uint8_t>(Bytes(0), Bytes(0) + kItem), inserted);
    EXPECT_EQ(KlvHexEditModified(&edit), 1);
    // Leaving the item writes it back, once.
    Keys({KLVK_ALT_PGDN});
    EXPECT_EQ(object.Count(KLVHE_WRITE), 1);
    EXPECT_EQ(std::vector<uint8_t>(object.storage[0], object.storage[0] + kItem), inserted);
    EXPECT_EQ(object.current, 1u);
}

TEST_F(HexEdit, MovingBetweenItems) {
    struct Case {
        const char *name;
        bool change;
        uint32_t writeResult;
        uint32_t key;
        int writes;
        uint32_t item; // current afterwards
    };
    const Case cases[] = {
        {"unchanged: no write-back", false, 0, KLVK_ALT_PGDN, 0, 1},
        {"changed: written back, then moved", true, 0, KLVK_ALT_PGDN, 1, 1},
        {"a failed write-back refuses the move", true, 200, KLVK_ALT_PGDN, 1, 0},
        {"Ctrl+End goes to the last item", false, 0, KLVK_CTRL_END, 0, 3},
        {"Down at the last row of the item goes on", false, 0, KLVK_PGDN, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        object.current = 0;
        object.Point(&edit);
        edit.view = 0;
        edit.cursor = 0;
        object.storage[0][0] = 0;
        std::memcpy(Bytes(0), object.storage[0], kItem);
        KlvHexEditSnapshot(&edit);
        object.writeResult = c.writeResult;
        if (c.change) Keys({'9', '9'});
        object.calls.clear();
        Keys({c.key});
        EXPECT_EQ(object.Count(KLVHE_WRITE), c.writes);
        EXPECT_EQ(object.current, c.item);
        EXPECT_EQ(edit.current, &object.items[c.item]);
        if (c.writeResult != 0) {
            EXPECT_EQ(object.Count(KLVHE_NEXT), 0);
            EXPECT_EQ(Bytes(0)[0], 0x99); // the change stays on the screen
        }
    }
    object.writeResult = 0;
    // Up from the first byte of item 1 shows item 0's last row.
    object.current = 1;
    object.Point(&edit);
    edit.view = 0;
    edit.cursor = 0;
    KlvHexEditSnapshot(&edit);
    object.calls.clear();
    Keys({KLVK_UP});
    EXPECT_EQ(object.Count(KLVHE_PREV), 1);
    EXPECT_EQ(object.current, 0u);
    EXPECT_EQ(edit.view + edit.cursor, 24);
    // Up at the first row of the first item goes to its start (k_HOME).
    edit.view = 0;
    edit.cursor = 5;
    Keys({KLVK_UP});
    EXPECT_EQ(edit.view, 0);
    EXPECT_EQ(edit.cursor, 0);
}

TEST_F(HexEdit, MarksCopyReverseAndErase) {
    struct Case {
        const char *name;
        int32_t cursor;
        std::vector<uint32_t> keys;
        int32_t start, length;
    };
    const Case cases[] = {
        {"Alt+B twice marks from the first to the cursor", 3, {304, KLVK_RIGHT, KLVK_RIGHT,
                                                               KLVK_RIGHT, KLVK_RIGHT, 304}, 3, 3},
        {"Alt+L marks the cursor's row", 20, {294}, 16, 8},
        {"Alt+E marks to the item's end", 28, {274}, 28, 4},
        {"Alt+S marks from the start", 5, {287}, 0, 6},
        {"Alt+0 near the end is cut", 30, {385}, 30, 2},
        {"Alt+J marks the row's start to the cursor", 18, {292}, 16, 3},
        {"Alt+K marks the cursor to the row's end", 18, {293}, 18, 6},
        {"Alt+U removes it", 4, {378, 278}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        edit.markLength = 0;
        edit.view = 0;
        edit.cursor = c.cursor;
        edit.lowDigit = 0;
        for (uint32_t key : c.keys)
            KlvTestKey(key);
        KlvTestRun();
        EXPECT_EQ(edit.markLength, c.length);
        if (c.length > 0) {
            EXPECT_EQ(edit.markStart, c.start);
            EXPECT_EQ(edit.markItem, object.items[0].position);
        }
    }
    // Copy bytes 1..4 to offset 10, reverse them there (a move marks the copy).
    edit.markStart = 1;
    edit.markLength = 4;
    edit.markItem = object.items[0].position;
    edit.view = 0;
    edit.cursor = 10;
    Keys({306, 275}); // Alt+M, Alt+R
    EXPECT_EQ(edit.markStart, 10);
    const uint8_t reversed[] = {4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(Bytes(0) + 10, reversed, 4), 0);
    // A copy that runs into the item's end is cut there.
    edit.cursor = 30;
    Keys({302}); // Alt+C
    EXPECT_EQ(Bytes(0)[30], 4);
    EXPECT_EQ(Bytes(0)[31], 3);
    EXPECT_TRUE(object.CanariesIntact());
    // Erase the mark with the value typed into the prompt box.
    edit.markStart = 8;
    edit.markLength = 3;
    Keys({5, KLVK_END, KLVK_BACKSPACE, KLVK_BACKSPACE, 'e', '7', KLVK_ENTER}); // Ctrl+E
    for (uint32_t i = 0; i < kItem; i++)
        if (i >= 8 && i < 11)
            EXPECT_EQ(Bytes(0)[i], 0xE7) << i;
        else
            EXPECT_NE(Bytes(0)[i], 0xE7) << i;
    // Without a mark the whole item is erased; Esc in the box changes nothing.
    edit.markLength = 0;
    Keys({5, KLVK_ESCAPE});
    EXPECT_EQ(Bytes(0)[0], 0);
    Keys({5, KLVK_END, KLVK_BACKSPACE, KLVK_BACKSPACE, '1', KLVK_ENTER});
    for (uint32_t i = 0; i < kItem; i++)
        EXPECT_EQ(Bytes(0)[i], 1) << i;
    EXPECT_TRUE(object.CanariesIntact());
}

TEST_F(HexEdit, MouseClicks) {
    const int A = 3 * 8 + 8;
    // A click on a byte's low digit in the hexadecimal area.
    KlvTestMouse(kTop + 2, kLeft + 8 + 3 * 5 + 1, 1, 0);
    KlvTestMouse(kTop + 2, kLeft + 8 + 3 * 5 + 1, 0, 0);
    KlvTestRun();
    EXPECT_EQ(edit.cursor, 8 + 5);
    EXPECT_EQ(edit.lowDigit, 1);
    EXPECT_EQ(edit.charArea, 0);
    // A click in the character area.
    KlvTestMouse(kTop + 1, kLeft + A + 1 + 7, 1, 0);
    KlvTestMouse(kTop + 1, kLeft + A + 1 + 7, 0, 0);
    KlvTestRun();
    EXPECT_EQ(edit.cursor, 7);
    EXPECT_EQ(edit.charArea, 1);
    // Column 3 of a data row is Left; the ItemDn hint of the status row is Alt+PgDn.
    KlvTestMouse(kTop + 1, kLeft + 3, 1, 0);
    KlvTestMouse(kTop + 1, kLeft + 3, 0, 0);
    KlvTestRun();
    EXPECT_EQ(edit.cursor, 6);
    KlvTestMouse(kTop + 6, kLeft + A + 2, 1, 0);
    KlvTestMouse(kTop + 6, kLeft + A + 2, 0, 0);
    KlvTestRun();
    EXPECT_EQ(object.current, 1u);
}

TEST_F(HexEdit, SearchMinimisesTheFrameWhileItAsks) {
    Keys({20}); // Ctrl+T
    ASSERT_EQ(object.Count(KLVHE_FIND), 1);
    EXPECT_TRUE(object.ownerMinimisedInFind);
    EXPECT_FALSE(KlvIsMinimized(frame, 0));
    Keys({6}); // Ctrl+F: the frame stays as it is
    EXPECT_EQ(object.Count(KLVHE_FIND), 2);
    EXPECT_FALSE(object.ownerMinimisedInFind);
}

TEST_F(HexEdit, DestroyWritesBackOnlyChanges) {
    KlvDestroyWindow(hex);
    KlvTestRun();
    EXPECT_EQ(object.Count(KLVHE_WRITE), 0);
    EXPECT_EQ(edit.undo, nullptr);
}

TEST_F(HexEdit, DestroyWritesBackAChange) {
    Keys({'5', '5'});
    KlvDestroyWindow(hex);
    KlvTestRun();
    EXPECT_EQ(object.Count(KLVHE_WRITE), 1);
    EXPECT_EQ(object.storage[0][0], 0x55);
}

TEST_F(HexEdit, WriteWithoutCallbackFails) {
    edit.callback = nullptr;
    Keys({'1', '2', KLVK_ALT_PGDN});
    EXPECT_EQ(edit.current, &object.items[0]); // the move is refused
    EXPECT_EQ(Bytes(0)[0], 0x12);
    Keys({26, KLVK_ALT_PGDN}); // undone, the move goes ahead (the callback is gone: no item change)
    EXPECT_EQ(KlvHexEditModified(&edit), 0);
}

TEST(HexEditDialog, NoDesktopOrItem) {
    KLVHEXEDIT edit{};
    EXPECT_EQ(KlvHexEditDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, &edit, "t", 0, 0), 206u);
}

TEST_F(HexEdit, DialogPlacesAndReturns) {
    End();
    ASSERT_EQ(KlvTestOpen(80, 25, 20000), 0);
    ASSERT_NE(KlvInitDesktop(nullptr, nullptr), 0u);
    KLVHEXEDIT e{};
    object.Point(&e);
    e.callback = Callback;
    // Enter ends the dialog with the control's id; the change is written back.
    KlvTestKey('3');
    KlvTestKey('c');
    KlvTestKey(KLVK_ENTER);
    object.calls.clear();
    EXPECT_EQ(KlvHexEditDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, &e, " t ", 0, 0), KLVID_HEXEDIT);
    EXPECT_EQ(object.storage[0][0], 0x3C);
    EXPECT_EQ(object.Count(KLVHE_WRITE), 1);
    // The caller's record is not changed, and owns no undo copy.
    EXPECT_EQ(e.undo, nullptr);
    EXPECT_EQ(e.cursor, 0);
    KlvTestKey(KLVK_F4);
    EXPECT_EQ(KlvHexEditDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, &e, " t ", 0, 0), 1u);
    KlvTestKey(KLVK_ESCAPE);
    EXPECT_EQ(KlvHexEditDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, &e, " t ", 0, 0), 2u);
}

} // namespace
