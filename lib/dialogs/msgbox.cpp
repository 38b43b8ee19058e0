// Message box, prompt box and the value question: modal dialogs made of a
// canvas, a text viewer, push buttons and (in the prompt box) an entry field.
#include "dialogs/klvmsgbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "console/klinput.h"
#include "console/klscreen.h"
#include "dialogs/klvbutton.h"
#include "dialogs/klventry.h"
#include "dialogs/klvhelp.h"
#include "dialogs/klvcontrols.h"
#include "output/kldump.h"
#include "output/klprint.h"
#include "windows/klvclass.h"
#include "windows/klvtext.h"

namespace {

constexpr uint32_t kBoxStyle = TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE |
                               DISABLED | SAVEBITS | SHADOW | SYNCPAINT | CLOSEMARK;
constexpr uint32_t kViewStyle = BORDERLINES | VISIBLE | DISABLED | SYNCPAINT;
constexpr uint32_t kButtonStyle =
    TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | FOCUS_PAINT | VISIBLE | SYNCPAINT;
constexpr uint32_t kSeparatorStyle =
    LEFTJUSTIFY | VISIBLE | DISABLED | HFOLLOW_ALL | VMOVE_ALL | SYNCPAINT;
// The field paints in its focused colour while it has the focus, so it
// repaints when the focus comes and goes (FOCUS_PAINT).
constexpr uint32_t kFieldStyle =
    SIDEBORDERS | BORDERLINES | FOCUS_PAINT | VISIBLE | SYNCPAINT | ENTRYPASSENTER;

int16_t S16(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

bool DesktopExists() {
    return KlvAnchor.firstWindow != 0 && KlvIsWindow(KLVHWND_DESKTOP) != 0;
}

void EnsureClasses() {
    if (KlvClassPainter(KLVC_BUTTON) == nullptr) KlvSetupControlClasses();
}

// The line between the widgets and the text: a blank, horizontal-line
// glyphs, a blank.
std::string SeparatorText(int width) {
    std::string line(static_cast<size_t>(std::max(width, 0)), ' ');
    for (int i = 1; i < width - 1; i++)
        line[static_cast<size_t>(i)] = '\xC4';
    return line;
}

bool NoHelp(uint32_t helpId) {
    return helpId == 0 || helpId == KLV_HELP_NONE;
}

// One button place.
struct ButtonSpec {
    const char *label = nullptr; // null: the place is empty
    uint16_t id = 0;
};

struct ButtonSet {
    ButtonSpec left, middle, right;
    uint16_t defaultId = 0;
};

ButtonSet ButtonsOf(uint32_t flags) {
    const ButtonSpec ok{" OK ", KLVMB_RESULT_OK}, cancel{"Cancel", KLVMB_RESULT_CANCEL},
        abort{"Abort", KLVMB_RESULT_ABORT}, retry{"Retry", KLVMB_RESULT_RETRY},
        ignore{"Ignore", KLVMB_RESULT_IGNORE}, yes{"Yes", KLVMB_RESULT_YES},
        no{" No ", KLVMB_RESULT_NO}, enter{"Enter", KLVMB_RESULT_ENTER},
        fail{"Fail", KLVMB_RESULT_FAIL};
    const bool second = (flags & KLVMB_DEFBUTTON2) != 0;
    const bool third = (flags & KLVMB_DEFBUTTON3) != 0;
    ButtonSet s;
    // Two buttons: the second is the right one. Three: left, middle, right.
    const auto two = [&](ButtonSpec l, ButtonSpec r) {
        s.left = l;
        s.right = r;
        s.defaultId = second || third ? r.id : l.id;
    };
    const auto three = [&](ButtonSpec l, ButtonSpec m, ButtonSpec r) {
        s.left = l;
        s.middle = m;
        s.right = r;
        s.defaultId = third ? r.id : second ? m.id : l.id;
    };
    switch (flags & KLVMB_SET_MASK) {
    case KLVMB_OKCANCEL:
        two(ok, cancel);
        break;
    case KLVMB_RETRYCANCEL:
        two(retry, cancel);
        break;
    case KLVMB_ABORTRETRYIGNORE:
        three(abort, retry, ignore);
        break;
    case KLVMB_YESNO:
        two(yes, no);
        break;
    case KLVMB_YESNOCANCEL:
        three(yes, no, cancel);
        break;
    case KLVMB_CANCEL:
        s.middle = cancel;
        s.defaultId = cancel.id;
        break;
    case KLVMB_ENTER:
        s.middle = enter;
        s.defaultId = enter.id;
        break;
    case KLVMB_ENTERCANCEL:
        two(enter, cancel);
        break;
    case KLVMB_RETRYFAIL:
        two(retry, fail);
        s.defaultId = fail.id;
        break;
    default:
        s.middle = ok;
        s.defaultId = ok.id;
        break;
    }
    // A lone button stands in the left place beside a Help button.
    if ((flags & KLVMB_HELP) && s.left.label == nullptr && s.right.label == nullptr) {
        s.left = s.middle;
        s.middle = ButtonSpec{};
    }
    return s;
}

int LabelColumns(const char *label) {
    return label != nullptr ? KlvTextColumns(label, 0, strlen(label)) : 0;
}

// ---- the message text ------------------------------------------------------------------

// The text split into lines of at most width screen columns, and the widest
// line. Breaks fall on a blank (dropped) or a line feed; a word wider than
// the line is cut between characters. Carriage returns before a line feed
// are dropped; every other byte stays (control bytes show as glyphs).
struct Lines {
    std::vector<std::string> text;
    std::vector<const char *> pointers; // null-terminated view of text
    int longest = 0;

    void Split(const char *message, int width) {
        text.clear();
        longest = 0;
        if (width < 1) width = 1;
        const size_t length = message != nullptr ? strlen(message) : 0;
        size_t at = 0;
        while (at < length) {
            size_t lineEnd = at;
            int columns = 0;
            size_t lastBlank = std::string::npos;
            bool brokeOnFeed = false;
            while (lineEnd < length) {
                if (message[lineEnd] == '\n') {
                    brokeOnFeed = true;
                    break;
                }
                const size_t step = KlvTextCharBytes(message, length, lineEnd);
                const int w = KlvTextCharColumns(message, length, lineEnd);
                if (columns + w > width) break;
                if (message[lineEnd] == ' ') lastBlank = lineEnd;
                columns += w;
                lineEnd += step == 0 ? 1 : step;
            }
            size_t next = lineEnd;
            if (brokeOnFeed) {
                next = lineEnd + 1;
            } else if (lineEnd < length) {
                // The line is full: break at the last blank, else cut hard
                // (always at least one character, so the walk moves on).
                if (message[lineEnd] == ' ') {
                    next = lineEnd + 1;
                } else if (lastBlank != std::string::npos && lastBlank > at) {
                    lineEnd = lastBlank;
                    next = lastBlank + 1;
                } else if (lineEnd == at) {
                    const size_t step = KlvTextCharBytes(message, length, at);
                    lineEnd = at + (step == 0 ? 1 : step);
                    next = lineEnd;
                }
            }
            std::string line(message + at, lineEnd - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            longest = std::max(longest, KlvTextColumns(line.c_str(), 0, line.size()));
            text.push_back(std::move(line));
            at = next;
        }
        pointers.clear();
        for (const std::string &line : text)
            pointers.push_back(line.c_str());
        pointers.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(text.size()); }
};

// ---- window making --------------------------------------------------------------------------

KLVHANDLE MakeChild(KLVHANDLE box, uint8_t klvClass, int row, int column, int height, int width,
                    uint32_t style, uint32_t helpId, const char *title, void *control, uint16_t id,
                    KLVWINPROC procedure) {
    KLVWINDOW data{};
    KlvSetupWindowData(S16(row), S16(column), S16(height), S16(width), style, helpId, ' ', ' ', 0,
                       0, 0, 0, 0, 0, title, nullptr, &data);
    data.control = control;
    KLVHANDLE w = KlvCreateWindow(box, klvClass, box, 0, &data,
                                  procedure != nullptr ? procedure : KlvDefWindowProc);
    if (w != 0) KlvSetWindowUShort(w, KLVW_ID, id);
    return w;
}

// The rows of the box's client area: text viewer, buttons. A box squeezed
// by a short parent drops the blank rows around the buttons first, so that
// the buttons stay on the screen and the text keeps at least one row.
struct Rows {
    int textRow;
    int textHeight;
    int buttonRow;
    int fieldRow; // prompt box only
};

Rows LayRows(int H, int L, bool prompt) {
    Rows r{};
    const int client = H - 2;
    r.textRow = L + 1;
    r.buttonRow = H - 6;
    r.fieldRow = H - 8;
    r.textHeight = H - (prompt ? 9 : 8) - L;
    if (r.textHeight >= 1) return r;
    // Squeezed: buttons on the last client rows, the field right above them.
    r.buttonRow = std::max(0, client - 3);
    r.fieldRow = std::max(0, r.buttonRow - 1);
    const int textEnd = prompt ? r.fieldRow : r.buttonRow; // first row not for text
    r.textRow = std::min(L + 1, std::max(0, textEnd - 1));
    if (textEnd - r.textRow < 1) r.textRow = std::max(0, textEnd - 1);
    r.textHeight = std::max(textEnd - r.textRow, 1);
    return r;
}

// Buttons that do not fit the client width at their places are set side by
// side from the left, with what room there is between them; when even that
// is too narrow, each gets an equal share of the width (its label is cut,
// its letter and the arrow keys still reach it).
void FitButtons(std::vector<int> &columns, std::vector<int> &widths, int clientWidth) {
    bool fits = true;
    for (size_t i = 0; i < columns.size(); i++)
        if (columns[i] < 0 || columns[i] + widths[i] > clientWidth) fits = false;
    if (fits || widths.empty()) return;
    const int n = static_cast<int>(widths.size());
    int total = 0;
    for (int w : widths)
        total += w;
    if (total > clientWidth) {
        const int share = std::max(clientWidth / n, 3);
        for (int &w : widths)
            w = std::min(w, share);
        total = 0;
        for (int w : widths)
            total += w;
    }
    const int gap = std::max(0, (clientWidth - total) / (n + 1));
    int column = gap;
    for (size_t i = 0; i < columns.size(); i++) {
        columns[i] = column;
        column += widths[i] + gap;
    }
}

// ---- procedures -------------------------------------------------------------------------------

bool BoxMinimized(KLVHANDLE box) {
    return (KlvQueryWindowUShort(box, KLVW_FLAGS) & KLVF_MINIMIZED) != 0;
}

bool ScrollKey(uint32_t key) {
    switch (key) {
    case KLVK_UP:
    case KLVK_DOWN:
    case KLVK_PGUP:
    case KLVK_PGDN:
    case KLVK_ALT_COMMA:
    case KLVK_ALT_DOT:
    case '<':
    case '>':
    case ',':
    case '.':
        return true;
    default:
        return false;
    }
}

// Hands a scroll key to the box's text viewer.
void ScrollText(KLVHANDLE box, uint16_t viewId, uintptr_t mp1, uint32_t key) {
    if (BoxMinimized(box)) return;
    KLVHANDLE view = KlvWindowFromId(box, viewId);
    if (view != 0) KlvSendMsg(view, WM_CHAR, mp1, key);
}

uint32_t MessageBoxProc(KLVHANDLE box, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_CHAR) {
        const uint32_t key = static_cast<uint32_t>(mp2);
        uint16_t id = 0;
        switch (key < 128 ? (key | 0x20) : key) {
        case 'a':
            id = KLVMB_RESULT_ABORT;
            break;
        case 'c':
            id = KLVMB_RESULT_CANCEL;
            break;
        case 'e':
            id = KLVMB_RESULT_ENTER;
            break;
        case 'i':
            id = KLVMB_RESULT_IGNORE;
            break;
        case 'n':
            id = KLVMB_RESULT_NO;
            break;
        case 'o':
            id = KLVMB_RESULT_OK;
            break;
        case 'r':
            id = KLVMB_RESULT_RETRY;
            break;
        case 'y':
            id = KLVMB_RESULT_YES;
            break;
        case 'h':
            id = KLVMB_RESULT_HELP;
            break;
        default:
            break;
        }
        if (key >= 128) id = 0;
        if (id != 0) {
            // A letter whose button is not there is dropped.
            KLVHANDLE button = KlvWindowFromId(box, id);
            if (button == 0) return 0;
            KlvSetFocus(button);
            if (id == KLVMB_RESULT_HELP)
                KlvPostMsg(button, WM_HELP, 0, 0);
            else
                KlvDismissDlg(box, id);
            return 0;
        }
        if (ScrollKey(key) && key != KLVK_PGUP && key != KLVK_PGDN) {
            ScrollText(box, KLVMB_ID_TEXT, mp1, key);
            return 0;
        }
    }
    return KlvDefDlgProc(box, message, mp1, mp2);
}

uint32_t PromptBoxProc(KLVHANDLE box, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_CHAR) {
        const uint32_t key = static_cast<uint32_t>(mp2);
        // PgUp and PgDn page a long question (the field does not use them).
        if (key == KLVK_ALT_COMMA || key == KLVK_ALT_DOT || key == KLVK_UP || key == KLVK_DOWN ||
            key == KLVK_PGUP || key == KLVK_PGDN) {
            ScrollText(box, KLVPB_ID_TEXT, mp1, key);
            return 0;
        }
    }
    return KlvDefDlgProc(box, message, mp1, mp2);
}

// The buttons of a message box hand the vertical scroll keys to the text
// (Left and Right still move between the buttons).
uint32_t MessageButtonProc(KLVHANDLE button, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_CHAR) {
        const uint32_t key = static_cast<uint32_t>(mp2);
        if (key == KLVK_UP || key == KLVK_DOWN || key == KLVK_PGUP || key == KLVK_PGDN) {
            const KLVHANDLE box = KlvQueryWindow(button, KLVQW_PARENT);
            ScrollText(box, KLVMB_ID_TEXT, mp1, key);
            return 0;
        }
    }
    return KlvDefWindowProc(button, message, mp1, mp2);
}

