// Command texts cut into items and parsed into further levels.
#include "klo_support.h"

#include "output/kltrace.h"
#include "output/output_test.h"

#include <string>
#include <vector>

namespace {

using KloCommand = KloTest;

// All tokens of a text; a comment token (";...") ends the list.
std::vector<std::string> Tokens(const char *text) {
    std::vector<std::string> tokens;
    const char *cursor = text;
    // The comment token is copied up to the end of the text, so for it the returned length is not
    // used; the starting 99 is overwritten by KloNextToken for every other token.
    size_t length = 99;
    while (const char *token = KloNextToken(&cursor, ' ', &length)) {
        if (*token == ';') {
            tokens.emplace_back(token);
            break;
        }
        tokens.emplace_back(token, length);
        // The cursor must stop right after the token, since the next call scans from there.
        EXPECT_EQ(cursor, token + length);
    }
    return tokens;
}

// Tokens keep their quotes and backslashes; a ';' inside quotes or after a backslash does not
// start a comment; an unclosed quote runs to the end of the text; a blank text gives no tokens.
TEST_F(KloCommand, NextTokenKeepsQuotesAndEscapes) {
    struct Case {
        const char *text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"  a  b ", {"a", "b"}},
        {"cmd -a 'x y' ;note", {"cmd", "-a", "'x y'", ";note"}},
        {"-t:abc;rest", {"-t:abc", ";rest"}},
        {"-t:a\\;b c", {"-t:a\\;b", "c"}},
        {"'a;b' c", {"'a;b'", "c"}},
        {"\"it's\" x", {"\"it's\"", "x"}},
        {"'it\\'s' x", {"'it\\'s'", "x"}},
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},
        {"\\\"a b", {"\\\"a", "b"}},
        {"'open quote", {"'open quote"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(c.text), c.tokens);
    }
    // Both a null cursor and a null pointer to the cursor end the scan with nullptr.
    const char *none = nullptr;
    size_t length = 0;
    EXPECT_EQ(KloNextToken(&none, ' ', &length), nullptr);
    EXPECT_EQ(KloNextToken(nullptr, ' ', &length), nullptr);
}

