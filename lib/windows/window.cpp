// Window records and handles: the one window table, the z-ordered list,
// creation and destruction, relations, focus, enable and show, and the start
// and end of the desktop.
//
// The table maps handles to records. Handles are ids taken from a counter that
// only grows, so a handle, once destroyed, never resolves again. The records
// are linked in z-order through their next and previous handles, from the
// desktop (KlvAnchor.firstWindow) to the topmost window (KlvAnchor.lastWindow).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "args/klo.h"
#include "console/klinput.h"
#include "console/klscreen.h"
#include "console/klscreensize.h"
#include "console/klscroll.h"
#include "output/klprint.h"
#include "output/klprompt.h"
#include "windows/klvclass.h"
#include "windows/klvcore.h"

namespace {

// Long option codes of "scheme" and "style" (the option module's long-name table).
constexpr int kOptionScheme = 131;
constexpr int kOptionStyle = 135;

// The first handle given to a window; lower values are the special ones.
constexpr KLVHANDLE kFirstHandle = 0x10;

struct Table {
    std::unordered_map<KLVHANDLE, KLVWINREC *> records;
    std::unordered_set<KLVHANDLE> dying; // destructions in progress
    std::vector<KLVWINREC *> destroyed;  // freed when no procedure runs any more
    int destroyDepth = 0;
    bool repaintAll = false; // a window left cells that the windows beneath paint
    bool terminating = false; // the desktop ends: nothing is repainted
    KLVHANDLE nextHandle = kFirstHandle;
};

Table &TheTable() {
    static Table *table = new Table; // lives until the process ends
    return *table;
}

KLVHANDLE NewHandle() {
    Table &t = TheTable();
    KLVHANDLE h = t.nextHandle++;
    if (h == KLV_PURGED) h = t.nextHandle++;
    return h;
}

// What the desktop installed, to be put back at its end.
struct Installed {
    bool active = false;
    KlAbortKeyHandler abortKey = nullptr;
    KlPromptBoxHandler promptBox = nullptr;
    KlvScrollRepaintFn scrollRepaint = nullptr;
    bool readerStarted = false;
    KlPrintHook printHook{};
    char printBuffer[KL_PRINT_BUFSIZE + 1]{};
};

Installed &TheInstalled() {
    static Installed *installed = new Installed;
    return *installed;
}

// Printed text while the desktop shows and no scroll buffer takes it would
// scribble over the cells: the desktop's raw hook takes the screen's place
// and drops it (the log still gets every text).
void DropPrintedText(char *, uintptr_t) {}

// Keys that the abort check takes from the ring during long work go to the
// focus window as they would from the message loop.
void AbortKeyToFocus(KLVHANDLE focus, uint32_t key) {
    if (key == KL_KEY_MOUSE) return;
    KlvPostMsg(focus, WM_CHAR, 0, key);
}

void Unlink(KLVWINREC *r) {
    klv::LayoutChanged();
    KLVWINREC *below = klv::Resolve(r->previous);
    KLVWINREC *above = klv::Resolve(r->next);
    if (below != nullptr) below->next = r->next;
    if (above != nullptr) above->previous = r->previous;
    if (KlvAnchor.firstWindow == r->handle) KlvAnchor.firstWindow = above ? above->handle : 0;
    if (KlvAnchor.lastWindow == r->handle) KlvAnchor.lastWindow = below ? below->handle : 0;
    r->next = 0;
    r->previous = 0;
}

// Links the record directly above the given one (null: above the topmost).
void LinkAbove(KLVWINREC *r, KLVWINREC *after) {
    klv::LayoutChanged();
    if (KlvAnchor.firstWindow == 0) {
        KlvAnchor.firstWindow = r->handle;
        KlvAnchor.lastWindow = r->handle;
        return;
    }
    if (after == nullptr) after = klv::Topmost();
    KLVWINREC *above = klv::Resolve(after->next);
    r->previous = after->handle;
    r->next = above ? above->handle : 0;
    after->next = r->handle;
    if (above != nullptr)
        above->previous = r->handle;
    else
        KlvAnchor.lastWindow = r->handle;
}

void FreeRecord(KLVWINREC *r) {
    free(r->savedCells);
    delete[] r->keyTable;
    delete r->data;
    delete r;
}

// A destroyed window's record: freed now when no procedure runs, else kept
// (unreachable through its handle) until the procedures have returned.
void Bury(KLVWINREC *r) {
    if (klv::InSend()) {
        try {
            TheTable().destroyed.push_back(r);
            return;
        } catch (...) {
            // No room to keep it: it is freed at once, as before.
        }
    }
    FreeRecord(r);
}

KLVRECT Area(const KLVWINREC *r) {
    KLVRECT area = r->data->outer;
    if (r->data->style & SHADOW) {
        area.right = static_cast<int16_t>(area.right + 2);
        area.bottom = static_cast<int16_t>(area.bottom + 1);
    }
    return area;
}

// A window that a user could give the focus to: it shows with all its
// ancestors, and none of them is minimised.
bool Reachable(KLVWINREC *r) {
    return KlvIsWindowVisible(r->handle) && !KlvIsMinimized(r->handle, 1);
}

KLVHANDLE FocusStep(KLVHANDLE window, int32_t skipGroup, bool upward) {
    KLVWINREC *start = klv::Resolve(window);
    if (start == nullptr) return 0;
    KLVWINREC *root = klv::Resolve(KlvAnchor.modalRoot);
    if (root == nullptr) root = klv::Desktop();
    uint16_t group = start->words[KLVW_GROUP];
    for (KLVWINREC *r = start;;) {
        KLVWINREC *step = upward ? klv::Above(r) : klv::Below(r);
        if (step == nullptr) step = upward ? klv::Desktop() : klv::Topmost();
        r = step;
        if (r == nullptr || r == start) return start->handle;
        if (!klv::Inside(r, root)) continue;
        if (r->data->style & DISABLED) continue;
        if (!Reachable(r)) continue;
        if (skipGroup && group != 0 && r->words[KLVW_GROUP] == group) continue;
        return r->handle;
    }
}

void ApplyOptions() {
    const KloOption *scheme = KloFindOption(KLO_FIRST, kOptionScheme);
    if (scheme != nullptr && scheme->type == KLO_STRING && scheme->value.text != nullptr &&
        scheme->value.text[0] != 0)
        KlvSelectScheme(static_cast<unsigned char>(scheme->value.text[0]), nullptr);
    const KloOption *style = KloFindOption(KLO_FIRST, kOptionStyle);
    if (style != nullptr && style->type == KLO_NUMBER)
        KlvSetSchemeLineStyle(static_cast<int32_t>(style->value.number));
}

} // namespace

