// Screen access: a grid of character/attribute cells with clipping.
#pragma once

#include <cstdint>

#include "console/klanchor.h"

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
void KlReadCells(int16_t row, int16_t column, uint8_t *destination, int16_t count);
void KlShadowRect(const KLVRECT *rect);
void KlFillRect(const KLVRECT *rect, uint16_t cell); // cell: character | attribute << 8
void KlScrollRect(const KLVRECT *rect, int16_t lines, uint16_t cell);
int KlDefaultMaxLines(void);
