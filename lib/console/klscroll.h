// Scroll-buffer terminal: while a scroll buffer is active, everything printed
// through KlPrint lands in its cells instead of on standard output. The ANSI
// sequences of the colour table are interpreted (colours, cursor movement,
// erase, save and restore of the cursor), the buffer scrolls as a terminal
// does, and the window that views the buffer is asked to repaint after every
// printed text. The buffer's lines can be saved to a text file.
//
// One scroll buffer at most is active at a time. Everything here runs on the
// printing thread; nothing is locked.
#pragma once

#include <cstdint>

#include "console/klanchor.h"
#include "console/kltext.h"

// A store of lines of cells (KlCell: a Unicode character and an attribute),
// filled in by its owner. The last screenLines lines are the live terminal area; the lines
// above them hold what scrolled out of it.
struct KlvScrollBuffer {
    uint32_t screenLines;   // height of the live area; cursor rows are 0 .. screenLines - 1
    uint32_t width;         // cells per line
    uint32_t totalLines;    // lines in the buffer, the live area included
    uint32_t firstUsedLine; // oldest line that took part in output; lines above never did
    int32_t viewAdjust;     // 0: a view scrolled back keeps showing the same text on a scroll
    int32_t wrap;           // a character past the last column of the bottom row scrolls first
    KLVHANDLE view;         // window that displays the buffer, or 0
    KlCell *cells;          // totalLines x width cells; allocated by KlvScrollBufferStart.
                            // Moves within its allocation as lines scroll out: read it
                            // anew after printing.
};

// Makes the record the active output terminal: allocates its cells (zero-filled;
// they belong to the terminal until KlvScrollBufferEnd frees them), registers a
// raw print hook that stands in for the screen, puts the cursor at row 0,
// column 0 and, unless option -a was given, switches the colour escapes on.
// Returns 0; 207 for a record without lines or columns, or with a live area
// taller than the buffer; 208 when the cells cannot be allocated; 217 when a
// scroll buffer is already active or the record already has cells.
int KlvScrollBufferStart(KlvScrollBuffer *record);

// Ends the active scroll buffer: escape character back as it was, hook
// removed, cells freed (the record's cell pointer becomes null). Without an
// active buffer nothing happens. Returns 0.
int KlvScrollBufferEnd(void);

// The print hook's callback: interprets the text into the active buffer and
// asks the view window to repaint. The user value is not used. Text is UTF-8
// (see console/kltext.h for bytes of no character, control characters,
// double-width characters and combining marks); a character cut off by the
// text's end is completed by the next text.
void KlvScrollBufferWrite(char *text, uintptr_t user);

// Writes lines of the active buffer to a text file (replacing it): all lines
// that took part in output, or, when count is smaller than that, count lines
// from the oldest one, or the last count lines when takeLast is set. Each line
// is written in UTF-8 without trailing blanks (one blank stays of a blank
// line) and without the never-written cells at its end, at most 1023 columns,
// ended by CR LF. Returns the number of lines written; failures are reported with a
// printed message.
uint32_t KlvScrollBufferSave(const char *name, uint32_t count, int takeLast);

// The terminal's state: the active record (or null), and the cursor row and
// column and the attribute that the next character gets. Any pointer may be
// null.
KlvScrollBuffer *KlvScrollBufferQuery(int32_t *row, int32_t *column, uint8_t *attribute);

// The view window's side, filled in by the windowing system when it creates
// the scroll-buffer view:
// - repaint: called with the record's view window after every printed text;
//   until one is installed, nothing is repainted.
// - topLine: gives the address of the view's first shown line (or null). On a
//   scroll, while the record's view-adjust flag is 0, a view that is scrolled
//   back (first shown line not 0 and less than totalLines - screenLines) is
//   moved up by one line, so that it keeps showing the same text; until one is
//   installed, no view is moved.
// Passing null for either puts that default back.
typedef void (*KlvScrollRepaintFn)(KLVHANDLE view);
typedef uint32_t *(*KlvScrollTopLineFn)(KLVHANDLE view);
void KlvSetScrollViewHandlers(KlvScrollRepaintFn repaint, KlvScrollTopLineFn topLine);