namespace klv {

KLVWINREC *Resolve(KLVHANDLE window) {
    if (KlvAnchor.firstWindow == 0) return nullptr;
    switch (window) {
    case 0:
    case 2:
        return nullptr;
    case KLVHWND_DESKTOP:
    case KLVHWND_BOTTOM:
        window = KlvAnchor.firstWindow;
        break;
    case KLVHWND_TOP:
        window = KlvAnchor.lastWindow;
        break;
    default:
        break;
    }
    auto &records = TheTable().records;
    auto found = records.find(window);
    return found == records.end() ? nullptr : found->second;
}

KLVHANDLE ResolveHandle(KLVHANDLE window) {
    KLVWINREC *r = Resolve(window);
    return r ? r->handle : 0;
}

KLVWINREC *Desktop() {
    return Resolve(KLVHWND_DESKTOP);
}

KLVWINREC *Topmost() {
    return Resolve(KLVHWND_TOP);
}

KLVWINREC *Below(const KLVWINREC *record) {
    return record->previous ? Resolve(record->previous) : nullptr;
}

KLVWINREC *Above(const KLVWINREC *record) {
    return record->next ? Resolve(record->next) : nullptr;
}

bool Inside(const KLVWINREC *record, const KLVWINREC *ancestor) {
    if (ancestor == nullptr) return false;
    for (const KLVWINREC *r = record; r != nullptr; r = r->parent ? Resolve(r->parent) : nullptr)
        if (r == ancestor) return true;
    return false;
}

void FocusAwayFrom(KLVWINREC *record) {
    KLVWINREC *focus = Resolve(KlvAnchor.focus);
    if (focus != nullptr && !Inside(focus, record)) return;
    KLVWINREC *old = Resolve(record->oldFocus);
    if (old != nullptr && !Inside(old, record) && KlvSetFocus(old->handle) == 0) return;
    // The previous focusable window that is not inside the one that goes.
    KLVWINREC *root = Resolve(KlvAnchor.modalRoot);
    if (root == nullptr || Inside(root, record)) root = Desktop();
    // Bounded: the procedures that the focus change calls may change the list.
    int steps = KlvAnchor.windowCount + 1;
    for (KLVWINREC *r = record; steps-- > 0;) {
        KLVWINREC *step = Below(r);
        if (step == nullptr) step = Topmost();
        r = step;
        if (r == nullptr || r == record) break;
        if (Inside(r, record) || !Inside(r, root)) continue;
        if (r->data->style & (DISABLED)) continue;
        if (!Reachable(r)) continue;
        if (KlvSetFocus(r->handle) == 0) return;
    }
    // Nothing can take it: the modal root, else the desktop, never a window
    // that goes away.
    if (root != nullptr && !Inside(root, record)) {
        if (KlvSetFocus(root->handle) != 0) KlvAnchor.focus = root->handle;
        return;
    }
    KLVWINREC *desktop = Desktop();
    KlvAnchor.focus = (desktop != nullptr && desktop != record) ? desktop->handle : 0;
}

bool DesktopActive() {
    return KlvAnchor.firstWindow != 0;
}

bool ReaderStarted() {
    return TheInstalled().readerStarted;
}

void FreeDestroyed() {
    if (InSend()) return;
    Table &t = TheTable();
    std::vector<KLVWINREC *> records;
    records.swap(t.destroyed);
    for (KLVWINREC *r : records)
        FreeRecord(r);
}

void FocusIntoModalRoot() {
    KLVWINREC *root = Resolve(KlvAnchor.modalRoot);
    if (root == nullptr) return;
    KLVWINREC *focus = Resolve(KlvAnchor.focus);
    if (focus != nullptr && Inside(focus, root)) return;
    KlvSetFocus(root->handle);
}

void SetModalRoot(KLVHANDLE root) {
    KLVWINREC *before = Resolve(KlvAnchor.modalRoot);
    KlvAnchor.modalRoot = root;
    KLVWINREC *after = Resolve(root);
    if (before == nullptr) before = Desktop();
    if (after == nullptr) after = Desktop();
    if (before == after || TheTable().terminating) return;
    // The "[X]" mark shows only inside the modal root: frames that came in
    // or went out paint their border again.
    std::vector<KLVHANDLE> marked;
    for (KLVWINREC *r = Desktop(); r != nullptr; r = Above(r)) {
        const uint8_t c = r->data->klvClass;
        if (!(r->data->style & CLOSEMARK) ||
            (c != KLVC_FRAME && c != KLVC_CANVAS && c != KLVC_TEXTVIEW))
            continue;
        if (Inside(r, before) != Inside(r, after)) marked.push_back(r->handle);
    }
    for (KLVHANDLE h : marked)
        KlvInvalidateBorder(h);
}

bool Dying(KLVHANDLE window) {
    return TheTable().dying.count(window) != 0;
}

} // namespace klv

