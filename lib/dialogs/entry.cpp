// The Entryfield class: editing one line of UTF-8 text in the caller's
// buffer, the history keys and the history popup, the field's painter and
// its click.
//
// Positions in the text are byte offsets that always lie on character
// boundaries; the cursor column and the window width count screen columns.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/klterm.h"
#include "dialogs/klvcontrols.h"
#include "dialogs/klventry.h"
#include "dialogs/klvmenu.h"
#include "output/klprompt.h"
#include "output/kltrace.h"
#include "windows/klvclass.h"
#include "windows/klvtext.h"

namespace {

// A prefix taken from the text before the cursor: at most 83 characters.
constexpr size_t kPrefixChars = 83;

const char kNoMatch[] = "There are no history items that match the selection criteria";
const char kHistoryTitle[] = "History";


// One field at work: its data, window and the measures of its text.
struct Field {
    KLVHANDLE window;
    // This is the window's control data and it lives only as long as the window, so a Field is
    // rebuilt after anything that may destroy it.
    KLVENTRYFIELD &f;
    uint32_t style;
    int width; // client columns

    size_t Length() const { return strlen(f.buffer); }
    // The most bytes the text may reach by typing; a negative length allows none.
    size_t Room() const { return f.length > 0 ? static_cast<size_t>(f.length) : 0; }
    size_t Scroll() const { return static_cast<size_t>(std::max<int16_t>(f.scrollOffset, 0)); }
    int Columns(size_t from, size_t to) const { return KlvTextColumns(f.buffer, from, to); }
    size_t Next(size_t at) const { return at + KlvTextCharBytes(f.buffer, Length(), at); }
    size_t Prev(size_t at) const { return KlvTextPrevChar(f.buffer, Length(), at); }

    // The text position of the cursor: cursor column screen columns from the
    // scroll offset, never inside a character nor beyond the text.
    size_t Pos() const {
        // Example: "a" followed by a two-column character, with the cursor at column 2. Counting
        // 'a' reaches column 1 and the next character would reach column 3, so the result is byte
        // 1, the start of that character.
        const size_t length = Length();
        size_t at = std::min(Scroll(), length);
        int column = 0;
        while (at < length) {
            const int w = KlvTextCharColumns(f.buffer, length, at);
            if (column + w > f.cursorColumn) break;
            column += w;
            at = Next(at);
        }
        return at;
    }
    // Puts the cursor at a text position inside the window.
    void SetPos(size_t at) { f.cursorColumn = static_cast<int16_t>(Columns(Scroll(), at)); }

