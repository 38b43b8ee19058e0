// The simplest control classes: buttons (push buttons, check boxes, radio
// buttons), static texts and lines, and the text viewer; the control data
// records their windows point to, and the painting helpers the list painters
// share.
//
// A control's window points (KLVWINDOW.control) to its record; the record
// stays the caller's and must live as long as the window. The classes paint
// and take keys through the class tables of the windowing core, filled by
// KlvSetupControlClasses (windows/klvclass.h).
//
// Radio groups: the automatic radio buttons of one group are the direct
// children of one parent window with the same group number (window word
// KLVW_GROUP). Pushing one switches off the others of the group.
#pragma once

#include <cstdint>

#include "windows/klv.h"

// ---- buttons ----------------------------------------------------------------------

// Control data of a Button window.
struct KLVBUTTON {
    // On/off state of a check box or radio button (0 off, anything else on),
    // read and written in place; the value stays the caller's. Null: the
    // button has no state (it shows off and pushing it changes nothing but
    // still reports). Not used by push buttons.
    int32_t *state;
    const char *label; // null: no label
};

// Button kinds (style bits 24 to 26) and button style bits.
#define KLVBS_KIND_MASK 0x07000000u
#define PUSHBUTTON 0x00000000u
#define RADIOBUTTON 0x01000000u // radio button whose state the owner sets
#define CHECKBOX 0x02000000u    // check box whose state the owner sets
#define USERBUTTON3 0x03000000u // user buttons: painted like push buttons, report WM_CONTROL
#define USERBUTTON4 0x04000000u
#define AUTORADIO 0x05000000u // pushing it switches it on and the rest of its group off
#define AUTOCHECK 0x06000000u // pushing it toggles its state
#define USERBUTTON7 0x07000000u
#define HELPBUTTON 0x08000000u   // push button that asks for help instead of a command
#define ENTERCOMMAND 0x10000000u // Enter on the button issues its command directly

// Sources (mp2) of the WM_COMMAND that check boxes and radio buttons send
// their owner; push buttons send KLVCMD_PUSHBUTTON.
#define KLVCMD_RADIOBUTTON 8
#define KLVCMD_CHECKBOX 9

// ---- static text and static line ----------------------------------------------------

// Control data of a Static text window (lines: one line per row, ended by a
// null pointer) and of a Static line window (text: the one text shown).
struct KLVSTATIC {
    union {
        const char *text;
        const char *const *lines;
    };
};

// ---- text viewer --------------------------------------------------------------------

// Control data of a Text viewer window. Whoever creates the viewer sets both
// limits to -1 (unknown); the viewer works them out from its size and its
// lines on every key.
struct KLVTEXTVIEW {
    uint32_t top;             // line shown in the first row
    int16_t left;             // columns scrolled off to the left
    uint32_t topLimit;        // largest top
    int16_t leftLimit;        // largest left
    const char *const *lines; // the text, ended by a null pointer; stays the caller's
};
#define KLVTV_LIMIT_UNKNOWN 0xFFFFFFFFu

// ---- class key handlers ---------------------------------------------------------------

// What the default window procedure does with a key that a focused button or
// text viewer gets (the class key handlers). 206 without a window or without
// control data; KLVE_NOTHANDLED for a key the class does not use (it goes on
// to the owner); otherwise 0.
uint32_t KlvButtonKey(KLVHANDLE window, uint32_t key);
uint32_t KlvTextViewKey(KLVHANDLE window, uint32_t key);

// ---- painting helpers -------------------------------------------------------------------

// A separator line on a client row: one blank, w - 2 horizontal-line
// characters and one blank, w being the client width; narrower windows get
// only blanks. colour is a colour index.
void KlvPaintSeparator(KLVHANDLE window, int16_t row, uint8_t colour);
// The position footer of a list: "%lu of %lu" (position, count) when
// showPosition, else " %lu " (count); kept in the window's own footer buffer
// and the frame repainted (lit when the window has the focus). 206 for a
// handle that names no window.
uint32_t KlvSetCountFooter(KLVHANDLE window, uint32_t position, uint32_t count,
                           int32_t showPosition);

// The text of the main menu bar's record (its window pointer 1) that the bar
// shows at its right end, given by the menus: null for none.
typedef const char *(*KLVMENUBARTEXT)(uintptr_t barRecord);
KLVMENUBARTEXT KlvSetMenuBarTextQuery(KLVMENUBARTEXT query);