void KlvSetupWindowData(int16_t row, int16_t column, int16_t rows, int16_t columns, uint32_t style,
                        uint32_t helpId, uint8_t clientFill, uint8_t borderFill,
                        uint8_t clientColour, uint8_t borderColour, uint8_t titleColour,
                        uint8_t activeTitleColour, uint8_t footerColour, uint8_t activeFooterColour,
                        const char *title, const char *footer, KLVWINDOW *data) {
    if (data == nullptr) return;
    *data = KLVWINDOW{};
    data->outer.left = column;
    data->outer.top = row;
    data->outer.right = static_cast<int16_t>(column + columns - 1);
    data->outer.bottom = static_cast<int16_t>(row + rows - 1);
    data->client = data->outer;
    if (style & TITLEBORDER) data->client.top++;
    if (style & FOOTRBORDER) data->client.bottom--;
    if (style & SIDEBORDERS) {
        data->client.left++;
        data->client.right--;
    }
    data->clientFill = clientFill;
    data->borderFill = borderFill;
    data->clientColour = clientColour;
    data->borderColour = borderColour;
    data->style = style;
    data->helpId = helpId;
    data->title = title;
    data->titleColour = titleColour;
    data->activeTitleColour = activeTitleColour;
    data->footer = footer;
    data->footerColour = footerColour;
    data->activeFooterColour = activeFooterColour;
}

