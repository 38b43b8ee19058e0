// Parsing of items into levels, the level stack, long names, numbers and the
// basic queries.
#include "klo_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// One row of the grammar table: an item as written and what a level parsed from it must hold.
// ExpectItem reads the row and treats a zero record as an argument row.
struct ItemCase {
    const char *item;
    int record; // option character, 0 when the item is an argument
    // Expected option type. Argument rows put 0 here, and it is never checked for them.
    uint8_t type;
    // Compared, together with unit, only when type is KLO_NUMBER. ' ' is the unit expected for a
    // number that names none.
    uint32_t number;
    char unit;
    const char *text;     // text value, or nullptr
    const char *longName; // long name, or nullptr
};

// Rows worth noting. "1f" and "12ab" read as hexadecimal. "-x:" gives no value, and so does "-x:
// 5", while "-x 5" gives 5. A letter followed by more letters or digits becomes a long name whose
// record is its first letter, unless the name is a defined one such as "query". A defined name
// matches in either case and has its own code. An item not starting with '-', and the lone "-",
// are arguments.
const ItemCase kItems[] = {
    {"-x", 'x', KLO_NOVALUE, 0, ' ', nullptr, nullptr},
    {"-x:", 'x', KLO_NOVALUE, 0, ' ', nullptr, nullptr},
    {"-x+", 'x', KLO_NUMBER, 1, ' ', nullptr, nullptr},
    {"-x-", 'x', KLO_NUMBER, 0, ' ', nullptr, nullptr},
    {"-x:5", 'x', KLO_NUMBER, 5, ' ', nullptr, nullptr},
    {"-x:0x1F,k", 'x', KLO_NUMBER, 31, 'k', nullptr, nullptr},
    {"-x:1f", 'x', KLO_NUMBER, 31, ' ', nullptr, nullptr},
    {"-x:12ab", 'x', KLO_NUMBER, 0x12AB, ' ', nullptr, nullptr},
    {"-x:0o17", 'x', KLO_NUMBER, 15, ' ', nullptr, nullptr},
    {"-x:abc", 'x', KLO_STRING, 0, ' ', "abc", nullptr},
    {"-xyz:5", 'x', KLO_NUMBER, 5, ' ', nullptr, "xyz"},
    {"-x123", 'x', KLO_NOVALUE, 0, ' ', nullptr, "x123"},
    {"-xylophone", 'x', KLO_NOVALUE, 0, ' ', nullptr, "xylophone"},
    {"-query", 123, KLO_NOVALUE, 0, ' ', nullptr, "query"},
    {"-QUERY", 123, KLO_NOVALUE, 0, ' ', nullptr, "QUERY"},
    {"-query-", 123, KLO_NUMBER, 0, ' ', nullptr, "query"},
    {"-mouse-", 137, KLO_NUMBER, 0, ' ', nullptr, "mouse"},
    {"-Disk:a", 146, KLO_STRING, 0, ' ', "a", "Disk"},
    {"-help", '?', KLO_NOVALUE, 0, ' ', nullptr, "help"},
    {"-?", '?', KLO_NOVALUE, 0, ' ', nullptr, nullptr},
    {"-x 5", 'x', KLO_NUMBER, 5, ' ', nullptr, nullptr},
    {"-x: 5", 'x', KLO_NOVALUE, 0, ' ', nullptr, nullptr},
    {"-", 0, 0, 0, ' ', "-", nullptr},
    {"/x", 0, 0, 0, ' ', "/x", nullptr},
    {"/tmp/a.iso", 0, 0, 0, ' ', "/tmp/a.iso", nullptr},
};

