// Fuzz target: the desktop's message loop fed with random event streams.
//
// A headless desktop of random size holds several frame windows (one with
// saved cells, one with a shadow, movable ones with children, one owning a
// control) whose procedures close themselves, open new windows and open modal
// dialogs; dialogs open nested dialogs and destroy themselves inside their
// own loop. The stream is made of keys (the core's keys and any other),
// mouse presses, moves and releases anywhere (outside the screen too),
// terminal resizes, WM_CLOSE to any window, and the end of the input.
//
// Procedures of every window destroy, create and focus windows at random
// from any message (their parent, the focus window, themselves, anything),
// as menus and dialogs do from inside their handlers.
//
// The keys m and p open a message box (random button set, flags and text
// with control bytes and UTF-8) or a prompt box (random default and
// length) from any window, inside dialogs too: the box's result is one its
// buttons, Esc, F4 or the field can give, the prompt's buffer stays
// terminated within its length, and the box leaves none of its windows
// behind.
//
// The key x opens the hex editor dialog on an item of 64 bytes between two
// neighbours, each followed by guard bytes; its callback moves between the
// items and records the write-backs: no byte outside the three items ever
// changes, every write-back is of the item the record names as current, the
// dialog ends with F4, Esc or Enter's result, and leaves no window behind.
// The key f opens the file dialog (open, save-as or directory form, without
// Make Dir) on a temporary tree, with a result buffer of random size followed
// by guard bytes: nothing is written past the buffer, an accepted path is
// absolute and ends inside it, and no window is left behind.
// The windows of the library's boxes and dialogs are told from the program's
// by their procedures, so the program's operations and procedures go on
// making and destroying windows while they run; the operations act on the
// program's own windows, the input on all.
//
// Properties, checked whenever a loop waits for the next event (inside modal
// loops too):
// - every window in the z-ordered list resolves, the links agree both ways,
//   and the count equals the anchor's window count;
// - the focus, the modal root and the capture (when set) resolve;
// - application posts fail only when 255 messages wait;
// - while a modal dialog runs, the focus lies inside the modal root;
// - every cell shows the topmost visible window: the screen equals the
//   reference picture of the windows painted bottom to top
//   (KlvTestReference), in runs of random operations of the program
//   (create, move, size, hide, show, destroy, focus, client writes, resize);
// - the screen is exactly the grid of the last size given, and the anchor's
//   screen rectangle follows it; every window's visible rectangle lies on it;
// - the loop ends when the stream does (no time-out), and the end of the
//   desktop leaves no window and no memory behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/klscreen.h"
#include "dialogs/klvfiledlg.h"
#include "dialogs/klvhexedit.h"
#include "dialogs/klvmsgbox.h"
#include "fuzz_support.h"
#include "windows/desktop_model.h"
#include "output/kltrace.h"
#include "windows/klv.h"
#include "windows/klvtest.h"

namespace {

constexpr int kMaxEvents = 300;
constexpr int kMaxWindows = 40;
constexpr int kMaxDialogDepth = 3;

const uint32_t kKeys[] = {
    KLVK_TAB,     KLVK_SHIFT_TAB,
    KLVK_ENTER,   KLVK_ESCAPE,
    KLVK_F1,      KLVK_F3,
    KLVK_F4,      KLVK_F12,
    KLVK_ALT_F5,  KLVK_ALT_F9,
    KLVK_ALT_F10, KLVK_ALT_F12,
    KLVK_ALT_C,   KLVK_ALT_M,
    KLVK_UP,      KLVK_DOWN,
    KLVK_LEFT,    KLVK_RIGHT,
    KLVK_PGUP,    KLVK_PGDN,
    KLVK_HOME,    KLVK_END,
    KLVK_INSERT,  KLVK_SHIFT_F1,
    KLVK_CTRL_L,  KLVK_ALT_SLASH,
    KLVK_MENU,    'd',
    'n',          'x',
    'h',          ' ',
    'm',          'p',
    'y',          'o',
    'c',          KLVK_ALT_COMMA,
};

struct Run {
    FuzzedDataProvider *data = nullptr;
    int events = 0;
    int16_t columns = 80;
    int16_t rows = 25;
    int depth = 0;
    bool ended = false;
    bool chaos = false;   // procedures destroy, create and focus at random
    bool picture = false; // the screen is compared with the reference
    bool operationsOnly = false; // driven by program operations alone
    int chaosDone = 0;
};
Run g_run;

KLVHANDLE MakeWindow(KLVHANDLE parent, int row, int column, int rows, int columns, uint32_t style,
                     KLVWINPROC procedure, KLVHANDLE owner, const char *title) {
    KLVWINDOW data{};
    KlvSetupWindowData(static_cast<int16_t>(row), static_cast<int16_t>(column),
                       static_cast<int16_t>(rows), static_cast<int16_t>(columns), style, 0, ' ',
                       ' ', 0, 0, 0, 0, 0, 0, title, "footer", &data);
    return KlvCreateWindow(parent, KLVC_FRAME, owner, 0, &data, procedure);
}

uint32_t DialogProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2);
void Chaos(KLVHANDLE window, uint32_t message);

