// Messages and dispatch: the one queue, sending and posting, turning input
// events into messages, key translation tables, the modal dialog loop, the
// hook registry and the debug texts.
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "console/klinput.h"
#include "console/klscreen.h"
#include "output/klprint.h"
#include "output/kltrace.h"
#include "windows/klvclass.h"
#include "windows/klvcore.h"

namespace {

struct Queue {
    std::array<KLVQMSG, KLV_QUEUE_SIZE> slots{};
    uint32_t read = 0;
    uint32_t write = 0;
};

Queue &TheQueue() {
    static Queue queue;
    return queue;
}

std::array<KLVHANDLE, KLV_HOOK_COUNT> g_hooks{};

constexpr uint32_t kButtonBits = 0x07;
constexpr uint32_t kMovedWhileDown = 0x100;

bool QueueEmpty() {
    const Queue &q = TheQueue();
    return q.read == q.write;
}

// The window under a point that takes mouse input: the topmost showing
// window (visible with all its ancestors) whose outer rectangle holds it.
KLVHANDLE MouseTarget(int16_t row, int16_t column) {
    KLVHANDLE found = 0;
    for (KLVWINREC *r = klv::Desktop(); r != nullptr; r = klv::Above(r))
        if (KlvPointInRect(row, column, &r->data->outer) && KlvIsWindowVisible(r->handle))
            found = r->handle;
    return found;
}

// After a terminal resize: the anchor's screen, the desktop and the windows
// that follow it take the new size, and everything is painted anew.
void FollowScreenSize() {
    if (!klv::DesktopActive()) return;
    const int16_t columns = KlScreenColumns();
    const int16_t rows = KlScreenRows();
    KLVRECT &screen = KlvAnchor.screen;
    const int16_t deltaColumns = static_cast<int16_t>(columns - (screen.right + 1));
    const int16_t deltaRows = static_cast<int16_t>(rows - (screen.bottom + 1));
    if (deltaColumns == 0 && deltaRows == 0) return;
    screen = {0, 0, static_cast<int16_t>(columns - 1), static_cast<int16_t>(rows - 1)};
    KLVWINREC *desktop = klv::Desktop();
    const KLVRECT &outer = desktop->data->outer;
    KlvSetWindowPos(desktop->handle, 0, 0,
                    static_cast<int16_t>(outer.right - outer.left + 1 + deltaColumns),
                    static_cast<int16_t>(outer.bottom - outer.top + 1 + deltaRows), KLVSWP_SIZE);
    KlvInvalidateAll();
    KlScreenRepaint();
}

// The next input event, or false at the end of input (or of a test script).
bool NextEvent(KlInputEvent &event) {
    klv::TestHooks &test = klv::Test();
    for (;;) {
        if (KlInputPending()) {
            KlGetInputEvent(&event); // an Esc also sets the abort flag
            return true;
        }
        if (test.active) {
            if (test.deadlineMs != 0 && klv::NowMs() > test.deadlineMs) {
                test.timedOut = true;
                return false;
            }
            if (test.inputEnded) return false;
            if (test.idle != nullptr && test.idle(test.user)) continue;
            return false;
        }
        // Without a reader (it could not start) nothing will ever come.
        if (KlInputClosed() || !klv::ReaderStarted()) return false;
        KlGetInputEvent(&event); // flushes the screen before it waits
        return true;
    }
}

// Key-name table.
struct KeyName {
    uint16_t key;
    const char *name;
};

constexpr KeyName kKeyNames[] = {
    {1, "c_A"},           {2, "c_B"},           {3, "c_C"},           {4, "c_D"},
    {5, "c_E"},           {6, "c_F"},           {7, "c_G"},           {8, "k_BACKSPACE"},
    {9, "k_TAB"},         {10, "c_ENTER"},      {11, "c_K"},          {12, "c_L"},
    {13, "k_ENTER"},      {14, "c_N"},          {15, "c_O"},          {16, "c_P"},
    {17, "c_Q"},          {18, "c_R"},          {19, "c_S"},          {20, "c_T"},
    {21, "c_U"},          {22, "c_V"},          {23, "c_W"},          {24, "c_X"},
    {25, "c_Y"},          {26, "c_Z"},          {27, "k_ESCAPE"},     {28, "c_BACKSLASH"},
    {29, "c_RBRACKET"},   {30, "c_6"},          {31, "c_MINUS"},      {96, "k_BACKQUOTE"},
    {127, "c_BACKSP"},    {259, "c_2"},         {270, "a_BACKSP"},    {271, "s_TAB"},
    {272, "a_Q"},         {273, "a_W"},         {274, "a_E"},         {275, "a_R"},
    {276, "a_T"},         {277, "a_Y"},         {278, "a_U"},         {279, "a_I"},
    {280, "a_O"},         {281, "a_P"},         {282, "a_LBRACKET"},  {283, "a_RBRACKET"},
    {284, "a_ENTER"},     {286, "a_A"},         {287, "a_S"},         {288, "a_D"},
    {289, "a_F"},         {290, "a_G"},         {291, "a_H"},         {292, "a_J"},
    {293, "a_K"},         {294, "a_L"},         {295, "a_SEMICOLON"}, {296, "a_QUOTE"},
    {297, "a_BACKQUOTE"}, {299, "a_BACKSLASH"}, {300, "a_Z"},         {301, "a_X"},
    {302, "a_C"},         {303, "a_V"},         {304, "a_B"},         {305, "a_N"},
    {306, "a_M"},         {307, "a_COMMA"},     {308, "a_DOT"},       {309, "a_SLASH"},
    {315, "k_F1"},        {316, "k_F2"},        {317, "k_F3"},        {318, "k_F4"},
    {319, "k_F5"},        {320, "k_F6"},        {321, "k_F7"},        {322, "k_F8"},
    {323, "k_F9"},        {324, "k_F10"},       {327, "k_HOME"},      {328, "k_UP"},
    {329, "k_PGUP"},      {331, "k_LEFT"},      {333, "k_RIGHT"},     {335, "k_END"},
    {336, "k_DOWN"},      {337, "k_PGDN"},      {338, "k_INSERT"},    {339, "k_DELETE"},
    {340, "s_F1"},        {341, "s_F2"},        {342, "s_F3"},        {343, "s_F4"},
    {344, "s_F5"},        {345, "s_F6"},        {346, "s_F7"},        {347, "s_F8"},
    {348, "s_F9"},        {349, "s_F10"},       {350, "c_F1"},        {351, "c_F2"},
    {352, "c_F3"},        {353, "c_F4"},        {354, "c_F5"},        {355, "c_F6"},
    {356, "c_F7"},        {357, "c_F8"},        {358, "c_F9"},        {359, "c_F10"},
    {360, "a_F1"},        {361, "a_F2"},        {362, "a_F3"},        {363, "a_F4"},
    {364, "a_F5"},        {365, "a_F6"},        {366, "a_F7"},        {367, "a_F8"},
    {368, "a_F9"},        {369, "a_F10"},       {371, "c_LEFT"},      {372, "c_RIGHT"},
    {373, "c_END"},       {374, "c_PGDN"},      {375, "c_HOME"},      {376, "a_1"},
    {377, "a_2"},         {378, "a_3"},         {379, "a_4"},         {380, "a_5"},
    {381, "a_6"},         {382, "a_7"},         {383, "a_8"},         {384, "a_9"},
    {385, "a_0"},         {386, "a_MINUS"},     {387, "a_EQUAL"},     {388, "c_PGUP"},
    {389, "k_F11"},       {390, "k_F12"},       {391, "s_F11"},       {392, "s_F12"},
    {393, "c_F11"},       {394, "c_F12"},       {395, "a_F11"},       {396, "a_F12"},
    {397, "c_UP"},        {401, "c_DOWN"},      {402, "c_INSERT"},    {403, "c_DELETE"},
    {404, "c_TAB"},       {407, "a_HOME"},      {408, "a_UP"},        {409, "a_PGUP"},
    {411, "a_LEFT"},      {413, "a_RIGHT"},     {415, "a_END"},       {416, "a_DOWN"},
    {417, "a_PGDN"},      {418, "a_INSERT"},    {419, "a_DELETE"},    {492, "L-Win"},
    {493, "R-Win"},       {494, "Menu"},        {501, "Find"},
};
static_assert(std::size(kKeyNames) == 167);

constexpr const char *kMessageNames[] = {
    "WM_CREATE",       "WM_DESTROY",   "WM_CHAR",      "WM_COMMAND",    "WM_CLOSE",
    "WM_QUIT",         "WM_HELP",      "WM_BORDER",    "WM_STATUS",     "WM_PAINT",
    "WM_SETFOCUS",     "WM_ENABLE",    "WM_SHOW",      "WM_ACTIVATE",   "WM_SELECTED",
    "WM_CURSORVIS",    "WM_MOVE",      "WM_SIZE",      "WM_CONTROL",    "WM_INITDLG",
    "WM_MENUSELECT",   "WM_MENUEND",   "WM_SETFOOTER", "WM_BUTTONDOWN", "WM_BUTTONUP",
    "WM_BUTTONDBLCLK", "WM_MOUSEMOVE", "WM_HOOKEVENT",
};
constexpr const char *kFileDialogNames[] = {
    "WM_FD_FILTER",  "WM_FD_VALIDATE",   "WM_FD_ERROR",       "WM_FD_NEWSPEC",
    "WM_FD_NEWPATH", "KLVM_FD_WILDCARD", "KLVM_FD_POPULATED",
};

struct StyleName {
    uint32_t bit;
    const char *text;
};
constexpr StyleName kStyleNames[] = {
    {TITLEBORDER, "TITLEBORDER use a title-border at top"},
    {SIDEBORDERS, "SIDEBORDERS use side borders  left/right"},
    {FOOTRBORDER, "FOOTRBORDER use footer-border at bottom"},
    {BORDERLINES, "BORDERLINES use lines in border"},
    {BRACKETSIDE, "BRACKETSIDE use [] with no borderlines"},
    {LEFTJUSTIFY, "LEFTJUSTIFY left-justify title & footer"},
    {MOVEABLE, "MOVEABLE    can be moved/sized by user"},
    {FOCUS_PAINT, "FOCUS_PAINT paint on set-focus (popup)"},
    {VISIBLE, "VISIBLE     window could be visible"},
    {DISABLED, "DISABLED    window is disabled"},
    {SAVEBITS, "SAVEBITS    save underlying cells"},
    {SYNCPAINT, "SYNCPAINT   paint on invalidate"},
};

unsigned long Hex(uintptr_t value) {
    return static_cast<unsigned long>(value);
}

} // namespace

