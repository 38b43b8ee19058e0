// kelvra-demo scenes of menus, lists and entry fields:
//
//   desk        a menu bar, the scroll buffer and a command line under it:
//               echo TEXT, run COMMAND, save FILE, hex FILE, open, quit (menu items too)
//   menu        a menu bar of three headings; the chosen item's value is printed
//   list [N]    a list box of N items with incremental search and marks
//   entry       a dialog of a text field with history and two number fields
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "args/klo.h"
#include "console/klinput.h"
#include "console/klscreen.h"
#include "demo.h"
#include "demo_dialogs.h"
#include "dialogs/klvfiledlg.h"
#include "output/kldump.h"
#include "dialogs/klventry.h"
#include "dialogs/klvhelp.h"
#include "dialogs/klvmenu.h"
#include "dialogs/klvmsgbox.h"
#include "dialogs/klvwidget.h"
#include "fsutil/klcommand.h"
#include "output/kldump.h"
#include "output/klprint.h"
#include "output/klprompt.h"
#include "windows/klv.h"
#include "windows/klvclass.h"
#include "windows/klvscroll.h"

namespace {

// ---- menus shared by the scenes ----------------------------------------------------

KLVLISTITEM *Item(const char *text, uint32_t value, uint16_t hot, uint8_t flags = 0,
                  const char *description = nullptr) {
    // Every field not set below starts as zero because the record comes from calloc. The texts are
    // stored as pointers, not copied, so they must outlive the item; each caller passes string
    // literals. Returns null when the allocation fails, and Pulldown then leaves that item out.
    auto *item = static_cast<KLVLISTITEM *>(calloc(1, sizeof(KLVLISTITEM)));
    if (item == nullptr) return nullptr;
    item->text = const_cast<char *>(text);
    item->description = const_cast<char *>(description);
    item->value = value;
    item->hotKeyPos = hot;
    item->flags = flags;
    return item;
}

// A list that owns its item records; the texts are the program's literals.
KLVSELECTLIST *Pulldown(std::vector<KLVLISTITEM *> items) {
    KLVSELECTLIST *list = nullptr;
    const auto n = static_cast<uint32_t>(items.size());
    // A list with room for all n items. If it cannot be made, every record is freed here, null
    // ones included, because the list would have owned them.
    if (KlvListCreate(n, n, n, KLVLO_ITEMS, 0, nullptr, &list) != 0) {
        for (KLVLISTITEM *item : items)
            free(item);
        return nullptr;
    }
    for (uint32_t i = 0; i < n; i++) {
        // A failed Item is skipped, so that menu just has fewer entries. Complete still reports
        // true in that case, because it only checks the lists.
        if (items[i] == nullptr) continue;
        list->items[list->count++] = items[i];
    }
    return list;
}

// Holds a menu bar's pull-down lists, its heading records and the bar that points at them. The
// destructor frees every list, including one added from outside such as the scheme list of the
// desk.
struct MenuSet {
    std::vector<KLVSELECTLIST *> lists;
    std::vector<KLVMENUHEADING> headings;
    KLVMENUBAR bar{};
    ~MenuSet() {
        for (KLVSELECTLIST *&list : lists)
            KlvListDestroy(&list);
    }
    KLVSELECTLIST *Add(std::vector<KLVLISTITEM *> items) {
        // Add may store a null list when Pulldown fails; callers check Complete before using the
        // lists.
        lists.push_back(Pulldown(std::move(items)));
        return lists.back();
    }
    bool Complete() const {
        for (KLVSELECTLIST *list : lists)
            if (list == nullptr) return false;
        return true;
    }
    // Must run only after the last heading is pushed. Another push_back may move the vector's
    // records and leave bar.headings pointing at the old ones.
    void Finish(const char *text) {
        bar.count = static_cast<uint32_t>(headings.size());
        for (size_t i = 0; i < headings.size(); i++)
            bar.headings[i] = &headings[i];
        bar.text = text;
    }
};

// The idle look of a menu bar: its headings on the top row (a static line);
// a click on a heading opens the bar there.
std::string BarLine(const KLVMENUBAR &bar) {
    // Each heading text is followed by two blanks. HeadingAt uses the same step to find the
    // heading under a column.
    std::string line;
    for (uint32_t i = 0; i < bar.count; i++) {
        line += bar.headings[i]->text;
        line += "  ";
    }
    return line;
}

// The heading under a column of the idle bar line, or 0.
uint8_t HeadingAt(const KLVMENUBAR &bar, int column) {
    // Walks the same layout that BarLine builds. Example: headings "A" and "BC" give "A  BC  ".
    // Column 0 yields A's key, columns 1 and 2 fall in the gap and give 0, and columns 3 and 4
    // give BC's key.
    int x = 0;
    for (uint32_t i = 0; i < bar.count; i++) {
        const int length = static_cast<int>(strlen(bar.headings[i]->text));
        if (column >= x && column < x + length) return bar.headings[i]->selectKey;
        x += length + 2;
    }
    return 0;
}

// State shared by the window procedures, which only receive the message parameters. done ends
// Loop, result is what MenuScene prints, and menu must be set before RunMenu or BarLineProc can
// use the bar.
struct Scene {
    MenuSet *menu = nullptr;
    KLVHANDLE barLine = 0;
    bool done = false;
    int result = 0;
};
// Reset to an empty Scene at the start and end of each scene, so no scene keeps another one's menu
// pointer.
Scene g_scene;

// F10 and the Menu key reach the bar with the first heading closed; a click on
// a heading opens it at once.
uint32_t RunMenu(uint8_t selectKey) {
    const uint32_t flags = selectKey == 0 ? KLVMB_MAIN | KLVMB_NOOPEN : KLVMB_MAIN;
    // Opens the bar of g_scene.menu on the desktop. The heading whose key matches selectKey is
    // opened first.
    return KlvMenuBar(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, selectKey, 0, flags,
                      &g_scene.menu->bar);
}

// The bar line's procedure: a click opens the menu bar on the heading clicked.
uint32_t BarLineProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    // Only a press with the first mouse bit set is handled. A click that lands between headings is
    // swallowed too, because the function returns 0 without posting.
    if (message == WM_BUTTONDOWN && g_scene.menu != nullptr && (KLV_MOUSE_BUTTONS(mp2) & 1) != 0) {
        const uint8_t key = HeadingAt(g_scene.menu->bar, KLV_MOUSE_COLUMN(mp1));
        // The desktop procedure gets this as WM_USER, with the heading key in mp1, and calls
        // RunMenu with it.
        if (key != 0) KlvPostMsg(KLVHWND_DESKTOP, WM_USER, key, 0);
        return 0;
    }
    return KlvDefWindowProc(window, message, mp1, mp2);
}

