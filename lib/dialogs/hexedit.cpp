// The hex editor control: painting, the cursor cell, keys, marks, undo,
// mouse clicks, the write-back when an item is left, and the modal dialog.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/klvcontrols.h"
#include "dialogs/klvhelp.h"
#include "dialogs/klvhexedit.h"
#include "fsutil/klformat.h"
#include "windows/klvclass.h"

namespace {

// Key codes the control uses beside those of klv.h.
constexpr uint32_t kCtrlA = 1, kCtrlB = 2, kCtrlD = 4, kCtrlE = 5, kCtrlF = 6, kCtrlG = 7;
// Control-key codes equal the letter's position in the alphabet; F and Alt codes are the values
// the key messages carry in mp2.
constexpr uint32_t kCtrlT = 20, kCtrlW = 23, kCtrlZ = 26;
constexpr uint32_t kF2 = 316, kF8 = 322, kF9 = 323;
constexpr uint32_t kAltE = 274, kAltR = 275, kAltU = 278, kAltO = 280, kAltS = 287, kAltD = 288,
                   kAltF = 289, kAltJ = 292, kAltK = 293, kAltL = 294, kAltC = 302, kAltB = 304,
                   kAltM = 306;
constexpr uint32_t kAlt1 = 376, kAlt0 = 385;
// Upper bound for the bytes shown per row; ALT+Right and Measure never exceed it.
constexpr int kMaxColumns = 133;

// What a handled key needs repainted: nothing, only the old and new cursor cells, or the whole
// control.
enum class Redraw { None, Cursor, Full };

// Picks the bytes per row from the client width. For example, 80 gives 16, and 200 gives 64.
int AutoColumns(int width) {
    if (width > 398) return 128;
    if (width > 198) return 64;
    if (width > 128) return 32;
    if (width > 56) return 16;
    return 8;
}

// Returns the record only for a valid hex-edit window whose record has a current item. data is
// filled once the class matches, even if the record then proves unusable.
KLVHEXEDIT *EditOf(KLVHANDLE window, KLVWINDOW **data = nullptr) {
    KLVWINDOW *d = nullptr;
    if (KlvValidateHandle(window, &d) == nullptr || d == nullptr || d->klvClass != KLVC_HEXEDIT)
        return nullptr;
    if (data != nullptr) *data = d;
    auto *e = static_cast<KLVHEXEDIT *>(d->control);
    return e != nullptr && e->current != nullptr ? e : nullptr;
}

uint32_t Size(const KLVHEXEDIT &e) {
    return e.current != nullptr ? e.current->size : 0;
}
bool HasData(const KLVHEXITEM *item) {
    return item != nullptr && item->data != nullptr;
}
// A signed offset into the current item: view may be negative, showing the end of the previous
// item, or past the size, showing the next item.
int64_t Pos(const KLVHEXEDIT &e) {
    return static_cast<int64_t>(e.view) + e.cursor;
}
// True when the offset names a byte of the current item that may change.
bool Editable(const KLVHEXEDIT &e, int64_t offset) {
    return HasData(e.current) && offset >= 0 && offset < static_cast<int64_t>(Size(e));
}
bool MarkHere(const KLVHEXEDIT &e) {
    // A mark belongs to the item whose position was recorded when it was set, so it shows only
    // while that item is current.
    return e.markLength > 0 && e.current != nullptr && e.markItem == e.current->position;
}
bool InMark(const KLVHEXEDIT &e, int64_t offset) {
    return MarkHere(e) && offset >= e.markStart &&
           offset < static_cast<int64_t>(e.markStart) + e.markLength;
}

// Rows and columns from the client area; stored in the record.
struct Geometry {
    // Data rows: the client height less the column-heading row, the status row and the description
    // row.
    int rows = 0;
    int columns = 8;
    int width = 0;
    // The column of the '[' before the character area: 6 offset digits, 2 separators, and 3 cells
    // per byte. With 16 columns it is 56, the characters fill 57..72 and ']' is at 73.
    int A() const { return 3 * columns + 8; }
};
// Writes rows and columns back into the record, so key handling and cursor drawing see the same
// geometry as the last paint.
Geometry Measure(const KLVWINDOW &d, KLVHEXEDIT &e) {
    Geometry g;
    g.width = std::max(0, d.client.right - d.client.left + 1);
    g.rows = std::max(0, d.client.bottom - d.client.top + 1 - 3);
    // Automatic mode, or no width set yet, recomputes the columns from the current width on every
    // measure.
    if (e.autoColumns || e.columns == 0) {
        e.autoColumns = 1;
        e.columns = static_cast<uint16_t>(AutoColumns(g.width));
    }
    e.columns = static_cast<uint16_t>(std::clamp<int>(e.columns, 1, kMaxColumns));
    e.rows = static_cast<uint16_t>(g.rows);
    g.columns = e.columns;
    return g;
}

// The byte a cell shows: the current item's, the previous item's (negative
// offsets) or the next item's (offsets past the end).
bool CellByte(const KLVHEXEDIT &e, int64_t offset, uint8_t &value) {
    const int64_t size = Size(e);
    if (offset < 0) {
        const KLVHEXITEM *p = e.previous;
        if (!HasData(p)) return false;
        // Negative offsets count back from the previous item's end. For example, -3 with a
        // previous size of 512 reads byte 509.
        const int64_t at = static_cast<int64_t>(p->size) + offset;
        if (at < 0) return false;
        value = p->data[at];
        return true;
    }
    if (offset < size) {
        if (!HasData(e.current)) return false;
        value = e.current->data[offset];
        return true;
    }
    const KLVHEXITEM *n = e.next;
    if (!HasData(n) || offset - size >= static_cast<int64_t>(n->size)) return false;
    // Offsets past the end index the next item from its start: size + 2 reads the next item's byte
    // 2.
    value = n->data[offset - size];
    return true;
}

// A byte counts as changed only where the undo snapshot covers it and holds a different value.
bool ByteChanged(const KLVHEXEDIT &e, bool modified, int64_t offset) {
    return modified && e.undo != nullptr && Editable(e, offset) &&
           static_cast<uint64_t>(offset) < e.undoCapacity &&
           e.current->data[offset] != e.undo[offset];
}

void Put(KLVHANDLE window, int row, int &column, const std::string &text, uint8_t colour) {
    KlvWinWriteTextAttr(window, static_cast<int16_t>(row), static_cast<int16_t>(column),
                        text.c_str(), colour);
    // Advances the caller's column by the text's length, so consecutive Puts run on along the row.
    column += static_cast<int>(text.size());
}
std::string Blanks(int count) {
    return std::string(static_cast<size_t>(std::max(count, 0)), ' ');
}
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
    char buffer[64];
    va_list args;
    va_start(args, format);
    // Output longer than 63 characters is cut to fit the buffer.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// "[" word "]" in the hint colours.
void Hint(KLVHANDLE window, int row, int &column, const char *word) {
    Put(window, row, column, "[", 240);
    Put(window, row, column, word, 239);
    Put(window, row, column, "]", 240);
}

// The right half of the top and status rows: the item and line hints, then
// blanks to 4c + 10 and, on the top row, the column heading.
void HintsRight(KLVHANDLE window, int row, const Geometry &g, bool top) {
    // The hints start where the character area starts, matching the columns Click tests for the
    // item hint.
    int column = g.A();
    // Short hints below 5 columns keep the row within the narrow layout.
    Hint(window, row, column, g.columns >= 5 ? (top ? "ItemUp" : "ItemDn") : (top ? "Up" : "Dn"));
    if (g.columns >= 16) {
        Put(window, row, column, "  ", 241);
        Hint(window, row, column, top ? "LineUp" : "LineDn");
    }
    // 4c + 10 is the first cell after the character area's closing ']', where the absolute column
    // begins.
    const int abs = 4 * g.columns + 10;
    if (column < abs) Put(window, row, column, Blanks(abs - column), 241);
    column = abs;
    // The heading needs at least 14 cells, the same test PaintData uses for the absolute column.
    if (top && g.width - abs >= 14) Put(window, row, column, " Abs byte Pos", 241);
    if (column < g.width) Put(window, row, column, Blanks(g.width - column), 241);
}

std::string AbsText(const KLVHEXEDIT &e, int64_t offset, bool leading) {
    // The absolute position is the item's position plus the offset, so negative offsets show bytes
    // before the item.
    const uint64_t at = e.current->position + static_cast<uint64_t>(offset);
    // Both forms are 14 characters wide; leading moves the spare blank to the front.
    if (e.decimal) return Format(leading ? " %13.13" PRIu64 : "%13.13" PRIu64 " ", at);
    return Format(leading ? " 0x%11.11" PRIX64 : "0x%11.11" PRIX64 " ", at);
}

void PaintData(KLVHANDLE window, const KLVHEXEDIT &e, const Geometry &g, bool modified) {
    const int c = g.columns;
    const int64_t size = Size(e);
    // The absolute column is drawn only when at least 14 cells remain after the character area.
    const bool absColumn = g.width - (4 * c + 10) >= 14;
    // Character cells are (character, attribute) byte pairs, written in one call per row.
    std::vector<uint8_t> cells(static_cast<size_t>(c) * 2);
    for (int r = 1; r <= g.rows; r++) {
        // Row r shows the bytes from view + (r - 1) * c onward.
        const int64_t o = static_cast<int64_t>(e.view) + static_cast<int64_t>(r - 1) * c;
        int column = 0;
        std::string offset;
        if (e.decimal)
            offset = o < 0 ? Format("%5.5" PRId64 "  ", o) : Format("%6.6" PRId64 "  ", o);
        else
            offset = Format("%6.6" PRIX64 " ", static_cast<uint64_t>(o) & 0xFFFFFFu);
        // The label colour depends on whether the row starts before, inside or past the current
        // item.
        Put(window, r, column, offset, o < 0 ? 233 : (o < size ? 234 : 235));
        column = 7;
        Put(window, r, column, " ", 227);
        std::string hex;
        const uint8_t charColour = KlvSchemeAttribute(231);
        for (int j = 0; j < c; j++) {
            uint8_t value = 0;
            const bool present = CellByte(e, o + j, value);
            // Cells with no byte in any loaded item show "--" and a blank character.
            hex += present ? Format("%2.2x ", value) : std::string("-- ");
            cells[static_cast<size_t>(j) * 2] = present ? value : ' ';
            cells[static_cast<size_t>(j) * 2 + 1] = charColour;
        }
        Put(window, r, column, hex, 227);
        column = g.A();
        Put(window, r, column, "[", 232);
        KlvWinWriteCells(window, static_cast<int16_t>(r), static_cast<int16_t>(column),
                         cells.data(), static_cast<int16_t>(c));
        column = 4 * c + 9;
        Put(window, r, column, "]", 232);
        if (absColumn) Put(window, r, column, AbsText(e, o, true), 236);
        if (column < g.width) Put(window, r, column, Blanks(g.width - column), 236);
        // Changed and marked bytes of the current item in their colours.
        if (!modified && !MarkHere(e)) continue;
        for (int j = 0; j < c; j++) {
            const int64_t at = o + j;
            if (!Editable(e, at)) continue;
            const bool changed = ByteChanged(e, modified, at);
            const bool marked = InMark(e, at);
            if (!changed && !marked) continue;
            std::string text = Format("%2.2x", e.current->data[at]);
            const bool lastOfMark = at + 1 >= static_cast<int64_t>(e.markStart) + e.markLength;
            // Within a mark the separating blank is coloured too, so the mark reads as one run;
            // the mark's last byte and the row's last column are left out.
            if (marked && !lastOfMark && j != c - 1) text += ' ';
            int at8 = 8 + 3 * j;
            Put(window, r, at8, text, marked ? (changed ? 230 : 229) : 228);
        }
    }
}

void PaintStatus(KLVHANDLE window, const KLVHEXEDIT &e, const Geometry &g, bool modified) {
    const int row = g.rows + 1;
    const int c = g.columns;
    int column = 0;
    Hint(window, row, column, "PgDn");
    if (c < 4) {
        // Each width branch lays out the fields so that ShowPosition's fixed columns land in them:
        // 8 for 4..7 columns, and 15 and 42 from 8 and 16 columns on.
        Put(window, row, column, modified ? " Mod" : "    ", 244);
        column = 10;
        Put(window, row, column, Blanks(3 * (c - 1) + 1), 241);
    } else if (c < 8) {
        Put(window, row, column, "  ", 241);
        Put(window, row, column, Blanks(6), 238);
        column = 14;
        Put(window, row, column, modified ? "  Mod" : Blanks(5), 244);
        Put(window, row, column, Blanks(3 * (c - 4) + 1), 241);
    } else {
        Put(window, row, column, "  Cursor:", 241);
        Put(window, row, column, Blanks(6), 238);
        // "[PgDn]" plus "  Cursor:" plus the 6-cell field ends at 21, so the modified text starts
        // there.
        column = 21;
        Put(window, row, column, modified ? "  Modified  " : Blanks(12), 244);
        if (c >= 16) {
            Put(window, row, column, "Absolute:", 241);
            // At 16 columns the row reaches 21 + 12 + 9 + 14 = 56, exactly where HintsRight
            // begins; more columns add 3 blanks each.
            Put(window, row, column, Blanks(14), 237);
            Put(window, row, column, Blanks(3 * (c - 16)), 241);
        } else {
            Put(window, row, column, Blanks(3 * (c - 8)), 241);
        }
    }
    HintsRight(window, row, g, false);
    (void)e;
}

void PaintDescription(KLVHANDLE window, const KLVHEXEDIT &e, const Geometry &g) {
    const int row = g.rows + 2;
    // The description field need not be terminated, so its length is bounded by the array's size.
    std::string text(e.current->description,
                     strnlen(e.current->description, sizeof e.current->description));
    text.resize(static_cast<size_t>(g.width), ' ');
    int column = 0;
    Put(window, row, column, text, 242);
    size_t from = 0;
    for (int k = 0; k < 2; k++) {
        // Up to two values that start with ":0" are redrawn in their own colour, from the
        // character after the colon to the next blank. For example, in "lba:0x1F size:0x200",
        // "0x1F" and "0x200" are highlighted.
        const size_t colon = text.find(":0", from);
        if (colon == std::string::npos) break;
        const size_t end = text.find(' ', colon + 1);
        const std::string value =
            text.substr(colon + 1, (end == std::string::npos ? text.size() : end) - colon - 1);
        column = static_cast<int>(colon + 1);
        Put(window, row, column, value, 243);
        from = colon + 1;
    }
}

void Invalidate(KLVHANDLE window) {
    KlvInvalidateWindow(window, 0, 1);
}

uint32_t Call(KLVHEXEDIT &e, uint32_t code) {
    // Without a callback every request answers KLVHE_NOCALLBACK, which is nonzero, so a write-back
    // then blocks leaving the item.
    return e.callback != nullptr ? e.callback(code, &e) : KLVHE_NOCALLBACK;
}

// The write-back before the current item is left: nothing when unchanged.
uint32_t WriteBack(KLVHEXEDIT &e) {
    if (!KlvHexEditModified(&e)) return 0;
    return Call(e, KLVHE_WRITE);
}

void PostKey(KLVHANDLE window, uintptr_t mp1, uint32_t key) {
    // Keys are posted rather than handled in place, so the action runs after the current message
    // finishes.
    KlvPostMsg(window, WM_CHAR, mp1, key);
}

// ---- keys ----------------------------------------------------------------------------

struct Keys {
    KLVHANDLE window;
    KLVHEXEDIT &e;
    uintptr_t mp1;
    // R and c are the rows and columns the last Measure stored.
    int R, c;
    // Cells on one screen; the cursor is always kept below this.
    int page() const { return R * c; }

