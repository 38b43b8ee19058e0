// A widget dialog (check boxes, two radio groups, a static text, a text viewer,
// OK, Cancel, Help and an Enter-command button) on a headless desktop, fed
// random keys, clicks, drags and terminal resizes while it runs.
//
// Properties, checked after every event: every check box state stays 0 or 1;
// each radio group keeps exactly one button on (each started with one); the
// viewer's top and left stay within its limits; until the terminal is resized
// the dialog's frame still meets the desktop, however it is moved or sized.
// When the input ends the dialog has ended with a defined result: 1, 2, or
// the id of one of its widgets or of the dialog itself. AddressSanitizer
// watches every cell written (nothing lands outside the screen's grid).
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/klinput.h"
#include "dialogs/klvwidget.h"
#include "fuzz_support.h"
#include "windows/klvclass.h"
#include "windows/klvtest.h"

namespace {

// Keys worth trying: the ones the controls and the dialog use, and a few
// that start the interactive modes.
constexpr uint32_t kKeys[] = {
    ' ', 'x', 'X', '<', '>', ',', '.', 'q', 9,   271, 13,  27,  318, 315,
    340, 327, 328, 329, 331, 333, 335, 336, 337, 338, 373, 375, 307, 308,
    306, 302, 364, 369, 390, 368, 362, 12,  361, 284, 494, 297, 396,
};

const char *const kLines[] = {
    "#topic", "one",   "",     "",     "three long line of the viewer text", "four", "", "six",
    "seven",  "eight", "nine", nullptr};

struct Run {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t at = 0;
    int32_t checks[3] = {1, 0, 1};
    int32_t radiosA[3] = {0, 1, 0};
    int32_t radiosB[2] = {1, 0};
    KLVWIDGET entries[14] = {};
    KLVPOSITION place{};
    KLVWIDGETTABLE table{};
    uint32_t dialogId = 0;
    bool resized = false; // a smaller terminal may leave windows beyond its edge
};

Run *g_run = nullptr;

KLVWIDGET Widget(uint16_t row, uint16_t column, int16_t height, int16_t width, uint32_t style,
                 uint8_t klvClass, int16_t id = 0, int16_t group = 0) {
    KLVWIDGET w{};
    w.row = row;
    w.column = column;
    w.height = height;
    w.width = width;
    w.style = VISIBLE | style;
    w.klvClass = klvClass;
    w.id = id;
    w.group = group;
    return w;
}

uint32_t IgnoreHelp(KLVHANDLE, uint32_t) {
    return 0;
}

std::string Show(const KLVRECT &r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

int Count(const int32_t *states, int n) {
    int on = 0;
    for (int i = 0; i < n; i++)
        on += states[i] != 0;
    return on;
}

void CheckStates(const Run &run) {
    for (int32_t state : run.checks)
        FUZZ_CHECK(state == 0 || state == 1, "check box state " + std::to_string(state));
    FUZZ_CHECK(Count(run.radiosA, 3) == 1, "radio group A does not have exactly one on");
    FUZZ_CHECK(Count(run.radiosB, 2) == 1, "radio group B does not have exactly one on");
}

void CheckWhileRunning(Run &run) {
    CheckStates(run);
    const KLVTEXTVIEW &view = run.entries[8].textView;
    if (view.topLimit != KLVTV_LIMIT_UNKNOWN) {
        FUZZ_CHECK(view.top <= view.topLimit, "viewer top " + std::to_string(view.top) +
                                                  " beyond its limit " +
                                                  std::to_string(view.topLimit));
        FUZZ_CHECK(view.left >= 0 && view.left <= view.leftLimit,
                   "viewer left " + std::to_string(view.left) + " outside 0.." +
                       std::to_string(view.leftLimit));
    }
    // Moving and sizing by keys and mouse never lose the dialog: its frame
    // still meets the desktop (minimised, only its title row is left, which
    // may lie above the desktop).
    const KLVHANDLE dialog = KlvQueryWindow(run.entries[0].window, KLVQW_PARENT);
    KLVRECT outer{}, desktop{}, meet{};
    if (dialog != 0) run.dialogId = KlvQueryWindowUShort(dialog, KLVW_ID);
    if (dialog != 0 && !run.resized && !KlvIsMinimized(dialog, 0) &&
        KlvQueryWindowRect(dialog, 1, &outer) && KlvQueryWindowRect(KLVHWND_DESKTOP, 0, &desktop))
        FUZZ_CHECK(KlvIntersectRect(&outer, &desktop, &meet),
                   "the dialog " + Show(outer) + " left the desktop " + Show(desktop));
}

uint8_t Next(Run &run) {
    return run.at < run.size ? run.data[run.at++] : 0;
}

// One event of the input for each step of the dialog's loop.
int32_t Step(void *) {
    Run &run = *g_run;
    CheckWhileRunning(run);
    if (run.at >= run.size) return 0;
    const uint8_t kind = Next(run);
    if (kind < 200) {
        KlvTestKey(kKeys[kind % (sizeof kKeys / sizeof kKeys[0])]);
    } else if (kind < 240) {
        const int16_t row = static_cast<int16_t>(Next(run) % 25);
        const int16_t column = static_cast<int16_t>(Next(run) % 80);
        KlvTestMouse(row, column, 1, 0);
        KlvTestMouse(row, column, 0, 0);
    } else if (kind < 250) {
        const int16_t row = static_cast<int16_t>(Next(run) % 25);
        const int16_t column = static_cast<int16_t>(Next(run) % 80);
        KlvTestDrag(row, column, static_cast<int16_t>(Next(run) % 25),
                    static_cast<int16_t>(Next(run) % 80));
    } else if (kind < 252) {
        const int16_t row = static_cast<int16_t>(Next(run) % 30);
        const int16_t column = static_cast<int16_t>(Next(run) % 90);
        const uint32_t buttons = Next(run) & 0x107u;
        KlvTestMouse(row, column, buttons, Next(run) & 0x1Fu);
    } else {
        run.resized = true;
        KlvTestResize(static_cast<int16_t>(40 + Next(run) % 60),
                      static_cast<int16_t>(12 + Next(run) % 30));
    }
    return 1;
}

void Build(Run &run) {
    KLVWIDGET *e = run.entries;
    e[0] = Widget(0, 0, 1, 16, AUTOCHECK, KLVC_BUTTON);
    e[0].button = {&run.checks[0], "Loud"};
    e[1] = Widget(1, 0, 1, 16, AUTOCHECK | ENTERCOMMAND, KLVC_BUTTON);
    e[1].button = {&run.checks[1], "Fast"};
    e[2] = Widget(2, 0, 1, 16, AUTOCHECK, KLVC_BUTTON);
    e[2].button = {&run.checks[2], "Bold"};
    e[3] = Widget(0, 20, 1, 12, AUTORADIO, KLVC_BUTTON, 0, 1);
    e[3].button = {&run.radiosA[0], "Red"};
    e[4] = Widget(1, 20, 1, 12, AUTORADIO, KLVC_BUTTON, 0, 1);
    e[4].button = {&run.radiosA[1], "Green"};
    e[5] = Widget(2, 20, 1, 12, AUTORADIO, KLVC_BUTTON, 0, 1);
    e[5].button = {&run.radiosA[2], "Blue"};
    e[6] = Widget(3, 0, 1, 12, AUTORADIO, KLVC_BUTTON, 0, 2);
    e[6].button = {&run.radiosB[0], "Yes"};
    e[7] = Widget(3, 20, 1, 12, AUTORADIO, KLVC_BUTTON, 0, 2);
    e[7].button = {&run.radiosB[1], "No"};
    e[8] = Widget(4, 0, 6, 32, TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | CLOSEMARK,
                  KLVC_TEXTVIEW);
    e[8].textView = KLVTEXTVIEW{0, 0, KLVTV_LIMIT_UNKNOWN, -1, kLines};
    e[9] = Widget(10, 0, 1, 32, DISABLED, KLVC_STATICLINE);
    e[9].staticLine.text = "A static line";
    e[10] = Widget(11, 0, 1, 8, PUSHBUTTON, KLVC_BUTTON, 1);
    e[10].button = {nullptr, "OK"};
    e[11] = Widget(11, 10, 1, 8, PUSHBUTTON, KLVC_BUTTON, 2);
    e[11].button = {nullptr, "Cancel"};
    e[12] = Widget(11, 20, 1, 8, PUSHBUTTON | HELPBUTTON, KLVC_BUTTON);
    e[12].button = {nullptr, "Help"};
    e[13] = Widget(12, 0, 1, 8, USERBUTTON3, KLVC_BUTTON);
    e[13].button = {nullptr, "User"};
    run.table = KLVWIDGETTABLE{14, 0x100, 200, nullptr, &run.place, run.entries};
}

// 1 (OK, F4), 2 (Cancel, Esc, closing), or the id of the window that had the
// focus or was pushed: a widget, or the dialog itself when no widget took the
// focus.
bool DefinedResult(const Run &run, uint32_t result) {
    if (result == 1 || result == 2 || (run.dialogId != 0 && result == run.dialogId)) return true;
    for (uint32_t i = 0; i < run.table.count; i++) {
        const uint32_t id =
            run.entries[i].id ? static_cast<uint16_t>(run.entries[i].id) : run.table.baseId + i;
        if (result == id) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Run run;
    // Byte 0: placement flags (bit 0 moveable and centred); byte 1: the
    // widget to start on; then the events.
    run.data = data;
    run.size = size;
    run.at = size < 2 ? size : 2;
    Build(run);
    g_run = &run;
    KlvTestOpen(80, 25, 5000);
    KlvInitDesktop(nullptr, nullptr);
    KlvSetupControlClasses();
    KLVHELPHANDLER help = KlvSetHelpHandler(IgnoreHelp);
    KlvTestOnIdle(Step, nullptr);
    const uint32_t flags = size > 0 && (data[0] & 1) ? KLVWD_MOVEABLE | KLVWD_CENTRED : 0;
    const uint32_t result = KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, "Fuzz", flags,
                                            size > 1 ? data[1] % 16 : 0, &run.table);
    const bool timedOut = KlvTestTimedOut() != 0;
    KlvTestOnIdle(nullptr, nullptr);
    KlvSetHelpHandler(help);
    KlvTestClose();
    g_run = nullptr;
    CheckStates(run);
    if (!timedOut)
        FUZZ_CHECK(DefinedResult(run, result), "dialog result " + std::to_string(result));
    return 0;
}