KLVHANDLE KlvCreateWindow(KLVHANDLE parent, uint8_t klvClass, KLVHANDLE owner,
                          KLVHANDLE insertAfter, const KLVWINDOW *data, KLVWINPROC procedure) {
    if (data == nullptr) return 0;
    // No new child for a window on its way out: it would outlive its parent.
    if (parent != 0 && klv::Dying(klv::ResolveHandle(parent))) return 0;
    KLVWINREC *after = klv::Resolve(insertAfter);
    std::unique_ptr<KLVWINREC> r(new (std::nothrow) KLVWINREC{});
    std::unique_ptr<KLVWINDOW> d(new (std::nothrow) KLVWINDOW{});
    if (!r || !d) return 0;
    KLVWINREC *desktop = klv::Desktop();
    KLVWINREC *ownerRecord = klv::Resolve(owner);
    // The desktop has no owner; every other window defaults to the desktop.
    r->owner = ownerRecord ? ownerRecord->handle : (desktop ? desktop->handle : 0);
    r->procedure = procedure;
    r->words[KLVW_ID] = KlvAnchor.nextWindowId--;
    r->oldFocus = KlvAnchor.focus;
    r->defaultFooter = data->footer;
    *d = *data;
    d->klvClass = klvClass;
    // Cursor: entry fields and hex editors show one; so do check boxes and
    // radio buttons (kinds 1, 2, 5, 6) at column 1 of their middle row.
    if (klvClass == KLVC_ENTRYFIELD || klvClass == KLVC_HEXEDIT) r->cursorVisible = 1;
    if (klvClass == KLVC_BUTTON) {
        uint32_t kind = KLV_BUTTON_KIND(d->style);
        if (kind == 1 || kind == 2 || kind == 5 || kind == 6) {
            r->cursorVisible = 1;
            r->cursorColumn = 1;
            r->cursorRow = static_cast<int16_t>((d->client.bottom - d->client.top) / 2);
        }
    }
    KLVWINREC *parentRecord = klv::Resolve(parent);
    if (parentRecord != nullptr) {
        const KLVRECT &origin = parentRecord->data->client;
        for (KLVRECT *rect : {&d->client, &d->outer}) {
            rect->left = static_cast<int16_t>(rect->left + origin.left);
            rect->right = static_cast<int16_t>(rect->right + origin.left);
            rect->top = static_cast<int16_t>(rect->top + origin.top);
            rect->bottom = static_cast<int16_t>(rect->bottom + origin.top);
        }
        r->parent = parentRecord->handle;
    } else {
        r->parent = desktop ? desktop->handle : 0;
    }
    r->restore = d->outer;
    r->data = d.release();
    KLVWINREC *record = r.release();
    record->handle = NewHandle();
    try {
        TheTable().records.emplace(record->handle, record);
    } catch (...) {
        FreeRecord(record);
        return 0;
    }
    LinkAbove(record, after);
    KlvAnchor.windowCount++;
    // A window that shows lies on what windows above it saved.
    if (KlvIsWindowVisible(record->handle)) klv::BeneathChanged(record, Area(record));
    if (record->data->style & SAVEBITS) KlvSaveUnderlying(record->handle);
    if (KLVCLASSMSG classMsg = KlvClassMsgHandler(klvClass))
        classMsg(record->handle, record, WM_CREATE, 0, 0);
    if (procedure != nullptr) KlvPostMsg(record->handle, WM_CREATE, 0, 0);
    return record->handle;
}

