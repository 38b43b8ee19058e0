// Selection lists: ownership, provider slots, selection and marks, searches, hot keys and flags.
// Leaks and double frees under the ownership flags are caught by the sanitizer build.
#include "windows/klvlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Destroys the list at the end of a test (a null list is refused, which is harmless).
struct ListGuard {
    // Creation writes the new list through &list, and the destructor passes the same place to
    // KlvListDestroy.
    KLVSELECTLIST *list = nullptr;
    ~ListGuard() { KlvListDestroy(&list); }
    KLVSELECTLIST *operator->() const { return list; }
};

// strdup gives every text its own allocation, which either the list or the test frees, depending
// on the ownership flags. A null text stays null.
char *heapText(const char *text) {
    return text ? strdup(text) : nullptr;
}

KLVLISTITEM *newItem(const char *text, uint32_t value = 0, uint16_t hotKeyPos = 0,
                     uint8_t flags = 0, const char *description = nullptr) {
    // calloc zeroes every field that is not set below, including the submenu, help id and any
    // other pointers.
    auto *item = static_cast<KLVLISTITEM *>(calloc(1, sizeof(KLVLISTITEM)));
    item->text = heapText(text);
    item->description = heapText(description);
    item->value = value;
    item->hotKeyPos = hotKeyPos;
    item->flags = flags;
    return item;
}

// A list that holds and owns the given items, one visible line per item.
void makeList(ListGuard &guard, std::vector<KLVLISTITEM *> items, bool withMarks = false) {
    auto n = static_cast<uint32_t>(items.size());
    // Visible lines, selectable count and capacity all equal n. The list owns the items, texts and
    // descriptions, so the guard's destroy frees everything that newItem allocated.
    ASSERT_EQ(0u, KlvListCreate(n, n, n, KLVLO_ITEMS | KLVLO_TEXTS | KLVLO_DESCRIPTIONS, withMarks,
                                nullptr, &guard.list));
    for (uint32_t i = 0; i < n; ++i)
        guard->items[i] = items[i];
    // Creation leaves the count at 0, as ListCreate checks, so the count is set only once the
    // slots hold items.
    guard->count = n;
}

void makeTextList(ListGuard &guard, std::vector<const char *> texts, bool withMarks = false) {
    std::vector<KLVLISTITEM *> items;
    for (const char *t : texts)
        items.push_back(newItem(t));
    makeList(guard, items, withMarks);
}

// Provider: item i gets the text "item i" and the value i; every call is recorded.
struct ProviderCall {
    uint32_t index;
    uint8_t *mark;
    bool itemWasEmpty;
};
// The provider is a plain function with no context argument, so its calls and return value pass
// through globals. The fixtures reset these globals in SetUp.
std::vector<ProviderCall> providerCalls;
uint32_t providerResult = 0;

uint32_t provide(KLVLISTITEM *item, uint8_t *mark, uint32_t index) {
    // itemWasEmpty shows whether a reused record arrived with its texts already cleared, before
    // this call fills them.
    providerCalls.push_back({index, mark, item->text == nullptr && item->description == nullptr});
    item->text = heapText(("item " + std::to_string(index)).c_str());
    item->description = heapText("about it");
    item->value = index;
    // Scrolling passes this value back as its own result; see the test where it is 42.
    return providerResult;
}

class ProviderList : public ::testing::Test {
  protected:
    void SetUp() override {
        providerCalls.clear();
        providerResult = 0;
    }
    void TearDown() override { providerCalls.clear(); }

    // A list of count items with capacity slots, filled from top 0.
    void make(uint32_t visible, uint32_t count, uint32_t capacity, bool withMarks = false,
              uint32_t selectable = 0) {
        // A selectable count of 0 falls back to the item count. The ownership passed is 0; the
        // provider case shows that the list takes ownership of the items and texts once it fills
        // its slots.
        ASSERT_EQ(0u, KlvListCreate(visible, selectable ? selectable : count, capacity, 0,
                                    withMarks, provide, &guard.list));
        guard->count = count;
        // Setting the top fills the visible slots through the provider. That is why every provider
        // test sees calls right after make.
        KlvListSetTop(guard.list, 0);
    }
    std::string slotText(uint32_t s) const {
        // An empty slot and an item with no text both read as "", so tests can compare slots by
        // text alone.
        return guard->items[s] && guard->items[s]->text ? guard->items[s]->text : "";
    }

    ListGuard guard;
};

// --- Creation and ownership ---

TEST(ListCreate, MakesTheAskedPartsAndOwnsThem) {
    struct Case {
        uint32_t visible, selectable, capacity, ownership;
        bool marks;
        uint32_t expectOwnership;
        bool expectItems, expectMarks;
    } cases[] = {
        {5, 5, 5, 0, false, KLVLO_RECORD | KLVLO_ITEMARRAY, true, false},
        {5, 5, 5, 0, true, KLVLO_RECORD | KLVLO_ITEMARRAY | KLVLO_MARKS, true, true},
        {5, 0, 5, 0, true, KLVLO_RECORD | KLVLO_ITEMARRAY, true, false}, // nothing to mark
        {3, 0, 0, KLVLO_USERDATA, false, KLVLO_RECORD | KLVLO_USERDATA, false, false},
    };
    for (const Case &c : cases) {
        ListGuard list;
        ASSERT_EQ(0u, KlvListCreate(c.visible, c.selectable, c.capacity, c.ownership, c.marks,
                                    nullptr, &list.list));
        EXPECT_EQ(c.expectOwnership, list->ownership);
        EXPECT_EQ(c.expectItems, list->items != nullptr);
        EXPECT_EQ(c.expectMarks, list->marks != nullptr);
        EXPECT_EQ(0u, list->count);
        EXPECT_EQ(c.capacity, list->capacity);
        EXPECT_EQ(c.visible, list->visible);
        EXPECT_EQ(c.selectable, list->selectable);
    }
    // A null out-pointer is refused with 207.
    EXPECT_EQ(207u, KlvListCreate(1, 1, 1, 0, 0, nullptr, nullptr));
}

