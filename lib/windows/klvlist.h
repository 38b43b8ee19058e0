// Selection lists: the data behind list boxes, menus, drop-down selectors, popups and the
// scheme, history, volume and file lists. A list holds items in slots, optionally a mark byte per
// selectable index (multiple selection), and optionally an item provider that fills the visible
// slots on demand. The ownership flags say which parts KlvListDestroy frees.
#pragma once

#include <cstdint>

// Result codes.
#define KLVL_OK 0
#define KLVL_REFUSED 207  // no list, index out of range, nothing to do
#define KLVL_NOMEMORY 208 // memory exhausted

// Current index of a single-selection list that has no current item (after deleting the last).
#define KLVL_NOITEM 0xFFFFFFFFu

// Ownership flags: what KlvListDestroy frees. Only the low 16 bits are looked at.
#define KLVLO_RECORD 0x01u       // the list record itself
#define KLVLO_MARKS 0x02u        // the mark array
#define KLVLO_ITEMARRAY 0x04u    // the item pointer array
#define KLVLO_ITEMS 0x08u        // each item record
#define KLVLO_DESCRIPTIONS 0x10u // each item's description
#define KLVLO_TEXTS 0x20u        // each item's text
#define KLVLO_USERDATA 0x40u     // the user data (a title text)

// Behaviour flags.
#define KLVLB_INCSEARCH 0x01u // typing searches the list
#define KLVLB_CTRLD 0x10u     // Ctrl+D ends a popup of this list with result 4

// Item flags; in a list with marks the mark byte of an index stands for them.
#define KLVIF_CHECKED 0x01u
#define KLVIF_STARRED 0x02u
#define KLVIF_SUBMENU 0x10u
#define KLVIF_SEPARATOR 0x20u
#define KLVIF_TEXTLINE 0x40u
#define KLVIF_UNAVAILABLE 0x80u

// Ways of KlvListSelect; any other value toggles.
#define KLVL_SET 0u
#define KLVL_CLEAR 1u
#define KLVL_TOGGLE 2u

// Deepest submenu level that KlvListSetItemFlags descends from.
#define KLVL_MAX_LEVEL 99u

typedef struct KLVSELECTLIST KLVSELECTLIST;

typedef struct KLVLISTITEM {
    uint32_t value;         // returned when the item is chosen
    uint32_t helpId;        // 0: use the value; 2: ask the owner of the list box
    KLVSELECTLIST *submenu; // opened when KLVIF_SUBMENU is set; never freed by this list
    uint16_t hotKeyPos;     // 1-based index of the hot-key character in the text; 0: none
    uint8_t flags;          // KLVIF_...
    char *description;      // footer line while the item is current, or null
    char *text;             // the line shown, or null
} KLVLISTITEM;

// Fills item with the data of the item at the absolute index; mark is the item's mark byte or
// null. Texts it stores are owned by the list under KLVLO_TEXTS and KLVLO_DESCRIPTIONS.
typedef uint32_t (*KLVLISTPROVIDER)(KLVLISTITEM *item, uint8_t *mark, uint32_t index);

// Called by KlvListForEachMarked for each item visited; never with a null item.
typedef void (*KLVLISTVISIT)(KLVLISTITEM *item, uint8_t *mark, uint32_t index);

struct KLVSELECTLIST {
    uint32_t ownership;  // KLVLO_...
    void *userData;      // maker's data; the library's own lists keep their title text here
    uint32_t flags;      // KLVLB_...
    uint32_t top;        // absolute index of the first item shown
    uint32_t count;      // items in the list (with a provider: items it can deliver)
    uint32_t capacity;   // slots in the item array
    uint32_t visible;    // items shown at a time
    uint32_t selectable; // indexes that may be selected or marked; length of the mark array
    union {
        uint32_t current; // single selection: index of the current item
        uint32_t marked;  // multiple selection: number of non-zero mark bytes
    };
    uint8_t *marks;           // one byte per selectable index; present exactly with marks
    KLVLISTPROVIDER provider; // null when all items are held in the slots
    KLVLISTITEM **items;      // capacity slots; with a provider slot s holds index top + s
};

// A menu bar: up to 32 headings, each with its pull-down list.
#define KLVMB_MAX_HEADINGS 32