TEST_F(KloCommand, ParseStringStoresItemsUnquoted) {
    KloLevel *level = nullptr;
    // The parse pushes a new level that becomes current; the command name counts as argument 0, so
    // "cmd" and "x y" give a count of 2, and the comment is stored without its ';'.
    ASSERT_EQ(KloParseString("cmd -a 'x y' ;note", 1, &level), KLO_OK);
    EXPECT_EQ(KloGetLevel(KLO_CURRENT), level);
    EXPECT_STREQ(KloArgument(level, 0), "cmd");
    EXPECT_STREQ(KloArgument(level, 1), "x y");
    EXPECT_EQ(KloArgumentCount(level), 2);
    EXPECT_EQ(KloFindOption(level, 'a')->type, KLO_NOVALUE);
    EXPECT_STREQ(level->comment, "note");
    // Popping here leaves the stack empty for each case below.
    KloPopLevels(1);

    struct Case {
        const char *command;
        const char *text; // the text value of option t
    };
    // The value may follow ':' or come straight after the letter; quotes are stripped and escapes
    // resolved, e.g. "-t:'it\\'s'" yields it's.
    const Case cases[] = {
        {"cmd -t:a\\;b", "a;b"},   {"cmd -t:abc;rest", "abc"},  {"cmd -t\"a b\"", "a b"},
        {"cmd -t:\"a;b\"", "a;b"}, {"cmd -t:'it\\'s'", "it's"}, {"cmd -t:\\\"q\\\"", "\"q\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(KloParseString(c.command, 1, &level), KLO_OK);
        EXPECT_STREQ(KloOptionText(level, 't', nullptr, "-"), c.text);
        KloPopLevels(1);
    }
    // An unescaped ';' inside an option value ends the value and starts the comment.
    ASSERT_EQ(KloParseString("cmd -t:abc;rest", 1, &level), KLO_OK);
    EXPECT_STREQ(level->comment, "rest");
    // Double quotes, single quotes and an escaped quote are all removed from plain arguments.
    ASSERT_EQ(KloParseString("cmd \"a b\" 'c d' e\\\"f", 1, &level), KLO_OK);
    EXPECT_STREQ(KloArgument(level, 1), "a b");
    EXPECT_STREQ(KloArgument(level, 2), "c d");
    EXPECT_STREQ(KloArgument(level, 3), "e\"f");
}

TEST_F(KloCommand, BlankTextsCommentsAndPlacement) {
    KloLevel *level = nullptr;
    // Blank or null text still succeeds and gives an empty level with an empty comment.
    ASSERT_EQ(KloParseString("    ", 1, &level), KLO_OK);
    EXPECT_EQ(KloArgumentCount(level), 0);
    EXPECT_EQ(KloOptionCount(level), 0);
    EXPECT_STREQ(level->comment, "");
    ASSERT_EQ(KloParseString(nullptr, 1, &level), KLO_OK);
    EXPECT_EQ(KloArgumentCount(level), 0);

    ASSERT_EQ(KloParseString(";just a note", 1, &level), KLO_OK);
    EXPECT_EQ(KloArgumentCount(level), 0);
    EXPECT_STREQ(level->comment, "just a note");

    // A long comment is cut to KLO_COMMENT_SIZE - 1 characters: with 400 'n' only that many are
    // kept.
    const std::string longNote = "cmd ;" + std::string(400, 'n');
    ASSERT_EQ(KloParseString(longNote.c_str(), 1, &level), KLO_OK);
    EXPECT_EQ(std::string(level->comment), std::string(KLO_COMMENT_SIZE - 1, 'n'));

    // With anywhere 0, an item after the first argument is read as an argument even when it starts
    // with '-'; with 1 it becomes option x.
    ASSERT_EQ(KloParseString("cmd a -x", 0, &level), KLO_OK);
    EXPECT_STREQ(KloArgument(level, 2), "-x");
    ASSERT_EQ(KloParseString("cmd a -x", 1, &level), KLO_OK);
    EXPECT_EQ(KloOptionOn(level, 'x'), 1);
    // '/' does not mark an option, so "/x" stays an argument.
    ASSERT_EQ(KloParseString("cmd /x", 1, &level), KLO_OK);
    EXPECT_STREQ(KloArgument(level, 1), "/x");
}

TEST_F(KloCommand, ParseStopsAtTheFirstFailingItem) {
    KloLevel *level = nullptr;
    // The control byte after '-' fails with KLO_BADCHAR, yet the level is still pushed and
    // current, holding "cmd" and "a" but not the later items or the comment.
    EXPECT_EQ(KloParseString("cmd a -\x01x b ;c", 1, &level), KLO_BADCHAR);
    ASSERT_EQ(KloGetLevel(KLO_CURRENT), level);
    EXPECT_EQ(KloArgumentCount(level), 2);
    EXPECT_STREQ(level->comment, "");

    // 33 items in all: parsing stops with KLO_TOOMANY after 32 arguments are stored.
    std::string many = "cmd";
    for (int i = 0; i < 32; ++i)
        many += " a";
    EXPECT_EQ(KloParseString(many.c_str(), 1, &level), KLO_TOOMANY);
    EXPECT_EQ(KloArgumentCount(level), 32);
}

TEST_F(KloCommand, AddStringAndReplaceCurrent) {
    // With no level on the stack there is nothing to add to.
    EXPECT_EQ(KloAddString(KLO_CURRENT, "-x"), KLO_NOLEVEL);
    KloLevel *first = nullptr;
    ASSERT_EQ(ParseItems({"prog"}, 0, &first), KLO_OK);
    ASSERT_EQ(KloAddString(KLO_FIRST, "file"), KLO_OK);
    ASSERT_EQ(KloAddString(KLO_FIRST, "-q:'a b'"), KLO_OK); // options anywhere
    EXPECT_STREQ(KloOptionText(KLO_FIRST, 'q', nullptr, ""), "a b");
    // With a single level there is no previous level.
    EXPECT_EQ(KloAddString(KLO_PREVIOUS, "-x"), KLO_NOLEVEL);

    // A null out pointer is accepted; the level is reached through KLO_CURRENT instead.
    ASSERT_EQ(KloParseString("old -o", 1, nullptr), KLO_OK);
    // The current level is replaced in place: the new one links back to the first level and keeps
    // none of the old options.
    ASSERT_EQ(KloReplaceCurrent("new a -z:1"), KLO_OK);
    KloLevel *current = KloGetLevel(KLO_CURRENT);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->previous, first);
    EXPECT_STREQ(KloArgument(KLO_CURRENT, 0), "new");
    EXPECT_EQ(KloOptionNumber(KLO_CURRENT, 'z', nullptr, 0), 1u);
    EXPECT_EQ(KloFindOption(KLO_CURRENT, 'o'), nullptr);
    EXPECT_EQ(KloGetLevel(KLO_PREVIOUS), first);
}

