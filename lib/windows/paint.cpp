// Painting: window frames (borders, title, footer, markers, scroll
// indicators, shadow), repaint requests, and the client output operations
// that every class paints with.
//
// There is no off-screen buffer: everything is written to the screen's cells
// (console/klscreen.h), clipped to the part of the window that is visible
// and to the cells that no visible frame or canvas above it covers
// (clip.cpp), so every cell shows the topmost visible window whatever order
// windows paint in.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/klscreen.h"
#include "output/kltrace.h"
#include "windows/klv.h"
#include "windows/klvclass.h"
#include "windows/klvcore.h"

namespace {

// Border character sets: four rows of twelve, code page 437 bytes. Row 0
// ordinary windows, 1 painted with the focus, 2 active, 3 selected.
// Positions: 0 left side, 1 top-left, 2 top row, 3 top-right, 4 right side,
// 5 bottom-left, 6 bottom row, 7 bottom-right, 8 before and 9 after a title
// or footer text, 10 and 11 the sides of one-line and BRACKETSIDE windows.
using BorderSet = uint8_t[4][12];

constexpr BorderSet kLinesBasic = {
    {0xB3, 0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xC4, 0xD9, 0xB4, 0xC3, 0x20, 0x20},
    {0xBA, 0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xCD, 0xBC, 0x5B, 0x5D, 0x5B, 0x5D},
    {0xBA, 0xDA, 0xC4, 0xBF, 0xBA, 0xC0, 0xC4, 0xD9, 0xB4, 0xC3, 0x20, 0x20},
    {0xB3, 0xDA, 0xC4, 0xBF, 0xBA, 0xC0, 0xCD, 0xBC, 0xB4, 0xC3, 0x20, 0x20},
};
constexpr BorderSet kLines437 = {
    {0xB3, 0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xC4, 0xD9, 0xB4, 0xC3, 0x20, 0x20},
    {0xBA, 0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xCD, 0xBC, 0xB5, 0xC6, 0x5B, 0x5D},
    {0xBA, 0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xC4, 0xBD, 0xB4, 0xC3, 0x20, 0x20},
    {0xB3, 0xDA, 0xC4, 0xB7, 0xBA, 0xD4, 0xCD, 0xBC, 0xB4, 0xC3, 0x20, 0x20},
};
constexpr BorderSet kHalfBasic = {
    {0x7C, 0x20, 0xDC, 0x20, 0x7C, 0x20, 0xDF, 0x20, 0x7C, 0x7C, 0x20, 0x20},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0x5B, 0x5D, 0x5B, 0x5D},
    {0xDB, 0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB, 0xDB, 0xDB, 0x20, 0x20},
    {0x7C, 0x20, 0xDC, 0x20, 0xDB, 0xDB, 0xDB, 0xDB, 0x7C, 0x7C, 0x20, 0x20},
};
constexpr BorderSet kHalf437 = {
    {0xDE, 0x20, 0xDC, 0x20, 0xDD, 0x20, 0xDF, 0x20, 0xDD, 0xDE, 0x20, 0x20},
    {0xDD, 0xDB, 0xDF, 0xDB, 0xDE, 0xDB, 0xDC, 0xDB, 0xDD, 0xDE, 0x5B, 0x5D},
    {0xDB, 0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB, 0xDB, 0xDB, 0x20, 0x20},
    {0xDE, 0x20, 0xDC, 0x20, 0xDB, 0xDE, 0xDB, 0xDB, 0xDD, 0xDE, 0x20, 0x20},
};
constexpr BorderSet kFullBasic = {
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0x20, 0x20},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0x5B, 0x5D, 0x5B, 0x5D},
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0x20, 0x20},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0x20, 0x20},
};
constexpr BorderSet kFull437 = {
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xDD, 0xDE, 0x20, 0x20},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xDD, 0xDE, 0x5B, 0x5D},
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xDD, 0xDE, 0x20, 0x20},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDD, 0xDE, 0x20, 0x20},
};

