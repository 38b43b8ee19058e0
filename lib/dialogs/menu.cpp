// Popup lists (pull-downs, submenus, drop-down and history popups) and the
// menu bar: placement, the modal loops and what their procedures do with the
// list boxes' notifications and the keys the list boxes hand on.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "console/klscreen.h"
#include "dialogs/klvcontrols.h"
#include "dialogs/klvmenu.h"
#include "output/klprompt.h"
#include "windows/klvclass.h"
#include "windows/klvtext.h"

namespace {

// Part of every popup canvas's style; the click hook knows popups by the canvas class together
// with the KLV_CANVAS_POPUP style bit.
constexpr uint32_t kPopupCanvasBit = 0x20000000u;
// Set only on a submenu's canvas; PopupProc reads it so that Left closes a submenu alone, while a
// pull-down also hands Left on to its owner.
constexpr uint32_t kSubmenuCanvasBit = 0x10000000u;
constexpr uint32_t kPopupCanvasStyle = VISIBLE | DISABLED | SAVEBITS | SYNCPAINT | kPopupCanvasBit;
constexpr uint32_t kPopupListStyle = TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES |
                                     VISIBLE | NOTABFOCUS | SYNCPAINT | HOTKEYCHOOSES;
constexpr uint32_t kBarStyle = VISIBLE | DISABLED | SAVEBITS | MOVEABLE | SYNCPAINT;
constexpr uint32_t kHeadingStyle = TITLEBORDER | VISIBLE | SYNCPAINT | MENUHEADING;
constexpr uint8_t kBarColour = 179;
constexpr uint8_t kBarBorder = 171;
constexpr uint8_t kHeadingTitle = 181;
constexpr uint8_t kHeadingActiveTitle = 182;

// Filled in by Chosen with the item's text when an item marked as a submenu has no list behind it.
const char kNoSubmenu[] =
    "Dynamic submenu for '%s'\nhas not been created yet!  This is a program bug.\n\nPlease "
    "report this to your support contact for this software";

// An all-zero rectangle when the window has no data, so the width and height derived from it come
// out as 1.
KLVRECT ClientOf(KLVHANDLE window) {
    KLVRECT rect{};
    if (const KLVWINDOW *d = KlvQueryWindowData(window)) rect = d->client;
    return rect;
}

int32_t Columns(const char *text) {
    return text != nullptr ? KlvTextColumns(text, 0, strlen(text)) : 0;
}

// With a provider, items holds only the rows in view (visible, capped at capacity); otherwise it
// holds the first count items. Null slots are skipped, and a null items array gives 0.
int32_t LongestItem(const KLVSELECTLIST *list) {
    int32_t longest = 0;
    if (list->items == nullptr) return 0;
    const uint32_t slots = list->provider != nullptr ? std::min(list->visible, list->capacity)
                                                     : std::min(list->count, list->capacity);
    for (uint32_t i = 0; i < slots; i++) {
        if (const KLVLISTITEM *item = list->items[i])
            longest = std::max(longest, Columns(item->text));
    }
    return longest;
}

// Null when the popup has no list pointer stored in its slot 1.
KLVSELECTLIST *PopupList(KLVHANDLE popup) {
    return reinterpret_cast<KLVSELECTLIST *>(KlvQueryWindowPtr(popup, 1));
}

// The item the popup's list stands on.
KLVLISTITEM *CurrentItem(KLVHANDLE popup) {
    KLVSELECTLIST *list = PopupList(popup);
    KLVHANDLE box = KlvWindowFromId(popup, KLVID_POPUP);
    const KLVWINDOW *d = box != 0 ? KlvQueryWindowData(box) : nullptr;
    if (list == nullptr || d == nullptr || d->control == nullptr || list->items == nullptr)
        return nullptr;
    const auto *b = static_cast<const KLVLISTBOX *>(d->control);
    const uint32_t index = list->top + static_cast<uint32_t>(std::max<int16_t>(b->cursorRow, 0));
    if (index >= list->count) return nullptr;
    if (list->provider != nullptr) {
        const uint32_t slot = index - list->top;
        return slot < std::min(list->visible, list->capacity) ? list->items[slot] : nullptr;
    }
    return index < list->capacity ? list->items[index] : nullptr;
}

// The desktop copies the footer at once: nothing keeps a pointer into the list.
void Footer(const char *text) {
    KlvSendMsg(KLVHWND_DESKTOP, WM_SETFOOTER, reinterpret_cast<uintptr_t>(text), 0);
}

// The submenu opens one column inside the popup's right outer edge, on the cursor's row. Example:
// outer right 40, top 5 and cursorRow 2 give column 39, row 7. This runs a nested modal loop and
// returns its result.
uint32_t OpenSubmenu(KLVHANDLE popup, KLVLISTITEM *item) {
    const KLVWINDOW *d = KlvQueryWindowData(popup);
    KLVSELECTLIST *list = PopupList(popup);
    if (d == nullptr || list == nullptr) return KLVPL_CANCEL;
    const KLVHANDLE box = KlvWindowFromId(popup, KLVID_POPUP);
    const KLVWINDOW *bd = KlvQueryWindowData(box);
    const int16_t row = bd != nullptr && bd->control != nullptr
                            ? static_cast<const KLVLISTBOX *>(bd->control)->cursorRow
                            : 0;
    const KLVPOPUPPOS at{static_cast<int16_t>(d->outer.right - 1),
                         static_cast<int16_t>(d->outer.top + row)};
    return KlvPopupList(KLVHWND_DESKTOP, popup, &at, "", item->helpId,
                        KLVPL_MOVEABLE | KLVPL_SUBMENU, d->clientColour, d->borderColour,
                        item->submenu);
}

// A plain item ends the popup with its value. A submenu item runs the submenu first and ends with
// the item's value plus the submenu's result, so value 200 and result 3 give 203.
void Chosen(KLVHANDLE popup) {
    KLVLISTITEM *item = CurrentItem(popup);
    if (item == nullptr) return;
    if (!(item->flags & KLVIF_SUBMENU)) {
        KlvDismissDlg(popup, item->value);
        return;
    }
    if (item->submenu == nullptr) {
        KlNotifyOwnerF(0, 0, popup, kNoSubmenu, item->text != nullptr ? item->text : "");
        return;
    }
    const uint32_t value = item->value;
    const uint32_t result = OpenSubmenu(popup, item);
    // The nested loop can end with this popup already destroyed (for example by the click hook),
    // so nothing more may touch it.
    if (KlvValidateHandle(popup, nullptr) == nullptr) return;
    if (result == KLVPL_CANCEL) {
        // The submenu's own footers replaced this popup's footer, so the footer of the item under
        // the cursor is shown again.
        if (KLVLISTITEM *again = CurrentItem(popup)) Footer(again->description);
        return;
    }
    KlvDismissDlg(popup, value + result);
}

uint32_t PopupProc(KLVHANDLE popup, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    const KLVWINDOW *d = KlvQueryWindowData(popup);
    if (d == nullptr) return KLVE_HANDLE;
    const KLVHANDLE owner = KlvQueryWindow(popup, KLVQW_OWNER);
    if (message == WM_CONTROL) {
        // The notification code travels in the high 16 bits of mp1.
        const uint32_t code = static_cast<uint32_t>(mp1) & 0xFFFF0000u;
        if (code == KLVLN_CHANGED || code == KLVLN_FOCUS) {
            const KLVLISTITEM *item = CurrentItem(popup);
            Footer(item != nullptr ? item->description : nullptr);
        } else {
            Chosen(popup);
        }
        return 0;
    }
    if (message != WM_CHAR) return KlvDefDlgProc(popup, message, mp1, mp2);
    const uint32_t key = static_cast<uint32_t>(mp2);
    switch (key) {
    // Left from a submenu closes only the submenu, whose loop hands control back to Chosen in the
    // pull-down.
    case KLVK_LEFT:
        KlvPostMsg(popup, WM_CLOSE, 0, 0);
        if (!(d->style & kSubmenuCanvasBit) && owner != 0) KlvPostMsg(owner, WM_CHAR, mp1, key);
        return 0;
    // Passed to the owner even from a submenu: the owning pull-down then handles the same key
    // here, closing in turn and handing it on.
    case KLVK_RIGHT:
    case KLVK_TAB:
    case KLVK_SHIFT_TAB:
        KlvPostMsg(popup, WM_CLOSE, 0, 0);
        if (owner != 0) KlvPostMsg(owner, WM_CHAR, mp1, key);
        return 0;
    case KLVK_F10:
    case KLVK_SHIFT_F10:
    case KLVK_MENU:
        KlvPostMsg(popup, WM_CLOSE, 0, 0);
        if (owner != 0) KlvPostMsg(owner, WM_CHAR, 2, key);
        return 0;
    // F11 is swallowed while a popup is open.
    case KLVK_F11:
        return 0;
    // Ctrl-D ends the popup with KLVPL_DELETE only when the list allows it; otherwise the key goes
    // on to the default handling.
    case KLVK_CTRL_D:
        if (const KLVSELECTLIST *list = PopupList(popup);
            list != nullptr && (list->flags & KLVLB_CTRLD)) {
            KlvDismissDlg(popup, KLVPL_DELETE);
            return 0;
        }
        break;
    default:
        break;
    }
    if (KlvIsAccelKey(key) && !KlvIsMinimized(popup, 0) && !KlvIsMinimized(popup, 1)) {
        // The menu ends first, so the application gets the key with no menu open.
        KlvPostMsg(popup, WM_CLOSE, 0, 0);
        if (owner != 0) {
            KlvPostMsg(owner, WM_CHAR, 1, KLVK_F10);
            KlvSendMsg(owner, WM_CHAR, mp1, key);
        }
        return 0;
    }
    return KlvDefDlgProc(popup, message, mp1, mp2);
}

// ---- menu bar ----------------------------------------------------------------------

unsigned char Fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

uint32_t BarProc(KLVHANDLE barWindow, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    auto *bar = reinterpret_cast<KLVMENUBAR *>(KlvQueryWindowPtr(barWindow, 1));
    switch (message) {
    case WM_MENUEND:
        // The return heading is used once: it is cleared before the focus moves, and the bar stays
        // open on that heading instead of ending.
        if (KlvAnchor.returnHeading != 0) {
            const KLVHANDLE heading = KlvWindowFromId(barWindow, KlvAnchor.returnHeading);
            KlvAnchor.returnHeading = 0;
            if (heading != 0) {
                KlvSetFocus(heading);
                return 0;
            }
        }
        KlvDismissDlg(barWindow, static_cast<uint32_t>(mp1));
        return 0;
    case WM_MENUSELECT: {
        const KLVHANDLE owner = KlvQueryWindow(barWindow, KLVQW_OWNER);
        // The owner gets the chosen value as a menu command, and the bar ends with the same value.
        if (owner != 0) KlvPostMsg(owner, WM_COMMAND, mp1, KLVCMD_MENU);
        KlvDismissDlg(barWindow, static_cast<uint32_t>(mp1));
        return 0;
    }
    case WM_CHAR:
        break;
    default:
        return KlvDefDlgProc(barWindow, message, mp1, mp2);
    }
    const uint32_t key = static_cast<uint32_t>(mp2);
    // Alt-F9 and F12 are swallowed while the bar runs.
    if (key == KLVK_ALT_F9 || key == KLVK_F12) return 0;
    if (key == KLVK_F10 || key == KLVK_SHIFT_F10 || key == KLVK_MENU)
        return KlvDefDlgProc(barWindow, message, mp1, mp2);
    // Accelerators end the bar before anything else looks at them.
    if (KlvIsAccelKey(key)) {
        const KLVHANDLE owner = KlvQueryWindow(barWindow, KLVQW_OWNER);
        if (owner != 0) KlvPostMsg(owner, WM_CHAR, mp1, key);
        KlvDismissDlg(barWindow, 1);
        return 0;
    }
    // Only byte values from 28 to 255 other than the backquote are matched against the headings'
    // select keys.
    if (key <= 27 || key >= 256 || key == '`') return KlvDefDlgProc(barWindow, message, mp1, mp2);
    if (bar != nullptr) {
        // Heading windows carry the id KLVID_HEADING plus their index, as KlvMenuBar creates them,
        // and the first matching heading wins.
        for (uint32_t i = 0; i < bar->count && i < KLVMB_MAX_HEADINGS; i++) {
            const KLVMENUHEADING *h = bar->headings[i];
            if (h != nullptr && Fold(h->selectKey) == Fold(static_cast<unsigned char>(key))) {
                const KLVHANDLE heading =
                    KlvWindowFromId(barWindow, static_cast<uint16_t>(KLVID_HEADING + i));
                if (heading != 0) KlvSetFocus(heading);
                return 0;
            }
        }
    }
    if (const KLVHANDLE focus = KlvQueryFocus()) KlvPostMsg(focus, WM_CHAR, 0, KLVK_ALT_ENTER);
    return 0;
}

} // namespace

