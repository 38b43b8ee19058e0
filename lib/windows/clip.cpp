// Clipping of window output: every cell shows the topmost visible window.
//
// An owner map holds, per screen cell, the place in z-order of the topmost
// showing window whose outer rectangle (clipped to its ancestors' client
// areas and the screen) covers the cell, and the place of the topmost window
// whose shadow falls there. Every class counts: a control above a window
// shows over it as a frame does. A write keeps the cells whose owner lies
// at or below the writer, and darkens those under a shadow of a window above
// the writer. The map is read anew when the layout changed; a write compares
// a few fields per window to notice changes made to data records by hand.
//
// Shadows darken what lies beneath them once: a cell remembers what it held
// after it was darkened, and a shadow painted again leaves it alone while it
// still holds that (a frame painted twice does not darken its shadow twice;
// a cell written meanwhile, by any means, is darkened anew).
//
// Saved cells (SAVEBITS) are a cache of what lay beneath a window. A write
// by a window below it inside the saved rectangle, or a change of the layout
// beneath it, makes them unusable: the windows beneath repaint instead.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/klscreen.h"
#include "windows/klvcore.h"

namespace {

struct Entry {
    const KLVWINREC *record;
    KLVHANDLE handle;
    KLVHANDLE next;
    KLVHANDLE parent;
    KLVRECT outer;
    KLVRECT client;
    uint32_t style;
    uint8_t klvClass;
    bool showing;
    KLVRECT visibleOuter; // outer rectangle clipped to the ancestors and the screen
};

struct Layout {
    bool dirty = true;
    bool clipping = true;
    int columns = 0;
    int rows = 0;
    std::vector<int32_t> top;   // place of the topmost covering window per cell
    std::vector<int32_t> shade; // place + 1 of the topmost shadow per cell, 0 none
    std::vector<uint32_t> darkened; // kDark | the cell after darkening, or 0
    std::vector<Entry> entries; // bottom to top
    std::unordered_map<const KLVWINREC *, int> places;
    std::unordered_set<KLVHANDLE> invalidSaved;
};

Layout &TheLayout() {
    static Layout *layout = new Layout; // lives until the process ends
    return *layout;
}

constexpr uint32_t kLayoutStyle = VISIBLE | SHADOW | TITLEBORDER;
// Marks a remembered darkened cell; the rest is the cell as it was read
// (bit 22 is free in a cell).
constexpr uint32_t kDark = 0x400000;

// Remembers the cells of a row segment as darkened.
void MarkDark(Layout &l, int row, int from, int to) {
    std::vector<KlCell> cells(static_cast<size_t>(to - from + 1));
    KlReadWideCells(static_cast<int16_t>(row), static_cast<int16_t>(from), cells.data(),
                    static_cast<int16_t>(to - from + 1));
    const size_t base = static_cast<size_t>(row) * l.columns;
    for (int c = from; c <= to; c++)
        l.darkened[base + c] = kDark | cells[static_cast<size_t>(c - from)];
}

bool Intersect(const KLVRECT &a, const KLVRECT &b, KLVRECT &out) {
    out.left = std::max(a.left, b.left);
    out.top = std::max(a.top, b.top);
    out.right = std::min(a.right, b.right);
    out.bottom = std::min(a.bottom, b.bottom);
    return out.left <= out.right && out.top <= out.bottom;
}

KLVRECT Grid(const Layout &l) {
    return KLVRECT{0, 0, static_cast<int16_t>(l.columns - 1), static_cast<int16_t>(l.rows - 1)};
}

bool Changed(const Layout &l) {
    if (static_cast<int>(l.entries.size()) != KlvAnchor.windowCount) return true;
    if (l.entries.empty()) return KlvAnchor.firstWindow != 0;
    if (l.entries.front().handle != KlvAnchor.firstWindow ||
        l.entries.back().handle != KlvAnchor.lastWindow)
        return true;
    for (const Entry &e : l.entries) {
        const KLVWINREC *r = e.record;
        const KLVWINDOW *d = r->data;
        if (r->next != e.next || r->parent != e.parent || d->klvClass != e.klvClass ||
            (d->style & kLayoutStyle) != e.style || std::memcmp(&d->outer, &e.outer, sizeof e.outer) ||
            std::memcmp(&d->client, &e.client, sizeof e.client))
            return true;
    }
    return false;
}

// The outer rectangle (grown by the shadow when asked) clipped to the client
// areas of the ancestors and to the rectangle given.
KLVRECT VisibleOuter(const KLVWINREC *r, bool shadow, const KLVRECT &screen) {
    KLVRECT v = r->data->outer;
    if (shadow) {
        v.right = static_cast<int16_t>(v.right + 2);
        v.bottom = static_cast<int16_t>(v.bottom + 1);
    }
    int guard = 0;
    for (KLVWINREC *p = klv::Resolve(r->parent); p != nullptr && guard < 4096;
         p = klv::Resolve(p->parent), guard++) {
        KlvIntersectRect(&v, &p->data->client, &v);
        if (p->parent == 0) break;
    }
    KlvIntersectRect(&v, &screen, &v);
    return v;
}

void Fill(Layout &l, std::vector<int32_t> &map, const KLVRECT &rect, int32_t value) {
    KLVRECT part;
    if (!Intersect(rect, Grid(l), part)) return;
    for (int row = part.top; row <= part.bottom; row++) {
        int32_t *p = &map[static_cast<size_t>(row) * l.columns];
        std::fill(p + part.left, p + part.right + 1, value);
    }
}

void Rebuild(Layout &l) {
    l.entries.clear();
    l.places.clear();
    const KLVRECT grid = Grid(l);
    std::fill(l.top.begin(), l.top.end(), 0);
    std::fill(l.shade.begin(), l.shade.end(), 0);
    int z = 0;
    for (KLVWINREC *r = klv::Desktop(); r != nullptr; r = klv::Above(r), z++) {
        const KLVWINDOW *d = r->data;
        // A window sized below nothing (narrower than its borders, or two
        // rows short of them) is never painted, and so shows nowhere.
        const bool sized = d->client.right - d->client.left + 1 >= 0 &&
                           d->client.bottom - d->client.top + 1 >= -1;
        Entry e{r,         r->handle,
                r->next,   r->parent,
                d->outer,  d->client,
                d->style & kLayoutStyle, d->klvClass,
                sized && KlvIsWindowVisible(r->handle) != 0, KLVRECT{0, 0, -1, -1}};
        if (e.showing) e.visibleOuter = VisibleOuter(r, false, grid);
        l.entries.push_back(e);
        l.places[r] = z;
        if (!e.showing) continue;
        Fill(l, l.top, e.visibleOuter, z);
        const int height = d->outer.bottom - d->outer.top + 1;
        if ((d->style & SHADOW) && ((d->style & TITLEBORDER) || height > 1)) {
            const KLVRECT around = VisibleOuter(r, true, grid);
            const KLVRECT &o = d->outer;
            KLVRECT strip;
            KLVRECT side{static_cast<int16_t>(o.right + 1), static_cast<int16_t>(o.top + 1),
                         static_cast<int16_t>(o.right + 2), static_cast<int16_t>(o.bottom + 1)};
            KLVRECT under{static_cast<int16_t>(o.left + 2), static_cast<int16_t>(o.bottom + 1),
                          static_cast<int16_t>(o.right + 2), static_cast<int16_t>(o.bottom + 1)};
            if (Intersect(side, around, strip)) Fill(l, l.shade, strip, z + 1);
            if (Intersect(under, around, strip)) Fill(l, l.shade, strip, z + 1);
        }
    }
    l.dirty = false;
}

Layout &Current() {
    Layout &l = TheLayout();
    const int columns = KlScreenColumns();
    const int rows = KlScreenRows();
    if (columns != l.columns || rows != l.rows) {
        l.columns = std::max(columns, 0);
        l.rows = std::max(rows, 0);
        const size_t cells = static_cast<size_t>(l.columns) * l.rows;
        l.top.assign(cells, 0);
        l.shade.assign(cells, 0);
        l.darkened.assign(cells, 0);
        l.dirty = true;
    }
    if (l.dirty || Changed(l)) Rebuild(l);
    return l;
}

// The writer's place, or -1 when it writes nothing (hidden, or not listed).
int Place(Layout &l, const klv::Writer &w) {
    if (w.record == nullptr) return w.z;
    auto found = l.places.find(w.record);
    if (found == l.places.end()) return -1;
    if (!l.entries[static_cast<size_t>(found->second)].showing) return -1;
    return found->second;
}

// Saved cells of windows above the writer that the area touches are stale.
void TouchSaved(Layout &l, const klv::Writer &w, int z, const KLVRECT &area) {
    for (size_t i = static_cast<size_t>(z) + 1; i < l.entries.size(); i++) {
        const KLVWINREC *r = l.entries[i].record;
        if (r->savedCells == nullptr || r == w.exclude) continue;
        KLVRECT part;
        if (Intersect(r->savedRect, area, part)) l.invalidSaved.insert(r->handle);
    }
}

// Calls write(run) for every run of cells of the row segment that the
// writer may write, then darkens the runs under a shadow of a window above.
// written limits the cells that the write actually changes (for darkening).
template <typename Write>
void Runs(Layout &l, const klv::Writer &w, int row, int left, int right, int writtenLeft,
          int writtenRight, Write write) {
    const int z = Place(l, w);
    if (z < 0 || row < 0 || row >= l.rows) return;
    left = std::max(left, 0);
    right = std::min(right, l.columns - 1);
    if (left > right) return;
    if (l.clipping) TouchSaved(l, w, z, KLVRECT{static_cast<int16_t>(left), static_cast<int16_t>(row),
                                                static_cast<int16_t>(right), static_cast<int16_t>(row)});
    const size_t base = static_cast<size_t>(row) * l.columns;
    int c = left;
    while (c <= right) {
        const bool allowed = !l.clipping || l.top[base + c] <= z;
        const bool shaded = l.clipping && l.shade[base + c] > z + 1;
        int end = c;
        while (end + 1 <= right) {
            const size_t i = base + end + 1;
            const bool a = !l.clipping || l.top[i] <= z;
            const bool s = l.clipping && l.shade[i] > z + 1;
            if (a != allowed || s != shaded) break;
            end++;
        }
        if (allowed) {
            KLVRECT run{static_cast<int16_t>(c), static_cast<int16_t>(row), static_cast<int16_t>(end),
                        static_cast<int16_t>(row)};
            write(run);
            const int from = std::max(c, writtenLeft);
            const int to = std::min(end, writtenRight);
            if (from <= to) {
                if (shaded) {
                    KLVRECT dark{static_cast<int16_t>(from), static_cast<int16_t>(row),
                                 static_cast<int16_t>(to), static_cast<int16_t>(row)};
                    KlShadowRect(&dark);
                    MarkDark(l, row, from, to);
                } else {
                    std::fill(l.darkened.begin() + static_cast<long>(base + from),
                              l.darkened.begin() + static_cast<long>(base + to + 1), 0u);
                }
            }
        }
        c = end + 1;
    }
}

} // namespace