// The scroll-indicator queries of the classes (list boxes, text viewers).
KLVMOREQUERY g_moreQueries[KLVC_COUNT] = {};

// Set while a painting trace line is printed. Printed output may land in a
// print hook that repaints a window (the scroll buffer's view does after
// every text); that painting must not print again from inside the hook.
bool g_tracing = false;

void PaintTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void PaintTrace(const char *format, ...) {
    if (KlTraceLevel <= 900 || g_tracing) return;
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_tracing = true;
    KlTraceDetail("%s\n", line);
    g_tracing = false;
}

bool Empty(const KLVRECT &r) {
    return r.left > r.right || r.top > r.bottom;
}

// a ∩ b; false when that is empty.
bool Clip(const KLVRECT &a, const KLVRECT &b, KLVRECT &result) {
    result.left = a.left > b.left ? a.left : b.left;
    result.top = a.top > b.top ? a.top : b.top;
    result.right = a.right < b.right ? a.right : b.right;
    result.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
    return !Empty(result);
}

KLVRECT Rect(int left, int top, int right, int bottom) {
    return KLVRECT{static_cast<int16_t>(left), static_cast<int16_t>(top),
                   static_cast<int16_t>(right), static_cast<int16_t>(bottom)};
}

// A client position as a screen position; false when it lies beyond the
// range of screen coordinates (it could never be visible).
bool ScreenPos(const KLVRECT &client, int row, int column, int16_t &screenRow,
               int16_t &screenColumn) {
    int r = client.top + row;
    int c = client.left + column;
    if (r < INT16_MIN || r > INT16_MAX || c < INT16_MIN || c > INT16_MAX) return false;
    screenRow = static_cast<int16_t>(r);
    screenColumn = static_cast<int16_t>(c);
    return true;
}

uint8_t Attribute(int index) {
    return KlvQueryScheme()->colours[index & 0xFF];
}

// The colour index of a window's client area when its client colour is 0.
uint8_t DefaultClientColour(const KLVWINDOW &w) {
    switch (w.klvClass) {
    case KLVC_STATICLINE:
        return KLVCI_STATIC_LINE;
    case KLVC_TEXTVIEW:
        return KLVCI_TEXTVIEW;
    case KLVC_ENTRYFIELD:
        return 207;
    case KLVC_BUTTON:
        return 195;
    case KLVC_LISTBOX:
        return 107;
    case KLVC_HEXEDIT:
        return 227;
    default:
        return KLVCI_CLIENT;
    }
}

bool IsDesktop(const KLVWINREC *r) {
    return r == klv::Desktop();
}

bool HasFocus(const KLVWINREC *r) {
    return KlvAnchor.focus != 0 && klv::ResolveHandle(KlvAnchor.focus) == r->handle;
}

// The first colour index of a window's frame group minus 10.
int FrameBase(const KLVWINREC *r) {
    const KLVWINDOW &w = *r->data;
    if (w.borderColour != 0) return w.borderColour - 10;
    if (IsDesktop(r)) return 65;
    switch (w.klvClass) {
    case KLVC_SCROLLBUF:
        return 48;
    case KLVC_TEXTVIEW:
        return 36;
    case KLVC_BUTTON:
        return KLV_BUTTON_KIND(w.style) == 0 ? 24 : 12;
    case KLVC_FRAME:
    case KLVC_CANVAS:
    case KLVC_STATICTEXT:
        return 0;
    case KLVC_LISTBOX:
        return (w.style & 0x02000000u) ? 12 : 0;
    default:
        return 12;
    }
}

