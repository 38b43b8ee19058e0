// Console prompts: a confirmation (yes or no) and a notification (read this,
// then continue), each in a plain form taking a finished text and in
// printf-style forms.
//
// The text is printed through KlPrint (so it also reaches the log file and the
// print hooks), wrapped to the screen width. Then one key is read, or, when a
// desktop exists, a message box shows the same text.
//
// Texts are never changed: the prompts work on their own copy, so string
// literals may be passed. The formatted forms format into a 1024-byte buffer;
// a longer result is cut at 1023 characters.
//
// Reading the key on the console:
// - On a terminal the key is read with KlReadKey (raw mode while it waits). A
//   key that comes as 0 or 0xE0 plus a scan code (function and cursor keys)
//   is taken whole; it is "another key", shown as an empty answer. A keyboard
//   that cannot be read (KlReadKey gives -1) answers as Esc does.
// - When standard input is not a terminal, one byte is read from it with
//   read(2), so nothing behind the answer is consumed. A line end (LF, CR or
//   CR LF) that closes a line on which an answer was read is skipped, so that
//   "y\nn\n" answers two questions; a line end on a line of its own is Enter
//   (13). End of input, or a read error, answers as Esc does: a confirmation
//   is refused with Abort!, a notification returns false. Nothing ever waits
//   or loops at the end of input.
//
// The message box: the windowing system installs its message box with
// KlSetPromptBoxHandler. The prompts take the desktop path only when a desktop
// exists (KlvAnchor.firstWindow != 0) and a handler is installed; as long as
// no handler is installed the console path is used, desktop or not, so the
// question is printed on the console and answered with a key.
#pragma once

#include <cstdint>

#include "console/klanchor.h"

#define KL_CONFIRM_TITLE " Confirmation request "
#define KL_NOTIFY_TITLE " Notification or warning message "
// Message-box flags: Yes, No and Cancel buttons (confirmation) or the OK
// button only (notification); movable, centred, lowered.
#define KL_CONFIRM_BOX_FLAGS 0xE005u
#define KL_NOTIFY_BOX_FLAGS 0xE000u
// Size of the buffer of the formatted forms (1023 characters and the zero).
#define KL_PROMPT_BUFSIZE 1024

// The message box of the windowing system: owner (0 for none), text (without
// colour escapes), title, help identifier (0 for none) and flags. Returns the
// message-box result: 1 OK, 2 Cancel (also Esc and closing), 6 Yes, 7 No, or
// any other value on failure (taken as No by a confirmation and as false by a
// notification).
typedef uint32_t (*KlPromptBoxHandler)(KLVHANDLE owner, const char *text, const char *title,
                                       uint32_t helpId, uint32_t flags);

// Installs the message box used while a desktop exists; nullptr removes it.
// Returns the handler that was installed before.
KlPromptBoxHandler KlSetPromptBoxHandler(KlPromptBoxHandler handler);

// Asks a yes-or-no question. The text should end with its question mark and,
// for the console, the hint "[Y/N]"; nothing is added. On the console the keys
// Y, y, J and j answer yes, Esc refuses (sets the abort flag, shows Abort!),
// any other key answers no; the answer key is printed after the text. While
// the abort flag is set, the question is printed and refused at once without
// reading a key. Returns 1 for yes, 0 otherwise. A null text counts as empty.
int KlConfirm(uint32_t helpId, KLVHANDLE owner, const char *text);
int KlConfirmF(uint32_t helpId, const char *format, ...) __attribute__((format(printf, 2, 3)));
int KlConfirmOwnerF(uint32_t helpId, KLVHANDLE owner, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Shows a notification. With wait 0 the text is printed between two line
// feeds and 1 is returned at once. Otherwise the user is asked to continue:
// on the console "Press [Space-bar] to continue ..." and one key, where Esc
// gives 0 and any other key 1; in a message box OK gives 1 (the abort flag is
// cleared), anything else 0.
int KlNotify(int wait, uint32_t helpId, KLVHANDLE owner, const char *text);
int KlNotifyF(int wait, uint32_t helpId, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int KlNotifyOwnerF(int wait, uint32_t helpId, KLVHANDLE owner, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