TEST(ListDestroy, FreesExactlyWhatTheOwnershipFlagsName) {
    const uint32_t combos[] = {0x01, 0x05, 0x09, 0x0D,   0x31,   0x3D,
                               0x7F, 0x7E, 0x20, 0xFFFF, 0x3FFFF};
    for (uint32_t ownership : combos) {
        SCOPED_TRACE(ownership);
        KLVSELECTLIST *list = nullptr;
        ASSERT_EQ(0u, KlvListCreate(2, 2, 2, 0, 1, nullptr, &list));
        list->ownership = ownership;
        list->userData = heapText("title");
        KLVLISTITEM *items[2] = {newItem("one", 1, 0, 0, "first"), newItem("two")};
        list->items[0] = items[0];
        list->items[1] = items[1];
        list->count = 2;
        // These pointers are saved before the destroy, because the list and its items may be gone
        // after it.
        char *texts[2] = {items[0]->text, items[1]->text};
        char *descriptions[2] = {items[0]->description, items[1]->description};
        KLVLISTITEM **array = list->items;
        uint8_t *marks = list->marks;
        void *userData = list->userData;

        KLVSELECTLIST *place = list;
        EXPECT_EQ(0u, KlvListDestroy(&place));
        // The place is cleared only when the record itself was freed. Otherwise it still points at
        // the list, which the test frees below.
        EXPECT_EQ((ownership & KLVLO_RECORD) ? nullptr : list, place);

        // What the list did not own is still ours to free.
        for (int i = 0; i < 2; ++i) {
            // Each piece whose ownership bit is clear is freed here. With the sanitizer, a piece
            // freed by both the list and the test, or by neither, shows up.
            if (!(ownership & KLVLO_TEXTS)) free(texts[i]);
            if (!(ownership & KLVLO_DESCRIPTIONS)) free(descriptions[i]);
            if (!(ownership & KLVLO_ITEMS)) free(items[i]);
        }
        if (!(ownership & KLVLO_ITEMARRAY)) free(array);
        if (!(ownership & KLVLO_MARKS)) free(marks);
        if (!(ownership & KLVLO_USERDATA)) free(userData);
        if (!(ownership & KLVLO_RECORD)) free(list);
    }
}

TEST(ListDestroy, RefusesNoPlaceOrNoList) {
    KLVSELECTLIST *none = nullptr;
    EXPECT_EQ(207u, KlvListDestroy(nullptr));
    EXPECT_EQ(207u, KlvListDestroy(&none));
    KLVLISTITEM *noItem = nullptr;
    // Freeing an item is refused with 207 both for a null place and for a place holding no item.
    EXPECT_EQ(207u, KlvListFreeItem(0xFFFF, nullptr));
    EXPECT_EQ(207u, KlvListFreeItem(0xFFFF, &noItem));
}

TEST(ListFreeItem, TextSharedWithDescriptionIsFreedOnce) {
    KLVLISTITEM *item = newItem("same");
    // Text and description are the same allocation. With both ownership bits set, it must be freed
    // only once.
    item->description = item->text;
    EXPECT_EQ(0u, KlvListFreeItem(KLVLO_ITEMS | KLVLO_TEXTS | KLVLO_DESCRIPTIONS, &item));
    EXPECT_EQ(nullptr, item);
}

TEST(ListFromTexts, BuildsOneItemPerText) {
    // The array ends at the first null, so it holds 3 texts.
    const char *texts[] = {"alpha", "beta", "gamma", nullptr};
    for (int share = 0; share < 2; ++share) {
        for (int marks = 0; marks < 2; ++marks) {
            SCOPED_TRACE(testing::Message() << "share " << share << " marks " << marks);
            ListGuard list;
            ASSERT_EQ(0u, KlvListFromTexts(texts, marks, share, &list.list));
            EXPECT_EQ(3u, list->count);
            EXPECT_EQ(3u, list->capacity);
            EXPECT_EQ(3u, list->visible);
            EXPECT_EQ(3u, list->selectable);
            // The expected ownership differs only by whether the texts are shared.
            EXPECT_EQ(share ? 0x0Fu : 0x2Fu, list->ownership);
            EXPECT_EQ(marks != 0, list->marks != nullptr);
            for (int i = 0; i < 3; ++i) {
                EXPECT_STREQ(texts[i], list->items[i]->text);
                // Shared lists point straight at the caller's strings. Unshared lists hold equal
                // copies at other addresses.
                EXPECT_EQ(share != 0, list->items[i]->text == texts[i]);
            }
        }
    }
}

TEST(ListFromTexts, EmptyArrayAndNoArray) {
    const char *empty[] = {nullptr};
    ListGuard list;
    // An array holding only the terminating null gives a list with 0 items. It has no item array,
    // and no marks array even though marks were asked for.
    ASSERT_EQ(0u, KlvListFromTexts(empty, 1, 0, &list.list));
    EXPECT_EQ(0u, list->count);
    EXPECT_EQ(nullptr, list->items);
    EXPECT_EQ(nullptr, list->marks);
    EXPECT_EQ(0u, KlvListMaxTextLength(list.list));
    // On an empty list, scrolling down is refused with 207. Setting the top yields 0, and a prefix
    // search returns 0.
    EXPECT_EQ(207u, KlvListScrollDown(list.list));
    EXPECT_EQ(0u, KlvListSetTop(list.list, 7));
    EXPECT_EQ(0u, KlvListFindPrefix(list.list, "a", 1));

    KLVSELECTLIST *none = nullptr;
    // A null text array is refused with 207 and leaves the out-pointer null.
    EXPECT_EQ(207u, KlvListFromTexts(nullptr, 0, 0, &none));
    EXPECT_EQ(nullptr, none);
}

