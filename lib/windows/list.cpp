// Selection lists: creation, ownership, scrolling, selection and marks, searches, hot keys and
// item flags across menu trees.
//
// Every walk over the slots is bounded by the capacity as well as by the count: a list with an
// item provider counts every item the provider can deliver but holds only its visible slots.
#include "windows/klvlist.h"

#include "console/kltext.h"


#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr uint32_t kOwnedTexts = KLVLO_ITEMS | KLVLO_DESCRIPTIONS | KLVLO_TEXTS;

uint32_t owned(const KLVSELECTLIST *list) {
    return list->ownership & 0xFFFFu;
}

char *copyText(const char *text) {
    if (!text) return nullptr;
    size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

unsigned char foldCase(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Frees the text and description of an item as the ownership flags say; the record stays.
void freeTexts(uint32_t ownership, KLVLISTITEM *item) {
    ownership &= 0xFFFFu;
    if (ownership & KLVLO_DESCRIPTIONS) {
        if (item->text == item->description) item->text = nullptr; // the same block, freed once
        std::free(item->description);
        item->description = nullptr;
    }
    if (ownership & KLVLO_TEXTS) {
        if (item->description == item->text) item->description = nullptr;
        std::free(item->text);
        item->text = nullptr;
    }
}

// Number of provider slots in use: the visible lines, never more than the slots there are.
uint32_t shownSlots(const KLVSELECTLIST *list) {
    return list->items ? std::min(list->visible, list->capacity) : 0;
}

// The absolute indexes whose items are held in the slots: [first, end); slot = index - first.
struct Held {
    uint32_t first;
    uint32_t end;
};

Held heldIndexes(const KLVSELECTLIST *list) {
    if (!list->items) return {0, 0};
    if (!list->provider) return {0, std::min(list->count, list->capacity)};
    if (list->top >= list->count) return {list->top, list->top};
    return {list->top, list->top + std::min(shownSlots(list), list->count - list->top)};
}

// The item of an absolute index when a slot holds it, else null.
KLVLISTITEM *itemAt(const KLVSELECTLIST *list, uint32_t index) {
    Held held = heldIndexes(list);
    if (index < held.first || index >= held.end) return nullptr;
    return list->items[index - held.first];
}

uint8_t *markAt(const KLVSELECTLIST *list, uint32_t index) {
    return list->marks && index < list->selectable ? &list->marks[index] : nullptr;
}

// Makes a provider slot ready for refilling: a missing record is allocated (the list then owns
// what it allocated), an existing one loses its texts as the ownership flags say.
KLVLISTITEM *reuseSlot(KLVSELECTLIST *list, KLVLISTITEM *item) {
    if (!item) {
        item = static_cast<KLVLISTITEM *>(std::calloc(1, sizeof(KLVLISTITEM)));
        if (item) list->ownership |= kOwnedTexts;
        return item;
    }
    freeTexts(owned(list), item);
    return item;
}

// One call of KlvListSetItemFlags or KlvMenuBarSetItemFlags: menus may share submenus or open
// themselves, so each list is walked once and each item counted once. A list whose walk ended at
// the deepest level is walked again when it is reached from a higher level, where its walk can
// go further.
struct FlagWalk {
    uint32_t value;
    uint8_t bits;
    int set;
    struct Seen {
        uint32_t level; // of its last walk
        bool open;      // its walk is in progress: a submenu leads back to it
        bool cut;       // its last walk ended at the deepest level
    };
    std::unordered_map<const KLVSELECTLIST *, Seen> lists;
    std::unordered_set<const KLVLISTITEM *> items;
    uint32_t changed = 0;
};

void setFlagsFrom(uint32_t level, KLVSELECTLIST *list, FlagWalk &walk) {
    auto [place, fresh] = walk.lists.try_emplace(list, FlagWalk::Seen{level, true, false});
    if (!fresh) {
        FlagWalk::Seen &seen = place->second;
        if (seen.open || !seen.cut || level >= seen.level) return;
        seen = {level, true, false};
    }
    bool cut = false;
    Held held = heldIndexes(list);
    for (uint32_t index = held.first; index < held.end; ++index) {
        KLVLISTITEM *item = list->items[index - held.first];
        if (!item) continue;
        if (item->value == walk.value && walk.items.insert(item).second) {
            item->flags = walk.set ? (item->flags | walk.bits) : (item->flags & ~walk.bits);
            ++walk.changed;
        }
        if ((item->flags & KLVIF_SUBMENU) && item->submenu) {
            if (level >= KLVL_MAX_LEVEL) {
                cut = true;
                break;
            }
            setFlagsFrom(level + 1, item->submenu, walk);
        }
    }
    // Looked up again: the walks below may have added lists and moved the entries.
    FlagWalk::Seen &seen = walk.lists[list];
    seen.open = false;
    seen.cut = cut;
}

} // namespace

uint32_t KlvListCreate(uint32_t visible, uint32_t selectable, uint32_t capacity, uint32_t ownership,
                       int withMarks, KLVLISTPROVIDER provider, KLVSELECTLIST **place) {
    if (!place) return KLVL_REFUSED;
    auto *list = static_cast<KLVSELECTLIST *>(std::calloc(1, sizeof(KLVSELECTLIST)));
    if (!list) return KLVL_NOMEMORY;
    list->capacity = capacity;
    list->ownership = ownership | KLVLO_RECORD;
    list->provider = provider;
    list->visible = visible;
    list->selectable = selectable;
    uint32_t rc = KLVL_OK;
    if (capacity) {
        list->items = static_cast<KLVLISTITEM **>(std::calloc(capacity, sizeof(KLVLISTITEM *)));
        if (list->items)
            list->ownership |= KLVLO_ITEMARRAY;
        else
            rc = KLVL_NOMEMORY;
    }
    if (withMarks && selectable) {
        list->marks = static_cast<uint8_t *>(std::calloc(selectable, 1));
        if (list->marks)
            list->ownership |= KLVLO_MARKS;
        else
            rc = KLVL_NOMEMORY;
    }
    *place = list;
    if (rc != KLVL_OK) KlvListDestroy(place);
    return rc;
}

uint32_t KlvListDestroy(KLVSELECTLIST **place) {
    if (!place || !*place) return KLVL_REFUSED;
    KLVSELECTLIST *list = *place;
    uint32_t ownership = owned(list);
    if ((ownership & kOwnedTexts) && list->items) {
        // A provider's slots are all the list's own records, whatever the count says now.
        uint32_t slots = list->provider ? list->capacity : std::min(list->count, list->capacity);
        for (uint32_t s = 0; s < slots; ++s)
            if (list->items[s]) KlvListFreeItem(ownership, &list->items[s]);
    }
    if (ownership & KLVLO_ITEMARRAY) {
        std::free(list->items);
        list->items = nullptr;
    }
    if (ownership & KLVLO_USERDATA) {
        std::free(list->userData);
        list->userData = nullptr;
    }
    if (ownership & KLVLO_MARKS) {
        std::free(list->marks);
        list->marks = nullptr;
    }
    if (ownership & KLVLO_RECORD) {
        std::free(list);
        *place = nullptr;
    }
    return KLVL_OK;
}

uint32_t KlvListFreeItem(uint32_t ownership, KLVLISTITEM **place) {
    if (!place || !*place) return KLVL_REFUSED;
    freeTexts(ownership, *place);
    if (ownership & KLVLO_ITEMS) {
        std::free(*place);
        *place = nullptr;
    }
    return KLVL_OK;
}

uint32_t KlvListFromTexts(const char *const *texts, int withMarks, int shareTexts,
                          KLVSELECTLIST **place) {
    if (!texts || !place) return KLVL_REFUSED;
    uint32_t n = 0;
    while (texts[n])
        ++n;
    KLVSELECTLIST *list = nullptr;
    uint32_t ownership = KLVLO_RECORD | KLVLO_MARKS | KLVLO_ITEMARRAY | KLVLO_ITEMS;
    if (!shareTexts) ownership |= KLVLO_TEXTS;
    uint32_t rc = KlvListCreate(n, n, n, ownership, withMarks, nullptr, &list);
    if (rc != KLVL_OK) {
        *place = nullptr;
        return rc;
    }
    for (uint32_t i = 0; i < n; ++i) {
        auto *item = static_cast<KLVLISTITEM *>(std::calloc(1, sizeof(KLVLISTITEM)));
        if (item) item->text = shareTexts ? const_cast<char *>(texts[i]) : copyText(texts[i]);
        if (!item || !item->text) {
            std::free(item);
            KlvListDestroy(&list);
            *place = nullptr;
            return KLVL_NOMEMORY;
        }
        list->items[i] = item;
        list->count = i + 1;
    }
    *place = list;
    return KLVL_OK;
}

uint32_t KlvListCopy(const KLVSELECTLIST *source, int copyMarks, int shareItems,
                     KLVSELECTLIST **place) {
    if (!source || !place) return KLVL_REFUSED;
    KLVSELECTLIST *list = nullptr;
    uint32_t rc =
        KlvListCreate(source->visible, source->selectable, shareItems ? 0 : source->capacity, 0,
                      source->marks != nullptr, nullptr, &list);
    if (rc != KLVL_OK) {
        *place = nullptr;
        return rc;
    }
    if (shareItems) {
        // Borrowed: the array stays the source's, so the copy neither frees it nor its items.
        list->items = source->items;
        list->capacity = source->items ? source->capacity : 0;
        list->count = source->count;
    } else {
        list->ownership |= kOwnedTexts;
        Held held = heldIndexes(source);
        for (uint32_t s = 0; s < held.end - held.first; ++s) {
            const KLVLISTITEM *from = source->items[s];
            if (from) {
                auto *item = static_cast<KLVLISTITEM *>(std::calloc(1, sizeof(KLVLISTITEM)));
                bool made = item != nullptr;
                if (item) {
                    list->items[s] = item;
                    item->text = copyText(from->text);
                    item->description = copyText(from->description);
                    made = (item->text || !from->text) && (item->description || !from->description);
                }
                if (!made) {
                    list->count = s + 1;
                    KlvListDestroy(&list);
                    *place = nullptr;
                    return KLVL_NOMEMORY;
                }
            }
            list->count = s + 1;
        }
    }
    if (copyMarks && source->marks && list->marks) {
        std::memcpy(list->marks, source->marks, source->selectable);
        uint32_t marked = 0;
        for (uint32_t i = 0; i < list->selectable; ++i)
            if (list->marks[i]) ++marked;
        list->marked = marked;
    }
    *place = list;
    return KLVL_OK;
}

KLVSELECTLIST *KlvListOneItem(const char *text, const char *description) {
    KLVSELECTLIST *list = nullptr;
    if (KlvListCreate(1, 1, 1, 0, 0, nullptr, &list) != KLVL_OK) return nullptr;
    list->ownership = 0xFFFFu;
    auto *item = static_cast<KLVLISTITEM *>(std::calloc(1, sizeof(KLVLISTITEM)));
    if (item) {
        item->helpId = 2;
        item->flags = KLVIF_UNAVAILABLE;
        item->text = copyText(text);
        item->description = copyText(description);
        list->items[0] = item;
        list->count = 1;
    }
    return list;
}

uint32_t KlvListMaxTextLength(const KLVSELECTLIST *list) {
    if (!list) return 0;
    size_t longest = 0;
    Held held = heldIndexes(list);
    for (uint32_t s = 0; s < held.end - held.first; ++s) {
        const KLVLISTITEM *item = list->items[s];
        if (item && item->text)
            longest = std::max(longest, static_cast<size_t>(KlTextColumns(item->text)));
    }
    return static_cast<uint32_t>(std::min<size_t>(longest, UINT32_MAX));
}

uint32_t KlvListScrollUp(KLVSELECTLIST *list) {
    if (!list || list->visible < 2 || list->top == 0) return KLVL_REFUSED;
    uint32_t rc = KLVL_OK;
    uint32_t shown = list->provider ? shownSlots(list) : 0;
    if (shown) {
        KLVLISTITEM *taken = reuseSlot(list, list->items[shown - 1]);
        if (!taken) return KLVL_NOMEMORY;
        std::memmove(&list->items[1], &list->items[0], (shown - 1) * sizeof(KLVLISTITEM *));
        list->items[0] = taken;
        uint32_t index = list->top - 1;
        rc = list->provider(taken, markAt(list, index), index);
    }
    --list->top;
    return rc;
}

uint32_t KlvListScrollDown(KLVSELECTLIST *list) {
    if (!list || list->visible < 2 || uint64_t{list->top} + list->visible >= uint64_t{list->count})
        return KLVL_REFUSED;
    uint32_t rc = KLVL_OK;
    uint32_t shown = list->provider ? shownSlots(list) : 0;
    if (shown) {
        KLVLISTITEM *taken = reuseSlot(list, list->items[0]);
        if (!taken) return KLVL_NOMEMORY;
        std::memmove(&list->items[0], &list->items[1], (shown - 1) * sizeof(KLVLISTITEM *));
        list->items[shown - 1] = taken;
        // Slot s holds index top + s, so after the move the last slot holds top + shown.
        uint32_t index = list->top + shown;
        rc = list->provider(taken, markAt(list, index), index);
    }
    ++list->top;
    return rc;
}

uint32_t KlvListSetTop(KLVSELECTLIST *list, uint32_t top) {
    if (!list) return 0;
    if (uint64_t{top} + list->visible > list->count)
        top = list->count > list->visible ? list->count - list->visible : 0;
    if (list->provider) {
        uint32_t shown = shownSlots(list);
        for (uint32_t s = 0; s < shown; ++s) {
            uint64_t index = uint64_t{top} + s;
            if (index >= list->count) {
                // Nothing to show here: the record keeps no stale texts of the list's own.
                if (list->items[s]) freeTexts(owned(list), list->items[s]);
                continue;
            }
            KLVLISTITEM *item = reuseSlot(list, list->items[s]);
            if (!item) continue;
            list->items[s] = item;
            list->provider(item, markAt(list, static_cast<uint32_t>(index)),
                           static_cast<uint32_t>(index));
        }
    }
    list->top = top;
    return top;
}

uint32_t KlvListSelect(KLVSELECTLIST *list, uint32_t index, uint32_t how, uint8_t bits) {
    if (!list || index >= list->selectable) return KLVL_REFUSED;
    if (list->marks) {
        uint8_t old = list->marks[index];
        uint8_t now = how == KLVL_CLEAR ? (old & ~bits)
                      : how == KLVL_SET ? (old | bits)
                                        : (old ^ bits);
        if (!old && now && list->marked < list->selectable) ++list->marked;
        if (old && !now && list->marked > 0) --list->marked;
        list->marks[index] = now;
    } else {
        list->current = how == KLVL_CLEAR ? 0 : index;
    }
    return KLVL_OK;
}

namespace {

// Calls the function for the item of one index: its slot when a slot holds it, else a temporary
// record filled by the provider. An index with no item at hand is passed over.
void visitIndex(KLVSELECTLIST *list, uint32_t index, uint8_t *mark, KLVLISTVISIT visit) {
    if (KLVLISTITEM *item = itemAt(list, index)) {
        visit(item, mark, index);
        return;
    }
    if (!list->provider) return;
    KLVLISTITEM temporary{};
    list->provider(&temporary, mark, index);
    visit(&temporary, nullptr, index);
    freeTexts(owned(list), &temporary);
}

} // namespace

uint32_t KlvListForEachMarked(KLVSELECTLIST *list, KLVLISTVISIT visit, uint8_t bits) {
    if (!list || !visit) return KLVL_REFUSED;
    if (list->marks) {
        if (list->marked == 0) return KLVL_REFUSED;
        for (uint32_t i = 0; i < list->selectable; ++i)
            if ((list->marks[i] & bits) == bits) visitIndex(list, i, &list->marks[i], visit);
        return KLVL_OK;
    }
    if (list->current >= list->count) return KLVL_REFUSED;
    visitIndex(list, list->current, nullptr, visit);
    return KLVL_OK;
}

uint32_t KlvListFindHotKey(KLVSELECTLIST *list, uint32_t character) {
    if (!list) return 0;
    if (list->marks) return list->marked;
    Held held = heldIndexes(list);
    for (uint32_t index = held.first; index < held.end; ++index) {
        const KLVLISTITEM *item = list->items[index - held.first];
        if (!item || !item->text || !item->hotKeyPos) continue;
        if (item->hotKeyPos > std::strlen(item->text)) continue;
        if (static_cast<unsigned char>(item->text[item->hotKeyPos - 1]) == character) {
            list->current = index;
            return index;
        }
    }
    return list->current;
}

uint32_t KlvListFindPrefix(KLVSELECTLIST *list, const char *text, uint32_t length) {
    if (!list) return 0;
    if (list->marks) return list->marked;
    if (!text) return list->current;
    Held held = heldIndexes(list);
    for (uint32_t index = held.first; index < held.end; ++index) {
        const KLVLISTITEM *item = list->items[index - held.first];
        if (!item || !item->text) continue;
        // Compared as far as the length goes or both texts end.
        uint32_t i = 0;
        for (; i < length; ++i) {
            unsigned char a = foldCase(static_cast<unsigned char>(item->text[i]));
            unsigned char b = foldCase(static_cast<unsigned char>(text[i]));
            if (a != b || a == 0) break;
        }
        if (i == length || (item->text[i] == 0 && text[i] == 0)) {
            list->current = index;
            return index;
        }
    }
    return list->current;
}

uint32_t KlvListHotKeyPos(const KLVSELECTLIST *list, uint32_t index, uint32_t start) {
    if (!list) return 0;
    const KLVLISTITEM *item = itemAt(list, index);
    if (!item || !item->text) return 0;
    std::string keys;
    Held held = heldIndexes(list);
    for (uint32_t other = held.first; other < held.end; ++other) {
        const KLVLISTITEM *it = list->items[other - held.first];
        if (other == index || !it || !it->text || !it->hotKeyPos) continue;
        if (it->hotKeyPos <= std::strlen(it->text)) keys += it->text[it->hotKeyPos - 1];
    }
    bool used[256] = {};
    for (char c : keys)
        used[foldCase(static_cast<unsigned char>(c))] = true;
    size_t length = std::strlen(item->text);
    // A position must fit the item's 16-bit hot-key field.
    for (size_t pos = start; pos < length && pos < UINT16_MAX; ++pos) {
        unsigned char c = foldCase(static_cast<unsigned char>(item->text[pos]));
        bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum && !used[c]) return static_cast<uint32_t>(pos + 1);
    }
    return 0;
}

