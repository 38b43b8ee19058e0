// Random desktops for the property "every cell shows the topmost visible
// window": stacks of frames, canvases and controls (with saved cells,
// shadows, hidden and minimised windows) under random operations (create,
// move, size, hide, show, destroy, focus, client writes by any window,
// invalidation, terminal resize). Each window's procedure paints its client
// from a model (a fill and one line of text), so that the windows' own
// paint, bottom to top, gives the reference picture (KlvTestReference) that
// the live screen must equal once the loop is idle.
//
// Shared by the windowing tests (a fixed seed) and the fuzz target
// fuzz_desktop (the fuzzer's bytes). The random source is a function that
// returns a number in [low, high].
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/klscreen.h"
#include "windows/klv.h"
#include "windows/klvtest.h"

namespace deskmodel {

using Pick = std::function<int(int low, int high)>;

struct Content {
    uint8_t fill = ' ';
    uint8_t colour = 1;
    int16_t row = 0;
    int16_t column = 0;
    std::string text;
};

// What every window paints in its client, by handle.
inline std::unordered_map<KLVHANDLE, Content> &Contents() {
    static std::unordered_map<KLVHANDLE, Content> contents;
    return contents;
}

// Extra work a procedure does on every message (the fuzz target destroys,
// creates and focuses windows from there); null: none. Not called while the
// reference picture is painted.
inline void (*&Chaos())(KLVHANDLE, uint32_t) {
    static void (*chaos)(KLVHANDLE, uint32_t) = nullptr;
    return chaos;
}
inline bool &Composing() {
    static bool composing = false;
    return composing;
}

inline void PaintContent(KLVHANDLE window) {
    auto found = Contents().find(window);
    if (found == Contents().end()) return;
    const Content &c = found->second;
    KlvWinFill(window, static_cast<uint16_t>(c.fill | KlvSchemeAttribute(c.colour) << 8));
    KlvWinWriteTextAttr(window, c.row, c.column, c.text.c_str(), static_cast<uint8_t>(c.colour + 1));
}

inline uint32_t ModelProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_PAINT) {
        // The class paints the frame (and, where the control classes are
        // linked, its own client), then the content goes over the client,
        // as a program's client write between paints puts it.
        const uint32_t rc = KlvDefWindowProc(window, message, mp1, mp2);
        PaintContent(window);
        if (!Composing() && Chaos() != nullptr) Chaos()(window, message);
        return rc;
    }
    if (message == WM_DESTROY) Contents().erase(window);
    const uint32_t rc = KlvDefWindowProc(window, message, mp1, mp2);
    if (!Composing() && Chaos() != nullptr) Chaos()(window, message);
    return rc;
}

inline std::vector<KLVHANDLE> Windows() {
    std::vector<KLVHANDLE> all;
    for (KLVHANDLE h = KlvAnchor.firstWindow; h != 0; h = KlvQueryWindow(h, KLVQW_NEXT))
        all.push_back(h);
    return all;
}

// Which windows the random operations may pick (null: every window).
inline bool (*&Pickable())(KLVHANDLE) {
    static bool (*pickable)(KLVHANDLE) = nullptr;
    return pickable;
}

// A window of the list other than the desktop, or 0 when there is none.
inline KLVHANDLE AnyWindow(const Pick &pick) {
    std::vector<KLVHANDLE> all = Windows();
    if (Pickable() != nullptr && all.size() > 1)
        all.erase(std::remove_if(all.begin() + 1, all.end(),
                                 [](KLVHANDLE h) { return !Pickable()(h); }),
                  all.end());
    if (all.size() < 2) return 0;
    return all[static_cast<size_t>(pick(1, static_cast<int>(all.size()) - 1))];
}

inline std::string RandomText(const Pick &pick) {
    std::string text;
    const int length = pick(1, 14);
    for (int i = 0; i < length; i++)
        text.push_back(static_cast<char>(pick('A', 'z')));
    return text;
}

