// Dumps of binary data, text block and line-array printers, line splitting, character filters.
// Everything prints through KlPrint.
#pragma once

#include <cstddef>
#include <cstdint>

// Classic hexadecimal dump, 16 bytes a line, offsets from 0.
void KlHexDump(const void *data, uint32_t size);
// Hexadecimal dump after a lead text (none allowed), offsets counted from start.
void KlHexDumpEx(const char *lead, const void *data, uint32_t size, uint32_t start);
// Dump as a list of little-endian 32-bit hexadecimal constants with the characters behind "//".
void KlDumpDwords(const void *data, uint32_t size);
// Prints the lead text, then at most size characters of the text, stopping at a Ctrl-Z (26)
// or when the abort check reports an abort. The characters are printed as they are: pass only
// text meant for the console.
void KlPrintTextBlock(const char *lead, const char *text, uint32_t size);
// Prints the lines of a null-terminated line array, separated by line feeds (none after the
// last line). A null array prints nothing.
void KlPrintLines(const char *const *lines);
// Splits a text into lines of at most *width characters (a width of 0 counts as 1). Breaks fall
// on a blank, which is dropped, or on a line feed; a word longer than the width is cut hard.
// On return *width holds the length of the longest line and *count (may be null) the number of
// lines. The array and each line are allocated separately; free them with KlFreeLines.
// Returns null for a null text or when the array cannot be allocated.
char **KlSplitLines(const char *text, uint32_t *width, uint32_t *count);
// Frees a line array made by KlSplitLines; nothing for null.
void KlFreeLines(char **lines);
// The character when it is printable ASCII (32 to 126), else '.'. Safe for any byte.
char KlPrintableChar(unsigned char c);
// Copies the text with every byte outside 32 to 126 shown as '.', cut to fit size bytes with the
// terminating zero; for texts from outside (an image, a command line) before they are printed.
// A null text gives an empty one. Returns destination.
char *KlPrintableText(char *destination, size_t size, const char *text);
// Copies a name (a file name, a path) for printing to a terminal: every control byte (0 to 31
// and 127) shown as '?', as ls shows them, bytes over 127 (UTF-8 names) kept; cut to fit size
// bytes with the terminating zero; destination may be name itself. A null name gives an empty
// one. Returns destination.
char *KlPrintableName(char *destination, size_t size, const char *name);
// The character, or 0xFA (code page 437 middle dot) for 0, 7, 8, 9, 10, 12, 13, 26 and 27.
unsigned char KlDisplayChar(unsigned char c);
