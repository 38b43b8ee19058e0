// The default window procedure: what every window does with a message its own
// procedure leaves, and everything while a keyboard mode is active. Painting
// on request, focus feedback, closing up the owner chain, help, the keyboard
// modes (move, size, colours), minimise, maximise and restore, Tab cycling,
// clicks and mouse dragging, the global hot keys, and the hand-over of keys
// to the class key handlers and then to the owner.
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/klinput.h"
#include "console/klscreen.h"
#include "output/kllog.h"
#include "output/kltrace.h"
#include "windows/klvclass.h"
#include "windows/klvcore.h"

namespace {

// Footer shown during keyboard move mode. Insert swaps it with the size text, and a key outside
// the mode set clears it.
const char kMoveText[] = "Use arrow keys to MOVE window; insert=SIZE, ENTER=end";
const char kSizeText[] = "Use arrow keys to SIZE window; insert=MOVE, ENTER=end";

// A mouse event with any of these shift bits set is ignored, both by clicks and by dragging.
constexpr uint32_t kShiftBits = 0x1F;
// Bit of the first button in the mouse button state. Only this button starts or continues a drag.
constexpr uint32_t kButton1 = 0x1;
// Second button: on its own it is ignored by clicks, and together with the first it prevents a
// drag from starting.
constexpr uint32_t kButton2 = 0x2;

// Where the last button went down, so that a drag starts where the pointer
// took hold of the window rather than at the first reported move.
struct Press {
    // Set on every handled click. Cleared when a drag takes the press, or on a button-up with no
    // capture, so that an old press does not start a later drag.
    bool known = false;
    // Screen coordinates of the press, used as the drag origin.
    int16_t row = 0;
    int16_t column = 0;
    KLVHANDLE window = 0; // the window the button went down on
};
// Single shared record: only the most recent press is kept.
Press g_press;

// Compares resolved handles, so the comparison does not depend on how the focus handle was stored.
bool IsFocus(const KLVWINREC *r) {
    return klv::ResolveHandle(KlvAnchor.focus) == r->handle;
}

// Only the focus window moves the hardware cursor, so creating or toggling another window leaves
// it where it is.
void ApplyCursorRule(const KLVWINREC *r) {
    if (IsFocus(r)) KlvUpdateCursor(r->handle);
}

// Null asks for the default footer again. The WM_SETFOOTER case below copies a non-null text, so a
// pointer into a static buffer may be posted.
void PostFooter(const char *text) {
    KlvPostMsg(KLVHWND_DESKTOP, WM_SETFOOTER, reinterpret_cast<uintptr_t>(text), 0);
}

// Used by windows that cannot be moved, so that a move, size or minimise key acts on their parent.
// The key is dropped when there is no parent.
void PostToParent(KLVWINREC *r, uintptr_t mp1, uintptr_t key) {
    KLVHANDLE parent = klv::ResolveHandle(r->parent);
    if (parent != 0) KlvPostMsg(parent, WM_CHAR, mp1, key);
}

void PostToOwner(KLVWINREC *r, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    // The desktop has no owner: what it does not use ends there.
    KLVHANDLE owner = klv::ResolveHandle(r->owner);
    if (owner != 0 && owner != r->handle) KlvPostMsg(owner, message, mp1, mp2);
}

// Lets the class handler see the message. Having no handler, or a KLVE_NOTHANDLED result, both
// give the caller's fallback, which lets WM_HELP tell "handled" from "not handled".
uint32_t ClassMsg(KLVWINREC *r, uint32_t message, uintptr_t mp1, uintptr_t mp2, uint32_t fallback) {
    KLVCLASSMSG handler = KlvClassMsgHandler(r->data->klvClass);
    if (handler == nullptr) return fallback;
    uint32_t result = handler(r->handle, r, message, mp1, mp2);
    return result == KLVE_NOTHANDLED ? fallback : result;
}

// Coordinates are inclusive; for example, left 10 and right 19 give a width of 10.
int16_t Width(const KLVRECT &rect) {
    return static_cast<int16_t>(rect.right - rect.left + 1);
}

int16_t Height(const KLVRECT &rect) {
    return static_cast<int16_t>(rect.bottom - rect.top + 1);
}

// A window without a parent is bounded by the whole screen.
KLVRECT ParentClient(const KLVWINREC *r) {
    KLVWINREC *parent = klv::Resolve(r->parent);
    return parent ? parent->data->client : KlvAnchor.screen;
}

// Toggles between minimised and restored. It returns false only when the key was handed to the
// parent.
bool MinimizeOrRestore(KLVWINREC *r, uintptr_t mp1, uint32_t key) {
    if (!(r->data->style & MOVEABLE)) {
        PostToParent(r, mp1, key);
        return false;
    }
    const KLVHANDLE h = r->handle;
    if (r->words[KLVW_FLAGS] & KLVF_MINIMIZED) {
        r->words[KLVW_FLAGS] &= static_cast<uint16_t>(~KLVF_MINIMIZED);
        // The saved rectangle is applied with absolute positioning, so the window returns exactly
        // to where it was.
        const KLVRECT rest = r->restore;
        KlvSetWindowPos(h, rest.left, rest.top, Width(rest), Height(rest),
                        KLVSWP_MOVE | KLVSWP_SIZE | KLVSWP_ABSOLUTE);
    } else {
        r->words[KLVW_FLAGS] |= KLVF_MINIMIZED;
        // The full outer rectangle is saved before shrinking. The size-only call keeps the
        // position and leaves one title row, or no rows when there is no title border.
        r->restore = r->data->outer;
        int16_t height = (r->data->style & TITLEBORDER) ? 1 : 0;
        KlvSetWindowPos(h, 0, 0, Width(r->data->outer), height, KLVSWP_SIZE);
    }
    // Repaints everything, because the area the window gave up or took back may belong to any
    // other window.
    KlvInvalidateAll();
    return true;
}

// Alt-F10 fills the parent's client area; the other key swaps the current rectangle with the saved
// one.
void MaximizeOrRestore(KLVWINREC *r, uintptr_t mp1, uint32_t key) {
    if (!(r->data->style & MOVEABLE)) {
        PostToParent(r, mp1, key);
        return;
    }
    const KLVHANDLE h = r->handle;
    const KLVRECT current = r->data->outer;
    const KLVRECT rest = r->restore;
    const bool wasMinimized = (r->words[KLVW_FLAGS] & KLVF_MINIMIZED) != 0;
    // The minimised flag is cleared first, because either branch leaves the window at full size.
    if (wasMinimized) r->words[KLVW_FLAGS] &= static_cast<uint16_t>(~KLVF_MINIMIZED);
    if (key == KLVK_ALT_F10) {
        // The desktop is never maximised, and a window that already has the parent's size is left
        // alone.
        if (h == KlvAnchor.firstWindow) return;
        const KLVRECT p = ParentClient(r);
        if (Width(current) == Width(p) && Height(current) == Height(p)) return;
        // A minimised window's saved rectangle is already its normal size, so it is not
        // overwritten with the one-row rectangle.
        if (!wasMinimized) r->restore = current;
        KlvSetWindowPos(h, 0, 0, Width(p), Height(p), KLVSWP_MOVE | KLVSWP_SIZE);
    } else {
        // The current rectangle is saved before the move. For example, pressing the key twice
        // toggles between rectangles A and B.
        if (!wasMinimized) r->restore = current;
        KlvSetWindowPos(h, rest.left, rest.top, Width(rest), Height(rest),
                        KLVSWP_MOVE | KLVSWP_SIZE | KLVSWP_ABSOLUTE);
    }
}

// The desktop's background is what it saved when it started (the screen
// under it). The desktop's repaint puts that background back wherever no
// visible frame or canvas covers it, so that a window that moved, shrank,
// was hidden or destroyed leaves nothing behind on the desktop.
void PaintBackground(const KLVWINREC *desktop) {
    // No background was saved, so there is nothing to put back.
    if (desktop->savedCells == nullptr) return;
    KLVRECT area{};
    // Only the part of the desktop client that lies on screen is restored; an empty intersection
    // restores nothing.
    if (!KlvIntersectRect(&desktop->data->client, &KlvAnchor.screen, &area)) return;
    KlvRestoreUnderlying(desktop->handle, &area, nullptr);
}

// The window and all its ancestors are visible: it paints what of it shows.
bool Visible(const KLVWINREC *r) {
    return KlvIsWindowVisible(r->handle) != 0;
}

// Alt-/ cycles through three states: off goes to level 1, level 1 goes to level 100 and shows the
// destination in the desktop title, and any other level turns tracing off and resets the delay.
void CycleTrace() {
    if (KlTraceLevel == 1) {
        KlTraceLevel = 100;
        // Sized for the log name plus "Tracing to: " and the terminator.
        static char text[KL_LOGNAME_SIZE + 16];
        const char *log = KlLogName();
        if (log != nullptr)
            snprintf(text, sizeof text, "Tracing to: %s ", log);
        else if (!KlTraceNotOnScreen)
            snprintf(text, sizeof text, "Tracing to SCREEN ...      ");
        else
            snprintf(text, sizeof text, "Tracing to nowhere ...     ");
        KlvDesktopTitleText(text, 0);
    } else if (KlTraceLevel == 0) {
        KlTraceLevel = 1;
    } else {
        KlTraceLevel = 0;
        KlTraceDelay = 0;
        KlvDesktopTitleText("Tracing stopped, no delay ... ", 0);
    }
}

// Keys that stay inside a keyboard mode. Any other key ends the mode.
bool ModeKey(uint32_t key) {
    switch (key) {
    case KLVK_UP:
    case KLVK_RIGHT:
    case KLVK_DOWN:
    case KLVK_LEFT:
    case KLVK_PGUP:
    case KLVK_PGDN:
    case KLVK_HOME:
    case KLVK_END:
    case KLVK_INSERT:
        return true;
    default:
        return false;
    }
}

// Handles one key of colour mode, then refreshes the footer so that it shows the new scheme and
// values.
void ColourModeKey(uint32_t key) {
    switch (key) {
    case KLVK_LEFT:
    case KLVK_RIGHT: {
        // Adding 7 and then masking with 7 is a step back modulo 8; for example, mode 0 goes to 7
        // and mode 3 goes to 2.
        uint32_t mode = KlvScrollColourMode() + (key == KLVK_LEFT ? 7u : 1u);
        KlvSetScrollColourMode(mode & 7);
        if (KlvAnchor.scrollBuffer != 0) KlvInvalidateWindow(KlvAnchor.scrollBuffer, 1, 0);
        break;
    }
    case KLVK_UP:
        KlvSelectScheme(KLV_SCHEME_PREVIOUS, nullptr);
        break;
    case KLVK_DOWN:
        KlvSelectScheme(KLV_SCHEME_NEXT, nullptr);
        break;
    case KLVK_HOME:
        KlvSelectScheme(1, nullptr);
        break;
    case KLVK_END:
        KlvSelectScheme(KLV_SCHEME_COUNT, nullptr);
        break;
    case KLVK_PGUP:
    case KLVK_PGDN: {
        const KLVSCHEME *scheme = KlvQueryScheme();
        int32_t style = scheme ? scheme->lineStyle : 0;
        // Line styles wrap within 0 to 4; for example, PgUp from 0 gives 4 and PgDn from 4 gives
        // 0.
        style = key == KLVK_PGUP ? (style + 4) % 5 : (style + 1) % 5;
        KlvSetSchemeLineStyle(style);
        break;
    }
    default:
        break;
    }
    // Left and Right change only the scroll buffer, which was invalidated above, and Insert
    // changes nothing, so only the other keys repaint everything.
    if (key != KLVK_INSERT && key != KLVK_LEFT && key != KLVK_RIGHT) KlvInvalidateAll();
    PostFooter(KlvColourModeText());
}

void MoveOrSizeKey(KLVWINREC *r, uintptr_t mp1, uint32_t key) {
    if (!(r->data->style & MOVEABLE)) {
        PostToParent(r, mp1, key); // a key for a control moves its dialog
        return;
    }
    // The mode is read before Insert can toggle it, so the deltas below follow the mode that was
    // active when the key arrived.
    const bool move = KlvAnchor.interactiveMode == KLV_MODE_MOVE;
    const KLVRECT p = ParentClient(r);
    const KLVRECT w = r->data->client;
    int dc = 0;
    int dr = 0;
    switch (key) {
    case KLVK_UP:
        dr = -1;
        break;
    case KLVK_DOWN:
        dr = 1;
        break;
    case KLVK_LEFT:
        // In size mode, horizontal steps are two columns, the same step a mouse resize uses.
        dc = move ? -1 : -2;
        break;
    case KLVK_RIGHT:
        dc = move ? 1 : 2;
        break;
    case KLVK_PGUP:
        // Move: to the parent's top edge. Size: the delta top minus bottom leaves a client height
        // of one row.
        dr = move ? p.top - w.top : w.top - w.bottom;
        break;
    case KLVK_PGDN:
        // In both modes, moves or stretches the bottom edge onto the parent's client bottom.
        dr = p.bottom - w.bottom;
        break;
    case KLVK_HOME:
        // Size mode leaves a client width of 8. For example, columns 10 to 49 give a delta of 10 −
        // 49 + 7 = −32, so the width goes from 40 to 8.
        dc = move ? p.left - w.left : w.left - w.right + 7;
        break;
    case KLVK_END:
        dc = p.right - w.right;
        break;
    case KLVK_INSERT:
        KlvAnchor.interactiveMode = move ? KLV_MODE_SIZE : KLV_MODE_MOVE;
        break;
    default:
        break;
    }
    if (dc != 0 || dr != 0) {
        if (move)
            KlvSetWindowPos(r->handle, static_cast<int16_t>(dc), static_cast<int16_t>(dr), 0, 0,
                            KLVSWP_MOVE | KLVSWP_RELATIVE);
        else
            KlvSetWindowPos(r->handle, 0, 0, static_cast<int16_t>(dc), static_cast<int16_t>(dr),
                            KLVSWP_SIZE | KLVSWP_RELATIVE);
    }
    // Posted for every key, including Insert, so the footer always names the current mode.
    PostFooter(KlvAnchor.interactiveMode == KLV_MODE_MOVE ? kMoveText : kSizeText);
}

uint32_t CharMessage(KLVWINREC *r, uintptr_t mp1, uintptr_t mp2) {
    const KLVHANDLE h = r->handle;
    const uint32_t key = static_cast<uint32_t>(mp2);
    // While a keyboard mode is active, every key is handled here and none reaches the class
    // handlers.
    if (KlvAnchor.interactiveMode != KLV_MODE_NONE) {
        if (!ModeKey(key)) {
            KlvAnchor.interactiveMode = KLV_MODE_NONE;
            PostFooter(nullptr);
            // The ending key is posted again after the mode is cleared, so it also takes its
            // normal effect. Enter only ends the mode.
            if (key != KLVK_ENTER) KlvPostMsg(h, WM_CHAR, mp1, mp2);
            return 0;
        }
        if (KlvAnchor.interactiveMode == KLV_MODE_COLOUR)
            ColourModeKey(key);
        else
            MoveOrSizeKey(r, mp1, key);
        return 0;
    }
    switch (key) {
    case KLVK_INSERT:
        KlvAnchor.insertMode = !KlvAnchor.insertMode;
        // The focus window's cursor is updated so that its shape can follow the new insert state.
        if (KLVHANDLE focus = klv::ResolveHandle(KlvAnchor.focus)) KlvUpdateCursor(focus);
        return 0;
    case KLVK_F12:
    case KLVK_ALT_F9:
        MinimizeOrRestore(r, mp1, key);
        return 0;
    case KLVK_ALT_F5:
    case KLVK_ALT_F10:
        MaximizeOrRestore(r, mp1, key);
        return 0;
    case KLVK_ALT_F12:
        KlvSetScrollColourMode((KlvScrollColourMode() + 1) & 7);
        if (KlvAnchor.scrollBuffer != 0) KlvInvalidateWindow(KlvAnchor.scrollBuffer, 1, 0);
        return 0;
    case KLVK_ALT_F3:
    case KLVK_ALT_BACKQUOTE:
        KlvPostMsg(h, WM_QUIT, 0, 0);
        return 0;
    case KLVK_SHIFT_F1:
        KlvPostMsg(h, WM_HELP, 0, 0);
        return 0;
    case KLVK_F3:
        // In a scroll buffer, F3 acts as Tab and moves the focus away. Elsewhere it closes the
        // owner, or the window itself when there is no owner.
        if (r->data->klvClass == KLVC_SCROLLBUF) {
            KlvPostMsg(h, WM_CHAR, 0, KLVK_TAB);
        } else {
            KLVHANDLE owner = klv::ResolveHandle(r->owner);
            KlvPostMsg(owner ? owner : h, WM_CLOSE, 0, 0);
        }
        return 0;
    case KLVK_ALT_C:
        KlvAnchor.interactiveMode = KLV_MODE_COLOUR;
        PostFooter(KlvColourModeText());
        return 0;
    case KLVK_ALT_M:
        KlvAnchor.interactiveMode = KLV_MODE_MOVE;
        PostFooter(kMoveText);
        return 0;
    case KLVK_ALT_SLASH:
        CycleTrace();
        return 0;
    case KLVK_CTRL_L:
    case KLVK_CTRL_R:
        KlvInvalidateAll();
        KlScreenRepaint();
        return 0;
    default:
        break;
    }
    // Any key not handled above, sent to a minimised window, first restores that window.
    if (r->words[KLVW_FLAGS] & KLVF_MINIMIZED) {
        MinimizeOrRestore(r, mp1, KLVK_F12);
        return 0;
    }
    // When KlvIsMinimized reports this window, the key goes to the parent instead.
    if (KlvIsMinimized(h, 1)) {
        PostToParent(r, mp1, key);
        return 0;
    }
    if (key == KLVK_TAB || key == KLVK_SHIFT_TAB) {
        KLVHANDLE next = key == KLVK_TAB ? KlvNextFocusWindow(h, 1) : KlvPrevFocusWindow(h, 1);
        // Focus moved to another window. Otherwise Tab stays here for the class handler, unless
        // the window refuses tab focus.
        if (next != h && next != 0) {
            KlvSetFocus(next);
            return 0;
        }
        if (r->data->style & NOTABFOCUS) {
            PostToOwner(r, WM_CHAR, mp1, mp2);
            return 0;
        }
    }
    if (KLVKEYHANDLER handler = KlvClassKeyHandler(r->data->klvClass)) {
        uint32_t result = handler(h, r, key);
        if (result != KLVE_NOTHANDLED) return result;
        // The handler may have destroyed the window. In that case r must not be used again, so
        // nothing is passed to the owner.
        if (klv::Resolve(h) == nullptr) return result;
    }
    // A key that neither this window nor its class used goes up to the owner.
    PostToOwner(r, WM_CHAR, mp1, mp2);
    return 0;
}

// A drag starts only on a first-button move that begins at the client top row or the bottom-right
// corner. It holds the mouse capture until the button is released.
uint32_t Drag(KLVWINREC *r, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (KLV_MOUSE_SHIFT(mp2) & kShiftBits) return 0;
    const uint32_t buttons = KLV_MOUSE_BUTTONS(mp2);
    int16_t row = KLV_MOUSE_ROW(mp1);
    int16_t column = KLV_MOUSE_COLUMN(mp1);
    KLVWINREC *capture = klv::Resolve(KlvAnchor.mouseCapture);
    if (capture == nullptr) {
        // With no capture, only a first-button move without the second button can begin a drag.
        if (message != WM_MOUSEMOVE || !(buttons & kButton1) || (buttons & kButton2)) return 0;
        // The first move may already lie outside the window that was taken
        // hold of (dragging a corner outward): the press decides.
        if (g_press.known) {
            if (KLVWINREC *pressed = klv::Resolve(g_press.window)) r = pressed;
        }
        KLVWINREC *root = klv::Resolve(KlvAnchor.modalRoot);
        // Windows outside the active modal root cannot be dragged.
        if (!klv::Inside(r, root ? root : klv::Desktop())) return 0;
        // Take hold where the button went down, when that is known.
        int16_t startRow = g_press.known ? g_press.row : row;
        int16_t startColumn = g_press.known ? g_press.column : column;
        // The press is used up, so the next drag needs a new click.
        g_press.known = false;
        const KLVRECT &c = r->data->client;
        int32_t kind = 0;
        // At or above the client's top row moves the window. At or beyond the bottom-right client
        // corner sizes it. Any other point starts nothing.
        if (startRow <= c.top)
            kind = KLV_DRAG_MOVE;
        else if (startRow >= c.bottom && startColumn >= c.right)
            kind = KLV_DRAG_SIZE;
        if (kind == 0) return 0;
        KLVWINREC *taker = nullptr;
        if (r->data->style & MOVEABLE) {
            taker = r;
        } else if (r->data->klvClass == KLVC_LISTBOX || r->data->klvClass == KLVC_TEXTVIEW) {
            KLVWINREC *owner = klv::Resolve(r->owner);
            if (owner != nullptr && (owner->data->style & MOVEABLE)) taker = owner;
        }
        if (taker == nullptr || !KlvSetCapture(taker->handle)) return 0;
        KlvAnchor.dragKind = kind;
        // In size mode columns are rounded down to even; for example, 17 becomes 16. Width
        // therefore changes in two-column steps, as with the keyboard.
        if (kind == KLV_DRAG_SIZE) startColumn = static_cast<int16_t>(startColumn & ~1);
        KlvAnchor.dragRow = startRow;
        KlvAnchor.dragColumn = startColumn;
        // The first move is still at the press point, so only the origin is recorded.
        if (startRow == row && startColumn == column) return 0;
        capture = taker;
    } else if (message == WM_MOUSEMOVE && !(buttons & kButton1)) {
        return 0;
    }
    if (KlvAnchor.dragKind == KLV_DRAG_SIZE) column = static_cast<int16_t>(column & ~1);
    const int16_t dc = static_cast<int16_t>(column - KlvAnchor.dragColumn);
    const int16_t dr = static_cast<int16_t>(row - KlvAnchor.dragRow);
    if (dc != 0 || dr != 0) {
        if (KlvAnchor.dragKind == KLV_DRAG_MOVE)
            KlvSetWindowPos(capture->handle, dc, dr, 0, 0, KLVSWP_MOVE | KLVSWP_RELATIVE);
        else if (KlvAnchor.dragKind == KLV_DRAG_SIZE)
            KlvSetWindowPos(capture->handle, 0, 0, dc, dr, KLVSWP_SIZE | KLVSWP_RELATIVE);
    }
    // The origin follows the pointer, so each event applies only the change since the last one.
    KlvAnchor.dragRow = row;
    KlvAnchor.dragColumn = column;
    // Button-up ends the drag: the capture is released and the drag kind reset.
    if (message == WM_BUTTONUP) {
        KlvSetCapture(0);
        KlvAnchor.dragKind = 0;
    }
    return 0;
}

} // namespace