uint32_t KlvListSetItemFlags(uint32_t level, KLVSELECTLIST *list, uint32_t value, uint8_t bits,
                             int set) {
    if (!list) return 0;
    FlagWalk walk{value, bits, set, {}, {}, 0};
    setFlagsFrom(level, list, walk);
    return walk.changed;
}

uint32_t KlvMenuBarSetItemFlags(KLVMENUBAR *bar, uint32_t value, uint8_t bits, int set) {
    if (!bar) return 0;
    FlagWalk walk{value, bits, set, {}, {}, 0};
    uint32_t headings = std::min<uint32_t>(bar->count, KLVMB_MAX_HEADINGS);
    for (uint32_t i = 0; i < headings; ++i) {
        KLVMENUHEADING *heading = bar->headings[i];
        if (heading && heading->list) setFlagsFrom(1, heading->list, walk);
    }
    return walk.changed;
}

uint32_t KlvListDeleteCurrent(KLVSELECTLIST *list) {
    if (!list) return KLVL_NOITEM;
    if (list->marks) return list->marked;
    // A provider's slots hold only the visible items: there is nothing to move.
    if (list->provider || !list->items || list->count == 0) return list->current;
    uint32_t held = std::min(list->count, list->capacity);
    uint32_t current = list->current;
    if (current >= held) return current;
    if (list->items[current]) {
        KLVLISTITEM *item = list->items[current];
        KlvListFreeItem(owned(list), &item);
    }
    std::memmove(&list->items[current], &list->items[current + 1],
                 (held - current - 1) * sizeof(KLVLISTITEM *));
    list->items[held - 1] = nullptr; // no second pointer to the last item remains
    --list->count;
    if (list->current >= list->count) --list->current;
    return list->current;
}
