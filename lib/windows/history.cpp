// The command history: entries stamped with the time they were stored, kept
// newest first (ties in insertion order), found by prefix in both directions,
// listed for the history popup.
#include "windows/klvhistory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "windows/klvtext.h"

namespace {

const char kListTitle[] = "command (from history) to be used";
const char kItemFormat[] = "History item added on %A %d %B %Y at %T";
// Room of the list title and of each item's description; a formatted date that does not fit makes
// strftime return 0, which leaves that description empty below.
constexpr size_t kTextBufferSize = 84;

// Every entry point applies this check first, so a history never created, or already freed, acts
// as an empty one.
bool Usable(const KLVHISTORY *history) {
    return history != nullptr && history->entries != nullptr && history->count > 0;
}

// The order of the newest-first sort: the larger stamp first, then the larger insertion number.
// Two entries stored in the same second therefore list the later one first. Empty slots (stamp 0,
// sequence 0) sink to the end.
bool Newer(const KLVHISTENTRY &a, const KLVHISTENTRY &b) {
    if (a.stamp != b.stamp) return a.stamp > b.stamp;
    return a.sequence > b.sequence;
}

void SortNewestFirst(KLVHISTORY *history) {
    std::sort(history->entries, history->entries + history->count, Newer);
}

// Folds ASCII letters only; bytes of 0x80 and above, such as those of UTF-8 sequences, must match
// exactly.
unsigned char Fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Walks the prefix alone. A shorter text reaches its terminating 0 first, and Fold never turns a
// non-zero prefix byte into 0, so the function returns false without reading past the text. An
// empty prefix matches anything.
bool StartsWith(const char *text, const char *prefix) {
    for (size_t i = 0; prefix[i] != 0; i++) {
        if (Fold(static_cast<unsigned char>(text[i])) !=
            Fold(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// A null or empty prefix matches every entry here; the Find functions refuse such a prefix
// instead.
bool Matches(const KLVHISTENTRY &entry, const char *prefix) {
    return prefix == nullptr || prefix[0] == 0 || StartsWith(entry.text, prefix);
}

// The index becomes the cursor that Get, Find and Delete start from.
const char *MakeCurrent(KLVHISTORY *history, uint32_t index) {
    history->current = static_cast<uint16_t>(index);
    return history->entries[index].text;
}

char *NewText(size_t size) {
    return static_cast<char *>(std::calloc(1, size));
}

} // namespace

// Makes one block of count records and one block of count * entrySize text bytes, each record
// pointing at its own slot; for example, with count 3 and entrySize 80 the texts lie at offsets 0,
// 80 and 160. calloc leaves every slot empty. On failure it returns 0 and leaves the record
// untouched.
int32_t KlvHistoryCreate(KLVHISTORY *history, uint16_t count, uint16_t entrySize) {
    if (history == nullptr || count == 0 || entrySize == 0) return 0;
    auto *entries = static_cast<KLVHISTENTRY *>(std::calloc(count, sizeof(KLVHISTENTRY)));
    if (entries == nullptr) return 0;
    auto *store = static_cast<char *>(std::calloc(count, entrySize));
    if (store == nullptr) {
        std::free(entries);
        return 0;
    }
    history->count = count;
    history->entrySize = entrySize;
    history->reserved = 0;
    history->current = KLVHIST_NONE;
    history->entries = entries;
    history->store = store;
    for (uint32_t i = 0; i < count; i++)
        entries[i].text = store + static_cast<size_t>(i) * entrySize;
    return 1;
}

// Leaves the record in the state Usable rejects, so later calls, including a second free, do
// nothing.
void KlvHistoryFree(KLVHISTORY *history) {
    if (history == nullptr) return;
    std::free(history->entries);
    std::free(history->store);
    history->entries = nullptr;
    history->store = nullptr;
    history->count = 0;
    history->current = KLVHIST_NONE;
}

void KlvHistoryAdd(KLVHISTORY *history, uint32_t stamp, const char *text) {
    if (!Usable(history) || text == nullptr || text[0] == 0) return;
    // The oldest entry (an empty one while there is any), ties going to the
    // one added first; the next insertion number follows the largest in use.
    uint32_t oldest = 0;
    uint32_t sequence = 0;
    for (uint32_t i = 0; i < history->count; i++) {
        const KLVHISTENTRY &e = history->entries[i];
        if (Newer(history->entries[oldest], e)) oldest = i;
        sequence = std::max(sequence, e.sequence);
    }
    const size_t length = std::strlen(text);
    // The limit of entrySize - 1 keeps one byte for the terminator written below.
    const size_t kept = KlvTextCut(text, length, history->entrySize - 1u);
    if (kept == 0) return; // not one character fits: as an empty text
    KLVHISTENTRY &entry = history->entries[oldest];
    entry.stamp = stamp != 0 ? stamp : static_cast<uint32_t>(std::time(nullptr));
    // One above the largest number in use, so the new entry sorts first among entries with the
    // same stamp.
    entry.sequence = sequence + 1;
    std::memcpy(entry.text, text, kept);
    entry.text[kept] = 0;
    // The re-sort moves the reused slot to the front, which shifts indexes, so the cursor is
    // dropped.
    SortNewestFirst(history);
    history->current = KLVHIST_NONE;
}

// Empties the entry at the cursor, and the sort then moves it to the end. The cursor steps one
// toward newer to land on the entry before it. Example: cursor 2 in [A,B,C,D] gives [A,B,D,empty]
// with the cursor on B. At cursor 0 it stays 0, which then holds the former second entry.
int32_t KlvHistoryDelete(KLVHISTORY *history) {
    if (!Usable(history) || history->current >= history->count) return 0;
    KLVHISTENTRY &entry = history->entries[history->current];
    entry.stamp = 0;
    entry.sequence = 0;
    entry.text[0] = 0;
    if (history->current > 0) history->current--;
    SortNewestFirst(history);
    return 1;
}

// KLVHIST_CURRENT and KLVHIST_NEWER are handled by name; any other code steps toward older. With
// no cursor every code yields index 0, the newest. Stepping newer stops at 0. Stepping older from
// the last index wraps to 0, and it stays put when the next slot is empty.
const char *KlvHistoryGet(KLVHISTORY *history, uint32_t code) {
    if (!Usable(history)) return nullptr;
    const uint32_t current = history->current;
    const bool none = current >= history->count;
    uint32_t index;
    if (code == KLVHIST_CURRENT) {
        index = none ? 0 : current;
    } else if (code == KLVHIST_NEWER) {
        index = none || current == 0 ? 0 : current - 1;
    } else if (none || current == history->count - 1u) {
        index = 0;
    } else {
        index = history->entries[current + 1].stamp != 0 ? current + 1 : current;
    }
    return MakeCurrent(history, index);
}

// Searches toward older entries, after the cursor when asked and one exists, otherwise from the
// newest. Empty slots are skipped. With no match it returns null and the cursor is unchanged.
const char *KlvHistoryFindNext(KLVHISTORY *history, const char *prefix, int32_t fromCurrent) {
    if (!Usable(history) || prefix == nullptr || prefix[0] == 0) return nullptr;
    const bool hasCurrent = history->current < history->count;
    const uint32_t start = fromCurrent && hasCurrent ? history->current + 1u : 0u;
    for (uint32_t i = start; i < history->count; i++) {
        const KLVHISTENTRY &e = history->entries[i];
        if (e.stamp != 0 && StartsWith(e.text, prefix)) return MakeCurrent(history, i);
    }
    return nullptr;
}

// Searches toward newer entries, from the one before the cursor or else from the last index. A
// signed index lets the loop end below 0. At cursor 0 the search starts at 0 itself.
const char *KlvHistoryFindPrev(KLVHISTORY *history, const char *prefix, int32_t fromCurrent) {
    if (!Usable(history) || prefix == nullptr || prefix[0] == 0) return nullptr;
    const bool hasCurrent = history->current < history->count;
    int32_t start = history->count - 1;
    if (fromCurrent && hasCurrent) start = history->current == 0 ? 0 : history->current - 1;
    for (int32_t i = start; i >= 0; i--) {
        const KLVHISTENTRY &e = history->entries[i];
        if (e.stamp != 0 && StartsWith(e.text, prefix))
            return MakeCurrent(history, static_cast<uint32_t>(i));
    }
    return nullptr;
}

// Oldest first puts empty slots at the front; the cursor index is not changed.
void KlvHistorySort(KLVHISTORY *history, int32_t oldestFirst) {
    if (!Usable(history)) return;
    if (oldestFirst)
        std::sort(history->entries, history->entries + history->count,
                  [](const KLVHISTENTRY &a, const KLVHISTENTRY &b) { return Newer(b, a); });
    else
        SortNewestFirst(history);
}

// The first pass counts matches up to the first empty slot, since empty slots sort last. It
// returns KLVL_REFUSED without place, and 0 with *place untouched when the history is unusable.
uint32_t KlvHistoryList(KLVHISTORY *history, const char *prefix, KLVSELECTLIST **place) {
    if (place == nullptr) return KLVL_REFUSED;
    if (!Usable(history)) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < history->count && history->entries[i].stamp != 0; i++) {
        if (Matches(history->entries[i], prefix)) n++;
    }
    if (n == 0) return KLVHIST_NOMATCH;
    KLVSELECTLIST *list = nullptr;
    if (KlvListCreate(n, n, n, 0x3FFFF, 0, nullptr, &list) != KLVL_OK) return KLVHIST_NOMEMORY;
    list->ownership = 0x3FFFF;
    char *title = NewText(kTextBufferSize);
    if (title == nullptr) {
        KlvListDestroy(&list);
        return KLVHIST_NOMEMORY;
    }
    std::snprintf(title, kTextBufferSize, "%s", kListTitle);
    list->userData = title;
    // The list holds room for n items, so the second pass stops at n.
    for (uint32_t m = 0; m < history->count && list->count < n; m++) {
        const KLVHISTENTRY &e = history->entries[m];
        if (e.stamp == 0) break;
        if (!Matches(e, prefix)) continue;
        auto *item = static_cast<KLVLISTITEM *>(std::calloc(1, sizeof(KLVLISTITEM)));
        char *text = NewText(history->entrySize);
        char *description = NewText(kTextBufferSize);
        if (item == nullptr || text == nullptr || description == nullptr) {
            std::free(item);
            std::free(text);
            std::free(description);
            KlvListDestroy(&list);
            return KLVHIST_NOMEMORY;
        }
        std::snprintf(text, history->entrySize, "%s", e.text);
        // If the stamp cannot be converted to local time, the description stays empty.
        const time_t when = static_cast<time_t>(e.stamp);
        struct tm local {};
        if (localtime_r(&when, &local) == nullptr ||
            std::strftime(description, kTextBufferSize, kItemFormat, &local) == 0)
            description[0] = 0;
        item->text = text;
        item->description = description;
        item->helpId = 2;
        // Item values map a selection back to its history index.
        item->value = KLVHIST_VALUE_BASE + m;
        // The popup's current row is the cursor's entry, taken before count advances.
        if (m == history->current) list->current = list->count;
        list->items[list->count++] = item;
    }
    *place = list;
    return 0;
}
