// Command history: order (ties in insertion order), stepping, finding in both directions, deleting,
// sorting, cutting, and the popup list; and the characters of UTF-8 text that the history and the
// entry fields step by.
#include "windows/klvhistory.h"
#include "windows/klvtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds one KLVHISTORY for a test. The constructor checks that creation returns 1 for the given
// count and size, and the destructor frees it, so every case starts from an empty history.
struct History {
    KLVHISTORY h{};
    History(uint16_t count, uint16_t size) { EXPECT_EQ(1, KlvHistoryCreate(&h, count, size)); }
    ~History() { KlvHistoryFree(&h); }
    // Texts from index 0 (newest) on, up to the first empty entry.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        // A stamp of 0 marks an unused entry. The deletion test below expects the used entries to
        // close up from index 0, so the first zero stamp can end the walk.
        for (uint32_t i = 0; i < h.count && h.entries[i].stamp != 0; i++)
            out.emplace_back(h.entries[i].text);
        return out;
    }
};

// Lets EXPECT_EQ compare results that may be null. A null pointer becomes "(null)", which no text
// in these tests equals.
std::string Str(const char *text) {
    return text ? text : "(null)";
}

using Texts = std::vector<std::string>;

TEST(History, CreateRefusesNothingToHoldAndFreeClears) {
    KLVHISTORY h{};
    // A count of 0 is refused with 0 and leaves the entry array null. The same record is then
    // reused for a real creation of 3 entries.
    EXPECT_EQ(0, KlvHistoryCreate(&h, 0, 10));
    EXPECT_EQ(nullptr, h.entries);
    ASSERT_EQ(1, KlvHistoryCreate(&h, 3, 10));
    EXPECT_EQ(KLVHIST_NONE, h.current);
    EXPECT_EQ(0u, h.reserved);
    // Free clears both the entry array and the store, so Get and Add on the freed record find no
    // entries and do nothing.
    KlvHistoryFree(&h);
    EXPECT_EQ(nullptr, h.entries);
    EXPECT_EQ(nullptr, h.store);
    EXPECT_EQ(nullptr, KlvHistoryGet(&h, KLVHIST_OLDER));
    KlvHistoryAdd(&h, 5, "x"); // no entries: nothing happens
}

// Each case adds texts (stamp, text) in order and expects the entries newest first.
struct AddCase {
    const char *name;
    uint16_t count;
    uint16_t size;
    std::vector<std::pair<uint32_t, const char *>> adds;
    Texts expected;
};

TEST(History, AddKeepsNewestFirstTiesInInsertionOrderAndCutsLongTexts) {
    // Traces: with 3 slots, adding d at stamp 40 drops a, the oldest, giving d, c, b. An entry
    // size of 5 keeps at most 4 bytes of text, so "abcdefgh" becomes "abcd". In the UTF-8 case,
    // the 4 bytes hold "ab" and one whole 2-byte character, and the next 2-byte character is
    // dropped rather than split. A size of 1 leaves no room for text, so the add is dropped like
    // an empty text.
    const AddCase cases[] = {
        {"fourth replaces the first",
         3,
         10,
         {{10, "a"}, {20, "b"}, {30, "c"}, {40, "d"}},
         {"d", "c", "b"}},
        {"equal stamps: added later is newer",
         4,
         10,
         {{7, "a"}, {7, "b"}, {7, "c"}},
         {"c", "b", "a"}},
        {"full with ties: the first added goes", 2, 10, {{7, "a"}, {7, "b"}, {7, "c"}}, {"c", "b"}},
        {"older stamp added later sorts below", 3, 10, {{50, "new"}, {5, "old"}}, {"new", "old"}},
        {"replaced entry gets the new text only", 1, 10, {{1, "longtext"}, {2, "ab"}}, {"ab"}},
        {"empty text adds nothing", 2, 10, {{1, "a"}, {2, ""}}, {"a"}},
        {"cut to the entry size", 2, 5, {{1, "abcdefgh"}}, {"abcd"}},
        {"cut keeps whole characters", 2, 5, {{1, "ab\xC3\xA9\xC3\xA9"}}, {"ab\xC3\xA9"}},
        {"entry of one byte takes nothing", 1, 1, {{1, "abc"}}, {}},
    };
    for (const AddCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh history, so no entries carry over from one case to the next.
        History h(c.count, c.size);
        for (auto &[stamp, text] : c.adds)
            KlvHistoryAdd(&h.h, stamp, text);
        Texts got;
        for (uint32_t i = 0; i < h.h.count && h.h.entries[i].stamp != 0; i++)
            got.emplace_back(h.h.entries[i].text);
        EXPECT_EQ(c.expected, got);
        // None of these adds moves the current index away from KLVHIST_NONE.
        EXPECT_EQ(KLVHIST_NONE, h.h.current);
    }
}

