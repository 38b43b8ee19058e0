// Client painting of canvases (plain, artwork and the main menu bar), static
// texts and lines, text viewers and buttons, and the painting helpers that the
// list painters share. Every write goes through the client output operations,
// which clip it to the window's visible client area.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/kltext.h"
#include "dialogs/klvbutton.h"
#include "dialogs/klvcontrols.h"
#include "windows/klvclass.h"

namespace {

KLVMENUBARTEXT g_menuBarText = nullptr;

uint8_t ClientColour(const KLVWINDOW &d, uint8_t fallback) {
    return d.clientColour != 0 ? d.clientColour : fallback;
}

bool HasFocus(KLVHANDLE window) {
    return KlvQueryFocus() == window;
}

// Writes the screen columns of a UTF-8 text from column skip on, padded with
// blanks to the width, at the start of a client row; a double-width
// character cut by either end shows as a blank. The caller's text is never
// changed.
void WritePadded(KLVHANDLE window, int16_t row, const char *text, int width, uint8_t colour,
                 int skip = 0) {
    const uint8_t attribute = KlvSchemeAttribute(colour);
    std::vector<KlCell> cells(static_cast<size_t>(width), KL_CELL(' ', attribute));
    if (text != nullptr) KlTextToCells(text, skip, width, attribute, cells.data());
    KlvWinWriteWideCells(window, row, 0, cells.data(), static_cast<int16_t>(width));
}

// One line per row, blank rows after the end of the array.
void PaintLines(KLVHANDLE window, const char *const *lines, int width, int height, uint8_t colour) {
    const char *const *line = lines;
    for (int row = 0; row < height; row++) {
        WritePadded(window, static_cast<int16_t>(row), *line, width, colour);
        if (*line != nullptr) ++line;
    }
}

// The six characters of the application text that start two places before
// its first '.', with "[X]", at the bar's right end; "[X]" alone without a
// '.'. A '.' in the first two places starts the six at the text's start.
void PaintMenuBarEnd(KLVHANDLE window, int width, uint8_t colour) {
    const char *text = g_menuBarText ? g_menuBarText(KlvQueryWindowPtr(window, 1)) : nullptr;
    const char *dot = text ? strchr(text, '.') : nullptr;
    if (dot != nullptr) {
        // Six columns of the text, a blank and the mark.
        const char *start = dot - text >= 2 ? dot - 2 : text;
        const uint8_t attribute = KlvSchemeAttribute(colour);
        KlCell end[10];
        for (KlCell &cell : end)
            cell = KL_CELL(' ', attribute);
        KlTextToCells(start, 0, 6, attribute, end);
        KlTextToCells("[X]", 0, 3, attribute, end + 7);
        KlvWinWriteWideCells(window, 0, static_cast<int16_t>(width - 10), end, 10);
    } else {
        KlvWinWriteTextAttr(window, 0, static_cast<int16_t>(width - 3), "[X]", colour);
    }
}

struct Size {
    int width;
    int height;
};

Size ClientSize(const KLVWINDOW &d) {
    return {d.client.right - d.client.left + 1, d.client.bottom - d.client.top + 1};
}

uint32_t PaintCanvas(KLVHANDLE window, KLVWINREC *record) {
    const KLVWINDOW &d = *record->data;
    const Size size = ClientSize(d);
    if (size.width <= 0 || size.height <= 0) return 0;
    const uint8_t colour = ClientColour(d, KLVCI_CLIENT);
    if (d.control != nullptr) {
        PaintLines(window, static_cast<const char *const *>(d.control), size.width, size.height,
                   colour);
    } else {
        KlvWinFill(window, static_cast<uint16_t>(d.clientFill | KlvSchemeAttribute(colour) << 8));
    }
    if (KlvAnchor.menuBar != 0 && KlvAnchor.menuBar == window)
        PaintMenuBarEnd(window, size.width, colour);
    return 0;
}

uint32_t PaintStaticText(KLVHANDLE window, KLVWINREC *record) {
    const KLVWINDOW &d = *record->data;
    const Size size = ClientSize(d);
    const KLVSTATIC *data = static_cast<const KLVSTATIC *>(d.control);
    if (size.width <= 0 || size.height <= 0 || data == nullptr || data->lines == nullptr) return 0;
    PaintLines(window, data->lines, size.width, size.height, ClientColour(d, KLVCI_CLIENT));
    return 0;
}

uint32_t PaintStaticLine(KLVHANDLE window, KLVWINREC *record) {
    const KLVWINDOW &d = *record->data;
    const Size size = ClientSize(d);
    if (size.width <= 0 || size.height <= 0) return 0;
    const KLVSTATIC *data = static_cast<const KLVSTATIC *>(d.control);
    WritePadded(window, 0, data ? data->text : nullptr, size.width,
                ClientColour(d, KLVCI_STATIC_LINE));
    return 0;
}

uint32_t PaintTextView(KLVHANDLE window, KLVWINREC *record) {
    const KLVWINDOW &d = *record->data;
    const Size size = ClientSize(d);
    const KLVTEXTVIEW *view = static_cast<const KLVTEXTVIEW *>(d.control);
    if (size.width <= 0 || size.height <= 0 || view == nullptr || view->lines == nullptr) return 0;
    const uint8_t colour = ClientColour(d, KLVCI_TEXTVIEW);
    // Walk to the top line without passing the end of the array.
    const char *const *line = view->lines;
    for (uint32_t i = 0; i < view->top && *line != nullptr; i++)
        ++line;
    // The columns from left on; a line no longer than that is a blank row.
    const int left = view->left > 0 ? view->left : 0;
    for (int row = 0; row < size.height; row++) {
        WritePadded(window, static_cast<int16_t>(row), *line, size.width, colour, left);
        if (*line != nullptr) ++line;
    }
    return 0;
}

// Box, label, field colours of check boxes and radio buttons: box focused,
// box not focused, label focused, label not focused.
constexpr uint8_t kRadioColours[4] = {198, 197, 200, 199};
constexpr uint8_t kCheckColours[4] = {202, 201, 204, 203};

uint32_t PaintButton(KLVHANDLE window, KLVWINREC *record) {
    const KLVWINDOW &d = *record->data;
    const Size size = ClientSize(d);
    if (size.width <= 0 || size.height <= 0) return 0;
    const KLVBUTTON *button = static_cast<const KLVBUTTON *>(d.control);
    const char *label = button && button->label ? button->label : "";
    const bool focused = HasFocus(window);
    const int16_t middle = static_cast<int16_t>(size.height / 2);
    const uint32_t kind = KLV_BUTTON_KIND(d.style);
    const bool radio = kind == 1 || kind == 5;
    const bool check = kind == 2 || kind == 6;
    if (radio || check) {
        if (focused) KlvSetCursorPos(window, record->cursorRow, record->cursorColumn);
        const bool on = button != nullptr && button->state != nullptr && *button->state != 0;
        const bool cp437 = KlvAnchor.codePage == 437;
        char mark = ' ';
        if (on && radio) mark = cp437 ? '\x07' : '*';
        if (on && check) mark = cp437 ? '\xFB' : 'x';
        const uint8_t *colours = radio ? kRadioColours : kCheckColours;
        char box[4] = {radio ? '(' : '[', mark, radio ? ')' : ']', 0};
        KlvWinWriteTextAttr(window, middle, 0, box, ClientColour(d, colours[focused ? 0 : 1]));
        KlvWinWriteTextAttr(window, middle, 4, label, ClientColour(d, colours[focused ? 2 : 3]));
        return 0;
    }
    const uint8_t colour = ClientColour(d, focused ? 196 : 195);
    KlvWinFill(window, static_cast<uint16_t>(d.clientFill | KlvSchemeAttribute(colour) << 8));
    // Centred by screen columns, rounded down; a label wider than the button
    // is cut on both sides.
    const int spare = size.width - KlTextColumns(label);
    const int column = spare >= 0 ? spare / 2 : -((1 - spare) / 2);
    KlvWinWriteTextAttr(window, middle, static_cast<int16_t>(column), label, colour);
    return 0;
}

} // namespace