// ---- placement ---------------------------------------------------------------------------------

struct Parent {
    KLVHANDLE handle;
    int width;
    int height;
};

Parent ParentOf(KLVHANDLE parent) {
    if (!KlvIsWindow(parent)) parent = KLVHWND_DESKTOP;
    KLVRECT size{};
    KlvQueryWindowSize(parent, 0, &size);
    return Parent{parent, std::max<int>(size.right, 1), std::max<int>(size.bottom, 1)};
}

// The records behind a box's upper part, kept while the box runs.
struct BoxTop {
    std::string rule;
    KLVSTATIC separator{};
    KLVTEXTVIEW view{};
};

// The upper part of a box: the caller's widgets (L rows) with the line below
// them, and the text viewer, centred on the longest line. False when a
// window could not be made.
bool MakeBoxTop(KLVHANDLE box, KLVWIDGETTABLE *widgets, int L, int W, const Rows &rows,
                const Lines &lines, uint32_t viewStyle, uint32_t help, uint16_t viewId,
                BoxTop &top) {
    bool made = true;
    top.rule = SeparatorText(W - 2);
    top.separator.text = top.rule.c_str();
    if (L != 0) {
        made = KlvCreateWidgets(box, widgets, 1, 1) == KLV_OK;
        made = made && MakeChild(box, KLVC_STATICLINE, L, 0, 1, W - 2, kSeparatorStyle, 0, "",
                                 &top.separator, 0, nullptr) != 0;
    }
    const int t = lines.longest;
    const int viewColumn = W >= t + 2 ? (W - t - 2) / 2 : 1;
    const int viewWidth = std::max(1, std::min(W - 4, W - 2 - viewColumn));
    top.view = KLVTEXTVIEW{0, 0, KLVTV_LIMIT_UNKNOWN, -1, lines.pointers.data()};
    return made && MakeChild(box, KLVC_TEXTVIEW, rows.textRow, viewColumn, rows.textHeight,
                             viewWidth, viewStyle, help, "", &top.view, viewId, nullptr) != 0;
}

} // namespace

