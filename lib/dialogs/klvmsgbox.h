// Message boxes and prompt boxes: modal dialogs of the windowing system that
// show a text with a fixed set of push buttons (message box) or with one entry
// field and OK/Cancel (prompt box), and a value question that uses the prompt
// box on a desktop and the console without one.
//
//   uint32_t r = KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr,
//                              "Replace the file?", " Question ", 0,
//                              KLVMB_YESNOCANCEL | KLVMB_MOVEABLE | KLVMB_CENTRED);
//   if (r == KLVMB_RESULT_NODESKTOP) ... ask on the console instead
//
// Both boxes return 206 at once when no desktop exists, so that a caller
// knows to ask on the console. Texts may hold '\n'; UTF-8 is shown as
// written and the layout counts screen columns; control bytes are shown as
// glyphs, never sent to the terminal.
#pragma once

#include <cstdint>

#include "dialogs/klvwidget.h"
#include "windows/klv.h"

// ---- message box flags ------------------------------------------------------------

// Button sets (bits 0 to 3).
#define KLVMB_OK 0u               // " OK "
#define KLVMB_OKCANCEL 1u         // " OK ", "Cancel"
#define KLVMB_RETRYCANCEL 2u      // "Retry", "Cancel"
#define KLVMB_ABORTRETRYIGNORE 3u // "Abort", "Retry", "Ignore"
#define KLVMB_YESNO 4u            // "Yes", " No "
#define KLVMB_YESNOCANCEL 5u      // "Yes", " No ", "Cancel"
#define KLVMB_CANCEL 6u           // "Cancel"
#define KLVMB_ENTER 7u            // "Enter"
#define KLVMB_ENTERCANCEL 8u      // "Enter", "Cancel"
#define KLVMB_RETRYFAIL 10u       // "Retry", "Fail" (Fail is always the default)
#define KLVMB_SET_MASK 0x0Fu
#define KLVMB_DEFBUTTON2 0x100u // the second button is the default
#define KLVMB_DEFBUTTON3 0x200u // the third button is the default (before DEFBUTTON2)
#define KLVMB_WIDE_MASK 0xF0u   // any of these: at least 76 columns, buttons shifted right
#define KLVMB_HELP 0x1000u      // add a "Help" button
#define KLVMB_MOVEABLE 0x2000u  // the user can move and size the box
#define KLVMB_CENTRED 0x4000u   // centred horizontally (else against the right edge)
#define KLVMB_LOWERED 0x8000u   // moved down from the top

// ---- results -----------------------------------------------------------------------

#define KLVMB_RESULT_OK 1u
#define KLVMB_RESULT_CANCEL 2u // also Esc and closing the box
#define KLVMB_RESULT_ABORT 3u
#define KLVMB_RESULT_RETRY 4u
#define KLVMB_RESULT_IGNORE 5u
#define KLVMB_RESULT_YES 6u
#define KLVMB_RESULT_NO 7u
#define KLVMB_RESULT_HELP 8u
#define KLVMB_RESULT_ENTER 9u
#define KLVMB_RESULT_FAIL 10u
#define KLVMB_RESULT_NODESKTOP 206u
// The prompt box ends with the entry field's id when Enter is typed in it.
#define KLVPB_RESULT_FIELD 0xFF22u

// ---- window ids and help ids ----------------------------------------------------------

#define KLVMB_ID_TEXT 0xFF11u // the message box's text viewer
#define KLVPB_ID_TEXT 0xFF21u // the prompt box's text viewer
#define KLVPB_ID_FIELD 0xFF22u
#define KLV_HELP_MESSAGEBOX 0xFFFF0100u
#define KLV_HELP_PROMPTBOX 0xFFFF0200u

// Footer of both boxes.
#define KLV_BOX_FOOTER "F1=Help F4=OK F12=Minimize Alt+m=Move/Size Alt+F10=Maximize"
// Title of the value question of KlPromptValue.
#define KLV_PROMPT_VALUE_TITLE " Request for additional input "

// ---- interfaces ---------------------------------------------------------------------------

// Shows message in a modal box with the buttons of flags and returns the
// button chosen (KLVMB_RESULT_...; Esc and closing give 2, F4 gives 1), or
// 206 when no desktop exists. parent and owner are window handles (the
// desktop, 1, for a top-level box); widgets (or null) are placed above the
// text, and its position record (when it has one) keeps the box's place
// between calls. helpId is the help of the text and the buttons (0 or
// 0xFFFFFFFF: none); F1 on the box itself shows the message box help.
uint32_t KlvMessageBox(KLVHANDLE parent, KLVHANDLE owner, KLVWIDGETTABLE *widgets,
                       const char *message, const char *title, uint32_t helpId, uint32_t flags);

// Asks for a value in a modal box: message, one entry field of at most length
// characters over buffer (at least length + 1 bytes; its content is the
// default and receives the edited value), OK and Cancel. Only the flags
// KLVMB_MOVEABLE, KLVMB_CENTRED and KLVMB_LOWERED apply. Returns 1 for OK and
// F4, 2 for Cancel, Esc and closing (the buffer is left as it was),
// KLVPB_RESULT_FIELD for Enter in the field, 206 when no desktop exists, 207
// for a null buffer. Every result but 2 and 206 accepts the value.
uint32_t KlvPromptBox(KLVHANDLE parent, KLVHANDLE owner, KLVWIDGETTABLE *widgets,
                      const char *message, const char *title, uint32_t helpId, uint32_t flags,
                      uint32_t length, char *buffer);

// Asks for one value: the printf-style message (at most 511 characters) is
// printed (with a desktop only to the log and the hooks that are no screen,
// unless prompt echo is on) and then asked in a prompt box on a desktop, or on
// the console without one ("Default on <Enter>: '...'", "or different value: ",
// one line read from standard input; an empty line keeps the default).
// Cancel in the box empties the buffer. Returns 1 when the buffer holds a
// value afterwards, 0 when it is empty.
int32_t KlPromptValue(uint32_t helpId, uint32_t length, char *buffer, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