    bool Previous() const { return HasData(e.previous); }
    bool Next() const { return HasData(e.next); }

    // Moves to the previous / next item after a write-back; false when the
    // write-back failed (nothing changes then).
    bool ToPrevious() {
        // A move is refused when the write-back fails, so unsaved changes are never dropped.
        if (WriteBack(e) != 0) return false;
        // The previous item's size is added to view before the switch, so the bytes on screen keep
        // their cells: with view 0 and a previous item of 512 bytes, view becomes 512 and the old
        // offset -1 becomes 511.
        e.view += static_cast<int32_t>(e.previous->size);
        Call(e, KLVHE_PREV);
        // A new snapshot is taken so that undo and the modified state refer to the item now shown.
        KlvHexEditSnapshot(&e);
        return true;
    }
    bool ToNext() {
        if (WriteBack(e) != 0) return false;
        // Mirrors ToPrevious: the old size is taken off view, so offset size + k becomes k.
        e.view -= static_cast<int32_t>(Size(e));
        Call(e, KLVHE_NEXT);
        KlvHexEditSnapshot(&e);
        return true;
    }

    Redraw Up(int step) {
        const int64_t pos = Pos(e);
        // The step stays inside the item. The cursor moves on screen when the page allows it,
        // otherwise the view scrolls by the step.
        if (step <= pos) {
            if (step <= e.cursor) {
                e.cursor -= step;
                return Redraw::Cursor;
            }
            e.view -= step;
            return Redraw::Full;
        }
        // Before the item's start, it moves into the previous item if there is one. Otherwise Home
        // is posted, so the cursor lands on byte 0.
        if (Previous()) {
            if (!ToPrevious()) return Redraw::None;
            if (step <= e.cursor)
                e.cursor -= step;
            else
                e.view -= step;
            return Redraw::Full;
        }
        PostKey(window, mp1, KLVK_HOME);
        return Redraw::None;
    }
    Redraw Down(int step) {
        const int64_t pos = Pos(e);
        // Mirror of Up: inside the item the cursor moves, or the view scrolls when the cursor
        // would leave the page.
        if (pos + step < static_cast<int64_t>(Size(e))) {
            if (e.cursor < page() - step) {
                e.cursor += step;
                return Redraw::Cursor;
            }
            e.view += step;
            return Redraw::Full;
        }
        if (Next()) {
            if (!ToNext()) return Redraw::None;
            if (e.cursor < page() - step)
                e.cursor += step;
            else
                e.view += step;
            return Redraw::Full;
        }
        // Past the last item, End is posted, which puts the cursor on the last byte.
        PostKey(window, mp1, KLVK_END);
        return Redraw::None;
    }
    void StepBack() {
        if (e.cursor > 0) {
            e.cursor -= 1;
        } else {
            // At the page's first cell the view scrolls back one row and the cursor goes to that
            // row's end. With c = 16 and cursor 0, view drops by 16 and cursor becomes 15, so Pos
            // drops by one.
            e.view -= c;
            e.cursor += c - 1;
        }
    }
    void StepOn() {
        if (e.cursor < page() - 1) {
            e.cursor += 1;
        } else {
            // At the last cell the view scrolls one row and the cursor goes to the start of the
            // bottom row, so Pos rises by one.
            e.view += c;
            e.cursor -= c - 1;
        }
    }
    Redraw Left() {
        // In the hex area a byte has two digit positions, and Left first goes from the low digit
        // to the high one on the same byte.
        if (!e.charArea && e.lowDigit) {
            e.lowDigit = 0;
            return Redraw::Cursor;
        }
        // Moving to the previous byte puts the cursor on its low digit.
        e.lowDigit = 1;
        if (Pos(e) > 0) {
            // A cursor move stays within the page only when the cursor is not already in the first
            // cell; otherwise the view scrolls and a full paint is needed.
            const bool inside = e.cursor >= 1;
            StepBack();
            return inside ? Redraw::Cursor : Redraw::Full;
        }
        if (Previous()) {
            if (!ToPrevious()) return Redraw::None;
            StepBack();
            return Redraw::Full;
        }
        // At the first item's first byte nothing moves.
        return Redraw::Cursor;
    }
    Redraw Right() {
        if (!e.charArea && !e.lowDigit) {
            e.lowDigit = 1;
            return Redraw::Cursor;
        }
        // Moving to the next byte puts the cursor on its high digit.
        e.lowDigit = 0;
        if (Pos(e) < static_cast<int64_t>(Size(e)) - 1) {
            const bool inside = e.cursor < page() - 1;
            StepOn();
            return inside ? Redraw::Cursor : Redraw::Full;
        }
        if (Next()) {
            if (!ToNext()) return Redraw::None;
            StepOn();
            return Redraw::Full;
        }
        return Redraw::Cursor;
    }
    void Home() {
        e.view = 0;
        e.cursor = 0;
    }
    void End() {
        const int64_t size = Size(e);
        // When the whole item fits on one page the cursor goes to its last byte. Otherwise the
        // last byte lands in the bottom-right cell: size 512 with a 256-cell page gives view 256
        // and cursor 255.
        if (page() >= size) {
            e.view = 0;
            // An empty item leaves the cursor at 0.
            e.cursor = static_cast<int32_t>(std::max<int64_t>(size - 1, 0));
        } else {
            e.view = static_cast<int32_t>(size - page());
            e.cursor = page() - 1;
        }
    }
    // A callback that may load another item, after a write-back.
    Redraw AfterWriteBack(uint32_t code) {
        // For the jumps that may change the item (find, find again, go to), the write-back must
        // succeed first, and the new item is snapshotted afterwards.
        if (WriteBack(e) != 0) return Redraw::None;
        Call(e, code);
        KlvHexEditSnapshot(&e);
        return Redraw::Full;
    }
    Redraw Search() {
        if (WriteBack(e) != 0) return Redraw::None;
        // The frame goes out of the way while the search asks and works, and
        // comes back afterwards.
        const KLVHANDLE owner = KlvQueryWindow(window, KLVQW_OWNER);
        const KLVWINDOW *frame = KlvQueryWindowData(owner);
        // The owner frame is minimised only when it is moveable, is not the first window and is
        // not already minimised. F12 is the toggle sent both ways.
        const bool minimise = frame != nullptr && owner != KlvAnchor.firstWindow &&
                              (frame->style & MOVEABLE) != 0 && !KlvIsMinimized(owner, 0);
        if (minimise) KlvSendMsg(owner, WM_CHAR, 0, KLVK_F12);
        Call(e, KLVHE_FIND);
        // The frame is restored only if it still exists and is still minimised after the search.
        if (minimise && KlvIsWindow(owner) && KlvIsMinimized(owner, 0))
            KlvSendMsg(owner, WM_CHAR, 0, KLVK_F12);
        KlvHexEditSnapshot(&e);
        return Redraw::Full;
    }