uint32_t KlvMessageBox(KLVHANDLE parent, KLVHANDLE owner, KLVWIDGETTABLE *widgets,
                       const char *message, const char *title, uint32_t helpId, uint32_t flags) {
    if (!DesktopExists()) return KLVMB_RESULT_NODESKTOP;
    EnsureClasses();
    const Parent p = ParentOf(parent);
    const bool hasWidgets = widgets != nullptr && widgets->count > 0 && widgets->entries != nullptr;
    const size_t messageLength = message != nullptr ? strlen(message) : 0;

    // Width and button offset.
    int W = (messageLength >= 160 || hasWidgets) ? 76 : 42;
    const ButtonSet set = ButtonsOf(flags);
    const bool help = (flags & KLVMB_HELP) != 0;
    if (help && W < 76) W += 12;
    int o = 0;
    if (flags & KLVMB_WIDE_MASK) {
        W = std::max(W, 76);
        o = 11;
    } else if (W == 76) {
        o = 9;
    }
    const bool middleOnly = set.left.label == nullptr && set.right.label == nullptr && !help;
    if (middleOnly) o = ((W - LabelColumns(set.middle.label) - 6) / 2) - 15;

    // Widgets above the text.
    const int L = hasWidgets ? KlvWidgetAreaHeight(widgets, 1, nullptr) : 0;

    // Place: the caller's remembered one, else against the parent's right
    // edge (or centred), lowered on request. Nothing is larger than the parent.
    KLVPOSITION local{};
    KLVPOSITION *place = (widgets != nullptr && widgets->position != nullptr) ? widgets->position
                                                                              : &local;
    const int actualW = std::min(W, p.width);
    Lines lines;
    lines.Split(message, actualW - 4);
    const int n = lines.Count() + L;
    if (place->width != 0) {
        place->width = S16(actualW);
        place->height = S16(std::min(n + 8, p.height));
        place->column = S16(std::clamp<int>(place->column, 0, p.width - place->width));
        place->row = S16(std::clamp<int>(place->row, 0, p.height - place->height));
    } else {
        *place = KLVPOSITION{0, 0, S16(p.width), S16(p.height)};
        if (W < p.width) {
            place->width = S16(W);
            place->column = S16(p.width - W);
            if (flags & KLVMB_CENTRED) place->column = S16((p.width - W) / 2);
        }
        if (n + 8 < p.height) {
            const int H = n + 8;
            place->height = S16(H);
            if (flags & KLVMB_LOWERED) place->row = S16(place->row + (std::min(p.height, 60) - H) / 4);
        }
    }
    W = place->width;
    const int H = place->height;

    const bool moveable = (flags & KLVMB_MOVEABLE) != 0;
    KLVWINDOW boxData{};
    KlvSetupWindowData(place->row, place->column, S16(H), S16(W),
                       kBoxStyle | (moveable ? MOVEABLE : 0), KLV_HELP_MESSAGEBOX, ' ', ' ', 0, 0,
                       0, 0, 0, 0, title != nullptr ? title : "", KLV_BOX_FOOTER, &boxData);
    boxData.dlgFocusId = set.defaultId;
    const KLVHANDLE box = KlvCreateWindow(p.handle, KLVC_CANVAS, owner, 0, &boxData, nullptr);
    if (box == 0) return KLVE_MEMORY;
    KlvSetWindowPtr(box, 2, reinterpret_cast<uintptr_t>(place));

    // The controls answer F1 with the caller's help, or with the box's own
    // when the caller gives none.
    const uint32_t controlHelp = NoHelp(helpId) ? KLV_HELP_MESSAGEBOX : helpId;
    const Rows rows = LayRows(H, L, false);
    BoxTop top;
    bool made = MakeBoxTop(box, widgets, L, W, rows, lines,
                           moveable ? (kViewStyle | HFOLLOW_ALL | VFOLLOW_ALL) : kViewStyle,
                           controlHelp, KLVMB_ID_TEXT, top);

    // Buttons: left, middle, right, Help.
    struct Made {
        ButtonSpec spec;
        int column;
        int width;
        uint32_t style;
    };
    std::vector<Made> buttons;
    const auto width = [](const ButtonSpec &b) { return LabelColumns(b.label) + 4; };
    if (set.left.label) buttons.push_back({set.left, o + 1, width(set.left), VMOVE_ALL});
    if (set.middle.label)
        buttons.push_back({set.middle, o + 15, width(set.middle), VMOVE_ALL | HMOVE_HALF});
    if (set.right.label)
        buttons.push_back({set.right,
                           help ? o + 29 : W - o - LabelColumns(set.right.label) - 7,
                           width(set.right), VMOVE_ALL | HMOVE_ALL});
    const ButtonSpec helpButton{"Help", KLVMB_RESULT_HELP};
    if (help) buttons.push_back({helpButton, W - o - 11, width(helpButton), VMOVE_ALL | HMOVE_ALL});
    std::vector<int> columns, widths;
    for (const Made &b : buttons) {
        columns.push_back(b.column);
        widths.push_back(b.width);
    }
    FitButtons(columns, widths, W - 2);
    std::vector<KLVBUTTON> records(buttons.size());
    for (size_t i = 0; i < buttons.size() && made; i++) {
        records[i] = KLVBUTTON{nullptr, buttons[i].spec.label};
        uint32_t style = kButtonStyle | (moveable ? buttons[i].style : 0);
        if (buttons[i].spec.id == KLVMB_RESULT_HELP) style |= HELPBUTTON;
        made = MakeChild(box, KLVC_BUTTON, rows.buttonRow, columns[i], 3, widths[i], style,
                         controlHelp, buttons[i].spec.label, &records[i], buttons[i].spec.id,
                         MessageButtonProc) != 0;
    }
    if (!made) {
        KlvDestroyWindow(box);
        return KLVE_MEMORY;
    }
    return KlvDlgBox(p.handle, owner, MessageBoxProc, box, 0);
}