const char *KlvColourModeText(void) {
    // Shared static buffer, overwritten on each call. The scheme name is fixed at 19 columns, and
    // the scroll mode shows as 0 when there is no scroll buffer.
    static char text[160];
    const KLVSCHEME *scheme = KlvQueryScheme();
    snprintf(text, sizeof text, "Colors: %19.19s %lu/%lu - %s", scheme ? scheme->name : "",
             static_cast<unsigned long>(KlvAnchor.scrollBuffer ? KlvScrollColourMode() : 0),
             static_cast<unsigned long>(scheme ? scheme->lineStyle : 0),
             "Use arrow keys to change;  ENTER=end");
    return text;
}

uint32_t KlvShowHelp(KLVHANDLE window, uint32_t helpId) {
    // 0 and 0xFFFFFFFF both mean "no help".
    if (helpId == 0 || helpId == 0xFFFFFFFFu) return KLVE_NOTHANDLED;
    // The current handler is read by swapping in null and putting it straight back.
    KLVHELPHANDLER help = KlvSetHelpHandler(nullptr);
    KlvSetHelpHandler(help);
    if (help == nullptr) return KLVE_NOTHANDLED;
    help(window, helpId);
    // Called after the help handler returns, following each help display.
    KlAbortReset();
    return KLV_OK;
}