    // ---- marks ----
    void SetMark(int64_t start, int64_t length) {
        // Offsets are stored as 32 bits, and the mark is tied to the current item's position.
        e.markStart = static_cast<int32_t>(start);
        e.markLength = static_cast<int32_t>(std::max<int64_t>(length, 0));
        e.markItem = e.current->position;
    }
    Redraw Mark(uint32_t key) {
        const int64_t pos = Pos(e);
        const int64_t size = Size(e);
        if (key == kAltU) {
            e.markStart = 0;
            e.markLength = 0;
            return Redraw::Full;
        }
        // Every mark other than Alt+U needs the cursor on a byte of the current item.
        if (pos < 0 || pos >= size) return Redraw::None;
        // The offset of the first byte in the cursor's row.
        const int64_t s = pos - e.cursor % c;
        switch (key) {
        case kAltB:
            // The first Alt+B marks one byte. Later presses stretch the mark between the start and
            // the cursor; pressing on the start byte changes nothing.
            if (e.markLength <= 0) {
                SetMark(pos, 1);
            } else if (pos > e.markStart) {
                e.markLength = static_cast<int32_t>(pos - e.markStart + 1);
            } else if (pos < e.markStart) {
                e.markLength = static_cast<int32_t>(e.markStart - pos + 1);
                e.markStart = static_cast<int32_t>(pos);
            }
            break;
        case kAltL:
            if (e.markLength <= 0) {
                // Alt+L works like Alt+B in whole rows: with c = 16, rows starting at 32 and 64
                // mark 32..79.
                SetMark(s, c);
            } else if (s > e.markStart) {
                e.markLength = static_cast<int32_t>(s - e.markStart + c);
            } else if (s < e.markStart) {
                e.markLength = static_cast<int32_t>(e.markStart - s + c);
                e.markStart = static_cast<int32_t>(s);
            }
            break;
        case kAltJ:
            SetMark(s, e.cursor % c + 1);
            break;
        case kAltK:
            SetMark(pos, c - e.cursor % c);
            break;
        case kAltS:
            SetMark(0, pos + 1);
            break;
        case kAltE:
            SetMark(pos, size - pos);
            break;
        default: // Alt+1 .. Alt+9, Alt+0
            // Alt+1 is 1 byte and Alt+0 is 10, but never more than the bytes left: at pos 508 of
            // 512, Alt+0 marks 4.
            SetMark(pos, std::min<int64_t>(key - kAlt1 + 1, size - pos));
            break;
        }
        return Redraw::Full;
    }
    // The mark cut to the current item: [from, to).
    bool MarkRange(int64_t &from, int64_t &to) const {
        // The mark clipped to the item; false when nothing of it remains.
        from = std::max<int64_t>(e.markStart, 0);
        to = std::min<int64_t>(static_cast<int64_t>(e.markStart) + e.markLength, Size(e));
        return e.markLength > 0 && from < to;
    }
    Redraw Copy(bool move) {
        const int64_t pos = Pos(e);
        int64_t from = 0, to = 0;
        if (!Editable(e, pos) || !MarkRange(from, to)) return Redraw::None;
        // At most the bytes from the cursor to the item's end are copied.
        const int64_t n = std::min<int64_t>(to - from, Size(e) - pos);
        // A temporary copy, so overlapping source and target ranges still copy correctly.
        std::vector<uint8_t> bytes(e.current->data + from, e.current->data + from + n);
        std::memcpy(e.current->data + pos, bytes.data(), static_cast<size_t>(n));
        // A move only re-marks the copied bytes at the cursor; the source bytes keep their values.
        if (move) SetMark(pos, n);
        return Redraw::Full;
    }
    Redraw Reverse() {
        int64_t from = 0, to = 0;
        if (!MarkHere(e) || !HasData(e.current) || !MarkRange(from, to)) return Redraw::None;
        std::reverse(e.current->data + from, e.current->data + to);
        return Redraw::Full;
    }
    Redraw Erase() {
        if (!HasData(e.current) || Size(e) == 0) return Redraw::None;
        int64_t from = 0, to = Size(e);
        // With no mark on this item, the whole item is filled.
        const bool marked = MarkHere(e) && MarkRange(from, to);
        if (!marked) {
            from = 0;
            to = Size(e);
        }
        char value[8] = "00";
        const char *what = marked ? "marked area" : "entire item";
        const std::string message =
            std::string("Specify hexadecimal value to erase the ") + what + " with";
        // A cancelled or empty answer leaves the bytes unchanged.
        if (!klvdlg::AskValue(0, " Erase ", message.c_str(), value, 5) || value[0] == 0)
            return Redraw::Full;
        unsigned short fill = 0;
        // The answer is read as hex, unreadable input becomes 0, and only the low byte is used:
        // "1ff" fills with 0xff.
        if (std::sscanf(value, "%hx", &fill) != 1) fill = 0;
        // The question may have ended the window or changed the item.
        if (!KlvIsWindow(window) || !HasData(e.current)) return Redraw::None;
        // The size is clipped again because the item may have changed while the question was open.
        to = std::min<int64_t>(to, Size(e));
        if (from < to) std::memset(e.current->data + from, fill & 0xFF, static_cast<size_t>(to - from));
        return Redraw::Full;
    }

