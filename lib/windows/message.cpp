// Messages and dispatch: the one queue, sending and posting, turning input
// events into messages, key translation tables, the modal dialog loop and the
// hook registry.
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "console/klinput.h"
#include "console/klscreen.h"
#include "output/klprint.h"
#include "output/kltrace.h"
#include "windows/klvclass.h"
#include "windows/klvcore.h"

namespace {

// The one queue. Application posts fail once KLV_QUEUE_SIZE - 1 messages
// wait; the library's own messages that must never be lost (creation, dialog
// start, the notifications of list boxes and menus) are queued beyond that.
// Repaint requests are no messages in the queue at all: "needs painting" is
// state of the window, served bottom to top whenever the queue is empty.
struct Slot {
    KLVQMSG message;
    std::unique_ptr<char[]> text; // the copy of a posted text (mp1 points to it)
};

struct Queue {
    std::deque<Slot> slots;
    // Repaint requests by window: kPaint (with kFrame) and kBorder.
    std::unordered_map<KLVHANDLE, uint8_t> repaint;
    // Texts of messages taken from the queue: freed when their dispatch ends,
    // or by the next fetch outside any dispatch when they were never dispatched.
    std::vector<std::unique_ptr<char[]>> taken;
    int dispatching = 0;
};

constexpr uint8_t kPaint = 0x1;
constexpr uint8_t kFrame = 0x2;
constexpr uint8_t kBorder = 0x4;

Queue &TheQueue() {
    static Queue *queue = new Queue; // lives until the process ends
    return *queue;
}

// Messages that never fail to be queued.
bool Guaranteed(uint32_t message) {
    return message == WM_CREATE || message == WM_INITDLG || message == WM_CONTROL ||
           message == WM_MENUSELECT;
}

// Messages whose mp1 is a text that the queue copies.
bool CarriesText(uint32_t message) {
    return message == WM_SETFOOTER || message == WM_STATUS;
}

// The special handles name a window when they are posted, so that the
// message can be found and purged by the window's own handle.
KLVHANDLE PostTarget(KLVHANDLE window) {
    if (window == KLVHWND_DESKTOP || window == KLVHWND_TOP || window == KLVHWND_BOTTOM) {
        KLVHANDLE h = klv::ResolveHandle(window);
        if (h != 0) return h;
    }
    return window;
}

uint32_t RepaintCount() {
    uint32_t count = 0;
    for (const auto &[h, flags] : TheQueue().repaint)
        count += ((flags & kPaint) ? 1u : 0u) + ((flags & kBorder) ? 1u : 0u);
    return count;
}

// The repaint request of the bottom-most window that has one, as a message.
bool TakeRepaint(KLVQMSG &m) {
    auto &repaint = TheQueue().repaint;
    if (repaint.empty()) return false;
    for (KLVWINREC *r = klv::Desktop(); r != nullptr; r = klv::Above(r)) {
        auto found = repaint.find(r->handle);
        if (found == repaint.end()) continue;
        uint8_t &flags = found->second;
        if (flags & kPaint) {
            m = KLVQMSG{r->handle, WM_PAINT, (flags & kFrame) ? 1u : 0u, 0};
            flags = static_cast<uint8_t>(flags & ~(kPaint | kFrame));
        } else {
            m = KLVQMSG{r->handle, WM_BORDER, 0, 0};
            flags = static_cast<uint8_t>(flags & ~kBorder);
        }
        if (flags == 0) repaint.erase(found);
        return true;
    }
    repaint.clear(); // requests of windows that are gone
    return false;
}

std::array<KLVHANDLE, KLV_HOOK_COUNT> g_hooks{};

int g_sendDepth = 0;
std::unordered_map<KLVHANDLE, int> g_painting; // windows whose WM_PAINT runs

constexpr uint32_t kButtonBits = 0x07;
constexpr uint32_t kMovedWhileDown = 0x100;


// The window under a point that takes mouse input: the topmost showing
// window whose visible outer rectangle (clipped to its ancestors' client
// areas) holds it, so that a click reaches only what the user sees.
KLVHANDLE MouseTarget(int16_t row, int16_t column) {
    return klv::WindowAt(row, column);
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
    // The screen was cleared: no saved cells are right any more.
    klv::BeneathChanged(nullptr, KLVRECT{INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX});
    klv::LayoutChanged();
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
    q.slots.clear();
    q.repaint.clear();
    if (q.dispatching == 0) q.taken.clear();
}

void RequestRepaint(KLVHANDLE window, bool frame, bool border) {
    KLVHANDLE h = ResolveHandle(window);
    if (h == 0) return;
    try {
        uint8_t &flags = TheQueue().repaint[h];
        if (border) flags |= kBorder;
        if (!border || frame) flags |= kPaint;
        if (frame) flags |= kFrame;
    } catch (...) {
        // Out of memory: the window misses this repaint, as a lost message would.
    }
}

bool RepaintRequested(KLVHANDLE window) {
    const auto &repaint = TheQueue().repaint;
    return repaint.find(window) != repaint.end();
}

void ResetHooks() {
    g_hooks.fill(0);
}

void FreeGlobalKeyTable() {
    delete[] KlvAnchor.keyTable;
    KlvAnchor.keyTable = nullptr;
}

uint32_t Send(KLVWINREC *record, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    const KLVHANDLE h = record->handle;
    const KLVWINPROC procedure = record->procedure;
    // Counted while the procedure runs: records destroyed meanwhile stay
    // allocated until it returns, and a window's own paint is known.
    struct Depth {
        KLVHANDLE painting;
        explicit Depth(KLVHANDLE p) : painting(p) {
            g_sendDepth++;
            if (painting != 0) g_painting[painting]++;
        }
        ~Depth() {
            g_sendDepth--;
            if (painting != 0 && --g_painting[painting] == 0) g_painting.erase(painting);
        }
    } depth(message == WM_PAINT ? h : 0);
    // In a keyboard mode everything goes to the default processing, but the
    // repaints: a window painted by its procedure keeps its picture while
    // windows move over it.
    const bool paint = message == WM_PAINT || message == WM_BORDER;
    if (procedure == nullptr || (KlvAnchor.interactiveMode != KLV_MODE_NONE && !paint))
        return KlvDefWindowProc(h, message, mp1, mp2);
    return procedure(h, message, mp1, mp2);
}

bool InSend() {
    return g_sendDepth > 0 || TheQueue().dispatching > 0;
}

bool Painting(KLVHANDLE window) {
    return g_painting.find(window) != g_painting.end();
}

} // namespace klv