namespace {

// The hook that was installed before PopupProc's own hook; clicks this hook does not take are
// handed on to it.
KLVCLICKHOOK g_previousClickHook = nullptr;

// A click outside the popup whose list has the focus closes the popup, and
// the click goes again to what was clicked (a submenu closes first, then,
// when the click lies outside it too, its pull-down, and so on).
uint32_t PopupClickHook(KLVHANDLE window, uintptr_t mp1, uintptr_t mp2) {
    const KLVHANDLE focus = KlvQueryFocus();
    const KLVWINDOW *focusData = KlvQueryWindowData(focus);
    const KLVHANDLE popup = focus != 0 ? KlvQueryWindow(focus, KLVQW_OWNER) : 0;
    const KLVWINDOW *popupData = KlvQueryWindowData(popup);
    if (focusData != nullptr && focusData->klvClass == KLVC_LISTBOX && popupData != nullptr &&
        popupData->klvClass == KLVC_CANVAS && (popupData->style & KLV_CANVAS_POPUP) &&
        KlvValidateHandle(KlvAnchor.modalRoot, nullptr) == KlvValidateHandle(popup, nullptr) &&
        window != popup && !KlvIsDescendant(window, popup)) {
        // Sent rather than posted, so the popup is gone before the re-posted click arrives and the
        // hook checks it against the next popup out.
        KlvSendMsg(popup, WM_CLOSE, 0, 0);
        KlvPostMsg(window, WM_BUTTONDOWN, mp1, mp2);
        return 0;
    }
    return g_previousClickHook != nullptr ? g_previousClickHook(window, mp1, mp2) : KLVE_NOTHANDLED;
}

} // namespace

