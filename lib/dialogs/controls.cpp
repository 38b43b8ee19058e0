// The set-up of the library's standard control classes: each fills its slots
// in the class tables of the windowing core.
#include <string>

#include "dialogs/klvcontrols.h"
#include "dialogs/klvhelp.h"
#include "windows/klvclass.h"
#include "output/klprompt.h"
#include "windows/klvscroll.h"

void KlvSetupControlClasses(void) {
    klvdlg::SetupPainters();
    klvdlg::SetupButtons();
    klvdlg::SetupTextView();
    klvdlg::SetupEntryFields();
    klvdlg::SetupListBoxes();
    klvdlg::SetupHexEdit();
    KlvSetupScrollView();
}

namespace {

void StartDialogs() {
    KlvInitDialogs();
}

// A desktop started in a program that links the controls sets them up
// itself, and starts and ends the dialogs module (help, message boxes for
// the console prompts) with it.
[[maybe_unused]] const bool g_installed = (KlvSetClassSetupHook(KlvSetupControlClasses),
                                           KlvSetDesktopStartHook(StartDialogs),
                                           KlvSetDesktopEndHook(KlvTermDialogs), true);

} // namespace

void KlvNotice(KLVHANDLE owner, uint32_t helpId, const char *text) {
    KlPromptBoxHandler box = KlSetPromptBoxHandler(nullptr);
    KlSetPromptBoxHandler(box);
    if (box != nullptr || KlvAnchor.firstWindow == 0 || KlvAnchor.scrollBuffer != 0) {
        KlNotifyOwnerF(box != nullptr ? 1 : 0, helpId, owner, "%s", text);
        return;
    }
    // Printing would write over the desktop: its first line goes into the
    // desktop's footer instead (the desktop keeps a copy).
    std::string first(text != nullptr ? text : "");
    first = first.substr(0, first.find('\n'));
    KlvSendMsg(KLVHWND_DESKTOP, WM_SETFOOTER, reinterpret_cast<uintptr_t>(first.c_str()), 0);
}