namespace klvdlg {

void SetupPainters() {
    KlvSetClassPainter(KLVC_CANVAS, PaintCanvas);
    KlvSetClassPainter(KLVC_STATICTEXT, PaintStaticText);
    KlvSetClassPainter(KLVC_STATICLINE, PaintStaticLine);
    KlvSetClassPainter(KLVC_TEXTVIEW, PaintTextView);
    KlvSetClassPainter(KLVC_BUTTON, PaintButton);
}

} // namespace klvdlg

void KlvPaintSeparator(KLVHANDLE window, int16_t row, uint8_t colour) {
    KLVWINDOW *d = KlvQueryWindowData(window);
    if (d == nullptr) return;
    const int width = ClientSize(*d).width;
    if (width <= 0) return;
    std::string line(static_cast<size_t>(width), ' ');
    for (int i = 1; i < width - 1; i++)
        line[static_cast<size_t>(i)] = '\xC4';
    KlvWinWriteTextAttr(window, row, 0, line.c_str(), colour);
}

uint32_t KlvSetCountFooter(KLVHANDLE window, uint32_t position, uint32_t count,
                           int32_t showPosition) {
    KLVWINDOW *d = nullptr;
    KLVWINREC *r = KlvValidateHandle(window, &d);
    if (r == nullptr) return KLVE_HANDLE;
    if (showPosition)
        snprintf(r->footerText, sizeof r->footerText, "%lu of %lu",
                 static_cast<unsigned long>(position), static_cast<unsigned long>(count));
    else
        snprintf(r->footerText, sizeof r->footerText, " %lu ", static_cast<unsigned long>(count));
    r->data->footer = r->footerText;
    KlvPaintFrame(r->handle, HasFocus(r->handle) ? 1 : 0);
    return KLV_OK;
}

KLVMENUBARTEXT KlvSetMenuBarTextQuery(KLVMENUBARTEXT query) {
    KLVMENUBARTEXT previous = g_menuBarText;
    g_menuBarText = query;
    return previous;
}