inline KLVHANDLE Create(const Pick &pick, int16_t columns, int16_t rows) {
    static const uint8_t kClasses[] = {KLVC_FRAME, KLVC_FRAME,      KLVC_CANVAS,
                                       KLVC_CANVAS, KLVC_STATICTEXT, KLVC_BUTTON};
    const uint8_t klvClass = kClasses[pick(0, 5)];
    KLVHANDLE parent = KLVHWND_DESKTOP;
    if (pick(0, 3) == 0) {
        if (KLVHANDLE p = AnyWindow(pick)) parent = p;
    }
    uint32_t style = VISIBLE;
    if (pick(0, 9) == 0) style &= ~VISIBLE;
    const bool borders = pick(0, 1) != 0;
    if (borders) style |= TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES;
    if (pick(0, 2) == 0) style |= SAVEBITS;
    if (pick(0, 2) == 0) style |= SHADOW;
    if (pick(0, 1)) style |= MOVEABLE;
    if (pick(0, 3) == 0) style |= SYNCPAINT;
    if (pick(0, 4) == 0) style |= HMOVE_HALF;
    if (pick(0, 4) == 0) style |= HSIZE_HALF;
    if (pick(0, 5) == 0) style |= VMOVE_ALL;
    // The close mark lies on the title row (without one it lies on the client).
    if (borders && pick(0, 5) == 0) style |= CLOSEMARK;
    const int height = pick(1, rows > 3 ? rows / 2 : 1);
    const int width = pick(1, columns > 3 ? columns / 2 : 1);
    KLVWINDOW data{};
    KlvSetupWindowData(static_cast<int16_t>(pick(-2, rows - 1)),
                       static_cast<int16_t>(pick(-2, columns - 1)), static_cast<int16_t>(height),
                       static_cast<int16_t>(width), style, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, "Title",
                       "Foot", &data);
    KLVHANDLE after = 0;
    if (pick(0, 4) == 0) after = pick(0, 1) ? KLVHWND_BOTTOM : AnyWindow(pick);
    KLVHANDLE w = KlvCreateWindow(parent, klvClass, 0, after, &data, ModelProc);
    if (w == 0) return 0;
    Content content;
    content.fill = static_cast<uint8_t>(pick(0, 1) ? ' ' : 0xB1);
    content.colour = static_cast<uint8_t>(pick(1, 100));
    content.row = static_cast<int16_t>(pick(0, 2));
    content.column = static_cast<int16_t>(pick(-1, 3));
    content.text = RandomText(pick);
    Contents()[w] = content;
    // Creation never paints: the window shows when it is invalidated.
    KlvInvalidateWindow(w, 1, 1);
    return w;
}

