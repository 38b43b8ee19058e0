// Screen access: a grid of cells (Unicode character, PC attribute byte) the
// size of the terminal. The grid is the truth for every read; every write changes
// the grid only. A flush renders what changed since the last one to the
// terminal: only changed cells, cursor moves only where needed, colours only
// where the attribute changes, all in one write. Without a terminal on
// standard output the grid is kept the same way and nothing is rendered.
#include "console/klscreen.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "console/klterm.h"
#include "console/kltext.h"
#include "output/klprint.h"

std::atomic<bool> klcon::g_screenUsed{false};

namespace {

using Clock = std::chrono::steady_clock;

// The longest that changes wait for the flush of the abort check.
constexpr auto kFlushInterval = std::chrono::milliseconds(40);
constexpr uint32_t kUnknown = 0xFFFFFFFF;
constexpr uint8_t kBlankAttribute = 0x07;
constexpr uint32_t kRightHalf = KL_CELL_RIGHT_HALF;
constexpr uint32_t kCharMask = KL_CELL_CHAR_MASK;
constexpr uint32_t kBlankCell = ' ' | static_cast<uint32_t>(kBlankAttribute) << 24;

uint32_t CharOf(uint32_t cell) {
    return cell & kCharMask;
}
uint8_t AttributeOf(uint32_t cell) {
    return static_cast<uint8_t>(cell >> 24);
}
uint32_t WithAttribute(uint32_t cell, uint8_t attribute) {
    return (cell & 0x00FFFFFFu) | static_cast<uint32_t>(attribute) << 24;
}
uint32_t BlankLike(uint32_t cell) {
    return ' ' | (cell & 0xFF000000u);
}
// The left half of a double-width character (its right half follows it).
bool IsWideLeft(uint32_t cell) {
    return !(cell & kRightHalf) && klcon::IsWide(CharOf(cell));
}

struct Screen {
    std::mutex mutex;
    bool created = false;
    int columns = 80;
    int rows = 25;
    // A cell per column (KlCell): a character, the right half of a
    // double-width one, and the attribute. A double-width character is
    // always followed by its right half, and a right half always follows one.
    std::vector<uint32_t> cells;
    std::vector<uint32_t> shown; // what the terminal shows, kUnknown where not known
    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorVisible = true;
    bool cursorInsert = false;
    bool brightBackground = false;
    bool wanted = false; // cells were written, or full-screen was asked for
    // What the terminal has: cursor position, attribute, cursor state (-1 unknown).
    int termRow = -1;
    int termColumn = -1;
    int termAttribute = -1;
    int termCursorVisible = -1;
    int termCursorShape = -1;
    bool allUnknown = true; // the terminal's cells are all unknown (a full render)
    Clock::time_point lastFlush{};
    int headlessColumns = 0; // a grid of this size that is never shown (0: follow the terminal)
    int headlessRows = 0;
};

Screen &TheScreen() {
    static Screen *screen = new Screen; // lives until the process ends
    return *screen;
}

void ForgetTerminalState(Screen &s) {
    std::fill(s.shown.begin(), s.shown.end(), kUnknown);
    s.allUnknown = true;
    s.termRow = -1;
    s.termColumn = -1;
    s.termAttribute = -1;
    s.termCursorVisible = -1;
    s.termCursorShape = -1;
}

void Allocate(Screen &s, int columns, int rows) {
    std::vector<uint32_t> cells(static_cast<size_t>(columns) * static_cast<size_t>(rows),
                                kBlankCell);
    if (s.created) {
        int keepColumns = std::min(columns, s.columns);
        int keepRows = std::min(rows, s.rows);
        for (int r = 0; r < keepRows; r++) {
            uint32_t *row = &cells[static_cast<size_t>(r) * columns];
            std::copy_n(&s.cells[static_cast<size_t>(r) * s.columns], keepColumns, row);
            // A double-width character whose right half was cut off.
            if (keepColumns > 0 && IsWideLeft(row[keepColumns - 1]))
                row[keepColumns - 1] = BlankLike(row[keepColumns - 1]);
        }
    }
    s.cells.swap(cells);
    s.shown.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), kUnknown);
    s.columns = columns;
    s.rows = rows;
    s.created = true;
    ForgetTerminalState(s);
}

void EnsureLocked(Screen &s) {
    if (s.created) return;
    int columns = 80;
    int rows = 25;
    if (s.headlessColumns > 0) {
        columns = s.headlessColumns;
        rows = s.headlessRows;
    } else {
        klcon::TermSize(columns, rows);
    }
    Allocate(s, columns, rows);
}