// Everything one frame paint needs.
class FramePainter {
  public:
    FramePainter(KLVWINREC *r, const KLVRECT &visible, bool focused)
        : r_(r), w_(*r->data), visible_(visible), focused_(focused) {
        // Borders, texts and markers stay inside the outer rectangle; only
        // the shadow lies beyond it.
        if (!Clip(visible, w_.outer, frame_)) frame_ = Rect(0, 0, -1, -1);
        const uint32_t flags = r->words[KLVW_FLAGS];
        lit_ = focused || (flags & KLVF_ACTIVE);
        base_ = FrameBase(r);
        width_ = w_.outer.right - w_.outer.left + 1;
        height_ = w_.outer.bottom - w_.outer.top + 1;
        ChooseCharacters(flags);
    }

    void Paint() {
        PaintTrace("PaintFrame %" PRIuPTR " lit %d base %d style %08" PRIx32 " outer %d,%d-%d,%d",
                   r_->handle, lit_ ? 1 : 0, base_, w_.style, w_.outer.left, w_.outer.top,
                   w_.outer.right, w_.outer.bottom);
        if (w_.style & FOOTRBORDER) {
            uint8_t colour = lit_ ? Index(w_.activeFooterColour, KLVCI_FOOTER_ACTIVE)
                                  : Index(w_.footerColour, KLVCI_FOOTER);
            BorderRow(w_.outer.bottom, chars_[6], KLVCI_BOTTOM, w_.footer, colour);
        }
        if (w_.style & TITLEBORDER) {
            uint8_t colour = lit_ ? Index(w_.activeTitleColour, KLVCI_TITLE_ACTIVE)
                                  : Index(w_.titleColour, KLVCI_TITLE);
            BorderRow(w_.outer.top, chars_[2], KLVCI_TOP, w_.title, colour);
        }
        Markers();
        bool shortSides = height_ == 1 || (w_.style & BRACKETSIDE);
        if (w_.style & SIDEBORDERS) {
            Side(w_.outer.left, shortSides, chars_[10], chars_[0], KLVCI_LEFT, chars_[1],
                 KLVCI_TOPLEFT, chars_[5], KLVCI_BOTTOMLEFT);
            if (Side(w_.outer.right, shortSides, chars_[11], chars_[4], KLVCI_RIGHT, chars_[3],
                     KLVCI_TOPRIGHT, chars_[7], KLVCI_BOTTOMRIGHT) &&
                !shortSides)
                Indicators();
        }
        Shadow();
    }

    void Shadow() {
        if (!(w_.style & SHADOW) || !((w_.style & TITLEBORDER) || height_ > 1)) return;
        const KLVRECT &o = w_.outer;
        KLVRECT strip;
        if (Clip(Rect(o.right + 1, o.top + 1, o.right + 2, o.bottom + 1), visible_, strip))
            klv::ClipShadow(klv::Writer{r_}, strip);
        if (Clip(Rect(o.left + 2, o.bottom + 1, o.right + 2, o.bottom + 1), visible_, strip))
            klv::ClipShadow(klv::Writer{r_}, strip);
    }

  private:
    // The window's own colour index, else the group's entry at the offset.
    uint8_t Index(uint8_t own, int offset) const {
        return own != 0 ? own : static_cast<uint8_t>((base_ + offset) & 0xFF);
    }
    uint8_t GroupAttribute(int offset) const { return Attribute(base_ + offset); }