uint32_t KlvDestroyWindow(KLVHANDLE window) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return KLVE_HANDLE;
    const KLVHANDLE h = r->handle;
    if (h == KlvAnchor.firstWindow && KlvAnchor.windowCount > 1) return KLVE_HANDLE;
    Table &table = TheTable();
    // A window already on its way out (its procedure or a child's destroys it
    // again) is left to the destruction in progress.
    if (!table.dying.insert(h).second) return KLVE_HANDLE;
    table.destroyDepth++;
    if (KlvAnchor.scrollBuffer == h) KlvAnchor.scrollBuffer = 0;
    if (klv::ResolveHandle(KlvAnchor.modalRoot) == h) klv::SetModalRoot(KLVHWND_DESKTOP);
    if (h != KlvAnchor.firstWindow) klv::FocusAwayFrom(r);
    // Children first, topmost first.
    for (;;) {
        KLVHANDLE child = 0;
        for (KLVWINREC *c = klv::Topmost(); c != nullptr; c = klv::Below(c)) {
            if (c != r && c->parent == h && !table.dying.count(c->handle)) {
                child = c->handle;
                break;
            }
        }
        if (child == 0 || KlvDestroyWindow(child) != KLV_OK) break;
    }
    klv::Send(r, WM_DESTROY, 0, 0);
    if (KLVCLASSMSG classMsg = KlvClassMsgHandler(r->data->klvClass))
        classMsg(h, r, WM_DESTROY, 0, 0);
    KlvPurgeMsgs(h);
    klv::ForgetPlacement(h);
    if (KlvAnchor.mouseCapture == h) KlvAnchor.mouseCapture = 0;
    if (klv::ResolveHandle(KlvAnchor.modalRoot) == h) klv::SetModalRoot(KLVHWND_DESKTOP);
    // The procedures may have given the focus back to the window that goes:
    // the modal root takes it, else the desktop.
    if (KlvAnchor.focus == h || klv::Resolve(KlvAnchor.focus) == nullptr) {
        KLVHANDLE root = klv::ResolveHandle(KlvAnchor.modalRoot);
        if (root == 0 || root == h) root = h == KlvAnchor.firstWindow ? 0 : KlvAnchor.firstWindow;
        KlvAnchor.focus = root;
    }
    // What it leaves: its saved cells when they are still right, else the
    // windows beneath paint again (once, when the outermost destruction ends).
    const bool shows = KlvIsWindowVisible(h) != 0;
    const bool putBack = shows && klv::SavedValid(r) && !table.terminating;
    const int z = klv::ZOrder(r);
    if (shows) klv::BeneathChanged(r, Area(r));
    Unlink(r);
    if (putBack) klv::PutBack(r, z - 1, nullptr, nullptr);
    if (shows && !putBack) table.repaintAll = true;
    table.records.erase(h);
    table.dying.erase(h);
    Bury(r);
    KlvAnchor.windowCount--;
    if (--table.destroyDepth == 0 && table.repaintAll) {
        table.repaintAll = false;
        if (!table.terminating && klv::DesktopActive()) KlvInvalidateAll();
    }
    return KLV_OK;
}

int32_t KlvIsWindow(KLVHANDLE window) {
    return klv::Resolve(window) != nullptr;
}

KLVWINREC *KlvValidateHandle(KLVHANDLE window, KLVWINDOW **data) {
    KLVWINREC *r = klv::Resolve(window);
    if (data != nullptr) *data = r ? r->data : nullptr;
    return r;
}

KLVWINDOW *KlvQueryWindowData(KLVHANDLE window) {
    KLVWINREC *r = klv::Resolve(window);
    return r ? r->data : nullptr;
}

KLVHANDLE KlvQueryWindow(KLVHANDLE window, uint32_t code) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return 0;
    switch (code) {
    case KLVQW_NEXT:
        return r->next;
    case KLVQW_PREV:
        return r->previous;
    case KLVQW_TOP:
        return KlvAnchor.lastWindow;
    case KLVQW_BOTTOM:
        return KlvAnchor.firstWindow;
    case KLVQW_OWNER:
        return klv::ResolveHandle(r->owner);
    case KLVQW_PARENT:
        return klv::ResolveHandle(r->parent);
    default:
        return 0;
    }
}

KLVHANDLE KlvWindowFromId(KLVHANDLE parent, uint16_t id) {
    KLVHANDLE p = 0;
    if (parent != 0) {
        p = klv::ResolveHandle(parent);
        if (p == 0) return 0;
    }
    for (KLVWINREC *r = klv::Desktop(); r != nullptr; r = klv::Above(r))
        if (r->words[KLVW_ID] == id && (p == 0 || r->parent == p)) return r->handle;
    return 0;
}

uint16_t KlvQueryWindowUShort(KLVHANDLE window, uint32_t index) {
    KLVWINREC *r = klv::Resolve(window);
    return (r && index < KLVW_COUNT) ? r->words[index] : 0;
}

int32_t KlvSetWindowUShort(KLVHANDLE window, uint32_t index, uint16_t value) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr || index >= KLVW_COUNT) return 0;
    r->words[index] = value;
    return 1;
}

uintptr_t KlvQueryWindowPtr(KLVHANDLE window, uint32_t index) {
    KLVWINREC *r = klv::Resolve(window);
    return (r && index < KLVWP_COUNT) ? r->pointers[index] : 0;
}

int32_t KlvSetWindowPtr(KLVHANDLE window, uint32_t index, uintptr_t value) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr || index >= KLVWP_COUNT) return 0;
    r->pointers[index] = value;
    return 1;
}