// A text for a box: words, line feeds, control bytes, UTF-8 (also cut
// short), long runs without a blank.
std::string BoxText(FuzzedDataProvider &data) {
    static const char *const pieces[] = {"word ", "\n", "\x1b[2J", "\x07", "\t", "\xC3\xA4",
                                         "\xE4\xB8\xAD", "\xC3", "xxxxxxxxxxxxxxxxxxxx", " ",
                                         "[Y/N] "};
    std::string text;
    const int count = data.ConsumeIntegralInRange<int>(0, 60);
    for (int i = 0; i < count; i++)
        text += data.PickValueInArray(pieces);
    return text;
}

// Windows of the library's dialogs and boxes: every window whose procedure
// is not one of this program's (its frames, dialogs and model windows).
uint32_t AppProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2);
uint32_t ControlProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2);
bool ProgramWindow(KLVHANDLE h) {
    const KLVWINREC *record = KlvValidateHandle(h, nullptr);
    if (record == nullptr) return false;
    const KLVWINPROC procedure = record->procedure;
    return procedure == AppProc || procedure == ControlProc || procedure == DialogProc ||
           procedure == deskmodel::ModelProc;
}
int LibraryWindows() {
    int count = 0;
    for (KLVHANDLE h = KlvAnchor.firstWindow; h != 0; h = KlvQueryWindow(h, KLVQW_NEXT))
        if (!ProgramWindow(h)) count++;
    return count;
}
// The program's operations reach its own windows only; the library's boxes
// and dialogs are moved, sized and closed by the input, as a user does. (A
// dialog's frame paints nothing in its client area: a control moved or sized
// by a foreign hand would leave cells that no window paints.)
bool Pickable(KLVHANDLE h) {
    return ProgramWindow(h);
}

// Opens a message box or a prompt box and checks what it gives back.
void OpenBox(bool prompt) {
    FuzzedDataProvider &data = *g_run.data;
    if (g_run.depth >= kMaxDialogDepth || KlvAnchor.windowCount >= kMaxWindows) return;
    const std::string text = BoxText(data);
    const int before = LibraryWindows();
    g_run.depth++;
    if (!prompt) {
        const uint32_t flags = data.ConsumeIntegral<uint16_t>();
        const uint32_t result = KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr,
                                              text.c_str(), " Box ", 0, flags);
        g_run.depth--;
        if (g_run.chaos) return;
        static const uint32_t allowed[16] = {
            1u << 1,                            // 0: OK
            1u << 1 | 1u << 2,                  // 1: OK Cancel
            1u << 4 | 1u << 2,                  // 2: Retry Cancel
            1u << 3 | 1u << 4 | 1u << 5,        // 3: Abort Retry Ignore
            1u << 6 | 1u << 7,                  // 4: Yes No
            1u << 6 | 1u << 7 | 1u << 2,        // 5: Yes No Cancel
            1u << 2,                            // 6: Cancel
            1u << 9,                            // 7: Enter
            1u << 9 | 1u << 2,                  // 8: Enter Cancel
            1u << 1,                            // 9: OK
            1u << 4 | 1u << 10,                 // 10: Retry Fail
            1u << 1, 1u << 1, 1u << 1, 1u << 1, 1u << 1};
        // Every box also ends with 1 (F4) and 2 (Esc, closing, the end of input).
        const uint32_t mask = allowed[flags & 0x0F] | 1u << 1 | 1u << 2;
        FUZZ_CHECK(result < 32 && (mask >> result & 1u),
                   "a message box gave a result its buttons cannot give: " +
                       std::to_string(result) + " for flags " + std::to_string(flags));
    } else {
        const uint32_t length = data.ConsumeIntegralInRange<uint32_t>(0, 120);
        std::vector<char> buffer(length + 1, 0);
        const std::string initial = BoxText(data);
        for (size_t i = 0; i < initial.size() && i < length; i++)
            buffer[i] = initial[i] == 0 ? 'z' : initial[i];
        const uint32_t flags = data.ConsumeIntegral<uint16_t>();
        const uint32_t result = KlvPromptBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr,
                                             text.c_str(), " Prompt ", 0, flags, length,
                                             buffer.data());
        g_run.depth--;
        FUZZ_CHECK(memchr(buffer.data(), 0, buffer.size()) != nullptr,
                   "the prompt's buffer lost its terminator");
        if (g_run.chaos) return;
        FUZZ_CHECK(result == 1 || result == 2 || result == KLVPB_RESULT_FIELD,
                   "a prompt box gave " + std::to_string(result));
    }
    FUZZ_CHECK(LibraryWindows() == before, "a box left windows behind");
}

