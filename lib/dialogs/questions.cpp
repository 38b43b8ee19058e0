// The questions of the hex editor and the file dialog: a value, a yes or no,
// a notice. With a desktop each is a message or prompt box; without one the
// console asks.
#include "dialogs/klvcontrols.h"
#include "dialogs/klvmsgbox.h"
#include "output/klprompt.h"

namespace {

constexpr uint32_t kPlace = KLVMB_MOVEABLE | KLVMB_CENTRED | KLVMB_LOWERED;

} // namespace

namespace klvdlg {

int AskValue(uint32_t helpId, const char *title, const char *message, char *buffer,
             int16_t length) {
    if (buffer == nullptr || length <= 0) return 0;
    const uint32_t result = KlvPromptBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, message, title,
                                         helpId, kPlace, static_cast<uint32_t>(length), buffer);
    if (result == KLVMB_RESULT_NODESKTOP)
        return KlPromptValue(helpId, static_cast<uint32_t>(length), buffer, "%s",
                             message != nullptr ? message : "");
    if (result == KLVMB_RESULT_CANCEL || result == 207) {
        buffer[0] = 0;
        return 0;
    }
    return 1;
}

int AskYesNo(uint32_t helpId, const char *message) {
    const uint32_t result =
        KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, message, KL_CONFIRM_TITLE, helpId,
                      KLVMB_YESNO | KLVMB_DEFBUTTON2 | kPlace);
    if (result == KLVMB_RESULT_NODESKTOP) return KlConfirm(helpId, 0, message);
    return result == KLVMB_RESULT_YES ? 1 : 0;
}

void Tell(uint32_t helpId, const char *message) {
    const uint32_t result = KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, message,
                                          KL_NOTIFY_TITLE, helpId, KLVMB_OK | kPlace);
    if (result == KLVMB_RESULT_NODESKTOP) KlNotify(0, helpId, 0, message);
}

} // namespace klvdlg