    Redraw Character(uint32_t key) {
        const int64_t pos = Pos(e);
        const auto ch = static_cast<uint8_t>(key);
        bool changedByte = false;
        if (e.charArea) {
            if (Editable(e, pos)) {
                e.current->data[pos] = ch;
                changedByte = true;
            }
        } else {
            int digit = -1;
            // A hex digit replaces the high or low nibble depending on lowDigit. With byte 0x3c on
            // the high digit, '7' gives 0x7c.
            if (ch >= '0' && ch <= '9') digit = ch - '0';
            else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
            if (digit < 0) {
                e.lowDigit = 0;
            } else if (Editable(e, pos)) {
                uint8_t &b = e.current->data[pos];
                b = e.lowDigit ? static_cast<uint8_t>((b & 0xF0) | digit)
                               : static_cast<uint8_t>((b & 0x0F) | (digit << 4));
                changedByte = true;
            }
        }
        Redraw redraw;
        // After the high digit, the cursor moves to the low digit of the same byte. After the low
        // digit, or in the character area, Right moves to the next byte.
        if (!e.charArea && !e.lowDigit) {
            if (ch != ' ') e.lowDigit = 1;
            redraw = Redraw::Cursor;
        } else {
            redraw = Right();
        }
        // A changed byte needs a full paint so that its changed colour shows.
        return changedByte ? Redraw::Full : redraw;
    }