namespace klv {

void ResetQueue() {
    Queue &q = TheQueue();
    for (KLVQMSG &slot : q.slots)
        slot = KLVQMSG{KLV_PURGED, 0, 0, 0};
    q.read = 0;
    q.write = 0;
}

void ResetHooks() {
    g_hooks.fill(0);
}

void FreeGlobalKeyTable() {
    delete[] KlvAnchor.keyTable;
    KlvAnchor.keyTable = nullptr;
}

uint32_t Send(KLVWINREC *record, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (record->procedure == nullptr || KlvAnchor.interactiveMode != KLV_MODE_NONE)
        return KlvDefWindowProc(record->handle, message, mp1, mp2);
    return record->procedure(record->handle, message, mp1, mp2);
}

} // namespace klv

int32_t KlvPostMsg(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    Queue &q = TheQueue();
    uint32_t next = (q.write + 1) % KLV_QUEUE_SIZE;
    if (next == q.read) return 0;
    q.slots[q.write] = KLVQMSG{window, message, mp1, mp2};
    q.write = next;
    return 1;
}

uint32_t KlvSendMsg(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) return KLVE_HANDLE;
    return klv::Send(r, message, mp1, mp2);
}

int32_t KlvGetMsg(KLVQMSG *message) {
    KLVQMSG local{};
    KLVQMSG &m = message ? *message : local;
    Queue &q = TheQueue();
    for (;;) {
        if (!QueueEmpty()) {
            m = q.slots[q.read];
            q.slots[q.read].window = KLV_PURGED;
            q.read = (q.read + 1) % KLV_QUEUE_SIZE;
            break;
        }
        if (KlvAnchor.keepTypeAhead == 0) {
            KlInputEvent dropped{};
            while (KlInputPending())
                KlInputWait(&dropped);
        }
        KlInputEvent event{};
        if (!NextEvent(event)) {
            // End of input: every loop, modal ones too, ends.
            m = KLVQMSG{klv::ResolveHandle(KLVHWND_DESKTOP), WM_QUIT, 0, 0};
            return 0;
        }
        if (KlvAnchor.scrollBuffer != 0) KlvScrollStatus("", 0);
        if (event.key == KL_KEY_WAKEUP) {
            FollowScreenSize();
            continue;
        }
        if (event.key == KL_KEY_MOUSE) {
            KLVHANDLE target = klv::ResolveHandle(KlvAnchor.mouseCapture);
            if (target == 0)
                target = MouseTarget(static_cast<int16_t>(event.row),
                                     static_cast<int16_t>(event.column));
            uint32_t message = WM_BUTTONUP;
            if ((event.buttons & kMovedWhileDown) && (event.buttons & kButtonBits))
                message = WM_MOUSEMOVE;
            else if (event.buttons & kButtonBits)
                message = WM_BUTTONDOWN;
            m = KLVQMSG{target, message, (static_cast<uintptr_t>(event.row) << 16) | event.column,
                        (static_cast<uintptr_t>(event.modifiers & 0xFFFF) << 16) |
                            (event.buttons & 0xFFFF)};
        } else {
            m = KLVQMSG{klv::ResolveHandle(KlvAnchor.focus), WM_CHAR, 0, event.key};
        }
        break;
    }
    if (m.message == WM_CHAR) KlvTranslateAccel(m.window, &m);
    return m.message != WM_QUIT;
}

