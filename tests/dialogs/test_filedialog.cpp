// The file dialog, headless.
#include "dialogs/klvfiledlg.h"
#include "dialogs_test.h"