    Redraw Key(uint32_t key, bool &handled) {
        handled = true;
        const int64_t pos = Pos(e);
        switch (key) {
        case KLVK_UP:
            return Up(c);
        case KLVK_PGUP:
            return Up(page());
        case KLVK_ALT_PGUP:
            // Alt+PgUp and Alt+PgDn step by the whole item's size, which always leaves it, so they
            // change the item.
            return Up(static_cast<int>(std::min<uint32_t>(Size(e), INT32_MAX)));
        case KLVK_DOWN:
            return Down(c);
        case KLVK_PGDN:
            return Down(page());
        case KLVK_ALT_PGDN:
            return Down(static_cast<int>(std::min<uint32_t>(Size(e), INT32_MAX)));
        case KLVK_LEFT:
            return Left();
        case KLVK_RIGHT:
            return Right();
        case KLVK_HOME:
            Home();
            return Redraw::Full;
        case KLVK_END:
            End();
            return Redraw::Full;
        case KLVK_CTRL_HOME:
            if (Previous()) {
                if (WriteBack(e) != 0) return Redraw::None;
                Call(e, KLVHE_FIRST);
                KlvHexEditSnapshot(&e);
            }
            Home();
            return Redraw::Full;
        case KLVK_CTRL_END:
            if (Next()) {
                if (WriteBack(e) != 0) return Redraw::None;
                Call(e, KLVHE_LAST);
                KlvHexEditSnapshot(&e);
            }
            End();
            return Redraw::Full;
        case kCtrlB:
        case KLVK_ALT_HOME:
            // This write-back's result is ignored. Only a callback answering 0 to KLVHE_INITIAL
            // leads to a new snapshot and repaint.
            if (KlvHexEditModified(&e)) Call(e, KLVHE_WRITE);
            if (e.callback == nullptr || Call(e, KLVHE_INITIAL) != 0) return Redraw::None;
            KlvHexEditSnapshot(&e);
            return Redraw::Full;
        case kCtrlF:
            return AfterWriteBack(KLVHE_FIND);
        case kCtrlA:
            return AfterWriteBack(KLVHE_FINDAGAIN);
        case kCtrlT:
            return Search();
        case kCtrlG:
            return AfterWriteBack(KLVHE_GOTO);
        case kF2:
        case KLVK_ALT_F2:
            if (WriteBack(e) != 0) return Redraw::None;
            // F2 asks for the normal view and Alt+F2 for the alternate one; the callback learns
            // which through altView.
            e.altView = key == KLVK_ALT_F2 ? 1 : 0;
            Call(e, KLVHE_ALTVIEW);
            KlvHexEditSnapshot(&e);
            return Redraw::Full;
        case kCtrlW:
            // The snapshot is renewed only after a successful write, so the bytes then count as
            // unchanged.
            if (Call(e, KLVHE_WRITE) == 0) KlvHexEditSnapshot(&e);
            return Redraw::Full;
        case kCtrlZ:
            // Undo restores the bytes as they were at the last snapshot, and only when the
            // snapshot covers the whole item.
            if (e.undo != nullptr && HasData(e.current) && Size(e) <= e.undoCapacity)
                std::memcpy(e.current->data, e.undo, Size(e));
            return Redraw::Full;
        case KLVK_INSERT:
        case KLVK_DELETE:
        case kCtrlD:
        case kAltD: {
            if (e.callback == nullptr) return Redraw::None;
            // Ctrl+D and Alt+D both send KLVHE_DELETEAFTER.
            const uint32_t code = key == KLVK_INSERT   ? KLVHE_INSERT
                                  : key == KLVK_DELETE ? KLVHE_DELETE
                                                       : KLVHE_DELETEAFTER;
            if (Call(e, code) == KLVHE_ITEMCHANGED) {
                KlvHexEditSnapshot(&e);
                // The item differs from storage although its bytes equal the
                // new snapshot: it is written back when it is left.
                e.changed = 1;
            }
            return Redraw::Full;
        }
        case kCtrlE:
        case kAltF:
            return Erase();
        case kF8:
        case KLVK_TAB:
            e.charArea = e.charArea ? 0 : 1;
            return Redraw::Full;
        case kF9:
            e.decimal = e.decimal ? 0 : 1;
            Call(e, KLVHE_DISPLAYMODE);
            return Redraw::Full;
        case KLVK_BACKSPACE:
            if (Editable(e, pos)) {
                if (e.charArea) {
                    // Backspace clears the byte to a blank in the character area or to 0 in the
                    // hex area, then steps left.
                    e.current->data[pos] = 0x20;
                } else {
                    e.current->data[pos] = 0x00;
                    e.lowDigit = 0;
                }
                Left();
                return Redraw::Full;
            }
            return Left();
        case kAltB:
        case kAltL:
        case kAltJ:
        case kAltK:
        case kAltS:
        case kAltE:
        case kAltU:
            return Mark(key);
        case kAltC:
        case kAltO:
            return Copy(false);
        case kAltM:
            return Copy(true);
        case kAltR:
            return Reverse();
        case KLVK_ALT_LEFT:
            if (c > 1) {
                e.autoColumns = 0;
                e.columns = static_cast<uint16_t>(--c);
                // With one column fewer the page shrinks by R cells. If the cursor now falls
                // outside it, view and cursor shift by R so Pos stays the same.
                if (page() <= e.cursor) {
                    e.view += R;
                    e.cursor -= R;
                }
            }
            return Redraw::Full;
        case KLVK_ALT_RIGHT:
            if (c < kMaxColumns) {
                e.autoColumns = 0;
                e.columns = static_cast<uint16_t>(++c);
            }
            return Redraw::Full;
        case KLVK_ALT_DOWN:
            // Only the flag is set; the next Measure recomputes the columns from the width.
            e.autoColumns = 1;
            return Redraw::Full;
        case KLVK_CTRL_UP:
            // The Ctrl arrows move view and cursor in opposite directions, so the cursor keeps its
            // byte while the bytes shift on screen. With c = 16, Ctrl+Up moves cursor 20 to 4 and
            // adds 16 to view.
            if (e.cursor >= c) {
                e.view += c;
                e.cursor -= c;
            }
            return Redraw::Full;
        case KLVK_CTRL_DOWN:
            if (e.cursor < page() - c) {
                e.view -= c;
                e.cursor += c;
            }
            return Redraw::Full;
        case KLVK_CTRL_LEFT:
            if (e.cursor > 0) {
                e.view += 1;
                e.cursor -= 1;
            }
            return Redraw::Full;
        case KLVK_CTRL_RIGHT:
            if (e.cursor < page() - 1) {
                e.view -= 1;
                e.cursor += 1;
            }
            return Redraw::Full;
        default:
            break;
        }
        if (key >= kAlt1 && key <= kAlt0) return Mark(key);
        // Codes from 28 to 255 count as typed characters. Anything else not handled above goes to
        // the default window procedure.
        if (key >= 28 && key <= 255) return Character(key);
        handled = false;
        return Redraw::None;
    }
};

void Apply(KLVHANDLE window, KLVHEXEDIT &e, Redraw redraw, int32_t oldCursor, int32_t oldView,
           uint16_t oldLow) {
    // A callback may have destroyed the window, so nothing is drawn then.
    if (!KlvIsWindow(window) || redraw == Redraw::None) return;
    // A cursor-only change repaints just two cells. The old cursor is put back for a moment to
    // draw its cell unselected, then the new one is drawn selected.
    if (redraw == Redraw::Cursor && e.view == oldView) {
        const int32_t cursor = e.cursor;
        const uint16_t low = e.lowDigit;
        const int32_t modified = KlvHexEditModified(&e);
        e.cursor = oldCursor;
        e.lowDigit = oldLow;
        KlvHexEditShowCursor(window, 0, modified, &e);
        e.cursor = cursor;
        e.lowDigit = low;
        KlvHexEditShowCursor(window, 1, modified, &e);
        return;
    }
    Invalidate(window);
}

uint32_t Click(KLVHANDLE window, KLVHEXEDIT &e, const KLVWINDOW &d, uintptr_t mp1) {
    // Row and column relative to the client area.
    const int r = KLV_MOUSE_ROW(mp1) - d.client.top;
    const int k = KLV_MOUSE_COLUMN(mp1) - d.client.left;
    const int R = e.rows, c = std::max<int>(e.columns, 1);
    const int A = 3 * c + 8;
    if (r < 0) return 0;
    // Clicks on the top row or below the data rows act as scroll keys. The first 6 columns,
    // "[PgUp]" or "[PgDn]", page; the 8 columns from A, "[ItemUp]" or "[ItemDn]", change the item;
    // anywhere else moves one row.
    if (r == 0 || r > R) {
        const bool top = r == 0;
        uint32_t key = top ? KLVK_UP : KLVK_DOWN;
        if (k < 6) key = top ? KLVK_PGUP : KLVK_PGDN;
        else if (k >= A && k < A + 8) key = top ? KLVK_ALT_PGUP : KLVK_ALT_PGDN;
        PostKey(window, mp1, key);
        return 0;
    }
    if (k < 6) {
        PostKey(window, mp1, KLVK_LEFT);
        return 0;
    }
    // Clicks on the separator cells or past the character area act as Right; the offset column
    // acts as Left.
    if (k == 6 || k == 7 || k > A + c) {
        PostKey(window, mp1, KLVK_RIGHT);
        return 0;
    }
    const int32_t modified = KlvHexEditModified(&e);
    KlvHexEditShowCursor(window, 0, modified, &e);
    int j;
    // A click in the character area selects byte k - A - 1.
    if (k > A) {
        j = k - A - 1;
        e.charArea = 1;
    } else {
        // In the hex area each byte takes 3 cells from column 8. With c = 16, column 20 gives byte
        // 4 on its high digit, and 21 or 22 give the low digit.
        j = (k - 8) / 3;
        e.lowDigit = (k - 8) % 3 != 0 ? 1 : 0;
        e.charArea = 0;
    }
    j = std::clamp(j, 0, c - 1);
    // The cursor is set without checking that a byte is there; ShowCursor then leaves the cell
    // alone and clears the position.
    e.cursor = (r - 1) * c + j;
    KlvHexEditShowCursor(window, 1, modified, &e);
    return 0;
}

// The help of the dialog (item 0) and of the control's keys (item 10).
const char *const kHexEditHelp[] = {
    "#0 Hex Editor",
    "The hex editor shows one item (a sector, a cluster, a piece of a file) as",
    "hexadecimal bytes and as characters. The top and bottom rows hold scroll",
    "hints that can be clicked; the status row shows the cursor's position and",
    "whether the item was changed; the last row describes the item.",
    "",
    "Changes are written back (the application may ask first) when another",
    "item is shown and when the editor ends (Enter, Esc, F4 or closing).",
    "",
    "#10 Hex Editor keys",
    "Cursor keys, PgUp, PgDn  move; at an end of the item to the next or previous one",
    "Alt+PgUp, Alt+PgDn       the previous or next item",
    "Home, End                the item's first or last byte",
    "Ctrl+Home, Ctrl+End      the first or last item",
    "Tab, F8                  between the hexadecimal and the character area",
    "F9                       hexadecimal or decimal positions",
    "0-9, a-f                 change the byte in the hexadecimal area",
    "any character            change the byte in the character area",
    "Backspace                clear the byte, move back",
    "Ctrl+Z                   undo every change since the item was shown",
    "Ctrl+W                   write the item back now",
    "Ctrl+F, Ctrl+A, Ctrl+T   find, find again, find with the editor out of the way",
    "Ctrl+G                   go to an item",
    "Ctrl+B, Alt+Home         back to the first item and place",
    "Alt+B, Alt+L             mark a block, mark lines",
    "Alt+J, Alt+K             mark to the start, to the end of the row",
    "Alt+S, Alt+E             mark to the start, to the end of the item",
    "Alt+1 .. Alt+0           mark 1 to 10 bytes",
    "Alt+U                    remove the mark",
    "Alt+C, Alt+M             copy, move the marked bytes to the cursor",
    "Alt+R                    reverse the marked bytes",
    "Ctrl+E, Alt+F            fill the mark (or the item) with a value",
    "Alt+Left, Alt+Right      fewer, more bytes a row; Alt+Down automatic",
    "Ctrl+arrows              move the bytes under the cursor",
    "",
    "#999 End of Hex Editor help",
    nullptr,
};

uint32_t PaintClass(KLVHANDLE window, KLVWINREC *) {
    KlvPaintHexEdit(window);
    return 0;
}

} // namespace