namespace klvdlg {

// Installing twice would make the hook its own predecessor and recurse without end; the check
// keeps the earlier predecessor.
void SetupPopupClicks() {
    const KLVCLICKHOOK current = KlvSetClickHook(PopupClickHook);
    if (current != PopupClickHook) g_previousClickHook = current;
}

} // namespace klvdlg

uint32_t KlvPopupList(KLVHANDLE parent, KLVHANDLE owner, const KLVPOPUPPOS *position,
                      const char *title, uint32_t helpId, uint32_t flags, uint8_t colour,
                      uint8_t borderColour, KLVSELECTLIST *list) {
    if (KlvAnchor.firstWindow == 0 || list == nullptr || position == nullptr) return KLVE_HANDLE;
    if (KlvValidateHandle(parent, nullptr) == nullptr) parent = KLVHWND_DESKTOP;
    const KLVRECT pc = ClientOf(parent);
    const int clientWidth = pc.right - pc.left + 1;
    const int clientHeight = pc.bottom - pc.top + 1;
    // The content width is the longest item plus a blank on each side, capped at the client width
    // minus two; the outer width and height each add two border cells.
    const int w = std::min(LongestItem(list) + 2, clientWidth - 2);
    const int W = w + 2;
    int H = static_cast<int>(std::min<uint32_t>(list->visible, 1000)) + 2;
    // The position becomes relative to the parent's client area, and the list starts one row below
    // the given row.
    int c = position->column - pc.left;
    int r = position->row - pc.top + 1;
    // Too far right: the list is set flush against the right edge. Example: client width 80, W 20
    // and c 70 give c 60. Unless KLVPL_KEEPROW is set, it also drops one row.
    if (c + W > clientWidth) {
        c = clientWidth - W;
        if (!(flags & KLVPL_KEEPROW)) r++;
    }
    if (c < 0) c = 0;
    // Too low: with room above, the list flips above the row (a submenu ends on its row, a
    // pull-down ends above it). Example: r 20 and H 10 give 11 for a submenu and 9 for a
    // pull-down. Without room above, the height is cut to five rows less than the screen and to
    // the client height, and the list is set against the bottom.
    if (r + H > clientHeight) {
        if (r > H) {
            r = (flags & KLVPL_SUBMENU) ? r - H + 1 : r - H - 1;
        } else {
            const int most = KlScreenRows() - 5;
            if (H >= most) H = most;
            H = std::min(H, clientHeight);
            r = clientHeight - 1 - H;
        }
    }
    if (r < 0) r = 0;
    // Three rows at least: one item between the two borders.
    if (H < 3) H = 3;
    // The list is told how many rows it really shows. Example: current 25, top 0 and visible 10
    // give top 16, so the current item sits on the last row.
    list->visible = static_cast<uint32_t>(H - 2);
    // The current item in view: on the first page when it fits there.
    if (list->marks == nullptr && list->current < list->count &&
        (list->current < list->top || list->current >= list->top + list->visible))
        KlvListSetTop(list, list->current >= list->visible ? list->current - list->visible + 1 : 0);

    uint32_t canvasStyle = kPopupCanvasStyle | SHADOW;
    if (flags & KLVPL_MOVEABLE) canvasStyle |= MOVEABLE;
    if (flags & KLVPL_SUBMENU) canvasStyle |= kSubmenuCanvasBit;
    KLVWINDOW data{};
    KlvSetupWindowData(static_cast<int16_t>(r), static_cast<int16_t>(c), static_cast<int16_t>(H),
                       static_cast<int16_t>(W), canvasStyle, helpId, ' ', ' ', colour, borderColour,
                       0, 0, 0, 0, nullptr, nullptr, &data);
    // The dialog starts with the focus on the list, which carries the same id as the canvas.
    data.dlgFocusId = KLVID_POPUP;
    const KLVHANDLE canvas =
        KlvCreateWindow(parent, KLVC_CANVAS, owner, KLVHWND_TOP, &data, nullptr);
    if (canvas == 0) return KLVE_MEMORY;
    KlvSetWindowUShort(canvas, KLVW_ID, KLVID_POPUP);

    // The list box record lives in this frame; the list window points at it through control, and
    // it is valid because this function returns only after KlvDlgBox does.
    KLVLISTBOX box{};
    box.list = list;
    // The cursor starts on the current item relative to top, and on row 0 when the list has marks
    // or current is out of range.
    box.cursorRow = list->marks == nullptr && list->current < list->count
                        ? static_cast<int16_t>(list->current - list->top)
                        : 0;
    uint32_t listStyle = kPopupListStyle;
    if (flags & KLVPL_MOVEABLE) listStyle |= HFOLLOW_ALL | VFOLLOW_ALL;
    KLVWINDOW listData{};
    KlvSetupWindowData(0, 0, static_cast<int16_t>(H), static_cast<int16_t>(W), listStyle, helpId,
                       ' ', ' ', colour, borderColour, 0, 0, 0, 0, title != nullptr ? title : "",
                       "", &listData);
    listData.control = &box;
    const KLVHANDLE listWindow =
        KlvCreateWindow(canvas, KLVC_LISTBOX, canvas, KLVHWND_TOP, &listData, KlvDefWindowProc);
    if (listWindow == 0) {
        KlvDestroyWindow(canvas);
        return KLVE_MEMORY;
    }
    // CurrentItem and OpenSubmenu find the list through this id.
    KlvSetWindowUShort(listWindow, KLVW_ID, KLVID_POPUP);

    // The owner is activated before the loop. The deactivation afterwards is posted only when the
    // owner still exists.
    if (owner != 0) KlvSendMsg(owner, WM_ACTIVATE, 1, 0);
    const uint32_t result =
        KlvDlgBox(parent, owner, PopupProc, canvas, reinterpret_cast<uintptr_t>(list));
    if (owner != 0 && KlvValidateHandle(owner, nullptr) != nullptr)
        KlvPostMsg(owner, WM_ACTIVATE, 0, 0);
    // Layout may have changed visible during the loop, so it is set back to the rows that were
    // shown.
    list->visible = static_cast<uint32_t>(H - 2);
    return result;
}

