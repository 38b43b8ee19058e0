// Values with units, switch texts and letters, conflicts, rebuilt command
// lines and the comment.
#include "klo_support.h"

#include <cstring>
#include <string>

namespace {

using KloValues = KloTest;

// KloOptionBytes multiplies the value by its unit: 'k' is 1024, 'm' 1048576 and 'g' 1073741824, in
// either case. It gives 0xFFFFFFFF when the product passes 32 bits, so 4095,m is 4293918720 and
// fits while 4096,m does not. A unit in the value wins over the default unit, and a bare option
// uses both defaults. An absent option gives 0, and an unknown unit leaves the number unscaled.
TEST_F(KloValues, OptionBytesScalesByUnit) {
    struct Case {
        const char *command;
        uint32_t defaultNumber;
        char defaultUnit;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"cmd -s:2,m", 0, ' ', 2097152u},
        {"cmd -s:3,g", 0, ' ', 3221225472u},
        {"cmd -s:3,G", 0, ' ', 3221225472u},
        {"cmd -s:4,g", 0, ' ', 4294967295u},
        {"cmd -s:5", 0, 'k', 5120u},
        {"cmd -s:5,K", 0, 'm', 5120u},
        {"cmd -s", 7, 'm', 7u * 1048576u},
        {"cmd -s", 7, ' ', 7u},
        {"cmd", 7, 'k', 0u},
        {"cmd -s:5,x", 0, 'k', 5u},
        {"cmd -s:a0,k", 0, ' ', 0xA0u * 1024u}, // a text value: read from the text
        {"cmd -s:4096,m", 0, ' ', 4294967295u}, // too large: all bits set
        {"cmd -s:4194304,k", 0, ' ', 4294967295u},
        {"cmd -s:4095,m", 0, ' ', 4095u * 1048576u}, // the largest that fit
        {"cmd -s:4194303,k", 0, ' ', 4194303u * 1024u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // Each command becomes a fresh level and KloPopLevels(1) clears it again, since
        // KloOptionBytes takes no level argument.
        ASSERT_EQ(KloParseString(c.command, 1, nullptr), KLO_OK);
        EXPECT_EQ(KloOptionBytes('s', c.defaultNumber, c.defaultUnit), c.bytes);
        KloPopLevels(1);
    }
}

// KloOptionToText writes at most size - 1 characters plus a terminator: with 4 it gives "abc", and
// byte 4 keeps its '#'.
TEST_F(KloValues, OptionToTextStaysTerminated) {
    ASSERT_EQ(KloParseString("cmd -t:abcdef -n:0x1F,k -v", 1, nullptr), KLO_OK);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_STREQ(KloOptionToText(KLO_CURRENT, 't', 4, buffer), "abc");
    EXPECT_EQ(buffer[4], '#');
    EXPECT_STREQ(KloOptionToText(KLO_CURRENT, 't', sizeof buffer, buffer), "abcdef");
    // A number option is written in decimal without its unit, and a valueless one as "0".
    EXPECT_STREQ(KloOptionToText(KLO_CURRENT, 'n', sizeof buffer, buffer), "31");
    EXPECT_STREQ(KloOptionToText(KLO_CURRENT, 'v', sizeof buffer, buffer), "0");
    std::strcpy(buffer, "keep");
    // For an absent option or a size of 0 the buffer is left untouched and still returned.
    EXPECT_STREQ(KloOptionToText(KLO_CURRENT, 'q', sizeof buffer, buffer), "keep");
    EXPECT_STREQ(KloOptionToText(KLO_CURRENT, 't', 0, buffer), "keep");
}

// Per the rows, a text value gives its first letter, lowercased, and a level from that letter: q
// 0, i 1, y or v 2, x 3, m 4. A number gives its own level and 'i', and "+" gives 1. No value or 0
// gives level 0, and an absent option gives level 1, both with 'c', or 'q' when quiet.
TEST_F(KloValues, LetterLevelAndLetter) {
    struct Case {
        const char *command;
        int level;
        char loud; // KloOptionLetter with quiet clear
        char quiet;
    };
    const Case cases[] = {
        {"cmd -v:yes", 2, 'y', 'y'},   {"cmd -v:Verbose", 2, 'v', 'v'},
        {"cmd -v:quiet", 0, 'q', 'q'}, {"cmd -v:X", 3, 'x', 'x'},
        {"cmd -v:max", 4, 'm', 'm'},   {"cmd -v:Ignore", 1, 'i', 'i'},
        {"cmd -v+", 1, 'i', 'i'},      {"cmd -v:3", 3, 'i', 'i'},
        {"cmd -v:0", 0, 'c', 'q'},     {"cmd -v", 0, 'c', 'q'},
        {"cmd", 1, 'c', 'q'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(KloParseString(c.command, 1, nullptr), KLO_OK);
        EXPECT_EQ(KloOptionLetterLevel('v'), c.level);
        EXPECT_EQ(KloOptionLetter('v', 0), c.loud);
        EXPECT_EQ(KloOptionLetter('v', 1), c.quiet);
        KloPopLevels(1);
    }
}

// Only the start of the text decides. "nope" and "fine" read off like "no" and "False", and "0ff"
// like "0". Yet "of" is on while "off" is off, and the empty text is on.
TEST_F(KloValues, TextIsOnLooksAtTheStart) {
    for (const char *off : {"OFF", "off", "no", "False", "0", "-", "nope", "fine", "0ff"}) {
        EXPECT_EQ(KloTextIsOn(off), 0) << off;
    }
    for (const char *on : {"on", "yes", "", "of", "1", "+", "true"}) {
        EXPECT_EQ(KloTextIsOn(on), 1) << on;
    }
}

// Mode 0 allows at most one of the codes, and mode 1 allows none. On a conflict the result is 0.
// The text is printed when a context is given and no buffer is. When a buffer is given, the text
// is stored there without the leading newline and "* " and without the closing '!'.
TEST_F(KloValues, CheckConflicts) {
    ASSERT_EQ(KloParseString("cmd -a -c", 1, nullptr), KLO_OK);
    {
        PrintCapture capture;
        EXPECT_EQ(KloCheckConflicts(KLO_CURRENT, 0, "abc", "x", nullptr), 0);
        EXPECT_EQ(capture.text(),
                  "\n* You can only use one of the '-a', '-b' or '-c' options at the same time!");
    }
    {
        PrintCapture capture;
        EXPECT_EQ(KloCheckConflicts(KLO_CURRENT, 0, "abc", nullptr, nullptr), 0);
        // None of these conflict: one of the codes is absent, both codes are absent, or
        // KLO_PREVIOUS names no level. All give 1 without output.
        EXPECT_EQ(KloCheckConflicts(KLO_CURRENT, 0, "ab", "x", nullptr), 1);
        EXPECT_EQ(KloCheckConflicts(KLO_CURRENT, 1, "bd", "x", nullptr), 1);
        EXPECT_EQ(KloCheckConflicts(KLO_PREVIOUS, 1, "ac", "x", nullptr), 1);
        EXPECT_EQ(capture.text(), "");
    }
    char message[KLO_MESSAGE_SIZE + 1];
    EXPECT_EQ(KloCheckConflicts(KLO_CURRENT, 1, "a\x01z", "with -z", message), 0);
    EXPECT_STREQ(message, "You can't use the '-a' or '-z' option with -z");
    // With five codes, the stored text breaks after the list with a newline and two blanks.
    EXPECT_EQ(KloCheckConflicts(KLO_CURRENT, 0, "abcde", "x", message), 0);
    EXPECT_STREQ(message, "You can only use one of the '-a', '-b', '-c', '-d' or '-e'\n  options "
                          "at the same time");

    // An overlong context is cut so that the message fits its 320 bytes.
    const std::string context(400, 'c');
    std::memset(message, '#', sizeof message);
    EXPECT_EQ(KloCheckConflicts(KLO_CURRENT, 1, "a", context.c_str(), message), 0);
    EXPECT_EQ(std::strlen(message), size_t{KLO_MESSAGE_SIZE - 1});
    EXPECT_EQ(message[KLO_MESSAGE_SIZE], '#');
}

TEST_F(KloValues, BuildCommandLine) {
    // The arguments come first, then the options in code order. The quotes follow the content: a
    // value with a blank gets double quotes, and one holding double quotes gets single quotes.
    ASSERT_EQ(KloParseString("prog \"my file\" x -q -n:5,k -t:'a b'", 1, nullptr), KLO_OK);
    char line[80];
    EXPECT_STREQ(KloBuildCommandLine(KLO_CURRENT, 0, KLO_ALL, sizeof line, line),
                 "prog \"my file\" x -n:5,k -q -t:\"a b\"");
    // "prog \"my file\"" takes 14 characters; the piece " x" needs 14 + 1 + 2 < size.
    EXPECT_STREQ(KloBuildCommandLine(KLO_CURRENT, 0, KLO_ALL, 17, line), "prog \"my file\"");
    EXPECT_STREQ(KloBuildCommandLine(KLO_CURRENT, 0, KLO_ALL, 18, line), "prog \"my file\" x");
    EXPECT_STREQ(KloBuildCommandLine(KLO_CURRENT, 0, KLO_ALL, 25, line),
                 "prog \"my file\" x -n:5,k");
    EXPECT_STREQ(KloBuildCommandLine(KLO_CURRENT, 0, 0, sizeof line, line), "prog \"my file\" x");
    EXPECT_STREQ(KloBuildCommandLine(KLO_CURRENT, 1, 2, sizeof line, line), "my file");
    EXPECT_STREQ(KloBuildCommandLine(KLO_CURRENT, 1, 40, sizeof line, line), "my file x");
    EXPECT_STREQ(KloBuildCommandLine(KLO_CURRENT, KLO_ALL, KLO_ALL, sizeof line, line),
                 "prog -n:5,k -q -t:\"a b\"");
    // A start past the last argument yields an empty line, while a missing level yields null.
    EXPECT_STREQ(KloBuildCommandLine(KLO_CURRENT, 7, 0, sizeof line, line), "");
    // The first argument is bounded by the size too.
    std::memset(line, '#', sizeof line);
    EXPECT_STREQ(KloBuildCommandLine(KLO_CURRENT, 1, 0, 4, line), "my ");
    EXPECT_EQ(line[4], '#');
    EXPECT_EQ(KloBuildCommandLine(KLO_PREVIOUS, 0, 0, sizeof line, line), nullptr);

    // A value holding double quotes is rebuilt in single quotes so that its inner quotes survive.
    ASSERT_EQ(KloParseString("cmd 'say \"hi\" now' -t:'x \"y\"'", 1, nullptr), KLO_OK);
    EXPECT_STREQ(KloBuildCommandLine(KLO_CURRENT, 0, KLO_ALL, sizeof line, line),
                 "cmd 'say \"hi\" now' -t:'x \"y\"'");
}

TEST_F(KloValues, GetComment) {
    char comment[KLO_COMMENT_SIZE];
    // Without a level there is no comment.
    EXPECT_EQ(KloGetComment(KLO_CURRENT, comment), nullptr);
    ASSERT_EQ(KloParseString("cmd ; a note", 1, nullptr), KLO_OK);
    // The comment keeps everything after ';', its leading blank included.
    EXPECT_STREQ(KloGetComment(KLO_CURRENT, comment), " a note");
    // A null buffer gives null.
    EXPECT_EQ(KloGetComment(KLO_CURRENT, nullptr), nullptr);
    // The new level has no comment, while the one below it keeps its own.
    ASSERT_EQ(KloParseString("cmd", 1, nullptr), KLO_OK);
    EXPECT_EQ(KloGetComment(KLO_CURRENT, comment), nullptr);
    EXPECT_STREQ(KloGetComment(KLO_PREVIOUS, comment), " a note");
}

} // namespace
