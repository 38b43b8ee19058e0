// kelvra-demo scenes of the windowing core: a desktop with three overlapping
// frame windows and a modal dialog.
//
// Every key of the core works on it: Tab and Shift+Tab cycle the focus,
// Alt+M moves (Insert switches to sizing, Enter ends), Alt+C changes the
// colour scheme with the arrow keys, F12 minimises, Alt+F10 maximises,
// Alt+F5 restores, the mouse drags a window by its title and sizes it by its
// bottom-right corner, Ctrl+L repaints, Alt+F3 ends. F2 opens the dialog.
#include "demo_windows.h"

#include <cstring>

#include "console/klscreen.h"
#include "demo.h"
#include "output/klprint.h"
#include "windows/klvclass.h"

namespace {

uint32_t g_result = 0;

// The lines of each window (canvas artwork), from its first client row.
const char *const kSavedText[] = {"", " This window keeps the cells",
                                  " under it (SAVEBITS): when it", " goes, they come back.",
                                  nullptr};
const char *const kShadowText[] = {"",
                                   " A window with a shadow two",
                                   " columns to the right and",
                                   " one row down. Its [X]",
                                   " closes the demo.",
                                   nullptr};
const char *const kMoveText[] = {"",
                                 " Drag the title to move me,",
                                 " the bottom-right corner to",
                                 " size me; Alt+M moves with",
                                 " the arrow keys.",
                                 "",
                                 " Tab: next window",
                                 " F2: modal dialog",
                                 " Alt+C: colours  Alt+F3: end",
                                 nullptr};
const char *const kDialogText[] = {"",
                                   " A modal dialog: only it takes",
                                   " keys until it ends.",
                                   "",
                                   " Enter  ends it with result 42",
                                   " F4     ends it with result 1",
                                   " Esc    ends it with result 2",
                                   nullptr};

// The canvas class paints the client (the window's lines), then the frame;
// a partly covered window paints what of it shows, so the windows need
// nothing beyond the default processing.
uint32_t WindowProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    return KlvDefWindowProc(window, message, mp1, mp2);
}

uint32_t DialogProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    return KlvDefDlgProc(window, message, mp1, mp2);
}

DemoDesktop g_demo{};

void OpenDialog(KLVHANDLE desktop) {
    const KLVWINDOW *d = KlvQueryWindowData(desktop);
    if (d == nullptr) return;
    const int width = 40;
    const int height = 10;
    const int clientWidth = d->client.right - d->client.left + 1;
    const int clientHeight = d->client.bottom - d->client.top + 1;
    KLVWINDOW data{};
    KlvSetupWindowData(
        static_cast<int16_t>(clientHeight > height ? (clientHeight - height) / 2 : 0),
        static_cast<int16_t>(clientWidth > width ? (clientWidth - width) / 2 : 0), height, width,
        TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | SAVEBITS | SHADOW | SYNCPAINT |
            MOVEABLE | CLOSEMARK,
        0, ' ', ' ', 0, 0, 0, 0, 0, 0, "Modal dialog", "Enter=42 F4=OK Esc=Cancel", &data);
    data.control = const_cast<char **>(kDialogText);
    KLVHANDLE dialog =
        KlvCreateWindow(desktop, KLVC_CANVAS, desktop, KLVHWND_TOP, &data, DialogProc);
    if (dialog == 0) return;
    KlvSetWindowUShort(dialog, KLVW_ID, 42);
    g_result = KlvDlgBox(desktop, desktop, DialogProc, dialog, 0);
}

// After a keyboard mode (the colours may have changed) everything is painted
// again.
void RepaintAll() {
    KlvInvalidateAll();
}