KLVENUM *KlvBeginEnumChildren(KLVHANDLE parent) {
    KLVWINREC *p = klv::Resolve(parent);
    if (p == nullptr) return nullptr;
    KLVENUM *walk = new (std::nothrow) KLVENUM{};
    if (walk == nullptr) return nullptr;
    walk->check = KLV_ENUM_CHECK;
    walk->parent = p->handle;
    walk->position = KlvAnchor.lastWindow;
    return walk;
}

KLVHANDLE KlvNextChild(KLVENUM *walk) {
    if (walk == nullptr || walk->check != KLV_ENUM_CHECK) return 0;
    for (KLVWINREC *r = klv::Resolve(walk->position); r != nullptr; r = klv::Below(r)) {
        if (r->handle != walk->parent && r->parent == walk->parent) {
            walk->position = r->previous;
            return r->handle;
        }
    }
    walk->position = KlvAnchor.lastWindow;
    return 0;
}

int32_t KlvEndEnumChildren(KLVENUM *walk) {
    if (walk == nullptr || walk->check != KLV_ENUM_CHECK) return 0;
    walk->check = 0;
    delete walk;
    return 1;
}

int32_t KlvIsChildOf(KLVHANDLE window, KLVHANDLE parent) {
    KLVWINREC *r = klv::Resolve(window);
    KLVHANDLE p = klv::ResolveHandle(parent);
    return r != nullptr && p != 0 && r->parent == p;
}

int32_t KlvIsDescendant(KLVHANDLE window, KLVHANDLE ancestor) {
    KLVWINREC *r = klv::Resolve(window);
    KLVWINREC *a = klv::Resolve(ancestor);
    return r != nullptr && klv::Inside(r, a);
}

int32_t KlvIsMinimized(KLVHANDLE window, int32_t ancestors) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return 0;
    if (!ancestors) return (r->words[KLVW_FLAGS] & KLVF_MINIMIZED) != 0;
    for (KLVWINREC *p = klv::Resolve(r->parent); p != nullptr; p = klv::Resolve(p->parent))
        if (p->words[KLVW_FLAGS] & KLVF_MINIMIZED) return 1;
    return 0;
}

uint32_t KlvSetFocus(KLVHANDLE window) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return KLVE_HANDLE;
    if (KlvAnchor.focus == r->handle) {
        klv::Send(r, WM_SETFOCUS, 1, 0);
        return KLV_OK;
    }
    KLVWINREC *root = klv::Resolve(KlvAnchor.modalRoot);
    if (root == nullptr) root = klv::Desktop();
    if (!klv::Inside(r, root)) return KLVE_STATE;
    const KLVHANDLE h = r->handle;
    KLVWINREC *old = klv::Resolve(KlvAnchor.focus);
    KlvAnchor.focus = h;
    if (old != nullptr) klv::Send(old, WM_SETFOCUS, 0, 0);
    // The losing window's procedure may have destroyed the new one.
    if ((r = klv::Resolve(h)) != nullptr) klv::Send(r, WM_SETFOCUS, 1, 0);
    // The focus may have moved on while the messages were handled.
    KLVWINREC *now = klv::Resolve(KlvAnchor.focus);
    if (now != nullptr) KlvSetCursorPos(now->handle, now->cursorRow, now->cursorColumn);
    return KLV_OK;
}

KLVHANDLE KlvQueryFocus(void) {
    return klv::ResolveHandle(KlvAnchor.focus);
}

KLVHANDLE KlvNextFocusWindow(KLVHANDLE window, int32_t skipGroup) {
    return FocusStep(window, skipGroup, true);
}

KLVHANDLE KlvPrevFocusWindow(KLVHANDLE window, int32_t skipGroup) {
    return FocusStep(window, skipGroup, false);
}

uint32_t KlvEnableWindow(KLVHANDLE window, int32_t enable) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return KLVE_HANDLE;
    bool disabled = (r->data->style & DISABLED) != 0;
    if (enable && disabled)
        r->data->style &= ~DISABLED;
    else if (!enable && !disabled)
        r->data->style |= DISABLED;
    else
        return KLV_OK;
    klv::Send(r, WM_ENABLE, static_cast<uintptr_t>(enable), 0);
    return KLV_OK;
}

int32_t KlvIsWindowEnabled(KLVHANDLE window) {
    KLVWINREC *r = klv::Resolve(window);
    return r != nullptr && !(r->data->style & DISABLED);
}