// Follows a new terminal size; true when it changed.
bool CheckResizeLocked(Screen &s) {
    EnsureLocked(s);
    if (s.headlessColumns > 0) return false;
    if (!klcon::TermTakeResize()) return false;
    int columns = s.columns;
    int rows = s.rows;
    klcon::TermSize(columns, rows);
    if (columns == s.columns && rows == s.rows) {
        ForgetTerminalState(s); // the terminal may have moved its lines
        return false;
    }
    Allocate(s, columns, rows);
    return true;
}

uint32_t *CellAt(Screen &s, int row, int column) {
    return &s.cells[static_cast<size_t>(row) * s.columns + static_cast<size_t>(column)];
}

// After cells first..last of a row were written: a double-width character
// just before them lost its right half, or one just after them its character;
// the half that is left becomes a blank.
void RepairEdges(Screen &s, int row, int first, int last) {
    uint32_t *cells = CellAt(s, row, 0);
    if (first > 0 && !(cells[first] & kRightHalf) && IsWideLeft(cells[first - 1]))
        cells[first - 1] = BlankLike(cells[first - 1]);
    if (last + 1 < s.columns && (cells[last + 1] & kRightHalf) && !IsWideLeft(cells[last]))
        cells[last + 1] = BlankLike(cells[last + 1]);
}

// Writes the visible part of a run of cells (a right half only after its
// character); keepAttributes leaves the attributes of the grid as they are.
void WriteRun(Screen &s, int row, int column, const KLVRECT *clip, const uint32_t *run, int count,
              bool keepAttributes);

void MarkWritten(Screen &s) {
    s.wanted = true;
    klcon::g_screenUsed.store(true, std::memory_order_relaxed);
}

int ClipRun(int row, int column, int count, const KLVRECT *clip, int &offset) {
    offset = 0;
    if (count <= 0) return 0;
    if (clip == nullptr) return count;
    if (row < clip->top || row > clip->bottom) return 0;
    int width = clip->right - clip->left + 1;
    if (width <= 0) return 0;
    if (column < clip->left) {
        offset = clip->left - column;
        if (offset >= count) return 0;
        return std::min(count - offset, width);
    }
    if (column <= clip->right) return std::min(count, clip->right - column + 1);
    return 0;
}

// The part of a run that lies inside the clip rectangle and on the screen.
int VisibleRun(const Screen &s, int row, int column, int count, const KLVRECT *clip, int &offset) {
    int first = 0;
    int visible = ClipRun(row, column, count, clip, first);
    if (visible <= 0) return 0;
    KLVRECT screen{0, 0, static_cast<int16_t>(s.columns - 1), static_cast<int16_t>(s.rows - 1)};
    int second = 0;
    visible = ClipRun(row, column + first, visible, &screen, second);
    if (visible <= 0) return 0;
    offset = first + second;
    return visible;
}

uint8_t ApplyScheme(uint8_t attribute, int flags) {
    int fg = attribute & 0x0F;
    int bg = attribute >> 4;
    if ((flags & KL_SCHEME_BRIGHT) && fg != 7) fg |= 8;
    if ((flags & KL_SCHEME_BLUEBG) && bg == 0) {
        bg = 1;
        if (fg == 1) fg = 0;
    }
    int a = (bg << 4) | fg;
    if (flags & KL_SCHEME_INVERT) {
        a = (fg == 7) ? (~a & 0x77) : (~a & 0x7F);
        if (a == 0x01) a = 0x81;
    }
    return static_cast<uint8_t>(a);
}

// Clips a rectangle to the screen; false when nothing of it is on the screen.
bool ClipRect(const Screen &s, const KLVRECT &rect, int &left, int &top, int &right, int &bottom) {
    if (rect.top > rect.bottom || rect.left > rect.right) return false;
    left = std::max<int>(rect.left, 0);
    top = std::max<int>(rect.top, 0);
    right = std::min<int>(rect.right, s.columns - 1);
    bottom = std::min<int>(rect.bottom, s.rows - 1);
    return left <= right && top <= bottom;
}

void FillCells(Screen &s, int row, int left, int right, uint16_t cell) {
    const uint32_t value =
        klcon::Cp437Cell(static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>(cell >> 8));
    std::fill(CellAt(s, row, left), CellAt(s, row, right) + 1, value);
    RepairEdges(s, row, left, right);
}