    void ChooseCharacters(uint32_t flags) {
        const int32_t line = KlvQueryScheme()->lineStyle;
        const bool cp437 = KlvAnchor.codePage == 437;
        const BorderSet *set = nullptr;
        if (w_.style & BORDERLINES) {
            switch (line) {
            case 0:
            case 1:
                set = cp437 ? &kLines437 : &kLinesBasic;
                break;
            case 2:
                set = cp437 ? &kHalf437 : &kHalfBasic;
                break;
            case 3:
                set = cp437 ? &kFull437 : &kFullBasic;
                break;
            default:
                break; // 4: the fill characters
            }
        }
        int row = 0;
        if (w_.style & BORDERLINES) {
            // The three-dimensional style keeps row 0 for ordinary windows:
            // only the colours show the focus.
            bool threeD =
                line == 1 && height_ > 1 && !(w_.style & BRACKETSIDE) && w_.klvClass != KLVC_BUTTON;
            if (!threeD) {
                if (focused_)
                    row = 1;
                else if (flags & KLVF_ACTIVE)
                    row = 2;
                else if (flags & KLVF_SELECTED)
                    row = 3;
            }
        }
        if (set != nullptr) {
            std::memcpy(chars_, (*set)[row], sizeof chars_);
            return;
        }
        std::memset(chars_, w_.borderFill, sizeof chars_);
        if ((w_.style & BRACKETSIDE) && (row == 1 || row == 2)) {
            chars_[10] = '[';
            chars_[11] = ']';
        }
    }
    // Each element paints the cells of it that are visible and that no
    // frame or canvas above the window covers.
    void Fill(const KLVRECT &rect, uint8_t ch, uint8_t attribute) const {
        KLVRECT part;
        if (Clip(rect, frame_, part))
            klv::ClipFill(klv::Writer{r_}, part, static_cast<uint16_t>(ch | attribute << 8));
    }
    void Text(int row, int column, const KLVRECT &clip, const char *text, uint8_t attribute) const {
        klv::ClipText(klv::Writer{r_}, static_cast<int16_t>(row), static_cast<int16_t>(column), clip,
                      text, attribute);
    }
    void Cell(int row, int column, uint8_t ch, uint8_t attribute) const {
        Fill(Rect(column, row, column, row), ch, attribute);
    }

    // The top or bottom border row with its text.
    void BorderRow(int row, uint8_t fill, int rowOffset, const char *text, uint8_t colour) const {
        KLVRECT part;
        if (!Clip(Rect(w_.outer.left, row, w_.outer.right, row), frame_, part)) return;
        const bool filled = !(w_.style & NOBORDERFILL);
        if (filled) Fill(part, fill, GroupAttribute(rowOffset));
        if (text == nullptr || text[0] == 0) return;
        // Screen columns of the UTF-8 text, which centre it.
        const int length = KlTextColumns(text);
        int offset;
        if (!(w_.style & LEFTJUSTIFY) && length <= width_ - 2)
            offset = (width_ - length) / 2;
        else
            offset = (w_.style & SIDEBORDERS) ? 1 : 0;
        const int column = w_.outer.left + offset;
        // The characters around the text never replace the corner.
        if ((w_.style & BORDERLINES) && filled && offset > 1) {
            Cell(row, column - 1, chars_[8], GroupAttribute(rowOffset));
            if (column + length <= w_.outer.right)
                Cell(row, column + length, chars_[9], GroupAttribute(rowOffset));
        }
        // Cut to the border row: a long text never runs into the shadow or
        // beyond the window.
        if (column > INT16_MAX) return;
        Text(row, column, part, text, Attribute(colour));
    }

    void Markers() const {
        const char *marker = nullptr;
        if (r_->words[KLVW_FLAGS] & KLVF_MINIMIZED) {
            marker = "F12";
        } else if ((w_.klvClass == KLVC_FRAME || w_.klvClass == KLVC_CANVAS ||
                    w_.klvClass == KLVC_TEXTVIEW) &&
                   (w_.style & CLOSEMARK) && KlvIsDescendant(r_->handle, KlvAnchor.modalRoot)) {
            marker = "[X]";
        }
        if (marker == nullptr) return;
        const int column = w_.outer.right - 3;
        KLVRECT part;
        if (!Clip(Rect(column, w_.outer.top, column + 2, w_.outer.top), frame_, part)) return;
        Text(w_.outer.top, column, part, marker,
             Attribute(Index(w_.activeFooterColour, KLVCI_FOOTER_ACTIVE)));
    }