// Checks a level parsed from a name plus exactly one item. An argument row needs the name at index
// 0, the item at index 1 and no option. An option row needs the name as the only argument and one
// option, found by its record code, whose fields match the row.
void ExpectItem(const ItemCase &c, KloLevel *level) {
    SCOPED_TRACE(c.item);
    if (c.record == 0) {
        EXPECT_EQ(KloOptionCount(level), 0);
        // ASSERT rather than EXPECT, so that a wrong count ends the check before argument 1 is
        // compared.
        ASSERT_EQ(KloArgumentCount(level), 2);
        EXPECT_STREQ(KloArgument(level, 1), c.text);
        return;
    }
    EXPECT_EQ(KloArgumentCount(level), 1);
    EXPECT_EQ(KloOptionCount(level), 1);
    const KloOption *option = KloFindOption(level, c.record);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->type, c.type);
    // Number and unit only mean something for a number option; for other types the row's zeros are
    // ignored.
    if (c.type == KLO_NUMBER) {
        EXPECT_EQ(option->value.number, c.number);
        EXPECT_EQ(option->unit, c.unit);
    }
    // A null text in the row means no text is checked, not that the option must lack one.
    if (c.text) {
        EXPECT_STREQ(option->value.text, c.text);
    }
    // A null long name, by contrast, must match exactly: a plain one-letter item leaves longName
    // null.
    if (c.longName) {
        EXPECT_STREQ(option->longName, c.longName);
    } else {
        EXPECT_EQ(option->longName, nullptr);
    }
}

using KloParse = KloTest;

// Each row starts from an empty stack. The pair {"prog", item} becomes the first level, and
// KloPopLevels(1) removes every level again so that the next row never sees this row's option.
TEST_F(KloParse, ItemGrammarOnTheFirstLevel) {
    for (const ItemCase &c : kItems) {
        KloLevel *level = nullptr;
        ASSERT_EQ(ParseItems({"prog", c.item}, 1, &level), KLO_OK);
        ExpectItem(c, level);
        KloPopLevels(1);
    }
}

// The same table on a level above the first. The program level stays underneath, each item is
// added with KloAddString to a fresh "cmd" level, and KloPopLevels(0) drops only that top level.
TEST_F(KloParse, ItemGrammarOnAFurtherLevel) {
    ASSERT_EQ(ParseItems({"prog"}, 1, nullptr), KLO_OK);
    for (const ItemCase &c : kItems) {
        KloLevel *level = nullptr;
        ASSERT_EQ(KloParseString("cmd", 1, &level), KLO_OK);
        ASSERT_EQ(KloAddString(level, c.item), KLO_OK);
        ExpectItem(c, level);
        KloPopLevels(0);
    }
}

// argv[0] ("-123t") is never parsed: KloParseArgv puts the given name at argument 0 instead, so no
// option '1' appears. The other items are stored as written, so the quotes of -l:'a b' stay in its
// value and the apostrophe stays in the argument.
TEST_F(KloParse, ArgvReplacesTheProgramNameAndStoresItemsVerbatim) {
    std::string trace = "-123t", value = "-l:'a b'", file = "it's here";
    char *argv[] = {trace.data(), value.data(), file.data(), nullptr};
    KloLevel *level = nullptr;
    ASSERT_EQ(KloParseArgv(3, argv, "rovupatch", 1, &level), KLO_OK);
    EXPECT_STREQ(KloArgument(KLO_FIRST, 0), "rovupatch");
    EXPECT_STREQ(KloOptionText(KLO_FIRST, 'l', nullptr, ""), "'a b'");
    EXPECT_STREQ(KloArgument(KLO_FIRST, 1), "it's here");
    EXPECT_EQ(KloFindOption(KLO_FIRST, '1'), nullptr);
}

TEST_F(KloParse, ArgumentZeroAndOptionPlacement) {
    // With 0 in place of 1 no option is recognised: "-prog" stays argument 0 and "-x" becomes
    // argument 2.
    ASSERT_EQ(ParseItems({"-prog", "a", "-x"}, 0, nullptr), KLO_OK);
    EXPECT_STREQ(KloArgument(KLO_CURRENT, 0), "-prog");
    EXPECT_STREQ(KloArgument(KLO_CURRENT, 2), "-x");
    EXPECT_EQ(KloOptionCount(KLO_CURRENT), 0);
    KloPopLevels(1);

    // With 1, options are taken both before and after an argument. The count of 2 covers only
    // "prog" and "a".
    ASSERT_EQ(ParseItems({"prog", "-y", "a", "-x"}, 1, nullptr), KLO_OK);
    EXPECT_EQ(KloArgumentCount(KLO_CURRENT), 2);
    EXPECT_EQ(KloOptionOn(KLO_CURRENT, 'x'), 1);
    EXPECT_EQ(KloOptionOn(KLO_CURRENT, 'y'), 1);
    KloPopLevels(1);

    // On the program's command line an item holding a blank stays whole.
    ASSERT_EQ(ParseItems({"prog", "- x", "my file"}, 1, nullptr), KLO_OK);
    EXPECT_STREQ(KloArgument(KLO_FIRST, 1), "- x");
    EXPECT_STREQ(KloArgument(KLO_FIRST, 2), "my file");
}