TEST(ListCopy, CopiedItemsHoldTheirOwnTexts) {
    ListGuard source;
    makeList(source,
             {newItem("one", 7, 1, KLVIF_CHECKED, "first"), newItem(nullptr, 8), newItem("three")},
             true);
    // Marks are set on items 0 and 2, so the source counts 2 marked items.
    KlvListSelect(source.list, 0, KLVL_SET, KLVIF_CHECKED);
    KlvListSelect(source.list, 2, KLVL_SET, KLVIF_STARRED);

    ListGuard copy;
    // Arguments: copy the marks, do not share the items.
    ASSERT_EQ(0u, KlvListCopy(source.list, 1, 0, &copy.list));
    EXPECT_EQ(3u, copy->count);
    EXPECT_NE(source->items, copy->items);
    EXPECT_EQ(KLVLO_RECORD | KLVLO_MARKS | KLVLO_ITEMARRAY | KLVLO_ITEMS | KLVLO_DESCRIPTIONS |
                  KLVLO_TEXTS,
              copy->ownership);
    EXPECT_STREQ("one", copy->items[0]->text);
    EXPECT_NE(source->items[0]->text, copy->items[0]->text);
    EXPECT_STREQ("first", copy->items[0]->description);
    // An item with no text is copied with no text and no description, rather than with empty
    // strings.
    EXPECT_EQ(nullptr, copy->items[1]->text);
    EXPECT_EQ(nullptr, copy->items[1]->description);
    EXPECT_EQ(0u, copy->items[0]->value); // only the texts are carried over
    EXPECT_EQ(0u, copy->items[0]->hotKeyPos);
    // The copied marks are counted, so the walk and the counts agree.
    EXPECT_EQ(0, memcmp(source->marks, copy->marks, 3));
    EXPECT_EQ(2u, copy->marked);

    ListGuard unmarked;
    // Without copying marks, the copy still gets a marks array, but it starts zeroed with a marked
    // count of 0.
    ASSERT_EQ(0u, KlvListCopy(source.list, 0, 0, &unmarked.list));
    ASSERT_NE(nullptr, unmarked->marks);
    EXPECT_EQ(0, unmarked->marks[0] | unmarked->marks[2]);
    EXPECT_EQ(0u, unmarked->marked);
}

TEST(ListCopy, SharedItemsStayTheSources) {
    ListGuard source;
    makeTextList(source, {"a", "bb", "ccc"});
    {
        ListGuard copy;
        // Sharing reuses the source's item array. The copy owns nothing but its own record, so
        // destroying it leaves the items to the source.
        ASSERT_EQ(0u, KlvListCopy(source.list, 0, 1, &copy.list));
        EXPECT_EQ(source->items, copy->items);
        EXPECT_EQ(3u, copy->count);
        EXPECT_EQ(0u, copy->ownership & ~KLVLO_RECORD);
        // The shared items are reachable through the copy.
        EXPECT_EQ(3u, KlvListMaxTextLength(copy.list));
        // The match ignores case, so "B" finds "bb" at index 1.
        EXPECT_EQ(1u, KlvListFindPrefix(copy.list, "B", 1));
    } // destroying the copy leaves the source's items alone
    EXPECT_STREQ("ccc", source->items[2]->text);

    KLVSELECTLIST *none = nullptr;
    // A null source is refused with 207.
    EXPECT_EQ(207u, KlvListCopy(nullptr, 0, 0, &none));
}

TEST(ListOneItem, OwnsCopiesOfItsTexts) {
    char text[] = "- No volumes matching the criteria -";
    ListGuard list;
    // The caller's text array is copied, so the list does not depend on it after the call.
    list.list = KlvListOneItem(text, "nothing found");
    ASSERT_NE(nullptr, list.list);
    EXPECT_EQ(0xFFFFu, list->ownership);
    EXPECT_EQ(1u, list->count);
    KLVLISTITEM *item = list->items[0];
    EXPECT_STREQ(text, item->text);
    EXPECT_NE(text, item->text);
    EXPECT_STREQ("nothing found", item->description);
    EXPECT_EQ(2u, item->helpId);
    EXPECT_EQ(KLVIF_UNAVAILABLE, item->flags);

    ListGuard bare;
    // Null text and description are accepted; the item is made with no text.
    bare.list = KlvListOneItem(nullptr, nullptr);
    ASSERT_NE(nullptr, bare.list);
    EXPECT_EQ(nullptr, bare->items[0]->text);
}

TEST(ListMaxTextLength, LongestTextOfItemsThatHaveOne) {
    ListGuard list;
    // The item with no text is skipped, and the empty text counts as 0.
    makeList(list, {newItem("ab"), newItem(nullptr), newItem("abcde"), newItem("")});
    EXPECT_EQ(5u, KlvListMaxTextLength(list.list));
    EXPECT_EQ(0u, KlvListMaxTextLength(nullptr));
    // Screen columns, not bytes: six UTF-8 characters of 12 bytes, two of them wide.
    ListGuard utf8;
    makeList(utf8, {newItem("Gr\xc3\xb6\xc3\x9f" "e"), newItem("\xe6\x97\xa5\xe6\x9c\xac\xc5\x82")});
    // Both texts measure 5 columns. That is below their byte lengths of 7 and 8, so counting bytes
    // would fail here.
    EXPECT_EQ(5u, KlvListMaxTextLength(utf8.list));
}

// A count larger than the item array (a maker's mistake): every walk stays inside the array.
TEST(ListWalks, CountBeyondTheCapacityStaysInsideTheArray) {
    ListGuard list;
    // Both items have hot-key position 1, so their first characters, o and s, are their hot keys.
    // The count of 10 is then set past the capacity of 2.
    makeList(list, {newItem("one", 3, 1), newItem("second", 3, 1)});
    list->count = 10;
    EXPECT_EQ(6u, KlvListMaxTextLength(list.list));
    EXPECT_EQ(1u, KlvListFindPrefix(list.list, "sec", 3));
    EXPECT_EQ(0u, KlvListFindHotKey(list.list, 'o'));
    // Item 0 has taken o, so s, at position 1 of item 1's own text, is the first free one.
    EXPECT_EQ(1u, KlvListHotKeyPos(list.list, 1, 0)); // its own hot key is not taken
    // Both items hold the value 3, so 2 items are changed.
    EXPECT_EQ(2u, KlvListSetItemFlags(1, list.list, 3, KLVIF_CHECKED, 1));
    ListGuard copy;
    ASSERT_EQ(0u, KlvListCopy(list.list, 0, 0, &copy.list));
    // The copy's count is held to the 2 items that exist.
    EXPECT_EQ(2u, copy->count);
}

// --- Scrolling and the top index ---

