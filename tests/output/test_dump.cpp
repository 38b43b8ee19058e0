// Dumps, text block and line printers, line splitting, character filters.
#include "console/klinput.h"
#include "output/kldump.h"
#include "output/klprint.h"
#include "print_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

using kltest::PrintCapture;

// Colour escapes as the terminal receives them.
const std::string kGrey = "\x1b[1;40;30m";  // 0x08
// Cyan frames the text column of each dump line: the square brackets of the hex dump and the '// '
// of the dword dump.
const std::string kCyan = "\x1b[0;40;36m";  // 0x03
// Green marks the number in the byte offset line that the hex dump inserts before each further
// 1024 bytes.
const std::string kGreen = "\x1b[1;40;32m"; // 0x0A
// Each coloured piece is followed by this reset, so the expected strings alternate colour and
// reset and never nest.
const std::string kReset = "\x1b[0m";

// Puts the print switches into a known state around each test: 8-bit output, escape character 27
// so colour escapes are emitted, and a cleared abort flag. out collects everything printed while
// the fixture lives.
class PrintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KlSet7Bit(0);
        KlSetEscapeChar(27);
        // The abort flag must start cleared, because the text block printer prints nothing while
        // it is set and one test sets it.
        KlAbortReset();
    }
    void TearDown() override {
        // Restored after each test because coloursOff changes a global setting that would
        // otherwise reach later tests.
        KlSetEscapeChar(27);
        KlAbortReset();
    }
    // With escape character 0 the dumps emit no colour escapes, so expected strings can be written
    // as plain text.
    static void coloursOff() { KlSetEscapeChar(0); }

    PrintCapture out;
};

// Builds a string of exactly size bytes so that embedded zero bytes survive; a plain const char *
// would stop at the first zero.
std::string bytesOf(const char *text, size_t size) {
    return std::string(text, size);
}

// Copies the null-terminated array of C strings that KlSplitLines returns into a vector; the array
// must end with a null pointer.
std::vector<std::string> linesOf(char **lines) {
    std::vector<std::string> result;
    for (size_t i = 0; lines[i] != nullptr; i++)
        result.emplace_back(lines[i]);
    return result;
}

} // namespace

using HexDumpTest = PrintTest;

// Two rows, 16 bytes then 4. Each row starts with the offset in grey between dashes, then hex
// bytes with an extra blank after the eighth, then the text in cyan brackets, where zero, escape,
// 0x7f, 0x80 and 0xff show as dots.
TEST_F(HexDumpTest, TwentyBytesInColour) {
    const std::string data = bytesOf("Hello, World!\0\x1b\x7f\x80\xff"
                                     "AB",
                                     20);
    KlHexDump(data.data(), static_cast<uint32_t>(data.size()));
    // The short second row is padded so both bracket columns line up: 4 bytes take 12 columns, the
    // 12 missing bytes at three columns each give the 36 blanks, and the single blank after them
    // stands for the group gap.
    const std::string expected =
        kGrey + "-00000-" + kReset + "  48 65 6c 6c 6f 2c 20 57  6f 72 6c 64 21 00 1b 7f " + kCyan +
        "[" + kReset + "Hello, World!..." + kCyan + "]" + kReset + "\n" + kGrey + "-00010-" +
        kReset + "  80 ff 41 42 " + std::string(36, ' ') + " " + kCyan + "[" + kReset + "..AB" +
        kCyan + "]" + kReset + "\n";
    EXPECT_EQ(out.text, expected);
}

// Each row's hex part, padding and the blank before the bracket add up to 49 columns, the same as
// a full row. Nine bytes give 27 + 21 + 1, eight bytes give 24 + 24 + 1, and a full row needs no
// padding.
TEST_F(HexDumpTest, GroupGapAndPaddingByLastColumn) {
    coloursOff();
    const std::string data(25, 'q');
    KlHexDump(data.data(), 9); // the last byte right after the gap
    KlHexDump(data.data(), 8); // the last byte before the gap
    KlHexDump(data.data(), 16);
    EXPECT_EQ(out.text, "-00000-  71 71 71 71 71 71 71 71  71" + std::string(21, ' ') +
                            " [qqqqqqqqq]\n"
                            "-00000-  71 71 71 71 71 71 71 71 " +
                            std::string(24, ' ') +
                            " [qqqqqqqq]\n"
                            "-00000-  71 71 71 71 71 71 71 71  71 71 71 71 71 71 71 71 "
                            "[qqqqqqqqqqqqqqqq]\n");
}

