// console-demo: paints a test screen through the screen operations of the
// library (boxes, the 16 colours on every background, the code page 437
// glyphs, a shadow, a scrolling list) and shows each key and mouse event that
// the keyboard reader decodes. 'q' ends it.
//
// Without a terminal on standard output the screen is kept but not shown;
// the events read from standard input are then printed when it ends.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "console/klinput.h"
#include "console/klscreen.h"

namespace {

constexpr uint8_t kDesk = 0x17;  // light grey on blue
constexpr uint8_t kTitle = 0x1E; // yellow on blue
constexpr uint8_t kList = 0x70;  // black on light grey
constexpr uint8_t kStatus = 0x30;
// At most this many event lines are kept. Show drops the oldest beyond it, so PaintList and the
// print at the end only see the newest 200.
constexpr size_t kKeep = 200;

// Event texts, oldest first. The list and the status line repaint from here, and main prints them
// when output is no terminal.
std::deque<std::string> g_events;

// Fills the rectangle with one cell value, the character in the low byte and the attribute in the
// high byte; for example, ' ' with 0x30 gives 0x3020.
void Fill(int top, int left, int bottom, int right, uint8_t character, uint8_t attribute) {
    KLVRECT rect{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                 static_cast<int16_t>(bottom)};
    KlFillRect(&rect, static_cast<uint16_t>(character | attribute << 8));
}

// A box of code page 437 line characters: double (╔═╗║╚╝) or single (┌─┐│└┘).
void Box(int top, int left, int bottom, int right, bool doubleLine, uint8_t attribute) {
    const uint8_t *set = doubleLine ? reinterpret_cast<const uint8_t *>("\xC9\xCD\xBB\xBA\xC8\xBC")
                                    : reinterpret_cast<const uint8_t *>("\xDA\xC4\xBF\xB3\xC0\xD9");
    // The edges are drawn without their corners (left+1..right-1, top+1..bottom-1), then each
    // corner is written as a single character and attribute cell.
    Fill(top, left + 1, top, right - 1, set[1], attribute);
    Fill(bottom, left + 1, bottom, right - 1, set[1], attribute);
    Fill(top + 1, left, bottom - 1, left, set[3], attribute);
    Fill(top + 1, right, bottom - 1, right, set[3], attribute);
    uint8_t corners[4][2] = {
        {set[0], attribute}, {set[2], attribute}, {set[4], attribute}, {set[5], attribute}};
    KlWriteCells(static_cast<int16_t>(top), static_cast<int16_t>(left), nullptr, corners[0], 1, 0);
    KlWriteCells(static_cast<int16_t>(top), static_cast<int16_t>(right), nullptr, corners[1], 1, 0);
    KlWriteCells(static_cast<int16_t>(bottom), static_cast<int16_t>(left), nullptr, corners[2], 1,
                 0);
    KlWriteCells(static_cast<int16_t>(bottom), static_cast<int16_t>(right), nullptr, corners[3], 1,
                 0);
}

void Text(int row, int column, const char *text, uint8_t attribute) {
    KlWriteStringAttr(static_cast<int16_t>(row), static_cast<int16_t>(column), nullptr, text,
                      attribute);
}

// Screen size at the last full paint and the inside of the event list. listBottom < listTop marks
// a screen too small for the list, and both PaintList and Show check for it.
struct Layout {
    int columns, rows;
    int listTop, listLeft, listBottom, listRight; // inside of the event list
};

Layout g_layout;

// Repaints the bottom row with the screen size and the last event, or '-' before any event;
// snprintf cuts a line longer than 159 characters.
void PaintStatus() {
    const Layout &l = g_layout;
    Fill(l.rows - 1, 0, l.rows - 1, l.columns - 1, ' ', kStatus);
    char text[160];
    std::snprintf(text, sizeof text, " q quits | %dx%d | last: %s", l.columns, l.rows,
                  g_events.empty() ? "-" : g_events.back().c_str());
    Text(l.rows - 1, 0, text, kStatus);
}

// Redraws the list from g_events and shows only the newest lines that fit. For example, 30 events
// in 20 lines start at event 10, so the newest lands on the bottom line; text is clipped to the
// list's inside.
void PaintList() {
    const Layout &l = g_layout;
    if (l.listBottom < l.listTop) return;
    Fill(l.listTop, l.listLeft, l.listBottom, l.listRight, ' ', kList);
    int lines = l.listBottom - l.listTop + 1;
    int first =
        static_cast<int>(g_events.size()) > lines ? static_cast<int>(g_events.size()) - lines : 0;
    KLVRECT clip{static_cast<int16_t>(l.listLeft), static_cast<int16_t>(l.listTop),
                 static_cast<int16_t>(l.listRight), static_cast<int16_t>(l.listBottom)};
    for (int i = first; i < static_cast<int>(g_events.size()); i++) {
        KlWriteStringAttr(static_cast<int16_t>(l.listTop + i - first),
                          static_cast<int16_t>(l.listLeft + 1), &clip, g_events[i].c_str(), kList);
    }
}

// Reads the current screen size into g_layout and repaints everything. main calls it at the start
// and again when a wakeup finds that the size has changed.
void PaintAll() {
    Layout &l = g_layout;
    l.columns = KlScreenColumns();
    l.rows = KlScreenRows();
    Fill(0, 0, l.rows - 1, l.columns - 1, ' ', kDesk);
    Box(0, 0, l.rows - 2, l.columns - 1, true, kDesk);
    Text(0, 3, "\xB5 Kelvra console demo \xC6", kTitle);

    // The colours: foreground 0-15 on backgrounds 0-7, then with attribute bit 7.
    Text(1, 2, "colours", kTitle);
    // Each background is one row. The 16 cells from column 2 show foregrounds 0-15, and those from
    // column 19 show the same with bit 7 set; for example, bg 1 with fg 14 gives 0x1E and 0x9E.
    for (int bg = 0; bg < 8; bg++) {
        for (int fg = 0; fg < 16; fg++) {
            uint8_t cell[2][2] = {
                {static_cast<uint8_t>("0123456789ABCDEF"[fg]), static_cast<uint8_t>(bg << 4 | fg)},
                {static_cast<uint8_t>("0123456789ABCDEF"[fg]),
                 static_cast<uint8_t>(0x80 | bg << 4 | fg)}};
            KlWriteCells(static_cast<int16_t>(2 + bg), static_cast<int16_t>(2 + fg), nullptr,
                         cell[0], 1, 0);
            KlWriteCells(static_cast<int16_t>(2 + bg), static_cast<int16_t>(19 + fg), nullptr,
                         cell[1], 1, 0);
        }
    }

    // The glyphs of all 256 bytes, control bytes included.
    Text(1, 42, "code page 437", kTitle);
    // Row r holds bytes r*16 to r*16+15, two columns apart. Rows stop before the row of the bottom
    // border, so a short screen cuts the table but not the frame.
    for (int row = 0; row < 16 && 2 + row < l.rows - 2; row++) {
        char label[4];
        std::snprintf(label, sizeof label, "%X", row);
        Text(2 + row, 42, label, kDesk);
        for (int column = 0; column < 16; column++) {
            uint8_t cell[2] = {static_cast<uint8_t>(row * 16 + column), kDesk};
            KlWriteCells(static_cast<int16_t>(2 + row), static_cast<int16_t>(44 + 2 * column),
                         nullptr, cell, 1, 0);
        }
    }

    // The event list: a single-line box with a shadow.
    int top = 11, left = 2, bottom = l.rows - 4, right = 38;
    // The box is drawn only when it has room for at least one inside line; otherwise listBottom <
    // listTop leaves the list empty. The shadow covers the row under the box, shifted two columns
    // right, and the two columns beside it, shifted one row down.
    if (bottom > top + 1) {
        KLVRECT shadow{static_cast<int16_t>(left + 2), static_cast<int16_t>(bottom + 1),
                       static_cast<int16_t>(right + 2), static_cast<int16_t>(bottom + 1)};
        KLVRECT side{static_cast<int16_t>(right + 1), static_cast<int16_t>(top + 1),
                     static_cast<int16_t>(right + 2), static_cast<int16_t>(bottom + 1)};
        KlShadowRect(&shadow);
        KlShadowRect(&side);
        Box(top, left, bottom, right, false, kList);
        Text(top, left + 2, " events ", kList);
        l.listTop = top + 1;
        l.listLeft = left + 1;
        l.listBottom = bottom - 1;
        l.listRight = right - 1;
    } else {
        l.listTop = 1;
        l.listBottom = 0;
    }
    PaintList();
    PaintStatus();
}

// One line per event: a mouse event gives row, column, buttons and modifiers; a printable ASCII
// key adds its character; any other key shows only its code.
std::string Describe(const KlInputEvent &event) {
    char text[96];
    if (event.key == KL_KEY_MOUSE) {
        std::snprintf(text, sizeof text, "mouse %u,%u buttons 0x%03X mods 0x%02X", event.row,
                      event.column, event.buttons, event.modifiers);
    } else if (event.key >= 32 && event.key < 127) {
        std::snprintf(text, sizeof text, "key %u (0x%03X) '%c'", event.key, event.key,
                      static_cast<char>(event.key));
    } else {
        std::snprintf(text, sizeof text, "key %u (0x%03X)", event.key, event.key);
    }
    return text;
}

// Adds an event: the list scrolls up by one line and shows it at the bottom.
void Show(const KlInputEvent &event) {
    // Trimming happens only here, so g_events never holds more than kKeep lines.
    g_events.push_back(Describe(event));
    if (g_events.size() > kKeep) g_events.pop_front();
    const Layout &l = g_layout;
    if (l.listBottom >= l.listTop) {
        KLVRECT list{static_cast<int16_t>(l.listLeft), static_cast<int16_t>(l.listTop),
                     static_cast<int16_t>(l.listRight), static_cast<int16_t>(l.listBottom)};
        // Only the new line is written after the scroll, and the whole list is not redrawn. This
        // gives the same picture as PaintList because the list already shows the newest events.
        KlScrollRect(&list, 1, static_cast<uint16_t>(' ' | kList << 8));
        KlWriteStringAttr(static_cast<int16_t>(l.listBottom), static_cast<int16_t>(l.listLeft + 1),
                          &list, g_events.back().c_str(), kList);
    }
    PaintStatus();
}

} // namespace

int main() {
    KlInputStart();
    KlSetAbortThread();
    KlSetBrightBackground(1);
    KlSetCursorStyle(0, 0);
    PaintAll();
    KlKeyboardReaderStart();
    for (;;) {
        KlInputEvent event{};
        uint32_t key = KlGetInputEvent(&event);
        KlAbortReset(); // Esc is shown here, not taken as an abort
        // A wakeup carries no key. It ends the loop once input has closed, and it repaints only
        // when the screen size differs from the last paint.
        if (key == KL_KEY_WAKEUP) {
            if (KlInputClosed()) break;
            if (KlScreenColumns() != g_layout.columns || KlScreenRows() != g_layout.rows)
                PaintAll();
            continue;
        }
        if (key == 'q' || key == 'Q') break;
        Show(event);
    }
    KlInputEnd();
    // After input has ended, with no terminal the kept events (at most kKeep) are printed oldest
    // first.
    if (!KlScreenIsTerminal()) {
        for (const std::string &line : g_events)
            std::printf("%s\n", line.c_str());
    }
    return 0;
}