// ---- public ---------------------------------------------------------------------------------

int32_t KlvHexEditModified(const KLVHEXEDIT *edit) {
    // Without data nothing counts as modified.
    if (edit == nullptr || !HasData(edit->current)) return 0;
    // Set after inserts or deletes, when the bytes match the snapshot but the stored item differs.
    if (edit->changed) return 1;
    return KlCrc32(edit->current->data, edit->current->size) != edit->checksum ? 1 : 0;
}

void KlvHexEditSnapshot(KLVHEXEDIT *edit) {
    if (edit == nullptr) return;
    edit->changed = 0;
    const KLVHEXITEM *item = edit->current;
    // Clears changed even for an empty item, but leaves the checksum and undo as they were then.
    if (!HasData(item) || item->size == 0) return;
    edit->checksum = KlCrc32(item->data, item->size);
    // A big enough undo buffer is reused and cleared; otherwise a new one of at least 512 bytes is
    // allocated. If allocation fails, undo stays null, which turns off Ctrl+Z and the changed-byte
    // colours while the checksum still works.
    if (edit->undo != nullptr && edit->undoCapacity >= item->size) {
        std::memset(edit->undo, 0, edit->undoCapacity);
    } else {
        std::free(edit->undo);
        edit->undoCapacity = 0;
        const uint32_t capacity = std::max<uint32_t>(item->size, 512);
        edit->undo = static_cast<uint8_t *>(std::calloc(capacity, 1));
        if (edit->undo == nullptr) return;
        edit->undoCapacity = capacity;
    }
    std::memcpy(edit->undo, item->data, item->size);
}