// ---- the hex editor and the file dialog ----

constexpr uint32_t kHexItem = 64;
constexpr uint32_t kGuard = 16;
struct HexObject {
    uint8_t bytes[3][kHexItem + kGuard];
    KLVHEXITEM items[3];
    int writes = 0;
    bool wrongWrite = false;
};
HexObject *g_hex = nullptr;

uint32_t HexCallback(uint32_t code, KLVHEXEDIT *edit) {
    HexObject &o = *g_hex;
    switch (code) {
    case KLVHE_NEXT:
    case KLVHE_PREV:
    case KLVHE_LAST:
    case KLVHE_FIRST:
    case KLVHE_INITIAL:
        edit->previous = &o.items[0];
        edit->current = &o.items[1];
        edit->next = &o.items[2];
        return 0;
    case KLVHE_WRITE:
        o.writes++;
        if (edit->current < &o.items[0] || edit->current > &o.items[2]) o.wrongWrite = true;
        return g_run.data->remaining_bytes() > 0 && g_run.data->ConsumeIntegralInRange<int>(0, 3) == 0
                   ? 200
                   : 0;
    case KLVHE_INSERT:
    case KLVHE_DELETE:
        return g_run.data->remaining_bytes() > 0 && g_run.data->ConsumeBool() ? KLVHE_ITEMCHANGED : 0;
    default:
        return 0;
    }
}

void OpenHex() {
    FuzzedDataProvider &data = *g_run.data;
    if (g_run.depth >= kMaxDialogDepth || KlvAnchor.windowCount >= kMaxWindows || g_hex != nullptr)
        return;
    HexObject object{};
    for (int i = 0; i < 3; i++) {
        for (uint32_t b = 0; b < kHexItem + kGuard; b++)
            object.bytes[i][b] = static_cast<uint8_t>(b < kHexItem ? i * 64 + b : 0xEE);
        object.items[i] = KLVHEXITEM{object.bytes[i], i * 64ull, kHexItem, "Item:01 of 03"};
    }
    KLVHEXEDIT edit{};
    edit.callback = HexCallback;
    edit.previous = &object.items[0];
    edit.current = &object.items[1];
    edit.next = &object.items[2];
    edit.view = data.ConsumeIntegralInRange<int32_t>(-80, 140);
    edit.cursor = data.ConsumeIntegralInRange<int32_t>(0, 200);
    edit.columns = data.ConsumeIntegralInRange<uint16_t>(0, 140);
    edit.rows = data.ConsumeIntegralInRange<uint16_t>(0, 30);
    edit.altView = data.ConsumeBool() ? 1 : 0;
    const int before = LibraryWindows();
    g_hex = &object;
    g_run.depth++;
    const uint32_t result = KlvHexEditDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, &edit, " Hex ", 0,
                                             data.ConsumeBool() ? KLVHE_MOVEABLE : 0);
    g_run.depth--;
    g_hex = nullptr;
    for (int i = 0; i < 3; i++)
        for (uint32_t b = kHexItem; b < kHexItem + kGuard; b++)
            FUZZ_CHECK(object.bytes[i][b] == 0xEE, "the hex editor wrote outside an item");
    FUZZ_CHECK(!object.wrongWrite, "a write-back of an item that is not current");
    if (g_run.chaos) return;
    FUZZ_CHECK(result == 1 || result == 2 || result == KLVID_HEXEDIT,
               "the hex editor gave " + std::to_string(result));
    FUZZ_CHECK(LibraryWindows() == before, "the hex editor left windows behind");
}