uint32_t KlvShowWindow(KLVHANDLE window, int32_t show) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return KLVE_HANDLE;
    const KLVHANDLE h = r->handle;
    bool visible = (r->data->style & VISIBLE) != 0;
    if ((show != 0) == visible) return KLV_OK;
    if (show) {
        r->data->style |= VISIBLE;
        klv::LayoutChanged();
        if (KlvIsWindowVisible(h)) klv::BeneathChanged(r, Area(r));
        if (r->data->style & SAVEBITS) KlvSaveUnderlying(h);
        KlvInvalidateWindow(h, 1, 1);
    } else {
        const bool shown = KlvIsWindowVisible(h) != 0;
        const bool putBack = shown && klv::SavedValid(r);
        const int z = klv::ZOrder(r);
        if (shown) klv::BeneathChanged(r, Area(r));
        r->data->style &= ~VISIBLE;
        klv::LayoutChanged();
        // Saved cells put back only what is still right; otherwise the
        // windows beneath paint what the window leaves. A hidden desktop
        // shows the screen from before it and keeps that for its return.
        if (r == klv::Desktop()) {
            klv::PutBack(r, 0, nullptr, nullptr);
        } else {
            if (putBack) klv::PutBack(r, z - 1, nullptr, nullptr);
            free(r->savedCells);
            r->savedCells = nullptr;
            if (shown && !putBack) KlvInvalidateAll();
        }
        if (klv::ResolveHandle(KlvAnchor.modalRoot) == h) klv::SetModalRoot(KLVHWND_DESKTOP);
        if (h != KlvAnchor.firstWindow && (r = klv::Resolve(h)) != nullptr) klv::FocusAwayFrom(r);
    }
    if ((r = klv::Resolve(h)) != nullptr) klv::Send(r, WM_SHOW, static_cast<uintptr_t>(show), 0);
    return KLV_OK;
}

int32_t KlvIsWindowVisible(KLVHANDLE window) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return 0;
    for (; r != nullptr; r = r->parent ? klv::Resolve(r->parent) : nullptr)
        if (!(r->data->style & VISIBLE)) return 0;
    return 1;
}

int32_t KlvSetCapture(KLVHANDLE window) {
    if (window == 0) {
        KlvAnchor.mouseCapture = 0;
        return 1;
    }
    KLVHANDLE h = klv::ResolveHandle(window);
    if (h == 0) return 0;
    if (klv::ResolveHandle(KlvAnchor.mouseCapture) != 0 && KlvAnchor.mouseCapture != h) return 0;
    KlvAnchor.mouseCapture = h;
    return 1;
}

KLVHANDLE KlvQueryCapture(void) {
    return klv::ResolveHandle(KlvAnchor.mouseCapture);
}

int32_t KlvResetRadioGroup(KLVHANDLE parent, uint16_t group) {
    KLVHANDLE p = klv::ResolveHandle(parent);
    if (p == 0) return 0;
    for (KLVWINREC *r = klv::Desktop(); r != nullptr; r = klv::Above(r)) {
        if (r->parent != p || r->data->klvClass != KLVC_BUTTON) continue;
        if (KLV_BUTTON_KIND(r->data->style) != 5 || r->words[KLVW_GROUP] != group) continue;
        // A button's control record starts with the pointer to its value.
        uint32_t *const *value = static_cast<uint32_t *const *>(r->data->control);
        if (value == nullptr || *value == nullptr || **value == 0) continue;
        **value = 0;
        KlvInvalidateWindow(r->handle, 1, 0);
    }
    return 1;
}