uint32_t KlvDispatchMsg(const KLVQMSG *message) {
    if (message == nullptr) return KLVE_HANDLE;
    return KlvSendMsg(message->window, message->message, message->mp1, message->mp2);
}

void KlvPurgeMsgs(KLVHANDLE window) {
    for (KLVQMSG &slot : TheQueue().slots)
        if (slot.window == window) slot.window = KLV_PURGED;
}

int32_t KlvIsMsgQueued(KLVHANDLE window, uint32_t message) {
    const Queue &q = TheQueue();
    for (uint32_t i = q.read; i != q.write; i = (i + 1) % KLV_QUEUE_SIZE)
        if (q.slots[i].window == window && q.slots[i].message == message) return 1;
    return 0;
}

namespace klv {

int32_t MergeQueuedPaint(KLVHANDLE window, uintptr_t frame) {
    Queue &q = TheQueue();
    for (uint32_t i = q.read; i != q.write; i = (i + 1) % KLV_QUEUE_SIZE) {
        KLVQMSG &slot = q.slots[i];
        if (slot.window == window && slot.message == WM_PAINT) {
            slot.mp1 |= frame;
            return 1;
        }
    }
    return 0;
}

} // namespace klv

uint32_t KlvQueuedMsgCount(void) {
    const Queue &q = TheQueue();
    return (q.write + KLV_QUEUE_SIZE - q.read) % KLV_QUEUE_SIZE;
}