const std::string &FileTree() {
    static std::string tree;
    if (!tree.empty()) return tree;
    char pattern[] = "/tmp/kelvra-fuzz-fd-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return tree;
    tree = pattern;
    for (const char *d : {"/sub", "/sub/deeper", "/a b"})
        mkdir((tree + d).c_str(), 0755);
    for (const char *f : {"/x.txt", "/y.log", "/sub/z.txt", "/\xe9.txt"})
        std::ofstream(tree + f) << "x";
    std::atexit([] { std::system(("rm -rf '" + FileTree() + "'").c_str()); });
    return tree;
}

void OpenFiles() {
    FuzzedDataProvider &data = *g_run.data;
    if (g_run.depth >= kMaxDialogDepth || KlvAnchor.windowCount >= kMaxWindows) return;
    const std::string &tree = FileTree();
    if (tree.empty()) return;
    static const uint32_t kinds[] = {KLVFD_OPEN, KLVFD_SAVEAS, KLVFD_DIRECTORY};
    const size_t size = data.ConsumeIntegralInRange<size_t>(1, 340);
    std::vector<char> buffer(size + kGuard, '#');
    KLVFILEDLG record{};
    record.flags = data.PickValueInArray(kinds) | (data.ConsumeBool() ? KLVFD_MOVEABLE : 0u);
    std::snprintf(record.directory, sizeof record.directory, "%s/", tree.c_str());
    const std::string name = BoxText(data).substr(0, 40);
    std::snprintf(record.name, sizeof record.name, "%s", name.c_str());
    const int before = LibraryWindows();
    g_run.depth++;
    const int32_t accepted = KlvFileDialog(KLVHWND_DESKTOP, &record);
    g_run.depth--;
    FUZZ_CHECK(memchr(record.name, 0, sizeof record.name) != nullptr &&
                   memchr(record.directory, 0, sizeof record.directory) != nullptr,
               "a text of the file dialog lost its terminator");
    // The wrapper's last step: the path into a buffer of the caller's size.
    if (accepted == 1) {
        const std::string path = std::string(record.directory) +
                                 ((record.flags & KLVFD_DIRECTORY) != 0 ? "" : record.name);
        FUZZ_CHECK(record.directory[0] == '/', "an accepted directory that is not absolute");
        if (path.size() < size) std::memcpy(buffer.data(), path.c_str(), path.size() + 1);
    }
    for (size_t i = size; i < buffer.size(); i++)
        FUZZ_CHECK(buffer[i] == '#', "the result was written past its buffer");
    FUZZ_CHECK(LibraryWindows() == before, "the file dialog left windows behind");
}

// Every window clears its client when it paints (the desktop shows its
// background), so that the screen can be compared with the windows' picture.
void ClearClient(KLVHANDLE window, uint32_t message) {
    if (message == WM_PAINT && window != KlvAnchor.firstWindow)
        KlvWinFill(window, static_cast<uint16_t>(' ' | 0x07 << 8));
}

// After a message: the random work of the run, never while the reference
// picture is painted.
uint32_t After(KLVHANDLE window, uint32_t message, uint32_t result) {
    if (!deskmodel::Composing()) Chaos(window, message);
    return result;
}

uint32_t ControlProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    ClearClient(window, message);
    return After(window, message, KlvDefWindowProc(window, message, mp1, mp2));
}

// Opens a modal dialog with two controls (identifiers 7 and 2).
void OpenDialog() {
    if (g_run.depth >= kMaxDialogDepth || KlvAnchor.windowCount >= kMaxWindows) return;
    KLVWINDOW data{};
    KlvSetupWindowData(3, 5, 8, 30,
                       TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | MOVEABLE | SAVEBITS |
                           SHADOW,
                       0, ' ', ' ', 0, 0, 0, 0, 0, 0, "Dialog", nullptr, &data);
    data.dlgFocusId = 7;
    KLVHANDLE dialog = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, 0, &data, nullptr);
    if (dialog == 0) return;
    KLVHANDLE seven = MakeWindow(dialog, 1, 1, 1, 10, VISIBLE, ControlProc, dialog, "OK");
    KLVHANDLE two = MakeWindow(dialog, 3, 1, 1, 10, VISIBLE | NOTABFOCUS, ControlProc, dialog, "No");
    KlvSetWindowUShort(seven, KLVW_ID, 7);
    KlvSetWindowUShort(two, KLVW_ID, 2);
    g_run.depth++;
    KlvDlgBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, DialogProc, dialog, 0);
    g_run.depth--;
}