TEST(ListScroll, RefusedAtTheEndsAndBelowTwoLines) {
    struct Case {
        uint32_t visible, count, top;
        uint32_t upResult, downResult;
    } cases[] = {
        {0, 10, 3, 207, 207}, {1, 10, 3, 207, 207}, {3, 10, 0, 207, 0},
        {3, 10, 7, 0, 207},   {3, 10, 6, 0, 0},     {3, 2, 0, 207, 207},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.visible << " lines, " << c.count << " items, top " << c.top);
        ListGuard list;
        ASSERT_EQ(0u, KlvListCreate(c.visible, c.count, 0, 0, 0, nullptr, &list.list));
        list->count = c.count;
        list->top = c.top;
        EXPECT_EQ(c.upResult, KlvListScrollUp(list.list));
        // A successful scroll moves the top by exactly one line; a refused one leaves it
        // unchanged.
        EXPECT_EQ(c.top - (c.upResult == 0), list->top);
        list->top = c.top;
        EXPECT_EQ(c.downResult, KlvListScrollDown(list.list));
        EXPECT_EQ(c.top + (c.downResult == 0), list->top);
    }
    EXPECT_EQ(207u, KlvListScrollUp(nullptr));
    EXPECT_EQ(207u, KlvListScrollDown(nullptr));
}

TEST(ListSetTop, KeepsTheLastPageFull) {
    struct Case {
        uint32_t visible, count, asked, expected;
    } cases[] = {
        {5, 20, 3, 3}, {5, 20, 15, 15}, {5, 20, 16, 15}, {5, 20, 0xFFFFFFFF, 15}, {5, 3, 2, 0},
        {5, 5, 1, 0},  {1, 4, 3, 3},    {0, 4, 9, 4},    {0xFFFFFFFF, 10, 1, 0},
    };
    for (const Case &c : cases) {
        ListGuard list;
        ASSERT_EQ(0u, KlvListCreate(c.visible, 0, 0, 0, 0, nullptr, &list.list));
        list->count = c.count;
        EXPECT_EQ(c.expected, KlvListSetTop(list.list, c.asked));
        EXPECT_EQ(c.expected, list->top);
    }
    // A null list yields 0.
    EXPECT_EQ(0u, KlvListSetTop(nullptr, 5));
}

TEST_F(ProviderList, SetTopFillsTheVisibleSlotsAndTakesOwnership) {
    make(4, 100, 4);
    EXPECT_EQ(KLVLO_ITEMS | KLVLO_DESCRIPTIONS | KLVLO_TEXTS,
              guard->ownership & (KLVLO_ITEMS | KLVLO_DESCRIPTIONS | KLVLO_TEXTS));
    ASSERT_EQ(4u, providerCalls.size());
    for (uint32_t s = 0; s < 4; ++s)
        EXPECT_EQ("item " + std::to_string(s), slotText(s));

    // Refilling frees the old texts (the sanitizer reports them otherwise) and reuses records.
    KLVLISTITEM *record = guard->items[0];
    providerCalls.clear();
    // The same records are reused. Their texts are freed before the provider is called, so it sees
    // empty items.
    EXPECT_EQ(50u, KlvListSetTop(guard.list, 50));
    EXPECT_EQ(record, guard->items[0]);
    ASSERT_EQ(4u, providerCalls.size());
    EXPECT_TRUE(providerCalls[0].itemWasEmpty);
    EXPECT_EQ("item 53", slotText(3));
    // The asked top of 1000 is held to 100 - 4 = 96, so the last slot shows item 99.
    EXPECT_EQ(96u, KlvListSetTop(guard.list, 1000));
    EXPECT_EQ("item 99", slotText(3));
}

TEST_F(ProviderList, ScrollingAsksForExactlyTheItemComingIntoView) {
    make(3, 10, 3);
    providerResult = 42;
    providerCalls.clear();
    // Scrolling down from top 0 with 3 lines asks only for index 3. The other slots shift up one
    // place. The provider's result, 42, becomes the scroll's result.
    EXPECT_EQ(42u, KlvListScrollDown(guard.list));
    EXPECT_EQ(1u, guard->top);
    ASSERT_EQ(1u, providerCalls.size());
    EXPECT_EQ(3u, providerCalls[0].index);
    EXPECT_TRUE(providerCalls[0].itemWasEmpty);
    EXPECT_EQ("item 1", slotText(0));
    EXPECT_EQ("item 3", slotText(2));

    providerResult = 0;
    EXPECT_EQ(0u, KlvListScrollUp(guard.list));
    EXPECT_EQ(0u, guard->top);
    EXPECT_EQ(0u, providerCalls.back().index);
    EXPECT_EQ("item 0", slotText(0));
    EXPECT_EQ("item 2", slotText(2));
    // At top 0 the scroll up is refused before any provider call, so the call count stays at 2.
    EXPECT_EQ(207u, KlvListScrollUp(guard.list));
    EXPECT_EQ(2u, providerCalls.size());
}

// More items, and more visible lines, than there are slots: no slot past the capacity is touched.
TEST_F(ProviderList, CountAndVisibleLinesBeyondTheCapacity) {
    make(10, 1000, 3);
    // Only the 3 slots are filled at creation, even though 10 lines are visible.
    ASSERT_EQ(3u, providerCalls.size());
    EXPECT_EQ(0u, KlvListScrollDown(guard.list));
    EXPECT_EQ(3u, providerCalls.back().index);
    EXPECT_EQ("item 3", slotText(2));
    EXPECT_EQ(0u, KlvListScrollUp(guard.list));
    EXPECT_EQ(0u, providerCalls.back().index);

    // Walks over the slots see the held items only.
    EXPECT_EQ(6u, KlvListMaxTextLength(guard.list));
    EXPECT_EQ(2u, KlvListFindPrefix(guard.list, "ITEM 2", 6));
    // A miss leaves the current index where the previous search put it and returns it.
    EXPECT_EQ(2u, KlvListFindPrefix(guard.list, "item 999", 8)); // not held: unchanged
}

TEST_F(ProviderList, FewerItemsThanLinesAsksOnlyForExistingOnes) {
    make(5, 2, 5);
    ASSERT_EQ(2u, providerCalls.size());
    // With 2 items only indexes 0 and 1 are asked for, and slot 2 stays null.
    EXPECT_EQ(1u, providerCalls[1].index);
    EXPECT_EQ(nullptr, guard->items[2]);
    // A list that shrank still frees every record it made.
    guard->count = 0;
}