// All four items carry the record 'x', so each one overwrites the same option. The bare "-x" at
// the end leaves no value and clears the long name that "-xray:5" set. KloOptionCount still
// reports 4, one per item.
TEST_F(KloParse, RepeatedOptionKeepsTheLastValueAndName) {
    KloLevel *level = nullptr;
    ASSERT_EQ(ParseItems({"prog", "-xyz:abc", "-x:def", "-xray:5", "-x"}, 1, &level), KLO_OK);
    const KloOption *option = KloFindOption(level, 'x');
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->type, KLO_NOVALUE);
    EXPECT_EQ(option->longName, nullptr);
    EXPECT_EQ(KloOptionCount(level), 4);

    // The length 8 covers the whole item. The pointer fetched above sees the new text and name, so
    // the option is updated in place.
    ASSERT_EQ(KloAddItem("-xyz:ghi", 8, 1, 1, level), KLO_OK);
    EXPECT_STREQ(option->value.text, "ghi");
    EXPECT_STREQ(option->longName, "xyz");
}

TEST_F(KloParse, BadCharacterAndTooManyArgumentsStopTheParse) {
    KloLevel *level = nullptr;
    // The parse stops at the refused item. "prog" and "a" are kept, "b" is never read, and the
    // level is still handed back.
    EXPECT_EQ(ParseItems({"prog", "a", "-\x01", "b"}, 1, &level), KLO_BADCHAR);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(KloArgumentCount(level), 2);
    EXPECT_EQ(KloOptionCount(level), 0);
    // Byte 0xA0 is refused as an option character.
    EXPECT_EQ(KloAddItem("-\xA0", 2, 1, 1, level), KLO_BADCHAR);
    EXPECT_EQ(KloAddItem("-\x9C", 2, 1, 1, level), KLO_OK); // 156, the last code
    KloPopLevels(1);

    // Thirty-three items give argument 0 plus 32 more. With 32 arguments held, counting argument
    // 0, the next one is refused with KLO_TOOMANY, and "-x" is never parsed.
    std::vector<std::string> items(33, "arg");
    items.push_back("-x");
    EXPECT_EQ(ParseItems(items, 1, &level), KLO_TOOMANY);
    EXPECT_EQ(KloArgumentCount(level), 32);
    EXPECT_EQ(KloFindOption(level, 'x'), nullptr);
    EXPECT_EQ(KloAddItem("-y", 2, 1, 1, level), KLO_OK); // options still fit
}

// The second argument of KloAddItem bounds how much of the item is read. Six characters of
// "-t:abc;rest" give "-t:abc". Five of "-n:12,kXYZ" give "-n:12", so the unit stays ' '. Three of
// "argument" store "arg".
TEST_F(KloParse, ItemLengthBoundsTheItem) {
    KloLevel *level = nullptr;
    ASSERT_EQ(ParseItems({"prog"}, 1, &level), KLO_OK);
    ASSERT_EQ(KloAddItem("-t:abc;rest", 6, 1, 0, level), KLO_OK);
    ASSERT_EQ(KloAddItem("-n:12,kXYZ", 5, 1, 0, level), KLO_OK);
    ASSERT_EQ(KloAddItem("argument", 3, 1, 0, level), KLO_OK);
    EXPECT_STREQ(KloOptionText(level, 't', nullptr, ""), "abc");
    EXPECT_EQ(KloOptionNumber(level, 'n', nullptr, 0), 12u);
    EXPECT_EQ(KloFindOption(level, 'n')->unit, ' ');
    EXPECT_STREQ(KloArgument(level, 1), "arg");
    // With a single level there is no previous one to add to.
    EXPECT_EQ(KloAddItem("-x", 2, 1, 0, KLO_PREVIOUS), KLO_NOLEVEL);
}