TEST(History, AddWithoutStampUsesTheClockAndEmptyTextKeepsTheCurrentIndex) {
    History h(3, 10);
    KlvHistoryAdd(&h.h, 0, "now");
    // The stamp is only checked to be large. This shows the clock supplied it, not the 0 that was
    // passed.
    EXPECT_GT(h.h.entries[0].stamp, 1600000000u);
    KlvHistoryGet(&h.h, KLVHIST_OLDER);
    EXPECT_EQ(0u, h.h.current);
    // The empty text is ignored entirely, so index 0, set by the Get above, survives.
    KlvHistoryAdd(&h.h, 0, "");
    EXPECT_EQ(0u, h.h.current);
}

// Steps through a history of the texts (newest first): code, expected text, expected index.
struct Step {
    uint32_t code;
    const char *text;
    uint16_t index;
};

TEST(History, StepsOlderAndNewer) {
    struct Case {
        const char *name;
        uint16_t count;
        std::vector<const char *> oldestFirst;
        std::vector<Step> steps;
    };
    // Traces: from NONE, OLDER lands on index 0 (the newest). NEWER never goes below 0. With free
    // slots left, OLDER stops at the last used index. Only when every slot is used does it wrap
    // from the last slot back to 0. CURRENT from NONE selects 0, and the unknown code 7 behaves
    // like OLDER. With a single entry, every step stays at 0.
    const Case cases[] = {
        {"older from none gives the newest, then the one before",
         5,
         {"a", "b", "c"},
         {{KLVHIST_OLDER, "c", 0},
          {KLVHIST_OLDER, "b", 1},
          {KLVHIST_NEWER, "c", 0},
          {KLVHIST_NEWER, "c", 0}}},
        {"older stops at the last used entry",
         5,
         {"a", "b"},
         {{KLVHIST_OLDER, "b", 0}, {KLVHIST_OLDER, "a", 1}, {KLVHIST_OLDER, "a", 1}}},
        {"older wraps from the last slot",
         3,
         {"a", "b", "c"},
         {{KLVHIST_OLDER, "c", 0},
          {KLVHIST_OLDER, "b", 1},
          {KLVHIST_OLDER, "a", 2},
          {KLVHIST_OLDER, "c", 0}}},
        {"current without one is the newest; other codes step older",
         3,
         {"a", "b"},
         {{KLVHIST_CURRENT, "b", 0}, {7, "a", 1}, {KLVHIST_CURRENT, "a", 1}}},
        {"one entry",
         1,
         {"only"},
         {{KLVHIST_OLDER, "only", 0}, {KLVHIST_OLDER, "only", 0}, {KLVHIST_NEWER, "only", 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        History h(c.count, 10);
        // Stamps rise from 100, so each text added later is newer and lands at index 0.
        uint32_t stamp = 100;
        for (const char *t : c.oldestFirst)
            KlvHistoryAdd(&h.h, stamp++, t);
        for (const Step &s : c.steps) {
            EXPECT_EQ(std::string(s.text), Str(KlvHistoryGet(&h.h, s.code)));
            EXPECT_EQ(s.index, h.h.current);
        }
    }
}

TEST(History, FindsByPrefixInBothDirections) {
    // Newest first: make2 (0), ls -l (1), Make1 (2), ls (3), cc (4).
    History h(6, 16);
    uint32_t stamp = 100;
    for (const char *t : {"cc", "ls", "Make1", "ls -l", "make2"})
        KlvHistoryAdd(&h.h, stamp++, t);
    struct Case {
        bool next; // KlvHistoryFindNext (older) or KlvHistoryFindPrev (newer)
        const char *prefix;
        bool fromCurrent;
        const char *text; // null: none found
        uint16_t index;   // current afterwards
    };
    // Traces against the list above: a search that does not start from the current entry begins at
    // the newest entry for Next and at the oldest used entry for Prev (prev "ls" finds index 3,
    // not 1). Next from the current entry starts past it ("ma" from 0 finds Make1 at 2). The match
    // ignores case ("MA" finds make2). A miss returns null and leaves the current index as it was.
    // An empty prefix matches nothing. Slot 5 is unused, so Next from 4 finds nothing.
    const Case cases[] = {
        {true, "MA", false, "make2", 0}, {true, "ma", true, "Make1", 2},
        {true, "ma", true, nullptr, 2},  {false, "ma", true, "make2", 0},
        {false, "ma", true, "make2", 0}, // at entry 0 the search starts there
        {false, "ls", false, "ls", 3},   {false, "ls", true, "ls -l", 1},
        {true, "ls", true, "ls", 3},     {true, "zz", false, nullptr, 3},
        {true, "", false, nullptr, 3},   {false, "cc", false, "cc", 4},
        {true, "c", true, nullptr, 4}, // start beyond the last used entry
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.next ? "next " : "prev ") + c.prefix);
        const char *found = c.next ? KlvHistoryFindNext(&h.h, c.prefix, c.fromCurrent)
                                   : KlvHistoryFindPrev(&h.h, c.prefix, c.fromCurrent);
        EXPECT_EQ(Str(c.text), Str(found));
        EXPECT_EQ(c.index, h.h.current);
    }
}

TEST(History, DeleteEmptiesTheCurrentEntry) {
    History h(5, 10);
    EXPECT_EQ(0, KlvHistoryDelete(&h.h)); // no current entry
    uint32_t stamp = 100;
    for (const char *t : {"a", "b", "c"})
        KlvHistoryAdd(&h.h, stamp++, t);
    KlvHistoryGet(&h.h, KLVHIST_OLDER); // c, index 0
    // The entries after the deleted one move up, so b takes index 0 and the current index still
    // designates a valid entry.
    EXPECT_EQ(1, KlvHistoryDelete(&h.h));
    EXPECT_EQ((Texts{"b", "a"}), h.Texts());
    EXPECT_EQ(0u, h.h.current);         // now designating b
    KlvHistoryGet(&h.h, KLVHIST_OLDER); // a, index 1
    // The deleted a was the last used entry, so the current index falls back to the entry before
    // it (0).
    EXPECT_EQ(1, KlvHistoryDelete(&h.h));
    EXPECT_EQ((Texts{"b"}), h.Texts());
    EXPECT_EQ(0u, h.h.current);
    // The emptied slots take new texts.
    KlvHistoryAdd(&h.h, 200, "d");
    EXPECT_EQ((Texts{"d", "b"}), h.Texts());
}

TEST(History, SortsOldestFirstAndBack) {
    History h(4, 10);
    KlvHistoryAdd(&h.h, 5, "x");
    KlvHistoryAdd(&h.h, 5, "y");
    KlvHistoryAdd(&h.h, 9, "z");
    // x and y share stamp 5. Ascending order keeps x, added first, before y, so ties sort in
    // insertion order.
    KlvHistorySort(&h.h, 1);
    // Empty entries (stamp 0) come first when the oldest come first.
    EXPECT_EQ(0u, h.h.entries[0].stamp);
    EXPECT_EQ("x", std::string(h.h.entries[1].text));
    EXPECT_EQ("y", std::string(h.h.entries[2].text));
    EXPECT_EQ("z", std::string(h.h.entries[3].text));
    // Sorting back to newest first restores the normal order: among the tied stamps, y, added
    // later, counts as newer.
    KlvHistorySort(&h.h, 0);
    EXPECT_EQ((Texts{"z", "y", "x"}), h.Texts());
}

TEST(History, ListsMatchingEntriesForThePopup) {
    History h(5, 12);
    uint32_t stamp = 1700000000;
    // Resulting indexes: cat b 0, ls 1, cat a 2.
    for (const char *t : {"cat a", "ls", "cat b"})
        KlvHistoryAdd(&h.h, stamp++, t);
    KLVSELECTLIST *list = nullptr;
    // A prefix that matches nothing returns KLVHIST_NOMATCH and does not create a list.
    EXPECT_EQ(KLVHIST_NOMATCH, KlvHistoryList(&h.h, "zz", &list));
    EXPECT_EQ(nullptr, list);
    KlvHistoryFindNext(&h.h, "CAT", 0);
    KlvHistoryFindNext(&h.h, "CAT", 1); // "cat a", index 2
    // The list holds the matches newest first. Each item's value is KLVHIST_VALUE_BASE plus its
    // history index (0 and 2). The list's current position, 1, is where the history's current
    // entry (index 2) landed.
    ASSERT_EQ(0u, KlvHistoryList(&h.h, "cat", &list));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(2u, list->count);
    EXPECT_EQ("cat b", std::string(list->items[0]->text));
    EXPECT_EQ(KLVHIST_VALUE_BASE + 0, list->items[0]->value);
    EXPECT_EQ("cat a", std::string(list->items[1]->text));
    EXPECT_EQ(KLVHIST_VALUE_BASE + 2, list->items[1]->value);
    EXPECT_EQ(1u, list->current);
    EXPECT_EQ(2u, list->items[1]->helpId);
    // 22 is the length of the expected prefix, so only the start of the description is compared.
    EXPECT_EQ(0, strncmp(list->items[1]->description, "History item added on ", 22));
    EXPECT_EQ("command (from history) to be used",
              std::string(static_cast<const char *>(list->userData)));
    KlvListDestroy(&list);
    // A null prefix lists every used entry, here all 3.
    ASSERT_EQ(0u, KlvHistoryList(&h.h, nullptr, &list));
    EXPECT_EQ(3u, list->count);
    KlvListDestroy(&list);
    KLVHISTORY none{};
    // A history without entries returns 0 and leaves the list pointer null.
    EXPECT_EQ(0u, KlvHistoryList(&none, nullptr, &list));
    EXPECT_EQ(nullptr, list);
}

TEST(Text, StepsByCharactersAndCountsColumns) {
    // a, e-acute (2 bytes), CJK (3 bytes, 2 columns), e + combining acute, invalid byte, z.
    const char text[] = "a\xC3\xA9\xE4\xB8\xAD"
                        "e\xCC\x81"
                        "\xFFz";
    const size_t n = strlen(text);
    std::vector<size_t> starts;
    // Each step advances by the byte length of the character at the current position. The
    // combining acute at bytes 7 and 8 joins the e before it, which is why no start at 7 appears
    // and the next start is 9.
    for (size_t at = 0; at < n; at += KlvTextCharBytes(text, n, at))
        starts.push_back(at);
    EXPECT_EQ((std::vector<size_t>{0, 1, 3, 6, 9, 10}), starts);
    for (size_t i = 1; i < starts.size(); i++)
        EXPECT_EQ(starts[i - 1], KlvTextPrevChar(text, n, starts[i]));
    // Stepping back from the end lands on the start of the last character (z at 10).
    EXPECT_EQ(starts.back(), KlvTextPrevChar(text, n, n));
    EXPECT_EQ(2, KlvTextCharColumns(text, n, 3));
    // Columns: 1 (a) + 1 (e-acute) + 2 (CJK) + 1 (e with its mark) + 1 (invalid byte) + 1 (z) = 7.
    EXPECT_EQ(7, KlvTextColumns(text, 0, n));
    EXPECT_EQ(6u, KlvTextCharCount(text, 0, n));
    // The first 3 characters end at byte 6: 1 + 2 + 3.
    EXPECT_EQ(6u, KlvTextCharsBytes(text, n, 3));
    EXPECT_EQ(3u, KlvTextCut(text, n, 5)); // the CJK character does not fit in 5 bytes
    EXPECT_EQ(6u, KlvTextCut(text, n, 6));
    EXPECT_EQ(n, KlvTextCut(text, n, 100));
    // A sequence cut off at the end is bytes of its own.
    EXPECT_EQ(1u, KlvTextCharBytes("\xE4\xB8", 2, 0));
}

} // namespace