KLVHANDLE KlvInitDesktop(KLVWINDOW *data, KLVWINPROC procedure) {
    if (klv::DesktopActive()) return 0;
    KLVWINDOW own{};
    KLVRECT *outer = data ? &data->outer : nullptr;
    KLVRECT *client = data ? &data->client : nullptr;
    if (!klv::Test().active) KlLimitScreenLines(outer, client);
    ApplyOptions();
    KlvAnchor.screen = {0, 0, static_cast<int16_t>(KlScreenColumns() - 1),
                        static_cast<int16_t>(KlScreenRows() - 1)};
    KlvAnchor.savedCursorRow = KlCursorRow();
    KlvAnchor.savedCursorColumn = KlCursorColumn();
    KlvAnchor.nextWindowId = 0;
    KlvAnchor.modalRoot = KLVHWND_DESKTOP;
    KlvAnchor.interactiveMode = KLV_MODE_NONE;
    KlvAnchor.mouseCapture = 0;
    KlvAnchor.focus = 0;
    if (data == nullptr) {
        KlvSetupWindowData(0, 0, static_cast<int16_t>(KlvAnchor.screen.bottom + 1),
                           static_cast<int16_t>(KlvAnchor.screen.right + 1), KLV_DESKTOP_STYLE, 0,
                           ' ', ' ', 0, 0, 83, 84, 85, 86, "", "", &own);
        data = &own;
    }
    klv::ResetQueue();
    klv::ResetHooks();
    klv::ResetClipping();
    // The control classes paint and take keys from the first window on, when
    // the controls' set-up is installed (the dialogs library installs it);
    // slots a program filled itself before are kept.
    if (KlvClassPainter(KLVC_BUTTON) == nullptr) {
        if (KLVDESKTOPHOOK setup = KlvSetClassSetupHook(nullptr)) {
            KlvSetClassSetupHook(setup);
            setup();
        }
    }
    KLVHANDLE desktop = KlvCreateWindow(0, KLVC_FRAME, 0, 0, data, procedure);
    if (desktop == 0) return 0;
    KlvAnchor.focus = desktop;
    klv::Send(klv::Resolve(desktop), WM_SETFOCUS, 1, 0);
    KlvSetAccelKey(0, KLVK_F1, KLV_ACCEL_HELP);
    // Cells hold code page 437 bytes; the terminal layer shows their glyphs.
    KlvAnchor.codePage = 437;

    Installed &in = TheInstalled();
    in.active = true;
    in.abortKey = KlSetAbortKeyHandler(AbortKeyToFocus);
    in.promptBox = KlSetPromptBoxHandler(nullptr);
    KlSetPromptBoxHandler(in.promptBox);
    in.printHook = KlPrintHook{};
    in.printHook.buffer = in.printBuffer;
    in.printHook.size = sizeof in.printBuffer;
    in.printHook.callback = DropPrintedText;
    in.printHook.active = 1;
    KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &in.printHook);
    in.readerStarted = false;
    if (!klv::Test().active) {
        in.readerStarted = KlKeyboardReaderStart() == 0;
    }
    if (KLVDESKTOPHOOK start = KlvSetDesktopStartHook(nullptr)) {
        KlvSetDesktopStartHook(start);
        start();
    }
    KlvInvalidateAll();
    return desktop;
}

void KlvTerminateDesktop(void) {
    if (!klv::DesktopActive()) return;
    if (KLVDESKTOPHOOK end = KlvSetDesktopEndHook(nullptr)) {
        KlvSetDesktopEndHook(end);
        end();
    }
    KlvAnchor.scrollBuffer = 0;
    KlvAnchor.modalRoot = KLVHWND_DESKTOP;
    TheTable().terminating = true;
    while (KlvAnchor.lastWindow != 0) {
        KLVHANDLE top = KlvAnchor.lastWindow;
        if (KlvDestroyWindow(top) != KLV_OK) break;
    }
    TheTable().terminating = false;
    klv::FreeDestroyed();
    klv::ResetClipping();
    KlvAnchor.firstWindow = 0;
    KlvAnchor.lastWindow = 0;
    KlvAnchor.focus = 0;
    KlvAnchor.mouseCapture = 0;
    KlvAnchor.interactiveMode = KLV_MODE_NONE;
    KlvAnchor.windowCount = 0;
    klv::FreeGlobalKeyTable();
    klv::ResetQueue();
    klv::ResetHooks();

    Installed &in = TheInstalled();
    if (in.active) {
        KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &in.printHook);
        KlSetAbortKeyHandler(in.abortKey);
        KlSetPromptBoxHandler(in.promptBox);
        KlvSetScrollViewHandlers(nullptr, nullptr);
        if (in.readerStarted) {
            // The screen is left while the terminal is still raw, so that a
            // Ctrl-S typed now cannot stop the output; the reader's end puts
            // the terminal's own mode back last.
            KlScreenEnd();
            KlKeyboardReaderStop();
        }
        in = Installed{};
    }
    KlSetCursorPos(KlvAnchor.savedCursorRow, KlvAnchor.savedCursorColumn);
    KlSetCursorStyle(1, KlvAnchor.insertMode);
    KlvAnchor.screen = {0, 0, 79, 24};
}
