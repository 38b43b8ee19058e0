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

namespace {

// A desktop started in a program that links the controls sets them up itself.
[[maybe_unused]] const bool g_installed = (KlvSetClassSetupHook(KlvSetupControlClasses), true);

} // namespace