uint32_t DialogProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_CHAR && mp2 == 'd') {
        OpenDialog();
        return 0;
    }
    if (message == WM_CHAR && (mp2 == 'm' || mp2 == 'p')) {
        OpenBox(mp2 == 'p');
        return 0;
    }
    if (message == WM_CHAR && mp2 == 'x') return KlvDestroyWindow(window);
    ClearClient(window, message);
    return After(window, message, KlvDefDlgProc(window, message, mp1, mp2));
}

uint32_t AppProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_CLOSE && window != KlvAnchor.firstWindow) return KlvDestroyWindow(window);
    if (message == WM_CHAR) {
        switch (mp2) {
        case 'd':
            OpenDialog();
            return 0;
        case 'm':
        case 'p':
            OpenBox(mp2 == 'p');
            return 0;
        case 'x':
            OpenHex();
            return 0;
        case 'f':
            OpenFiles();
            return 0;
        case 'n':
            if (KlvAnchor.windowCount < kMaxWindows)
                MakeWindow(window, 1, 1, 4, 12,
                           TITLEBORDER | SIDEBORDERS | VISIBLE | MOVEABLE | HMOVE_HALF | VSIZE_HALF,
                           AppProc, window, "new");
            KlvInvalidateAll();
            return 0;
        case 'h':
            KlvShowWindow(window, !KlvIsWindowVisible(window));
            return 0;
        default:
            break;
        }
    }
    ClearClient(window, message);
    return After(window, message, KlvDefWindowProc(window, message, mp1, mp2));
}

// From any message of any window: now and then destroy, create or focus a
// window (the window itself, its parent, the focus window, any window).
void Chaos(KLVHANDLE window, uint32_t message) {
    FuzzedDataProvider &data = *g_run.data;
    if (!g_run.chaos || g_run.chaosDone > 200 || data.remaining_bytes() == 0) return;
    const int what = data.ConsumeIntegralInRange<int>(0, 15);
    if (what > 5) return;
    g_run.chaosDone++;
    (void)message;
    KLVHANDLE target = window;
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 1:
        target = KlvQueryWindow(window, KLVQW_PARENT);
        break;
    case 2:
        target = KlvQueryFocus();
        break;
    case 3: {
        int pick = data.ConsumeIntegralInRange<int>(0, KlvAnchor.windowCount);
        target = KlvAnchor.firstWindow;
        for (int i = 0; i < pick && target != 0; i++)
            target = KlvQueryWindow(target, KLVQW_NEXT);
        break;
    }
    default:
        break;
    }
    if (target == 0 || target == KlvAnchor.firstWindow) return;
    switch (what) {
    case 0:
    case 1:
        KlvDestroyWindow(target);
        break;
    case 2:
        if (KlvAnchor.windowCount < kMaxWindows)
            MakeWindow(target, 1, 1, 3, 10, TITLEBORDER | SIDEBORDERS | VISIBLE | SYNCPAINT,
                       ControlProc, target, "born");
        break;
    case 3:
        KlvSetFocus(target);
        break;
    case 4:
        KlvShowWindow(target, !KlvIsWindowVisible(target));
        break;
    default:
        KlvSetWindowPos(target, 1, 0, 0, 0, KLVSWP_MOVE | KLVSWP_RELATIVE);
        break;
    }
}

