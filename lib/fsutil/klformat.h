// Text and value helpers: in-place text edits, case mapping, attribute text, date and time
// conversions, size and duration texts, checksums.
//
// Seconds are an unsigned 32-bit count since 1970-01-01 00:00 without any time-zone adjustment.
// Attribute word: 0x01 read-only, 0x02 hidden, 0x04 system, 0x10 directory, 0x20 archived.
#pragma once

#include <cstdint>

// A 64-bit count of 100-nanosecond intervals since 1601-01-01 00:00, low word first.
struct KlFileTime {
    uint32_t low;
    uint32_t high;
};

// Bytes KlAttribText writes: five letters and the terminating zero.
#define KL_ATTRIB_TEXT_SIZE 6
// Size of a block for KlSectorChecksum.
#define KL_SECTOR_SIZE 512

// Replaces every occurrence of find in the text by replacement; returns how many were replaced.
int32_t KlReplaceChar(char *text, char find, char replacement);
// Copies source to destination, each occurrence of c replaced by the replacement text. size is
// the destination's size in bytes, terminating zero included: a character or a whole replacement
// text is copied only when it fits together with the terminating zero, otherwise it is left out.
// Returns the number of replacements made.
int32_t KlReplaceCharByText(const char *source, char c, const char *replacement, char *destination,
                            uint32_t size);
// Copies source to destination without the leading run of the leading character (0: none) and
// the trailing run of the trailing character (0: none); returns how many characters were removed.
// destination needs strlen(source) + 1 bytes; it may be the source itself.
int32_t KlStrip(char *destination, const char *source, char leading, char trailing);
// Cuts the text at width or fills it with fill up to width, so it has exactly width characters.
// The text buffer needs width + 1 bytes. Returns width minus the former length.
int32_t KlPadText(char *text, uint32_t width, char fill);
// a to z become A to Z, in place; returns the text.
char *KlUpper(char *text);
// A to Z become a to z, in place; returns the text.
char *KlLower(char *text);
// Writes "ADHRS" with '-' for each attribute bit that is not set (0x20, 0x10, 0x02, 0x01, 0x04).
// destination needs KL_ATTRIB_TEXT_SIZE bytes.
void KlAttribText(uint32_t attributes, char *destination);

// FAT date word (day 0-4, month 5-8, years since 1980 9-15) and time word (seconds / 2 0-4,
// minutes 5-10, hours 11-15) to seconds since 1970.
uint32_t KlFatTimeToSeconds(uint16_t date, uint16_t time);
// Seconds since 1970 to a FAT date and time word; times before 1980 give 1980-01-01 00:00:00,
// the earliest a FAT stamp can hold.
void KlSecondsToFatTime(uint32_t seconds, uint16_t *date, uint16_t *time);
// 64-bit time to seconds since 1970, plus the bias in minutes; cut toward zero, low 32 bits.
uint32_t KlFileTimeToSeconds(const KlFileTime *time, int32_t biasMinutes);
// Seconds since 1970 to a 64-bit time.
void KlSecondsToFileTime(uint32_t seconds, KlFileTime *time);

// Appends the lead text, the size as "%5lld bytes" or "%7.1lf KiB" (MiB, GiB, TiB) and the trail
// text to the zero-terminated text in destination, a buffer of size bytes (the result is cut to
// fit). Leads and trails may be null. Returns destination.
char *KlFormatSize(char *destination, uint32_t size, const char *lead, uint32_t sizeLow,
                   uint32_t sizeHigh, const char *trail);
// Appends the size and the trail text to the text in buffer (size bytes) and prints the buffer.
void KlPrintSize(char *buffer, uint32_t size, const char *trail, uint32_t sizeLow,
                 uint32_t sizeHigh);
// Appends the lead text, the duration as [h:]mm:ss (" m:ss" below ten minutes without hours) and
// the trail text to the zero-terminated text in destination, a buffer of size bytes.
char *KlFormatDuration(char *destination, uint32_t size, const char *lead, uint32_t seconds,
                       const char *trail);

// 1 when every one of the length bytes equals value (also for length 0), else 0.
int KlIsFilled(const void *data, uint32_t length, uint8_t value);
// Sum of the KL_SECTOR_SIZE bytes of the block, the sum rotated left by 7 bits after each byte.
uint32_t KlSectorChecksum(const void *block);
// CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320, initial value and final xor all ones).
uint32_t KlCrc32(const void *data, uint32_t length);
