// Window placement and geometry: rectangle arithmetic, the visible part of a
// window, the window under a point, covering, moving and sizing with the
// children following, and the cells saved under a window.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "console/klscreen.h"
#include "windows/klvcore.h"

namespace {

int16_t S16(int value) {
    return static_cast<int16_t>(value);
}

// Visible frames and canvases cover what lies beneath them; hidden ones and
// other classes never do.
bool Covers(const KLVWINREC *r) {
    return (r->data->klvClass == KLVC_FRAME || r->data->klvClass == KLVC_CANVAS) &&
           KlvIsWindowVisible(r->handle);
}

// Where children with half-width following (HMOVE_HALF, HSIZE_HALF) stood:
// their left column from the parent's client left, their width, and the
// parent's width then. Their place is derived from the parent's width then
// and now, so that halves rounded away never add up.
struct FollowBase {
    int parentWidth;
    int left;
    int width;
};
std::unordered_map<KLVHANDLE, FollowBase> &Bases() {
    static auto *bases = new std::unordered_map<KLVHANDLE, FollowBase>;
    return *bases;
}

// Half of a row change of +1 or -1 is applied only when the bottom row is odd,
// so that repeated single-row steps move a child every second time.
int16_t HalfRows(int change, int bottom) {
    if (change == 1 || change == -1) return S16((bottom % 2) * change);
    return S16(change / 2);
}

KLVRECT WithShadow(const KLVRECT &outer) {
    return KLVRECT{outer.left, outer.top, S16(outer.right + 2), S16(outer.bottom + 1)};
}

// The screen cells a window saves: its outer rectangle with its shadow (a
// moving window keeps them with it, see RebaseSaved).
KLVRECT SaveRect(const KLVWINREC *r) {
    KLVRECT rect = r->data->outer;
    if (r->data->style & SHADOW) rect = WithShadow(rect);
    KlvIntersectRect(&rect, &KlvAnchor.screen, &rect);
    return rect;
}

// The cell of the screen, as a one-cell read.
KlCell ScreenCell(int16_t row, int16_t column) {
    KlCell cell = 0;
    KlReadWideCells(row, column, &cell, 1);
    return cell;
}

// The rectangle widened by a column on a side where its edge cuts through a
// double-width character of what lies under it: painting the window blanks
// that character's other half outside the rectangle, which must come back
// too. under(row, column) gives the cell under the window.
template <typename Under>
KLVRECT Widen(KLVRECT rect, Under under) {
    bool left = false;
    bool right = false;
    for (int row = rect.top; row <= rect.bottom; row++) {
        if (rect.left > KlvAnchor.screen.left &&
            (under(S16(row), rect.left) & KL_CELL_RIGHT_HALF))
            left = true;
        if (rect.right < KlvAnchor.screen.right &&
            (under(S16(row), S16(rect.right + 1)) & KL_CELL_RIGHT_HALF))
            right = true;
    }
    if (left) rect.left = S16(rect.left - 1);
    if (right) rect.right = S16(rect.right + 1);
    return rect;
}

// True when a visible window above the window, or its shadow, lies on the
// rectangle: the screen there does not show what lies beneath the window.
bool CoveredAbove(const KLVWINREC *r, const KLVRECT &rect) {
    for (KLVWINREC *a = klv::Above(r); a != nullptr; a = klv::Above(a)) {
        if (!KlvIsWindowVisible(a->handle)) continue;
        KLVRECT area = (a->data->style & SHADOW) ? WithShadow(a->data->outer) : a->data->outer;
        if (KlvIntersectRect(&area, &rect, nullptr)) return true;
    }
    return false;
}

void DropSaved(KLVWINREC *r) {
    free(r->savedCells);
    r->savedCells = nullptr;
}

// After a window that saves only its own place moved or changed size, its
// saved cells follow it: cells it still covers keep what was saved, newly
// covered cells are read from the screen, which shows them as they are.
void RebaseSaved(KLVWINREC *r) {
    const KLVRECT &old = r->savedRect;
    const size_t oldWidth = static_cast<size_t>(old.right - old.left + 1);
    const KLVRECT rect = Widen(SaveRect(r), [r, &old, oldWidth](int16_t row, int16_t column) {
        if (!KlvPointInRect(row, column, &old)) return ScreenCell(row, column);
        return r->savedCells[static_cast<size_t>(row - old.top) * oldWidth +
                             static_cast<size_t>(column - old.left)];
    });
    if (rect.left == old.left && rect.top == old.top && rect.right == old.right &&
        rect.bottom == old.bottom)
        return;
    if (rect.right < rect.left || rect.bottom < rect.top) return;
    const size_t columns = static_cast<size_t>(rect.right - rect.left + 1);
    const size_t rows = static_cast<size_t>(rect.bottom - rect.top + 1);
    KlCell *cells = static_cast<KlCell *>(calloc(columns * rows, sizeof(KlCell)));
    if (cells == nullptr) return; // keeps the old cells
    const size_t oldColumns = static_cast<size_t>(old.right - old.left + 1);
    for (size_t i = 0; i < rows; i++) {
        const int16_t row = S16(rect.top + static_cast<int>(i));
        KlCell *line = cells + i * columns;
        KlReadWideCells(row, rect.left, line, S16(static_cast<int>(columns)));
        for (size_t j = 0; j < columns; j++) {
            const int16_t column = S16(rect.left + static_cast<int>(j));
            if (!KlvPointInRect(row, column, &old)) continue;
            line[j] = r->savedCells[static_cast<size_t>(row - old.top) * oldColumns +
                                    static_cast<size_t>(column - old.left)];
        }
    }
    free(r->savedCells);
    r->savedCells = cells;
    r->savedRect = rect;
    // The desktop's cells are the screen before it: newly covered ones come
    // from a screen that a resize has just cleared.
    if (r != klv::Desktop() && CoveredAbove(r, rect)) klv::SetSavedValid(r, false);
}

} // namespace