void WriteRun(Screen &s, int row, int column, const KLVRECT *clip, const uint32_t *run, int count,
              bool keepAttributes) {
    int offset = 0;
    int visible = VisibleRun(s, row, column, count, clip, offset);
    if (visible <= 0) return;
    uint32_t *p = CellAt(s, row, column + offset);
    const uint32_t *from = run + offset;
    for (int i = 0; i < visible; i++)
        p[i] = keepAttributes ? (from[i] & 0x00FFFFFFu) | (p[i] & 0xFF000000u) : from[i];
    // A double-width character cut by either end of the visible part.
    if (p[0] & kRightHalf) p[0] = BlankLike(p[0]);
    if (offset + visible < count && (from[visible] & kRightHalf) &&
        !(p[visible - 1] & kRightHalf))
        p[visible - 1] = BlankLike(p[visible - 1]);
    RepairEdges(s, row, column + offset, column + offset + visible - 1);
    MarkWritten(s);
}

// ---- rendering ---------------------------------------------------------

constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7}; // PC colour order to ANSI

// The SGR parameters of an attribute.
struct Sgr {
    int fg;
    int bg;
    bool blink;
};

Sgr SgrOf(uint8_t attribute, bool bright) {
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x07;
    bool high = (attribute & 0x80) != 0;
    return Sgr{((fg & 8) ? 90 : 30) + kAnsiColour[fg & 7],
               ((high && bright) ? 100 : 40) + kAnsiColour[bg], high && !bright};
}

// Switches the terminal from the attribute it has (-1: unknown) to another,
// naming only what changes.
void AppendSgr(std::string &out, int from, uint8_t attribute, bool bright) {
    const Sgr to = SgrOf(attribute, bright);
    char text[32];
    if (from < 0 || (SgrOf(static_cast<uint8_t>(from), bright).blink && !to.blink)) {
        std::snprintf(text, sizeof text, "\x1b[0;%s%d;%dm", to.blink ? "5;" : "", to.fg, to.bg);
        out += text;
        return;
    }
    const Sgr was = SgrOf(static_cast<uint8_t>(from), bright);
    std::string parameters;
    if (to.blink && !was.blink) parameters += "5;";
    if (to.fg != was.fg) parameters += std::to_string(to.fg) + ";";
    if (to.bg != was.bg) parameters += std::to_string(to.bg) + ";";
    if (parameters.empty()) return;
    parameters.back() = 'm';
    out += "\x1b[";
    out += parameters;
}

// The shortest sequence that takes the cursor from where the terminal has it
// (termRow -1: unknown; termColumn -1: unknown, or just past the last
// column) to the cell.
void AppendMove(std::string &out, const Screen &s, int row, int column) {
    char best[32];
    if (column == 0)
        std::snprintf(best, sizeof best, "\x1b[%dH", row + 1);
    else
        std::snprintf(best, sizeof best, "\x1b[%d;%dH", row + 1, column + 1);
    std::string chosen = best;
    auto consider = [&chosen](const std::string &candidate) {
        if (candidate.size() < chosen.size()) chosen = candidate;
    };
    char text[32];
    if (s.termRow == row) {
        if (column == 0) consider("\r");
        std::snprintf(text, sizeof text, "\x1b[%dG", column + 1);
        consider(text);
        if (s.termColumn >= 0 && column > s.termColumn) {
            const int n = column - s.termColumn;
            if (n == 1) {
                consider("\x1b[C");
            } else {
                std::snprintf(text, sizeof text, "\x1b[%dC", n);
                consider(text);
            }
        } else if (s.termColumn >= 0 && column < s.termColumn) {
            const int n = s.termColumn - column;
            if (n == 1) {
                consider("\b");
            } else {
                std::snprintf(text, sizeof text, "\x1b[%dD", n);
                consider(text);
            }
        }
    } else if (s.termRow >= 0 && row == s.termRow + 1) {
        // One row down (a line feed could be changed by the terminal's
        // output processing, and scrolls at the bottom).
        if (column == 0) {
            consider("\r\x1b[B");
        } else if (column == s.termColumn) {
            consider("\x1b[B");
        } else {
            std::snprintf(text, sizeof text, "\r\x1b[B\x1b[%dC", column);
            consider(column == 1 ? std::string("\r\x1b[B\x1b[C") : std::string(text));
        }
    }
    out += chosen;
}

size_t MoveCost(const Screen &s, int row, int column) {
    std::string move;
    AppendMove(move, s, row, column);
    return move.size();
}

using klcon::Capabilities;
using klcon::TerminalCapabilities;

size_t DigitsCost(int n) {
    return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4;
}

