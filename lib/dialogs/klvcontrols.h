// Internal interface among the control classes of lib/dialogs (not
// installed for programs).
#pragma once

#include <cstdint>

#include "windows/klv.h"

namespace klvdlg {

// Each fills the class-table slots of its classes.
void SetupPainters();
void SetupButtons();
void SetupTextView();
void SetupEntryFields();
void SetupListBoxes();
void SetupHexEdit();

// The questions the hex editor and the file dialog ask, in one place.
// A value: the message above an entry field preset with the buffer's text
// (length characters at most, the buffer length + 1 bytes); 1 when the user
// accepted (the buffer holds the answer), 0 when cancelled (the buffer is
// emptied). Without a desktop the question goes to the console.
int AskValue(uint32_t helpId, const char *title, const char *message, char *buffer,
             int16_t length);
// A yes-or-no question; 1 for yes.
int AskYesNo(uint32_t helpId, const char *message);
// A notice the user confirms.
void Tell(uint32_t helpId, const char *message);
// Popups close on a click outside them (the click hook).
void SetupPopupClicks();

struct TextViewLimits {
    uint32_t top;
    int16_t left;
};
// The limits of a viewer from its client size and its lines.
TextViewLimits ComputeTextViewLimits(const KLVWINDOW &data);

// The message box that the console prompts use while a desktop runs
// (installed with KlSetPromptBoxHandler by the dialogs' start).
uint32_t PromptBox(KLVHANDLE owner, const char *text, const char *title, uint32_t helpId,
                   uint32_t flags);
// The help viewer that F1 opens (installed with KlvSetHelpHandler).
uint32_t HelpViewer(KLVHANDLE window, uint32_t helpId);

} // namespace klvdlg

// A notice of the controls: in the message box when one is installed
// (KlSetPromptBoxHandler); else printed when the desktop has a scroll buffer
// (or there is no desktop); else its first line in the desktop's footer.
void KlvNotice(KLVHANDLE owner, uint32_t helpId, const char *text);