namespace klv {

void ForgetPlacement(KLVHANDLE window) {
    Bases().erase(window);
}

void PutBack(KLVWINREC *r, int z, const KLVRECT *clipA, const KLVRECT *clipB) {
    if (r->savedCells == nullptr) return;
    const KLVRECT &rect = r->savedRect;
    KLVRECT clip = KlvAnchor.screen;
    if (clipA != nullptr && !KlvIntersectRect(&clip, clipA, &clip)) return;
    if (clipB != nullptr && !KlvIntersectRect(&clip, clipB, &clip)) return;
    if (!KlvIntersectRect(&clip, &rect, &clip)) return;
    const Writer writer{nullptr, z, r};
    const int columns = rect.right - rect.left + 1;
    for (int row = clip.top; row <= clip.bottom; row++)
        ClipWideCells(writer, S16(row), rect.left, clip,
                      r->savedCells + static_cast<size_t>(row - rect.top) * columns, S16(columns), 0);
}

} // namespace klv

int32_t KlvPointInRect(int16_t row, int16_t column, const KLVRECT *rect) {
    if (rect == nullptr) return 0;
    return rect->left <= column && column <= rect->right && rect->top <= row && row <= rect->bottom;
}

int32_t KlvIntersectRect(const KLVRECT *a, const KLVRECT *b, KLVRECT *result) {
    if (a == nullptr || b == nullptr) return 0;
    KLVRECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
              std::min(a->bottom, b->bottom)};
    if (result != nullptr) *result = r;
    return r.bottom >= r.top && r.right >= r.left;
}

int32_t KlvRectOverlapsPartly(const KLVRECT *a, const KLVRECT *b) {
    if (!KlvIntersectRect(a, b, nullptr)) return 0;
    return !(b->top <= a->top && b->left <= a->left && b->right >= a->right &&
             b->bottom >= a->bottom);
}