TEST_F(KloCommand, TraceLevel30DumpsTheParsedLevel) {
    // Trace settings are process-wide, so they are saved and restored around the capture.
    const uint32_t saved = KlTraceLevel;
    const int32_t savedNotOnScreen = KlTraceNotOnScreen;
    KlTraceNotOnScreen = 0;
    KlTraceLevel = 30;
    std::string text;
    {
        PrintCapture capture;
        KloParseString("cmd -a", 1, nullptr);
        KloAddString(KLO_CURRENT, "arg");
        // The text is copied before the capture is destroyed and its hook removed.
        text = capture.text();
    }
    KlTraceLevel = saved;
    KlTraceNotOnScreen = savedNotOnScreen;
    // One dump follows the parse (one argument) and another follows the added string (two
    // arguments).
    EXPECT_NE(text.find("\nKLO level: 0  nr of options: 1  nr of arguments: 1\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nKLO level: 0  nr of options: 1  nr of arguments: 2\n"),
              std::string::npos);
}

// The dump at trace level 30 is a trace statement: with the trace switched on
// as a user does it (first argument -30...), it stays off the screen unless
// "s" asks for the screen, and reaches the other outputs either way.
TEST_F(KloCommand, TraceDumpFollowsTheScreenRule) {
    struct Case {
        const char *option;
        bool onScreen;
    };
    const Case cases[] = {{"-30l", false}, {"-31tl", false}, {"-30sl", true}};
    const char *dump = "\nKLO level: 0  nr of options: 1  nr of arguments: 1\n";
    const char *added = "\nKLO level: 0  nr of options: 1  nr of arguments: 2\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        std::string program = "prog", option = c.option;
        char *args[] = {program.data(), option.data(), nullptr};
        char **argv = args;
        int argc = 2;
        // The environment variable named here is not set, so only the -30... argument switches the
        // trace on.
        KlTraceInit(&argc, &argv, "KELVRA_TEST_NO_SUCH_TRACE", "Klo");
        std::string hooked, screen;
        {
            kltest::CollectingHook plain(KL_HOOK_PLAIN); // leaves the screen in place
            kltest::StdoutCapture out;
            KloParseString("cmd -a", 1, nullptr);
            KloAddString(KLO_CURRENT, "arg");
            screen = out.Take();
            hooked = plain.text;
        }
        // KlTraceInit changed these globals; they are reset so later tests start with the trace
        // off.
        KlTraceLevel = 0;
        KlTraceNotOnScreen = 1;
        KlTraceTimestamps = 0;
        KloPopLevels(1);
        EXPECT_NE(hooked.find(dump), std::string::npos);
        EXPECT_NE(hooked.find(added), std::string::npos);
        EXPECT_EQ(screen.find(dump) != std::string::npos, c.onScreen) << screen;
        EXPECT_EQ(screen.find(added) != std::string::npos, c.onScreen);
        // Off screen means nothing at all reaches standard output, not only the dumps.
        if (!c.onScreen) {
            EXPECT_EQ(screen, "");
        }
    }
}

} // namespace