// The offset field widens past five hex digits as needed and is followed by one blank. The second
// row's offset is start + 16 and does not wrap at 32 bits.
TEST_F(HexDumpTest, OffsetsFromTheStartOffset) {
    coloursOff();
    struct Case {
        uint32_t start;
        const char *first;
        const char *second;
    };
    const std::vector<Case> cases = {
        {0x1FFF0, "-1FFF0- ", "-20000- "},
        {0x100000, "-100000- ", "-100010- "},
        {0xFFFFFFF0, "-FFFFFFF0- ", "-100000000- "}, // no wrap to zero past 4 GiB
    };
    // 32 zero bytes give two identical full rows, so only the offsets differ between cases.
    const std::array<unsigned char, 32> data{};
    for (const Case &c : cases) {
        // The capture is shared across iterations, so it is emptied for each case.
        out.text.clear();
        KlHexDumpEx("Sector 1:\n", data.data(), data.size(), c.start);
        const std::string row =
            " 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 [................]\n";
        EXPECT_EQ(out.text, std::string("Sector 1:\n") + c.first + row + c.second + row);
    }
}

// A dump of exactly 1024 bytes has no marker. A dump of 2048 bytes has exactly one, led by a form
// feed and placed between the row at 0x3F0 (bytes 1008 to 1023) and the row at 0x400.
TEST_F(HexDumpTest, ByteOffsetLineBeforeEachKibibyte) {
    std::vector<unsigned char> data(2048, 0x41);
    KlHexDump(data.data(), 1024);
    EXPECT_EQ(out.text.find("Byte offset"), std::string::npos);

    out.text.clear();
    KlHexDump(data.data(), static_cast<uint32_t>(data.size()));
    const std::string marker = "\fByte offset: " + kGreen + "1024" + kReset + "\n";
    const size_t at = out.text.find(marker);
    ASSERT_NE(at, std::string::npos);
    // Searching again past the first marker shows that the 2048-byte dump has only one marker.
    EXPECT_EQ(out.text.find("Byte offset", at + marker.size()), std::string::npos);
    // Right after the line of bytes 1008 to 1023 and right before the line of byte 1024.
    const std::string lineEnd = "[" + kReset + std::string(16, 'A') + kCyan + "]" + kReset + "\n";
    // Keeps the subtraction below from wrapping around if the marker were found near the start.
    ASSERT_GE(at, lineEnd.size());
    EXPECT_EQ(out.text.substr(at - lineEnd.size(), lineEnd.size()), lineEnd);
    // rfind from the marker position finds the last 0x3F0 label before it.
    EXPECT_NE(out.text.rfind(kGrey + "-003F0-", at), std::string::npos);
    EXPECT_EQ(out.text.substr(at + marker.size(), kGrey.size() + 7), kGrey + "-00400-");
}

// Null data or a size of zero prints nothing at all, not even the lead text.
TEST_F(HexDumpTest, NothingForNoData) {
    KlHexDumpEx("lead", nullptr, 16, 0);
    KlHexDumpEx("lead", "x", 0, 0);
    KlDumpDwords(nullptr, 4);
    KlDumpDwords("x", 0);
    EXPECT_EQ(out.text, "");
}

using DwordDumpTest = PrintTest;

// Bytes are packed four at a time, lowest first, so '0' to '3' (0x30 to 0x33) read as 0x33323130.
// The last group of the dump is followed by two blanks, then the text after a cyan '// '.
TEST_F(DwordDumpTest, SixteenBytesInColour) {
    KlDumpDwords("0123456789ABCDEF", 16);
    EXPECT_EQ(out.text, "   0x33323130, 0x37363534, 0x42413938, 0x46454443  " + kCyan + "// " +
                            kReset + "0123456789ABCDEF" + kCyan + kReset + "\n");
}

