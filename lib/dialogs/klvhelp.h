// The help system: a registry of help sections (line arrays divided into
// numbered items by lines that start with '#'), the help viewer that F1 opens,
// a full-screen text view, and the start and end of the dialogs module, which
// registers the library's own help sections.
//
// A section registered under base id b answers to b (the whole section, from
// its first line) and to b + n for each item "#n title". F1 in the viewer
// shows the help of the window that owned the control, then the windowing
// system's own help, and then nothing more.
//
//   static const char *const kMyHelp[] = {"#0 My dialog", "What it does.", "",
//                                         "#1 The name field", "Type a name.", nullptr};
//   KlvRegisterHelp(0x00120000, "My dialog help", kMyHelp);
//   ... a window with help id 0x00120001 shows the second item on F1 ...
#pragma once

#include <cstdint>

#include "windows/klv.h"

// Help ids with a meaning of their own. 0 and KLV_HELP_NONE both mean "no help".
#define KLV_HELP_NONE 0xFFFFFFFFu
#define KLV_HELP_SYSTEM 0xFFFFFFFEu // the windowing system's own help text
// Bases of the library's own sections.
#define KLV_HELP_MESSAGE_BASE 0xFFFF0100u  // "Message box help"
#define KLV_HELP_PROMPT_BASE 0xFFFF0200u   // "Prompt box help"
#define KLV_HELP_TEXTVIEW_BASE 0xFFFF0500u // "Text viewer help"
#define KLV_HELP_STANDARD_BASE 0xFFFF0600u // "Standard messages"
#define KLV_HELP_FILEDLG_BASE 0xFFFF0700u  // "File Dialog help"
#define KLV_HELP_HEXEDIT_BASE 0xFFFF0800u  // "Hex Editor help"
#define KLV_HELP_WIDGET_BASE 0xFFFF0900u   // "Generic Widget help"
// Items of the standard messages.
#define KLV_HELP_CRITICAL_ERROR 0xFFFF0614u // "Critical Error, Retry or Fail"
#define KLV_HELP_DISABLED_ITEM 0xFFFF061Eu  // "Disabled menu item selected"

// Title of the viewer on the windowing system's own help.
#define KLV_HELP_SYSTEM_TITLE "Kelvra and the helpsystem itself"
#define KLV_HELP_TITLE_SIZE 84

// One registry entry.
struct KLVHELPENTRY {
    uint32_t helpId;          // the id it answers to
    uint32_t line;            // index of its first line in the section
    uint32_t inUse;           // always 1
    const char *const *lines; // the section's line array (the registering caller's)
    char title[KLV_HELP_TITLE_SIZE];
};

// Registers a section: an entry for baseId (line 0, the title, cut to 83
// bytes) and one for baseId + n per item line "#n title" (n read as the
// option numbers are: decimal, or with a 0x prefix). The lines stay the
// caller's and must live as long as the registry. A section whose base id is
// registered already is left as it was (the first registration stands and
// nothing grows). Returns 0; 207 for null lines; 208 when the registry cannot
// grow (nothing of the section is registered).
uint32_t KlvRegisterHelp(uint32_t baseId, const char *title, const char *const *lines);
// Frees the registry; sections registered later start a new one.
void KlvFreeHelp(void);
// Number of entries registered.
uint32_t KlvHelpEntryCount(void);
// The first entry registered with that id, or null (also for 0 and 0xFFFFFFFF).
const KLVHELPENTRY *KlvFindHelp(uint32_t helpId);
// The item's first line inside its section (so a caller can show or print
// from there), or null for 0, 0xFFFFFFFF and unknown ids. For
// KLV_HELP_SYSTEM: the windowing system's help text.
const char *const *KlvHelpItemLines(uint32_t helpId);
// Prints the item (from its first line to the next item line) through
// KlPrint, runs of empty lines as one; with whole != 0 the whole section.
// 0; 207 for an id without help.
uint32_t KlvPrintHelp(uint32_t helpId, int32_t whole);

// Shows the help viewer modally on the item and returns the dialog's result;
// 0 at once for 0, 0xFFFFFFFF, or when no desktop exists. An unknown id shows
// a text that names it.
uint32_t KlvShowHelp(uint32_t helpId);
// Shows lines in a text viewer that fills the desktop, from topLine. helpId
// 0 gives the text viewer help. Returns the dialog result, 206 without a
// desktop or when window is not a window.
uint32_t KlvViewText(KLVHANDLE window, uint32_t helpId, uint32_t topLine, const char *title,
                     const char *const *lines);

// Start and end of the dialogs module, run by the desktop's start and end:
// the library's help sections are registered, F1 reaches the help viewer,
// the console prompts ask in message boxes. Start returns 1.
uint32_t KlvInitDialogs(void);
void KlvTermDialogs(void);

// The library's own help sections, for callers that print or check them.
struct KLVHELPSECTION {
    uint32_t baseId;
    const char *title;
    const char *const *lines;
};
// The sections the dialogs start registers, in order, ended by one with null
// lines; and the windowing system's own help text.
extern const KLVHELPSECTION KlvStandardHelp[];
extern const char *const KlvSystemHelpLines[];