void KlvUnionRect(const KLVRECT *a, const KLVRECT *b, KLVRECT *result) {
    if (a == nullptr || b == nullptr || result == nullptr) return;
    *result = KLVRECT{std::min(a->left, b->left), std::min(a->top, b->top),
                      std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
}

int32_t KlvSubtractRect(const KLVRECT *oldRect, const KLVRECT *newRect, KLVRECT *stripA,
                        KLVRECT *stripB) {
    if (oldRect == nullptr || newRect == nullptr || stripA == nullptr || stripB == nullptr)
        return 0;
    *stripA = *oldRect;
    *stripB = *oldRect;
    if (!KlvRectOverlapsPartly(oldRect, newRect)) return 0;
    if (newRect->top < oldRect->top) {
        stripA->top = S16(newRect->bottom + 1);
        stripB->bottom = newRect->bottom;
    } else {
        stripA->bottom = S16(newRect->top - 1);
        stripB->top = newRect->top;
    }
    if (newRect->left < oldRect->left)
        stripB->left = S16(newRect->right + 1);
    else
        stripB->right = S16(newRect->left - 1);
    return stripB->right >= stripB->left;
}

int32_t KlvNormalizeRect(int32_t repair, KLVRECT *rect) {
    if (rect == nullptr) return 0;
    if (rect->bottom >= rect->top && rect->right >= rect->left) return 1;
    if (repair) {
        if (rect->left > rect->right) std::swap(rect->left, rect->right);
        if (rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
    }
    return 0;
}

void KlvOffsetRect(const KLVRECT *rect, const KLVCHANGE *change, KLVRECT *result) {
    if (rect == nullptr || change == nullptr || result == nullptr) return;
    *result = KLVRECT{S16(rect->left + change->column), S16(rect->top + change->row),
                      S16(rect->right + change->column + change->width),
                      S16(rect->bottom + change->row + change->height)};
}

KLVWINREC *KlvQueryVisibleRect(KLVHANDLE window, KLVWINDOW **data, int32_t outer, KLVRECT *result) {
    KLVWINREC *r = klv::Resolve(window);
    if (data != nullptr) *data = r ? r->data : nullptr;
    if (r == nullptr) return nullptr;
    KLVRECT v = r->data->client;
    if (outer) v = (r->data->style & SHADOW) ? WithShadow(r->data->outer) : r->data->outer;
    for (KLVWINREC *p = klv::Resolve(r->parent); p != nullptr; p = klv::Resolve(p->parent)) {
        KlvIntersectRect(&v, &p->data->client, &v);
        if (p->parent == 0) break;
    }
    KlvIntersectRect(&v, &KlvAnchor.screen, &v);
    if (result != nullptr) *result = v;
    return r;
}

int32_t KlvQueryWindowRect(KLVHANDLE window, int32_t outer, KLVRECT *result) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return 0;
    if (result != nullptr) *result = outer ? r->data->outer : r->data->client;
    return 1;
}

int32_t KlvQueryWindowSize(KLVHANDLE window, int32_t outer, KLVRECT *result) {
    KLVRECT rect{};
    if (!KlvQueryWindowRect(window, outer, &rect)) return 0;
    if (result != nullptr)
        *result = KLVRECT{0, 0, S16(rect.right - rect.left + 1), S16(rect.bottom - rect.top + 1)};
    return 1;
}

KLVHANDLE KlvWindowFromPoint(int16_t row, int16_t column) {
    KLVHANDLE found = 0;
    for (KLVWINREC *r = klv::Desktop(); r != nullptr; r = klv::Above(r))
        if (KlvPointInRect(row, column, &r->data->outer)) found = r->handle;
    return found;
}

int32_t KlvIsRectUncovered(KLVHANDLE window, const KLVRECT *rect) {
    if (rect == nullptr) return 1;
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) r = klv::Resolve(KlvAnchor.scrollBuffer);
    if (r == nullptr) return 1;
    for (KLVWINREC *above = klv::Above(r); above != nullptr; above = klv::Above(above))
        if (Covers(above) && KlvIntersectRect(&above->data->outer, rect, nullptr)) return 0;
    return 1;
}

int32_t KlvIsWindowShowing(KLVHANDLE window) {
    KLVWINREC *r = klv::Resolve(window);
    return r != nullptr && KlvIsWindowVisible(r->handle) &&
           KlvIsRectUncovered(r->handle, &r->data->client);
}

void KlvUncoveredStrips(KLVHANDLE window, KLVSTRIP *first) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr || first == nullptr) return;
    for (KLVWINREC *above = klv::Above(r); above != nullptr; above = klv::Above(above)) {
        if (!Covers(above)) continue;
        for (KLVSTRIP *s = first; s != nullptr; s = s->next) {
            KLVRECT i{};
            if (s->covered || !KlvIntersectRect(&s->rect, &above->data->outer, &i)) continue;
            if (s->rect.left < i.left && s->rect.right > i.right) {
                KLVSTRIP *split = new (std::nothrow) KLVSTRIP{};
                if (split == nullptr) continue; // left as it is
                *split = *s;
                split->rect.left = S16(i.right + 1);
                s->next = split;
                s->rect.right = S16(i.left - 1);
                s = split; // the new strip lies right of this window
            } else if (s->rect.left < i.left) {
                s->rect.right = S16(i.left - 1);
            } else if (s->rect.right > i.right) {
                s->rect.left = S16(i.right + 1);
            } else {
                s->covered = 1;
            }
        }
    }
}