uint32_t KlvDefMouseClick(KLVHANDLE window, uintptr_t mp1, uintptr_t mp2) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return KLVE_HANDLE;
    const uint32_t buttons = KLV_MOUSE_BUTTONS(mp2);
    // A second-button-only press, or any shift bit, is ignored before the press is recorded.
    if ((KLV_MOUSE_SHIFT(mp2) & kShiftBits) || (buttons & 0x7) == kButton2) return 0;
    const int16_t row = KLV_MOUSE_ROW(mp1);
    const int16_t column = KLV_MOUSE_COLUMN(mp1);
    // Recorded before any hook or handler runs, so that a drag that follows starts from this
    // point.
    g_press = Press{true, row, column, window};
    const KLVHANDLE h = r->handle;
    // The hook sees every click first, whatever was clicked.
    if (KLVCLICKHOOK hook = KlvSetClickHook(nullptr)) {
        KlvSetClickHook(hook);
        uint32_t result = hook(h, mp1, mp2);
        if (result != KLVE_NOTHANDLED) return result;
        // The hook may have destroyed the window, so the handle is resolved again before r is
        // used.
        if ((r = klv::Resolve(h)) == nullptr) return KLVE_HANDLE;
    }
    KLVWINDOW *d = r->data;
    // Class click handlers receive the position relative to the client's top-left cell.
    const int16_t relRow = static_cast<int16_t>(row - d->client.top);
    const int16_t relColumn = static_cast<int16_t>(column - d->client.left);
    const uint8_t klvClass = d->klvClass;
    KLVCLICKHANDLER click = KlvClassClickHandler(klvClass);
    if (click != nullptr) {
        uint32_t result = click(h, r, relRow, relColumn, KLVCLICK_BEFORE);
        if (result != KLVE_NOTHANDLED) return result;
        if ((r = klv::Resolve(h)) == nullptr) return KLVE_HANDLE;
    }
    d = r->data;
    const KLVHANDLE focus = klv::ResolveHandle(KlvAnchor.focus);
    // The desktop right of its client's left edge, the top two rows of a scroll buffer, the
    // command line when there is a menu bar, and the menu bar itself all open the menu through the
    // focus window.
    if ((h == KlvAnchor.firstWindow && column > d->client.left) ||
        (klvClass == KLVC_SCROLLBUF && relRow < 2) ||
        (h == KlvAnchor.commandLine && KlvAnchor.menuBar != 0) || h == KlvAnchor.menuBar) {
        KlvPostMsg(focus, WM_CHAR, 0, KLVK_MENU);
        return 0;
    }
    KLVWINREC *root = klv::Resolve(KlvAnchor.modalRoot);
    const bool inRoot = klv::Inside(r, root ? root : klv::Desktop());
    // The top border row beyond the client's third-last column is the close mark of frames,
    // canvases and text viewers. On a minimised window it restores instead.
    if (inRoot && row == d->outer.top && column > d->client.right - 3 && (d->style & CLOSEMARK) &&
        (klvClass == KLVC_FRAME || klvClass == KLVC_CANVAS || klvClass == KLVC_TEXTVIEW)) {
        if (r->words[KLVW_FLAGS] & KLVF_MINIMIZED)
            KlvPostMsg(h, WM_CHAR, 0, KLVK_F12);
        else
            KlvPostMsg(h, WM_CLOSE, 0, 0);
        return 0;
    }
    // A click beside the client area of a list box or text viewer scrolls: Up on the top row, Down
    // on the bottom row, PgUp in the upper half, otherwise PgDn. For example, client rows 5 to 14
    // have a height of 10, so row 8 gives relRow 3, which is under 5, so PgUp.
    if (inRoot && column > d->client.right &&
        (klvClass == KLVC_LISTBOX || klvClass == KLVC_TEXTVIEW)) {
        uint32_t key = KLVK_PGDN;
        if (row == d->client.top)
            key = KLVK_UP;
        else if (row == d->client.bottom)
            key = KLVK_DOWN;
        else if (relRow < Height(d->client) / 2)
            key = KLVK_PGUP;
        KlvPostMsg(h, WM_CHAR, 0, key);
        return 0;
    }
    if (d->style & DISABLED) return 0;
    // A click on a disabled window, or one whose focus change fails, ends here without the focused
    // phase.
    if (KlvSetFocus(h) != KLV_OK) return 0;
    if ((r = klv::Resolve(h)) == nullptr) return KLVE_HANDLE;
    // The focus change may have destroyed the window, so it is resolved again first. A class with
    // a click handler gets the second, focused phase.
    if (click != nullptr) return click(h, r, relRow, relColumn, KLVCLICK_FOCUSED);
    if (klvClass == KLVC_BUTTON) {
        KlvPostMsg(h, WM_CHAR, 0, ' '); // pushes it
        return 0;
    }
    return KLVE_NOTHANDLED;
}