// A render of a terminal whose cells are all unknown starts with clearing the
// screen in the colour of its most frequent blank cell (the terminal fills
// with the current background), so that those cells need no bytes.
void ClearForFullRender(Screen &s, std::string &out) {
    s.allUnknown = false;
    const Capabilities &caps = TerminalCapabilities();
    if (!caps.bce) return;
    std::array<uint32_t, 256> blanks{};
    const size_t cells = s.shown.size();
    for (size_t i = 0; i < cells; i++)
        if (CharOf(s.cells[i]) == ' ' || CharOf(s.cells[i]) == 0)
            blanks[AttributeOf(s.cells[i])]++;
    size_t best = 0;
    for (size_t a = 1; a < blanks.size(); a++)
        if (blanks[a] > blanks[best]) best = a;
    if (blanks[best] < 16) return;
    const uint8_t attribute = static_cast<uint8_t>(best);
    AppendSgr(out, s.termAttribute, attribute, s.brightBackground);
    s.termAttribute = attribute;
    out += "\x1b[H\x1b[2J";
    s.termRow = 0;
    s.termColumn = 0;
    // Every cell shows a blank now; cells that hold one (a blank or a zero
    // character, which shows as one) in that colour need nothing more.
    const uint32_t blank = ' ' | static_cast<uint32_t>(attribute) << 24;
    for (size_t i = 0; i < cells; i++) {
        const uint32_t ch = CharOf(s.cells[i]);
        s.shown[i] = (ch == ' ' || ch == 0) && AttributeOf(s.cells[i]) == attribute ? s.cells[i]
                                                                                   : blank;
    }
}

// Cells from column c on that hold the same value, up to the row's end.
int RunLength(const Screen &s, size_t base, int c, uint32_t value) {
    int n = 1;
    while (c + n < s.columns && s.cells[base + c + n] == value)
        n++;
    return n;
}

// A hash of a row as the grid has it, and of what the terminal shows of it
// (false when a cell of it is unknown).
uint64_t RowHash(const uint32_t *cells, int columns) {
    uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < columns; i++)
        hash = (hash ^ cells[i]) * 1099511628211ull;
    return hash;
}

bool ShownRowHash(const Screen &s, int row, uint64_t &hash) {
    hash = 1469598103934665603ull;
    const uint32_t *shown = &s.shown[static_cast<size_t>(row) * s.columns];
    for (int c = 0; c < s.columns; c++) {
        if (shown[c] == kUnknown) return false;
        hash = (hash ^ shown[c]) * 1099511628211ull;
    }
    return true;
}

// Rows whose new contents the terminal already shows a few rows higher or
// lower (a view that scrolled): the terminal scrolls that band of rows
// itself, and only what is left is written.
void ScrollShiftedRows(Screen &s, std::string &out) {
    if (!TerminalCapabilities().scroll) return;
    const int rows = s.rows;
    const int columns = s.columns;
    std::vector<uint64_t> now(rows), was(rows);
    std::vector<char> known(rows);
    for (int r = 0; r < rows; r++) {
        now[r] = RowHash(&s.cells[static_cast<size_t>(r) * columns], columns);
        known[r] = ShownRowHash(s, r, was[r]);
    }
    // What writing each row costs: its changed cells as they are (a byte a
    // cell and a cursor move for each run of them), and all of it after a
    // scroll has left it unknown (about a byte a cell that is not blank,
    // blanks being erased).
    std::vector<int> changed(rows), full(rows);
    for (int r = 0; r < rows; r++) {
        const size_t base = static_cast<size_t>(r) * columns;
        bool inRun = false;
        for (int c = 0; c < columns; c++) {
            const uint32_t cell = s.cells[base + c];
            const bool differs = s.shown[base + c] != cell;
            if (differs) changed[r] += inRun ? 1 : 7;
            inRun = differs;
            if (CharOf(cell) != ' ' && CharOf(cell) != 0) full[r]++;
        }
        full[r] += 8;
    }
    // The best band: the scroll by k whose rows made right save the most
    // bytes, less what the rows it leaves unknown cost then.
    long bestGain = 0;
    int bestTop = 0, bestBottom = 0, bestShift = 0;
    for (int k = 1; k < rows; k++) {
        for (int direction : {1, -1}) {
            long gain = 0;
            int first = -1;
            for (int r = 0; r <= rows; r++) {
                const int from = r + direction * k;
                const bool match =
                    r < rows && from >= 0 && from < rows && known[from] && now[r] == was[from];
                if (match) {
                    if (first < 0) first = r;
                    if (!known[r] || now[r] != was[r]) gain += known[r] ? changed[r] : full[r];
                    continue;
                }
                if (first >= 0) {
                    // Up: rows first..r-1 come from k rows lower; the band
                    // reaches down to there, and its last k rows come free.
                    // Down: from k rows higher, its first k rows come free.
                    const int top = direction > 0 ? first : first - k;
                    const int bottom = direction > 0 ? r - 1 + k : r - 1;
                    const int freeFrom = direction > 0 ? r : first - k;
                    long cost = 20;
                    for (int f = freeFrom; f < freeFrom + k; f++)
                        cost += std::max(0, full[f] - changed[f]);
                    if (gain - cost > bestGain) {
                        bestGain = gain - cost;
                        bestTop = top;
                        bestBottom = bottom;
                        bestShift = direction * k;
                    }
                }
                first = -1;
                gain = 0;
            }
        }
    }
    if (bestGain <= 0) return;
    const int k = bestShift > 0 ? bestShift : -bestShift;
    char text[48];
    std::snprintf(text, sizeof text, "\x1b[%d;%dr", bestTop + 1, bestBottom + 1);
    out += text;
    std::snprintf(text, sizeof text, "\x1b[%d%c\x1b[r", k, bestShift > 0 ? 'S' : 'T');
    out += text;
    s.termRow = 0; // setting the region homes the cursor
    s.termColumn = 0;
    uint32_t *shown = s.shown.data();
    const size_t width = static_cast<size_t>(columns);
    if (bestShift > 0) {
        for (int r = bestTop; r + k <= bestBottom; r++)
            std::copy_n(shown + (r + k) * width, width, shown + r * width);
        for (int r = bestBottom - k + 1; r <= bestBottom; r++)
            std::fill_n(shown + r * width, width, kUnknown);
    } else {
        for (int r = bestBottom; r - k >= bestTop; r--)
            std::copy_n(shown + (r - k) * width, width, shown + r * width);
        for (int r = bestTop; r < bestTop + k; r++)
            std::fill_n(shown + r * width, width, kUnknown);
    }
}

