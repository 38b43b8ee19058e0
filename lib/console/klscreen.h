// Screen access: a grid of character/attribute cells with clipping.
//
// Positions are zero-based (row 0 the top line, column 0 the left column)
// and handled as signed 16-bit values. A cell holds a Unicode character and
// a PC attribute byte: bits 0-3 foreground, 4-6 background, bit 7 bright
// background or blink (KlSetBrightBackground). Texts are UTF-8 (see
// console/kltext.h); the 16-bit cell interfaces (KlWriteCells, KlReadCells,
// KlFillRect, KlScrollRect) take a code page 437 byte followed by the
// attribute byte, and KlWriteWideCells/KlReadWideCells whole KlCell values.
// A double-width character takes two cells; whatever overwrites one half of
// it blanks the other, and a text cut through one shows a blank there.
// Writes change the grid; KlScreenFlush shows the changes on the terminal.
#pragma once

#include <cstdint>

#include "console/klanchor.h"
#include "console/kltext.h"

// Scheme flags of KlWriteCells.
#define KL_SCHEME_INVERT 1
#define KL_SCHEME_BRIGHT 2
#define KL_SCHEME_BLUEBG 4

int16_t KlScreenColumns(void);
int16_t KlScreenRows(void);
int16_t KlCursorRow(void);
int16_t KlCursorColumn(void);
void KlSetCursorPos(int16_t row, int16_t column);
void KlSetCursorStyle(int visible, int insert);
void KlSetBrightBackground(int flag);
void KlWriteString(int16_t row, int16_t column, const KLVRECT *clip, const char *text);
void KlWriteStringAttr(int16_t row, int16_t column, const KLVRECT *clip, const char *text,
                       uint8_t attribute);
// cells: character byte then attribute byte per cell.
void KlWriteCells(int16_t row, int16_t column, const KLVRECT *clip, const uint8_t *cells,
                  int16_t count, int schemeFlags);
// Each cell's character as its code page 437 byte: '?' where the code page
// lacks it, a blank for the right half of a double-width character.
void KlReadCells(int16_t row, int16_t column, uint8_t *destination, int16_t count);
// Wide cells: a control character is shown as its code page 437 glyph, a
// character of no width as '?', a double-width character without its right
// half, or a right half without its character, as a blank.
void KlWriteWideCells(int16_t row, int16_t column, const KLVRECT *clip, const KlCell *cells,
                      int16_t count, int schemeFlags);
// The cells as the grid holds them; off the screen blanks with attribute 0x07.
void KlReadWideCells(int16_t row, int16_t column, KlCell *destination, int16_t count);
void KlShadowRect(const KLVRECT *rect);
void KlFillRect(const KLVRECT *rect, uint16_t cell); // cell: character | attribute << 8
void KlScrollRect(const KLVRECT *rect, int16_t lines, uint16_t cell);
int KlDefaultMaxLines(void);

// Clips a run of count cells at (row, column) to the rectangle (none: no
// clipping): the number of visible cells, and in *offset the index of the
// first visible one within the run.
int16_t KlvClipRun(int16_t row, int16_t column, int16_t count, const KLVRECT *clip,
                   int16_t *offset);

// 1 when bit 7 of an attribute gives a bright background, 0 when it blinks.
int KlGetBrightBackground(void);

// Shows the changes since the last flush on the terminal, in one write. The
// input layer flushes before it waits for input, and the abort check during
// long work; programs that neither wait nor check call it themselves.
void KlScreenFlush(void);
// Full-screen output: switches the terminal to its alternate screen and
// shows the grid there. The first flush after a cell write does the same.
// Returns 0; without a terminal nothing is shown.
int KlScreenStart(void);
// Back to the normal screen (the grid is kept); the next cell write and
// flush, or KlScreenStart, show it again.
void KlScreenEnd(void);
// 1 when standard output is a terminal that shows the grid, 0 headless.
int KlScreenIsTerminal(void);
// A headless grid of the given size, blank, never shown on the terminal
// whatever standard output is (programs test their screens on it); 0, 0 goes
// back to a grid that follows the terminal.
void KlScreenSetHeadless(int16_t columns, int16_t rows);
// The next flush renders every cell anew (the terminal's picture may be spoilt).
void KlScreenRepaint(void);
// Bytes written to the terminal so far.
uint64_t KlTerminalBytes(void);