    // The smallest scroll offset that shows the text's end with the cursor
    // after it; 0 when the whole text fits.
    void ComputeLimit() {
        // Walks back from the end one character at a time while that tail plus one cursor column
        // fits. Example: width 5 and eight one-column characters: a 4-column tail fits (4 + 1 = 5)
        // and a 5-column tail does not, so the limit is byte 4. A text exactly as wide as the
        // window still scrolls, to leave a column for the cursor.
        const size_t length = Length();
        size_t limit = 0;
        if (Columns(0, length) >= width) {
            limit = length;
            while (limit > 0) {
                const size_t before = Prev(limit);
                if (Columns(before, length) + 1 > width) break;
                limit = before;
            }
        }
        f.scrollLimit = static_cast<int16_t>(limit);
    }
    // Scrolls right as far as needed for the position to stand in the window.
    void ShowPos(size_t at) {
        // Starts from the current offset, or from at when at lies before it, so it can also scroll
        // left. It then steps forward a character at a time until at is within width - 1 columns,
        // keeping the last column for the cursor.
        size_t scroll = std::min(Scroll(), at);
        while (scroll < at && Columns(scroll, at) > width - 1)
            scroll = Next(scroll);
        f.scrollOffset = static_cast<int16_t>(scroll);
        SetPos(at);
    }
    void Home() {
        f.scrollOffset = 0;
        f.cursorColumn = 0;
    }
    void Clear() {
        f.buffer[0] = 0;
        Home();
    }
    void Erase(size_t from, size_t to) {
        // Moves the tail, with its NUL, down over the bytes from "from" up to "to".
        memmove(f.buffer + from, f.buffer + to, Length() - to + 1);
    }
    // Replaces the text by a history text, cut to the field's room.
    void Replace(const char *text) {
        if (text == nullptr) return;
        const size_t length = strlen(text);
        // KlvTextCut gives how many of the text's bytes are kept within the room; the cursor then
        // goes back to the start.
        const size_t kept = KlvTextCut(text, length, Room());
        memmove(f.buffer, text, kept);
        f.buffer[kept] = 0;
        Home();
    }
    // The text before the cursor as a history prefix.
    std::string Prefix(size_t pos) const {
        // Takes at most kPrefixChars characters out of the first pos bytes.
        const size_t bytes = KlvTextCharsBytes(f.buffer, pos, kPrefixChars);
        return std::string(f.buffer, bytes);
    }
};

// Returns null unless the handle is valid, the window is an entry field, and both the control data
// and the buffer are set. data may be filled in even when null is returned.
KLVENTRYFIELD *FieldOf(KLVHANDLE window, KLVWINDOW **data) {
    KLVWINDOW *d = nullptr;
    if (KlvValidateHandle(window, &d) == nullptr || d == nullptr || d->klvClass != KLVC_ENTRYFIELD)
        return nullptr;
    if (data != nullptr) *data = d;
    auto *f = static_cast<KLVENTRYFIELD *>(d->control);
    return f != nullptr && f->buffer != nullptr ? f : nullptr;
}

void Repaint(KLVHANDLE window) {
    KlvInvalidateWindow(window, 0, 0);
}

bool Blank(char c) {
    return c == ' ';
}

// Puts one whole character (its UTF-8 bytes in c) at the cursor, or nothing when the result would
// pass the room. The cursor then moves right inside the window. Past the last column, a room wider
// than the window scrolls, and a field as wide as its room drops a leading blank instead. Example:
// inserting the two bytes of U+00E9 after 'a' in "ab" moves "b" and its NUL two bytes on.
void Type(Field &e, const std::string &c) {
    const size_t n = c.size();
    const size_t length = e.Length();
    const size_t pos = e.Pos();
    const bool insert = KlvAnchor.insertMode != 0;
    // Overwriting replaces the whole character at the cursor.
    const size_t replaced = insert || pos >= length ? 0 : e.Next(pos) - pos;
    if (length - replaced + n > e.Room()) return; // a character that does not fit whole
    char *b = e.f.buffer;
    memmove(b + pos + n, b + pos + replaced, length - pos - replaced + 1);
    memcpy(b + pos, c.data(), n);
    const size_t after = pos + n;
    const int column = e.Columns(e.Scroll(), after);
    if (column <= e.width - 1) {
        e.f.cursorColumn = static_cast<int16_t>(column);
    } else if (e.f.length > e.width) {
        e.ShowPos(after);
    } else if (Blank(b[0])) {
        // A field as wide as its room: the text moves one column left.
        e.Erase(0, 1);
        e.SetPos(after - 1);
    }
    Repaint(e.window);
}

// At the end of the text, with room for one more byte, a blank is appended so the cursor can move
// past the end, and the window is repainted for it. With no room left, a field as wide as its room
// drops its leading blank instead.
void Right(Field &e) {
    const size_t length = e.Length();
    size_t pos = e.Pos();
    if (pos + 1 < e.Room()) {
        if (pos >= length) {
            e.f.buffer[length] = ' ';
            e.f.buffer[length + 1] = 0;
        }
        const size_t next = e.Next(pos);
        if (e.Columns(e.Scroll(), next) <= e.width - 1) {
            e.SetPos(next);
        } else if (e.f.length > e.width) {
            e.ShowPos(next);
            Repaint(e.window);
        }
        if (pos >= length) Repaint(e.window);
    } else if (e.f.length == e.width && Blank(e.f.buffer[0])) {
        e.Erase(0, 1);
        Repaint(e.window);
    }
}

// Skips the blanks before the position, then the word before them, and ends on that word's first
// byte. It scrolls back only when that byte lies before the scroll offset.
void WordLeft(Field &e, size_t pos) {
    const char *b = e.f.buffer;
    while (pos > 0 && Blank(b[e.Prev(pos)]))
        pos = e.Prev(pos);
    while (pos > 0 && !Blank(b[e.Prev(pos)]))
        pos = e.Prev(pos);
    if (pos < e.Scroll()) {
        e.f.scrollOffset = static_cast<int16_t>(pos);
        Repaint(e.window);
    }
    e.SetPos(pos);
}

void WordRight(Field &e, size_t pos) {
    const size_t length = e.Length();
    // The scan stops at the start of the last character, so the cursor never passes the end of the
    // text.
    const size_t last = e.Prev(length);
    const char *b = e.f.buffer;
    while (pos < last && !Blank(b[pos]))
        pos = e.Next(pos);
    while (pos < last && Blank(b[pos]))
        pos = e.Next(pos);
    if (e.Columns(e.Scroll(), pos) >= e.width) {
        e.ShowPos(pos);
        Repaint(e.window);
    }
    e.SetPos(pos);
}

// Up (older) and Down (newer): step, or with text before the cursor find by
// prefix from the current entry in the same direction.
void Recall(Field &e, bool older) {
    // Key calls this only for a field with a history, so h is not null here.
    KLVHISTORY *h = e.f.history;
    const size_t pos = e.Pos();
    if (pos > 0) {
        const std::string prefix = e.Prefix(pos);
        const char *found = older ? KlvHistoryFindNext(h, prefix.c_str(), 1)
                                  : KlvHistoryFindPrev(h, prefix.c_str(), 1);
        if (found != nullptr) {
            // The cursor stays after the prefix, so the next key searches on with it.
            e.Replace(found);
            e.ShowPos(std::min(prefix.size(), e.Length()));
        }
    } else {
        // With no prefix, an empty history or a first entry with a zero stamp leaves the text
        // alone.
        const bool any = h->count > 0 && h->entries[0].stamp != 0;
        if (any) e.Replace(KlvHistoryGet(h, older ? KLVHIST_OLDER : KLVHIST_NEWER));
    }
    Repaint(e.window);
}

// After a deletion, the field shows the next older match for the prefix before the cursor; with no
// prefix, it shows the entry KlvHistoryGet gives for KLVHIST_OLDER.
void DeleteEntry(Field &e) {
    KLVHISTORY *h = e.f.history;
    const size_t pos = e.Pos();
    if (KlvHistoryDelete(h)) {
        if (pos > 0) {
            const std::string prefix = e.Prefix(pos);
            if (const char *found = KlvHistoryFindNext(h, prefix.c_str(), 1)) {
                e.Replace(found);
                e.ShowPos(std::min(prefix.size(), e.Length()));
            }
        } else if (h->entries[0].stamp != 0) {
            e.Replace(KlvHistoryGet(h, KLVHIST_OLDER));
        }
    }
    Repaint(e.window);
}

// The history popup. The window is re-resolved after the popup's own loop:
// whatever ran inside it may have destroyed the field.
void HistoryPopup(KLVHANDLE window) {
    KLVWINDOW *d = nullptr;
    KLVENTRYFIELD *f = FieldOf(window, &d);
    if (f == nullptr || f->history == nullptr) return;
    Field e{window, *f, d->style, d->client.right - d->client.left + 1};
    // The list offers only the entries that match the text before the cursor; when none match, the
    // user gets a notice and no popup opens.
    const std::string prefix = e.Prefix(e.Pos());
    KLVHISTORY *h = f->history;
    KLVSELECTLIST *list = nullptr;
    const uint32_t rc = KlvHistoryList(h, prefix.c_str(), &list);
    if (rc == KLVHIST_NOMATCH) {
        KlvNotice(window, d->helpId, kNoMatch);
        return;
    }
    if (rc != 0 || list == nullptr) return;
    list->flags |= KLVLB_CTRLD;
    const KLVPOPUPPOS at{d->outer.left, d->outer.top};
    const uint32_t helpId = d->helpId;
    const uint32_t result = KlvPopupList(KLVHWND_DESKTOP, window, &at, kHistoryTitle, helpId,
                                         KLVPL_MOVEABLE, 153, 163, list);
    // The list's items carry the history index; the list's index does not.
    const uint32_t current = list->current < list->count ? list->current : KLVL_NOITEM;
    const uint32_t chosenIndex = current != KLVL_NOITEM ? list->items[current]->value : 0;
    KlvListDestroy(&list);
    f = FieldOf(window, &d);
    // A field that is now tied to another history is left alone, because the indexes below belong
    // to h.
    if (f == nullptr || f->history != h) return;
    Field again{window, *f, d->style, d->client.right - d->client.left + 1};
    if (result == KLVPL_DELETE) {
        // A chosenIndex below the base would wrap the unsigned subtraction, so both bounds are
        // checked.
        const uint32_t index = chosenIndex - KLVHIST_VALUE_BASE;
        if (chosenIndex >= KLVHIST_VALUE_BASE && index < h->count) {
            h->current = static_cast<uint16_t>(index);
            KlvHistoryDelete(h);
            // Posting F11 to the field reopens the popup once the deletion is done.
            KlvPostMsg(window, WM_CHAR, 0, KLVK_F11);
        }
    } else if (result != KLVPL_CANCEL && result >= KLVHIST_VALUE_BASE &&
               result < KLVHIST_VALUE_BASE + h->count) {
        h->current = static_cast<uint16_t>(result - KLVHIST_VALUE_BASE);
        again.Replace(KlvHistoryGet(h, KLVHIST_CURRENT));
    }
    Repaint(window);
}

void PassOn(KLVHANDLE window, uintptr_t mp1, uint32_t key) {
    KLVHANDLE owner = KlvQueryWindow(window, KLVQW_OWNER);
    if (owner != 0 && owner != window) KlvPostMsg(owner, WM_CHAR, mp1, key);
}

// Handles one key, then copies the field's cursor column to the window record and, when the field
// has the focus, to the screen cursor. Keys left to the owner return KLVE_NOTHANDLED.
uint32_t Key(KLVHANDLE window, uint32_t key) {
    KLVWINDOW *d = nullptr;
    KLVENTRYFIELD *f = FieldOf(window, &d);
    if (f == nullptr) return KLVE_HANDLE;
    const KLVHANDLE h = KlvValidateHandle(window, nullptr)->handle;
    Field e{h, *f, d->style, d->client.right - d->client.left + 1};
    // The scroll limit is refreshed before every key, since End uses it and the text may have
    // changed since the last key.
    e.ComputeLimit();
    const size_t length = e.Length();
    const size_t pos = e.Pos();
    const bool passEnter = (e.style & ENTRYPASSENTER) != 0;
    switch (key) {
    case KLVK_LEFT:
        // Inside the window the cursor steps one character left; at column 0 the text scrolls back
        // one character and the cursor stays where it is.
        if (f->cursorColumn > 0) {
            e.SetPos(e.Prev(pos));
        } else if (f->scrollOffset > 0) {
            f->scrollOffset = static_cast<int16_t>(e.Prev(e.Scroll()));
            Repaint(h);
        }
        break;
    case KLVK_RIGHT:
        Right(e);
        break;
    // The text moves after the scroll offset does: a field that paints at
    // once (SYNCPAINT) must not paint the old offset.
    case KLVK_HOME: {
        const bool moves = f->scrollOffset != 0;
        e.Home();
        if (moves) Repaint(h);
        break;
    }
    case KLVK_END: {
        // End scrolls to the limit and puts the cursor after the text, but no further than the
        // last column.
        const bool moves = f->scrollOffset != f->scrollLimit;
        f->scrollOffset = f->scrollLimit;
        f->cursorColumn =
            static_cast<int16_t>(std::min(e.Columns(e.Scroll(), length), e.width - 1));
        if (moves) Repaint(h);
        break;
    }
    case KLVK_CTRL_LEFT:
        // With nothing to the left, the key goes to the owner.
        if (pos == 0) return KLVE_NOTHANDLED;
        WordLeft(e, pos);
        break;
    case KLVK_CTRL_RIGHT:
        // At or past the start of the last character there is no word to the right.
        if (length == 0 || pos >= e.Prev(length)) return KLVE_NOTHANDLED;
        WordRight(e, pos);
        break;
    case KLVK_BACKSPACE:
        if (pos == 0) break;
        // At column 0, the scroll offset moves back to where the erased character began, so the
        // cursor keeps column 0.
        if (f->cursorColumn > 0) {
            const size_t before = e.Prev(pos);
            e.Erase(before, pos);
            e.SetPos(before);
        } else {
            const size_t before = e.Prev(pos);
            e.Erase(before, pos);
            f->scrollOffset = static_cast<int16_t>(before);
        }
        Repaint(h);
        break;
    case KLVK_DELETE:
        if (pos < length) {
            e.Erase(pos, e.Next(pos));
            Repaint(h);
        }
        break;
    case KLVK_CTRL_E:
        f->buffer[pos] = 0;
        Repaint(h);
        break;
    case KLVK_CTRL_B:
        e.Erase(0, pos);
        e.Home();
        Repaint(h);
        break;
    case KLVK_CTRL_BACKSPACE:
        e.Clear();
        Repaint(h);
        break;
    case KLVK_ESCAPE:
        // A pass-Enter field leaves Escape to its owner instead of clearing the text.
        if (passEnter) return KLVE_NOTHANDLED;
        e.Clear();
        Repaint(h);
        break;
    case KLVK_ENTER:
        // The text goes into the history before it is passed on or cleared.
        KlvHistoryRemember(h, f->buffer);
        if (passEnter) {
            PassOn(h, KlvQueryWindowUShort(h, KLVW_ID), key);
            break;
        }
        e.Clear();
        Repaint(h);
        break;
    case KLVK_CTRL_K:
        KlvHistoryRemember(h, f->buffer);
        e.Clear();
        Repaint(h);
        break;
    case KLVK_UP:
    case KLVK_DOWN:
        // Without a history, the vertical arrows move the focus the way a button's arrows do.
        if (f->history == nullptr) {
            KLVHANDLE next = key == KLVK_UP ? KlvPrevFocusWindow(h, 0) : KlvNextFocusWindow(h, 0);
            if (next != 0 && next != h) KlvSetFocus(next);
            return KLV_OK; // the field may have lost its data with the focus change
        }
        Recall(e, key == KLVK_UP);
        break;
    case KLVK_CTRL_D:
        if (f->history != nullptr)
            DeleteEntry(e);
        else
            Repaint(h);
        break;
    case KLVK_F11:
    case KLVK_ALT_F8:
        if (f->history != nullptr) HistoryPopup(h);
        break;
    default:
        // Control codes never enter the text; characters enter whole.
        {
            // Holds a character of up to four UTF-8 bytes and its NUL; a key with no text goes to
            // the owner.
            char typed[5];
            if (KlvKeyText(key, typed) > 0) {
                Type(e, typed);
                break;
            }
        }
        return KLVE_NOTHANDLED;
    }
    // The field may be gone after the popup; the window cursor follows the text cursor.
    if (KLVENTRYFIELD *now = FieldOf(h, nullptr)) {
        KLVWINREC *r = KlvValidateHandle(h, nullptr);
        if (r != nullptr) {
            r->cursorRow = 0;
            r->cursorColumn = now->cursorColumn;
            if (KlvQueryFocus() == r->handle) KlvSetCursorPos(h, 0, now->cursorColumn);
        }
    }
    return KLV_OK;
}

uint32_t EntryKey(KLVHANDLE window, KLVWINREC *, uint32_t key) {
    return KlvEntryFieldKey(window, key);
}

// Paints the text from the scroll offset, pads it with blanks to the width, and puts the history
// indicator at the right end. With the focus it also places the cursor, clamped to the last
// column. The colour comes from the window, or else from the focus and the pass-Enter style.
uint32_t PaintEntry(KLVHANDLE window, KLVWINREC *record) {
    KLVWINDOW &d = *record->data;
    auto *f = static_cast<KLVENTRYFIELD *>(d.control);
    const int width = d.client.right - d.client.left + 1;
    if (f == nullptr || f->buffer == nullptr || width <= 0) return 0;
    const bool focused = KlvQueryFocus() == window;
    const bool pass = (d.style & ENTRYPASSENTER) != 0;
    uint8_t colour = d.clientColour;
    if (colour == 0) {
        colour = focused ? (pass ? KLVCI_ENTRY_PASS_FOCUS : KLVCI_ENTRY_FOCUS)
                         : (pass ? KLVCI_ENTRY_PASS : KLVCI_ENTRY);
    }
    const size_t length = strlen(f->buffer);
    const size_t scroll =
        std::min(static_cast<size_t>(std::max<int16_t>(f->scrollOffset, 0)), length);
    const int shown = KlvTextColumns(f->buffer, scroll, length);
    KlvWinWriteTextAttr(window, 0, 0, f->buffer + scroll, colour);
    if (shown < width) {
        const std::string blanks(static_cast<size_t>(width - shown), ' ');
        KlvWinWriteTextAttr(window, 0, static_cast<int16_t>(shown), blanks.c_str(), colour);
    }
    if (const KLVHISTORY *h = f->history) {
        char indicator[64] = "";
        // Above trace level 900, the indicator shows the history's fields in hex instead of its
        // position.
        if (KlTraceLevel > 900) {
            snprintf(indicator, sizeof indicator, "|%4.4hx|%4.4hx|%1.1hx|%4.4hx|%8.8lx|%8.8lx",
                     h->count, h->entrySize, static_cast<unsigned short>(h->reserved & 0xF),
                     h->current,
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h->entries)),
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h->store)));
        } else if (h->current < h->count) {
            // The position is one-based: current 0 shows "1", and a current at or past count shows
            // nothing.
            snprintf(indicator, sizeof indicator, "%hu",
                     static_cast<unsigned short>(h->current + 1));
        }
        const int n = static_cast<int>(strlen(indicator));
        // The indicator is written only when two columns stay free after the text. Example: width
        // 20, text 10 columns and an indicator of 2: 2 + 10 + 2 = 14 < 20, so it is written at
        // column 18.
        if (n > 0 && n + shown + 2 < width)
            KlvWinWriteTextAttr(window, 0, static_cast<int16_t>(width - n), indicator,
                                d.borderColour != 0 ? d.borderColour : KLVCI_ENTRY_INDICATOR);
    }
    if (focused) {
        const int16_t column = static_cast<int16_t>(std::min<int>(f->cursorColumn, width - 1));
        KlvSetCursorPos(window, 0, column);
    }
    return 0;
}

