// Entry fields: one line of text edited in a caller's buffer, scrolled
// horizontally in a window one line high, with an optional command history
// (windows/klvhistory.h), and the helpers that format and parse the numbers
// of numeric fields.
//
//   char text[41] = "";
//   KLVHISTORY history{};
//   KlvHistoryCreate(&history, 20, sizeof text);
//   KLVENTRYFIELD field{};
//   KlvSetupEntryField(&field, text, sizeof text - 1, &history);
//   KLVWINDOW data{};
//   KlvSetupWindowData(0, 0, 1, 30, VISIBLE, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr,
//                      &data);
//   data.control = &field;
//   KLVHANDLE w = KlvCreateWindow(dialog, KLVC_ENTRYFIELD, dialog, KLVHWND_TOP, &data, nullptr);
//
// The text is UTF-8. The field's length is the byte room of the buffer
// (length + 1 bytes with the terminator): a character that does not fit whole
// is refused. The cursor, scrolling, word moves and deletion move by whole
// characters; the cursor column and the window width count screen columns,
// and the scroll offset is the byte offset of the first character shown.
//
// Keys (the desktop's insert mode decides insert or overwrite; Insert toggles
// it and the cursor's shape): Left, Right, Home, End, Ctrl+Left/Right (words),
// Backspace, Delete, Ctrl+E (cut at the cursor), Ctrl+B (cut before it),
// Ctrl+Backspace and Esc (clear), Enter (store in the history, then clear,
// or hand on with ENTRYPASSENTER), Ctrl+K (store and clear). With a history:
// Up and Down step to older and newer entries, or, with text before the
// cursor, find the next older (Up) or newer (Down) entry that starts with it;
// Ctrl+D deletes the current entry; F11 or Alt+F8 open the history popup
// (Ctrl+D there deletes the highlighted entry). Without a history Up and Down
// move the focus. Bytes 28 to 31 are control codes and never enter the text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows/klv.h"
#include "windows/klvhistory.h"

// Control data of an Entryfield window.
struct KLVENTRYFIELD {
    int16_t scrollOffset; // byte offset of the first character shown
    int16_t scrollLimit;  // recomputed on every key (creators set -1)
    int16_t cursorColumn; // screen column of the cursor inside the window
    int16_t length;       // byte room of the buffer, terminator not counted
    int16_t unused;
    KLVHISTORY *history; // or null
    char *buffer;        // length + 1 bytes, always terminated; stays the caller's
};

// Entryfield style bits.
#define ENTRYPASSENTER 0x10000000u        // Enter and Esc go on to the owner (after storing)
#define COMMANDLINE KLV_ENTRY_COMMANDLINE // the desktop's command line

// Colour indexes of entry fields: not focused / focused, with and without
// ENTRYPASSENTER, and the history indicator.
#define KLVCI_ENTRY_PASS 205
#define KLVCI_ENTRY_PASS_FOCUS 206
#define KLVCI_ENTRY 207
#define KLVCI_ENTRY_FOCUS 208
#define KLVCI_ENTRY_INDICATOR 209

// Fills the record: scroll limit -1, everything else 0.
void KlvSetupEntryField(KLVENTRYFIELD *field, char *buffer, int16_t length, KLVHISTORY *history);

// The entry field's key handling (what the default window procedure does
// with a key the focused field gets): 206 for a window without data;
// KLVE_NOTHANDLED for a key that goes on to the owner; otherwise 0.
uint32_t KlvEntryFieldKey(KLVHANDLE window, uint32_t key);

// Stores the text in the history of an entry field (a field without history,
// or any other window, stores nothing): when the first entry that starts with
// the text (A-Z folded) is not longer than it, the text is there already and
// the entry becomes the next one Up recalls; else the text is added with the
// current time. Returns 0.
uint32_t KlvHistoryRemember(KLVHANDLE window, const char *text);

// Write an unsigned value right-aligned in width characters into the buffer
// of size bytes (decimal, or upper-case hexadecimal when hex is set); a value
// wider than width takes the room it needs, as far as the buffer goes. With
// a window, its repaint (without children) is requested and that result
// returned; else the number of characters written (0 when the buffer is too
// small: it then holds an empty text).
uint32_t KlvFormatValue16(KLVHANDLE window, uint16_t value, char *buffer, size_t size,
                          int32_t width, int32_t hex);
uint32_t KlvFormatValue32(KLVHANDLE window, uint32_t value, char *buffer, size_t size,
                          int32_t width, int32_t hex);
// Read an unsigned value from the text without its leading and trailing
// blanks (at most 19 characters are looked at): digits up to the first other
// character, decimal or hexadecimal. 1 when a number was read into *value; 0
// when the text holds no number or one beyond the type's range (*value is
// then unchanged).
int32_t KlvParseValue16(uint16_t *value, const char *text, int32_t hex);
int32_t KlvParseValue32(uint32_t *value, const char *text, int32_t hex);