// The window shows data.text, which points into text's buffer. Both the string and the KLVSTATIC
// therefore have to stay alive as long as the window does. Both scenes keep them as locals until
// after KlvTerminateDesktop.
KLVHANDLE MakeBarLine(const std::string &text, KLVSTATIC &data) {
    data.text = text.c_str();
    KLVWINDOW d{};
    KlvSetupWindowData(0, 0, 1, KlScreenColumns(), VISIBLE | HFOLLOW_ALL, 0, ' ', ' ', 179, 0, 0, 0,
                       0, 0, nullptr, nullptr, &d);
    d.control = &data;
    return KlvCreateWindow(KLVHWND_DESKTOP, KLVC_STATICLINE, KLVHWND_DESKTOP, KLVHWND_TOP, &d,
                           BarLineProc);
}

// ---- menu -------------------------------------------------------------------------------


uint32_t AccelCommand(uint32_t key) {
    // The values are the same as those of the Open, Save and Copy items in BuildMenu. A shortcut
    // key therefore ends the scene exactly as choosing that item would.
    switch (key) {
    case KLVK_CTRL_O:
        return 101;
    case KLVK_F2:
        return 102;
    case KLVK_F5:
        return 201;
    default:
        return 0;
    }
}

void BuildMenu(MenuSet &m) {
    // The separator is marked unavailable, so it cannot be chosen. Its value is 0, which Command
    // would report as no command.
    KLVSELECTLIST *file = m.Add({Item("Open      Ctrl+O", 101, 1, 0, "Open a file"),
                                 Item("Save          F2", 102, 1, 0, "Save the file"),
                                 Item("", 0, 0, KLVIF_SEPARATOR | KLVIF_UNAVAILABLE),
                                 Item("Quit", 103, 1, 0, "End")});
    // Submenu values are added to the value of the item that opens them; they
    // keep clear of the popup's own results 2 (cancelled) and 4.
    KLVSELECTLIST *more = m.Add({Item("Upper case", 10, 1, 0, "Make it upper case"),
                                 Item("Lower case", 20, 1, 0, "Make it lower case")});
    KLVSELECTLIST *edit = m.Add({Item("Copy          F5", 201, 1, 0, "Copy the selection"),
                                 Item("Paste", 202, 1, KLVIF_UNAVAILABLE, "Nothing to paste"),
                                 Item("Convert", 300, 1, KLVIF_SUBMENU, "Change the case")});
    KLVSELECTLIST *help = m.Add({Item("About", 401, 1, 0, "About this scene")});
    // If any list is missing, no headings are built. MenuScene then sees that Complete is false
    // and stops.
    if (!m.Complete()) return;
    // Links Convert to the submenu. As the comment above says, submenu values are added to
    // Convert's 300, so Upper case reports 310 and Lower case reports 320.
    edit->items[2]->submenu = more;
    m.headings.push_back(
        KLVMENUHEADING{0, {}, 'F', const_cast<char *>("Files"), const_cast<char *>("File"), file});
    m.headings.push_back(KLVMENUHEADING{
        0, {}, 'E', const_cast<char *>("Editing"), const_cast<char *>("Edit"), edit});
    m.headings.push_back(
        KLVMENUHEADING{0, {}, 'H', const_cast<char *>("Help"), const_cast<char *>("Help"), help});
    m.Finish("kelvra-demo menu 1.0");
}

// The scene's outcome, printed once the desktop has ended.
void Command(uint32_t value) {
    // Every chosen command ends the scene, since done makes Loop stop after this message.
    g_scene.result = static_cast<int>(value);
    g_scene.done = true;
}