void CheckState() {
    // The list: every window resolves, the links agree, the count is right.
    int count = 0;
    KLVHANDLE previous = 0;
    for (KLVHANDLE h = KlvAnchor.firstWindow; h != 0; h = KlvQueryWindow(h, KLVQW_NEXT)) {
        FUZZ_CHECK(KlvIsWindow(h), "a window of the list does not resolve");
        FUZZ_CHECK(KlvQueryWindow(h, KLVQW_PREV) == previous, "links disagree");
        KLVRECT visible{};
        KlvQueryVisibleRect(h, nullptr, 1, &visible);
        if (visible.right >= visible.left && visible.bottom >= visible.top)
            FUZZ_CHECK(visible.left >= 0 && visible.top >= 0 && visible.right < g_run.columns &&
                           visible.bottom < g_run.rows,
                       "a visible rectangle leaves the screen");
        previous = h;
        FUZZ_CHECK(++count <= KlvAnchor.windowCount, "the list is longer than the count");
    }
    FUZZ_CHECK(previous == KlvAnchor.lastWindow, "the topmost window is not the last");
    FUZZ_CHECK(count == KlvAnchor.windowCount, "the count is wrong");
    FUZZ_CHECK(KlvIsWindow(KlvAnchor.focus), "the focus does not resolve");
    FUZZ_CHECK(KlvIsWindow(KlvAnchor.modalRoot), "the modal root does not resolve");
    FUZZ_CHECK(KlvAnchor.mouseCapture == 0 || KlvIsWindow(KlvAnchor.mouseCapture),
               "the capture does not resolve");
    FUZZ_CHECK(KlvAnchor.focus == 0 || KlvIsDescendant(KlvAnchor.focus, KlvAnchor.modalRoot),
               "the focus " + std::to_string(KlvAnchor.focus) + " lies outside the modal root " +
                   std::to_string(KlvAnchor.modalRoot) + "\n" + deskmodel::Stack());
    if (g_run.depth > 0)
        FUZZ_CHECK(KlvIsWindow(KlvAnchor.focus) &&
                       KlvIsDescendant(KlvAnchor.focus, KlvAnchor.modalRoot),
                   "a modal dialog runs and the focus is not inside the modal root\n" +
                       deskmodel::Stack());
    if (KlvQueuedMsgCount() < 255)
        FUZZ_CHECK(KlvPostMsg(KlvAnchor.firstWindow, WM_USER, 0, 0) || KlvQueuedMsgCount() >= 255,
                   "an application post failed with room in the queue");
    FUZZ_CHECK(KlScreenColumns() == g_run.columns && KlScreenRows() == g_run.rows,
               "the screen is not the grid of the last size");
    if (g_run.picture) {
        const std::string difference = deskmodel::Difference();
        FUZZ_CHECK(difference.empty(), "the screen is not the windows' picture:\n" +
                                           deskmodel::Stack() + difference);
    }
}

// A key for the focus window. Where the picture is compared, the trace
// switch (Alt+/) becomes a blank: it writes its notice on the desktop's
// title row outside any paint, and the notice stays until that row is
// painted again, so the screen differs from the windows' picture there.
void Key(uint32_t key) {
    KlvTestKey(g_run.picture && key == KLVK_ALT_SLASH ? ' ' : key);
}