// The cursor's relative and absolute positions on the status row, or blanks
// where they stand when the cursor is on no byte of the item.
static void ShowPosition(KLVHANDLE window, const KLVHEXEDIT &e, int status, int c,
                         const int64_t *pos) {
    if (c > 3) {
        std::string text = Blanks(6);
        if (pos != nullptr) {
            // The relative position shows only its low 24 bits, like the row labels.
            const uint64_t relative = static_cast<uint64_t>(*pos) & 0xFFFFFFu;
            text = e.decimal ? Format("%6.6" PRIu64, relative) : Format("%6.6" PRIX64, relative);
        }
        // Column 8 or 15 is where PaintStatus leaves the 6-cell cursor field for fewer than 8
        // columns or for 8 and more.
        KlvWinWriteTextAttr(window, static_cast<int16_t>(status),
                            static_cast<int16_t>(c < 8 ? 8 : 15), text.c_str(), 238);
    }
    if (c >= 16)
        KlvWinWriteTextAttr(window, static_cast<int16_t>(status), 42,
                            (pos != nullptr ? AbsText(e, *pos, false) : Blanks(14)).c_str(), 237);
}

void KlvHexEditShowCursor(KLVHANDLE window, int32_t selected, int32_t modified, KLVHEXEDIT *e) {
    KLVWINDOW *d = nullptr;
    if (e == nullptr || e->current == nullptr || KlvValidateHandle(window, &d) == nullptr) return;
    const int R = e->rows, c = std::max<int>(e->columns, 1);
    const int64_t pos = Pos(*e);
    // Nothing is drawn before the first Measure has set the rows, or when the cursor lies outside
    // the page.
    if (R == 0 || e->cursor < 0 || e->cursor >= R * c) return;
    if (pos < 0 || pos >= static_cast<int64_t>(Size(*e))) {
        // No byte of the item under the cursor: the status shows no
        // position, as a full paint leaves it, rather than the last one.
        if (selected) ShowPosition(window, *e, R + 1, c, nullptr);
        return;
    }
    const int row = e->cursor / c + 1;
    const int j = e->cursor % c;
    const int A = 3 * c + 8;
    const uint8_t value = HasData(e->current) ? e->current->data[pos] : 0;
    // In the hex area the byte's character cell is highlighted and the terminal cursor sits on the
    // active hex digit. In the character area the hex digits are highlighted and the cursor sits
    // on the character.
    if (!e->charArea) {
        uint8_t cell[2] = {value, KlvSchemeAttribute(selected ? 226 : 231)};
        KlvWinWriteCells(window, static_cast<int16_t>(row), static_cast<int16_t>(A + 1 + j), cell,
                         1);
        if (selected)
            KlvSetCursorPos(window, static_cast<int16_t>(row),
                            static_cast<int16_t>(8 + 3 * j + (e->lowDigit ? 1 : 0)));
    } else {
        const bool marked = InMark(*e, pos);
        const bool changed = ByteChanged(*e, modified != 0, pos);
        static const uint8_t kColours[2][4] = {{227, 228, 229, 230}, {226, 225, 227, 228}};
        // Chosen from a table indexed by selection and then by marked * 2 + changed, so each
        // combination has its own colour.
        const uint8_t colour = kColours[selected ? 1 : 0][(marked ? 2 : 0) + (changed ? 1 : 0)];
        const std::string digits = Format("%2.2x", value);
        KlvWinWriteTextAttr(window, static_cast<int16_t>(row), static_cast<int16_t>(8 + 3 * j),
                            digits.c_str(), colour);
        if (selected)
            KlvSetCursorPos(window, static_cast<int16_t>(row), static_cast<int16_t>(A + 1 + j));
    }
    if (selected) ShowPosition(window, *e, R + 1, c, &pos);
}

void KlvPaintHexEdit(KLVHANDLE window) {
    KLVWINDOW *d = nullptr;
    KLVHEXEDIT *e = EditOf(window, &d);
    if (e == nullptr) return;
    const Geometry g = Measure(*d, *e);
    if (g.width <= 0) return;
    const bool modified = KlvHexEditModified(e) != 0;
    int column = 0;
    Hint(window, 0, column, "PgUp");
    std::string labels = "  ";
    for (int j = 0; j < g.columns; j++) {
        // Column labels follow the low 4 bits of view, so they track the offsets shown. With view
        // 3 and 16 columns they read 3 to f, then 0, 1, 2.
        const unsigned label = static_cast<unsigned>(((e->view & 15) + j) % g.columns);
        labels += Format(e->decimal ? "%2u " : "%2x ", label);
    }
    Put(window, 0, column, labels, 241);
    HintsRight(window, 0, g, true);
    if (g.rows > 0) PaintData(window, *e, g, modified);
    PaintStatus(window, *e, g, modified);
    PaintDescription(window, *e, g);
    // The cursor is drawn last so that its cell and the status position overlay the full paint.
    KlvHexEditShowCursor(window, 1, modified, e);
}