// Six bytes make one full group and two leftover bytes. The leftover bytes print no hex group but
// still show as dots in the text. The group keeps its comma because bytes follow it, and 36 blanks
// fill three missing groups of twelve characters each.
TEST_F(DwordDumpTest, IncompleteGroupsAndSecondLine) {
    coloursOff();
    KlDumpDwords("\x01\x02\x03\x04\x1b\x7f", 6);
    EXPECT_EQ(out.text, "   0x04030201, " + std::string(36, ' ') + "// ......\n");

    out.text.clear();
    // Twenty bytes need two lines of at most four groups each. A group with more data after it
    // ends in a comma; only the final group, 0x74737271, takes two blanks.
    KlDumpDwords("abcdefghijklmnopqrst", 20);
    EXPECT_EQ(out.text, "   0x64636261, 0x68676665, 0x6c6b6a69, 0x706f6e6d, // abcdefghijklmnop\n"
                        "   0x74737271  " +
                            std::string(36, ' ') + "// qrst\n");
}

using TextBlockTest = PrintTest;

// Printing stops at the first Ctrl-Z byte (0x1a) even when size reaches past it, or at size when
// that comes first. No line feed is added after the prefix and text.
TEST_F(TextBlockTest, StopsAtSizeCtrlZOrAbort) {
    const char text[] = "abc\x1a"
                        "def";
    KlPrintTextBlock("> ", text, 7);
    EXPECT_EQ(out.text, "> abc");

    out.text.clear();
    KlPrintTextBlock("> ", text, 2);
    EXPECT_EQ(out.text, "> ab");

    out.text.clear();
    // A size of zero, null text or a set abort flag each print nothing, not even the prefix.
    KlPrintTextBlock("> ", text, 0);
    KlPrintTextBlock("> ", nullptr, 7);
    KlAbortSet();
    KlPrintTextBlock("> ", text, 7);
    EXPECT_EQ(out.text, "");
}

// Each entry except the last is followed by a line feed, so the final empty string leaves a
// trailing line feed after the help line.
TEST_F(TextBlockTest, PrintLinesSeparatesWithLineFeeds) {
    const char *usage[] = {"Usage: tool image", "  -?  help", "", nullptr};
    KlPrintLines(usage);
    EXPECT_EQ(out.text, "Usage: tool image\n  -?  help\n");

    out.text.clear();
    const char *single[] = {"one", nullptr};
    KlPrintLines(single);
    // A null list prints nothing.
    KlPrintLines(nullptr);
    EXPECT_EQ(out.text, "one");
}

// The width is passed by pointer: the maximum goes in and the longest line's length comes back. A
// blank at a break is dropped, a word longer than the width is cut hard, a width of 0 behaves like
// 1, and a trailing line feed adds no empty line.
TEST(SplitLines, BreaksOnBlanksAndLineFeeds) {
    struct Case {
        const char *text;
        uint32_t width;
        std::vector<std::string> lines;
        uint32_t longest;
    };
    const std::vector<Case> cases = {
        {"abc def", 5, {"abc", "def"}, 3},
        {"abcdefgh", 5, {"abcde", "fgh"}, 5},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}, 4},
        {"abc\n\ndef\n", 80, {"abc", "", "def"}, 3},
        {"abc  d", 3, {"abc", "  d"}, 3}, // a run of blanks is kept at the next line's start
        {"one two three", 8, {"one two", "three"}, 7},
        {"ab", 0, {"a", "b"}, 1},
        {"", 10, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t width = c.width;
        // Starts at 99 so that a call which never wrote the count would fail the check.
        uint32_t count = 99;
        char **lines = KlSplitLines(c.text, &width, &count);
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(linesOf(lines), c.lines);
        EXPECT_EQ(count, c.lines.size());
        EXPECT_EQ(width, c.longest);
        // Each array returned by KlSplitLines is released with KlFreeLines.
        KlFreeLines(lines);
    }
    uint32_t width = 10;
    // Null text returns a null array, here with a null count pointer, and KlFreeLines accepts
    // null.
    EXPECT_EQ(KlSplitLines(nullptr, &width, nullptr), nullptr);
    KlFreeLines(nullptr);
}

