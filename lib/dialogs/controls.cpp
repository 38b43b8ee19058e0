// The set-up of the library's standard control classes: each fills its slots
// in the class tables of the windowing core.
#include "dialogs/klvcontrols.h"
#include "windows/klvclass.h"
#include "output/klprompt.h"
#include "windows/klvscroll.h"

void KlvSetupControlClasses(void) {
    klvdlg::SetupPainters();
    klvdlg::SetupButtons();
    klvdlg::SetupTextView();
    klvdlg::SetupEntryFields();
    klvdlg::SetupListBoxes();
    KlvSetupScrollView();
}

void KlvNotice(KLVHANDLE owner, uint32_t helpId, const char *text) {
    KlPromptBoxHandler box = KlSetPromptBoxHandler(nullptr);
    KlSetPromptBoxHandler(box);
    KlNotifyOwnerF(box != nullptr ? 1 : 0, helpId, owner, "%s", text);
}