// A written long name is cut to 31 characters before it is stored; the record is still its first
// letter, here 'w'.
TEST_F(KloParse, LongNames) {
    const std::string name40(40, 'w');
    KloLevel *level = nullptr;
    ASSERT_EQ(ParseItems({"prog", "-" + name40 + ":1"}, 1, &level), KLO_OK);
    EXPECT_EQ(std::string(KloFindOption(level, 'w')->longName), std::string(31, 'w'));

    // KloLongName reads the name of a code when given null and defines one when given text. The
    // calls with 122 and 157 give null, 137 reads back "mouse", and 147 takes "zoom".
    EXPECT_EQ(KloLongName(122, "x"), nullptr);
    EXPECT_EQ(KloLongName(157, nullptr), nullptr);
    EXPECT_STREQ(KloLongName(137, nullptr), "mouse");
    EXPECT_STREQ(KloLongName(147, "zoom"), "zoom");
    // The defined name now matches in any case, so "-ZOOM:3" is stored under code 147 and not
    // under 'Z'.
    ASSERT_EQ(KloAddItem("-ZOOM:3", 7, 1, 1, level), KLO_OK);
    EXPECT_EQ(KloOptionNumber(level, 147, nullptr, 0), 3u);

    // A defined name keeps 31 characters; a longer written name is not it.
    const std::string name31(31, 'v');
    EXPECT_EQ(std::string(KloLongName(147, (name31 + "tail").c_str())), name31);
    // Thirty-two 'v's do not equal the 31-character defined name, so the item becomes an ordinary
    // long name under record 'v'.
    ASSERT_EQ(KloAddItem(("-" + name31 + "v").c_str(), 33, 1, 1, level), KLO_OK);
    EXPECT_EQ(KloFindOption(level, 'v')->type, KLO_NOVALUE);
    // The exact 31 characters match, so the item reaches code 147.
    ASSERT_EQ(KloAddItem(("-" + name31).c_str(), 32, 1, 1, level), KLO_OK);
    EXPECT_EQ(KloFindOption(level, 147)->type, KLO_NOVALUE);
    KloLongName(147, "");
}

// On an empty stack every query degrades: no level, "" for argument 0, a zero count, and 0 from
// KloPopLevels(1).
TEST_F(KloParse, LevelStackAndSelectors) {
    EXPECT_EQ(KloPopLevels(1), 0);
    EXPECT_EQ(KloGetLevel(KLO_FIRST), nullptr);
    EXPECT_STREQ(KloArgument(KLO_FIRST, 0), "");
    EXPECT_EQ(KloArgumentCount(KLO_CURRENT), 0);

    KloLevel *first = nullptr, *second = nullptr, *third = nullptr;
    ASSERT_EQ(ParseItems({"prog"}, 1, &first), KLO_OK);
    // With one level the first is also the current one, and KLO_PREVIOUS has nothing below it.
    EXPECT_EQ(KloGetLevel(KLO_PREVIOUS), nullptr);
    ASSERT_EQ(KloParseString("two", 1, &second), KLO_OK);
    // KloPushLevel adds an empty level on top, so first, second and third now fill the three
    // selectors.
    ASSERT_EQ(KloPushLevel(&third), KLO_OK);
    EXPECT_EQ(KloGetLevel(KLO_FIRST), first);
    EXPECT_EQ(KloGetLevel(KLO_PREVIOUS), second);
    EXPECT_EQ(KloGetLevel(KLO_CURRENT), third);
    EXPECT_EQ(KloGetLevel(second), second);
    EXPECT_EQ(third->previous, second);

    // A level with the right marker that is not on the stack is refused, and so is null.
    KloLevel stray{};
    stray.marker = KLO_MARKER;
    EXPECT_EQ(KloGetLevel(&stray), nullptr);
    EXPECT_EQ(KloGetLevel(nullptr), nullptr);

    // KloPopLevels(0) removes only the top level. It returns 1 here, and 0 once KloPopLevels(1)
    // has removed the rest.
    EXPECT_EQ(KloPopLevels(0), 1);
    EXPECT_EQ(KloGetLevel(third), nullptr); // popped: no longer addressable
    EXPECT_EQ(KloGetLevel(KLO_CURRENT), second);
    EXPECT_EQ(KloPopLevels(1), 0);
    EXPECT_EQ(KloGetLevel(KLO_FIRST), nullptr);
    EXPECT_EQ(KloGetLevel(KLO_CURRENT), nullptr);
    // After the stack is emptied, a pushed level becomes the new first.
    ASSERT_EQ(KloPushLevel(&first), KLO_OK);
    EXPECT_EQ(KloGetLevel(KLO_FIRST), first);
}

