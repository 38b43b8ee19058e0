// Headless test runs of a desktop (klvtest.h).
#include "windows/klvtest.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/klscreen.h"
#include "console/klterm.h"
#include "windows/klvcore.h"

namespace {

// The idle callback and its user pointer set by KlvTestOnIdle; KlvTestOpen and KlvTestClose clear
// both, so a callback never carries over from one run to the next.
KLVTESTIDLE g_idle = nullptr;
void *g_idleUser = nullptr;

// Installed as the hooks' idle function: it reports more work only when a callback is set, returns
// true, and has left input pending.
bool CallIdle(void *) {
    if (g_idle == nullptr) return false;
    // The callback may call KlvTestOnIdle itself; the copy taken here is the one that runs.
    KLVTESTIDLE idle = g_idle;
    if (!idle(g_idleUser)) return false;
    return KlInputPending() != 0;
}

// Returns one row as text or as attributes; a row outside the screen gives an empty string. In
// attribute mode every cell adds two hex digits, right halves included, so the result is always 2
// × columns long; in text mode right halves add nothing and a zero character shows as a space.
std::string Line(int16_t row, bool attributes) {
    std::string out;
    const int16_t columns = KlScreenColumns();
    if (row < 0 || row >= KlScreenRows()) return out;
    std::vector<KlCell> cells(static_cast<size_t>(columns));
    KlReadWideCells(row, 0, cells.data(), columns);
    for (const KlCell cell : cells) {
        const uint8_t attribute = KL_CELL_ATTR(cell);
        if (attributes) {
            static const char digits[] = "0123456789abcdef";
            // Example: attribute 0x1f gives "1f".
            out.push_back(digits[attribute >> 4]);
            out.push_back(digits[attribute & 0xF]);
        } else if (!(cell & KL_CELL_RIGHT_HALF)) {
            // As the terminal shows it: a double-width character once.
            const uint32_t character = KL_CELL_CHAR(cell);
            klcon::AppendUtf8(out, character == 0 ? U' ' : static_cast<char32_t>(character));
        }
    }
    return out;
}

// Copies at most size - 1 bytes plus a terminating zero, but always returns the full length so a
// caller can detect a cut. Example: "abcdef" with size 4 stores "abc" and returns 6; a null buffer
// or a size of 0 stores nothing.
size_t CopyOut(const std::string &text, char *buffer, size_t size) {
    if (buffer != nullptr && size > 0) {
        size_t n = text.size() < size - 1 ? text.size() : size - 1;
        memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return text.size();
}

} // namespace

namespace klv {

TestHooks &Test() {
    static TestHooks hooks;
    return hooks;
}

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace klv

int32_t KlvTestOpen(int16_t columns, int16_t rows, uint32_t timeoutMs) {
    // Sizes outside 1 to 1000 in either direction are refused before anything changes.
    if (columns < 1 || rows < 1 || columns > 1000 || rows > 1000) return KLVE_REFUSED;
    KlScreenSetHeadless(columns, rows);
    klv::TestHooks &test = klv::Test();
    test = klv::TestHooks{};
    test.active = true;
    // A timeout of 0 means no deadline; for example, 500 gives a deadline 500 ms from now.
    test.deadlineMs = timeoutMs ? klv::NowMs() + timeoutMs : 0;
    test.idle = CallIdle;
    g_idle = nullptr;
    g_idleUser = nullptr;
    // Input left over from an earlier run is drained so it cannot reach the new desktop.
    KlInputEvent dropped{};
    while (KlInputPending())
        KlInputWait(&dropped);
    KlAbortReset();
    return 0;
}

void KlvTestClose(void) {
    // The desktop ends while the test hooks are still set; they are reset only afterwards.
    KlvTerminateDesktop();
    klv::Test() = klv::TestHooks{};
    g_idle = nullptr;
    g_idleUser = nullptr;
    KlInputEvent dropped{};
    while (KlInputPending())
        KlInputWait(&dropped);
    KlAbortReset();
}

void KlvTestEvent(const KlInputEvent *event) {
    if (event != nullptr) KlInputPut(event);
}

void KlvTestKey(uint32_t key) {
    // A key event with row, column, buttons and modifiers all zero.
    KlInputEvent event{0, 0, 0, 0, key};
    KlInputPut(&event);
}

void KlvTestText(const char *text) {
    if (text == nullptr) return;
    // Each byte becomes its own key, so a multi-byte UTF-8 character arrives as several keys.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        KlvTestKey(*p);
}

void KlvTestMouse(int16_t row, int16_t column, uint32_t buttons, uint32_t modifiers) {
    KlInputEvent event{static_cast<uint16_t>(row), static_cast<uint16_t>(column), buttons,
                       modifiers, KL_KEY_MOUSE};
    KlInputPut(&event);
}

// Presses with buttons 0x1, then moves one step on each axis that still differs, so the path runs
// diagonally first and straight after. Example: (2,2) to (4,7) sends moves at (3,3), (4,4), (4,5),
// (4,6) and (4,7), then a release with no buttons.
void KlvTestDrag(int16_t fromRow, int16_t fromColumn, int16_t toRow, int16_t toColumn) {
    KlvTestMouse(fromRow, fromColumn, 0x1, 0);
    int row = fromRow;
    int column = fromColumn;
    while (row != toRow || column != toColumn) {
        if (row != toRow) row += row < toRow ? 1 : -1;
        if (column != toColumn) column += column < toColumn ? 1 : -1;
        KlvTestMouse(static_cast<int16_t>(row), static_cast<int16_t>(column), 0x101, 0);
    }
    KlvTestMouse(toRow, toColumn, 0, 0);
}

void KlvTestResize(int16_t columns, int16_t rows) {
    if (columns < 1 || rows < 1) return;
    // A terminal that keeps its size keeps its cells: no resize at all.
    if (columns == KlScreenColumns() && rows == KlScreenRows()) return;
    KlScreenSetHeadless(columns, rows);
    // The input layer is woken after the new size is set.
    KlInputWakeup();
}

void KlvTestEndInput(void) {
    // From now on, a run that finds no queued work returns 1 instead of 0.
    klv::Test().inputEnded = true;
}

void KlvTestOnIdle(KLVTESTIDLE idle, void *user) {
    g_idle = idle;
    g_idleUser = user;
}

// Dispatches messages until one of three outcomes: -1 when the deadline has passed (checked before
// every message), 0 when the queue and input are empty while input has not ended, and 1 when the
// message loop ends.
int32_t KlvTestRun(void) {
    klv::TestHooks &test = klv::Test();
    for (;;) {
        if (test.deadlineMs != 0 && klv::NowMs() > test.deadlineMs) {
            test.timedOut = true;
            return -1;
        }
        if (KlvQueuedMsgCount() == 0 && !KlInputPending()) {
            if (test.inputEnded) {
                KLVQMSG m{};
                KlvGetMsg(&m); // takes the WM_QUIT of the end of input
                return 1;
            }
            return 0;
        }
        KLVQMSG m{};
        if (!KlvGetMsg(&m)) {
            // A timeout flagged by the hooks during the wait takes precedence over the other
            // results.
            if (test.timedOut) return -1;
            // A wake-up whose work was all done at once: idle, not the end.
            if (test.starved && !test.inputEnded) return 0;
            return 1;
        }
        KlvDispatchMsg(&m);
    }
}

int32_t KlvTestTimedOut(void) {
    return klv::Test().timedOut ? 1 : 0;
}

size_t KlvTestScreenLine(int16_t row, char *buffer, size_t size) {
    return CopyOut(Line(row, false), buffer, size);
}

size_t KlvTestAttrLine(int16_t row, char *buffer, size_t size) {
    return CopyOut(Line(row, true), buffer, size);
}

// Out-of-range positions give character 0 and attribute 0; the first byte read is returned and the
// second goes to attribute.
uint8_t KlvTestCell(int16_t row, int16_t column, uint8_t *attribute) {
    uint8_t cell[2] = {0, 0};
    if (row >= 0 && column >= 0 && row < KlScreenRows() && column < KlScreenColumns())
        KlReadCells(row, column, cell, 1);
    if (attribute != nullptr) *attribute = cell[1];
    return cell[0];
}

// Each row ends in a newline; the result is allocated with malloc and is the caller's to free, and
// it is null when allocation fails.
char *KlvTestSnapshot(int32_t attributes) {
    std::string all;
    for (int16_t r = 0; r < KlScreenRows(); r++) {
        all += Line(r, attributes != 0);
        all += '\n';
    }
    char *copy = static_cast<char *>(malloc(all.size() + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, all.c_str(), all.size() + 1);
    return copy;
}

// Builds what a full repaint from scratch shows and then restores the live cells and the darkened
// list, leaving the screen as it was. Returns null without a desktop.
char *KlvTestReference(int32_t attributes) {
    if (!klv::DesktopActive()) return nullptr;
    const int16_t columns = KlScreenColumns();
    const int16_t rows = KlScreenRows();
    // Row-major copy of the live screen: row r starts at r × columns.
    std::vector<KlCell> live(static_cast<size_t>(columns) * rows);
    for (int16_t r = 0; r < rows; r++)
        KlReadWideCells(r, 0, &live[static_cast<size_t>(r) * columns], columns);
    // The handles are gathered bottom to top before any procedure runs, so the paint loop goes
    // over this fixed list.
    std::vector<KLVHANDLE> windows;
    for (KLVHANDLE h = KlvAnchor.firstWindow; h != 0; h = KlvQueryWindow(h, KLVQW_NEXT))
        windows.push_back(h);
    std::vector<uint32_t> darkened;
    // Painting runs with an empty darkened list; the old list is swapped back at the end.
    klv::SwapDarkened(darkened);
    const KLVRECT all{0, 0, static_cast<int16_t>(columns - 1), static_cast<int16_t>(rows - 1)};
    // The screen starts blank, with attribute 07 in every cell.
    KlFillRect(&all, static_cast<uint16_t>(' ' | 0x07 << 8));
    // Beneath everything: the screen from before the desktop, when it kept it.
    KLVWINREC *desktop = KlvValidateHandle(KLVHWND_DESKTOP, nullptr);
    if (desktop != nullptr && desktop->savedCells != nullptr) {
        klv::SetClipping(false);
        klv::PutBack(desktop, 0, nullptr, nullptr);
        klv::SetClipping(true);
    }
    // The windows' own procedures paint, also while a keyboard mode would
    // hand every message to the default processing.
    const int32_t mode = KlvAnchor.interactiveMode;
    KlvAnchor.interactiveMode = KLV_MODE_NONE;
    klv::SetClipping(false);
    for (KLVHANDLE h : windows)
        if (KlvIsWindowVisible(h)) KlvSendMsg(h, WM_PAINT, 1, 0);
    klv::SetClipping(true);
    KlvAnchor.interactiveMode = mode;
    char *picture = KlvTestSnapshot(attributes);
    for (int16_t r = 0; r < rows; r++)
        KlWriteWideCells(r, 0, nullptr, &live[static_cast<size_t>(r) * columns], columns, 0);
    klv::SwapDarkened(darkened);
    return picture;
}
