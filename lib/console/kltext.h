// Text as the screen shows it: UTF-8 turned into character cells, and the
// screen columns a text takes.
//
// A text is UTF-8. A byte that does not start a well-formed character (also
// the bytes of a C1 control character) shows as its code page 437 glyph, so
// texts in code page 437 keep working; control bytes show as their PC glyphs.
// A double-width character (CJK, most emoji) takes two cells: the character
// and a right half. A combining mark joins the character before it where
// Unicode has a precomposed form of the two; otherwise it is dropped, as are
// other characters of no width. Widths come from libunistring (uc_width,
// East Asian ambiguous characters one column), independent of the locale.
#pragma once

#include <cstddef>
#include <cstdint>

// A cell of the screen as a 32-bit value: bits 0-20 a Unicode character,
// bit 21 set for the right half of a double-width character (whose character
// is in the cell before it), bits 24-31 the PC attribute. Character 0 is a
// never-written cell and shows as a blank.
typedef uint32_t KlCell;
#define KL_CELL_CHAR_MASK 0x1FFFFFu
#define KL_CELL_RIGHT_HALF 0x200000u
#define KL_CELL(character, attribute) ((KlCell)(character) | ((KlCell)(uint8_t)(attribute) << 24))
#define KL_CELL_CHAR(cell) ((uint32_t)(cell) & KL_CELL_CHAR_MASK)
#define KL_CELL_ATTR(cell) ((uint8_t)((uint32_t)(cell) >> 24))

// Screen columns of a UTF-8 text up to its zero byte (a null text: 0).
int32_t KlTextColumns(const char *text);
// The same for the first length bytes of a text (zero bytes count as cells).
int32_t KlTextColumnsN(const char *text, size_t length);

// Columns first to first + count - 1 of a text written from column 0, as
// cells of the attribute; a double-width character cut by either end of the
// range shows as a blank cell. Returns the number of cells stored: count, or
// fewer when the text ends before the range does. cells has room for count.
int32_t KlTextToCells(const char *text, int32_t first, int32_t count, uint8_t attribute,
                      KlCell *cells);

// The Unicode character a cell of the code page 437 interfaces stands for
// (0 stays 0, the blank of a never-written cell), and back: the code page 437
// byte of a cell's character, '?' when the code page lacks it.
uint32_t KlCp437ToChar(uint8_t byte);
uint8_t KlCharToCp437(uint32_t character);

// Appends the UTF-8 form of a character to a buffer of size bytes at *used,
// zero-terminated; returns 0, or 207 when it does not fit (nothing changed).
int KlAppendUtf8(char *buffer, size_t size, size_t *used, uint32_t character);