// The array must grow to hold 100 lines and still end with a null pointer at index 100.
TEST(SplitLines, ManyShortLinesAreAllKept) {
    std::string text;
    for (int i = 0; i < 100; i++)
        text += "line " + std::to_string(i) + "\n";
    uint32_t width = 80;
    uint32_t count = 0;
    char **lines = KlSplitLines(text.c_str(), &width, &count);
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(count, 100U);
    EXPECT_STREQ(lines[99], "line 99");
    EXPECT_EQ(lines[100], nullptr);
    KlFreeLines(lines);
}

// Whether the text is the lines in order, each followed by at most one dropped blank or line
// feed. failed remembers the (line, position) pairs already known not to match.
static bool joinsTo(const std::vector<std::string> &lines, size_t line, const std::string &text,
                    size_t position, std::vector<bool> &failed) {
    // All lines are used: the match holds only if the text is used up too.
    if (line == lines.size()) return position == text.size();
    // Flattens (line, position) into one index. Positions run from 0 to text.size() inclusive,
    // hence the + 1, matching the (lines + 1) * (size + 1) table the caller allocates.
    const size_t state = line * (text.size() + 1) + position;
    if (failed[state]) return false;
    const std::string &next = lines[line];
    bool joins = false;
    // The next line must appear here verbatim. Then either the following line starts right after
    // it, or exactly one blank or line feed was dropped between them.
    if (text.compare(position, next.size(), next) == 0) {
        const size_t after = position + next.size();
        joins = joinsTo(lines, line + 1, text, after, failed) ||
                (after < text.size() && (text[after] == ' ' || text[after] == '\n') &&
                 joinsTo(lines, line + 1, text, after + 1, failed));
    }
    // Only failures are memoized; a success returns straight up the recursion. This keeps the work
    // bounded by the number of states even for texts full of blanks.
    if (!joins) failed[state] = true;
    return joins;
}

// Every line fits the width, and the lines joined again give the text without only blanks and
// line feeds at the breaks.
TEST(SplitLines, JoinedLinesLoseOnlyTheBreakCharacters) {
    // A fixed seed makes every round reproducible. Two of the alphabet's seven characters are
    // blanks, so runs of blanks next to line feeds are common.
    std::mt19937 random(4711);
    const std::string alphabet = "abcd  \n";
    for (int round = 0; round < 2000; round++) {
        std::string text(random() % 120, ' ');
        for (char &ch : text)
            ch = alphabet[random() % alphabet.size()];
        // Widths from 1 to 15 are small enough that most texts need several lines and some hard
        // cuts.
        const uint32_t maxWidth = 1 + random() % 15;
        SCOPED_TRACE("width " + std::to_string(maxWidth) + " text [" + text + "]");

        uint32_t width = maxWidth;
        uint32_t count = 0;
        char **lines = KlSplitLines(text.c_str(), &width, &count);
        ASSERT_NE(lines, nullptr);
        const std::vector<std::string> result = linesOf(lines);
        KlFreeLines(lines);

        ASSERT_EQ(count, result.size());
        size_t longest = 0;
        for (const std::string &line : result) {
            ASSERT_LE(line.size(), maxWidth);
            ASSERT_EQ(line.find('\n'), std::string::npos);
            longest = std::max(longest, line.size());
        }
        EXPECT_EQ(width, longest);
        // One flag per (line, position) state of joinsTo, all false at first.
        std::vector<bool> failed((result.size() + 1) * (text.size() + 1));
        EXPECT_TRUE(joinsTo(result, 0, text, 0, failed));
    }
}