    // One side column; false when none of it is visible.
    bool Side(int column, bool shortForm, uint8_t shortChar, uint8_t sideChar, int sideOffset,
              uint8_t topChar, int topOffset, uint8_t bottomChar, int bottomOffset) const {
        KLVRECT part;
        if (!Clip(Rect(column, w_.outer.top, column, w_.outer.bottom), frame_, part)) return false;
        if (shortForm) {
            Fill(Rect(column, w_.client.top, column, w_.client.bottom), shortChar,
                 GroupAttribute(KLVCI_RIGHT));
            return true;
        }
        Fill(Rect(column, w_.outer.top, column, w_.outer.bottom), sideChar,
             GroupAttribute(sideOffset));
        Cell(w_.outer.top, column, topChar, GroupAttribute(topOffset));
        Cell(w_.outer.bottom, column, bottomChar, GroupAttribute(bottomOffset));
        return true;
    }

    void Indicators() const {
        KLVMOREQUERY query = KlvClassMoreQuery(w_.klvClass);
        if (query == nullptr) return;
        const uint32_t more = query(r_->handle, r_);
        const bool cp437 = KlvAnchor.codePage == 437;
        const uint8_t attribute = GroupAttribute(KLVCI_RIGHT);
        const int column = w_.outer.right;
        if (more & KLVMORE_ABOVE) {
            Cell(w_.outer.top + 1, column, cp437 ? 0x18 : '-', attribute);
            if (height_ > 4) Cell(w_.outer.top + 2, column, cp437 ? 0x1E : 'U', attribute);
        }
        if (more & KLVMORE_BELOW) {
            Cell(w_.outer.bottom - 1, column, cp437 ? 0x19 : '+', attribute);
            if (height_ > 4) Cell(w_.outer.bottom - 2, column, cp437 ? 0x1F : 'D', attribute);
        }
    }

    KLVWINREC *r_;
    const KLVWINDOW &w_;
    KLVRECT visible_;
    KLVRECT frame_{};
    bool focused_;
    bool lit_ = false;
    int base_ = 0;
    int width_ = 0;
    int height_ = 0;
    uint8_t chars_[12] = {};
};

// The visible client rectangle; false when the window does not resolve or
// nothing of its client area is visible.
KLVWINREC *VisibleClient(KLVHANDLE window, KLVRECT &visible) {
    KLVWINREC *r = KlvQueryVisibleRect(window, nullptr, 0, &visible);
    if (r == nullptr || Empty(visible)) return nullptr;
    return r;
}

} // namespace

KLVMOREQUERY KlvSetClassMoreQuery(uint8_t klvClass, KLVMOREQUERY query) {
    if (klvClass >= KLVC_COUNT) return nullptr;
    KLVMOREQUERY previous = g_moreQueries[klvClass];
    g_moreQueries[klvClass] = query;
    return previous;
}

KLVMOREQUERY KlvClassMoreQuery(uint8_t klvClass) {
    return klvClass < KLVC_COUNT ? g_moreQueries[klvClass] : nullptr;
}

void KlvPaintFrame(KLVHANDLE window, int32_t focused) {
    KLVRECT visible;
    KLVWINREC *r = KlvQueryVisibleRect(window, nullptr, 1, &visible);
    if (r == nullptr || Empty(visible)) return;
    FramePainter(r, visible, focused != 0).Paint();
}

void KlvPaintShadow(KLVHANDLE window) {
    KLVRECT visible;
    KLVWINREC *r = KlvQueryVisibleRect(window, nullptr, 1, &visible);
    if (r == nullptr || Empty(visible)) return;
    FramePainter(r, visible, false).Shadow();
}