uint32_t KlvDefWindowProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return KLVE_HANDLE;
    const KLVHANDLE h = r->handle;
    KLVWINDOW *d = r->data;
    switch (message) {
    case WM_CLOSE:
        // Closing climbs the owner chain until it reaches the first window, which quits. A window
        // without an owner passes the close to the desktop.
        if (h == KlvAnchor.firstWindow) return KlvPostMsg(h, WM_QUIT, 0, 0);
        {
            KLVHANDLE owner = klv::ResolveHandle(r->owner);
            KlvPostMsg(owner ? owner : KLVHWND_DESKTOP, WM_CLOSE, mp1, mp2);
        }
        return 0;
    case WM_CREATE:
        ApplyCursorRule(r);
        // The command-line entry field registers itself in the anchor when created.
        if (d->klvClass == KLVC_ENTRYFIELD && (d->style & KLV_ENTRY_COMMANDLINE))
            KlvAnchor.commandLine = h;
        return ClassMsg(r, message, mp1, mp2, 0);
    case WM_DESTROY:
        // Anchor entries are cleared only when they still name this window, so destroying another
        // field leaves them in place.
        if (d->klvClass == KLVC_ENTRYFIELD && (d->style & KLV_ENTRY_COMMANDLINE) &&
            KlvAnchor.commandLine == h)
            KlvAnchor.commandLine = 0;
        if (d->klvClass == KLVC_SCROLLBUF && KlvAnchor.scrollBuffer == h)
            KlvAnchor.scrollBuffer = 0;
        return ClassMsg(r, message, mp1, mp2, 0);
    case WM_CHAR:
        return CharMessage(r, mp1, mp2);
    case WM_HELP: {
        // A class help handler takes precedence; only when it declines is the window's help id
        // shown.
        uint32_t result = ClassMsg(r, message, mp1, mp2, KLVE_NOTHANDLED);
        if (result != KLVE_NOTHANDLED) return result;
        KlvShowHelp(h, d->helpId);
        return 0;
    }
    case WM_BORDER:
        // The frame is drawn highlighted only for the focus window.
        if (Visible(r)) KlvPaintFrame(h, IsFocus(r));
        return 0;
    case WM_STATUS:
        return KlvScrollStatus(reinterpret_cast<const char *>(mp1), static_cast<uint8_t>(mp2));
    case WM_PAINT:
        // Restores the desktop background before painting the desktop itself.
        if (h == KlvAnchor.firstWindow) PaintBackground(r);
        // A partly covered window paints its uncovered part: what it
        // writes is clipped to the cells that show it.
        if (Visible(r) || d->klvClass == KLVC_SCROLLBUF)
            return KlvPaintWindow(h, static_cast<int32_t>(mp1 != 0));
        return 0;
    case WM_SETFOCUS:
        // A window that takes the focus while it paints is painted already.
        if (mp1 && (d->style & FOCUS_PAINT)) {
            if (!klv::Painting(h)) KlvInvalidateWindow(h, 1, 1);
        } else if (Visible(r)) {
            if (!(d->style & FOCUS_PAINT))
                KlvPaintFrame(h, static_cast<int32_t>(mp1 != 0));
            else if (!klv::Painting(h))
                KlvInvalidateWindow(h, 1, 1);
            KlvScrollStatus(nullptr, 0);
        }
        return ClassMsg(r, message, mp1, mp2, 0);
    case WM_ACTIVATE:
    case WM_SELECTED: {
        // One flag is set or cleared depending on mp1, and the border is invalidated so that it
        // repaints to match.
        const uint16_t flag = message == WM_ACTIVATE ? KLVF_ACTIVE : KLVF_SELECTED;
        if (mp1)
            r->words[KLVW_FLAGS] |= flag;
        else
            r->words[KLVW_FLAGS] &= static_cast<uint16_t>(~flag);
        KlvInvalidateBorder(h);
        return 0;
    }
    case WM_CURSORVIS:
        // The focus window's cursor is updated at once; other windows only store the setting.
        r->cursorVisible = mp1 != 0;
        ApplyCursorRule(r);
        return 0;
    case WM_SETFOOTER: {
        // The text is copied: footers often point into lists that go away.
        const char *text = reinterpret_cast<const char *>(mp1);
        if (text != nullptr) {
            snprintf(r->footerText, sizeof r->footerText, "%s", text);
            d->footer = r->footerText;
        } else {
            // Null switches back to the window's default footer.
            d->footer = r->defaultFooter;
        }
        if (KlvIsWindowVisible(h)) KlvPaintFrame(h, IsFocus(r));
        return 0;
    }
    case WM_BUTTONDOWN:
        return KlvDefMouseClick(h, mp1, mp2);
    case WM_BUTTONUP:
    case WM_MOUSEMOVE:
        // A button-up with no drag in progress forgets the press, so that a later move does not
        // use it as a drag origin.
        if (message == WM_BUTTONUP && KlvQueryCapture() == 0) g_press.known = false;
        return Drag(r, message, mp1, mp2);
    default:
        // Any message not listed above goes to the class handler, and 0 is returned when no
        // handler uses it.
        return ClassMsg(r, message, mp1, mp2, 0);
    }
}