// One random operation.
inline void Step(const Pick &pick, int16_t &columns, int16_t &rows) {
    const int count = KlvAnchor.windowCount;
    switch (pick(0, count < 4 ? 2 : 13)) {
    case 0:
    case 1:
    case 2:
        if (count < 40) Create(pick, columns, rows);
        break;
    case 3:
        if (KLVHANDLE w = AnyWindow(pick))
            KlvSetWindowPos(w, static_cast<int16_t>(pick(-3, 3)), static_cast<int16_t>(pick(-2, 2)),
                            0, 0, KLVSWP_MOVE | KLVSWP_RELATIVE);
        break;
    case 4:
        if (KLVHANDLE w = AnyWindow(pick))
            KlvSetWindowPos(w, static_cast<int16_t>(pick(-2, columns)),
                            static_cast<int16_t>(pick(-2, rows)), static_cast<int16_t>(pick(1, 40)),
                            static_cast<int16_t>(pick(1, 15)),
                            pick(0, 1) ? KLVSWP_SIZE : KLVSWP_SIZE | KLVSWP_MOVE);
        break;
    case 5:
        if (KLVHANDLE w = AnyWindow(pick)) KlvShowWindow(w, 0);
        break;
    case 6:
        if (KLVHANDLE w = AnyWindow(pick)) KlvShowWindow(w, 1);
        break;
    case 7:
        if (KLVHANDLE w = AnyWindow(pick)) KlvDestroyWindow(w);
        break;
    case 8:
        if (KLVHANDLE w = AnyWindow(pick)) KlvSetFocus(w);
        break;
    case 9: {
        // A client write by any window, as a program writes between paints.
        KLVHANDLE w = AnyWindow(pick);
        auto found = Contents().find(w);
        if (found == Contents().end()) break;
        // Same length: the write replaces the whole text, as a repaint shows it.
        for (char &ch : found->second.text)
            ch = static_cast<char>(pick('A', 'z'));
        KlvWinWriteTextAttr(w, found->second.row, found->second.column,
                            found->second.text.c_str(),
                            static_cast<uint8_t>(found->second.colour + 1));
        break;
    }
    case 10:
        if (pick(0, 1)) {
            KlvInvalidateAll();
        } else if (KLVHANDLE w = AnyWindow(pick)) {
            KlvInvalidateWindow(w, pick(0, 1), pick(0, 1));
        }
        break;
    case 11:
        if (pick(0, 3) == 0) {
            const int16_t newColumns = static_cast<int16_t>(pick(20, 100));
            const int16_t newRows = static_cast<int16_t>(pick(8, 40));
            // A wake-up that changes nothing would end a test run's input.
            if (newColumns == columns && newRows == rows) break;
            columns = newColumns;
            rows = newRows;
            KlvTestResize(columns, rows);
        }
        break;
    case 12:
        // Minimise or restore (F12 on a moveable window); the "F12" mark
        // lies on the title row (without one it would lie on the client).
        if (KLVHANDLE w = AnyWindow(pick))
            if (KlvQueryWindowData(w)->style & TITLEBORDER) KlvSendMsg(w, WM_CHAR, 0, KLVK_F12);
        break;
    default:
        if (KLVHANDLE w = AnyWindow(pick))
            KlvSetWindowPos(w, static_cast<int16_t>(pick(-3, 3)), static_cast<int16_t>(pick(-2, 2)),
                            static_cast<int16_t>(pick(-3, 3)), static_cast<int16_t>(pick(-2, 2)),
                            KLVSWP_MOVE | KLVSWP_SIZE | KLVSWP_RELATIVE);
        break;
    }
}

// The windows, bottom to top, for failure messages.
inline std::string Stack() {
    std::string out;
    for (KLVHANDLE h : Windows()) {
        const KLVWINDOW *d = KlvQueryWindowData(h);
        char line[200];
        snprintf(line, sizeof line, "%lx class %u style %08x parent %lx outer %d,%d-%d,%d%s%s\n",
                 static_cast<unsigned long>(h), d->klvClass, d->style,
                 static_cast<unsigned long>(KlvQueryWindow(h, KLVQW_PARENT)), d->outer.left,
                 d->outer.top, d->outer.right, d->outer.bottom,
                 KlvIsWindowVisible(h) ? "" : " hidden",
                 KlvIsMinimized(h, 0) ? " minimised" : "");
        out += line;
    }
    return out;
}

// The live screen and the reference picture, text and attributes; empty
// when they are equal, else both, row by row.
inline std::string Difference() {
    std::string out;
    for (int attributes = 0; attributes <= 1; attributes++) {
        char *live = KlvTestSnapshot(attributes);
        Composing() = true;
        char *reference = KlvTestReference(attributes);
        Composing() = false;
        if (live != nullptr && reference != nullptr && std::string(live) != reference)
            out += std::string(attributes ? "attributes" : "text") + ", live:\n" + live +
                   "reference:\n" + reference;
        free(live);
        free(reference);
        if (!out.empty()) break;
    }
    return out;
}

// A pattern as the screen's background, before the desktop starts.
inline void Background(int16_t columns, int16_t rows) {
    for (int16_t row = 0; row < rows; row++) {
        std::string line;
        for (int16_t c = 0; c < columns; c++)
            line.push_back(static_cast<char>('a' + (row + c) % 26));
        KlWriteStringAttr(row, 0, nullptr, line.c_str(), static_cast<uint8_t>(0x10 + row % 7));
    }
}

} // namespace deskmodel