// The bytes that show the cell at column c of a row (from base) on the
// terminal; the columns it takes, 2 for a double-width character. Control
// characters never go out raw; with 7-bit output only look-alikes do.
int AppendCell(std::string &out, const Screen &s, size_t base, int c, bool sevenBit) {
    const uint32_t ch = CharOf(s.cells[base + c]);
    const bool wide = c + 1 < s.columns && (s.cells[base + c + 1] & kRightHalf) && ch >= 0x80;
    if (ch >= 0x20 && ch < 0x7F) {
        out.push_back(static_cast<char>(ch));
    } else if (sevenBit) {
        out.push_back(klcon::SevenBitLookAlike(ch));
        if (wide) out.push_back(klcon::SevenBitLookAlike(ch));
    } else if (ch == 0 || (s.cells[base + c] & kRightHalf)) {
        out.push_back(' ');
    } else if (ch < 0xA0 || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF ||
               (!wide && klcon::CharWidth(ch) != 1)) {
        out.push_back('?'); // no cell holds these; a caller's bad cell takes one column
    } else {
        klcon::AppendUtf8(out, ch);
    }
    return wide ? 2 : 1;
}

void RenderLocked(Screen &s, std::string &out) {
    const int columns = s.columns;
    const Capabilities &caps = TerminalCapabilities();
    const bool sevenBit = KlGet7Bit() != 0;
    if (s.allUnknown) ClearForFullRender(s, out);
    ScrollShiftedRows(s, out);
    for (int r = 0; r < s.rows; r++) {
        const size_t base = static_cast<size_t>(r) * columns;
        for (int c = 0; c < columns; c++) {
            const uint32_t value = s.cells[base + c];
            if (s.shown[base + c] == value) continue;
            if (value & kRightHalf) {
                // Shown with the character before it; only its colour can
                // differ, which a terminal does not show apart.
                s.shown[base + c] = value;
                continue;
            }
            const uint8_t attribute = AttributeOf(value);
            if (s.termRow == r && s.termColumn >= 0 && s.termColumn < c) {
                // A gap of unchanged cells in the current colour that costs
                // no more bytes than a cursor move: write it again.
                const size_t limit = MoveCost(s, r, c);
                std::string gap;
                for (int g = s.termColumn; g < c && gap.size() <= limit; g++) {
                    const uint32_t cell = s.cells[base + g];
                    if (cell & kRightHalf) {
                        if (g > s.termColumn) continue; // written with its character
                        gap.assign(limit + 1, ' ');
                        break;
                    }
                    if (AttributeOf(cell) != s.termAttribute) {
                        gap.assign(limit + 1, ' ');
                        break;
                    }
                    AppendCell(gap, s, base, g, sevenBit);
                }
                if (gap.size() <= limit) {
                    out += gap;
                    s.termColumn = c;
                }
            }
            if (s.termRow != r || s.termColumn != c) AppendMove(out, s, r, c);
            if (s.termAttribute != attribute) {
                AppendSgr(out, s.termAttribute, attribute, s.brightBackground);
                s.termAttribute = attribute;
            }
            const uint32_t ch = CharOf(value);
            const int run = RunLength(s, base, c, value);
            if ((ch == ' ' || ch == 0) && run > 1 && caps.bce && caps.ech) {
                // Blanks: erase them in the current colour when that and the
                // move past them cost fewer bytes than writing them; to the
                // end of the row, erase the rest of the row.
                const int end = c + run;
                const size_t cost = end < columns ? 3 + DigitsCost(run) + 3 + DigitsCost(run) : 3;
                if (cost < static_cast<size_t>(run)) {
                    out += end < columns ? "\x1b[" + std::to_string(run) + "X" : "\x1b[K";
                    for (int i = c; i < end; i++)
                        s.shown[base + i] = value;
                    s.termRow = r;
                    s.termColumn = c; // erasing does not move the cursor
                    c = end - 1;
                    continue;
                }
            }
            const int width = AppendCell(out, s, base, c, sevenBit);
            s.shown[base + c] = value;
            if (width == 2) {
                c++;
                s.shown[base + c] = s.cells[base + c];
            }
            // The same character again: repeat it when that is shorter
            // (plain characters only, as the terminal entry describes it).
            const int repeat = run - 1;
            if (repeat > 0 && caps.rep && ch > ' ' && ch < 0x7F &&
                3 + DigitsCost(repeat) < static_cast<size_t>(repeat)) {
                out += "\x1b[" + std::to_string(repeat) + "b";
                for (int i = c + 1; i <= c + repeat; i++)
                    s.shown[base + i] = value;
                c += repeat;
            }
            s.termRow = r;
            // In the last column the cursor stays there (no automatic wrap):
            // its column is not counted on.
            s.termColumn = c + 1 < columns ? c + 1 : -1;
        }
    }
    bool visible = s.cursorVisible && s.cursorRow >= 0 && s.cursorRow < s.rows &&
                   s.cursorColumn >= 0 && s.cursorColumn < columns;
    if (visible) {
        if (s.termRow != s.cursorRow || s.termColumn != s.cursorColumn) {
            AppendMove(out, s, s.cursorRow, s.cursorColumn);
            s.termRow = s.cursorRow;
            s.termColumn = s.cursorColumn;
        }
        int shape = s.cursorInsert ? 1 : 0;
        if (s.termCursorShape != shape) {
            out += klcon::TermCursorShape(s.cursorInsert);
            s.termCursorShape = shape;
        }
        if (s.termCursorVisible != 1) {
            out += "\x1b[?25h";
            s.termCursorVisible = 1;
        }
    } else if (s.termCursorVisible != 0) {
        out += "\x1b[?25l";
        s.termCursorVisible = 0;
    }
}