uint32_t KlvPromptBox(KLVHANDLE parent, KLVHANDLE owner, KLVWIDGETTABLE *widgets,
                      const char *message, const char *title, uint32_t helpId, uint32_t flags,
                      uint32_t length, char *buffer) {
    if (!DesktopExists()) return KLVMB_RESULT_NODESKTOP;
    if (buffer == nullptr) return KLVE_REFUSED;
    EnsureClasses();
    const Parent p = ParentOf(parent);
    const bool hasWidgets = widgets != nullptr && widgets->count > 0 && widgets->entries != nullptr;
    const size_t messageLength = message != nullptr ? strlen(message) : 0;
    length = std::min<uint32_t>(length, INT16_MAX - 1);

    int W = (messageLength >= 160 || hasWidgets) ? 76 : 42;
    const int L = hasWidgets ? KlvWidgetAreaHeight(widgets, 1, nullptr) : 0;

    // Place: against the parent's right edge or centred, at row 1 or lowered.
    int column = 0, row = 0, width = p.width, height = p.height;
    if (W + 4 < p.width) {
        width = W;
        column = (flags & KLVMB_CENTRED) ? (p.width - W - 4) / 2 : p.width - W - 4;
    }
    Lines lines;
    lines.Split(message, width - 4);
    const int n = lines.Count() + L;
    if (n + 10 < p.height) {
        height = n + 10;
        row = 1;
        if (flags & KLVMB_LOWERED) row += (p.height - height) * 2 / 5;
    }
    W = width;
    const int H = height;

    // The field edits a copy: Cancel leaves the caller's value as it was.
    std::string edited(buffer, strnlen(buffer, length));
    edited.resize(KlvTextCut(edited.c_str(), edited.size(), length));
    std::vector<char> work(length + 1, 0);
    memcpy(work.data(), edited.data(), edited.size());

    const bool moveable = (flags & KLVMB_MOVEABLE) != 0;
    KLVWINDOW boxData{};
    KlvSetupWindowData(S16(row), S16(column), S16(H), S16(W), kBoxStyle | (moveable ? MOVEABLE : 0),
                       NoHelp(helpId) ? KLV_HELP_PROMPTBOX : helpId, ' ', ' ', 0, 0, 0, 0, 0, 0,
                       title != nullptr ? title : "", KLV_BOX_FOOTER, &boxData);
    boxData.dlgFocusId = KLVPB_ID_FIELD;
    const KLVHANDLE box = KlvCreateWindow(p.handle, KLVC_CANVAS, owner, 0, &boxData, nullptr);
    if (box == 0) return KLVE_MEMORY;

    const uint32_t controlHelp = NoHelp(helpId) ? KLV_HELP_PROMPTBOX : helpId;
    const Rows rows = LayRows(H, L, true);
    BoxTop top;
    bool made = MakeBoxTop(box, widgets, L, W, rows, lines,
                           moveable ? (kViewStyle | HFOLLOW_ALL | VMOVE_ALL) : kViewStyle,
                           controlHelp, KLVPB_ID_TEXT, top);

    // The field: as wide as its length, but never wider than the client
    // area leaves room for (one column of margin on each side).
    const int len = static_cast<int>(length);
    const bool narrow = len > W - 4;
    const int fieldWidth = narrow ? std::max(W - 4, 1) : std::max(len, 3);
    const int fieldColumn = narrow ? 1 : std::max((W - len - 2) / 2, 1);
    KLVENTRYFIELD field{};
    KlvSetupEntryField(&field, work.data(), static_cast<int16_t>(length), nullptr);
    made = made && MakeChild(box, KLVC_ENTRYFIELD, rows.fieldRow, fieldColumn, 1, fieldWidth,
                             moveable ? (kFieldStyle | HFOLLOW_ALL | VMOVE_ALL) : kFieldStyle,
                             controlHelp, "", &field, KLVPB_ID_FIELD, nullptr) != 0;

    KLVBUTTON ok{nullptr, " OK "}, cancel{nullptr, "Cancel"};
    std::vector<int> columns{W / 4 - 5, W - W / 4 - 6};
    std::vector<int> widths{8, 10};
    FitButtons(columns, widths, W - 2);
    made = made && MakeChild(box, KLVC_BUTTON, rows.buttonRow, columns[0], 3, widths[0],
                             kButtonStyle | (moveable ? VMOVE_ALL : 0), controlHelp, ok.label, &ok,
                             KLVMB_RESULT_OK, nullptr) != 0;
    made = made && MakeChild(box, KLVC_BUTTON, rows.buttonRow, columns[1], 3, widths[1],
                             kButtonStyle | (moveable ? VMOVE_ALL | HMOVE_ALL : 0), controlHelp,
                             cancel.label, &cancel, KLVMB_RESULT_CANCEL, nullptr) != 0;
    if (!made) {
        KlvDestroyWindow(box);
        return KLVE_MEMORY;
    }
    const uint32_t result = KlvDlgBox(p.handle, owner, PromptBoxProc, box, 0);
    if (result != KLVMB_RESULT_CANCEL && result != KLVMB_RESULT_NODESKTOP &&
        result != KLVE_MEMORY && result != KLVE_HANDLE) {
        const size_t used = strnlen(work.data(), length);
        memcpy(buffer, work.data(), used);
        buffer[used] = 0;
    }
    return result;
}