// Receives menu choices as WM_COMMAND with KLVCMD_MENU, bar-line clicks as WM_USER, and keys as
// WM_CHAR. A key it does not handle falls through to the default procedure.
uint32_t MenuDesktopProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    switch (message) {
    case WM_COMMAND:
        if (mp2 == KLVCMD_MENU) Command(static_cast<uint32_t>(mp1));
        return 0;
    case WM_USER:
        RunMenu(static_cast<uint8_t>(mp1));
        return 0;
    case WM_CHAR: {
        const uint32_t key = static_cast<uint32_t>(mp2);
        if (uint32_t value = AccelCommand(key)) {
            Command(value);
            return 0;
        }
        if (key == KLVK_F10 || key == KLVK_MENU) {
            RunMenu(0);
            return 0;
        }
        if (key == KLVK_ESCAPE) {
            g_scene.done = true;
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return KlvDefWindowProc(window, message, mp1, mp2);
}

// The null entry ends the list of lines for the static text window.
const char *const kMenuHelp[] = {
    "F10 or a click reaches the menu bar; Enter opens a pull-down.",
    "Ctrl+O, F2 and F5 choose their items at once.",
    "Esc steps back out; Esc here ends the scene.",
    nullptr,
};

// Stops as soon as a procedure sets done or KlvGetMsg returns false. The return value is always 0.
int Loop() {
    KLVQMSG message;
    while (!g_scene.done && KlvGetMsg(&message))
        KlvDispatchMsg(&message);
    return 0;
}

// The order matters. The menu is checked before g_scene points at it, the desktop must exist
// before the control classes and windows are set up, and the result is printed only after
// KlvTerminateDesktop.
int MenuScene(int argc, char **) {
    if (argc > 1) {
        KlPrint("menu takes no arguments\n");
        return 207;
    }
    MenuSet m;
    BuildMenu(m);
    if (!m.Complete()) {
        KlPrint("menu: out of memory\n");
        return 208;
    }
    g_scene = Scene{&m};
    KLVWINDOW deskData{};
    KlvSetupWindowData(0, 0, KlScreenRows(), KlScreenColumns(), KLV_DESKTOP_STYLE | FOOTRBORDER, 0,
                       ' ', ' ', 0, 0, 0, 0, 85, 86, nullptr,
                       "F10=Menu  Ctrl+O F2 F5=Commands  Esc=End", &deskData);
    if (KlvInitDesktop(&deskData, MenuDesktopProc) == 0) {
        KlPrint("The desktop could not be started\n");
        return 206;
    }
    // Called before the static bar line and the help text are created as control windows.
    KlvSetupControlClasses();
    KLVSTATIC barData{};
    const std::string line = BarLine(m.bar);
    g_scene.barLine = MakeBarLine(line, barData);
    KLVSTATIC helpData{};
    helpData.lines = kMenuHelp;
    KLVWINDOW d{};
    KlvSetupWindowData(3, 2, 3, 70, VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr, &d);
    d.control = &helpData;
    KlvCreateWindow(KLVHWND_DESKTOP, KLVC_STATICTEXT, KLVHWND_DESKTOP, KLVHWND_TOP, &d, nullptr);
    KlvInvalidateAll();
    KlvSetFocus(KLVHWND_DESKTOP);
    Loop();
    KlvTerminateDesktop();
    if (g_scene.result != 0)
        KlPrint("command %d\n", g_scene.result);
    else
        KlPrint("no command\n");
    // m goes out of scope when the function returns, so the global must not keep its address.
    g_scene = Scene{};
    return 0;
}

// ---- desk --------------------------------------------------------------------------------

constexpr uint16_t kCommandLineId = 0x7001;
// Menu values of the desk. Scheme items get kCmdScheme * 100 added, which is 2100, so they stay
// clear of these small values.
constexpr uint32_t kCmdEcho = 11;
constexpr uint32_t kCmdRun = 12;
constexpr uint32_t kCmdSave = 13;
constexpr uint32_t kCmdQuit = 14;
constexpr uint32_t kCmdScheme = 21;

// line is the text buffer the command line edits and that history records. g_desk points at the
// one Desk only while DeskScene runs.
struct Desk {
    char line[256] = "";
    KLVHISTORY history{};
    KLVENTRYFIELD field{};
    KLVHANDLE commandLine = 0;
};
Desk *g_desk = nullptr;

// Resets the scroll offset and cursor as well as the text, so the empty field is shown again from
// its first column. The invalidate makes it repaint.
void ClearCommandLine() {
    g_desk->line[0] = 0;
    g_desk->field.scrollOffset = 0;
    g_desk->field.cursorColumn = 0;
    KlvInvalidateWindow(g_desk->commandLine, 0, 0);
}

// The words after the first one, as the user typed them.
std::string Rest(const std::string &line) {
    // Example: "  run  ls -l". The first word starts at 2, the blank after it is at 5, and the
    // next word starts at 7, giving "ls -l". A line of only blanks, or one with a single word,
    // gives "".
    size_t at = line.find_first_not_of(' ');
    at = line.find(' ', at == std::string::npos ? line.size() : at);
    if (at == std::string::npos) return "";
    at = line.find_first_not_of(' ', at);
    return at == std::string::npos ? "" : line.substr(at);
}

void RunExternal(const std::string &command) {
    KlPrint("%s> %s%s\n", KL_COL(0x0E), command.c_str(), KL_RESET);
    const int32_t status = KlRunCaptured(command.c_str());
    KlPrint("%s(exit status %d)%s\n", KL_COL(0x08), status, KL_RESET);
}

// The desk notes the answer of the library's questions (the message box that
// the console prompts use on a desktop), to tell a refused command from one
// that ran.
KlPromptBoxHandler g_boxBefore = nullptr;
uint32_t g_lastAnswer = 0;
uint32_t NotingBox(KLVHANDLE owner, const char *text, const char *title, uint32_t helpId,
                   uint32_t flags) {
    // Forwards the question to the handler that was installed before. If there was none, the
    // answer is 2.
    g_lastAnswer = g_boxBefore != nullptr ? g_boxBefore(owner, text, title, helpId, flags) : 2;
    return g_lastAnswer;
}

// An untrusted command: the library asks its question in a box first.
void RunAsked(const std::string &command) {
    // If no box appears, the answer stays 0 and the command is reported as not run.
    g_lastAnswer = 0;
    g_boxBefore = KlSetPromptBoxHandler(NotingBox);
    KlPrint("%s> %s%s\n", KL_COL(0x0E), command.c_str(), KL_RESET);
    const int32_t status = KlRunCommand(command.c_str());
    // Puts the previous handler back once the command has returned, so NotingBox only watches this
    // one command.
    KlSetPromptBoxHandler(g_boxBefore);
    KlAbortReset();
    // Only an answer of 6 or 1 counts as the command having run. Any other answer prints "Not
    // run".
    if (g_lastAnswer != 6 && g_lastAnswer != 1)
        KlPrint("Not run: %s\n", command.c_str());
    else
        KlPrint("%s(exit status %d)%s\n", KL_COL(0x08), status, KL_RESET);
}

// Help of the desk: F1 on the command line, the scroll buffer, the menus and
// the desktop.
constexpr uint32_t kDeskHelp = 0x4B440000u;
// Each "#N" line begins a section. The help ids used below are kDeskHelp + 1 for the command line,
// + 2 for the scroll buffer and + 3 for the menus, which line up with sections #1 to #3.
const char *const kDeskHelpLines[] = {
    "#0 kelvra desk",
    "",
    " The desk shows a menu bar, the scroll buffer with everything that was",
    " printed, and a command line. F10 opens the menu, Alt+F3 ends the desk.",
    "",
    "#1 The command line",
    "",
    " Type a command and press Enter:",
    "   echo TEXT             prints the text",
    "   run COMMAND           runs a command through /bin/sh; a command that",
    "                         is not known to be harmless is asked about first",
    "   msg TEXT              a message box",
    "   ask TEXT              a question with Yes, No and Cancel",
    "   prompt TEXT [VALUE]   asks for a value",
    "   help [ID]             the help viewer",
    "   save FILE             saves the scroll buffer into FILE",
    "   quit                  ends the desk",
    " Up and Down bring back earlier commands, F11 lists them.",
    "",
    "#2 The scroll buffer",
    "",
    " Everything the desk prints. Ctrl+Up, Ctrl+Down, Ctrl+PgUp and",
    " Ctrl+PgDn scroll it from the command line.",
    "",
    "#3 The menus",
    "",
    " File saves the scroll buffer or ends the desk, Commands runs the",
    " examples, Schemes chooses the colours.",
    nullptr,
};

// Returns the copy that KlPrintableName writes into a buffer one byte longer than the text.
std::string Printable(const std::string &text) {
    std::vector<char> out(text.size() + 1);
    KlPrintableName(out.data(), out.size(), text.c_str());
    return out.data();
}

// The box commands: msg, ask, prompt and help.
bool BoxCommand(const std::string &verb, const std::vector<std::string> &args) {
    // Every box of these commands can be moved, is centred and uses the lowered look.
    constexpr uint32_t place = KLVMB_MOVEABLE | KLVMB_CENTRED | KLVMB_LOWERED;
    if (verb == "msg" || verb == "ask") {
        if (args.size() < 2) {
            KlPrint("%s: which text? %s TEXT\n", verb.c_str(), verb.c_str());
            return true;
        }
        std::string text;
        // args[0] is the verb. The rest are joined with single blanks, so "msg  a   b" shows "a
        // b".
        for (size_t i = 1; i < args.size(); i++)
            text += (i > 1 ? " " : "") + args[i];
        const bool ask = verb == "ask";
        const uint32_t result = KlvMessageBox(
            KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, text.c_str(), ask ? " Question " : " Message ",
            kDeskHelp + 1, (ask ? KLVMB_YESNOCANCEL : KLVMB_OK) | place);
        KlPrint("result %u\n", result);
        return true;
    }
    if (verb == "prompt") {
        // One or two arguments after the verb. A text with blanks has to be quoted so that it
        // stays one argument.
        if (args.size() < 2 || args.size() > 3) {
            KlPrint("prompt: prompt TEXT [VALUE] (quote a text with blanks)\n");
            return true;
        }
        char value[61] = "";
        // snprintf cuts a longer starting value to the 60 characters that fit, and sizeof value -
        // 1 gives the box the same limit.
        if (args.size() == 3) snprintf(value, sizeof value, "%s", args[2].c_str());
        const uint32_t result = KlvPromptBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr,
                                             args[1].c_str(), " Prompt ", kDeskHelp + 1, place,
                                             sizeof value - 1, value);
        KlPrint("result %u\n", result);
        KlPrint("value %s\n", Printable(value).c_str());
        return true;
    }
    if (verb == "help") {
        uint32_t id = KLV_HELP_SYSTEM;
        if (args.size() > 1) {
            char *end = nullptr;
            // Base 0 takes decimal, a leading 0x for hex, or a leading 0 for octal. "0x10" gives
            // 16. "12x" is refused below because end stops at the x.
            id = static_cast<uint32_t>(strtoul(args[1].c_str(), &end, 0));
            if (end == args[1].c_str() || *end != 0) {
                KlPrint("help: '%s' is no help id\n", Printable(args[1]).c_str());
                return true;
            }
        }
        KlvShowHelp(id);
        return true;
    }
    // False hands the verb back to Execute, which then prints the list of known commands.
    return false;
}

void Execute(const std::string &line) {
    KloLevel *level = nullptr;
    // If the line cannot be parsed, a level that was pushed anyway is popped, so the option stack
    // is left as it was.
    if (KloParseString(line.c_str(), 0, &level) != KLO_OK) {
        KlPrint("Cannot read the command line: %s\n", line.c_str());
        if (level != nullptr) KloPopLevels(0);
        return;
    }
    // Every argument is copied into a std::string before KloPopLevels removes the level they are
    // read from.
    const int count = KloArgumentCount(KLO_CURRENT);
    const std::string verb = count > 0 ? KloArgument(KLO_CURRENT, 0) : "";
    std::vector<std::string> args;
    for (int i = 0; i < count; i++)
        args.emplace_back(KloArgument(KLO_CURRENT, i));
    std::string words;
    for (int i = 1; i < count; i++) {
        if (i > 1) words += ' ';
        words += KloArgument(KLO_CURRENT, i);
    }
    KloPopLevels(0);
    // An empty or blank line does nothing.
    if (verb.empty()) return;
    if (verb == "echo") {
        KlPrint("%s\n", words.c_str());
    } else if (verb == "run") {
        // run takes the text after its verb from the raw line rather than from the parsed words,
        // so the command reaches the shell with its own spacing and quotes.
        const std::string command = Rest(line);
        if (command.empty()) {
            KlPrint("run: which command? run COMMAND\n");
        } else if (KloOptionOn(KLO_FIRST, 'b') || KlCommandTrusted(command.c_str())) {
            RunExternal(command);
        } else {
            RunAsked(command);
        }
    } else if (verb == "save") {
        if (words.empty()) {
            KlPrint("save: which file? save FILE\n");
        } else {
            const uint32_t lines = KlvScrollBufferSave(words.c_str(), 0xFFFFFFFFu, 0);
            KlPrint("Saved %u lines to %s\n", lines, words.c_str());
        }
    } else if (verb == "hex") {
        if (words.empty()) {
            KlPrint("hex: which file? hex FILE\n");
        } else {
            uint32_t written = 0;
            // true asks before any changed sector is written back. The count is printed only when
            // DemoHexEdit returns 0.
            const int rc = DemoHexEdit(words.c_str(), true, &written);
            if (rc == 0) KlPrint("written %u\n", written);
        }
    } else if (verb == "open") {
        char path[KLVFD_PATH_SIZE];
        if (DemoOpenFile(path, sizeof path) == 1) {
            char shown[KLVFD_PATH_SIZE];
            KlPrintableName(shown, sizeof shown, path);
            KlPrint("file %s\n", shown);
        } else {
            KlPrint("cancel\n");
        }
    } else if (verb == "quit") {
        // Only sets done, so Loop stops once this message has been dispatched.
        g_scene.done = true;
    } else if (BoxCommand(verb, args)) {
    } else {
        KlPrint("Unknown command '%s': echo TEXT, run COMMAND, msg TEXT, ask TEXT, "
                "prompt TEXT [VALUE], help [ID], save FILE, hex FILE, open, quit\n",
                verb.c_str());
    }
}

// The menu items run the same text commands as the command line, so both take the same path
// through Execute.
void DeskMenuCommand(uint32_t value) {
    switch (value) {
    case kCmdEcho:
        Execute("echo Hello from the menu");
        break;
    case kCmdRun:
        Execute("run ls");
        break;
    case kCmdSave:
        Execute("save kelvra-desk.txt");
        break;
    case kCmdQuit:
        Execute("quit");
        break;
    default:
        // Scene items carry their list value plus 2100. For example, an item that was 103 in the
        // scheme list arrives as 2203 and selects scheme 3.
        if (value > kCmdScheme * 100) {
            char name[KLV_SCHEME_NAME_SIZE];
            KlvSelectScheme(value - kCmdScheme * 100 - 100, name);
            KlvInvalidateAll();
            KlPrint("Colour scheme: %s\n", name);
        }
        break;
    }
}

// Unlike the menu scene, Escape here only clears the command line and does not end the desk.
uint32_t DeskProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    switch (message) {
    case WM_COMMAND:
        if (mp2 == KLVCMD_MENU) DeskMenuCommand(static_cast<uint32_t>(mp1));
        return 0;
    case WM_USER:
        RunMenu(static_cast<uint8_t>(mp1));
        return 0;
    case WM_CHAR: {
        const uint32_t key = static_cast<uint32_t>(mp2);
        // The command line's Enter arrives here because its window has ENTRYPASSENTER and the id
        // set in DeskScene. The text is copied first, because ClearCommandLine empties
        // g_desk->line.
        if (key == KLVK_ENTER && mp1 == kCommandLineId) {
            const std::string line = g_desk->line;
            ClearCommandLine();
            Execute(line);
            return 0;
        }
        if (key == KLVK_F10 || key == KLVK_MENU) {
            RunMenu(0);
            return 0;
        }
        if (key == KLVK_ESCAPE) {
            ClearCommandLine();
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return KlvDefWindowProc(window, message, mp1, mp2);
}

// Builds the menus, then the desktop, the bar line, the scroll buffer window and the command line,
// in that order. Teardown runs on both paths.
int DeskScene(int argc, char **) {
    if (argc > 1) {
        KlPrint("desk takes no arguments\n");
        return 207;
    }
    MenuSet m;
    KLVSELECTLIST *file = m.Add({Item("Save scroll buffer", kCmdSave, 1, 0,
                                      "save kelvra-desk.txt: the scroll buffer into a file"),
                                 Item("", 0, 0, KLVIF_SEPARATOR | KLVIF_UNAVAILABLE),
                                 Item("Quit", kCmdQuit, 1, 0, "quit: end the program")});
    KLVSELECTLIST *commands =
        m.Add({Item("Echo a greeting", kCmdEcho, 1, 0, "echo Hello from the menu"),
               Item("Run ls", kCmdRun, 1, 0, "run ls: the files of this directory")});
    KLVSELECTLIST *schemes = nullptr;
    KlvSchemeList(&schemes);
    // schemes is destroyed here, and the menu lists are freed by m's destructor.
    if (!m.Complete() || schemes == nullptr) {
        KlvListDestroy(&schemes);
        KlPrint("desk: out of memory\n");
        return 208;
    }
    // Adds the 2100 offset that DeskMenuCommand removes.
    for (uint32_t i = 0; i < schemes->count; i++)
        schemes->items[i]->value += kCmdScheme * 100;
    // Handing the scheme list to m means the MenuSet destructor frees it with the other lists.
    m.lists.push_back(schemes);
    // F1 on a menu item shows the desk's help on its menus.
    for (KLVSELECTLIST *list : {file, commands, schemes})
        for (uint32_t i = 0; i < list->count; i++)
            if (list->items[i] != nullptr) list->items[i]->helpId = kDeskHelp + 3;
    m.headings.push_back(KLVMENUHEADING{
        0, {}, 'F', const_cast<char *>("File: save, quit"), const_cast<char *>("File"), file});
    m.headings.push_back(KLVMENUHEADING{0,
                                        {},
                                        'C',
                                        const_cast<char *>("Commands: echo, run"),
                                        const_cast<char *>("Commands"),
                                        commands});
    m.headings.push_back(KLVMENUHEADING{0,
                                        {},
                                        'S',
                                        const_cast<char *>("The colour schemes"),
                                        const_cast<char *>("Schemes"),
                                        schemes});
    // Called after all three headings are pushed, as Finish requires.
    m.Finish("kelvra desk 1.0");

    Desk desk;
    // A history of 50 entries, each as long as the line buffer.
    if (!KlvHistoryCreate(&desk.history, 50, sizeof desk.line)) {
        KlPrint("desk: out of memory\n");
        return 208;
    }
    g_desk = &desk;
    g_scene = Scene{&m};
    KLVWINDOW deskData{};
    KlvSetupWindowData(0, 0, KlScreenRows(), KlScreenColumns(), KLV_DESKTOP_STYLE | FOOTRBORDER,
                       kDeskHelp, ' ', ' ', 0, 0, 0, 0, 85, 86, nullptr,
                       "F1=Help  F10=Menu  Up/Down=History  F11=History list  Alt+F3=End",
                       &deskData);
    const KLVHANDLE desktop = KlvInitDesktop(&deskData, DeskProc);
    if (desktop == 0) {
        // The history is freed here because the common cleanup further down is not reached on this
        // path.
        KlvHistoryFree(&desk.history);
        KlPrint("The desktop could not be started\n");
        return 206;
    }
    KlvSetupControlClasses();
    KlvRegisterHelp(kDeskHelp, "kelvra desk help", kDeskHelpLines);
    // The child windows are sized from the desktop's client area, not from the screen.
    const KLVWINDOW *d = KlvQueryWindowData(desktop);
    const int16_t width = static_cast<int16_t>(d->client.right - d->client.left + 1);
    const int16_t height = static_cast<int16_t>(d->client.bottom - d->client.top + 1);
    KLVSTATIC barData{};
    const std::string line = BarLine(m.bar);
    g_scene.barLine = MakeBarLine(line, barData);
    KLVWINDOW view{};
    // Row 0 holds the bar line and the last row holds the command line, so the view gets the rows
    // in between. With 25 client rows the view covers rows 1 to 23 and the command line sits on
    // row 24.
    KlvSetupWindowData(1, 0, static_cast<int16_t>(height - 2), width,
                       VISIBLE | HFOLLOW_ALL | VFOLLOW_ALL, kDeskHelp + 2, ' ', ' ', 0, 0, 0, 0, 0,
                       0, nullptr, nullptr, &view);
    KLVHANDLE viewHandle = 0;
    uint32_t rc = KlvOpenScrollBuffer(desktop, desktop, &view, nullptr, 2000, 0, &viewHandle);
    if (rc == 0) {
        // At most 255 characters, which leaves room for the terminating zero in line.
        KlvSetupEntryField(&desk.field, desk.line, sizeof desk.line - 1, &desk.history);
        KLVWINDOW field{};
        KlvSetupWindowData(static_cast<int16_t>(height - 1), 0, 1, width,
                           VISIBLE | ENTRYPASSENTER | COMMANDLINE | HFOLLOW_ALL | VMOVE_ALL,
                           kDeskHelp + 1, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr, &field);
        field.control = &desk.field;
        desk.commandLine =
            KlvCreateWindow(desktop, KLVC_ENTRYFIELD, desktop, KLVHWND_TOP, &field, nullptr);
        // A command line that could not be made is reported with the same path as a failed scroll
        // buffer.
        if (desk.commandLine == 0) rc = 208;
    }
    if (rc == 0) {
        // DeskProc recognises this id on the Enter it gets from the command line.
        KlvSetWindowUShort(desk.commandLine, KLVW_ID, kCommandLineId);
        KlvInvalidateAll();
        KlvSetFocus(desk.commandLine);
        KlPrint("%skelvra desk%s: type a command below and press Enter.\n", KL_COL(0x0B), KL_RESET);
        KlPrint("  echo TEXT     prints the text\n"
                "  run COMMAND   runs a command through /bin/sh, its output lands here\n"
                "  msg TEXT, ask TEXT, prompt TEXT [VALUE], help [ID]: boxes and help\n"
                "  save FILE     saves this scroll buffer into FILE\n"
                "  hex FILE      edits the file's sectors in the hex editor\n"
                "  open          chooses a file in the file dialog\n"
                "  quit          ends the program (or Alt+F3)\n");
        Loop();
    }
    // Runs whether or not the windows were made. g_desk and g_scene are cleared so that they do
    // not point at locals that are about to go away.
    KlvTerminateDesktop();
    KlvHistoryFree(&desk.history);
    g_desk = nullptr;
    g_scene = Scene{};
    if (rc != 0) {
        KlPrint("desk: the windows could not be made (%u)\n", rc);
        return static_cast<int>(rc);
    }
    return 0;
}

// ---- list --------------------------------------------------------------------------------

constexpr long kDefaultItems = 100;
constexpr long kMaxItems = 1000000;

// box is the list box's control data. chosen records whether the list ended with a choice or with
// Escape.
struct ListScene {
    KLVLISTBOX box{};
    bool chosen = false;
};
ListScene *g_list = nullptr;

uint32_t ListOwnerProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    // The notification code is in the high half of mp1. A choice ends the scene as chosen.
    if (message == WM_CONTROL && (mp1 & 0xFFFF0000u) == KLVLN_CHOSEN) {
        g_list->chosen = true;
        g_scene.done = true;
        return 0;
    }
    if (message == WM_CHAR && (mp2 == KLVK_ENTER || mp2 == KLVK_ESCAPE)) {
        g_list->chosen = mp2 == KLVK_ENTER; // an empty list hands its keys on
        g_scene.done = true;
        return 0;
    }
    return KlvDefWindowProc(window, message, mp1, mp2);
}

int ListSceneRun(int argc, char **argv) {
    long count = kDefaultItems;
    // Any argument count of 2 or more enters here. More than one argument sets count to -1 so that
    // the usage line is printed. "list 0" is accepted and gives an empty list, while "list 5x" is
    // refused.
    if (argc > 2 || argc == 2) {
        char *end = nullptr;
        count = argc == 2 ? strtol(argv[1], &end, 10) : -1;
        if (argc > 2 || end == argv[1] || *end != 0 || count < 0 || count > kMaxItems) {
            KlPrint("usage: list [N]  (N items, 0 to %ld)\n", kMaxItems);
            return 207;
        }
    }
    // pointers refers into texts, which stays alive until the function returns. The null entry
    // pushed after the loop ends the array.
    std::vector<std::string> texts(static_cast<size_t>(count));
    std::vector<const char *> pointers;
    pointers.reserve(texts.size() + 1);
    for (long i = 0; i < count; i++) {
        texts[static_cast<size_t>(i)] = "Item " + std::to_string(i);
        pointers.push_back(texts[static_cast<size_t>(i)].c_str());
    }
    pointers.push_back(nullptr);
    KLVSELECTLIST *list = nullptr;
    if (KlvListFromTexts(pointers.data(), 1, 1, &list) != 0) {
        KlPrint("list: out of memory\n");
        return 208;
    }
    // Turns on incremental search, so typing moves to a matching item.
    list->flags |= KLVLB_INCSEARCH;
    ListScene scene;
    scene.box.list = list;
    g_list = &scene;
    g_scene = Scene{};
    if (KlvInitDesktop(nullptr, nullptr) == 0) {
        KlvListDestroy(&list);
        KlPrint("The desktop could not be started\n");
        return 206;
    }
    KlvSetupControlClasses();
    KLVHANDLE view = 0;
    KLVWINDOW viewData{};
    KlvSetupWindowData(0, 0, KlScreenRows(), KlScreenColumns(), VISIBLE | HFOLLOW_ALL | VFOLLOW_ALL,
                       0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr, &viewData);
    // A full-screen scroll buffer behind the frame shows the instruction printed next.
    KlvOpenScrollBuffer(KLVHWND_DESKTOP, KLVHWND_DESKTOP, &viewData, nullptr, 0, 0, &view);
    KlPrint("Type to search; Space marks, Enter ends.\n");
    KLVWINDOW frame{};
    KlvSetupWindowData(2, 10, 18, 40,
                       VISIBLE | TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES, 0, ' ', ' ',
                       0, 0, 0, 0, 0, 0, "List", nullptr, &frame);
    // The frame is the list box's owner, so ListOwnerProc receives the box's notifications and the
    // keys it passes on.
    const KLVHANDLE owner = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, KLVHWND_DESKTOP,
                                            KLVHWND_TOP, &frame, ListOwnerProc);
    char footer[64] = "";
    KLVWINDOW data{};
    // Two rows and two columns smaller than the frame it sits in.
    KlvSetupWindowData(
        0, 0, 16, 38, VISIBLE | TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | COUNTFOOTER,
        0, ' ', ' ', 0, 0, 0, 0, 0, 0, "Items", footer, &data);
    data.control = &scene.box;
    const KLVHANDLE box =
        owner != 0 ? KlvCreateWindow(owner, KLVC_LISTBOX, owner, KLVHWND_TOP, &data, nullptr) : 0;
    if (box != 0) {
        KlvSendMsg(box, WM_SIZE, 0, 0);
        KlvInvalidateAll();
        KlvSetFocus(box);
        Loop();
    }
    KlvTerminateDesktop();
    g_list = nullptr;
    int result = 0;
    if (box == 0) {
        KlPrint("list: the windows could not be made\n");
        result = 208;
    } else {
        // list is still valid here, because it is destroyed only after the results are printed.
        // The chosen index is the top row plus the cursor row, so with top 40 and cursorRow 3 it
        // is 43.
        const uint32_t index = list->top + static_cast<uint32_t>(scene.box.cursorRow);
        if (!scene.chosen)
            KlPrint("cancel\n");
        else if (list->count > 0)
            KlPrint("selected %u\n", index);
        else
            KlPrint("selected none\n");
        std::string marked = "marked";
        if (!scene.chosen) marked.clear();
        // Marks are read for every selectable item. The "marked" line is printed only when the
        // list ended with a choice.
        for (uint32_t i = 0; i < list->selectable; i++)
            if (list->marks != nullptr && list->marks[i] != 0) marked += " " + std::to_string(i);
        if (scene.chosen) KlPrint("%s\n", marked.c_str());
    }
    KlvListDestroy(&list);
    return result;
}

// ---- entry -------------------------------------------------------------------------------

int EntryScene(int argc, char **) {
    if (argc > 1) {
        KlPrint("entry takes no arguments\n");
        return 207;
    }
    // The sizes bound the fields. 60 characters of text, 10 decimal digits (enough for
    // 4294967295), and 8 hex digits (enough for FFFFFFFF), each with a terminating zero.
    char text[61] = "";
    char decimal[11] = "";
    char hex[9] = "";
    // The last argument picks the form, 0 for decimal and 1 for hex, matching the flags passed to
    // KlvParseValue32 below.
    KlvFormatValue32(0, 42, decimal, sizeof decimal, 0, 0);
    KlvFormatValue32(0, 0xFF, hex, sizeof hex, 0, 1);
    KLVHISTORY history{};
    if (!KlvHistoryCreate(&history, 20, sizeof text)) {
        KlPrint("entry: out of memory\n");
        return 208;
    }
    // Each history entry gets a stamp one higher than the one before, in the order the entries are
    // added.
    uint32_t stamp = 1700000000;
    for (const char *t : {"make all", "kelvra", "hello world"})
        KlvHistoryAdd(&history, stamp++, t);
    KLVENTRYFIELD fields[3]{};
    KlvSetupEntryField(&fields[0], text, sizeof text - 1, &history);
    KlvSetupEntryField(&fields[1], decimal, sizeof decimal - 1, nullptr);
    KlvSetupEntryField(&fields[2], hex, sizeof hex - 1, nullptr);
    // Every widget is one row high and always VISIBLE, and the style passed in is added to that.
    const auto widget = [](uint16_t row, uint16_t column, int16_t width, uint32_t style,
                           uint8_t klvClass, int16_t id = 0) {
        KLVWIDGET w{};
        w.row = row;
        w.column = column;
        w.height = 1;
        w.width = width;
        w.style = VISIBLE | style;
        w.klvClass = klvClass;
        w.id = id;
        return w;
    };
    // The layout has labels in column 0 and fields in column 10 on rows 0, 2 and 4, then the OK
    // and Cancel buttons with ids 1 and 2 on row 6.
    KLVWIDGET entries[] = {
        widget(0, 0, 9, DISABLED, KLVC_STATICLINE),
        widget(0, 10, 30, FOCUS_PAINT | ENTRYPASSENTER, KLVC_ENTRYFIELD),
        widget(2, 0, 9, DISABLED, KLVC_STATICLINE),
        widget(2, 10, 12, FOCUS_PAINT | ENTRYPASSENTER, KLVC_ENTRYFIELD),
        widget(4, 0, 9, DISABLED, KLVC_STATICLINE),
        widget(4, 10, 10, FOCUS_PAINT | ENTRYPASSENTER, KLVC_ENTRYFIELD),
        widget(6, 0, 8, FOCUS_PAINT, KLVC_BUTTON, 1),
        widget(6, 12, 10, FOCUS_PAINT, KLVC_BUTTON, 2),
    };
    entries[0].staticLine.text = "Text:";
    entries[1].entryField = &fields[0];
    entries[2].staticLine.text = "Decimal:";
    entries[3].entryField = &fields[1];
    entries[4].staticLine.text = "Hex:";
    entries[5].entryField = &fields[2];
    entries[6].button = {nullptr, "OK"};
    entries[7].button = {nullptr, "Cancel"};
    KLVPOSITION place{};
    // The first member is the number of widgets, which is 8.
    KLVWIDGETTABLE table{sizeof entries / sizeof entries[0], 0, 100, nullptr, &place, entries};
    if (KlvInitDesktop(nullptr, nullptr) == 0) {
        KlvHistoryFree(&history);
        KlPrint("The desktop could not be started\n");
        return 206;
    }
    const uint32_t result = KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, "Entry fields",
                                            KLVWD_MOVEABLE | KLVWD_CENTRED, 1, &table);
    KlvTerminateDesktop();
    KlvHistoryFree(&history);
    // OK, F4, or Enter in a field (which ends the dialog with the field's id).
    const bool ok = result == 1 || result == 101 || result == 103 || result == 105;
    if (!ok) {
        KlPrint("cancel\n");
        return 0;
    }
    uint32_t number = 0;
    uint32_t hexNumber = 0;
    // A parse counts as good only when it returns 1. The last argument matches the 0 and 1 used to
    // format the fields.
    const bool decimalOk = KlvParseValue32(&number, decimal, 0) == 1;
    const bool hexOk = KlvParseValue32(&hexNumber, hex, 1) == 1;
    KlPrint("text %s\n", text);
    if (!decimalOk) KlPrint("decimal: '%s' is not a number from 0 to 4294967295\n", decimal);
    if (!hexOk) KlPrint("hex: '%s' is not a hexadecimal number from 0 to FFFFFFFF\n", hex);
    // The text is printed before a bad number ends the scene with 207.
    if (!decimalOk || !hexOk) return 207;
    KlPrint("decimal %u\n", number);
    KlPrint("hex %X\n", hexNumber);
    return 0;
}

} // namespace

// The all-null entry ends the table.
const DemoScene DemoMenuScenes[] = {
    {"desk", "", "a menu bar, the scroll buffer and a command line: echo, run, save, quit",
     DeskScene},
    {"menu", "", "a menu bar of three headings with a submenu; prints the command chosen",
     MenuScene},
    {"list", "[N]", "a list box of N items (100) with search and marks; Enter ends", ListSceneRun},
    {"entry", "", "a dialog of a text field with history and two number fields", EntryScene},
    {nullptr, nullptr, nullptr, nullptr},
};