// A click puts the cursor at the clicked column, but not beyond the text.
uint32_t ClickEntry(KLVHANDLE window, KLVWINREC *record, int16_t, int16_t column, uint32_t stage) {
    // The walk below matches Pos: the cursor goes to the start of the clicked character, or after
    // the last character for a click beyond the text.
    if (stage != KLVCLICK_FOCUSED) return KLVE_NOTHANDLED;
    auto *f = static_cast<KLVENTRYFIELD *>(record->data->control);
    if (f == nullptr || f->buffer == nullptr) return KLVE_NOTHANDLED;
    Field e{window, *f, record->data->style,
            record->data->client.right - record->data->client.left + 1};
    const size_t length = e.Length();
    size_t at = std::min(e.Scroll(), length);
    int reached = 0;
    while (at < length) {
        const int w = KlvTextCharColumns(f->buffer, length, at);
        if (reached + w > column) break;
        reached += w;
        at = e.Next(at);
    }
    f->cursorColumn = static_cast<int16_t>(reached);
    // The window record's cursor is set too, so the painted cursor matches the field.
    record->cursorRow = 0;
    record->cursorColumn = f->cursorColumn;
    KlvInvalidateWindow(window, 0, 1);
    return 0;
}

} // namespace

namespace klvdlg {

void SetupEntryFields() {
    KlvSetClassPainter(KLVC_ENTRYFIELD, PaintEntry);
    KlvSetClassKeyHandler(KLVC_ENTRYFIELD, EntryKey);
    KlvSetClassClickHandler(KLVC_ENTRYFIELD, ClickEntry);
}

} // namespace klvdlg

