// Command-line, list-box and menu scenes of render-bench (render_menus.h).
#include "render_menus.h"

#include <string>
#include <vector>

#include "dialogs/klventry.h"
#include "dialogs/klvmenu.h"
#include "windows/klv.h"
#include "windows/klvclass.h"

namespace {

// Module state shared by the scenes: each later scene acts on what an earlier one built, so
// MenuBenchType needs MenuBenchCommandLine first and MenuBenchListDown needs MenuBenchList. The
// field gets a length of 127 (sizeof g_line - 1), and the history is sized by the whole 128.
char g_line[128] = "";
KLVHISTORY g_history{};
KLVENTRYFIELD g_field{};
KLVHANDLE g_commandLine = 0;
KLVSELECTLIST *g_list = nullptr;
KLVLISTBOX g_box{};
KLVHANDLE g_listWindow = 0;
// Holds the item strings past MenuBenchList, since only their c_str() pointers go to
// KlvListFromTexts; each call clears and refills it.
std::vector<std::string> g_texts;
KLVSELECTLIST *g_pullDown = nullptr;
MenuBenchMeasure g_measure = nullptr;
KLVHANDLE g_helper = 0;

// Waits until the open pull-down has painted (nothing else queued), measures,
// and closes it with Esc.
uint32_t HelperProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    // Posting WM_USER again while anything else is queued pushes the measurement back until the
    // pull-down has painted.
    if (message == WM_USER) {
        if (KlvQueuedMsgCount() > 0) {
            KlvPostMsg(window, WM_USER, 0, 0);
            return 0;
        }
        g_measure("open a pull-down menu");
        // Esc goes to whichever window has focus, ending the pull-down so KlvPopupList can return.
        KlvPostMsg(KlvQueryFocus(), WM_CHAR, 0, KLVK_ESCAPE);
        return 0;
    }
    return KlvDefWindowProc(window, message, mp1, mp2);
}

} // namespace

void MenuBenchCommandLine() {
    KlvSetupControlClasses();
    KlvHistoryCreate(&g_history, 10, sizeof g_line);
    KlvSetupEntryField(&g_field, g_line, sizeof g_line - 1, &g_history);
    const KLVWINDOW *d = KlvQueryWindowData(KLVHWND_DESKTOP);
    // Client edges are inclusive: a client of columns 0 to 79 gives a width of 80. On 25 rows the
    // line sits at row 24, the last.
    const int16_t width = static_cast<int16_t>(d->client.right - d->client.left + 1);
    const int16_t height = static_cast<int16_t>(d->client.bottom - d->client.top + 1);
    KLVWINDOW data{};
    KlvSetupWindowData(static_cast<int16_t>(height - 1), 0, 1, width, VISIBLE | COMMANDLINE, 0, ' ',
                       ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr, &data);
    data.control = &g_field;
    g_commandLine = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_ENTRYFIELD, KLVHWND_DESKTOP, KLVHWND_TOP,
                                    &data, nullptr);
    KlvSetFocus(g_commandLine);
    KlvInvalidateWindow(g_commandLine, 1, 0);
    // Each key goes through the entry field on its own, so the scene's bytes include the typed
    // text, not just an empty field.
    for (char c : std::string("ls -l /usr/share"))
        KlvEntryFieldKey(g_commandLine, static_cast<uint8_t>(c));
}

void MenuBenchType() {
    KlvEntryFieldKey(g_commandLine, 'x');
}

void MenuBenchList() {
    g_texts.clear();
    std::vector<const char *> texts;
    for (int i = 0; i < 1000; i++)
        g_texts.push_back("Item " + std::to_string(i));
    for (const std::string &t : g_texts)
        texts.push_back(t.c_str());
    // The null pointer ends the list of 1,000 texts, "Item 0" to "Item 999".
    texts.push_back(nullptr);
    KlvListFromTexts(texts.data(), 0, 1, &g_list);
    g_box = KLVLISTBOX{};
    g_box.list = g_list;
    KLVWINDOW data{};
    KlvSetupWindowData(2, 4, 14, 30,
                       VISIBLE | TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES, 0, ' ', ' ',
                       0, 0, 0, 0, 0, 0, "List", nullptr, &data);
    data.control = &g_box;
    g_listWindow = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_LISTBOX, KLVHWND_DESKTOP, KLVHWND_TOP,
                                   &data, nullptr);
    KlvSendMsg(g_listWindow, WM_SIZE, 0, 0);
    KlvSetFocus(g_listWindow);
    KlvInvalidateWindow(g_listWindow, 1, 0);
}

void MenuBenchListDown() {
    KlvListBoxKey(g_listWindow, KLVK_DOWN);
}

void MenuBenchPullDown(MenuBenchMeasure measure) {
    const char *texts[] = {
        "Open      Ctrl+O", "Save          F2", "Save as", "Print", "Quit", nullptr};
    // Built again on every call; MenuBenchEnd destroys it.
    KlvListFromTexts(texts, 0, 1, &g_pullDown);
    KLVWINDOW data{};
    KlvSetupWindowData(0, 0, 1, 1, 0, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr, &data);
    // The helper has no style flags. Its WM_USER is posted before KlvPopupList, whose own loop
    // dispatches it.
    g_helper = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, KLVHWND_DESKTOP, KLVHWND_BOTTOM, &data,
                               HelperProc);
    g_measure = measure;
    KlvPostMsg(g_helper, WM_USER, 0, 0);
    const KLVPOPUPPOS at{2, 0};
    KlvPopupList(KLVHWND_DESKTOP, g_listWindow, &at, "", 0, KLVPL_MOVEABLE | KLVPL_KEEPROW, 153,
                 163, g_pullDown);
}

// Frees the lists and the history only; the windows are left alone.
void MenuBenchEnd() {
    KlvListDestroy(&g_list);
    KlvListDestroy(&g_pullDown);
    KlvHistoryFree(&g_history);
}
