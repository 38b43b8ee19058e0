// Characters of UTF-8 text for the controls that edit and search text
// (entry fields, list searches, the command history): where a character
// starts and ends, and how many screen columns it takes.
//
// A character is a valid UTF-8 sequence together with the zero-width
// characters (combining marks) that follow it; a byte that starts no valid
// sequence is a character of its own, one column wide, as the screen shows it
// by its code page 437 glyph. Control bytes are one column wide too. A wide
// (East Asian) character takes two columns.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the character that starts at text[position] (at least 1 while
// position < length; 0 at or beyond the end).
size_t KlvTextCharBytes(const char *text, size_t length, size_t position);
// Start of the character before position (0 at the start).
size_t KlvTextPrevChar(const char *text, size_t length, size_t position);
// Screen columns of the character that starts at text[position].
int32_t KlvTextCharColumns(const char *text, size_t length, size_t position);
// Screen columns of the bytes from..to (both character boundaries).
int32_t KlvTextColumns(const char *text, size_t from, size_t to);
// The largest character boundary at or below limit: where a text must be cut
// to keep at most limit bytes without half a character.
size_t KlvTextCut(const char *text, size_t length, size_t limit);
// Number of characters in the bytes from..to.
size_t KlvTextCharCount(const char *text, size_t from, size_t to);
// Bytes that the first count characters of the text take (the whole length
// when it has fewer).
size_t KlvTextCharsBytes(const char *text, size_t length, size_t count);
// The UTF-8 text a typed key stands for (printable ASCII, the code page 437
// keys 128-255, KL_KEY_UNICODE keys), zero-terminated in out, which has room
// for 5 bytes; the number of bytes, 0 for a key that types no character.
size_t KlvKeyText(uint32_t key, char *out);