uint32_t KlvSetAccelKey(KLVHANDLE window, uint32_t key, int32_t value) {
    KLVWINREC *r = klv::Resolve(window);
    int32_t *&table = r ? r->keyTable : KlvAnchor.keyTable;
    if (table == nullptr) {
        table = new (std::nothrow) int32_t[KLV_KEYTABLE_SIZE]();
        if (table == nullptr) return KLVE_MEMORY;
    }
    table[key & (KLV_KEYTABLE_SIZE - 1)] = value;
    return KLV_OK;
}

int32_t KlvTranslateAccel(KLVHANDLE window, KLVQMSG *message) {
    if (message == nullptr || message->message != WM_CHAR) return 0;
    const uint32_t key = static_cast<uint32_t>(message->mp2);
    // Typed characters beyond the key codes (KL_KEY_UNICODE) have no entries.
    if (key >= KLV_KEYTABLE_SIZE) return 0;
    const uint32_t index = key;
    int32_t value = 0;
    KLVWINREC *r = klv::Resolve(window);
    if (r != nullptr && r->keyTable != nullptr) {
        // Typing inside an entry field is not translated by the field's own table.
        bool typing =
            r->data->klvClass == KLVC_ENTRYFIELD && r->cursorColumn != 0 && key >= 32 && key <= 128;
        if (!typing) value = r->keyTable[index];
    }
    if (value == 0 && KlvAnchor.keyTable != nullptr) value = KlvAnchor.keyTable[index];
    if (value == 0 || value == KLV_ACCEL_NONE) return 0;
    if (value == KLV_ACCEL_HELP) {
        message->message = WM_HELP;
        message->mp1 = 0;
    } else {
        message->message = WM_COMMAND;
        message->mp1 = static_cast<uint32_t>(value);
    }
    message->mp2 = KLVCMD_ACCEL;
    KlvAnchor.interactiveMode = KLV_MODE_NONE;
    KlvPostMsg(KLVHWND_DESKTOP, WM_SETFOOTER, 0, 0);
    return 1;
}