void KlvFreeStrips(KLVSTRIP *first) {
    if (first == nullptr) return;
    KLVSTRIP *s = first->next;
    while (s != nullptr) {
        KLVSTRIP *next = s->next;
        delete s;
        s = next;
    }
    first->next = nullptr;
}

void KlvFollowParent(KLVHANDLE window, const KLVCHANGE *change) {
    KLVWINREC *parent = klv::Resolve(window);
    if (parent == nullptr || change == nullptr) return;
    const int bottom = parent->data->outer.bottom + (change->height > 0 ? change->height : 0);
    const int parentWidth = parent->data->outer.right - parent->data->outer.left + 1;
    const int parentLeft = parent->data->client.left;
    KLVENUM *walk = KlvBeginEnumChildren(parent->handle);
    if (walk == nullptr) return;
    for (KLVHANDLE h = KlvNextChild(walk); h != 0; h = KlvNextChild(walk)) {
        KLVWINREC *child = klv::Resolve(h);
        if (child == nullptr) continue;
        const uint32_t style = child->data->style;
        KLVCHANGE c = *change;
        if (!(style & HFOLLOW_ALL)) {
            if (style & (HMOVE_HALF | HSIZE_HALF)) {
                // Derived from the parent's width when the child was placed.
                const KLVRECT &o = child->data->outer;
                auto found = Bases().find(h);
                if (found == Bases().end()) {
                    FollowBase base{parentWidth - change->width,
                                    o.left - (parentLeft - change->column), o.right - o.left + 1};
                    try {
                        found = Bases().emplace(h, base).first;
                    } catch (...) {
                        found = Bases().end();
                    }
                }
                if (found != Bases().end()) {
                    const FollowBase &base = found->second;
                    const int d = parentWidth - base.parentWidth;
                    int left = base.left;
                    if (style & HMOVE_HALF) left += d / 2;
                    if (style & HMOVE_ALL) left += d;
                    const int width = base.width + ((style & HSIZE_HALF) ? d / 2 : 0);
                    c.column = S16(parentLeft + left - o.left);
                    c.width = S16(width - (o.right - o.left + 1));
                }
            } else {
                if (style & HMOVE_ALL) c.column = S16(c.column + change->width);
                c.width = 0;
            }
        }
        if (!(style & VFOLLOW_ALL)) {
            if (style & VMOVE_HALF) c.row = S16(c.row + HalfRows(change->height, bottom));
            if (style & VMOVE_ALL) c.row = S16(c.row + change->height);
            c.height = (style & VSIZE_HALF) ? HalfRows(change->height, bottom) : 0;
        }
        const KLVRECT before = (style & SHADOW) ? WithShadow(child->data->outer) : child->data->outer;
        KlvOffsetRect(&child->data->outer, &c, &child->data->outer);
        KlvOffsetRect(&child->data->client, &c, &child->data->client);
        // Saved cells belong to the old place: they go.
        DropSaved(child);
        klv::LayoutChanged();
        KLVRECT area{};
        const KLVRECT after = (style & SHADOW) ? WithShadow(child->data->outer) : child->data->outer;
        KlvUnionRect(&before, &after, &area);
        klv::BeneathChanged(child, area);
        if (c.column != 0 || c.row != 0) KlvSendMsg(h, WM_MOVE, 0, 0);
        if ((c.width != 0 || c.height != 0) && klv::Resolve(h)) KlvSendMsg(h, WM_SIZE, 0, 0);
        // The child's own children follow the child: they move with the
        // change the child itself took.
        if (klv::Resolve(h) != nullptr) KlvFollowParent(h, &c);
    }
    KlvEndEnumChildren(walk);
}