// Clears the field and ties it to the caller's buffer and history. scrollLimit starts at -1 until
// the first key computes the real limit.
void KlvSetupEntryField(KLVENTRYFIELD *field, char *buffer, int16_t length, KLVHISTORY *history) {
    if (field == nullptr) return;
    *field = KLVENTRYFIELD{};
    field->scrollLimit = -1;
    field->length = length;
    field->history = history;
    field->buffer = buffer;
}

uint32_t KlvEntryFieldKey(KLVHANDLE window, uint32_t key) {
    return Key(window, key);
}

// Looks for the text in the history from the current entry. If the entry found is no longer than
// the text, current moves one step back (to KLVHIST_NONE from 0) and nothing is added; otherwise
// the text is added. Nothing happens without a field, a history or a text, and the result is
// always 0.
uint32_t KlvHistoryRemember(KLVHANDLE window, const char *text) {
    KLVENTRYFIELD *f = FieldOf(window, nullptr);
    if (f == nullptr || f->history == nullptr || text == nullptr) return 0;
    KLVHISTORY *h = f->history;
    const char *found = KlvHistoryFindNext(h, text, 0);
    if (found != nullptr && strlen(found) <= strlen(text)) {
        h->current = h->current == 0 ? static_cast<uint16_t>(KLVHIST_NONE)
                                     : static_cast<uint16_t>(h->current - 1);
        return 0;
    }
    KlvHistoryAdd(h, 0, text);
    return 0;
}