// ---- dialogs ------------------------------------------------------------------

uint32_t KlvDefDlgProc(KLVHANDLE dialog, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    KLVWINREC *r = klv::Resolve(dialog);
    if (r == nullptr) return KLVE_HANDLE;
    const KLVHANDLE h = r->handle;
    const uint16_t focusId = KlvQueryWindowUShort(KlvAnchor.focus, KLVW_ID);
    switch (message) {
    case WM_COMMAND:
        if (mp2 == KLVCMD_PUSHBUTTON) KlvDismissDlg(h, static_cast<uint32_t>(mp1));
        return 0;
    case WM_INITDLG:
        if (mp1 != 0) {
            KlvSetFocus(static_cast<KLVHANDLE>(mp1));
            KlvPostMsg(h, WM_ACTIVATE, 1, 0);
        }
        return 0;
    case WM_CLOSE:
        KlvDismissDlg(h, 2);
        return 0;
    case WM_DESTROY:
        if (r->pointers[2] != 0) {
            KLVWINREC *desktop = klv::Desktop();
            int16_t *place = reinterpret_cast<int16_t *>(r->pointers[2]);
            int16_t left = desktop ? desktop->data->client.left : 0;
            int16_t top = desktop ? desktop->data->client.top : 0;
            place[0] = static_cast<int16_t>(r->data->outer.left - left);
            place[1] = static_cast<int16_t>(r->data->outer.top - top);
        }
        return 0;
    case WM_CHAR:
        switch (mp2) {
        case KLVK_ESCAPE:
            KlvPostMsg(h, WM_CLOSE, 0, 0);
            return 0;
        case KLVK_F4:
            KlvDismissDlg(h, 1);
            return 0;
        case KLVK_ENTER:
            if (KlvIsMinimized(h, 0) || KlvIsMinimized(h, 1)) break;
            if (focusId == 2)
                KlvPostMsg(h, WM_CLOSE, 0, 0);
            else
                KlvDismissDlg(h, focusId);
            return 0;
        case KLVK_HOME:
        case KLVK_END:
        case KLVK_CTRL_LEFT:
        case KLVK_CTRL_RIGHT:
        case KLVK_CTRL_END:
        case KLVK_CTRL_PGDN:
        case KLVK_CTRL_HOME:
        case KLVK_CTRL_PGUP:
        case KLVK_CTRL_UP:
        case KLVK_CTRL_DOWN:
        case KLVK_ALT_HOME:
        case KLVK_ALT_UP:
        case KLVK_ALT_PGUP:
        case KLVK_ALT_LEFT:
        case KLVK_ALT_RIGHT:
        case KLVK_ALT_END:
        case KLVK_ALT_DOWN:
        case KLVK_ALT_PGDN:
            KlvPostMsg(KlvAnchor.scrollBuffer, WM_CHAR, mp1, mp2);
            return 0;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return KlvDefWindowProc(h, message, mp1, mp2);
}

KLVHANDLE KlvStartDlg(KLVHANDLE /*parent*/, KLVHANDLE owner, KLVWINPROC procedure, KLVHANDLE dialog,
                      uintptr_t parameter) {
    KLVWINREC *r = klv::Resolve(dialog);
    if (r == nullptr) return 0;
    KLVHANDLE child = KlvWindowFromId(r->handle, r->data->dlgFocusId);
    if (child == 0) child = r->handle;
    KLVHANDLE resolvedOwner = klv::ResolveHandle(owner);
    r->owner = resolvedOwner ? resolvedOwner : klv::ResolveHandle(KLVHWND_DESKTOP);
    if (r->handle == KlvAnchor.firstWindow) r->owner = 0;
    r->procedure = procedure;
    r->data->style &= ~VISIBLE;
    r->words[KLVW_FLAGS] &= static_cast<uint16_t>(~KLVF_DISMISSED);
    if (parameter != 0) r->pointers[1] = parameter;
    KlvPostMsg(r->handle, WM_INITDLG, child, parameter);
    return r->handle;
}

uint32_t KlvProcessDlg(KLVHANDLE dialog) {
    KLVWINREC *r = klv::Resolve(dialog);
    if (r == nullptr) return KLVE_HANDLE;
    const KLVHANDLE h = r->handle;
    const KLVHANDLE savedRoot = KlvAnchor.modalRoot;
    KlvAnchor.modalRoot = KLVHWND_DESKTOP;
    KlvSetFocus(KLVHWND_DESKTOP);
    KlvSendMsg(KLVHWND_DESKTOP, WM_SETFOCUS, 0, 0);
    KlvAnchor.modalRoot = h;
    KlvShowWindow(h, 1);
    uint32_t result = 2;
    if ((r = klv::Resolve(h)) != nullptr) r->data->dlgResult = 2;
    bool quit = false;
    // The loop also ends when the dialog is destroyed inside it.
    for (;;) {
        r = klv::Resolve(h);
        if (r == nullptr) break;
        result = r->data->dlgResult;
        if (r->words[KLVW_FLAGS] & KLVF_DISMISSED) break;
        KLVQMSG m{};
        if (!KlvGetMsg(&m)) {
            quit = true;
            break;
        }
        KlvDispatchMsg(&m);
    }
    KlvAnchor.modalRoot = klv::Resolve(savedRoot) ? savedRoot : KLVHWND_DESKTOP;
    if (quit) KlvPostMsg(KLVHWND_DESKTOP, WM_QUIT, 0, 0);
    return result;
}

uint32_t KlvDismissDlg(KLVHANDLE dialog, uint32_t result) {
    KLVWINREC *r = klv::Resolve(dialog);
    uint32_t rc = KLVE_HANDLE;
    if (r != nullptr) {
        r->data->dlgResult = result;
        r->words[KLVW_FLAGS] |= KLVF_DISMISSED;
        KlvShowWindow(r->handle, 0);
        rc = KLV_OK;
    }
    KlvInvalidateAll();
    return rc;
}

uint32_t KlvDlgBox(KLVHANDLE parent, KLVHANDLE owner, KLVWINPROC procedure, KLVHANDLE dialog,
                   uintptr_t parameter) {
    KLVHANDLE h = klv::ResolveHandle(dialog);
    if (h == 0) return KLVE_HANDLE;
    KlvStartDlg(parent, owner, procedure, h, parameter);
    uint32_t result = KlvProcessDlg(h);
    KlvDestroyWindow(h);
    return result;
}

// ---- hooks ----------------------------------------------------------------------

uint32_t KlvRegisterHook(uint32_t index, KLVHANDLE window) {
    if (index >= KLV_HOOK_COUNT) return KLVE_REFUSED;
    if (g_hooks[index] != 0) return KLVE_STATE;
    g_hooks[index] = window;
    return KLV_OK;
}

uint32_t KlvDeregisterHook(uint32_t index, KLVHANDLE window) {
    if (index >= KLV_HOOK_COUNT) return KLVE_REFUSED;
    if (g_hooks[index] != window) return KLVE_STATE;
    g_hooks[index] = 0;
    return KLV_OK;
}

KLVHANDLE KlvQueryHook(uint32_t index) {
    return index < KLV_HOOK_COUNT ? g_hooks[index] : 0;
}

KLVHANDLE KlvSignalHook(uint32_t index, uintptr_t value) {
    if (index >= KLV_HOOK_COUNT) return 0;
    KLVHANDLE h = g_hooks[index];
    if (h == 0) return 0;
    if (!KlvIsMsgQueued(h, WM_HOOKEVENT)) {
        if (!KlvPostMsg(h, WM_HOOKEVENT, index, value)) return 0;
        KlInputWakeup();
    }
    return h;
}

// ---- debug texts ------------------------------------------------------------------

const char *KlvMessageName(uint32_t message) {
    if (message < std::size(kMessageNames)) return kMessageNames[message];
    if (message >= WM_FD_FILTER && message <= KLVM_FD_POPULATED)
        return kFileDialogNames[message - WM_FD_FILTER];
    if (message >= WM_USER) return "USER MESSAGE";
    return "UNKNOWN klv msg";
}

const char *KlvKeyName(uint32_t key) {
    static char text[32];
    for (const KeyName &entry : kKeyNames)
        if (entry.key == key) {
            snprintf(text, sizeof text, "%s", entry.name);
            return text;
        }
    unsigned char c = static_cast<unsigned char>(key & 0xFF);
    if (c >= 32 && c < 127)
        snprintf(text, sizeof text, "ascii: '%c'", c);
    else
        snprintf(text, sizeof text, "unknown key");
    return text;
}

const char *KlvClassDescription(KLVHANDLE window) {
    static char text[48];
    KLVWINREC *r = klv::Resolve(window);
    if (r == nullptr) {
        snprintf(text, sizeof text, "ERROR: KLVHANDLE = 0");
        return text;
    }
    const uint8_t c = r->data->klvClass;
    const char *name = "unknown class";
    switch (c) {
    case KLVC_FRAME:
        name = r->handle == KlvAnchor.firstWindow ? "Desktop Frame" : "Frame window ";
        break;
    case KLVC_CANVAS:
        name = r->data->control ? "CanvasArtwork" : "Canvas       ";
        break;
    case KLVC_STATICTEXT:
        name = "Static text  ";
        break;
    case KLVC_STATICLINE:
        name = "Static line  ";
        break;
    case KLVC_SCROLLBUF:
        name = "Scrollbuffer ";
        break;
    case KLVC_ENTRYFIELD:
        name = "Entryfield   ";
        break;
    case KLVC_TEXTVIEW:
        name = "Text viewer  ";
        break;
    case KLVC_BUTTON:
        name = "Button       ";
        break;
    case KLVC_LISTBOX:
        name = "ListBox      ";
        break;
    case KLVC_HEXEDIT:
        name = "Hex Editor   ";
        break;
    default:
        break;
    }
    snprintf(text, sizeof text, "%2d = %s", c, name);
    return text;
}

const char *KlvWindowWordName(uint32_t index) {
    switch (index) {
    case KLVW_ID:
        return "Window ID   ";
    case KLVW_XVALUE:
        return "X value     ";
    case KLVW_YVALUE:
        return "Y value     ";
    case KLVW_FLAGS:
        return "Window Flags";
    default:
        return "User defined";
    }
}

void KlvDumpStyle(const char *caption, uint32_t style) {
    KlTracePrefix();
    KlPrint("%s - style value: %s%8.8lx%s\n", caption ? caption : "", KL_COL(0x0D),
            static_cast<unsigned long>(style), KL_RESET);
    for (const StyleName &entry : kStyleNames) {
        if (!(style & entry.bit)) continue;
        KlTracePrefix();
        KlPrint("%s\n", entry.text);
    }
}

// Handles and addresses print in full (%lx of a pointer-sized value: at least
// eight digits, more where they are needed).
void KlvDumpWindows(const char *caption) {
    KlTracePrefix();
    KlPrint("%s 1: %8.8lx  Z:%8.8lx  F:%8.8lx  M:%8.8lx  #:%d\n", caption ? caption : "",
            Hex(KlvAnchor.firstWindow), Hex(KlvAnchor.lastWindow), Hex(KlvAnchor.focus),
            Hex(KlvAnchor.modalRoot), KlvAnchor.windowCount);
    for (KLVWINREC *r = klv::Desktop(); r != nullptr; r = klv::Above(r)) {
        KlTracePrefix();
        KlPrint("win:%8.8lx  proc:%8.8lx ID:%4hu  oldF:%8.8lx  oldC:%8.8lx\n",
                Hex(reinterpret_cast<uintptr_t>(r->data)),
                Hex(reinterpret_cast<uintptr_t>(r->procedure)), r->words[KLVW_ID], Hex(r->oldFocus),
                Hex(reinterpret_cast<uintptr_t>(r->savedCells)));
        KlTracePrefix();
        KlPrint("st:%8.8lx  help:%8.8lx  dlgF:%8.8lx  title:%30.30s\n",
                static_cast<unsigned long>(r->data->style),
                static_cast<unsigned long>(r->data->helpId),
                static_cast<unsigned long>(r->data->dlgFocusId),
                r->data->title ? r->data->title : "-- no title --");
    }
}