// The desktop: a shaded client area, its title and its footer, and the key
// of the dialog, which reaches it from every window (keys a window does not
// use go to its owner).
uint32_t DesktopProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    switch (message) {
    case WM_PAINT:
        KlvWinFill(window,
                   static_cast<uint16_t>(0xB0 | KlvSchemeAttribute(KLVCI_DESKTOP_TITLE) << 8));
        return KlvPaintWindow(window, mp1 ? 1 : 0);
    case WM_CHAR:
        if (mp2 == DEMO_DIALOG_KEY) {
            OpenDialog(window);
            return 0;
        }
        break;
    case WM_SETFOOTER:
        // The footer goes back to the desktop's own when a mode ends.
        if (mp1 == 0 && KlvQueryWindowData(window)->footer != nullptr) {
            uint32_t rc = KlvDefWindowProc(window, message, mp1, mp2);
            RepaintAll();
            return rc;
        }
        break;
    default:
        break;
    }
    return KlvDefWindowProc(window, message, mp1, mp2);
}

KLVHANDLE MakeWindow(KLVHANDLE desktop, int16_t row, int16_t column, int16_t rows, int16_t columns,
                     uint32_t style, const char *title, const char *footer,
                     const char *const *lines) {
    KLVWINDOW data{};
    KlvSetupWindowData(row, column, rows, columns, style, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, title,
                       footer, &data);
    data.control = const_cast<char **>(lines);
    return KlvCreateWindow(desktop, KLVC_CANVAS, desktop, KLVHWND_TOP, &data, WindowProc);
}

constexpr uint32_t kFrame =
    TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE | SYNCPAINT;

int WindowsScene(int argc, char **argv) {
    if (argc > 1) {
        KlPrint("%s takes no arguments\n", argv[0]);
        return 207;
    }
    DemoDesktop demo{};
    uint32_t rc = DemoWindowsStart(&demo);
    if (rc == 0) {
        KLVQMSG message;
        while (KlvGetMsg(&message))
            KlvDispatchMsg(&message);
    }
    KlvTerminateDesktop();
    if (rc != 0) {
        KlPrint("The desktop cannot be started (%u)\n", rc);
        return static_cast<int>(rc);
    }
    KlPrint("result %u\n", DemoWindowsResult());
    return 0;
}

} // namespace

uint32_t DemoWindowsStart(DemoDesktop *demo) {
    g_result = 0;
    g_demo = DemoDesktop{};
    KlvSetupControlClasses(); // the canvases paint their lines
    KLVWINDOW data{};
    KlvSetupWindowData(
        0, 0, KlScreenRows(), KlScreenColumns(), KLV_DESKTOP_STYLE | TITLEBORDER | FOOTRBORDER, 0,
        ' ', ' ', 0, 0, 83, 84, 85, 86, "kelvra windows",
        "F2=Dialog Tab=Next Alt+M=Move Alt+C=Colors F12=Min Alt+F10=Max Alt+F3=End", &data);
    g_demo.desktop = KlvInitDesktop(&data, DesktopProc);
    if (g_demo.desktop == 0) return KLVE_HANDLE;
    g_demo.saved = MakeWindow(g_demo.desktop, 1, 2, 8, 32, kFrame | SAVEBITS, "Saved cells",
                              nullptr, kSavedText);
    g_demo.shadow = MakeWindow(g_demo.desktop, 5, 22, 9, 30, kFrame | SHADOW | CLOSEMARK, "Shadow",
                               nullptr, kShadowText);
    // The moveable window saves the cells under its own place and takes
    // them along when it moves.
    g_demo.moveable = MakeWindow(g_demo.desktop, 8, 44, 12, 32, kFrame | MOVEABLE | SAVEBITS,
                                 "Moveable", "Alt+M=Move F12=Min Alt+F10=Max", kMoveText);
    if (g_demo.saved == 0 || g_demo.shadow == 0 || g_demo.moveable == 0) return KLVE_MEMORY;
    KlvInvalidateAll();
    KlvSetFocus(g_demo.moveable);
    *demo = g_demo;
    return 0;
}

uint32_t DemoWindowsResult(void) {
    return g_result;
}

const DemoScene DemoWindowScenes[] = {
    {"windows", "", "a desktop with three windows and a modal dialog (F2); Alt+F3 ends",
     WindowsScene},
    {nullptr, nullptr, nullptr, nullptr},
};