void FlushLocked(Screen &s) {
    if (!klcon::TermOutputIsTerminal() || s.headlessColumns > 0) return;
    CheckResizeLocked(s);
    std::string out;
    if (!klcon::TermScreenActive()) {
        if (!s.wanted) return;
        klcon::TermEnterScreen(&out);
        ForgetTerminalState(s);
    }
    if (klcon::TermTakeRepaint()) ForgetTerminalState(s);
    RenderLocked(s, out);
    klcon::TermWrite(out);
    s.lastFlush = Clock::now();
}

} // namespace

namespace klcon {

bool ScreenHandleSignals() {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    bool resized = CheckResizeLocked(s);
    if (TermScreenActive()) FlushLocked(s);
    return resized;
}

void ScreenFlushIfDue() {
    if (!g_screenUsed.load(std::memory_order_relaxed)) return;
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Clock::now() - s.lastFlush < kFlushInterval) return;
    FlushLocked(s);
}

void ScreenReset() {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.created = false;
    s.wanted = false;
    s.cursorRow = 0;
    s.cursorColumn = 0;
    s.cursorVisible = true;
    s.cursorInsert = false;
    EnsureLocked(s);
}

} // namespace klcon

int16_t KlvClipRun(int16_t row, int16_t column, int16_t count, const KLVRECT *clip,
                   int16_t *offset) {
    int first = 0;
    int visible = ClipRun(row, column, count, clip, first);
    if (offset != nullptr) *offset = static_cast<int16_t>(visible > 0 ? first : 0);
    return static_cast<int16_t>(visible > 0 ? visible : 0);
}

int16_t KlScreenColumns(void) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    CheckResizeLocked(s);
    return static_cast<int16_t>(s.columns);
}

int16_t KlScreenRows(void) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    CheckResizeLocked(s);
    return static_cast<int16_t>(s.rows);
}

int16_t KlCursorRow(void) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int16_t>(s.cursorRow);
}