TEST_F(ProviderList, MarkBytesGoToTheProviderWithinTheMarkArray) {
    // Only the first 2 items are selectable. The marks array covers those, and items 2 and 3 are
    // given no mark byte.
    make(4, 10, 4, true, 2);
    ASSERT_EQ(4u, providerCalls.size());
    EXPECT_EQ(&guard->marks[0], providerCalls[0].mark);
    EXPECT_EQ(&guard->marks[1], providerCalls[1].mark);
    EXPECT_EQ(nullptr, providerCalls[2].mark);
    EXPECT_EQ(nullptr, providerCalls[3].mark);
}

// --- Selection and marks ---

TEST(ListSelect, MarkBytesAndMarkedCount) {
    struct Step {
        uint32_t index, how;
        uint8_t bits;
        uint32_t result;
        uint8_t mark;
        uint32_t marked;
    } steps[] = {
        {2, KLVL_SET, 0x01, 0, 0x01, 1},    {2, KLVL_SET, 0x02, 0, 0x03, 1},
        {2, KLVL_TOGGLE, 0x01, 0, 0x02, 1}, {2, 7, 0x01, 0, 0x03, 1},
        {0, KLVL_TOGGLE, 0x01, 0, 0x01, 2}, {0, KLVL_TOGGLE, 0x01, 0, 0x00, 1},
        {2, KLVL_CLEAR, 0x03, 0, 0x00, 0},  {2, KLVL_CLEAR, 0x03, 0, 0x00, 0},
        {3, KLVL_SET, 0x01, 207, 0x00, 0},  {0xFFFFFFFF, KLVL_SET, 0x01, 207, 0x00, 0},
    };
    ListGuard list;
    makeTextList(list, {"a", "b", "c"}, true);
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "index " << s.index << " how " << s.how);
        EXPECT_EQ(s.result, KlvListSelect(list.list, s.index, s.how, s.bits));
        if (s.index < 3) {
            EXPECT_EQ(s.mark, list->marks[s.index]);
        }
        EXPECT_EQ(s.marked, list->marked);
    }
    EXPECT_EQ(207u, KlvListSelect(nullptr, 0, KLVL_SET, 1));
}

TEST(ListSelect, SingleSelectionMovesTheCurrentIndex) {
    struct Step {
        uint32_t index, how, result, current;
    } steps[] = {
        {2, KLVL_SET, 0, 2}, {1, KLVL_TOGGLE, 0, 1}, {2, KLVL_CLEAR, 0, 0},
        {2, 9, 0, 2},        {3, KLVL_SET, 207, 2},
    };
    ListGuard list;
    makeTextList(list, {"a", "b", "c"});
    for (const Step &s : steps) {
        EXPECT_EQ(s.result, KlvListSelect(list.list, s.index, s.how, 0xFF));
        EXPECT_EQ(s.current, list->current);
    }
}

std::vector<std::pair<uint32_t, std::string>> visited;
std::vector<uint8_t *> visitedMarks;

void record(KLVLISTITEM *item, uint8_t *mark, uint32_t index) {
    // A null item fails the test here; see the test that removes an item.
    ASSERT_NE(nullptr, item);
    visited.emplace_back(index, item->text ? item->text : "");
    visitedMarks.push_back(mark);
}

class ListWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        visited.clear();
        visitedMarks.clear();
        providerCalls.clear();
        providerResult = 0;
    }
    std::vector<uint32_t> indexes() const {
        std::vector<uint32_t> result;
        for (auto &v : visited)
            result.push_back(v.first);
        return result;
    }
};

TEST_F(ListWalk, VisitsTheIndexesWhoseMarksHoldTheBits) {
    ListGuard list;
    makeTextList(list, {"a", "b", "c", "d", "e"}, true);
    // With no marks set, the walk is refused with 207.
    EXPECT_EQ(207u, KlvListForEachMarked(list.list, record, 0)); // nothing marked yet
    KlvListSelect(list.list, 1, KLVL_SET, KLVIF_CHECKED);
    KlvListSelect(list.list, 3, KLVL_SET, KLVIF_CHECKED | KLVIF_STARRED);
    KlvListSelect(list.list, 4, KLVL_SET, KLVIF_STARRED);

    struct Case {
        uint8_t bits;
        std::vector<uint32_t> expected;
    } cases[] = {
        {KLVIF_CHECKED, {1, 3}},
        {KLVIF_STARRED, {3, 4}},
        {KLVIF_CHECKED | KLVIF_STARRED, {3}},
        {0, {0, 1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        visited.clear();
        visitedMarks.clear();
        // An item is visited only when its mark holds every given bit, so both bits together match
        // item 3 alone. Bits of 0 visit every item. Each call gets the address of that item's own
        // mark byte.
        EXPECT_EQ(0u, KlvListForEachMarked(list.list, record, c.bits));
        EXPECT_EQ(c.expected, indexes());
        for (size_t i = 0; i < visited.size(); ++i)
            EXPECT_EQ(&list->marks[visited[i].first], visitedMarks[i]);
    }
    // visited still holds the last case (bits 0), where position 3 is item d.
    EXPECT_EQ("d", visited[3].second);
    EXPECT_EQ(207u, KlvListForEachMarked(nullptr, record, 0));
    EXPECT_EQ(207u, KlvListForEachMarked(list.list, nullptr, 0));
}

TEST_F(ListWalk, WithoutMarksVisitsTheCurrentItemOnce) {
    ListGuard list;
    makeTextList(list, {"a", "b", "c"});
    KlvListSelect(list.list, 2, KLVL_SET, 0);
    // With no marks array, the walk visits only the current item, whatever the bits, and passes no
    // mark byte.
    EXPECT_EQ(0u, KlvListForEachMarked(list.list, record, KLVIF_CHECKED));
    ASSERT_EQ(1u, visited.size());
    EXPECT_EQ(2u, visited[0].first);
    EXPECT_EQ("c", visited[0].second);
    EXPECT_EQ(nullptr, visitedMarks[0]);

    // Fewer visible lines than items: the items are still at hand in their slots.
    list->visible = 1;
    visited.clear();
    EXPECT_EQ(0u, KlvListForEachMarked(list.list, record, 0));
    EXPECT_EQ("c", visited.at(0).second);

    // No current item: nothing to visit.
    list->current = KLVL_NOITEM;
    EXPECT_EQ(207u, KlvListForEachMarked(list.list, record, 0));
}

TEST_F(ListWalk, NeverPassesAMissingItem) {
    ListGuard list;
    makeTextList(list, {"a", "b", "c"}, true);
    free(list->items[1]->text);
    free(list->items[1]);
    list->items[1] = nullptr;
    // The mark is set so the walk has something to visit; item 1 has no record and must be
    // skipped.
    list->visible = 2; // not all items "visible", and there is no provider
    EXPECT_EQ(0u, KlvListSelect(list.list, 0, KLVL_SET, 1));
    visited.clear();
    EXPECT_EQ(0u, KlvListForEachMarked(list.list, record, 0));
    EXPECT_EQ((std::vector<uint32_t>{0, 2}), indexes());
}

TEST_F(ListWalk, ItemsOutsideTheSlotsComeFromTheProvider) {
    ListGuard list;
    ASSERT_EQ(0u, KlvListCreate(3, 1000, 3, 0, 1, provide, &list.list));
    list->count = 1000;
    KlvListSetTop(list.list, 0);
    KlvListSelect(list.list, 1, KLVL_SET, KLVIF_CHECKED);
    // Index 1 sits in a slot (top 0, 3 slots); index 700 does not.
    KlvListSelect(list.list, 700, KLVL_SET, KLVIF_CHECKED);
    providerCalls.clear();
    EXPECT_EQ(0u, KlvListForEachMarked(list.list, record, KLVIF_CHECKED));
    EXPECT_EQ((std::vector<uint32_t>{1, 700}), indexes());
    EXPECT_EQ("item 1", visited[0].second);
    EXPECT_EQ(&list->marks[1], visitedMarks[0]);
    EXPECT_EQ("item 700", visited[1].second); // a temporary record; its texts are freed after
    EXPECT_EQ(nullptr, visitedMarks[1]);
    ASSERT_EQ(1u, providerCalls.size());
    // The slot item needs no provider call and is passed its mark byte. Index 700 is fetched once
    // through the provider, which gets marks[700], but the callback sees a null mark for that
    // temporary record.
    EXPECT_EQ(&list->marks[700], providerCalls[0].mark);
}

// --- Searches and hot keys ---

class ListSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        // Hot-key positions count from 1 and 0 means none, so the hot keys are O, o and C, then
        // the first byte of item 3. Item 4 has no text. Position 9 lies past "Xy", and "[bracket"
        // has none.
        makeList(list, {newItem("Open", 1, 1), newItem("open", 2, 1), newItem("ABCdef", 3, 3),
                        newItem("\x82t\x82 caf\xe9", 4, 1), newItem(nullptr, 5, 1),
                        newItem("Xy", 6, 9), newItem("[bracket", 7, 0)});
        // The searches start with the current index at 5; a miss returns it unchanged.
        list->current = 5;
    }
    ListGuard list;
};

