// Console output path: colour table, escape stripping, 7-bit mapping, print
// hooks, standard output and the switches set from the command line.
#include <array>
#include <string>

#include "console/klanchor.h"
#include "output/output_test.h"

namespace {

using kltest::CollectingHook;
using kltest::StdoutCapture;

// Gives each test the start values of the output switches, with any log closed, before and after
// it runs.
class PrintTest : public ::testing::Test {
  protected:
    void SetUp() override { kltest::ResetOutput(); }
    void TearDown() override { kltest::ResetOutput(); }
};

const std::string kEsc = "\x1b";

// Entries 0 to 255 are text attributes and 256 resets them. Entries 257 to 272 move the cursor up,
// down, right and left by 1, 2, 4 or 8; 273 and 274 save and restore the position; 275 erases to
// the line end; and 276 to 281 go to fixed positions.
TEST(ColourEscape, SpotEntries) {
    struct Case {
        int index;
        const char *sequence; // after the escape character
    };
    const Case cases[] = {
        {0x00, "[0;40;30m"}, {0x07, "[0;40;37m"},   {0x0B, "[1;40;36m"},   {0x1E, "[1;44;33m"},
        {0x80, "[5;40;30m"}, {0x88, "[5;40;1;30m"}, {0xFF, "[5;47;1;37m"}, {0xC4, "[5;41;31m"},
        {256, "[0m"},        {257, "[1A"},          {258, "[2A"},          {259, "[4A"},
        {260, "[8A"},        {261, "[1B"},          {262, "[2B"},          {263, "[4B"},
        {264, "[8B"},        {265, "[1C"},          {266, "[2C"},          {267, "[4C"},
        {268, "[8C"},        {269, "[1D"},          {270, "[2D"},          {271, "[4D"},
        {272, "[8D"},        {273, "[s"},           {274, "[u"},           {275, "[K"},
        {276, "[1;70H"},     {277, "[1;75H"},       {278, "[1;1H"},        {279, "[2;1H"},
        {280, "[23;1H"},     {281, "[24;1H"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::string(KlColourEscape[c.index]), kEsc + c.sequence) << "entry " << c.index;
}

// For attribute a, bits 0 to 2 are the foreground, bits 4 to 6 the background, bit 3 bright and
// bit 7 blink. For 0xC4, foreground 4 and background 4 both map to ANSI '1', bit 3 is clear and
// bit 7 set, giving "[5;41;31m". Blink entries put the bright "1;" after the background.
TEST(ColourEscape, AllAttributesFollowTheRule) {
    const char ansi[] = "04261537"; // PC colour -> ANSI digit
    for (int a = 0; a < 256; a++) {
        char f = ansi[a & 7];
        char b = ansi[(a >> 4) & 7];
        bool bright = (a & 8) != 0;
        std::string expected = kEsc;
        if (a < 128)
            expected += std::string("[") + (bright ? '1' : '0') + ";4" + b + ";3" + f + "m";
        else
            expected += std::string("[5;4") + b + ";" + (bright ? "1;" : "") + "3" + f + "m";
        EXPECT_EQ(std::string(KlColourEscape[a]), expected) << "attribute " << a;
        // Padded with zeros to the full entry.
        size_t length = expected.size();
        // Every byte after the sequence, up to KL_ESCAPE_SIZE, must be zero.
        for (size_t i = length; i < KL_ESCAPE_SIZE; i++)
            EXPECT_EQ(KlColourEscape[a][i], 0) << "attribute " << a;
    }
}

// Escape character 0 makes every entry an empty string. Setting 27 back rebuilds both the
// attribute entries and the cursor entries.
TEST_F(PrintTest, EscapeCharacterZeroEmptiesEveryEntry) {
    KlSetEscapeChar(0);
    EXPECT_EQ(KlGetEscapeChar(), 0);
    for (int i = 0; i < KL_ESCAPE_COUNT; i++)
        EXPECT_STREQ(KlColourEscape[i], "") << "entry " << i;
    KlSetEscapeChar(27);
    EXPECT_EQ(KlGetEscapeChar(), 27);
    EXPECT_EQ(std::string(KlColourEscape[0x0B]), kEsc + "[1;40;36m");
    EXPECT_EQ(std::string(KlColourEscape[281]), kEsc + "[24;1H");
}

TEST(Ascii7, TableShapes) {
    // The table is indexed by character - 128. Its std::string length of 128 shows that it holds
    // no zero byte.
    ASSERT_EQ(std::string(KlAscii7Table).size(), 128u);
    struct Case {
        int character;
        char lookAlike;
    };
    const Case cases[] = {{128, 'C'}, {130, 'e'}, {154, 'U'}, {176, '-'}, {178, '*'},
                          {179, '|'}, {196, '-'}, {197, '+'}, {205, '='}, {218, '+'},
                          {219, '*'}, {223, '='}, {225, 'b'}, {254, '.'}, {255, ' '}};
    for (const Case &c : cases)
        EXPECT_EQ(KlAscii7Table[c.character - 128], c.lookAlike) << "character " << c.character;
}

// Mode 128 uses the look-alike table, 0 clears bit 7, and any other value replaces every byte
// above 127 with that value. With mode 0 the trailing 0x80 becomes a zero byte, so the compared
// string ends after 0x7F.
TEST(Ascii7, Modes) {
    struct Case {
        int mode;
        const char *expected;
    };
    const Case cases[] = {
        {128, "A-|+ C"},              // table look-alikes
        {0, "A\x44\x33\x45\x7F\x00"}, // bit 7 cleared
        {'?', "A?????"},              // the mode character itself
    };
    for (const Case &c : cases) {
        char text[] = "A\xC4\xB3\xC5\xFF\x80";
        KlToAscii7(text, c.mode);
        EXPECT_STREQ(text, c.expected) << "mode " << c.mode;
    }
}

// Each ESC "[" sequence is removed in place up to its final letter, and the call returns the log
// length of what remains, counting each line feed as two.
TEST(StripEscapes, Results) {
    struct Case {
        std::string input;
        std::string expected;
        int32_t length;
    };
    const std::string ok = std::string(KlColourEscape[0x0A]) + "OK" + KlColourEscape[256] + "\n";
    // "OK\n" left after stripping counts 4: two letters plus the line feed counted twice.
    const Case cases[] = {
        {ok, "OK\n", 4},
        {"a\x1bXb", "a\x1bXb", 4}, // ESC without "[" stays
        {"x\n\ny", "x\n\ny", 6},   // line feeds count twice
        {"ab\x1b[12;", "ab", 2},   // sequence cut off at the end
        {"\x1b[", "", 0},
        {"\x1b[1;70Hgo\x1b[K", "go", 2}, // cursor sequences go as well
        {"\x1b[5;40;1;30mZ", "Z", 1},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        std::string text = c.input;
        int32_t length = KlStripEscapes(text.data());
        EXPECT_STREQ(text.c_str(), c.expected.c_str());
        EXPECT_EQ(length, c.length) << "input of " << c.input.size() << " bytes";
    }
}

// Argument 2 reads a switch without changing it; any other value sets the switch and returns the
// value now held.
TEST_F(PrintTest, SwitchQueries) {
    EXPECT_EQ(KlSetScreenOff(2), 0);
    EXPECT_EQ(KlSetScreenOff(1), 1);
    EXPECT_EQ(KlSetScreenOff(2), 1);
    EXPECT_EQ(KlSetScreenOff(0x100), 0); // only the low eight bits are kept
    EXPECT_EQ(KlSetLogOff(1), 1);
    EXPECT_EQ(KlSetLogOff(2), 1);
    EXPECT_EQ(KlSetLogOff(0), 0);
    EXPECT_EQ(KlSet7Bit(1), 1);
    EXPECT_EQ(KlGet7Bit(), 1);
}

// Without 7-bit mode or colour off, standard output receives the escapes and the bytes above 127
// unchanged, and KlPrint returns 0.
TEST_F(PrintTest, StandardOutputGetsTheBytesAsFormatted) {
    StdoutCapture out;
    EXPECT_EQ(KlPrint("%sRet%s %d \xC4\xB3\n", KlColourEscape[0x05], KlColourEscape[256], 42), 0);
    EXPECT_EQ(out.Take(), kEsc + "[0;40;35mRet" + kEsc + "[0m 42 \xC4\xB3\n");
}

TEST_F(PrintTest, ColourOffAndSevenBitThroughConfigureConsole) {
    struct Case {
        int colourOff;
        int sevenBit;
        std::string screen;
    };
    const Case cases[] = {
        {1, 0, "Ret \xC4\n"},
        {0, 1, kEsc + "[0;40;35mRet" + kEsc + "[0m -\n"},
        {1, 1, "Ret -\n"},
        {0, 0, kEsc + "[0;40;35mRet" + kEsc + "[0m \xC4\n"},
    };
    for (const Case &c : cases) {
        // Colour off sets the escape character to 0, otherwise 27. The KlColourEscape arguments
        // below are read after this call, so with colour off they are already empty, and 7-bit
        // mode turns 196 into '-'.
        KlConfigureConsole(c.colourOff, c.sevenBit);
        EXPECT_EQ(KlGetEscapeChar(), c.colourOff ? 0 : 27);
        EXPECT_EQ(KlGet7Bit(), c.sevenBit);
        StdoutCapture out;
        KlPrint("%sRet%s %c\n", KlColourEscape[0x05], KlColourEscape[256], 196);
        EXPECT_EQ(out.Take(), c.screen) << "colour off " << c.colourOff << " 7-bit " << c.sevenBit;
    }
}

// From the parsed first level, KlInitialize reads "-a" as colour off, "-7" as 7-bit and "-7:off"
// as leaving 7-bit clear. "-mouse:off" clears mouseEnabled and "-p" sets promptEcho, wherever the
// switch stands in the line.
TEST_F(PrintTest, InitializeTakesSwitchesFromTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int escapeChar;
        int sevenBit;
        int mouseEnabled;
        int promptEcho;
    };
    const Case cases[] = {
        {{"prog", "image"}, 27, 0, 1, 0},           {{"prog", "-a", "-7", "image"}, 0, 1, 1, 0},
        {{"prog", "image", "-7:off"}, 27, 0, 1, 0}, {{"prog", "-mouse:off", "-p"}, 27, 0, 0, 1},
        {{"prog", "-mouse:on"}, 27, 0, 1, 0},
    };
    for (const Case &c : cases) {
        kltest::ResetOutput();
        // The anchor fields are preset each round because ResetOutput does not touch them, and
        // they are restored after the loop for later tests.
        KlvAnchor.mouseEnabled = 1;
        KlvAnchor.promptEcho = 0;
        kltest::ParseCommandLine(c.args);
        EXPECT_EQ(KlInitialize(0), 0);
        std::string line = c.args[1];
        EXPECT_EQ(KlGetEscapeChar(), c.escapeChar) << line;
        EXPECT_EQ(KlGet7Bit(), c.sevenBit) << line;
        EXPECT_EQ(KlvAnchor.mouseEnabled, c.mouseEnabled) << line;
        EXPECT_EQ(KlvAnchor.promptEcho, c.promptEcho) << line;
        // A non-quiet initialize leaves the screen on.
        EXPECT_EQ(KlSetScreenOff(2), 0);
        EXPECT_EQ(KlTerminate(), 0);
    }
    KlvAnchor.mouseEnabled = 1;
    KlvAnchor.promptEcho = 0;
}

TEST_F(PrintTest, QuietInitializeSwitchesTheScreenOff) {
    // A quiet initialize switches the screen off, so nothing reaches standard output.
    KlInitialize(1);
    EXPECT_EQ(KlSetScreenOff(2), 1);
    StdoutCapture out;
    KlPrint("hidden\n");
    EXPECT_EQ(out.Take(), "");
    KlTerminate();
}

TEST_F(PrintTest, LongTextIsCutAt4095Characters) {
    std::string longText(5000, 'x');
    // The formatted text arrives cut to KL_PRINT_BUFSIZE - 1 characters. That is below this raw
    // hook's size of KL_PRINT_BUFSIZE, so the hook receives it.
    CollectingHook raw(KL_HOOK_RAW, KL_PRINT_BUFSIZE);
    KlPrint("%s", longText.c_str());
    EXPECT_EQ(raw.text, std::string(KL_PRINT_BUFSIZE - 1, 'x'));
}

TEST_F(PrintTest, HookSizeBoundary) {
    // Raw hooks compare the text length, plain hooks the log length (line
    // feeds counted twice); a text passes only when it is below the size.
    struct Case {
        int list;
        uint32_t size;
        const char *text;
        bool passed;
    };
    const Case cases[] = {
        {KL_HOOK_RAW, 6, "12345", true},
        {KL_HOOK_RAW, 5, "12345", false},
        {KL_HOOK_RAW, 5, "1234\n", false},
        {KL_HOOK_PLAIN, 6, "1234\n", false},
        {KL_HOOK_PLAIN, 7, "1234\n", true},
        {KL_HOOK_PLAIN, 4, "\x1b[1;40;36mabc", true},
        {KL_HOOK_PLAIN, 3, "\x1b[1;40;36mabc", false},
    };
    // Traced: "1234\n" has a plain length of 6, so a plain hook needs size 7. The escaped text has
    // a plain length of 3, so it passes at size 4 and fails at 3.
    for (const Case &c : cases) {
        CollectingHook hook(c.list, c.size);
        StdoutCapture out;
        KlPrint("%s", c.text);
        // Standard output is restored while the hook still exists; the result is judged only by
        // whether the callback got any text.
        out.Take();
        EXPECT_EQ(!hook.text.empty(), c.passed)
            << (c.list == KL_HOOK_RAW ? "raw" : "plain") << " size " << c.size;
    }
}

// The 7-bit mapping also reaches the raw hook, turning 0xC4 into '-', while the raw hook keeps the
// escapes; the plain hook gets the text with escapes stripped.
TEST_F(PrintTest, RawHooksSeeEscapesPlainHooksDoNot) {
    CollectingHook raw(KL_HOOK_RAW);
    CollectingHook plain(KL_HOOK_PLAIN);
    KlSet7Bit(1);
    KlPrint("%sOK%s \xC4\n", KlColourEscape[0x0A], KlColourEscape[256]);
    EXPECT_EQ(raw.text, kEsc + "[1;40;32mOK" + kEsc + "[0m -\n");
    EXPECT_EQ(plain.text, "OK -\n");
}

// Any raw hook in the list takes the place of standard output, even with active 0; active 0 only
// keeps its callback from being called.
TEST_F(PrintTest, InactiveRawHookStillReplacesTheScreen) {
    CollectingHook raw(KL_HOOK_RAW);
    raw.hook().active = 0;
    StdoutCapture out;
    KlPrint("nowhere\n");
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(raw.text, "");
}

// A plain hook gets a copy while the text still goes to standard output.
TEST_F(PrintTest, PlainHookLeavesTheScreenAlone) {
    CollectingHook plain(KL_HOOK_PLAIN);
    StdoutCapture out;
    KlPrint("both\n");
    EXPECT_EQ(out.Take(), "both\n");
    EXPECT_EQ(plain.text, "both\n");
}

// Screen off silences standard output and every hook flagged screenSubstitute, raw or plain, while
// the other hooks and the log still get the text.
TEST_F(PrintTest, ScreenOffSilencesScreenSubstitutesOnly) {
    kltest::ScratchDir dir;
    ASSERT_TRUE(KlLogOpen("screen", 0));
    CollectingHook substitute(KL_HOOK_RAW, KL_PRINT_BUFSIZE, true);
    CollectingHook rawOther(KL_HOOK_RAW);
    CollectingHook plainSubstitute(KL_HOOK_PLAIN, KL_PRINT_BUFSIZE, true);
    CollectingHook plainOther(KL_HOOK_PLAIN);
    KlSetScreenOff(1);
    StdoutCapture out;
    KlPrint("quiet\n");
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(substitute.text, "");
    EXPECT_EQ(plainSubstitute.text, "");
    EXPECT_EQ(rawOther.text, "quiet\n");
    EXPECT_EQ(plainOther.text, "quiet\n");
    KlLogOpen("", 0);
    EXPECT_EQ(kltest::ReadFile("screen.log"), "quiet\r\n");
}

// Hooks are linked through next and previous in the order added and are called in that order. Each
// hook's buffer holds the last text handed to it, here "y".
TEST_F(PrintTest, HooksAreCalledInListOrder) {
    std::string order;
    struct Recorder {
        std::string *order;
        char name;
    };
    Recorder first{&order, '1'}, second{&order, '2'};
    char buffer1[64], buffer2[64];
    auto callback = [](char *, uintptr_t user) {
        auto *r = reinterpret_cast<Recorder *>(user);
        *r->order += r->name;
    };
    KlPrintHook h1{buffer1, 64, callback, reinterpret_cast<uintptr_t>(&first),
                   1,       0,  nullptr,  nullptr};
    KlPrintHook h2{buffer2, 64, callback, reinterpret_cast<uintptr_t>(&second),
                   1,       0,  nullptr,  nullptr};
    ASSERT_TRUE(KlRegisterPrintHook(KL_HOOK_PLAIN, KL_HOOK_ADD, &h1));
    ASSERT_TRUE(KlRegisterPrintHook(KL_HOOK_PLAIN, KL_HOOK_ADD, &h2));
    EXPECT_EQ(h1.next, &h2);
    EXPECT_EQ(h2.previous, &h1);
    StdoutCapture out;
    KlPrint("x");
    KlPrint("y");
    out.Take();
    EXPECT_EQ(order, "1212");
    EXPECT_STREQ(buffer2, "y");
    // Removing the head unlinks it both ways and leaves h2 first, with no previous.
    EXPECT_TRUE(KlRegisterPrintHook(KL_HOOK_PLAIN, KL_HOOK_REMOVE, &h1));
    EXPECT_EQ(h1.next, nullptr);
    EXPECT_EQ(h2.previous, nullptr);
    EXPECT_TRUE(KlRegisterPrintHook(KL_HOOK_PLAIN, KL_HOOK_REMOVE, &h2));
}

TEST_F(PrintTest, RegisterTwiceAndRemoveMissingFail) {
    char buffer[16];
    KlPrintHook hook{buffer, 16, nullptr, 0, 1, 0, nullptr, nullptr};
    EXPECT_TRUE(KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &hook));
    // Adding a hook that is already listed fails.
    EXPECT_FALSE(KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &hook));
    // Removing from the other list fails: it is not there.
    EXPECT_FALSE(KlRegisterPrintHook(KL_HOOK_PLAIN, KL_HOOK_REMOVE, &hook));
    EXPECT_TRUE(KlRegisterPrintHook(KL_HOOK_RAW, 7, &hook)); // unknown operation: no change
    EXPECT_TRUE(KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &hook));
    EXPECT_FALSE(KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &hook));
    // Any list selector other than 1 is the plain list.
    EXPECT_TRUE(KlRegisterPrintHook(5, KL_HOOK_ADD, &hook));
    EXPECT_TRUE(KlRegisterPrintHook(KL_HOOK_PLAIN, KL_HOOK_REMOVE, &hook));
}