uint32_t KlvMenuBar(KLVHANDLE parent, KLVHANDLE owner, const KLVRECT *area, uint8_t selectKey,
                    uint32_t helpId, uint32_t flags, KLVMENUBAR *bar) {
    if (KlvAnchor.firstWindow == 0 || bar == nullptr) return KLVE_HANDLE;
    if (KlvValidateHandle(parent, nullptr) == nullptr) parent = KLVHWND_DESKTOP;
    const KLVRECT pc = ClientOf(parent);
    int row = 0;
    int column = 0;
    // Without an area the bar sits on row 0 across the parent's whole client width.
    int width = pc.right - pc.left + 1;
    if (area != nullptr) {
        row = area->top - pc.top;
        column = area->left - pc.left;
        width = area->right - area->left + 1;
    }
    const uint32_t count = std::min<uint32_t>(bar->count, KLVMB_MAX_HEADINGS);
    uint32_t start = bar->defaultHeading < count ? bar->defaultHeading : 0;
    bool matched = false;
    int x = 1;
    int lines = 1;
    for (uint32_t i = 0; i < count; i++) {
        const KLVMENUHEADING *h = bar->headings[i];
        if (h == nullptr) continue;
        // An exact byte match on a nonzero select key chooses the starting heading, and it
        // overrides the default heading; only the first match counts.
        if (!matched && h->selectKey == selectKey && selectKey != 0) {
            start = i;
            matched = true;
        }
        const int length = Columns(h->text);
        // The heading that crosses the limit still sits on the current line, and the next heading
        // starts a new one; the last heading never wraps. Example: width 80, x 65 and length 6
        // give 81, which is over 80, so this heading goes at column 64 and the next at column 0
        // one line down.
        if (x + length + 10 > width && i + 1 < count) {
            x = 1;
            lines++;
        } else {
            x += length + 2;
        }
    }
    const bool desktop =
        KlvValidateHandle(parent, nullptr) == KlvValidateHandle(KLVHWND_DESKTOP, nullptr);
    if (desktop && pc.left != 0 && KlvAnchor.scrollBuffer != 0) {
        row++;
        width -= 2;
    }
    KLVWINDOW data{};
    KlvSetupWindowData(static_cast<int16_t>(row), static_cast<int16_t>(column),
                       static_cast<int16_t>(lines), static_cast<int16_t>(width), kBarStyle, helpId,
                       ' ', ' ', kBarColour, kBarBorder, 0, 0, 0, 0, nullptr, nullptr, &data);
    data.dlgFocusId = static_cast<uint16_t>(KLVID_HEADING + start);
    const KLVHANDLE canvas =
        KlvCreateWindow(parent, KLVC_CANVAS, owner, KLVHWND_TOP, &data, nullptr);
    if (canvas == 0) return KLVE_MEMORY;
    KlvSetWindowUShort(canvas, KLVW_ID, KLVID_MENUBAR);

    // Sized once before the loop, so the addresses stored in each heading's control stay valid;
    // the records must outlive KlvDlgBox.
    std::vector<KLVLISTBOX> boxes(count);
    x = 1;
    int line = 0;
    for (uint32_t i = 0; i < count; i++) {
        KLVMENUHEADING *h = bar->headings[i];
        if (h == nullptr) continue;
        const int length = Columns(h->text);
        boxes[i].list = h->list;
        // The pull-down keeps the bar record as its user data, unless the list
        // owns its user data (a title it frees), which must not be lost.
        if (h->list != nullptr && !(h->list->ownership & KLVLO_USERDATA)) h->list->userData = bar;
        uint32_t style = kHeadingStyle;
        if (!(flags & KLVMB_NOFOCUSOPEN)) style |= OPENONFOCUS;
        KLVWINDOW hd{};
        // Null headings were skipped and x was not advanced, so this pass repeats the first pass's
        // arithmetic and the line count agrees with lines.
        KlvSetupWindowData(static_cast<int16_t>(line), static_cast<int16_t>(x - 1), 1,
                           static_cast<int16_t>(std::max(length, 1)), style, h->helpId, ' ', ' ', 0,
                           kBarBorder, kHeadingTitle, kHeadingActiveTitle, 0, 0, h->text,
                           h->description, &hd);
        hd.control = &boxes[i];
        const KLVHANDLE heading =
            KlvCreateWindow(canvas, KLVC_LISTBOX, canvas, KLVHWND_TOP, &hd, nullptr);
        if (heading == 0) {
            KlvDestroyWindow(canvas);
            return KLVE_MEMORY;
        }
        KlvSetWindowUShort(heading, KLVW_ID, static_cast<uint16_t>(KLVID_HEADING + i));
        // With KLVMB_NOOPEN only the starting heading is kept from opening its pull-down when it
        // gets the focus.
        if ((flags & KLVMB_NOOPEN) && i == start)
            KlvSetWindowUShort(heading, KLVW_FLAGS, KLVF_NOAUTOOPEN);
        if (x + length + 10 > width && i + 1 < count) {
            x = 1;
            line++;
        } else {
            x += length + 2;
        }
    }
    // A main bar replaces KlvAnchor.menuBar only while it runs; the previous value is restored
    // afterwards, so nested bars put back the outer one.
    const KLVHANDLE previousMain = KlvAnchor.menuBar;
    if (flags & KLVMB_MAIN) KlvAnchor.menuBar = canvas;
    const uint32_t result =
        KlvDlgBox(parent, owner, BarProc, canvas, reinterpret_cast<uintptr_t>(bar));
    if (flags & KLVMB_MAIN) KlvAnchor.menuBar = previousMain;
    // Cleared so that a return heading left over from this bar cannot affect the next one.
    KlvAnchor.returnHeading = 0;
    return result;
}