int16_t KlCursorColumn(void) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int16_t>(s.cursorColumn);
}

void KlSetCursorPos(int16_t row, int16_t column) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cursorRow = row;
    s.cursorColumn = column;
}

void KlSetCursorStyle(int visible, int insert) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cursorVisible = visible != 0;
    s.cursorInsert = insert != 0;
}

void KlSetBrightBackground(int flag) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    bool bright = flag != 0;
    if (bright == s.brightBackground) return;
    s.brightBackground = bright;
    // Cells with attribute bit 7 now look different: draw them again.
    for (size_t i = 0; i < s.shown.size(); i++) {
        if (AttributeOf(s.cells[i]) & 0x80) s.shown[i] = kUnknown;
    }
    s.termAttribute = -1;
}

int KlGetBrightBackground(void) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.brightBackground ? 1 : 0;
}

namespace {

// The cells of a text, kept for the next text of the painting thread.
std::vector<uint32_t> &TextCells() {
    static thread_local std::vector<uint32_t> cells;
    cells.clear();
    return cells;
}

// Writes the visible part of a text; attribute -1 keeps the cells' colours.
void WriteText(int16_t row, int16_t column, const KLVRECT *clip, const char *text, int attribute) {
    if (text == nullptr) return;
    std::vector<uint32_t> &cells = TextCells();
    klcon::AppendTextCells(cells, text, strnlen(text, 32767),
                           static_cast<uint8_t>(attribute < 0 ? 0 : attribute));
    if (cells.empty()) return;
    const int count = static_cast<int>(std::min<size_t>(cells.size(), 32767));
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLocked(s);
    WriteRun(s, row, column, clip, cells.data(), count, attribute < 0);
}

// A caller's wide cells made sound: a character the screen can show in each
// cell (control characters as their code page 437 glyphs, characters of no
// width as '?'), a right half exactly after each double-width character, in
// its colour.
void SanitizeCells(const KlCell *in, int count, int schemeFlags, std::vector<uint32_t> &out) {
    out.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        uint32_t cell = in[i] & (0xFF000000u | kRightHalf | kCharMask);
        if (schemeFlags) cell = WithAttribute(cell, ApplyScheme(AttributeOf(cell), schemeFlags));
        if (cell & kRightHalf) {
            const bool paired = i > 0 && !(out[i - 1] & kRightHalf) && IsWideLeft(out[i - 1]);
            out[i] = paired ? (out[i - 1] & 0xFF000000u) | kRightHalf : BlankLike(cell);
            continue;
        }
        uint32_t ch = CharOf(cell);
        if (ch < 0x20 || ch == 0x7F) {
            ch = ch == 0 ? 0 : static_cast<uint32_t>(klcon::Cp437ToUnicode(static_cast<uint8_t>(ch)));
        } else if (ch >= 0x80) {
            const int width = (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF
                                  ? -1
                                  : klcon::CharWidth(static_cast<char32_t>(ch));
            if (width == 2 && !(i + 1 < count && (in[i + 1] & kRightHalf)))
                ch = ' '; // its right half is missing
            else if (width != 1 && width != 2)
                ch = '?';
        }
        out[i] = (cell & 0xFF000000u) | ch;
    }
}

} // namespace

void KlWriteString(int16_t row, int16_t column, const KLVRECT *clip, const char *text) {
    WriteText(row, column, clip, text, -1);
}

void KlWriteStringAttr(int16_t row, int16_t column, const KLVRECT *clip, const char *text,
                       uint8_t attribute) {
    WriteText(row, column, clip, text, attribute);
}

void KlWriteCells(int16_t row, int16_t column, const KLVRECT *clip, const uint8_t *cells,
                  int16_t count, int schemeFlags) {
    if (cells == nullptr || count <= 0) return;
    std::vector<uint32_t> &run = TextCells();
    run.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        const uint8_t attribute = cells[2 * i + 1];
        run[i] = klcon::Cp437Cell(cells[2 * i],
                                  schemeFlags ? ApplyScheme(attribute, schemeFlags) : attribute);
    }
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLocked(s);
    WriteRun(s, row, column, clip, run.data(), count, false);
}

void KlWriteWideCells(int16_t row, int16_t column, const KLVRECT *clip, const KlCell *cells,
                      int16_t count, int schemeFlags) {
    if (cells == nullptr || count <= 0) return;
    std::vector<uint32_t> &run = TextCells();
    SanitizeCells(cells, count, schemeFlags, run);
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLocked(s);
    WriteRun(s, row, column, clip, run.data(), count, false);
}

