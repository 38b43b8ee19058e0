// Generic widgets: the windows of a caller's widget table, and a modal dialog
// made of them.
#include <algorithm>

#include "dialogs/klvwidget.h"
#include "windows/klvclass.h"

namespace {

// The dialog window: a canvas with title, sides, footer and lines, shadow,
// close mark, saved cells and painting on request; disabled, so that only
// its widgets take the focus.
constexpr uint32_t kDialogStyle = TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE |
                                  DISABLED | SAVEBITS | SYNCPAINT | SHADOW | CLOSEMARK;

// The desktop window is the test for whether the windowing layer is up; without it both entry
// points below return at once and create nothing.
bool DesktopExists() {
    return KlvIsWindow(KLVHWND_DESKTOP) != 0;
}

// The control classes register on first use when the desktop start has not
// done it yet.
void EnsureClasses() {
    if (KlvClassPainter(KLVC_BUTTON) == nullptr) KlvSetupControlClasses();
}

// Entry fields and list boxes hand on a pointer the entry already holds, while the other classes
// keep their control data inside the entry, so its address is passed; other classes get null.
void *ControlData(KLVWIDGET &entry) {
    switch (entry.klvClass) {
    case KLVC_ENTRYFIELD:
        return entry.entryField;
    case KLVC_TEXTVIEW:
        return &entry.textView;
    case KLVC_STATICTEXT:
        return &entry.staticText;
    case KLVC_STATICLINE:
        return &entry.staticLine;
    case KLVC_BUTTON:
        return &entry.button;
    case KLVC_LISTBOX:
        return entry.listBox;
    default:
        return nullptr;
    }
}

int16_t Clamp16(int32_t value) {
    // Values outside the 16-bit range saturate rather than wrap, e.g. a column of 40000 becomes
    // 32767.
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

} // namespace

int32_t KlvWidgetAreaHeight(const KLVWIDGETTABLE *table, int32_t extra, int16_t *maxRight) {
    if (table == nullptr || table->count == 0 || table->entries == nullptr) return 0;
    int32_t lines = 0;
    int32_t right = 0;
    for (uint32_t i = 0; i < table->count; i++) {
        const KLVWIDGET &entry = table->entries[i];
        if (entry.flags & KLVWF_SKIP) continue;
        // The area reaches down to the lowest bottom edge, so an entry at row 3 with height 2
        // makes at least 5 lines; entries flagged skip take no space.
        lines = std::max<int32_t>(lines, entry.row + entry.height);
        right = std::max<int32_t>(right, entry.column + entry.width);
    }
    if (maxRight != nullptr) *maxRight = Clamp16(right);
    return extra + lines;
}

uint32_t KlvCreateWidgets(KLVHANDLE dialog, KLVWIDGETTABLE *table, int16_t rowOffset,
                          int16_t colOffset) {
    // No desktop, no table or no entries counts as success with nothing created, unlike the dialog
    // below, which reports the missing desktop or table as a handle error.
    if (!DesktopExists() || table == nullptr || table->entries == nullptr) return KLV_OK;
    if (!KlvIsWindow(dialog)) return KLVE_HANDLE;
    EnsureClasses();
    for (uint32_t i = 0; i < table->count; i++) {
        KLVWIDGET &entry = table->entries[i];
        if (entry.flags & KLVWF_SKIP) continue;
        uint32_t helpId = entry.helpId;
        if (helpId == 0) helpId = table->helpId;
        // Help id falls back from the entry to the table, then to a per-class number.
        if (helpId == 0) helpId = KLV_WIDGET_HELP_BASE + entry.klvClass;
        // The index counts skipped entries too, so with base 100 the fourth entry gets 103 whether
        // or not earlier ones were skipped.
        const uint16_t id = entry.id != 0 ? static_cast<uint16_t>(entry.id)
                                          : static_cast<uint16_t>(table->baseId + i);
        KLVWINDOW data{};
        KlvSetupWindowData(Clamp16(entry.row + rowOffset), Clamp16(entry.column + colOffset),
                           entry.height, entry.width, entry.style, helpId, ' ', ' ', 0, 0, 0, 0, 0,
                           0, entry.text ? entry.text : "", nullptr, &data);
        data.control = ControlData(entry);
        KLVHANDLE window = KlvCreateWindow(dialog, entry.klvClass, dialog, 0, &data,
                                           entry.procedure ? entry.procedure : KlvDefWindowProc);
        // The handle is stored before the check, so a failed entry reads 0, while windows made for
        // earlier entries stay created.
        entry.window = window;
        if (window == 0) return KLVE_MEMORY;
        // Each widget window keeps the table's address in slot 1, so the table itself, not a copy,
        // is what it reaches later.
        KlvSetWindowPtr(window, 1, reinterpret_cast<uintptr_t>(table));
        KlvSetWindowUShort(window, KLVW_GROUP, static_cast<uint16_t>(entry.group));
        KlvSetWindowUShort(window, KLVW_ID, id);
    }
    return KLV_OK;
}

uint32_t KlvWidgetDialog(KLVHANDLE parent, KLVHANDLE owner, uintptr_t data, const char *title,
                         uint32_t flags, uint32_t focusIndex, KLVWIDGETTABLE *table) {
    if (!DesktopExists() || table == nullptr) return KLVE_HANDLE;
    // An invalid parent falls back to the desktop, so placement is measured against the whole
    // screen.
    if (!KlvIsWindow(parent)) parent = KLVHWND_DESKTOP;
    int16_t right = 0;
    const int32_t lines = KlvWidgetAreaHeight(table, 0, &right);
    KLVRECT parentSize{};
    KlvQueryWindowSize(parent, 0, &parentSize);
    const int32_t pw = parentSize.right;
    const int32_t ph = parentSize.bottom;

    KLVPOSITION local{};
    KLVPOSITION *place = table->position ? table->position : &local;
    // A nonzero width marks a remembered position: the size is recomputed from the table, and the
    // position is pulled back inside the parent, e.g. width 44 in a parent 80 wide moves column 50
    // to 36.
    if (place->width != 0) {
        place->width = Clamp16(right + 4);
        place->height = Clamp16(lines + 4);
        // The remembered place lies inside the parent (it may have shrunk,
        // or the record come from elsewhere).
        place->column = Clamp16(std::max(0, std::min<int32_t>(place->column, pw - place->width)));
        place->row = Clamp16(std::max(0, std::min<int32_t>(place->row, ph - place->height)));
    } else {
        *place = KLVPOSITION{0, 0, Clamp16(pw), Clamp16(ph)};
        // Only a parent with room to spare gets a fitted width, e.g. right 40 and parent 80 give
        // width 44 at column 36, or 18 when centred; otherwise the dialog fills the parent.
        if (right + 6 < pw) {
            place->width = Clamp16(right + 4);
            place->column = Clamp16(pw - right - 4);
            if (flags & KLVWD_CENTRED) place->column = static_cast<int16_t>(place->column / 2);
        }
        if (lines + 6 < ph) {
            place->height = Clamp16(lines + 4);
            place->row = 1;
            // Lowered puts the dialog two fifths down the free space, e.g. 25 rows and 10 lines
            // give row 1 + 11*2/5 = 5.
            if (flags & KLVWD_LOWERED) place->row = Clamp16(1 + (ph - lines - 4) * 2 / 5);
        }
    }

    // The focus entry's own id wins, the same way widget ids are chosen.
    uint16_t focusId = static_cast<uint16_t>(table->baseId + focusIndex);
    if (focusIndex < table->count && table->entries != nullptr &&
        table->entries[focusIndex].id != 0)
        focusId = static_cast<uint16_t>(table->entries[focusIndex].id);

    KLVWINDOW window{};
    KlvSetupWindowData(place->row, place->column, place->height, place->width,
                       kDialogStyle | ((flags & KLVWD_MOVEABLE) ? MOVEABLE : 0), table->helpId, ' ',
                       ' ', 0, 0, 0, 0, 0, 0, title, KLV_WIDGET_FOOTER, &window);
    window.dlgFocusId = focusId;
    EnsureClasses();
    KLVHANDLE dialog = KlvCreateWindow(parent, KLVC_CANVAS, owner, 0, &window, nullptr);
    if (dialog == 0) return KLVE_MEMORY;
    // The dialog keeps the position record in slot 2, so a local record is passed only when the
    // table has none.
    KlvSetWindowPtr(dialog, 2, reinterpret_cast<uintptr_t>(place));
    // Offsets of one row and one column shift every widget away from the dialog's top-left corner;
    // on any failure the dialog is destroyed and memory is reported.
    if (KlvCreateWidgets(dialog, table, 1, 1) != KLV_OK) {
        KlvDestroyWindow(dialog);
        return KLVE_MEMORY;
    }
    return KlvDlgBox(parent, owner, table->procedure ? table->procedure : KlvDefDlgProc, dialog,
                     data);
}
