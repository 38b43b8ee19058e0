// Keys of the Button class: arrows move the focus, Space and 'x' push the
// button by its kind, Enter issues its command or ends the dialog.
#include "dialogs/klvbutton.h"
#include "dialogs/klvcontrols.h"
#include "windows/klvclass.h"

namespace {

constexpr uint32_t kSpace = ' ';
constexpr uint32_t kPushLetter = 'x'; // lower case only

// Invalidates the whole window so the new state gets painted.
void Repaint(KLVHANDLE window) {
    KlvInvalidateWindow(window, 0, 0);
}

// A zero handle, such as a missing owner, gets nothing.
void Post(KLVHANDLE to, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (to != 0) KlvPostMsg(to, message, mp1, mp2);
}

// Acts by the kind in the style. Kind 0 posts help or a push command, kinds 1 and 2 only notify
// the owner, kind 5 switches a radio button on, and kind 6 flips a check box. Any other kind posts
// WM_CONTROL. The result is always KLV_OK.
uint32_t Push(KLVHANDLE window, const KLVWINDOW &d, KLVBUTTON &button, KLVHANDLE owner,
              uint16_t id) {
    const uint32_t kind = KLV_BUTTON_KIND(d.style);
    switch (kind) {
    case 0:
        if (d.style & HELPBUTTON)
            Post(window, WM_HELP, id, 1);
        else
            Post(owner, WM_COMMAND, id, KLVCMD_PUSHBUTTON);
        break;
    case 1:
        Post(owner, WM_COMMAND, id, KLVCMD_RADIOBUTTON);
        break;
    case 2:
        Post(owner, WM_COMMAND, id, KLVCMD_CHECKBOX);
        break;
    case 5:
        // A button without a state cannot be switched on, so it leaves its
        // group as it is.
        if (button.state != nullptr && *button.state == 0) {
            // The group is reset before this button is set, so this button is left the only one
            // on.
            KlvResetRadioGroup(KlvQueryWindow(window, KLVQW_PARENT),
                               KlvQueryWindowUShort(window, KLVW_GROUP));
            *button.state = 1;
            Repaint(window);
        }
        Post(owner, WM_COMMAND, id, KLVCMD_RADIOBUTTON);
        break;
    case 6:
        if (button.state != nullptr) {
            *button.state = *button.state == 0 ? 1 : 0;
            Repaint(window);
        }
        Post(owner, WM_COMMAND, id, KLVCMD_CHECKBOX);
        break;
    default: // user buttons
        Post(owner, WM_CONTROL, id, 0);
        break;
    }
    return KLV_OK;
}

uint32_t ButtonKey(KLVHANDLE window, KLVWINREC *, uint32_t key) {
    return KlvButtonKey(window, key);
}

} // namespace

// Handles the arrows, Space, 'x' and Enter; any other key returns KLVE_NOTHANDLED so the caller
// can route it elsewhere. An arrow moves the focus to the previous or next focus window, and the
// focus stays put when that walk finds none or comes back to this button.
uint32_t KlvButtonKey(KLVHANDLE window, uint32_t key) {
    KLVWINDOW *d = nullptr;
    KLVWINREC *r = KlvValidateHandle(window, &d);
    if (r == nullptr || d == nullptr || d->control == nullptr) return KLVE_HANDLE;
    KLVBUTTON &button = *static_cast<KLVBUTTON *>(d->control);
    const KLVHANDLE self = r->handle;
    const KLVHANDLE owner = KlvQueryWindow(self, KLVQW_OWNER);
    const uint16_t id = KlvQueryWindowUShort(self, KLVW_ID);
    switch (key) {
    case KLVK_UP:
    case KLVK_LEFT:
    case KLVK_DOWN:
    case KLVK_RIGHT: {
        const bool back = key == KLVK_UP || key == KLVK_LEFT;
        KLVHANDLE next = back ? KlvPrevFocusWindow(self, 0) : KlvNextFocusWindow(self, 0);
        if (next != 0 && next != self) KlvSetFocus(next);
        return KLV_OK;
    }
    case kSpace:
    case kPushLetter:
        return Push(self, *d, button, owner, id);
    case KLVK_ENTER:
        // On Enter, a help push button asks for help with zero parameters. Without ENTERCOMMAND,
        // the key goes to the owner as WM_CHAR with the button's id.
        if (KLV_BUTTON_KIND(d->style) == 0 && (d->style & HELPBUTTON))
            Post(self, WM_HELP, 0, 0);
        else if (d->style & ENTERCOMMAND)
            Post(owner, WM_COMMAND, id, KLVCMD_PUSHBUTTON);
        else
            Post(owner, WM_CHAR, id, key);
        return KLV_OK;
    default:
        return KLVE_NOTHANDLED;
    }
}

namespace klvdlg {

void SetupButtons() {
    KlvSetClassKeyHandler(KLVC_BUTTON, ButtonKey);
}

} // namespace klvdlg