uint32_t KlvHexEditWinProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    KLVWINDOW *d = nullptr;
    KLVHEXEDIT *e = EditOf(window, &d);
    if (e == nullptr) return KlvDefWindowProc(window, message, mp1, mp2);
    switch (message) {
    case WM_CREATE:
        // The callback loads the first item before the snapshot records it as unchanged.
        if (e->callback != nullptr) Call(*e, KLVHE_INITIAL);
        KlvHexEditSnapshot(e);
        if (KlvIsWindow(window)) {
            Invalidate(window);
            // An alternate view requested at creation is switched to through a posted Alt+F2 once
            // creation is over.
            if (e->altView) PostKey(window, 0, KLVK_ALT_F2);
        }
        return 0;
    case WM_SIZE: {
        // The default procedure resizes first, so Measure reads the new client area.
        KlvDefWindowProc(window, message, mp1, mp2);
        if ((d = KlvQueryWindowData(window)) == nullptr) return 0;
        const Geometry g = Measure(*d, *e);
        if (g.rows == 0) return 0;
        // Shrinking can leave the cursor beyond the page; it is moved up a row at a time with view
        // moved the other way, so Pos is kept.
        while (g.rows * g.columns <= e->cursor) {
            e->view += g.columns;
            e->cursor -= g.columns;
        }
        return 0;
    }
    case WM_CHAR: {
        const Geometry g = Measure(*d, *e);
        Keys keys{window, *e, mp1, g.rows, g.columns};
        const int32_t oldCursor = e->cursor, oldView = e->view;
        const uint16_t oldLow = e->lowDigit;
        bool handled = false;
        const Redraw redraw = keys.Key(static_cast<uint32_t>(mp2), handled);
        if (!handled) return KlvDefWindowProc(window, message, mp1, mp2);
        Apply(window, *e, redraw, oldCursor, oldView, oldLow);
        return 0;
    }
    case WM_BUTTONDOWN: {
        const uint32_t rc = KlvDefWindowProc(window, message, mp1, mp2);
        // Only clicks the default procedure leaves unhandled are mapped to editor actions.
        if (rc != KLVE_NOTHANDLED) return rc;
        if ((d = KlvQueryWindowData(window)) == nullptr) return 0;
        return Click(window, *e, *d, mp1);
    }
    case WM_DESTROY: {
        bool write;
        const KLVHEXITEM *item = e->current;
        // With a full snapshot, changes are found by comparing the bytes directly; otherwise the
        // checksum test of KlvHexEditModified decides.
        if (e->undo != nullptr && e->undoCapacity >= Size(*e) && HasData(item))
            write = e->changed || std::memcmp(item->data, e->undo, item->size) != 0;
        else
            write = KlvHexEditModified(e) != 0;
        // The write-back result is ignored because the control is going away in any case.
        if (write && e->callback != nullptr) Call(*e, KLVHE_WRITE);
        std::free(e->undo);
        e->undo = nullptr;
        e->undoCapacity = 0;
        return KlvDefWindowProc(window, message, mp1, mp2);
    }
    default:
        return KlvDefWindowProc(window, message, mp1, mp2);
    }
}

uint32_t KlvHexEditDialog(KLVHANDLE parent, KLVHANDLE owner, const KLVHEXEDIT *edit,
                          const char *title, uint32_t helpId, uint32_t flags) {
    if (KlvIsWindow(KLVHWND_DESKTOP) == 0 || edit == nullptr || edit->current == nullptr)
        return KLVE_HANDLE;
    if (KlvClassPainter(KLVC_BUTTON) == nullptr) KlvSetupControlClasses();
    KlvRegisterHelp(KLV_HELP_HEXEDIT_BASE, "Hex Editor help", kHexEditHelp);
    KLVRECT size{};
    KlvQueryWindowSize(parent, 0, &size);
    const int pw = size.right - size.left + 1, ph = size.bottom - size.top + 1;
    // The dialog works on a copy, so the caller's record keeps its own fields; the callbacks
    // receive the copy.
    auto copy = std::make_unique<KLVHEXEDIT>(*edit);
    KLVHEXEDIT &e = *copy;
    // The copy must not share the caller's undo buffer, and it starts with no snapshot until
    // WM_CREATE takes one.
    e.undo = nullptr;
    e.undoCapacity = 0;
    e.checksum = 0;
    e.changed = 0;
    // With no row count given, the rows fill the parent less the frame borders and the three extra
    // rows; H adds those 5 back.
    if (e.rows == 0) e.rows = static_cast<uint16_t>(std::max(ph - 5, 0));
    const int H = e.rows + 5;
    if (e.autoColumns || e.columns == 0) {
        e.autoColumns = 1;
        e.columns = static_cast<uint16_t>(AutoColumns(pw));
    }
    e.columns = static_cast<uint16_t>(std::clamp<int>(e.columns, 1, kMaxColumns));
    const int c = e.columns;
    if (e.rows > 0)
        while (static_cast<int32_t>(e.rows) * c <= e.cursor) {
            e.cursor -= c;
            e.view += c;
        }
    // Parent width 80 and 16 columns give 90, which is too wide, so 76 is used instead. The column
    // is then (80 - 76 - 1) / 2 = 1.
    int W = 4 * c + 26;
    if (W > pw) W = 4 * c + 12;
    const int column = W < pw ? (pw - W - 1) / 2 : 0;
    // Rows sit a quarter of the free height down, counting at most 60 rows of the parent.
    const int row = H < ph ? (std::min(ph, 60) - H) / 4 : 0;
    char label[sizeof e.f2Label + 1];
    // f2Label need not be terminated, so at most its array size is copied.
    std::snprintf(label, sizeof label, "%.*s", static_cast<int>(sizeof e.f2Label), e.f2Label);
    char footer[160];
    std::snprintf(footer, sizeof footer,
                  "F1=Help F2=%s F4=OK F8=Hex/Ascii F9=decimal PgUp/PgDn=Page "
                  "Alt-PgUp/PgDn=Item",
                  label);
    const bool moveable = (flags & KLVHE_MOVEABLE) != 0;
    KLVWINDOW frame{};
    KlvSetupWindowData(static_cast<int16_t>(row), static_cast<int16_t>(column),
                       static_cast<int16_t>(H), static_cast<int16_t>(W),
                       0x0160070Fu | (moveable ? MOVEABLE : 0u),
                       helpId != 0 ? helpId : KLV_HEXEDIT_HELP, ' ', ' ', 0, 0, 0, 0, 0, 0, title,
                       footer, &frame);
    frame.dlgFocusId = KLVID_HEXEDIT;
    const KLVHANDLE dialog = KlvCreateWindow(parent, KLVC_FRAME, owner, KLVHWND_TOP, &frame, nullptr);
    if (dialog == 0) return KLVE_MEMORY;
    KLVWINDOW control{};
    // The control fills the frame inside its borders. It follows the frame's size only when the
    // frame can move.
    KlvSetupWindowData(0, 0, static_cast<int16_t>(H - 2), static_cast<int16_t>(W - 2),
                       VISIBLE | BORDERLINES | SYNCPAINT | KLV_HEXEDIT_CLASSBIT |
                           (moveable ? HFOLLOW_ALL | VFOLLOW_ALL : 0u),
                       KLV_HEXEDIT_KEYS_HELP, ' ', ' ', 0, 0, 0, 0, 0, 0, "", "", &control);
    // The control points at the copy, which must outlive the control.
    control.control = &e;
    const KLVHANDLE hex =
        KlvCreateWindow(dialog, KLVC_HEXEDIT, dialog, KLVHWND_TOP, &control, KlvHexEditWinProc);
    if (hex == 0) {
        KlvDestroyWindow(dialog);
        return KLVE_MEMORY;
    }
    KlvSetWindowUShort(hex, KLVW_ID, KLVID_HEXEDIT);
    uint32_t result = KlvDlgBox(parent, owner, KlvDefDlgProc, dialog, 0);
    // The control writes back when it goes: make sure it has gone before the
    // copy of the record does.
    if (KlvIsWindow(hex)) KlvDestroyWindow(hex);
    if (KlvIsWindow(dialog)) KlvDestroyWindow(dialog);
    // WM_DESTROY already freed the undo buffer and set it to null when it ran; this frees it in
    // case it did not.
    std::free(e.undo);
    return result;
}

namespace klvdlg {

void SetupHexEdit() {
    // Has to run before a hex-edit control paints, since paints reach KlvPaintHexEdit through this
    // class painter.
    KlvSetClassPainter(KLVC_HEXEDIT, PaintClass);
}

} // namespace klvdlg