// A hook callback that prints again must not spoil the text that the outer
// print still hands to the plain hooks and the log.
TEST_F(PrintTest, PrintFromInsideAHook) {
    kltest::ScratchDir dir;
    ASSERT_TRUE(KlLogOpen("nested", 0));
    char buffer[256];
    // The depth counter lets the raw callback print only on its first call, so the nested print
    // does not print again when it reaches this hook.
    int depth = 0;
    KlPrintHook raw{buffer,
                    sizeof buffer,
                    [](char *, uintptr_t user) {
                        int &d = *reinterpret_cast<int *>(user);
                        if (d++ == 0) KlPrint("inner\n");
                    },
                    reinterpret_cast<uintptr_t>(&depth),
                    1,
                    0,
                    nullptr,
                    nullptr};
    ASSERT_TRUE(KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &raw));
    CollectingHook plain(KL_HOOK_PLAIN);
    // The inner print runs to completion inside the raw hook call. Its text therefore reaches the
    // plain hook and the log before the outer text, which still arrives intact.
    KlPrint("outer\n");
    KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &raw);
    EXPECT_EQ(plain.text, "inner\nouter\n");
    KlLogOpen("", 0);
    EXPECT_EQ(kltest::ReadFile("nested.log"), "inner\r\nouter\r\n");
}

} // namespace
