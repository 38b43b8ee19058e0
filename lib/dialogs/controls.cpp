// The set-up of the library's standard control classes: each fills its slots
// in the class tables of the windowing core.
#include "dialogs/klvcontrols.h"
#include "windows/klvclass.h"
#include "windows/klvscroll.h"

void KlvSetupControlClasses(void) {
    klvdlg::SetupPainters();
    klvdlg::SetupButtons();
    klvdlg::SetupTextView();
    KlvSetupScrollView();
}