// ---- the value question -------------------------------------------------------------------

namespace {

// One line from standard input, read a byte at a time so that nothing behind
// it is consumed; at most limit bytes are kept (cut between characters), the
// rest of the line is read and dropped. CR before LF is dropped.
std::string ReadInputLine(size_t limit) {
    std::string line;
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1 || byte == '\n') break;
        line.push_back(static_cast<char>(byte));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line.resize(KlvTextCut(line.c_str(), line.size(), limit));
    return line;
}

} // namespace

int32_t KlPromptValue(uint32_t helpId, uint32_t length, char *buffer, const char *format, ...) {
    if (buffer == nullptr) return 0;
    char message[512] = "";
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    const bool desktop = DesktopExists();
    {
        KlScreenOffScope screen;
        KlSetScreenOff(desktop && KlvAnchor.promptEcho == 0 ? 1 : 0);
        uint32_t width = static_cast<uint32_t>(std::max(KlScreenColumns() - 12, 20));
        char **split = KlSplitLines(message, &width, nullptr);
        KlPrint("\n");
        KlPrintLines(split);
        KlPrint("\n");
        KlFreeLines(split);

        if (desktop) {
            KlStripEscapes(message);
            const uint32_t result =
                KlvPromptBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, message,
                             KLV_PROMPT_VALUE_TITLE, helpId,
                             KLVMB_MOVEABLE | KLVMB_CENTRED, length, buffer);
            if (result == KLVMB_RESULT_CANCEL) {
                buffer[0] = 0;
                KlAbortReset();
            }
        } else {
            // The default: the buffer as it is, cut to the field's length.
            std::string value(buffer, strnlen(buffer, std::min<uint32_t>(length, 319)));
            value.resize(KlvTextCut(value.c_str(), value.size(), value.size()));
            std::string shown(value.size() + 1, 0);
            KlPrintableName(shown.data(), shown.size(), value.c_str());
            KlPrint("\nDefault on <Enter>: '%s'\n", shown.c_str());
            KlPrint("or different value: ");
            buffer[0] = 0;
            const std::string answer = ReadInputLine(length);
            KlPrint("\n");
            const std::string &kept = answer.empty() ? value : answer;
            memcpy(buffer, kept.data(), kept.size());
            buffer[kept.size()] = 0;
        }
    }
    return buffer[0] != 0 ? 1 : 0;
}

// ---- the console prompts' box ---------------------------------------------------------------

uint32_t klvdlg::PromptBox(KLVHANDLE owner, const char *text, const char *title, uint32_t helpId,
                           uint32_t flags) {
    if (!KlvIsWindow(owner)) owner = KLVHWND_DESKTOP;
    return KlvMessageBox(KLVHWND_DESKTOP, owner, nullptr, text, title, helpId, flags);
}