namespace klv {

void LayoutChanged() {
    TheLayout().dirty = true;
}

int ZOrder(const KLVWINREC *record) {
    Layout &l = Current();
    auto found = l.places.find(record);
    return found == l.places.end() ? -1 : found->second;
}

bool Showing(const KLVWINREC *record) {
    Layout &l = Current();
    auto found = l.places.find(record);
    return found != l.places.end() && l.entries[static_cast<size_t>(found->second)].showing;
}

void ClipFill(const Writer &writer, const KLVRECT &rect, uint16_t cell) {
    Layout &l = Current();
    for (int row = rect.top; row <= rect.bottom; row++)
        Runs(l, writer, row, rect.left, rect.right, rect.left, rect.right,
             [cell](const KLVRECT &run) { KlFillRect(&run, cell); });
}

void ClipText(const Writer &writer, int16_t row, int16_t column, const KLVRECT &clip,
              const char *text, int attribute) {
    if (text == nullptr) return;
    Layout &l = Current();
    // The columns the text takes on the screen, not its bytes.
    const int length = KlTextColumnsN(text, strnlen(text, INT16_MAX));
    if (length <= 0 || row < clip.top || row > clip.bottom) return;
    const int left = std::max<int>(clip.left, column);
    const int right = std::min<int>(clip.right, column + length - 1);
    Runs(l, writer, row, left, right, column, column + length - 1,
         [&](const KLVRECT &run) {
             if (attribute < 0)
                 KlWriteString(row, column, &run, text);
             else
                 KlWriteStringAttr(row, column, &run, text, static_cast<uint8_t>(attribute));
         });
}

void ClipCells(const Writer &writer, int16_t row, int16_t column, const KLVRECT &clip,
               const uint8_t *cells, int16_t count, int schemeFlags) {
    if (cells == nullptr || count <= 0 || row < clip.top || row > clip.bottom) return;
    Layout &l = Current();
    const int left = std::max<int>(clip.left, column);
    const int right = std::min<int>(clip.right, column + count - 1);
    Runs(l, writer, row, left, right, column, column + count - 1, [&](const KLVRECT &run) {
        KlWriteCells(row, column, &run, cells, count, schemeFlags);
    });
}

void ClipWideCells(const Writer &writer, int16_t row, int16_t column, const KLVRECT &clip,
                   const KlCell *cells, int16_t count, int schemeFlags) {
    if (cells == nullptr || count <= 0 || row < clip.top || row > clip.bottom) return;
    Layout &l = Current();
    const int left = std::max<int>(clip.left, column);
    const int right = std::min<int>(clip.right, column + count - 1);
    Runs(l, writer, row, left, right, column, column + count - 1, [&](const KLVRECT &run) {
        KlWriteWideCells(row, column, &run, cells, count, schemeFlags);
    });
}

void ClipShadow(const Writer &writer, const KLVRECT &rect) {
    Layout &l = Current();
    const int z = Place(l, writer);
    KLVRECT part;
    if (z < 0 || !Intersect(rect, Grid(l), part)) return;
    const int width = part.right - part.left + 1;
    std::vector<KlCell> cells(static_cast<size_t>(width));
    for (int row = part.top; row <= part.bottom; row++) {
        const size_t base = static_cast<size_t>(row) * l.columns;
        KlReadWideCells(static_cast<int16_t>(row), part.left, cells.data(), static_cast<int16_t>(width));
        // Cells that a window above covers, or that are darkened already.
        auto skip = [&](int c) {
            const uint32_t now = kDark | cells[static_cast<size_t>(c - part.left)];
            return (l.clipping && l.top[base + c] > z) || l.darkened[base + c] == now;
        };
        for (int c = part.left; c <= part.right; c++) {
            if (skip(c)) continue;
            int end = c;
            while (end + 1 <= part.right && !skip(end + 1))
                end++;
            KLVRECT run{static_cast<int16_t>(c), static_cast<int16_t>(row), static_cast<int16_t>(end),
                        static_cast<int16_t>(row)};
            KlShadowRect(&run);
            MarkDark(l, row, c, end);
            c = end;
        }
    }
}

bool ClipScroll(const Writer &writer, const KLVRECT &rect, int16_t lines, uint16_t cell) {
    Layout &l = Current();
    const int z = Place(l, writer);
    KLVRECT part;
    if (z < 0 || lines == 0 || !Intersect(rect, Grid(l), part)) return false;
    // Nothing above the writer and no shadow inside: the screen scrolls the block.
    bool plain = true;
    for (int row = part.top; row <= part.bottom && plain; row++) {
        const size_t base = static_cast<size_t>(row) * l.columns;
        for (int c = part.left; c <= part.right; c++)
            if ((l.clipping && (l.top[base + c] > z || l.shade[base + c] > z + 1)) ||
                l.darkened[base + c] != 0) {
                plain = false;
                break;
            }
    }
    if (l.clipping) TouchSaved(l, writer, z, part);
    if (plain) {
        KlScrollRect(&part, lines, cell);
        return false;
    }
    // Cell by cell: a cell that the writer shows takes the cell that scrolls
    // into it when the writer showed that one too; otherwise it comes free.
    const int width = part.right - part.left + 1;
    const int height = part.bottom - part.top + 1;
    std::vector<KlCell> before(static_cast<size_t>(width) * height);
    for (int i = 0; i < height; i++)
        KlReadWideCells(static_cast<int16_t>(part.top + i), part.left, &before[static_cast<size_t>(i) * width],
                        static_cast<int16_t>(width));
    const KlCell blank = KL_CELL(KlCp437ToChar(static_cast<uint8_t>(cell & 0xFF)), cell >> 8);
    auto mine = [&](int row, int c) {
        const size_t i = static_cast<size_t>(row) * l.columns + c;
        return (!l.clipping || (l.top[i] <= z && l.shade[i] <= z + 1)) && l.darkened[i] == 0;
    };
    bool repaint = false;
    std::vector<KlCell> line(static_cast<size_t>(width));
    for (int i = 0; i < height; i++) {
        const int row = part.top + i;
        const int source = i + lines;
        for (int j = 0; j < width; j++) {
            const int c = part.left + j;
            if (source >= 0 && source < height && mine(part.top + source, c)) {
                line[j] = before[static_cast<size_t>(source) * width + j];
            } else {
                line[j] = blank;
                if (source >= 0 && source < height) repaint = true;
            }
        }
        Runs(l, writer, row, part.left, part.right, part.left, part.right,
             [&](const KLVRECT &run) {
                 KlWriteWideCells(static_cast<int16_t>(row), part.left, &run, line.data(),
                                  static_cast<int16_t>(width), 0);
             });
    }
    return repaint;
}

bool CellAllowed(const KLVWINREC *record, int16_t row, int16_t column) {
    Layout &l = Current();
    const int z = Place(l, Writer{record});
    if (z < 0 || row < 0 || column < 0 || row >= l.rows || column >= l.columns) return false;
    return !l.clipping || l.top[static_cast<size_t>(row) * l.columns + column] <= z;
}

KLVHANDLE WindowAt(int16_t row, int16_t column) {
    Layout &l = Current();
    for (auto it = l.entries.rbegin(); it != l.entries.rend(); ++it)
        if (it->showing && KlvPointInRect(row, column, &it->visibleOuter)) return it->handle;
    return 0;
}

bool SavedValid(const KLVWINREC *record) {
    return record->savedCells != nullptr && TheLayout().invalidSaved.count(record->handle) == 0;
}

void SetSavedValid(const KLVWINREC *record, bool valid) {
    if (valid)
        TheLayout().invalidSaved.erase(record->handle);
    else
        TheLayout().invalidSaved.insert(record->handle);
}

void BeneathChanged(const KLVWINREC *below, const KLVRECT &rect) {
    KLVWINREC *first = below != nullptr ? Above(below) : Desktop();
    if (below == nullptr && first != nullptr) first = Above(first); // the desktop saved its background
    for (KLVWINREC *r = first; r != nullptr; r = Above(r)) {
        KLVRECT part;
        if (r->savedCells != nullptr && Intersect(r->savedRect, rect, part))
            TheLayout().invalidSaved.insert(r->handle);
    }
}

void SetClipping(bool on) {
    TheLayout().clipping = on;
}

void SwapDarkened(std::vector<uint32_t> &darkened) {
    Layout &l = Current();
    darkened.resize(l.darkened.size());
    l.darkened.swap(darkened);
}

void ResetClipping() {
    Layout &l = TheLayout();
    l.entries.clear();
    l.places.clear();
    l.invalidSaved.clear();
    l.dirty = true;
    l.clipping = true;
    std::fill(l.darkened.begin(), l.darkened.end(), 0);
}

} // namespace klv