TEST_F(ListSearch, HotKeyMatchesTheExactCharacter) {
    struct Case {
        uint32_t character, expected;
    } cases[] = {
        {'O', 0},  {'o', 1}, {'C', 2},   {'c', 5},    {0x82, 3},
        {'y', 5},  {'X', 5}, {0x182, 5}, {0xFFFF, 5}, // extended keys match nothing
        {'\0', 5},
    };
    for (const Case &c : cases) {
        list->current = 5;
        EXPECT_EQ(c.expected, KlvListFindHotKey(list.list, c.character)) << c.character;
        EXPECT_EQ(c.expected, list->current);
    }
    // A null list yields 0.
    EXPECT_EQ(0u, KlvListFindHotKey(nullptr, 'O'));
}

TEST_F(ListSearch, PrefixIgnoresTheCaseOfAToZOnly) {
    struct Case {
        const char *text;
        uint32_t length, expected;
    } cases[] = {
        {"abc", 3, 2},     {"OPE", 3, 0}, {"opeX", 3, 0},  {"ABCDEF", 6, 2},
        {"abcdefg", 7, 5}, {"{b", 2, 5},  {"[B", 2, 6},    {"\x82T", 2, 3},
        {"\xa2t", 2, 5},   {"", 0, 0},    {"open", 99, 0}, // the text's end ends the match
        {"xyz", 3, 5},
    };
    for (const Case &c : cases) {
        list->current = 5;
        EXPECT_EQ(c.expected, KlvListFindPrefix(list.list, c.text, c.length)) << c.text;
    }
    // A null text leaves the current index at 5.
    EXPECT_EQ(5u, KlvListFindPrefix(list.list, nullptr, 3));
    EXPECT_EQ(0u, KlvListFindPrefix(nullptr, "abc", 3));
}

TEST_F(ListSearch, ListsWithMarksAreNotSearched) {
    ListGuard marked;
    makeList(marked, {newItem("a", 0, 1), newItem("b", 0, 1)}, true);
    KlvListSelect(marked.list, 1, KLVL_SET, 1);
    // In a list that has marks, neither search moves anything: both return the current index and
    // keep the marked count.
    EXPECT_EQ(1u, KlvListFindHotKey(marked.list, 'a'));
    EXPECT_EQ(1u, KlvListFindPrefix(marked.list, "a", 1));
    EXPECT_EQ(1u, marked->marked);
}

