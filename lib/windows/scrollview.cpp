// The scroll-buffer view (klvscroll.h): painting of the store's lines and the
// status row through the strips that no window above covers, the keys, the
// colour mode, the registration as the desktop's scroll buffer, and the store
// that the library starts and ends with its view.
#include "windows/klvscroll.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "args/klo.h"
#include "console/klscreen.h"
#include "output/kltrace.h"
#include "windows/klvclass.h"
#include "windows/klvcore.h"

namespace {

// Long option code of "color" (the option module's long-name table).
constexpr int kOptionColour = 130;

const char kHelpFocused[] = " TAB to switch back to commandline or the menu ";
const char kHelpOther[] = " Ctrl+arrows/PgUp/PgDn=Scroll  F10=menu on/off F11=History ";

// The store and view that KlvOpenScrollBuffer makes; freed with the view.
struct Owned {
    KlvScrollBuffer store{};
    KLVSCROLLVIEW view{};
    KLVHANDLE handle = 0;
};

struct State {
    std::unordered_set<KLVHANDLE> views; // views that took their class set-up
    Owned *owned = nullptr;
    uint64_t lastPaintMs = 0;
    bool painting = false;
    // The last KlvScrollStatusText field as shown, in UTF-8: up to
    // KLV_STATUS_SIZE - 1 columns of up to four bytes each.
    char field[KLV_STATUS_SIZE * 4] = {};
    std::vector<KlCell> row;    // one text row of cells while painting
    std::vector<KlCell> status; // the status row while it is built
};

State &S() {
    static State *state = new State; // lives until the process ends
    return *state;
}

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int Width(const KLVRECT &r) {
    return r.right - r.left + 1;
}
int Height(const KLVRECT &r) {
    return r.bottom - r.top + 1;
}

// The record and view of a scroll-buffer window, or null.
KLVWINREC *ViewRecord(KLVHANDLE window, KLVSCROLLVIEW **view) {
    KLVWINDOW *data = nullptr;
    KLVWINREC *r = KlvValidateHandle(window, &data);
    if (r == nullptr || data == nullptr || data->klvClass != KLVC_SCROLLBUF) return nullptr;
    if (view != nullptr) *view = static_cast<KLVSCROLLVIEW *>(data->control);
    return r;
}

KLVHANDLE Registered() {
    KLVWINREC *r = ViewRecord(KlvAnchor.scrollBuffer, nullptr);
    return r ? r->handle : 0;
}

KLVSCROLLVIEW *RegisteredView() {
    KLVSCROLLVIEW *v = nullptr;
    return ViewRecord(KlvAnchor.scrollBuffer, &v) ? v : nullptr;
}

bool HasFocus(KLVHANDLE h) {
    KLVWINDOW *data = nullptr;
    KLVWINREC *focus = KlvValidateHandle(KlvAnchor.focus, &data);
    return focus != nullptr && focus->handle == h;
}

// The view's text rows (client height less the status row), at least 0.
uint32_t TextRows(const KLVWINDOW &d) {
    int rows = Height(d.client) - 1;
    return rows > 0 ? static_cast<uint32_t>(rows) : 0;
}

struct Limits {
    uint32_t top;
    int16_t left;
};

Limits ComputeLimits(const KLVWINDOW &d, const KLVSCROLLVIEW &v) {
    Limits l{0, 0};
    if (v.store == nullptr) return l;
    const uint32_t h = TextRows(d);
    const int w = std::max(Width(d.client), 0);
    if (v.store->totalLines > h) l.top = v.store->totalLines - h;
    if (v.store->width > static_cast<uint32_t>(w))
        l.left = static_cast<int16_t>(std::min<uint32_t>(v.store->width - w, INT16_MAX));
    return l;
}

// Writes cells along one screen row inside the visible rectangle, where no
// frame or canvas above the view covers them; cells[0] belongs at column left.
void WriteUncovered(KLVHANDLE h, const KLVRECT &visible, int16_t screenRow, int16_t left,
                    int16_t right, const KlCell *cells, int flags) {
    KLVWINREC *r = klv::Resolve(h);
    if (r == nullptr) return;
    klv::ClipWideCells(klv::Writer{r}, screenRow, left, visible, cells,
                       static_cast<int16_t>(right - left + 1), flags);
}

// A buffer of cells of the given width, all zero; false when memory is short
// (nothing is painted then).
bool Cells(std::vector<KlCell> &buffer, int width) {
    try {
        buffer.assign(static_cast<size_t>(width), 0);
    } catch (...) {
        return false;
    }
    return true;
}

// Puts a UTF-8 text into a row of cells from a column on, cut at the row's
// end by screen columns (a double-width character cut there is a blank).
void PutText(std::vector<KlCell> &row, int column, const char *text, uint8_t attribute) {
    const int width = static_cast<int>(row.size());
    if (column < 0 || column >= width) return;
    KlTextToCells(text, 0, width - column, attribute, row.data() + column);
}

// Copies a text into a buffer of size bytes, cut before a character that
// does not fit whole.
void CopyText(char *buffer, size_t size, const char *text) {
    size_t n = strnlen(text, size - 1);
    if (text[n] != 0)
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

// The bottom-line character of the current border set: row 1 of the set for
// a focused view unless the scheme is three-dimensional.
uint8_t Separator(const KLVWINDOW &d, bool focused) {
    if (!(d.style & BORDERLINES)) return ' ';
    const KLVSCHEME *scheme = KlvQueryScheme();
    const int32_t line = scheme ? scheme->lineStyle : 0;
    const bool lit = focused && line != 1;
    const bool cp437 = KlvAnchor.codePage == 437;
    switch (line) {
    case 0:
    case 1:
        return lit ? 0xCD : 0xC4;
    case 2:
        return lit ? (cp437 ? 0xDC : 0xDB) : 0xDF;
    case 3:
        return lit ? 0xB1 : 0xB0;
    default:
        return d.borderFill;
    }
}

void PaintShadowAbove() {
    KLVWINDOW *focusData = nullptr;
    KLVWINREC *focus = KlvValidateHandle(KlvAnchor.focus, &focusData);
    if (focus == nullptr) return;
    if (focusData->style & SHADOW) {
        KlvPaintShadow(focus->handle);
        return;
    }
    KLVWINDOW *ownerData = nullptr;
    KLVWINREC *owner = KlvValidateHandle(focus->owner, &ownerData);
    if (owner != nullptr && (ownerData->style & SHADOW)) KlvPaintShadow(owner->handle);
}

// The text rows of a view.
void PaintRows(KLVWINREC *r, const KLVSCROLLVIEW &v) {
    KLVRECT visible;
    if (KlvQueryVisibleRect(r->handle, nullptr, 0, &visible) == nullptr) return;
    if (visible.left > visible.right || visible.top > visible.bottom) return;
    const KLVWINDOW &d = *r->data;
    const int width = Width(d.client);
    const uint32_t rows = TextRows(d);
    if (width <= 0 || rows == 0) return;
    std::vector<KlCell> &row = S().row;
    if (!Cells(row, width)) return;
    const KlvScrollBuffer *store = v.store;
    const int flags = static_cast<int>(v.colourMode & 7);
    for (uint32_t i = 0; i < rows; ++i) {
        const int screenRow = d.client.top + static_cast<int>(i);
        if (screenRow < visible.top) continue;
        if (screenRow > visible.bottom) break;
        std::fill(row.begin(), row.end(), 0);
        const uint64_t line = static_cast<uint64_t>(v.topLine) + i;
        if (store != nullptr && store->cells != nullptr && line < store->totalLines &&
            v.leftColumn >= 0 && static_cast<uint32_t>(v.leftColumn) < store->width) {
            const uint32_t count = std::min<uint32_t>(
                store->width - static_cast<uint32_t>(v.leftColumn), static_cast<uint32_t>(width));
            const KlCell *from =
                store->cells + (line * store->width + static_cast<uint32_t>(v.leftColumn));
            std::memcpy(row.data(), from, static_cast<size_t>(count) * sizeof(KlCell));
        }
        WriteUncovered(r->handle, visible, static_cast<int16_t>(screenRow), d.client.left,
                       d.client.right, row.data(), flags);
    }
}

// The status row (see KlvScrollViewStatus).
void PaintStatus(KLVWINREC *r, KLVSCROLLVIEW &v, const char *text, uint8_t colour) {
    const KLVWINDOW &d = *r->data;
    const bool focused = HasFocus(r->handle);
    const uint8_t separator = Separator(d, focused);
    if (text != nullptr && v.statusText != nullptr) {
        v.statusColour = colour;
        // Cut to the buffer: a text of any length fits.
        CopyText(v.statusText, KLV_STATUS_SIZE, text);
    }
    const uint8_t rowColour =
        d.borderColour ? d.borderColour : (focused ? KLVCI_SCROLL_ROW_ACTIVE : KLVCI_SCROLL_ROW);
    const uint8_t textColour =
        v.statusColour ? v.statusColour : (focused ? KLVCI_SCROLL_TEXT_ACTIVE : KLVCI_SCROLL_TEXT);
    const uint8_t rowAttribute = KlvSchemeAttribute(rowColour);

    KLVRECT visible;
    if (!KlvIsWindowVisible(r->handle) ||
        KlvQueryVisibleRect(r->handle, nullptr, 0, &visible) == nullptr)
        return;
    const int width = Width(d.client);
    const int16_t screenRow = d.client.bottom;
    if (width <= 0 || screenRow < visible.top || screenRow > visible.bottom ||
        visible.left > visible.right)
        return;
    // What the row shows now, so that the parts this does not write stay.
    std::vector<KlCell> &row = S().status;
    if (!Cells(row, width)) return;
    KlReadWideCells(screenRow, d.client.left, row.data(), static_cast<int16_t>(width));
    const bool statusOn = KlvAnchor.scrollStatus != 0;
    if (statusOn) std::fill(row.begin(), row.end(), KL_CELL(' ', rowAttribute));

    char position[96] = "";
    if (v.store != nullptr) {
        const unsigned long u = v.store->firstUsedLine;
        const unsigned long n = v.store->totalLines;
        const unsigned long e = static_cast<unsigned long>(v.topLine) + TextRows(d);
        if (u < e) {
            int length;
            if (e < n)
                length = snprintf(position, sizeof position, "%cLine %4lu of %4lu", separator,
                                  e - u, n - u);
            else
                length = snprintf(position, sizeof position, "Lines %4lu", n - u);
            if (v.leftColumn != 0 && length > 0 && static_cast<size_t>(length) < sizeof position)
                snprintf(position + length, sizeof position - static_cast<size_t>(length),
                         "%c%cCol %3d", separator, separator, v.leftColumn);
        } else {
            snprintf(position, sizeof position, "Empty %4lu of %4lu",
                     static_cast<unsigned long>(v.topLine), n);
        }
    }
    PutText(row, 1, position, rowAttribute);

    if (statusOn) {
        const char *shown = (v.statusText != nullptr && v.statusText[0] != 0)
                                ? v.statusText
                                : (focused ? kHelpFocused : kHelpOther);
        // Column 20, or after a position text that is longer (with the column).
        const int at = std::max(20, KlTextColumns(position) + 2);
        PutText(row, at, shown, KlvSchemeAttribute(textColour));
        const Limits limits = ComputeLimits(d, v);
        if (static_cast<long>(KlTextColumns(shown)) < width - 36) {
            char marker[16];
            snprintf(marker, sizeof marker, "%6.6s%c%6.6s", v.topLine == 0 ? "At-Top" : "<PgUp>",
                     separator, v.topLine < limits.top ? "<PgDn>" : "Bottom");
            PutText(row, width - static_cast<int>(strlen(marker)) - 2, marker, rowAttribute);
        }
    }
    WriteUncovered(r->handle, visible, screenRow, d.client.left, d.client.right, row.data(), 0);
}

void Paint(KLVWINREC *r, KLVSCROLLVIEW &v, bool status) {
    // A hidden view (or one inside a hidden window) shows nothing.
    if (!KlvIsWindowVisible(r->handle)) return;
    State &s = S();
    const bool outer = !s.painting;
    s.painting = true;
    PaintRows(r, v);
    if (status) PaintStatus(r, v, nullptr, 0);
    PaintShadowAbove();
    if (outer) {
        s.painting = false;
        s.lastPaintMs = NowMs();
    }
}

// ---- class slots --------------------------------------------------------------

uint32_t Painter(KLVHANDLE window, KLVWINREC *) {
    KLVSCROLLVIEW *v = nullptr;
    KLVWINREC *r = ViewRecord(window, &v);
    if (r == nullptr || v == nullptr) return 0;
    // KlvPaintWindow refreshes the registered view's status row itself.
    Paint(r, *v, r->handle != Registered());
    return 0;
}

uint32_t KeyHandler(KLVHANDLE window, KLVWINREC *, uint32_t key) {
    return KlvScrollBufferKey(window, 0, key);
}

void Register(KLVHANDLE h);

uint32_t ClassMessage(KLVHANDLE, KLVWINREC *r, uint32_t message, uintptr_t, uintptr_t) {
    State &s = S();
    const KLVHANDLE h = r->handle;
    KLVSCROLLVIEW *v = static_cast<KLVSCROLLVIEW *>(r->data->control);
    switch (message) {
    case WM_CREATE: {
        // Once per window: the core hands WM_CREATE to the class, and the
        // window's procedure may hand it on again.
        try {
            if (!s.views.insert(h).second) return 0;
        } catch (...) {
            return KLVE_MEMORY; // not set up: no status buffer, not registered
        }
        if (v != nullptr) {
            // The limits of the size it starts with (see WM_SIZE).
            const Limits l = ComputeLimits(*r->data, *v);
            v->topLimit = l.top;
            v->leftLimit = l.left;
            if (v->statusText == nullptr)
                v->statusText = static_cast<char *>(calloc(KLV_STATUS_SIZE, 1));
            const KloOption *colour = KloFindOption(KLO_FIRST, kOptionColour);
            if (colour != nullptr && colour->type == KLO_NUMBER)
                v->colourMode = colour->value.number & 7;
            else if (const KLVSCHEME *scheme = KlvQueryScheme())
                v->colourMode = static_cast<uint32_t>(scheme->scrollColour) & 7;
        }
        Register(h);
        return 0;
    }
    case WM_DESTROY: {
        if (s.views.erase(h) == 0) return 0;
        if (KlvAnchor.scrollBuffer == h) KlvAnchor.scrollBuffer = 0;
        if (v != nullptr) {
            free(v->statusText);
            v->statusText = nullptr;
            KlvScrollBuffer *store = v->store;
            // The store ends with the view that it repaints: printed output
            // goes back. Another view on the same store leaves it running.
            if (store != nullptr && store->view == h) {
                store->view = 0;
                if (KlvScrollBufferQuery(nullptr, nullptr, nullptr) == store) KlvScrollBufferEnd();
            }
        }
        if (s.owned != nullptr && s.owned->handle == h) {
            r->data->control = nullptr;
            delete s.owned;
            s.owned = nullptr;
        }
        return 0;
    }
    case WM_SIZE:
        // A view that showed the newest lines (at the limit of its old size)
        // goes on showing them, also when it shrinks; any other keeps its top
        // line, inside the store when it grew.
        if (v != nullptr) {
            const bool following = v->topLine >= v->topLimit;
            const Limits l = ComputeLimits(*r->data, *v);
            v->topLine = following ? l.top : std::min(v->topLine, l.top);
            v->leftColumn = std::min(v->leftColumn, l.left);
            v->topLimit = l.top;
            v->leftLimit = l.left;
        }
        return KLVE_NOTHANDLED;
    default:
        return KLVE_NOTHANDLED;
    }
}

// ---- the store's side ------------------------------------------------------------

// After every printed text: a repaint now when the last one is long enough
// ago, else one queued WM_PAINT that the message loop paints.
void StoreRepaint(KLVHANDLE view) {
    State &s = S();
    // While painting is traced, every paint prints: a queued repaint would
    // print again and queue the next one without end. Paint at once then
    // (painting from inside the print hook traces nothing).
    const bool traced = KlTraceLevel > 900;
    const bool now = !s.painting && (traced || NowMs() - s.lastPaintMs >= KLV_SCROLL_REPAINT_MS);
    // Most texts come while a repaint is queued already: nothing to resolve then.
    if (!now && KlvIsMsgQueued(view, WM_PAINT)) return;
    KLVSCROLLVIEW *v = nullptr;
    KLVWINREC *r = ViewRecord(view, &v);
    if (r == nullptr || v == nullptr) return;
    if (now) {
        Paint(r, *v, true);
        KlScreenFlush();
        return;
    }
    KlvPostMsg(r->handle, WM_PAINT, 0, 0);
}

// The top line to move when a line scrolls out of the store: only a view
// scrolled back keeps its text; a view at its top limit follows the output.
uint32_t *StoreTopLine(KLVHANDLE view) {
    KLVSCROLLVIEW *v = nullptr;
    KLVWINREC *r = ViewRecord(view, &v);
    if (r == nullptr || v == nullptr) return nullptr;
    return v->topLine < ComputeLimits(*r->data, *v).top ? &v->topLine : nullptr;
}

// ---- the service slot of the core -------------------------------------------------------

uint32_t ServiceStatus(const char *text, uint8_t colour) {
    KLVHANDLE h = Registered();
    return h ? KlvScrollViewStatus(h, text, colour) : 0;
}

uint32_t ServiceColourMode() {
    KLVSCROLLVIEW *v = RegisteredView();
    return v ? v->colourMode & 7 : 0;
}

void ServiceSetColourMode(uint32_t mode) {
    if (KLVSCROLLVIEW *v = RegisteredView()) v->colourMode = mode & 7;
}

void Register(KLVHANDLE h) {
    KlvAnchor.scrollBuffer = h;
    KlvSetupScrollView();
    KlvSetScrollViewHandlers(StoreRepaint, StoreTopLine);
}

} // namespace

void KlvSetupScrollView(void) {
    KlvSetClassPainter(KLVC_SCROLLBUF, Painter);
    KlvSetClassKeyHandler(KLVC_SCROLLBUF, KeyHandler);
    KlvSetClassMsgHandler(KLVC_SCROLLBUF, ClassMessage);
    static const KLVSCROLLSERVICE service = {ServiceStatus, ServiceColourMode,
                                             ServiceSetColourMode};
    KlvSetScrollService(&service);
}

uint32_t KlvOpenScrollBuffer(KLVHANDLE parent, KLVHANDLE owner, const KLVWINDOW *data,
                             KLVWINPROC procedure, uint32_t lines, uint32_t width,
                             KLVHANDLE *view) {
    if (view != nullptr) *view = 0;
    KLVWINDOW *parentData = nullptr;
    if (KlvValidateHandle(KLVHWND_DESKTOP, nullptr) == nullptr ||
        KlvValidateHandle(parent, &parentData) == nullptr)
        return KLVE_HANDLE;
    if (KlvScrollBufferQuery(nullptr, nullptr, nullptr) != nullptr || S().owned != nullptr)
        return KLVE_NOTHANDLED;
    KLVWINDOW own{};
    if (data == nullptr) {
        KlvSetupWindowData(0, 0, static_cast<int16_t>(Height(parentData->client)),
                           static_cast<int16_t>(Width(parentData->client)),
                           VISIBLE | HFOLLOW_ALL | VFOLLOW_ALL, 0, ' ', ' ', 0, 0, 0, 0, 0, 0,
                           nullptr, nullptr, &own);
        data = &own;
    }
    const uint32_t rows = TextRows(*data);
    const int clientWidth = Width(data->client);
    if (rows == 0 || clientWidth <= 0 || width > INT16_MAX) return KLVE_REFUSED;
    if (lines == 0) lines = KLV_SCROLL_DEFAULT_LINES;
    lines = std::max(lines, rows);

    Owned *o = new (std::nothrow) Owned;
    if (o == nullptr) return KLVE_MEMORY;
    o->store.screenLines = rows;
    o->store.width = width ? width : static_cast<uint32_t>(clientWidth);
    o->store.totalLines = lines;
    o->store.wrap = 1;
    int rc = KlvScrollBufferStart(&o->store);
    if (rc != 0) {
        delete o;
        return static_cast<uint32_t>(rc);
    }
    o->view.store = &o->store;
    o->view.topLine = lines - rows; // the live area: the view follows the output
    S().owned = o;
    KlvSetupScrollView();
    KLVWINDOW copy = *data;
    copy.control = &o->view;
    KLVHANDLE h = KlvCreateWindow(parent, KLVC_SCROLLBUF, owner, KLVHWND_TOP, &copy, procedure);
    if (h == 0) {
        S().owned = nullptr;
        KlvScrollBufferEnd();
        delete o;
        return KLVE_MEMORY;
    }
    o->handle = h;
    o->store.view = h;
    if (view != nullptr) *view = h;
    KlvInvalidateWindow(h, 1, 1);
    return 0;
}

uint32_t KlvCloseScrollBuffer(void) {
    Owned *o = S().owned;
    if (o == nullptr) return KLVE_HANDLE;
    if (KlvDestroyWindow(o->handle) != 0) {
        // The window went without its class end (no desktop any more).
        if (KlvScrollBufferQuery(nullptr, nullptr, nullptr) == &o->store) KlvScrollBufferEnd();
        if (KlvAnchor.scrollBuffer == o->handle) KlvAnchor.scrollBuffer = 0;
        S().views.erase(o->handle);
        free(o->view.statusText);
        delete o;
        S().owned = nullptr;
    }
    return 0;
}

void KlvPaintScrollBuffer(KLVHANDLE view) {
    KLVSCROLLVIEW *v = nullptr;
    KLVWINREC *r = ViewRecord(view, &v);
    if (r == nullptr || v == nullptr) return;
    Paint(r, *v, true);
}

uint32_t KlvScrollViewStatus(KLVHANDLE view, const char *text, uint8_t colour) {
    KLVSCROLLVIEW *v = nullptr;
    KLVWINREC *r = ViewRecord(view, &v);
    if (r == nullptr || v == nullptr) return 0;
    PaintStatus(r, *v, text, colour);
    return 0;
}

void KlvScrollStatusText(const char *text, uint8_t colour) {
    KLVSCROLLVIEW *v = nullptr;
    KLVWINREC *r = ViewRecord(KlvAnchor.scrollBuffer, &v);
    if (r == nullptr) return;
    const KLVWINDOW &d = *r->data;
    const int width = Width(d.client);
    if (width <= 0) return;
    int length = width;
    if (width > 33) length = width - (KlvAnchor.scrollStatus ? 27 : 14);
    length = std::min(length, KLV_STATUS_SIZE - 1);
    State &s = S();
    const uint8_t blank = KlvSchemeAttribute(d.borderColour ? d.borderColour : KLVCI_SCROLL_STATUS);
    const uint8_t attribute = KlvSchemeAttribute(colour ? colour : KLVCI_SCROLL_STATUS);
    // The field: the text cut to its columns, the rest blanks.
    std::vector<KlCell> field(static_cast<size_t>(length), KL_CELL(' ', blank));
    if (text != nullptr) KlTextToCells(text, 0, length, attribute, field.data());
    size_t used = 0;
    for (const KlCell cell : field)
        if (!(cell & KL_CELL_RIGHT_HALF))
            KlAppendUtf8(s.field, sizeof s.field, &used, KL_CELL_CHAR(cell));
    s.field[used] = 0;
    KLVRECT visible;
    if (KlvIsWindowVisible(r->handle) &&
        KlvQueryVisibleRect(r->handle, nullptr, 0, &visible) != nullptr && Cells(s.status, width)) {
        std::vector<KlCell> &row = s.status;
        const int16_t screenRow = d.client.bottom;
        KlReadWideCells(screenRow, d.client.left, row.data(), static_cast<int16_t>(width));
        for (int c = 12; c < 12 + length && c < width; ++c)
            row[static_cast<size_t>(c)] = field[static_cast<size_t>(c - 12)];
        if (screenRow >= visible.top && screenRow <= visible.bottom)
            WriteUncovered(r->handle, visible, screenRow, d.client.left, d.client.right, row.data(),
                           0);
    }
    KlvSignalHook(0, reinterpret_cast<uintptr_t>(s.field));
}

void KlvSetScrollStatus(int32_t on) {
    KLVHANDLE h = Registered();
    if (h == 0) return;
    KlvAnchor.scrollStatus = on ? 1 : 0;
    KlvScrollViewStatus(h, nullptr, 0);
}

int32_t KlvScrollColourTest(uint32_t bits) {
    KLVSCROLLVIEW *v = RegisteredView();
    return v != nullptr && (v->colourMode & bits) != 0;
}

uint32_t KlvScrollBufferKey(KLVHANDLE view, uintptr_t mp1, uint32_t key) {
    KLVSCROLLVIEW *v = nullptr;
    KLVWINREC *r = ViewRecord(view, &v);
    if (r == nullptr || v == nullptr) return KLVE_HANDLE;
    const KLVWINDOW &d = *r->data;
    const Limits l = ComputeLimits(d, *v);
    v->topLimit = l.top;
    v->leftLimit = l.left;
    const uint32_t h = TextRows(d);
    const int16_t w = static_cast<int16_t>(std::max(Width(d.client), 0));
    const uint32_t top = v->topLine;
    const int16_t left = v->leftColumn;
    switch (key) {
    case KLVK_UP:
    case KLVK_CTRL_UP:
    case KLVK_ALT_UP:
        if (v->topLine > 0) --v->topLine;
        break;
    case KLVK_DOWN:
    case KLVK_CTRL_DOWN:
    case KLVK_ALT_DOWN:
        if (v->topLine < l.top) ++v->topLine;
        break;
    case KLVK_PGUP:
    case KLVK_CTRL_PGUP:
    case KLVK_ALT_PGUP:
        v->topLine = v->topLine > h ? v->topLine - h : 0;
        break;
    case KLVK_PGDN:
    case KLVK_CTRL_PGDN:
    case KLVK_ALT_PGDN:
        v->topLine =
            static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(v->topLine) + h, l.top));
        break;
    case KLVK_CTRL_END:
        v->topLine = l.top;
        break;
    case KLVK_CTRL_HOME:
        v->topLine = v->store ? std::min(v->store->firstUsedLine, l.top) : 0;
        break;
    case KLVK_CTRL_MINUS:
        v->topLine = 0;
        break;
    case KLVK_LEFT:
    case KLVK_CTRL_LEFT:
    case KLVK_ALT_LEFT:
    case KLVK_ALT_COMMA:
    case ',':
        if (v->leftColumn > 0) --v->leftColumn;
        break;
    case KLVK_RIGHT:
    case KLVK_CTRL_RIGHT:
    case KLVK_ALT_RIGHT:
    case KLVK_ALT_DOT:
    case '.':
        if (v->leftColumn < l.left) ++v->leftColumn;
        break;
    case KLVK_HOME:
        v->leftColumn = v->leftColumn > w ? static_cast<int16_t>(v->leftColumn - w) : 0;
        break;
    case KLVK_END:
        v->leftColumn = static_cast<int16_t>(std::min<int>(v->leftColumn + w, l.left));
        break;
    case KLVK_MENU:
    case KLVK_F10:
    case KLVK_ESCAPE: {
        KLVWINREC *line = KlvValidateHandle(KlvAnchor.commandLine, nullptr);
        if (line == nullptr || KlvSetFocus(line->handle) != 0) return KLVE_NOTHANDLED;
        if (key != KLVK_ESCAPE) KlvPostMsg(line->handle, WM_CHAR, mp1, key);
        return 0;
    }
    default:
        return KLVE_NOTHANDLED;
    }
    if (v->topLine == top && v->leftColumn == left) return 0;
    return KlvInvalidateWindow(r->handle, 0, 1);
}
