// Keys and scroll marks of the Text viewer class: a read-only view of an
// array of lines, scrolled by lines, pages and columns.
#include <climits>
#include <cstring>

#include "console/kltext.h"
#include "dialogs/klvbutton.h"
#include "dialogs/klvcontrols.h"
#include "output/klprint.h"
#include "windows/klvclass.h"

namespace {

// Pairs a null-terminated array of lines with its counted length, so lookups past the end yield
// null instead of reading beyond it.
struct Lines {
    const char *const *lines;
    uint32_t count;

    // Line i, or null past the end.
    const char *At(uint32_t i) const { return i < count ? lines[i] : nullptr; }
    bool Empty(uint32_t i) const {
        const char *line = At(i);
        return line == nullptr || line[0] == 0;
    }
    bool StartsWithHash(uint32_t i) const {
        const char *line = At(i);
        return line != nullptr && line[0] == '#';
    }
};

// Counts lines up to the null terminator; a null array gives a count of 0.
Lines Count(const char *const *lines) {
    uint32_t n = 0;
    if (lines != nullptr)
        while (lines[n] != nullptr && n < UINT32_MAX - 1)
            n++;
    return {lines, n};
}

int ClientWidth(const KLVWINDOW &d) {
    return d.client.right - d.client.left + 1;
}

int ClientHeight(const KLVWINDOW &d) {
    return d.client.bottom - d.client.top + 1;
}

// Prints the text, of a run of empty lines only the first.
void PrintLines(const Lines &text) {
    bool lastEmpty = false;
    for (uint32_t i = 0; i < text.count; i++) {
        const bool empty = text.lines[i][0] == 0;
        if (!(empty && lastEmpty)) KlPrint("%s\n", text.lines[i]);
        lastEmpty = empty;
    }
}

uint32_t PageUp(const Lines &text, uint32_t top, uint32_t h) {
    if (top <= h) return 0;
    top -= h;
    // Help texts begin their items with a '#' line: a page never ends on
    // blank lines there.
    while (text.Empty(top + h - 1) && !text.StartsWithHash(top) && text.StartsWithHash(0) &&
           top > h)
        top--;
    return top;
}

uint32_t PageDown(const Lines &text, uint32_t top, uint32_t h, uint32_t limit) {
    if (static_cast<uint64_t>(top) + h > limit) return limit;
    top += h;
    while (text.Empty(top) && top + 1 <= limit)
        top++;
    return top;
}

uint32_t ViewKey(KLVHANDLE window, KLVWINREC *, uint32_t key) {
    return KlvTextViewKey(window, key);
}

// Sets the above mark when the view is scrolled down, and the below mark while top is still under
// the top limit.
uint32_t MoreMarks(KLVHANDLE, KLVWINREC *record) {
    const KLVTEXTVIEW *view = static_cast<const KLVTEXTVIEW *>(record->data->control);
    if (view == nullptr || view->lines == nullptr) return 0;
    // The limits are worked out here too: a new viewer's are still unknown.
    const klvdlg::TextViewLimits limits = klvdlg::ComputeTextViewLimits(*record->data);
    uint32_t more = 0;
    if (view->top != 0) more |= KLVMORE_ABOVE;
    if (view->top < limits.top) more |= KLVMORE_BELOW;
    return more;
}

} // namespace

namespace klvdlg {

// A negative client size counts as 0. With more lines than rows, the top limit is count - h + 1,
// so 50 lines in 20 rows give 31. The left limit is longest - w + 1, using widths from
// KlTextColumns and capped at INT16_MAX.
TextViewLimits ComputeTextViewLimits(const KLVWINDOW &data) {
    const KLVTEXTVIEW *view = static_cast<const KLVTEXTVIEW *>(data.control);
    const Lines text = Count(view ? view->lines : nullptr);
    size_t longest = 0;
    for (uint32_t i = 0; i < text.count; i++) {
        const size_t length = static_cast<size_t>(KlTextColumns(text.lines[i]));
        if (length > longest) longest = length;
    }
    const int64_t w = ClientWidth(data) > 0 ? ClientWidth(data) : 0;
    const int64_t h = ClientHeight(data) > 0 ? ClientHeight(data) : 0;
    TextViewLimits limits{0, 0};
    if (text.count > h) limits.top = static_cast<uint32_t>(text.count - h + 1);
    if (static_cast<int64_t>(longest) > w) {
        const int64_t left = static_cast<int64_t>(longest) - w + 1;
        limits.left = static_cast<int16_t>(left > INT16_MAX ? INT16_MAX : left);
    }
    return limits;
}

void SetupTextView() {
    KlvSetClassKeyHandler(KLVC_TEXTVIEW, ViewKey);
    KlvSetClassMoreQuery(KLVC_TEXTVIEW, MoreMarks);
}

} // namespace klvdlg

uint32_t KlvTextViewKey(KLVHANDLE window, uint32_t key) {
    KLVWINDOW *d = nullptr;
    KLVWINREC *r = KlvValidateHandle(window, &d);
    // An invalid handle or a window without viewer data returns KLVE_HANDLE and changes nothing.
    if (r == nullptr || d == nullptr || d->control == nullptr) return KLVE_HANDLE;
    KLVTEXTVIEW &view = *static_cast<KLVTEXTVIEW *>(d->control);
    // The limits are recomputed on every key, so a changed client size or line array is picked up
    // before moving.
    const klvdlg::TextViewLimits limits = klvdlg::ComputeTextViewLimits(*d);
    view.topLimit = limits.top;
    view.leftLimit = limits.left;
    const Lines text = Count(view.lines);
    const uint32_t h = ClientHeight(*d) > 0 ? static_cast<uint32_t>(ClientHeight(*d)) : 0;
    uint32_t top = view.top;
    int16_t left = view.left;
    switch (key) {
    case KLVK_UP:
        if (top != 0) top--;
        break;
    case KLVK_DOWN:
        if (top < view.topLimit) top++;
        break;
    case KLVK_PGUP:
        top = PageUp(text, top, h);
        break;
    case KLVK_PGDN:
        top = PageDown(text, top, h, view.topLimit);
        break;
    case KLVK_CTRL_HOME:
        top = 0;
        break;
    case KLVK_CTRL_END:
        top = view.topLimit;
        break;
    case KLVK_LEFT:
    case '<':
    case ',':
    case KLVK_ALT_COMMA:
        if (left > 0) left--;
        break;
    case KLVK_RIGHT:
    case '>':
    case '.':
    case KLVK_ALT_DOT:
        if (left < view.leftLimit) left++;
        break;
    case KLVK_HOME:
        left = 0;
        break;
    case KLVK_END:
        left = view.leftLimit;
        break;
    case KLVK_ALT_F2:
        // Alt+F2 prints the whole text to output and leaves the view where it is.
        PrintLines(text);
        return KLV_OK;
    default:
        // Keys not handled here are passed back so the caller can handle them.
        return KLVE_NOTHANDLED;
    }
    // A key that does not move the view, such as Up at the top, skips the redraw.
    if (top == view.top && left == view.left) return KLV_OK;
    view.top = top;
    view.left = left;
    return KlvInvalidateWindow(r->handle, 1, 1);
}
