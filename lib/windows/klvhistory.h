// Command history: the texts a user entered in an entry field, each stamped
// with the time it was stored, kept newest first in a fixed number of
// entries of a fixed size, allocated once. When every entry is used, a new
// text replaces the oldest one. An entry field that has a history
// (dialogs/klventry.h) recalls entries step by step, by prefix, or from a
// popup list.
//
//   KLVHISTORY history{};
//   KlvHistoryCreate(&history, 20, 128);      // 20 texts of up to 127 bytes
//   KlvHistoryAdd(&history, 0, "ls -l");      // stamped now
//   KlvHistoryGet(&history, KLVHIST_OLDER);   // "ls -l"
//   KlvHistoryFree(&history);
//
// Decisions recorded here:
// - Entries stored within the same second keep the order in which they were
//   added: the later one counts as newer (each entry carries an insertion
//   number besides its time stamp). Adding replaces the oldest entry of all,
//   ties included.
// - A text that does not fit the entry (entry size bytes with the
//   terminator) is cut, at a character boundary of its UTF-8 text.
// - Prefixes compare bytes with only A to Z folded to a to z, which for
//   UTF-8 text is the same as comparing whole characters.
#pragma once

#include <cstdint>

#include "windows/klvlist.h"

// Codes of KlvHistoryGet; any other non-zero code steps as KLVHIST_OLDER.
#define KLVHIST_CURRENT 0u
#define KLVHIST_OLDER 1u
#define KLVHIST_NEWER 2u

// No current entry.
#define KLVHIST_NONE 0xFFFFu

// Value of the history popup's item for entry index i: KLVHIST_VALUE_BASE + i.
#define KLVHIST_VALUE_BASE 101u

// Results of KlvHistoryList beside 0.
#define KLVHIST_NOMEMORY 208u
#define KLVHIST_NOMATCH 218u

struct KLVHISTENTRY {
    uint32_t stamp;    // seconds since 1970 (UTC); 0: an empty entry
    char *text;        // into the text store, always terminated
    uint32_t sequence; // insertion number: breaks ties of equal stamps
};

struct KLVHISTORY {
    uint16_t count;        // number of entries
    uint16_t entrySize;    // bytes of text room per entry, terminator included
    uint32_t reserved;     // 0; shown by the entry field's debug indicator
    uint16_t current;      // index of the current entry, KLVHIST_NONE for none
    KLVHISTENTRY *entries; // count records, newest first
    char *store;           // count * entrySize bytes
};

// 1 on success; 0 for a count of 0 or when memory is short (nothing stays
// allocated), or for an entry size of 0 or no record.
int32_t KlvHistoryCreate(KLVHISTORY *history, uint16_t count, uint16_t entrySize);
void KlvHistoryFree(KLVHISTORY *history);
// Stores the text (0 = now) in place of the oldest entry; an empty text
// changes nothing. The current index becomes none.
void KlvHistoryAdd(KLVHISTORY *history, uint32_t stamp, const char *text);
// Empties the current entry; 1 when one was deleted, else 0.
int32_t KlvHistoryDelete(KLVHISTORY *history);
// Steps and returns the text of the entry that becomes current (an empty
// text for an empty entry); null without entries.
const char *KlvHistoryGet(KLVHISTORY *history, uint32_t code);
// Finds the next older (Next) or newer (Prev) entry that starts with the
// prefix, from the current one when fromCurrent is set and there is one,
// else from the newest (Next) or the last slot (Prev). The found entry
// becomes current; null when none (the current index stays).
const char *KlvHistoryFindNext(KLVHISTORY *history, const char *prefix, int32_t fromCurrent);
const char *KlvHistoryFindPrev(KLVHISTORY *history, const char *prefix, int32_t fromCurrent);
// Sorts newest first, or oldest first when asked (the library itself always
// keeps newest first).
void KlvHistorySort(KLVHISTORY *history, int32_t oldestFirst);
// A selection list of the entries that start with the prefix (all for a null
// or empty prefix), for a popup: item values KLVHIST_VALUE_BASE + entry
// index, the added time as description. 0 (also without a history: no list);
// 208; 218 when no entry matches (no list).
uint32_t KlvHistoryList(KLVHISTORY *history, const char *prefix, KLVSELECTLIST **list);