TEST(ListHotKeyPos, FirstFreeLetterOrDigit) {
    struct Case {
        const char *text;
        std::vector<const char *> others; // hot-key character first
        uint32_t start, expected;
    } cases[] = {
        {"Open", {"o"}, 0, 2},
        {"Open", {"O", "P"}, 0, 3},
        {"Open", {}, 0, 1},
        {"Open", {}, 2, 3},
        {"Open", {}, 4, 0},
        {"Open", {}, 100, 0},
        {" .-- !", {}, 0, 0},
        {"a1", {"A"}, 0, 2},
        {"\xe9t\xe9", {"\xe9", "\xff"}, 0, 2}, // only a to z and 0 to 9 count
        {"Z9", {"\x80", "\xfe", "z"}, 0, 2},
        {"", {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<KLVLISTITEM *> items{newItem(c.text)};
        for (const char *other : c.others)
            items.push_back(newItem(other, 0, 1));
        ListGuard list;
        makeList(list, items);
        EXPECT_EQ(c.expected, KlvListHotKeyPos(list.list, 0, c.start));
    }
}

TEST(ListHotKeyPos, MissingItemsAndPositionsPastTheText) {
    ListGuard list;
    makeList(list, {newItem("one"), newItem(nullptr), newItem("odd", 0, 7)});
    EXPECT_EQ(0u, KlvListHotKeyPos(list.list, 1, 0)); // no text
    EXPECT_EQ(0u, KlvListHotKeyPos(list.list, 3, 0)); // no such item
    // The hot-key position of 7 lies past "odd", so that item takes no character, and o stays
    // free.
    EXPECT_EQ(1u, KlvListHotKeyPos(list.list, 0, 0)); // a hot key past its text takes nothing
    EXPECT_EQ(0u, KlvListHotKeyPos(nullptr, 0, 0));

    // More items with hot keys than there are characters: the set just fills up.
    std::vector<KLVLISTITEM *> many{newItem("xq")};
    for (int i = 0; i < 400; ++i) {
        // 1 + i % 255 runs through every byte value from 1 to 255, so x and q are both taken.
        char text[2] = {static_cast<char>(1 + i % 255), 0};
        many.push_back(newItem(text, 0, 1));
    }
    ListGuard big;
    makeList(big, many);
    EXPECT_EQ(0u, KlvListHotKeyPos(big.list, 0, 0));
}

// --- Item flags across menus ---

TEST(ListSetItemFlags, FollowsSubmenusAndCountsChanges) {
    ListGuard sub, deeper, top;
    // The value is the second argument of newItem. The flag change below matches items by it.
    makeList(deeper, {newItem("x", 2)});
    makeList(sub, {newItem("a", 2), newItem("b", 4), newItem("more", 9, 0, KLVIF_SUBMENU)});
    sub->items[2]->submenu = deeper.list;
    makeList(top,
             {newItem("file", 1, 0, KLVIF_SUBMENU), newItem("two", 2), newItem("not followed", 3)});
    top->items[0]->submenu = sub.list;
    top->items[2]->submenu = deeper.list; // no KLVIF_SUBMENU: not followed

    // Submenus are followed only from items flagged KLVIF_SUBMENU. Value 2 matches the top item
    // two, item a of the submenu and item x one level further down, so 3 items change; b, with
    // value 4, does not.
    EXPECT_EQ(3u, KlvListSetItemFlags(1, top.list, 2, KLVIF_UNAVAILABLE, 1));
    EXPECT_EQ(KLVIF_UNAVAILABLE, top->items[1]->flags);
    EXPECT_EQ(KLVIF_UNAVAILABLE, sub->items[0]->flags);
    EXPECT_EQ(KLVIF_UNAVAILABLE, deeper->items[0]->flags);
    EXPECT_EQ(0, sub->items[1]->flags);
    // Clearing reaches the same 3 items.
    EXPECT_EQ(3u, KlvListSetItemFlags(1, top.list, 2, KLVIF_UNAVAILABLE, 0));
    EXPECT_EQ(0, deeper->items[0]->flags);
    EXPECT_EQ(1u, KlvListSetItemFlags(1, top.list, 1, KLVIF_CHECKED, 1));
    // The flag is ORed into the item's flags, so the submenu bit stays.
    EXPECT_EQ(KLVIF_SUBMENU | KLVIF_CHECKED, top->items[0]->flags);
    // A null list yields 0.
    EXPECT_EQ(0u, KlvListSetItemFlags(1, nullptr, 1, 1, 1));
}

TEST(ListSetItemFlags, ListThatOpensItselfIsWalkedOnce) {
    ListGuard loop;
    makeList(loop, {newItem("again", 5, 0, KLVIF_SUBMENU), newItem("after", 5)});
    loop->items[0]->submenu = loop.list;
    // The list opens itself, yet it is walked once, and each of its 2 items counts once.
    EXPECT_EQ(2u, KlvListSetItemFlags(1, loop.list, 5, KLVIF_STARRED, 1));
    EXPECT_EQ(KLVIF_SUBMENU | KLVIF_STARRED, loop->items[0]->flags);
    EXPECT_EQ(KLVIF_STARRED, loop->items[1]->flags);
    // At the deepest level the walk of a list ends at its first submenu item.
    EXPECT_EQ(1u, KlvListSetItemFlags(KLVL_MAX_LEVEL, loop.list, 5, KLVIF_STARRED, 0));
    EXPECT_EQ(KLVIF_STARRED, loop->items[1]->flags);
}

// Menus that share their submenus: every level opens the next one from two items, so a walk
// that follows each way visits the last list 2^40 times. Each list is walked once, each item
// counted once, and a list first reached too deep is walked again from higher up.
TEST(ListSetItemFlags, SharedSubmenusCountEachItemOnce) {
    constexpr int kLevels = 40;
    std::vector<ListGuard> lists(kLevels);
    for (ListGuard &list : lists)
        makeList(list, {newItem("left", 9, 0, KLVIF_SUBMENU), newItem("right", 9, 0, KLVIF_SUBMENU),
                        newItem("command", 7)});
    for (int i = 0; i < kLevels; ++i) {
        // Each list's two submenu items open the same next list, and the last list opens the first
        // one again.
        KLVSELECTLIST *next = lists[(i + 1) % kLevels].list; // the last opens the first again
        lists[i]->items[0]->submenu = next;
        lists[i]->items[1]->submenu = next;
    }
    // Value 7 is the command in each of the 40 lists, so 40 items change.
    EXPECT_EQ(uint32_t{kLevels}, KlvListSetItemFlags(1, lists[0].list, 7, KLVIF_CHECKED, 1));
    // Value 9 is on the two submenu items of each list: 2 × 40 = 80.
    EXPECT_EQ(uint32_t{2 * kLevels}, KlvListSetItemFlags(1, lists[0].list, 9, KLVIF_CHECKED, 1));
    for (const ListGuard &list : lists)
        EXPECT_EQ(KLVIF_CHECKED, list->items[2]->flags);

    // One item in two lists is one item.
    ListGuard first, second;
    KLVLISTITEM *shared = newItem("shared", 3);
    makeList(first, {newItem("sub", 0, 0, KLVIF_SUBMENU), shared});
    KlvListCreate(1, 1, 1, 0, 0, nullptr, &second.list);
    second->items[0] = shared; // not owned by the second list
    second->count = 1;
    first->items[0]->submenu = second.list;
    // The shared item is reached through both lists, but counts once.
    EXPECT_EQ(1u, KlvListSetItemFlags(1, first.list, 3, KLVIF_CHECKED, 1));

    // A chain deeper than the deepest level, whose list at level KLVL_MAX_LEVEL is reached first
    // through a long way and then from level 2: its command counts as well.
    constexpr uint32_t kChain = KLVL_MAX_LEVEL + 1;
    std::vector<ListGuard> chain(kChain);
    // The lists are built from the end down, so that chain[i + 1] already exists when chain[i]
    // links to it.
    for (uint32_t i = kChain; i-- > 0;) {
        makeList(chain[i], {newItem("down", 0, 0, KLVIF_SUBMENU), newItem("command", 4)});
        chain[i]->items[0]->submenu = i + 1 < kChain ? chain[i + 1].list : nullptr;
    }
    ListGuard top;
    makeList(top,
             {newItem("long way", 0, 0, KLVIF_SUBMENU), newItem("short way", 0, 0, KLVIF_SUBMENU)});
    top->items[0]->submenu = chain[0].list;
    top->items[1]->submenu = chain[KLVL_MAX_LEVEL - 2].list;
    // The long way ends at chain[KLVL_MAX_LEVEL - 2], at level KLVL_MAX_LEVEL; the short way
    // walks it at level 2 and goes on to the end of the chain.
    EXPECT_EQ(kChain, KlvListSetItemFlags(1, top.list, 4, KLVIF_CHECKED, 1));
}

TEST(MenuBarSetItemFlags, SumsOverEveryHeading) {
    ListGuard file, edit;
    makeList(file, {newItem("Open", 10), newItem("Save", 11)});
    makeList(edit, {newItem("Copy", 20), newItem("Save all", 11)});
    KLVMENUHEADING headings[2] = {};
    headings[0].list = file.list;
    headings[1].list = edit.list;
    KLVMENUBAR bar = {};
    bar.headings[0] = &headings[0];
    bar.headings[1] = &headings[1];
    // This third heading is set to show that the walk stops at the count.
    bar.headings[2] = &headings[1]; // beyond the count: not looked at
    bar.count = 2;
    // Value 11 is "Save" in the file list and "Save all" in the edit list, so 2 items change.
    EXPECT_EQ(2u, KlvMenuBarSetItemFlags(&bar, 11, KLVIF_UNAVAILABLE, 1));
    EXPECT_EQ(KLVIF_UNAVAILABLE, edit->items[1]->flags);
    bar.count = 1000; // a count past the heading array is bounded by it
    for (int i = 3; i < KLVMB_MAX_HEADINGS; ++i)
        bar.headings[i] = &headings[1];
    // Only the file list holds value 10, so the edit list under every remaining heading adds
    // nothing.
    EXPECT_EQ(1u, KlvMenuBarSetItemFlags(&bar, 10, KLVIF_CHECKED, 1));
    // The same pull-down under many headings is walked once.
    EXPECT_EQ(2u, KlvMenuBarSetItemFlags(&bar, 11, KLVIF_UNAVAILABLE, 0));
    EXPECT_EQ(0, edit->items[1]->flags);
    // A null menu bar yields 0.
    EXPECT_EQ(0u, KlvMenuBarSetItemFlags(nullptr, 10, KLVIF_CHECKED, 1));
}

// --- Deleting the current item ---

TEST(ListDeleteCurrent, RemovesAndMovesTheFollowingItemsDown) {
    struct Case {
        uint32_t current;
        uint32_t expected;
        std::vector<std::string> left;
    } cases[] = {
        {2, 1, {"a", "b"}},
        {0, 0, {"b", "c"}},
        {1, 1, {"a", "c"}},
        {3, 3, {"a", "b", "c"}}, // no item there: nothing happens
    };
    for (const Case &c : cases) {
        ListGuard list;
        makeTextList(list, {"a", "b", "c"});
        list->current = c.current;
        EXPECT_EQ(c.expected, KlvListDeleteCurrent(list.list));
        EXPECT_EQ(c.expected, list->current);
        std::vector<std::string> left;
        for (uint32_t i = 0; i < list->count; ++i)
            left.push_back(list->items[i]->text);
        EXPECT_EQ(c.left, left);
        if (c.left.size() == 2) {
            // After the items move down, the freed slot at the old end is cleared.
            EXPECT_EQ(nullptr, list->items[2]);
        }
    }
}

TEST(ListDeleteCurrent, LastItemLeavesNoCurrentAndMarksListsAreKept) {
    ListGuard one;
    makeTextList(one, {"only"});
    // Deleting the only item leaves no current item and a count of 0. Deleting again returns
    // KLVL_NOITEM as well.
    EXPECT_EQ(KLVL_NOITEM, KlvListDeleteCurrent(one.list));
    EXPECT_EQ(0u, one->count);
    EXPECT_EQ(KLVL_NOITEM, KlvListDeleteCurrent(one.list));

    ListGuard marked;
    makeTextList(marked, {"a", "b"}, true);
    KlvListSelect(marked.list, 1, KLVL_SET, 1);
    // A list with marks is left as it is: nothing is deleted, and the current index of 1 comes
    // back.
    EXPECT_EQ(1u, KlvListDeleteCurrent(marked.list));
    EXPECT_EQ(2u, marked->count);
    EXPECT_EQ(KLVL_NOITEM, KlvListDeleteCurrent(nullptr));

    // Items the list does not own are taken out but not freed.
    const char *texts[] = {"x", "y", nullptr};
    ListGuard shared;
    ASSERT_EQ(0u, KlvListFromTexts(texts, 0, 1, &shared.list));
    // The list shares the caller's texts and, once this bit is cleared, no longer owns its items.
    shared->ownership &= ~KLVLO_ITEMS;
    KLVLISTITEM *first = shared->items[0];
    EXPECT_EQ(0u, KlvListDeleteCurrent(shared.list));
    // The removed item is not freed, and it still points at the caller's text.
    EXPECT_EQ(texts[0], first->text);
    free(first);
    // The remaining item, now at slot 0, is not owned by the list, so the test frees it.
    free(shared->items[0]);
}

} // namespace