typedef struct KLVMENUHEADING {
    uint32_t helpId;
    uint8_t reserved[3];
    uint8_t selectKey;   // character that selects the heading
    char *description;   // footer text while the heading has the focus
    char *text;          // the heading
    KLVSELECTLIST *list; // its pull-down
} KLVMENUHEADING;

typedef struct KLVMENUBAR {
    uint32_t count;          // headings used, at most KLVMB_MAX_HEADINGS
    uint32_t defaultHeading; // the heading last opened
    KLVMENUHEADING *headings[KLVMB_MAX_HEADINGS];
    const char *text; // the application's text (name and version), or null
} KLVMENUBAR;

// Creates a list. Marks are made only when asked for and selectable is not 0. On 208 the place is
// left as it was (or set to null when a partly made list was destroyed again). 207 for no place.
uint32_t KlvListCreate(uint32_t visible, uint32_t selectable, uint32_t capacity, uint32_t ownership,
                       int withMarks, KLVLISTPROVIDER provider, KLVSELECTLIST **list);
// Frees what the list's ownership flags name; sets *list to null when the record was freed.
uint32_t KlvListDestroy(KLVSELECTLIST **list);
// Frees the item's description, text and record as the ownership flags say.
uint32_t KlvListFreeItem(uint32_t ownership, KLVLISTITEM **item);
// One item per text of the null-terminated array; texts are copied unless shared.
uint32_t KlvListFromTexts(const char *const *texts, int withMarks, int shareTexts,
                          KLVSELECTLIST **list);
// A copy of the source list: shared items (the source must outlive the copy) or copied texts.
uint32_t KlvListCopy(const KLVSELECTLIST *source, int copyMarks, int shareItems,
                     KLVSELECTLIST **list);
// A list of one unavailable item with copies of the texts; null only when no list could be made.
KLVSELECTLIST *KlvListOneItem(const char *text, const char *description);
// Screen columns of the longest item text (UTF-8); 0 for no list.
uint32_t KlvListMaxTextLength(const KLVSELECTLIST *list);
// Scroll by one line; the provider's result, or 0; 207 when the list cannot scroll.
uint32_t KlvListScrollUp(KLVSELECTLIST *list);
uint32_t KlvListScrollDown(KLVSELECTLIST *list);
// Sets the top index (kept so that the last page is full) and refills provider slots.
uint32_t KlvListSetTop(KLVSELECTLIST *list, uint32_t top);
// Sets, clears or toggles mark bits (or selects the current index); 207 for an index not below
// the selectable count.
uint32_t KlvListSelect(KLVSELECTLIST *list, uint32_t index, uint32_t how, uint8_t bits);
// Visits each index whose mark byte holds all bits (0: every selectable index), or the current
// item of a list without marks; 207 when there is nothing to visit.
uint32_t KlvListForEachMarked(KLVSELECTLIST *list, KLVLISTVISIT visit, uint8_t bits);
// Makes the first item whose hot-key character equals the character current; returns the
// current index.
uint32_t KlvListFindHotKey(KLVSELECTLIST *list, uint32_t character);
// Makes the first item whose text starts with length characters of the text (A to Z matching
// a to z) current; returns the current index, 0 for no list.
uint32_t KlvListFindPrefix(KLVSELECTLIST *list, const char *text, uint32_t length);
// 1-based position of the first letter or digit of the item's text, from the 0-based start on,
// that no other item uses as hot key; 0 when none.
uint32_t KlvListHotKeyPos(const KLVSELECTLIST *list, uint32_t index, uint32_t start);
// Sets (or clears) the flag bits of every item with the value, following submenus down to level
// KLVL_MAX_LEVEL; level is 1 for a list that is not itself a submenu. A list shared by several
// menus, or one that opens itself, is walked once, and each item counted once. Returns the
// number of items changed.
uint32_t KlvListSetItemFlags(uint32_t level, KLVSELECTLIST *list, uint32_t value, uint8_t bits,
                             int set);
// KlvListSetItemFlags for the pull-down of every heading of the bar, each list walked and each
// item counted once over all of them; returns the number of items changed.
uint32_t KlvMenuBarSetItemFlags(KLVMENUBAR *bar, uint32_t value, uint8_t bits, int set);
// Removes the current item of a list without marks; returns the new current index (KLVL_NOITEM
// when the list became empty, KLVL_NOITEM for no list).
uint32_t KlvListDeleteCurrent(KLVSELECTLIST *list);