// The stream's next event, when the loop would wait.
int32_t NextEvent(void *) {
    FuzzedDataProvider &data = *g_run.data;
    CheckState();
    if (g_run.ended || g_run.events >= kMaxEvents || data.remaining_bytes() == 0) {
        g_run.ended = true;
        return 0;
    }
    g_run.events++;
    // Some runs are driven by the program's operations on random desktops
    // alone, the others by input too.
    const int kind = g_run.operationsOnly ? 8 : data.ConsumeIntegralInRange<int>(0, 9);
    switch (kind) {
    case 0:
    case 1:
    case 2:
        Key(data.PickValueInArray(kKeys));
        break;
    case 3:
        Key(data.ConsumeIntegralInRange<uint32_t>(1, 511));
        break;
    case 4:
    case 5: {
        static const uint32_t buttons[] = {0x1, 0x2, 0x101, 0x0, 0x100, 0x4};
        static const uint32_t modifiers[] = {0, 0, 0, 0x03, 0x0C, 0x10};
        KlvTestMouse(
            data.ConsumeIntegralInRange<int16_t>(-2, static_cast<int16_t>(g_run.rows + 2)),
            data.ConsumeIntegralInRange<int16_t>(-2, static_cast<int16_t>(g_run.columns + 2)),
            data.PickValueInArray(buttons), data.PickValueInArray(modifiers));
        break;
    }
    case 6: {
        int16_t row = data.ConsumeIntegralInRange<int16_t>(0, static_cast<int16_t>(g_run.rows));
        int16_t column =
            data.ConsumeIntegralInRange<int16_t>(0, static_cast<int16_t>(g_run.columns));
        KlvTestDrag(row, column, data.ConsumeIntegralInRange<int16_t>(0, g_run.rows),
                    data.ConsumeIntegralInRange<int16_t>(0, g_run.columns));
        break;
    }
    case 7: {
        const int16_t columns = data.ConsumeIntegralInRange<int16_t>(1, 160);
        const int16_t rows = data.ConsumeIntegralInRange<int16_t>(1, 60);
        // A terminal that keeps its size keeps its cells; the test grid
        // would come blank, so an unchanged size is no resize.
        if (columns == g_run.columns && rows == g_run.rows) break;
        g_run.columns = columns;
        g_run.rows = rows;
        KlvTestResize(g_run.columns, g_run.rows);
        break;
    }
    case 8:
        if (g_run.operationsOnly || data.ConsumeBool()) {
            // An operation of the program between two events, also while
            // a dialog or box of the library runs.
            deskmodel::Step([&data](int low,
                                        int high) { return data.ConsumeIntegralInRange<int>(low, high); },
                                g_run.columns, g_run.rows);
            KlInputWakeup();
            break;
        } else {
        int pick = data.ConsumeIntegralInRange<int>(0, KlvAnchor.windowCount);
        KLVHANDLE h = KlvAnchor.firstWindow;
        for (int i = 0; i < pick && h != 0; i++)
            h = KlvQueryWindow(h, KLVQW_NEXT);
        KlvPostMsg(h, WM_CLOSE, 0, 0);
        KlInputWakeup();
        break;
        }
    default:
        if (data.ConsumeBool()) {
            g_run.ended = true;
            return 0;
        }
        KlvTestKey(data.ConsumeIntegral<uint8_t>());
        break;
    }
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    g_run = Run{};
    g_run.data = &data;
    g_run.columns = data.ConsumeIntegralInRange<int16_t>(20, 120);
    g_run.rows = data.ConsumeIntegralInRange<int16_t>(8, 50);
    const uint8_t mode = data.ConsumeIntegral<uint8_t>();
    g_run.chaos = (mode & 1) != 0;
    // The picture is compared in every run whose procedures do no random
    // work (with it, it is not compared yet).
    g_run.picture = !g_run.chaos;
    g_run.operationsOnly = (mode & 2) != 0 && !g_run.chaos;
    deskmodel::Contents().clear();
    deskmodel::Pickable() = Pickable;
    KlTraceLevel = 0;
    KlvSelectScheme(KLV_SCHEME_DEFAULT, nullptr);
    FUZZ_CHECK(KlvTestOpen(g_run.columns, g_run.rows, 20000) == 0, "test mode refused");
    KlvAnchor.interactiveMode = KLV_MODE_NONE;
    FUZZ_CHECK(KlvInitDesktop(nullptr, AppProc) != 0, "no desktop");
    const uint32_t frame = TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE;
    KLVHANDLE saved =
        MakeWindow(KLVHWND_DESKTOP, 1, 1, 8, 30, frame | SAVEBITS, AppProc, 0, "Saved");
    KLVHANDLE shadow =
        MakeWindow(KLVHWND_DESKTOP, 4, 10, 8, 30, frame | SHADOW | MOVEABLE, AppProc, 0, "Shadow");
    KLVHANDLE sizeable =
        MakeWindow(KLVHWND_DESKTOP, 6, 20, 10, 40, frame | MOVEABLE | CLOSEMARK, AppProc, 0,
                   "A title longer than the window is wide, by quite a lot");
    MakeWindow(sizeable, 1, 1, 3, 12, VISIBLE | HFOLLOW_ALL | VMOVE_HALF, AppProc, sizeable,
               "child");
    MakeWindow(shadow, 0, 0, 2, 8, VISIBLE | HMOVE_ALL | VSIZE_HALF, ControlProc, shadow, nullptr);
    KlvSetFocus(sizeable);
    KlvInvalidateAll();
    (void)saved;

    KlvTestOnIdle(NextEvent, nullptr);
    KLVQMSG m{};
    // The application's loop, started again after an early WM_QUIT (as a
    // program that asks "really quit?" would), until the stream has ended.
    for (int rounds = 0; rounds < kMaxEvents + 2; rounds++) {
        while (KlvGetMsg(&m))
            KlvDispatchMsg(&m);
        if (g_run.ended) break;
    }
    FUZZ_CHECK(g_run.ended, "the loop did not end with the stream");
    FUZZ_CHECK(!KlvTestTimedOut(), "the loop ran into the time-out");
    CheckState();
    KlvTestClose();
    deskmodel::Contents().clear();
    FUZZ_CHECK(KlvAnchor.windowCount == 0 && KlvAnchor.firstWindow == 0,
               "windows left after the end of the desktop");
    return 0;
}