// KloCopyUnquoted reads at most count source characters. Surrounding quotes are dropped, and a
// backslash is removed only before ';' or a quote. An unquoted blank ends the copy, an unclosed
// quote still yields its text, and a source shorter than count ends at its own end.
TEST_F(KloParse, CopyUnquoted) {
    struct Case {
        const char *source;
        size_t count;
        const char *expected;
    };
    const Case cases[] = {
        {"'a b'", 5, "a b"},     {"a b", 3, "a"},
        {"a\\;b", 4, "a;b"},     {"\\\"x\\\"", 6, "\"x\""},
        {"\"it's\"", 6, "it's"}, {"'it\\'s'", 7, "it's"},
        {"x\\y", 3, "x\\y"},     {"ab\\", 3, "ab\\"},
        {"a\\;", 2, "a\\"}, // the escaped character lies beyond the count
        {"abcdef", 3, "abc"},    {"'open", 5, "open"},
        {"ab", 10, "ab"},        {"", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        // Filled with '#' so that any byte written beyond the copy shows up.
        std::array<char, 16> buffer;
        buffer.fill('#');
        EXPECT_EQ(KloCopyUnquoted(buffer.data(), c.source, c.count), buffer.data());
        EXPECT_STREQ(buffer.data(), c.expected);
        // At most count characters plus the terminator may be written, so index count + 1 must
        // still hold '#'. The check is skipped where that index lies outside the buffer.
        if (c.count + 1 < buffer.size()) {
            EXPECT_EQ(buffer[c.count + 1], '#');
        }
    }
    // A null source leaves the destination as it was and returns it; a null destination returns
    // null.
    char keep[] = "keep";
    EXPECT_EQ(KloCopyUnquoted(keep, nullptr, 3), keep);
    EXPECT_STREQ(keep, "keep");
    EXPECT_EQ(KloCopyUnquoted(nullptr, "x", 1), nullptr);
}

// The cases show one radix flag per class. With flags 0 "12" is decimal, and with 1 it is 0x12.
// Flag 2 makes "100,S" hexadecimal, and 4 does the same for "100,k". A 0x, 0o, 0t or 0n prefix in
// either case overrides the flags. A unit is only taken right after a comma, parsing stops at the
// first character it cannot use, and a value past 32 bits gives 0xFFFFFFFF.
TEST_F(KloParse, ParseNumberWithUnitsAndRadixFlags) {
    struct Case {
        const char *text;
        uint32_t flags;
        uint32_t number;
        char unit;
    };
    const Case cases[] = {
        {"12", 0, 12, ' '},
        {"12", 1, 0x12, ' '},
        {"12", 6, 12, ' '},
        {"12ab", 0, 0x12AB, ' '},
        {"100,s", 0, 100, 's'},
        {"100,S", 2, 0x100, 'S'},
        {"100,s", 1, 100, 's'},
        {"100,k", 4, 0x100, 'k'},
        {"100,k", 2, 100, 'k'},
        {"0x1F,k", 0, 31, 'k'},
        {"0X1f", 0, 31, ' '},
        {"0o17", 0, 15, ' '},
        {"0t19", 7, 19, ' '},
        {"0N10", 1, 10, ' '},
        {"5,", 0, 5, ' '},
        {"7 ,k", 0, 7, ' '},
        {",k", 0, 0, ' '},
        {"zz", 0, 0, ' '},
        {"99999999999", 0, 0xFFFFFFFFu, ' '},
        {"0xFFFFFFFF", 0, 0xFFFFFFFFu, ' '},
        {"0x123456789", 0, 0xFFFFFFFFu, ' '},
        {"3g", 0, 3, ' '},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " flags " + std::to_string(c.flags));
        KloSetRadixFlags(c.flags);
        EXPECT_EQ(KloGetRadixFlags(), c.flags);
        // Preset to '?' so that the check proves the parse writes ' ' when it finds no unit.
        char unit = '?';
        EXPECT_EQ(KloParseNumber(c.text, 1, &unit), c.number);
        EXPECT_EQ(unit, c.unit);
    }
    // Without an out unit the class given by the caller decides.
    KloSetRadixFlags(1);
    // With flags 1, class 1 reads "100" as 0x100 and class 2 reads it as 100, although the text
    // names unit 's'.
    EXPECT_EQ(KloParseNumber("100,s", 1, nullptr), 0x100u);
    EXPECT_EQ(KloParseNumber("100,s", 2, nullptr), 100u);
}