int32_t KlvPostMsg(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    Queue &q = TheQueue();
    window = PostTarget(window);
    if (message == WM_PAINT || message == WM_BORDER) {
        klv::RequestRepaint(window, message == WM_PAINT && mp1 != 0, message == WM_BORDER);
        return 1;
    }
    if (!Guaranteed(message) && q.slots.size() >= KLV_QUEUE_SIZE - 1) return 0;
    try {
        Slot slot{KLVQMSG{window, message, mp1, mp2}, nullptr};
        if (CarriesText(message) && mp1 != 0) {
            const char *text = reinterpret_cast<const char *>(mp1);
            const size_t length = strnlen(text, KLV_FOOTER_SIZE - 1);
            slot.text.reset(new char[length + 1]);
            std::memcpy(slot.text.get(), text, length);
            slot.text[length] = 0;
            slot.message.mp1 = reinterpret_cast<uintptr_t>(slot.text.get());
        }
        q.slots.push_back(std::move(slot));
    } catch (...) {
        return 0; // out of memory
    }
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
    if (q.dispatching == 0) {
        q.taken.clear();
        klv::FreeDestroyed();
    }
    for (;;) {
        // A loop that ends leaves the screen painted: pending repaints go
        // before WM_QUIT (a dialog ended by the end of input is gone from
        // the screen when the application's loop ends after it).
        if (!q.slots.empty() && q.slots.front().message.message == WM_QUIT && TakeRepaint(m))
            break;
        if (!q.slots.empty()) {
            Slot &slot = q.slots.front();
            m = slot.message;
            if (slot.text) {
                try {
                    q.taken.push_back(std::move(slot.text));
                } catch (...) {
                    m.mp1 = 0; // the text cannot be kept: the message goes without it
                }
            }
            q.slots.pop_front();
            break;
        }
        if (TakeRepaint(m)) break;
        if (KlvAnchor.keepTypeAhead == 0) {
            KlInputEvent dropped{};
            while (KlInputPending())
                KlInputWait(&dropped);
        }
        KlInputEvent event{};
        klv::Test().starved = false;
        if (!NextEvent(event)) {
            klv::Test().starved = true;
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
    Queue &q = TheQueue();
    const KLVQMSG m = *message;
    q.dispatching++;
    const uint32_t result = KlvSendMsg(m.window, m.message, m.mp1, m.mp2);
    q.dispatching--;
    // The copy of the message's text lives as long as its dispatch.
    if (CarriesText(m.message) && m.mp1 != 0) {
        for (auto it = q.taken.begin(); it != q.taken.end(); ++it)
            if (reinterpret_cast<uintptr_t>(it->get()) == m.mp1) {
                q.taken.erase(it);
                break;
            }
    }
    if (q.dispatching == 0) klv::FreeDestroyed();
    return result;
}

void KlvPurgeMsgs(KLVHANDLE window) {
    Queue &q = TheQueue();
    window = PostTarget(window);
    for (Slot &slot : q.slots)
        if (slot.message.window == window) slot.message.window = KLV_PURGED;
    q.repaint.erase(window);
}

int32_t KlvIsMsgQueued(KLVHANDLE window, uint32_t message) {
    const Queue &q = TheQueue();
    window = PostTarget(window);
    if (message == WM_PAINT || message == WM_BORDER) {
        auto found = q.repaint.find(window);
        return found != q.repaint.end() &&
               (found->second & (message == WM_PAINT ? kPaint : kBorder)) != 0;
    }
    for (const Slot &slot : q.slots)
        if (slot.message.window == window && slot.message.message == message) return 1;
    return 0;
}

uint32_t KlvQueuedMsgCount(void) {
    return static_cast<uint32_t>(TheQueue().slots.size()) + RepaintCount();
}

uint32_t KlvSetAccelKey(KLVHANDLE window, uint32_t key, int32_t value) {
    KLVWINREC *r = klv::Resolve(window);
    // A handle that names no window never reaches the global table.
    if (r == nullptr && window != 0) return KLVE_HANDLE;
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
            // The child chosen for the focus may be gone by now (a handler
            // destroyed it): the dialog itself takes the focus then, so that
            // it never stays outside the running dialog.
            if (KlvSetFocus(static_cast<KLVHANDLE>(mp1)) != KLV_OK &&
                klv::ResolveHandle(KlvAnchor.modalRoot) == h)
                KlvSetFocus(h);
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
    klv::SetModalRoot(KLVHWND_DESKTOP);
    KlvSetFocus(KLVHWND_DESKTOP);
    KlvSendMsg(KLVHWND_DESKTOP, WM_SETFOCUS, 0, 0);
    klv::SetModalRoot(h);
    KlvShowWindow(h, 1);
    // Keys must not reach the windows behind a modal dialog: until its
    // WM_INITDLG names a control, the dialog itself holds the focus.
    klv::FocusIntoModalRoot();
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
    klv::SetModalRoot(klv::Resolve(savedRoot) ? savedRoot : KLVHWND_DESKTOP);
    // The focus left the dialog for whatever it could find; an enclosing
    // dialog that is modal again takes it back.
    klv::FocusIntoModalRoot();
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