void KlReadWideCells(int16_t row, int16_t column, KlCell *destination, int16_t count) {
    if (destination == nullptr || count <= 0) return;
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLocked(s);
    for (int i = 0; i < count; i++) {
        const int c = column + i;
        const bool on = row >= 0 && row < s.rows && c >= 0 && c < s.columns;
        destination[i] = on ? *CellAt(s, row, c) : kBlankCell; // off the screen: a blank
    }
}

void KlReadCells(int16_t row, int16_t column, uint8_t *destination, int16_t count) {
    if (destination == nullptr || count <= 0) return;
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLocked(s);
    for (int i = 0; i < count; i++) {
        const int c = column + i;
        uint32_t cell = kBlankCell; // off the screen: a blank cell
        if (row >= 0 && row < s.rows && c >= 0 && c < s.columns) cell = *CellAt(s, row, c);
        // The code page's byte of the character; '?' where it has none, and
        // a blank for the right half of a double-width character.
        destination[2 * i] =
            (cell & kRightHalf) ? static_cast<uint8_t>(' ') : KlCharToCp437(CharOf(cell));
        destination[2 * i + 1] = AttributeOf(cell);
    }
}

void KlShadowRect(const KLVRECT *rect) {
    if (rect == nullptr) return;
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLocked(s);
    int left, top, right, bottom;
    if (!ClipRect(s, *rect, left, top, right, bottom)) return;
    for (int r = top; r <= bottom; r++) {
        uint32_t *p = CellAt(s, r, left);
        for (int c = left; c <= right; c++, p++) {
            int fg = AttributeOf(*p) & 0x0F;
            *p = WithAttribute(*p, (fg == 0 || fg == 7 || fg == 8) ? 0x08
                                                                  : static_cast<uint8_t>(fg & 0x07));
        }
    }
    MarkWritten(s);
}

void KlFillRect(const KLVRECT *rect, uint16_t cell) {
    if (rect == nullptr) return;
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLocked(s);
    int left, top, right, bottom;
    if (!ClipRect(s, *rect, left, top, right, bottom)) return;
    for (int r = top; r <= bottom; r++)
        FillCells(s, r, left, right, cell);
    MarkWritten(s);
}

void KlScrollRect(const KLVRECT *rect, int16_t lines, uint16_t cell) {
    if (rect == nullptr || lines == 0) return;
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLocked(s);
    int left, top, right, bottom;
    if (!ClipRect(s, *rect, left, top, right, bottom)) return;
    const int height = bottom - top + 1;
    const size_t width = static_cast<size_t>(right - left + 1);
    int n = lines > 0 ? lines : -static_cast<int>(lines);
    if (n > height) n = height;
    // A moved row keeps the double-width characters that lie wholly inside
    // the rectangle; one cut by its left or right side becomes a blank.
    auto move = [&s, left, right, width](int to, int from) {
        uint32_t *p = CellAt(s, to, left);
        std::memmove(p, CellAt(s, from, left), width * sizeof(uint32_t));
        if (p[0] & kRightHalf) p[0] = BlankLike(p[0]);
        if (IsWideLeft(p[width - 1])) p[width - 1] = BlankLike(p[width - 1]);
        RepairEdges(s, to, left, right);
    };
    if (lines > 0) {
        for (int r = top; r + n <= bottom; r++)
            move(r, r + n);
        for (int r = bottom - n + 1; r <= bottom; r++)
            FillCells(s, r, left, right, cell);
    } else {
        for (int r = bottom; r - n >= top; r--)
            move(r, r - n);
        for (int r = top; r < top + n; r++)
            FillCells(s, r, left, right, cell);
    }
    MarkWritten(s);
}

int KlDefaultMaxLines(void) {
    return 50;
}

void KlScreenFlush(void) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    FlushLocked(s);
}

int KlScreenStart(void) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLocked(s);
    s.wanted = true;
    FlushLocked(s);
    return 0;
}

void KlScreenEnd(void) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.wanted = false;
    if (!klcon::TermScreenActive()) return;
    klcon::TermLeaveScreen();
    ForgetTerminalState(s);
}

int KlScreenIsTerminal(void) {
    Screen &s = TheScreen();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.headlessColumns > 0) return 0;
    }
    return klcon::TermOutputIsTerminal() ? 1 : 0;
}

void KlScreenSetHeadless(int16_t columns, int16_t rows) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    bool on = columns > 0 && rows > 0;
    s.headlessColumns = on ? columns : 0;
    s.headlessRows = on ? rows : 0;
    s.created = false;
    s.wanted = false;
    EnsureLocked(s);
}

void KlScreenRepaint(void) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> lock(s.mutex);
    ForgetTerminalState(s);
}

uint64_t KlTerminalBytes(void) {
    return klcon::TermBytesWritten();
}