uint32_t KlvPaintWindow(KLVHANDLE window, int32_t frame) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return KLVE_HANDLE;
    const KLVHANDLE self = r->handle;
    // A window sized below nothing (narrower than its borders, or two rows
    // short of them) is not painted at all.
    const KLVRECT &client = r->data->client;
    if (client.right - client.left + 1 < 0 || client.bottom - client.top + 1 < -1) return 0;
    PaintTrace("PaintWindow %" PRIuPTR " class %u frame %d", self, r->data->klvClass,
               frame ? 1 : 0);
    // A frame paints nothing in its client area.
    uint32_t rc = 0;
    KLVPAINTER painter = KlvClassPainter(r->data->klvClass);
    if (painter != nullptr && r->data->klvClass != KLVC_FRAME) {
        rc = painter(self, r);
        r = klv::Resolve(self); // the painter may have sent messages
        if (r == nullptr) return rc;
    }
    if (frame) KlvPaintFrame(self, HasFocus(r) ? 1 : 0);
    // Last the status row of the scroll buffer that receives printed output.
    if (self == klv::ResolveHandle(KlvAnchor.scrollBuffer)) rc = KlvScrollStatus(nullptr, 0);
    return rc;
}

uint32_t KlvInvalidateWindow(KLVHANDLE window, int32_t frame, int32_t children) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return KLVE_HANDLE;
    const KLVHANDLE self = r->handle;
    const uintptr_t mp1 = frame ? 1 : 0;
    // A window that asks for its own repaint while it paints gets it later,
    // never from inside itself.
    if ((r->data->style & SYNCPAINT) && !klv::Painting(self))
        KlvSendMsg(self, WM_PAINT, mp1, 0);
    else
        klv::RequestRepaint(self, frame != 0, false);
    if (!children) return KLV_OK;
    // Children in z-order from the bottom, so that overlapping siblings end
    // correct. The next window is taken before a child paints, which may
    // destroy windows: a handle that no longer resolves ends the walk.
    for (KLVHANDLE h = KlvAnchor.firstWindow; h != 0;) {
        KLVWINREC *c = klv::Resolve(h);
        if (c == nullptr) break;
        const KLVHANDLE next = c->next;
        if (c->parent == self && c->handle != self) KlvInvalidateWindow(c->handle, 1, 1);
        h = next;
    }
    return KLV_OK;
}

uint32_t KlvInvalidateBorder(KLVHANDLE window) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return KLVE_HANDLE;
    if ((r->data->style & SYNCPAINT) && !klv::Painting(r->handle))
        KlvSendMsg(r->handle, WM_BORDER, 0, 0);
    else
        klv::RequestRepaint(r->handle, false, true);
    return KLV_OK;
}

void KlvInvalidateAll(void) {
    PaintTrace("InvalidateAll %d windows", KlvAnchor.windowCount);
    for (KLVHANDLE h = KlvAnchor.firstWindow; h != 0;) {
        KLVWINREC *r = klv::Resolve(h);
        if (r == nullptr) break;
        const KLVHANDLE next = r->next;
        KlvInvalidateWindow(r->handle, 1, 0);
        h = next;
    }
}

void KlvWinWriteText(KLVHANDLE window, int16_t row, int16_t column, const char *text) {
    KLVRECT visible;
    KLVWINREC *r = VisibleClient(window, visible);
    int16_t screenRow, screenColumn;
    if (r == nullptr || !ScreenPos(r->data->client, row, column, screenRow, screenColumn)) return;
    klv::ClipText(klv::Writer{r}, screenRow, screenColumn, visible, text, -1);
}

void KlvWinWriteTextAttr(KLVHANDLE window, int16_t row, int16_t column, const char *text,
                         uint8_t colour) {
    KLVRECT visible;
    KLVWINREC *r = VisibleClient(window, visible);
    int16_t screenRow, screenColumn;
    if (r == nullptr || !ScreenPos(r->data->client, row, column, screenRow, screenColumn)) return;
    klv::ClipText(klv::Writer{r}, screenRow, screenColumn, visible, text, Attribute(colour));
}

void KlvWinWriteCells(KLVHANDLE window, int16_t row, int16_t column, const uint8_t *cells,
                      int16_t count) {
    KLVRECT visible;
    KLVWINREC *r = VisibleClient(window, visible);
    int16_t screenRow, screenColumn;
    if (r == nullptr || !ScreenPos(r->data->client, row, column, screenRow, screenColumn)) return;
    klv::ClipCells(klv::Writer{r}, screenRow, screenColumn, visible, cells, count, 0);
}