// Only bytes 32 to 126 pass; every other byte value becomes a dot.
TEST(CharacterFilter, PrintableCharNeverPassesControlBytes) {
    for (int c = 0; c < 256; c++) {
        const char printable = KlPrintableChar(static_cast<unsigned char>(c));
        if (c >= 32 && c <= 126)
            EXPECT_EQ(printable, static_cast<char>(c));
        else
            EXPECT_EQ(printable, '.') << c;
    }
    // A plain char holding a byte above 127 is a negative value: still filtered.
    const char high = static_cast<char>(0x9B); // the 8-bit control sequence introducer
    EXPECT_EQ(KlPrintableChar(high), '.');
}

// Exactly these nine bytes are replaced by 0xFA. Every other byte, including 0x7F and those above
// 127, comes back unchanged.
TEST(CharacterFilter, DisplayCharHidesWhatTheConsoleActsOn) {
    const std::string acted = bytesOf("\0\a\b\t\n\f\r\x1a\x1b", 9);
    for (int c = 0; c < 256; c++) {
        const unsigned char shown = KlDisplayChar(static_cast<unsigned char>(c));
        if (acted.find(static_cast<char>(c)) != std::string::npos)
            EXPECT_EQ(shown, 0xFA) << c;
        else
            EXPECT_EQ(shown, c);
    }
}

// Writes into a caller buffer of the given size, always terminated, and returns that buffer. Bytes
// outside 32 to 126 become dots, and text is cut to size - 1 characters, so size 4 keeps three and
// size 1 keeps none.
TEST(CharacterFilter, PrintableTextShowsControlBytesAsDots) {
    struct Case {
        std::string text;
        size_t size;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text", 64, "plain text"},
        {"-\x1b[2J\x07x", 64, "-.[2J.x"},
        {"\xff\x9b\x7f\t\r\n", 64, "......"},
        {"abcdef", 4, "abc"},
        {"abc", 1, ""},
    };
    for (const Case &c : cases) {
        // Filled with 'X' so that a missing terminator would show in the compared string.
        std::vector<char> out(c.size, 'X');
        EXPECT_EQ(KlPrintableText(out.data(), out.size(), c.text.c_str()), out.data());
        EXPECT_EQ(std::string(out.data()), c.shown) << c.text;
    }
    char out[4] = "XYZ";
    // Null text yields an empty string, and a null buffer yields null.
    EXPECT_STREQ(KlPrintableText(out, sizeof out, nullptr), "");
    EXPECT_EQ(KlPrintableText(nullptr, 10, "x"), nullptr);
}

// Unlike KlPrintableText, only bytes below 32 and 0x7F are replaced, by '?', while bytes above 127
// pass unchanged, so 8-bit names survive. A literal '?' or '*' in a name also passes through.
TEST(CharacterFilter, PrintableNameShowsControlBytesAsQuestionMarks) {
    struct Case {
        std::string name;
        size_t size;
        std::string shown;
    };
    const Case cases[] = {
        {"/tmp/a.img", 64, "/tmp/a.img"},
        {"x\x1b]0;title\x07\x1b[2J.img", 64, "x?]0;title??[2J.img"},
        {"\x01\x1f\x7f\t\r\n", 64, "??????"},
        {"\xc3\xa4\xe4\xf6\x9b\xff.img", 64, "\xc3\xa4\xe4\xf6\x9b\xff.img"},
        {"a ?*.b", 64, "a ?*.b"},
        {"abcdef", 4, "abc"},
        {"abc", 1, ""},
    };
    for (const Case &c : cases) {
        std::vector<char> out(c.size, 'X');
        EXPECT_EQ(KlPrintableName(out.data(), out.size(), c.name.c_str()), out.data());
        EXPECT_EQ(std::string(out.data()), c.shown) << c.name;
    }
    char out[4] = "XYZ";
    EXPECT_STREQ(KlPrintableName(out, sizeof out, nullptr), "");
    EXPECT_EQ(KlPrintableName(nullptr, 10, "x"), nullptr);
}