// A text counts as hexadecimal or decimal only if every character fits. The empty text and "12"
// are both. "0x" alone is hexadecimal, and a unit after a comma is allowed. A 0t or 0n prefix
// makes a text decimal only, and a trailing blank makes it neither.
TEST_F(KloParse, HexAndDecimalTexts) {
    struct Case {
        const char *text;
        int hex;
        int decimal;
    };
    const Case cases[] = {
        {"", 1, 1},     {"12", 1, 1},    {"1f,k", 1, 0}, {"0X1F", 1, 0}, {"0x", 1, 0},
        {"0t12", 0, 1}, {"0n9,s", 0, 1}, {"g", 0, 0},    {"12 ", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KloIsHexText(c.text), c.hex);
        EXPECT_EQ(KloIsDecimalText(c.text), c.decimal);
    }
}

// KloOptionOn gives 0 for an absent option, a number option equal to 0 and the listed off texts.
// Any other number, no value and "+" read as on.
TEST_F(KloParse, OptionOn) {
    struct Case {
        const char *item;
        int on;
    };
    const Case cases[] = {
        {"-x:no", 0}, {"-x:False", 0}, {"-x:0x0", 0},  {"-x:OFF", 0}, {"-x:n", 0},
        {"-x:0", 0},  {"-x-", 0},      {"-y", 0},      {"-x:yes", 1}, {"-x", 1},
        {"-x+", 1},   {"-x:5", 1},     {"-x:nope", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_EQ(ParseItems({"prog", c.item}, 1, nullptr), KLO_OK);
        EXPECT_EQ(KloOptionOn(KLO_FIRST, 'x'), c.on);
        KloPopLevels(1);
    }
    // With no level left the query gives 0 rather than failing.
    EXPECT_EQ(KloOptionOn(KLO_FIRST, 'x'), 0);
    EXPECT_EQ(KloFindOption(KLO_FIRST, 31), nullptr);
}

// A warning is printed only when a label is given and the option exists without the asked-for kind
// of value. In that case the default is returned. It is also returned, without a warning, for an
// absent option.
TEST_F(KloParse, TextAndNumberQueriesWarnWithALabel) {
    ASSERT_EQ(ParseItems({"prog", "-l", "-m:5", "-t:abc"}, 1, nullptr), KLO_OK);
    {
        PrintCapture capture;
        EXPECT_STREQ(KloOptionText(KLO_FIRST, 'l', "Logfile", "x.log"), "x.log");
        EXPECT_EQ(capture.text(), "\nSwitch Logfile: " + Highlight() + "'-l'" + ResetColour() +
                                      " has no STRING value, using default: 'x.log'\n");
    }
    {
        PrintCapture capture;
        EXPECT_STREQ(KloOptionText(KLO_FIRST, 'm', "Mode", "d"), "d");
        EXPECT_NE(capture.text().find("Switch Mode: "), std::string::npos);
    }
    {
        PrintCapture capture;
        // Null label, absent option, a matching string and a matching number: none of these prints
        // anything.
        EXPECT_STREQ(KloOptionText(KLO_FIRST, 'l', nullptr, "x.log"), "x.log");
        EXPECT_STREQ(KloOptionText(KLO_FIRST, 'q', "Q", "none"), "none");
        EXPECT_STREQ(KloOptionText(KLO_FIRST, 't', "T", "none"), "abc");
        EXPECT_EQ(KloOptionNumber(KLO_FIRST, 'm', "M", 9), 5u);
        EXPECT_EQ(KloOptionNumber(KLO_FIRST, 'q', "Q", 9), 9u);
        EXPECT_EQ(capture.text(), "");
    }
    // Queried on a pushed level, the number warning shows the default in hexadecimal and decimal.
    ASSERT_EQ(KloParseString("cmd -n:abc", 1, nullptr), KLO_OK);
    {
        PrintCapture capture;
        EXPECT_EQ(KloOptionNumber(KLO_CURRENT, 'n', "Count", 42), 42u);
        EXPECT_EQ(capture.text(), "\nOption Count: " + Highlight() + "'-n'" + ResetColour() +
                                      " has no NUMBER value, using default: 0x0000002a = 42\n");
    }
}

// Argument queries return "" for an index out of range, a negative index or a missing level, and
// the counts return 0. Callers can therefore use the result without a null check.
TEST_F(KloParse, ArgumentQueriesNeverGiveNone) {
    ASSERT_EQ(ParseItems({"prog", "a"}, 1, nullptr), KLO_OK);
    EXPECT_STREQ(KloArgument(KLO_FIRST, 1), "a");
    EXPECT_STREQ(KloArgument(KLO_FIRST, 2), "");
    EXPECT_STREQ(KloArgument(KLO_FIRST, -1), "");
    EXPECT_STREQ(KloArgument(KLO_PREVIOUS, 0), "");
    EXPECT_EQ(KloArgumentCount(KLO_PREVIOUS), 0);
    EXPECT_EQ(KloOptionCount(KLO_PREVIOUS), 0);
}

TEST_F(KloParse, DumpLevels) {
    {
        PrintCapture capture;
        // With no level the dump prints a single newline.
        KloDumpLevels(1);
        EXPECT_EQ(capture.text(), "\n");
    }
    ASSERT_EQ(ParseItems({"prog", "-v"}, 1, nullptr), KLO_OK);
    // Levels are numbered from the top: this pushed level is 0 and the program level is 1. Options
    // appear in ascending code order rather than as written, since -t came before -n. The comment
    // after ';' comes first, and a number option shows decimal, hexadecimal and its unit.
    ASSERT_EQ(KloParseString("cmd -a -t:abc -n:0x1F,k -query arg ;note", 1, nullptr), KLO_OK);
    const std::string current = "\nKLO level: 0  nr of options: 4  nr of arguments: 2\n"
                                " Comment : 'note'\n"
                                " opt. -a : no value\n"
                                " opt. -n : 31         = 0000001f  Unit: 'k'\n"
                                " opt. -t : 'abc'\n"
                                " opt. -{ : no value\n"
                                " argv[ 0]: 'cmd'\n"
                                " argv[ 1]: 'arg'\n"
                                " argc    :  2\n";
    const std::string first = "\nKLO level: 1  nr of options: 1  nr of arguments: 1\n"
                              " opt. -v : no value\n"
                              " argv[ 0]: 'prog'\n"
                              " argc    :  1\n";
    {
        PrintCapture capture;
        // 0 dumps only the current level, and 1 walks down to the first; the whole dump ends with
        // an extra newline.
        KloDumpLevels(0);
        EXPECT_EQ(capture.text(), current + "\n");
    }
    {
        PrintCapture capture;
        KloDumpLevels(1);
        EXPECT_EQ(capture.text(), current + first + "\n");
    }
}

} // namespace