void KlvWinWriteWideCells(KLVHANDLE window, int16_t row, int16_t column, const KlCell *cells,
                          int16_t count) {
    KLVRECT visible;
    KLVWINREC *r = VisibleClient(window, visible);
    int16_t screenRow, screenColumn;
    if (r == nullptr || !ScreenPos(r->data->client, row, column, screenRow, screenColumn)) return;
    klv::ClipWideCells(klv::Writer{r}, screenRow, screenColumn, visible, cells, count, 0);
}

void KlvWinFill(KLVHANDLE window, uint16_t cell) {
    KLVRECT visible;
    KLVWINREC *r = VisibleClient(window, visible);
    if (r == nullptr) return;
    klv::ClipFill(klv::Writer{r}, visible, cell);
}

void KlvWinScroll(KLVHANDLE window, int16_t lines) {
    KLVRECT visible;
    KLVWINREC *r = VisibleClient(window, visible);
    if (r == nullptr) return;
    // The rows that come free get the client fill character in the client
    // colour: an index, looked up in the current scheme.
    const KLVWINDOW &w = *r->data;
    const uint8_t colour = w.clientColour != 0 ? w.clientColour : DefaultClientColour(w);
    // Cells that scrolled out from under a window above come free too; the
    // window paints them anew.
    if (klv::ClipScroll(klv::Writer{r}, visible, lines,
                        static_cast<uint16_t>(w.clientFill | Attribute(colour) << 8)))
        klv::RequestRepaint(r->handle, false, false);
}

void KlvSetCursorPos(KLVHANDLE window, int16_t row, int16_t column) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return;
    r->cursorRow = row;
    r->cursorColumn = column;
    int16_t screenRow, screenColumn;
    if (ScreenPos(r->data->client, row, column, screenRow, screenColumn))
        KlSetCursorPos(screenRow, screenColumn);
    KlvUpdateCursor(r->handle);
}

void KlvUpdateCursor(KLVHANDLE window) {
    KLVRECT visible;
    KLVWINREC *r = KlvQueryVisibleRect(window, nullptr, 0, &visible);
    if (r == nullptr) return;
    const int row = r->data->client.top + r->cursorRow;
    const int column = r->data->client.left + r->cursorColumn;
    const bool shown = r->cursorVisible && !Empty(visible) && row >= visible.top &&
                       row <= visible.bottom && column >= visible.left &&
                       column <= visible.right &&
                       klv::CellAllowed(r, static_cast<int16_t>(row), static_cast<int16_t>(column));
    KlSetCursorStyle(shown ? 1 : 0, KlvAnchor.insertMode);
}

void KlvDesktopTitleText(const char *text, uint8_t colour) {
    KLVWINREC *desktop = klv::Desktop();
    if (desktop == nullptr) return;
    const KLVWINDOW &w = *desktop->data;
    KLVRECT visible;
    if (KlvQueryVisibleRect(desktop->handle, nullptr, 1, &visible) == nullptr) return;
    KLVRECT row;
    if (!Clip(Rect(w.outer.left, w.outer.top, w.outer.right, w.outer.top), visible, row)) return;
    const int width = w.outer.right - w.outer.left + 1;
    const int column = (width - 34) / 2 + w.outer.left;
    char blanks[33];
    std::memset(blanks, ' ', 32);
    blanks[32] = 0;
    klv::ClipText(klv::Writer{desktop}, w.outer.top, static_cast<int16_t>(column), row, blanks,
                  Attribute(w.borderColour != 0 ? w.borderColour : KLVCI_DESKTOP_TITLE));
    if (text != nullptr)
        klv::ClipText(klv::Writer{desktop}, w.outer.top, static_cast<int16_t>(column + 1), row, text,
                      Attribute(colour != 0 ? colour : KLVCI_DESKTOP_TITLE));
}
