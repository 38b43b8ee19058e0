// The ListBox class: keys of plain lists, drop-down selectors and menu
// headings, incremental search, focus and size handling, help of items,
// clicks, the scroll indicators, and the painters of the three forms.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "args/klo.h"
#include "console/klterm.h"
#include "dialogs/klvbutton.h"
#include "dialogs/klvcontrols.h"
#include "dialogs/klvmenu.h"
#include "fsutil/klformat.h"
#include "windows/klvclass.h"
#include "windows/klvscroll.h"
#include "windows/klvtext.h"

namespace {


// Bundles a list-box window's handle with its window data, list-box record and selection list, so
// that the helpers below read and change one view of them. It is built fresh for each key, message
// or paint, and its references must outlive it.
struct Box {
    KLVHANDLE window;
    KLVWINDOW &d;
    KLVLISTBOX &box;
    KLVSELECTLIST &list;

    // The absolute index of the item under the cursor: top plus the cursor row, with a negative
    // row counted as 0. For example, top 10 and cursorRow 3 give 13.
    uint32_t Index() const {
        return list.top + static_cast<uint32_t>(std::max<int16_t>(box.cursorRow, 0));
    }
    // At least 1, so that page arithmetic such as visible - 1 cannot wrap when list.visible is 0.
    uint32_t Visible() const { return std::max<uint32_t>(list.visible, 1); }
    // With a provider, items holds only the rows from top onward, so an index outside top to top +
    // min(visible, capacity) gives null. For example, with top 20, visible 5 and capacity 8, index
    // 22 gives items[2] and index 25 gives null. Without a provider, items is indexed directly and
    // bounded by capacity.
    KLVLISTITEM *Item(uint32_t index) const {
        if (index >= list.count || list.items == nullptr) return nullptr;
        if (list.provider != nullptr) {
            if (index < list.top || index - list.top >= std::min(list.visible, list.capacity))
                return nullptr;
            return list.items[index - list.top];
        }
        return index < list.capacity ? list.items[index] : nullptr;
    }
    // With a marks array, the status comes from marks below selectable and is 0 beyond it.
    // Otherwise it comes from the item's flags. A missing item gives 0, which counts as available.
    uint8_t Status(uint32_t index) const {
        if (list.marks != nullptr) return index < list.selectable ? list.marks[index] : 0;
        const KLVLISTITEM *item = Item(index);
        return item != nullptr ? item->flags : 0;
    }
    KLVHANDLE Owner() const { return KlvQueryWindow(window, KLVQW_OWNER); }
    uint16_t Id() const { return KlvQueryWindowUShort(window, KLVW_ID); }
    // Posts WM_CONTROL with id + code, so the owner learns both the control and the event, and
    // passes the list as mp2. Nothing is posted when there is no owner or the box owns itself.
    void Notify(uint32_t code) const {
        const KLVHANDLE owner = Owner();
        if (owner != 0 && owner != window)
            KlvPostMsg(owner, WM_CONTROL, Id() + code, reinterpret_cast<uintptr_t>(&list));
    }
    // Shows the item at index: cursor row index with top 0 when it lies
    // within the first page, else in the last row.
    void Show(uint32_t index) {
        // For example, with 5 visible rows, index 3 gives top 0 and row 3, and index 12 asks for
        // top 8. The row is then taken from list.top after the call, so it still lands on index if
        // KlvListSetTop adjusts the top.
        const uint32_t visible = Visible();
        if (index < visible) {
            KlvListSetTop(&list, 0);
            box.cursorRow = static_cast<int16_t>(index);
        } else {
            KlvListSetTop(&list, index - (visible - 1));
            box.cursorRow = static_cast<int16_t>(index - list.top);
        }
    }
    // Puts the cursor on the last row of the last page. With 12 items and 5 visible, this gives
    // top 7 and row 4; with 3 items, top 0 and row 2. It is reached only through Key, which
    // refuses empty lists.
    void LastPage() {
        const uint32_t visible = Visible();
        KlvListSetTop(&list, list.count > visible ? list.count - visible : 0);
        box.cursorRow = static_cast<int16_t>(std::min(visible, list.count) - 1);
    }
};

bool Available(uint8_t status) {
    return !(status & KLVIF_UNAVAILABLE);
}

// An item that cursor movement passes over: a separator or text line that is
// not available.
bool Passive(uint8_t status) {
    // Both bits are needed: an unavailable ordinary item still stops the cursor, and so does an
    // available separator.
    return (status & KLVIF_UNAVAILABLE) && (status & (KLVIF_SEPARATOR | KLVIF_TEXTLINE));
}

// Folds ASCII letters only. Bytes above 127 are compared as they are, so UTF-8 text matches byte
// for byte.
unsigned char Fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Case-insensitive ASCII prefix test. A text shorter than the prefix fails at its terminating 0. A
// null text gives false, and an empty prefix gives true.
bool StartsWith(const char *text, const std::string &prefix) {
    if (text == nullptr) return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        if (Fold(static_cast<unsigned char>(text[i])) !=
            Fold(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// The letter of an Alt+letter key (Alt+A to Alt+Z), or 0.
char AltLetter(uint32_t key) {
    static const char kRow1[] = "qwertyuiop"; // 272 to 281
    static const char kRow2[] = "asdfghjkl";  // 286 to 294
    static const char kRow3[] = "zxcvbnm";    // 300 to 306
    // Each range is indexed by the key's offset from its first code into the matching letter
    // string; 273, for example, takes kRow1[1].
    if (key >= 272 && key <= 281) return kRow1[key - 272];
    if (key >= 286 && key <= 294) return kRow2[key - 286];
    if (key >= 300 && key <= 306) return kRow3[key - 300];
    return 0;
}

// One search text shared by every list box in the process. It lives as a function-local static, so
// it is built on first use.
std::string &Search() {
    static std::string text;
    return text;
}

void SyncSearch() {
    // Mirrors the search into KlvAnchor.listSearch; snprintf truncates it to that buffer's size.
    snprintf(KlvAnchor.listSearch, sizeof KlvAnchor.listSearch, "%s", Search().c_str());
}

void ClearSearch() {
    Search().clear();
    KlvAnchor.listSearch[0] = 0;
}

// An empty search clears the status text. Otherwise KLV_MATCH_FORMAT is filled in, with 32 bytes
// of room beyond the search size for the format's own characters.
void ShowSearch() {
    if (Search().empty()) {
        KlvScrollStatusText("", 0);
        return;
    }
    char text[KLV_SEARCH_SIZE + 32];
    snprintf(text, sizeof text, KLV_MATCH_FORMAT, Search().c_str());
    KlvScrollStatusText(text, 0);
}

// Returns the control record only for a valid handle of the list-box class. *data is written only
// on success.
KLVLISTBOX *BoxOf(KLVHANDLE window, KLVWINDOW **data) {
    KLVWINDOW *d = nullptr;
    if (KlvValidateHandle(window, &d) == nullptr || d == nullptr || d->klvClass != KLVC_LISTBOX)
        return nullptr;
    if (data != nullptr) *data = d;
    return static_cast<KLVLISTBOX *>(d->control);
}

// Unlike the call in PlainKey, this passes 0 as the second argument, which there marks the frame
// as included.
void Repaint(KLVHANDLE window) {
    KlvInvalidateWindow(window, 0, 1);
}

// ---- drop-down selector ----------------------------------------------------------

uint32_t OpenDropDown(KLVHANDLE window) {
    KLVWINDOW *d = nullptr;
    KLVLISTBOX *b = BoxOf(window, &d);
    if (b == nullptr || b->list == nullptr) return KLV_OK;
    KLVSELECTLIST *list = b->list;
    const KLVHANDLE owner = KlvQueryWindow(window, KLVQW_OWNER);
    const KLVWINDOW *od = owner != 0 ? KlvQueryWindowData(owner) : nullptr;
    // The popup takes the owner's help id when the owner has window data, else the box's own.
    const uint32_t helpId = od != nullptr ? od->helpId : d->helpId;
    // The popup is anchored at the box's left edge, one row above its outer top unless that top is
    // already row 0.
    const KLVPOPUPPOS at{d->outer.left,
                         static_cast<int16_t>(d->outer.top > 0 ? d->outer.top - 1 : d->outer.top)};
    const uint32_t result = KlvPopupList(KLVHWND_DESKTOP, window, &at, d->title, helpId,
                                         KLVPL_MOVEABLE, d->clientColour, d->borderColour, list);
    // The popup is modal, so the window may be gone or hold another list when it returns. Both are
    // checked again before anything is notified or painted.
    if ((b = BoxOf(window, &d)) == nullptr || b->list != list) return KLV_OK;
    Box x{window, *d, *b, *list};
    // CHOSEN is sent only when the popup was not cancelled. CHANGED is sent in either case.
    if (result != KLVPL_CANCEL) x.Notify(KLVLN_CHOSEN);
    x.Notify(KLVLN_CHANGED);
    Repaint(window);
    return KLV_OK;
}

uint32_t DropDownKey(Box &x, uint32_t key) {
    KLVSELECTLIST &list = x.list;
    const bool marks = list.marks != nullptr;
    // Kept so that CHANGED and a repaint happen only when the current item really moved.
    const uint32_t before = list.current;
    switch (key) {
    case KLVK_ENTER:
        // With ENTERPOPUP, Enter opens the list; otherwise it reports the current item as chosen
        // without opening it.
        if (x.d.style & ENTERPOPUP) return OpenDropDown(x.window);
        x.Notify(KLVLN_CHOSEN);
        return KLV_OK;
    case KLVK_ALT_ENTER:
    case KLVK_MENU:
        return OpenDropDown(x.window);
    case KLVK_UP:
    case KLVK_DOWN: {
        // In a closed selector with marks, arrows, Home, End and the page keys do nothing.
        if (marks) return KLV_OK;
        const bool wrap = (x.d.style & WRAPAROUND) != 0;
        // A current index out of range starts the walk at 0.
        const uint32_t start = list.current < list.count ? list.current : 0;
        uint32_t at = start;
        // Walks one way, wrapping only with WRAPAROUND. It stops at the first available item, at
        // an end when there is no wrap, or back at the start. For example, with 4 items, current 3
        // and Down: without wrap it stops at 3; with wrap it lands on 0.
        for (;;) {
            if (key == KLVK_UP) {
                if (at == 0 && !wrap) break;
                at = at == 0 ? list.count - 1 : at - 1;
            } else {
                if (at + 1 >= list.count && !wrap) break;
                at = at + 1 >= list.count ? 0 : at + 1;
            }
            if (at == start || Available(x.Status(at))) break;
        }
        // Never settle on an unavailable item: without one to go to, stay.
        if (Available(x.Status(at))) list.current = at;
        break;
    }
    case KLVK_HOME:
    case KLVK_PGUP:
        if (marks) return KLV_OK;
        list.current = 0;
        break;
    case KLVK_END:
    case KLVK_PGDN:
        if (marks) return KLV_OK;
        // Safe to subtract: Key has already refused empty lists.
        list.current = list.count - 1;
        break;
    default:
        if (key >= 32 && key <= 255 && key != 127) {
            // Printable bytes are passed to KlvListFindHotKey upper-cased, so 'q' and 'Q' act
            // alike.
            const uint32_t upper = key >= 'a' && key <= 'z' ? key - ('a' - 'A') : key;
            KlvListFindHotKey(&list, upper);
            break;
        }
        return KLVE_NOTHANDLED;
    }
    if (list.current != before) {
        x.Notify(KLVLN_CHANGED);
        Repaint(x.window);
    }
    return KLV_OK;
}

// ---- menu heading ----------------------------------------------------------------

uint32_t OpenPullDown(KLVHANDLE window) {
    KLVWINDOW *d = nullptr;
    KLVLISTBOX *b = BoxOf(window, &d);
    if (b == nullptr || b->list == nullptr) return KLV_OK;
    KLVSELECTLIST *list = b->list;
    const uint16_t id = KlvQueryWindowUShort(window, KLVW_ID);
    // A pull-down opens at the heading's own top-left corner, with KEEPROW and fixed colours.
    const KLVPOPUPPOS at{d->outer.left, d->outer.top};
    const uint32_t result = KlvPopupList(KLVHWND_DESKTOP, window, &at, "", d->helpId,
                                         KLVPL_MOVEABLE | KLVPL_KEEPROW, 153, 163, list);
    // Checked again after the modal popup, because the heading may have been destroyed meanwhile.
    if (KlvValidateHandle(window, nullptr) == nullptr) return KLV_OK;
    const KLVHANDLE owner = KlvQueryWindow(window, KLVQW_OWNER);
    // A chosen entry reaches the owner as WM_MENUSELECT, with the entry's result in mp1 and the
    // heading id in mp2.
    if (result != KLVPL_CANCEL && owner != 0) KlvPostMsg(owner, WM_MENUSELECT, result, id);
    // The bar record is the bar canvas's creation parameter.
    auto *bar = KlvQueryWindowUShort(owner, KLVW_ID) == KLVID_MENUBAR
                    ? reinterpret_cast<KLVMENUBAR *>(KlvQueryWindowPtr(owner, 1))
                    : nullptr;
    // The heading is remembered as the bar's default whether or not the popup was cancelled. For
    // example, id KLVID_HEADING + 2 on a bar of 5 headings sets defaultHeading to 2.
    if (bar != nullptr && id >= KLVID_HEADING && id - KLVID_HEADING < bar->count)
        bar->defaultHeading = id - KLVID_HEADING;
    return KLV_OK;
}

uint32_t HeadingKey(Box &x, uint32_t key) {
    switch (key) {
    case KLVK_ENTER:
    case KLVK_ALT_ENTER:
    case KLVK_UP:
    case KLVK_DOWN:
        return OpenPullDown(x.window);
    case KLVK_LEFT:
    case KLVK_RIGHT: {
        // Left and Right move the focus to the previous or next focusable window. Nothing happens
        // when there is none, or only this one.
        const KLVHANDLE next =
            key == KLVK_LEFT ? KlvPrevFocusWindow(x.window, 0) : KlvNextFocusWindow(x.window, 0);
        if (next != 0 && next != x.window) KlvSetFocus(next);
        return KLV_OK;
    }
    case KLVK_F10:
    case KLVK_SHIFT_F10:
    case KLVK_MENU: {
        const KLVHANDLE owner = x.Owner();
        // These keys leave the menu: the owner gets WM_MENUEND with the cancel result.
        if (owner != 0) KlvPostMsg(owner, WM_MENUEND, KLVPL_CANCEL, 0);
        return KLV_OK;
    }
    default:
        return KLVE_NOTHANDLED;
    }
}

// ---- plain list ------------------------------------------------------------------

// One step down (or up); true when it wrapped to the other end.
bool Step(Box &x, bool down) {
    KLVSELECTLIST &list = x.list;
    const uint32_t visible = x.Visible();
    if (down) {
        // Down first moves within the page while a next row and a next item both exist. Otherwise
        // it asks the list to scroll.
        const uint32_t row = static_cast<uint32_t>(x.box.cursorRow);
        if (row + 1 < visible && list.top + row + 1 < list.count) {
            x.box.cursorRow++;
            return false;
        }
        if (KlvListScrollDown(&list) != KLVL_REFUSED) return false;
        // When scrolling is refused, a one-line list still advances by setting the top while items
        // remain below. In every other case it wraps to the first item and reports the wrap.
        if (list.top + visible < list.count && visible < 2) {
            KlvListSetTop(&list, list.top + 1); // one visible line: the list scrolls by setting
            return false;
        }
        KlvListSetTop(&list, 0);
        x.box.cursorRow = 0;
        return true;
    }
    if (x.box.cursorRow > 0) {
        x.box.cursorRow--;
        return false;
    }
    // Mirrors the downward case: scroll, step a one-line list by setting the top, or wrap to the
    // last page.
    if (KlvListScrollUp(&list) != KLVL_REFUSED) return false;
    if (list.top > 0 && visible < 2) {
        KlvListSetTop(&list, list.top - 1);
        return false;
    }
    x.LastPage();
    return true;
}

void Move(Box &x, bool down) {
    const uint32_t start = x.Index();
    // Repeats steps to pass over passive items. It stops after one step in a list with marks, on a
    // wrap (even onto a passive item), on a non-passive item, or back at the start.
    for (;;) {
        const bool wrapped = Step(x, down);
        if (x.list.marks != nullptr || wrapped) break;
        if (!Passive(x.Status(x.Index())) || x.Index() == start) break;
    }
}

void Found(Box &x, uint32_t index) {
    x.Show(index);
    // In a list with marks, current is left alone; the cursor only moves.
    if (x.list.marks == nullptr) x.list.current = index;
}

// What a typed character did.
enum class Typed { Owner, Done, Chosen, NoMatch };

Typed TypedChar(Box &x, uint32_t key) {
    KLVSELECTLIST &list = x.list;
    // Lists fed by a provider do neither searching nor hot keys; their typed keys belong to the
    // owner.
    if (list.provider != nullptr) return Typed::Owner;
    if (list.flags & KLVLB_INCSEARCH) {
        char typed[5];
        // KlvKeyText writes the key's text (up to 4 bytes and a 0). A result of 0 means the key
        // has no text.
        if (KlvKeyText(key, typed) == 0) return Typed::Owner;
        const std::string c = typed;
        std::string &search = Search();
        // A character that would bring the search to KLV_SEARCH_SIZE is dropped, yet still
        // reported as Done.
        if (search.size() + c.size() >= KLV_SEARCH_SIZE) return Typed::Done;
        search += c;
        // The first item whose text starts with the extended search wins. With "it" already typed,
        // 'e' makes "ite" and jumps to the first "Item ..." line.
        for (uint32_t i = 0; i < list.count; i++) {
            const KLVLISTITEM *item = x.Item(i);
            if (item != nullptr && StartsWith(item->text, search)) {
                Found(x, i);
                SyncSearch();
                return Typed::Done;
            }
        }
        // Without a match, the character is removed again, so the search stays as it was.
        search.resize(search.size() - c.size());
        SyncSearch();
        return Typed::NoMatch;
    }
    // Hot keys are single bytes of the item texts.
    if (key > 255) return Typed::Done;
    const unsigned char typed = Fold(static_cast<unsigned char>(key));
    for (uint32_t i = 0; i < list.count; i++) {
        const KLVLISTITEM *item = x.Item(i);
        // hotKeyPos is a 1-based byte position. strnlen confirms the text reaches it before the
        // byte is read.
        if (item == nullptr || item->text == nullptr || item->hotKeyPos == 0) continue;
        if (strnlen(item->text, item->hotKeyPos) < item->hotKeyPos) continue;
        const unsigned char hot = static_cast<unsigned char>(item->text[item->hotKeyPos - 1]);
        if (Fold(hot) != typed) continue;
        Found(x, i);
        // The first matching item is shown even when it is unavailable, but only an available one
        // is reported as Chosen.
        if ((x.d.style & HOTKEYCHOOSES) && Available(x.Status(i))) return Typed::Chosen;
        return Typed::Done;
    }
    return Typed::Done;
}

uint32_t PlainKey(Box &x, uint32_t key) {
    KLVSELECTLIST &list = x.list;
    const bool marks = list.marks != nullptr;
    bool changed = false;
    bool chosen = false;
    switch (key) {
    case KLVK_ENTER:
    case KLVK_RIGHT:
    case KLVK_UP:
    case KLVK_DOWN:
    case KLVK_HOME:
    case KLVK_END:
    case KLVK_PGUP:
    case KLVK_PGDN:
        // Navigation keys end any running search before they act.
        ClearSearch();
        break;
    default:
        break;
    }
    // Alt+letter also ends the search and is then handled as the plain letter, through the
    // typed-character branch.
    if (const char letter = AltLetter(key)) {
        ClearSearch();
        key = static_cast<uint32_t>(letter);
    }
    switch (key) {
    case KLVK_ENTER:
    case KLVK_RIGHT: {
        // In a list with marks, Enter or Right reports the marked set as chosen.
        if (marks) {
            x.Notify(KLVLN_CHOSEN);
            break;
        }
        const KLVLISTITEM *item = x.Item(x.Index());
        const bool submenu = item != nullptr && (item->flags & KLVIF_SUBMENU);
        // Right is left to the caller unless the item opens a submenu and the option number of 'M'
        // is even.
        if (key == KLVK_RIGHT && (!submenu || (KloOptionNumber(KLO_FIRST, 'M', nullptr, 0) & 1)))
            return KLVE_NOTHANDLED;
        if (item == nullptr) break;
        // Enter on an unavailable item shows a notice; Right on an unavailable submenu does
        // nothing.
        if (Available(item->flags))
            x.Notify(KLVLN_CHOSEN);
        else if (key == KLVK_ENTER)
            KlvNotice(x.window, KLV_DISABLED_HELP, KLV_DISABLED_TEXT);
        break;
    }
    case ' ':
        // In a list that searches as typed, a blank that continues the search
        // text is part of it ("Item 4"); otherwise it marks.
        if ((list.flags & KLVLB_INCSEARCH) && list.provider == nullptr &&
            TypedChar(x, key) == Typed::Done) {
            changed = true;
        } else if (marks) {
            // Reached when a blank does not continue the search (NoMatch, or no search at all) in
            // a list with marks. Without marks or a search, a blank changes nothing.
            KlvListSelect(&list, x.Index(), KLVL_TOGGLE, KLVIF_CHECKED);
            changed = true;
        }
        break;
    case KLVK_DOWN:
    case KLVK_UP:
        Move(x, key == KLVK_DOWN);
        changed = true;
        break;
    case KLVK_HOME:
        KlvListSetTop(&list, 0);
        x.box.cursorRow = 0;
        changed = true;
        break;
    case KLVK_END:
        x.LastPage();
        changed = true;
        break;
    case KLVK_PGUP:
        // Page Up first goes to the page's top row, then moves back a page, clamped at 0. For
        // example, top 12 with 5 visible becomes 7, and top 3 becomes 0.
        if (x.box.cursorRow != 0)
            x.box.cursorRow = 0;
        else if (list.top != 0)
            KlvListSetTop(&list, list.top > x.Visible() ? list.top - x.Visible() : 0);
        changed = true;
        break;
    case KLVK_PGDN:
        // Page Down first goes to the page's last row, or to the last item on a short list, and
        // then advances the top a page while items remain. For example, with 12 items, 5 visible,
        // top 5 and row 4, the top becomes 10 and the clamp below moves the row to 1.
        if (static_cast<uint32_t>(x.box.cursorRow) + 1 < x.Visible())
            x.box.cursorRow = static_cast<int16_t>(std::min(x.Visible(), list.count) - 1);
        else if (list.top + x.Visible() < list.count)
            KlvListSetTop(&list, list.top + x.Visible());
        changed = true;
        break;
    case KLVK_BACKSPACE: {
        std::string &search = Search();
        if (!search.empty())
            search.resize(KlvTextPrevChar(search.data(), search.size(), search.size()));
        SyncSearch();
        break;
    }
    case KLVK_CTRL_BACKSPACE:
        ClearSearch();
        break;
    default:
        // '<' and '>' are left to the caller, as are all other keys that are neither printable
        // bytes nor Unicode keys.
        if (((key >= 32 && key <= 255) || KL_KEY_IS_UNICODE(key)) && key != '<' && key != '>') {
            const Typed typed = TypedChar(x, key);
            if (typed == Typed::Owner) return KLVE_NOTHANDLED;
            chosen = typed == Typed::Chosen;
            changed = true;
            break;
        }
        return KLVE_NOTHANDLED;
    }
    if (changed) {
        // The cursor row never stands below the last item.
        if (list.count > 0 && x.Index() >= list.count)
            x.box.cursorRow =
                static_cast<int16_t>(list.count - 1 - std::min(list.top, list.count - 1));
        // In a list without marks, the current item follows the cursor.
        if (!marks) list.current = x.Index();
        x.Notify(KLVLN_CHANGED);
        // The frame too: its scroll indicators and count footer follow the list.
        KlvInvalidateWindow(x.window, 1, 1);
    }
    // CHOSEN is posted after CHANGED, so the owner receives the move first.
    if (chosen) x.Notify(KLVLN_CHOSEN);
    return KLV_OK;
}

uint32_t Key(KLVHANDLE window, uint32_t key) {
    KLVWINDOW *d = nullptr;
    KLVLISTBOX *b = BoxOf(window, &d);
    // A bad or foreign handle gives KLVE_HANDLE. An empty list is unhandled, so the helpers below
    // may assume at least one item.
    if (b == nullptr) return KLVE_HANDLE;
    if (b->list == nullptr || b->list->count == 0) return KLVE_NOTHANDLED;
    // Box gets the handle from the validated record rather than the one passed in.
    const KLVHANDLE h = KlvValidateHandle(window, nullptr)->handle;
    Box x{h, *d, *b, *b->list};
    // Read before dispatch; every key in a search list then refreshes the status text.
    const bool search = (b->list->flags & KLVLB_INCSEARCH) != 0;
    uint32_t result;
    if (d->style & MENUHEADING)
        result = HeadingKey(x, key);
    else if (d->style & DROPDOWN)
        result = DropDownKey(x, key);
    else
        result = PlainKey(x, key);
    if (search) ShowSearch();
    return result;
}

uint32_t ListKey(KLVHANDLE window, KLVWINREC *, uint32_t key) {
    // Adapts the class key-handler signature to the public entry point; the record is not needed.
    return KlvListBoxKey(window, key);
}

// ---- messages, clicks, indicators ---------------------------------------------------

uint32_t ListMessage(KLVHANDLE, KLVWINREC *record, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    KLVWINDOW *d = record->data;
    auto *b = static_cast<KLVLISTBOX *>(d->control);
    if (b == nullptr || b->list == nullptr) return KLVE_NOTHANDLED;
    KLVSELECTLIST *list = b->list;
    const bool heading = (d->style & MENUHEADING) != 0;
    switch (message) {
    case WM_SIZE:
        if (!heading && !(d->style & DROPDOWN)) {
            // Only plain lists take their visible rows from the client height; client top 2 and
            // bottom 9 give 8. Unhandled is returned so that default processing still runs.
            const int rows = d->client.bottom - d->client.top + 1;
            list->visible = rows > 0 ? static_cast<uint32_t>(rows) : 0;
        }
        return KLVE_NOTHANDLED;
    case WM_SETFOCUS: {
        const KLVHANDLE h = record->handle;
        // A nonzero mp1 means the focus is being gained.
        if (mp1) {
            if (heading) {
                KlvPostMsg(KLVHWND_DESKTOP, WM_SETFOOTER, reinterpret_cast<uintptr_t>(d->footer),
                           0);
                const uint16_t flags = KlvQueryWindowUShort(h, KLVW_FLAGS);
                // OPENONFOCUS opens the pull-down by posting Alt+Enter, unless the window is
                // active. A set NOAUTOOPEN flag suppresses one such opening and is cleared.
                if ((d->style & OPENONFOCUS) && !(flags & KLVF_ACTIVE)) {
                    if (flags & KLVF_NOAUTOOPEN)
                        KlvSetWindowUShort(h, KLVW_FLAGS,
                                           static_cast<uint16_t>(flags & ~KLVF_NOAUTOOPEN));
                    else
                        KlvPostMsg(h, WM_CHAR, 0, KLVK_ALT_ENTER);
                }
            } else {
                const KLVHANDLE owner = KlvQueryWindow(h, KLVQW_OWNER);
                if (owner != 0 && owner != h)
                    KlvPostMsg(owner, WM_CONTROL, KlvQueryWindowUShort(h, KLVW_ID) + KLVLN_FOCUS,
                               reinterpret_cast<uintptr_t>(list));
            }
        } else {
            KlvPostMsg(KLVHWND_DESKTOP, WM_SETFOOTER, 0, 0);
        }
        // Any focus change, in or out, drops a running search and its status text.
        if ((list->flags & KLVLB_INCSEARCH) && KlvAnchor.listSearch[0] != 0) {
            KlvScrollStatusText("", 0);
            ClearSearch();
        }
        // Posted so that the focused look is redrawn on gaining or losing the focus.
        KlvPostMsg(h, WM_PAINT, 0, 0);
        return 0;
    }
    case WM_HELP: {
        if (heading || list->provider != nullptr) return KLVE_NOTHANDLED;
        Box x{record->handle, *d, *b, *list};
        const KLVLISTITEM *item = x.Item(x.Index());
        if (item == nullptr) return KLVE_NOTHANDLED;
        // Help id 2 passes the request on to the owner. Help id 0 falls back to the item's value
        // as its help id.
        if (item->helpId == 2) {
            const KLVHANDLE owner = x.Owner();
            if (owner != 0) KlvPostMsg(owner, WM_HELP, mp1, mp2);
            return 0;
        }
        KlvShowHelp(record->handle, item->helpId != 0 ? item->helpId : item->value);
        return 0;
    }
    default:
        return KLVE_NOTHANDLED;
    }
}

uint32_t ClickList(KLVHANDLE window, KLVWINREC *record, int16_t row, int16_t column,
                   uint32_t stage) {
    KLVWINDOW *d = record->data;
    if (stage == KLVCLICK_BEFORE) {
        // In the before stage only headings act: they record their id as the heading to return to
        // and send the Menu key to the focused window.
        if (!(d->style & MENUHEADING)) return KLVE_NOTHANDLED;
        KlvAnchor.returnHeading = KlvQueryWindowUShort(window, KLVW_ID);
        KlvPostMsg(KlvQueryFocus(), WM_CHAR, 0, KLVK_MENU);
        return 0;
    }
    auto *b = static_cast<KLVLISTBOX *>(d->control);
    if (b == nullptr || b->list == nullptr || b->list->count == 0) return KLVE_NOTHANDLED;
    const int width = d->client.right - d->client.left + 1;
    if (d->style & DROPDOWN) {
        // Only the columns beyond width - 3 (columns 18 and 19 of a width of 20) open the list.
        // Other clicks on a drop-down do nothing.
        if (column > width - 2 - 1) KlvPostMsg(window, WM_CHAR, 0, KLVK_ALT_ENTER);
        return 0;
    }
    // Negative rows are outside the client area and are ignored.
    if (row < 0) return 0;
    Box x{window, *d, *b, *b->list};
    const uint32_t index = b->list->top + static_cast<uint32_t>(row);
    if (index >= b->list->count) return 0;
    // The clicked item becomes the cursor item and is selected; then Enter is posted, so one click
    // also chooses it.
    b->cursorRow = row;
    KlvListSelect(b->list, index, KLVL_SET, 0);
    x.Notify(KLVLN_CHANGED);
    KlvInvalidateWindow(window, 0, 0);
    KlvPostMsg(window, WM_CHAR, 0, KLVK_ENTER);
    return 0;
}

uint32_t MoreQuery(KLVHANDLE, KLVWINREC *record) {
    const KLVWINDOW *d = record->data;
    const auto *b = static_cast<const KLVLISTBOX *>(d->control);
    if (b == nullptr || b->list == nullptr || (d->style & (MENUHEADING | DROPDOWN))) return 0;
    const KLVSELECTLIST *list = b->list;
    const int rows = d->client.bottom - d->client.top + 1;
    // The rows actually shown are the smaller of visible and the client rows. For example, with
    // top 0, 12 items and 8 rows, only BELOW is set.
    const uint32_t shown =
        rows > 0 ? std::min<uint32_t>(list->visible, static_cast<uint32_t>(rows)) : 0;
    uint32_t more = 0;
    if (list->top != 0) more |= KLVMORE_ABOVE;
    if (list->top + shown < list->count) more |= KLVMORE_BELOW;
    return more;
}

// ---- painting ------------------------------------------------------------------------

uint8_t Pick(uint8_t override, int fallback) {
    // A nonzero override colour wins over the computed fallback.
    return override != 0 ? override : static_cast<uint8_t>(fallback);
}

void PaintDropDown(KLVHANDLE window, const KLVWINDOW &d, const KLVLISTBOX &b, int width) {
    const bool focused = KlvQueryFocus() == window;
    const KLVSELECTLIST *list = b.list;
    // Text appears only for a list without marks whose current item is in range. A provider list
    // leaves item null and shows an empty line.
    if (list != nullptr && list->marks == nullptr && list->current < list->count) {
        const KLVLISTITEM *item = nullptr;
        if (list->provider == nullptr && list->current < list->capacity)
            item = list->items[list->current];
        std::string text = item != nullptr && item->text != nullptr ? item->text : "";
        // Cut to at most 4 bytes a column, then measured in columns and padded, so that the text
        // fills exactly width columns.
        const size_t cut = KlvTextCut(text.c_str(), text.size(), static_cast<size_t>(width) * 4);
        text.resize(cut);
        const int columns = KlvTextColumns(text.c_str(), 0, text.size());
        if (columns < width) text.append(static_cast<size_t>(width - columns), ' ');
        KlvWinWriteTextAttr(window, 0, 0, text.c_str(), Pick(d.clientColour, focused ? 184 : 183));
    }
    // The last column gets a code-page-437 glyph, or 'V' otherwise.
    const char arrow[2] = {KlvAnchor.codePage == 437 ? '\x12' : 'V', 0};
    KlvWinWriteTextAttr(window, 0, static_cast<int16_t>(width - 1), arrow,
                        Pick(b.colours[1], focused ? 194 : 193));
}

void PaintItem(KLVHANDLE window, const Box &x, int row, uint32_t index, int width, int shift,
               bool underCursor) {
    const KLVLISTITEM *item = x.Item(index);
    const uint8_t status = x.Status(index);
    const uint8_t *c = x.box.colours;
    // Separators are drawn across the row by KlvPaintSeparator and take no mark or text.
    if (item != nullptr && (item->flags & KLVIF_SEPARATOR)) {
        KlvPaintSeparator(window, static_cast<int16_t>(row),
                          static_cast<uint8_t>((underCursor ? 116 : 115) + shift));
        return;
    }
    const bool available = Available(status);
    uint8_t text;
    // Each colour is a palette number moved by shift, unless the list's colours slot for it is
    // set. Available text off the cursor has no override slot.
    if (available)
        text = underCursor ? Pick(c[0], 108 + shift) : static_cast<uint8_t>(107 + shift);
    else
        text = underCursor ? Pick(c[6], 114 + shift) : Pick(c[7], 113 + shift);
    const uint8_t hot = underCursor ? Pick(c[2], 110 + shift) : Pick(c[3], 109 + shift);
    uint8_t marker = underCursor ? Pick(c[4], 112 + shift) : Pick(c[5], 111 + shift);
    const bool cp437 = KlvAnchor.codePage == 437;
    char mark[2] = {' ', 0};
    // Column 0 shows the check or star mark. A blank mark under the cursor takes the text colour,
    // so the highlight spans the whole row.
    if (status & KLVIF_CHECKED)
        mark[0] = cp437 ? '\xFB' : '+';
    else if (status & KLVIF_STARRED)
        mark[0] = '*';
    else if (underCursor)
        marker = text;
    KlvWinWriteTextAttr(window, static_cast<int16_t>(row), 0, mark, marker);
    if (width <= 1) return;
    const char *t = item != nullptr && item->text != nullptr ? item->text : "";
    const size_t length = strlen(t);
    // The text starts in column 1 and is cut and padded to width - 1 columns.
    std::string line(t, KlvTextCut(t, length, static_cast<size_t>(width - 1) * 4));
    const int columns = KlvTextColumns(line.c_str(), 0, line.size());
    if (columns < width - 1) line.append(static_cast<size_t>(width - 1 - columns), ' ');
    KlvWinWriteTextAttr(window, static_cast<int16_t>(row), 1, line.c_str(), text);
    // The hot-key character is drawn again in its colour, using all of its bytes (at least 1). Its
    // column is 1 plus the columns before it: hotKeyPos 3 in "Save" gives column 3.
    if (item != nullptr && item->hotKeyPos > 0 && item->hotKeyPos <= length) {
        const size_t p = item->hotKeyPos - 1u;
        const size_t n = std::max<size_t>(KlvTextCharBytes(t, length, p), 1);
        const std::string hotText(t + p, n);
        const int column = 1 + KlvTextColumns(t, 0, p);
        if (column < width)
            KlvWinWriteTextAttr(window, static_cast<int16_t>(row), static_cast<int16_t>(column),
                                hotText.c_str(), hot);
    }
}

uint32_t PaintList(KLVHANDLE window, KLVWINREC *record) {
    KLVWINDOW &d = *record->data;
    auto *b = static_cast<KLVLISTBOX *>(d.control);
    const int width = d.client.right - d.client.left + 1;
    const int height = d.client.bottom - d.client.top + 1;
    // Nothing is painted without a record or for impossible sizes. Headings are not painted by
    // this class painter at all.
    if (b == nullptr || width < 0 || height < -1) return 0;
    if (d.style & MENUHEADING) return 0;
    if (d.style & DROPDOWN) {
        if (width > 0 && height > 0) PaintDropDown(window, d, *b, width);
        return 0;
    }
    // clientColour moves the whole palette relative to 107; 0 leaves it as it is.
    const int shift = d.clientColour != 0 ? d.clientColour - 107 : 0;
    const bool focused = KlvQueryFocus() == window;
    KLVSELECTLIST *list = b->list;
    if (width > 0) {
        for (int row = 0; row < height; row++) {
            const uint32_t index = list != nullptr ? list->top + static_cast<uint32_t>(row) : 0;
            if (list != nullptr && index < list->count) {
                Box x{window, d, *b, *list};
                // The cursor row is highlighted only while the box has the focus. Rows past the
                // last item are blanked.
                PaintItem(window, x, row, index, width, shift, focused && row == b->cursorRow);
            } else {
                const std::string blank(static_cast<size_t>(width), ' ');
                KlvWinWriteTextAttr(window, static_cast<int16_t>(row), 0, blank.c_str(),
                                    static_cast<uint8_t>(107 + shift));
            }
        }
    }
    if (d.style & COUNTFOOTER) {
        if (list != nullptr) {
            const bool position = focused && list->count > 0;
            // Lists with marks show the marked count; others show the 1-based current item. The
            // position flag is set only when focused and not empty.
            const uint32_t at = list->marks != nullptr ? list->marked : list->current + 1;
            KlvSetCountFooter(window, at, list->count, position ? 1 : 0);
        } else {
            KlvSendMsg(window, WM_SETFOOTER, reinterpret_cast<uintptr_t>(""), 0);
        }
    }
    return 0;
}

// Reads the text of the menu-bar record whose address is given; 0 gives null.
const char *MenuBarText(uintptr_t record) {
    return record != 0 ? reinterpret_cast<const KLVMENUBAR *>(record)->text : nullptr;
}

} // namespace

namespace klvdlg {

// Installs the list-box class's painter, key, click, message and more-query handlers, sets the
// menu-bar text query, and then sets up popup clicks.
void SetupListBoxes() {
    KlvSetClassPainter(KLVC_LISTBOX, PaintList);
    KlvSetClassKeyHandler(KLVC_LISTBOX, ListKey);
    KlvSetClassClickHandler(KLVC_LISTBOX, ClickList);
    KlvSetClassMsgHandler(KLVC_LISTBOX, ListMessage);
    KlvSetClassMoreQuery(KLVC_LISTBOX, MoreQuery);
    KlvSetMenuBarTextQuery(MenuBarText);
    SetupPopupClicks();
}

} // namespace klvdlg

uint32_t KlvListBoxKey(KLVHANDLE window, uint32_t key) {
    return Key(window, key);
}

int32_t KlvIsAccelKey(uint32_t key) {
    struct Range {
        uint32_t first, last;
    };
    static constexpr Range kNavigation[] = {
        {4, 5},     {8, 13},    {18, 18},   {27, 59},   {61, 61},
        {63, 254},  {271, 271}, {297, 297}, {309, 309}, {327, 339},
        {364, 364}, {367, 369}, {371, 375}, {388, 390}, {395, 431},
    };
    // The ranges are tested in turn. A key inside any of them gives 0, and every other key gives
    // 1.
    for (const Range &r : kNavigation) {
        if (key >= r.first && key <= r.last) return 0;
    }
    return 1;
}