uint32_t KlvSetWindowPos(KLVHANDLE window, int16_t column, int16_t row, int16_t width,
                         int16_t height, uint32_t flags) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return 0;
    const KLVHANDLE h = r->handle;
    KLVWINDOW *d = r->data;
    const int curWidth = d->outer.right - d->outer.left + 1;
    const int curHeight = d->outer.bottom - d->outer.top + 1;
    KLVWINREC *parent = klv::Resolve(r->parent);
    const KLVRECT p = parent ? parent->data->client : KlvAnchor.screen;
    KLVCHANGE c{};
    if (flags & KLVSWP_MOVE) {
        if (flags & KLVSWP_RELATIVE) {
            c.column = column;
            c.row = row;
        } else if (flags & KLVSWP_ABSOLUTE) {
            c.column = S16(column - d->outer.left);
            c.row = S16(row - d->outer.top);
        } else {
            c.column = S16(column + p.left - d->outer.left);
            c.row = S16(row + p.top - d->outer.top);
        }
    }
    if (flags & KLVSWP_SIZE) {
        if (flags & KLVSWP_RELATIVE) {
            c.width = width;
            c.height = height;
        } else {
            c.width = S16(width - curWidth);
            c.height = S16(height - curHeight);
        }
    }
    if (c.column == 0 && c.row == 0 && c.width == 0 && c.height == 0) return 1;
    KLVRECT client{};
    KLVRECT outer{};
    KlvOffsetRect(&d->client, &c, &client);
    KlvOffsetRect(&d->outer, &c, &outer);
    if (flags & KLVSWP_RELATIVE) {
        bool meets = outer.right >= p.left && outer.left <= p.right && outer.top <= p.bottom &&
                     outer.bottom >= p.top;
        if (!meets || outer.bottom < outer.top || !(outer.right > outer.left + 6)) return 1;
    }
    // Placed by its own call: half-width following starts from here.
    Bases().erase(h);
    const int z = klv::ZOrder(r);
    const bool shows = KlvIsWindowVisible(h) != 0;
    const KLVRECT oldArea = (d->style & SHADOW) ? WithShadow(d->outer) : d->outer;
    // Saved cells put back only what is right; otherwise the windows
    // beneath paint the cells the window leaves.
    const bool putBack = (d->style & SAVEBITS) && shows && klv::SavedValid(r);
    if (r->savedCells != nullptr && !putBack) DropSaved(r);
    d->client = client;
    d->outer = outer;
    klv::LayoutChanged();
    if (putBack) {
        // The whole old place: the cells the window still covers are kept
        // by the clipping, those under its new shadow darkened.
        klv::PutBack(r, z - 1, &oldArea, nullptr);
        RebaseSaved(r);
    }
    if (shows) {
        KLVRECT area{};
        const KLVRECT newArea = (d->style & SHADOW) ? WithShadow(outer) : outer;
        KlvUnionRect(&oldArea, &newArea, &area);
        klv::BeneathChanged(r, area);
    }
    // The procedures may destroy anything: the window is looked up again
    // after every message.
    if (c.column != 0 || c.row != 0) KlvSendMsg(h, WM_MOVE, 0, 0);
    if ((c.width != 0 || c.height != 0) && klv::Resolve(h)) KlvSendMsg(h, WM_SIZE, 0, 0);
    if (klv::Resolve(h) == nullptr) {
        KlvInvalidateAll();
        return 1;
    }
    KlvFollowParent(h, &c);
    if (putBack && klv::Resolve(h) != nullptr)
        KlvInvalidateWindow(h, 1, 1);
    else
        KlvInvalidateAll();
    return 1;
}

uint32_t KlvSaveUnderlying(KLVHANDLE window) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return KLVE_HANDLE;
    DropSaved(r);
    KLVRECT rect = SaveRect(r);
    if (!KlvNormalizeRect(0, &rect)) return KLV_OK;
    rect = Widen(rect, ScreenCell);
    const size_t columns = static_cast<size_t>(rect.right - rect.left + 1);
    const size_t rows = static_cast<size_t>(rect.bottom - rect.top + 1);
    KlCell *cells = static_cast<KlCell *>(calloc(columns * rows, sizeof(KlCell)));
    if (cells == nullptr) return KLVE_MEMORY;
    for (size_t i = 0; i < rows; i++)
        KlReadWideCells(S16(rect.top + static_cast<int>(i)), rect.left, cells + i * columns,
                        S16(static_cast<int>(columns)));
    r->savedCells = cells;
    r->savedRect = rect;
    // What a window above shows there is no part of what lies beneath.
    klv::SetSavedValid(r, !CoveredAbove(r, rect));
    return KLV_OK;
}

void KlvRestoreUnderlying(KLVHANDLE window, const KLVRECT *clipA, const KLVRECT *clipB) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr || r->savedCells == nullptr) return;
    // The desktop puts back its own background; any other window what lay
    // beneath it, below the windows above it.
    const int z = klv::ZOrder(r);
    klv::PutBack(r, r == klv::Desktop() ? 0 : z - 1, clipA, clipB);
}
