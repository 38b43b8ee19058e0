// The scroll-buffer view: a window of class KLVC_SCROLLBUF that shows part of
// a scroll-buffer store (console/klscroll.h), the terminal that takes the
// place of the screen for everything printed through KlPrint while a desktop
// runs. The view scrolls through the store with the keyboard, paints only the
// parts that no frame or canvas above it covers, and keeps a status row (its
// last client row) with the position, a status text and a help text.
//
// The quickest way to get one is KlvOpenScrollBuffer: it fills and starts a
// store, creates the view on it and registers it as the desktop's scroll
// buffer; from then on every KlPrint lands in the view (colours included) and
// still reaches the log file. KlvCloseScrollBuffer, destroying the view, or
// ending the desktop ends both, and printed output goes back to where it went
// before (standard output once the desktop has ended).
//
// Decisions recorded here:
// - The store's screen lines (its live terminal area) are the view's text
//   rows when KlvOpenScrollBuffer makes the store, so that the newest output
//   shows at the bottom of the view.
// - The view follows the output while its top line is at its top limit; a
//   view scrolled back keeps showing the same text while lines scroll out.
// - Rows of the view below the store's last line and columns right of its
//   width are painted as never-written cells; nothing is read outside the
//   store.
// - The position text counts the view's own text rows (not the store's
//   screen lines).
// - Status texts are cut to the 320 bytes of the status buffer.
// - Esc, Menu and F10 go to the command-line entry field when one exists and
//   takes the focus; otherwise they go on to the owner like other keys.
// - A store ends when the view it repaints (its view window) is destroyed;
//   another view on the same store leaves it running.
// - A hidden view paints nothing, also when printing asks it to.
// - Repaints caused by printing are bounded in rate: at most one every
//   KLV_SCROLL_REPAINT_MS milliseconds while text arrives, the rest coalesced
//   into one queued WM_PAINT; the screen is shown on the terminal after each
//   such repaint, so a loop that prints keeps the screen up to date.
// - The status text starts at column 20 of the status row, or after the
//   position text when that is longer (a view scrolled sideways shows its
//   column there).
// - The status row is written through the same uncovered strips as the text
//   rows, so a window over part of it leaves the rest of it up to date.
#pragma once

#include <cstdint>

#include "console/klscroll.h"
#include "windows/klv.h"

// Room of the status text (terminating zero included).
#define KLV_STATUS_SIZE 320
// Shortest time between two repaints that printing causes.
#define KLV_SCROLL_REPAINT_MS 40
// Store lines of KlvOpenScrollBuffer when none are asked for.
#define KLV_SCROLL_DEFAULT_LINES 1000

// Colour indexes of the status row (the active ones one above).
#define KLVCI_SCROLL_ROW 68        // status row; 69 while the view has the focus
#define KLVCI_SCROLL_ROW_ACTIVE 69 //
#define KLVCI_SCROLL_TEXT 70       // status text; 71 while the view has the focus
#define KLVCI_SCROLL_TEXT_ACTIVE 71
// KLVCI_SCROLL_STATUS (72, klv.h): the field of KlvScrollStatusText.

// Colour-mode bits (KL_SCHEME_... of console/klscreen.h).
#define KLV_SCROLL_INVERT 1u
#define KLV_SCROLL_BRIGHT 2u
#define KLV_SCROLL_BLUEBG 4u

// The control data of a scroll-buffer view (KLVWINDOW.control). It stays the
// caller's; KlvCreateWindow fills statusText and colourMode, and destroying
// the view frees statusText.
struct KLVSCROLLVIEW {
    uint32_t topLine;       // store line shown in the first client row
    int16_t leftColumn;     // columns scrolled off to the left
    uint32_t topLimit;      // largest top line, recomputed on every key
    int16_t leftLimit;      // largest left column, recomputed on every key
    KlvScrollBuffer *store; // the store shown; set by whoever creates the view
    char *statusText;       // KLV_STATUS_SIZE bytes, or null when they could not be had
    uint8_t statusColour;   // colour index of the status text; 0 the default
    uint32_t colourMode;    // 0 to 7: KLV_SCROLL_... bits given to KlWriteCells
};

// Fills the class slots of KLVC_SCROLLBUF (painter, keys, creation and end)
// and the scroll-buffer service slot of the core (lib/windows/klvclass.h).
// KlvOpenScrollBuffer runs it; a program that creates views itself with
// KlvCreateWindow runs it once before.
void KlvSetupScrollView(void);

// Fills and starts a store of the given number of lines (0: the default) and
// width in cells (0: the view's client width), creates a view on it with the
// window data record (rectangles relative to the parent's client area; null:
// the whole client area of the parent, without borders, following the
// parent's size), the procedure (or
// null) and the owner, and registers it. The view shows the newest lines and
// follows the output. *view (may be null) gets the view's handle.
// Returns 0; 206 without a desktop or for a parent that is not a window; 207
// for a window without a status row and one text row, or a width above
// 32767; 208 when memory is short; 217 when a store is already active.
uint32_t KlvOpenScrollBuffer(KLVHANDLE parent, KLVHANDLE owner, const KLVWINDOW *data,
                             KLVWINPROC procedure, uint32_t lines, uint32_t width, KLVHANDLE *view);
// Destroys the view that KlvOpenScrollBuffer made, which ends the store.
// Returns 0, or 206 when there is none.
uint32_t KlvCloseScrollBuffer(void);

// Paints the view's text rows where no frame or canvas above covers them,
// then its status row, then the shadow of the focus window (or of its owner)
// that the rows may have covered. Nothing for other windows.
void KlvPaintScrollBuffer(KLVHANDLE view);
// Refreshes the status row of a view: a text (null: keep the one there is;
// "": none, the help text shows) in a colour index (0: the default). Nothing
// for other windows. Returns 0.
uint32_t KlvScrollViewStatus(KLVHANDLE view, const char *text, uint8_t colour);
// A text in the field of the registered view's status row that starts at
// column 12 (list boxes show their search text there), in a colour index (0:
// index 72), cut to the field's screen columns; then hook slot 0 is signalled
// with the address of the field as shown (a library buffer holding it in
// UTF-8, blanks included). Nothing without a registered view.
void KlvScrollStatusText(const char *text, uint8_t colour);
// Status flag of the registered view: off keeps only the position text up to
// date. Nothing without a registered view.
void KlvSetScrollStatus(int32_t on);
// True when a view is registered and its colour mode has one of the bits.
int32_t KlvScrollColourTest(uint32_t bits);
// The keys of a view (the class key handler): scrolls, or hands the key on.
// Returns 0 (nothing changed), the invalidation's result (changed), 206
// without a view or its control data, and KLVE_NOTHANDLED for a key that goes
// on to the owner.
uint32_t KlvScrollBufferKey(KLVHANDLE view, uintptr_t mp1, uint32_t key);
