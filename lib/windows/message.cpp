// Messages and dispatch: the one queue, sending and posting, turning input
// events into messages, key translation tables, the modal dialog loop and the
// hook registry.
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
    const uint32_t index = key & (KLV_KEYTABLE_SIZE - 1);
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
