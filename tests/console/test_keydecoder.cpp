// The escape decoder: byte strings from xterm and the Linux console to PC key
// codes and mouse events, whole, split byte by byte, and with a lone Esc.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/klterm.h"

namespace {

// One decoder case: a name for failure messages, the input bytes, and the key codes expected in
// order.
struct Case {
    const char *name;
    std::string bytes;
    std::vector<uint32_t> keys;
};

// Decodes the bytes fed in pieces of the given size; the wait for more bytes
// runs out only after the last piece.
std::vector<KlInputEvent> Decode(const std::string &bytes, size_t piece) {
    // Each call uses a fresh decoder, so no buffered bytes carry over between cases or piece
    // sizes.
    klcon::KeyDecoder decoder;
    std::vector<KlInputEvent> events;
    KlInputEvent event{};
    // Pieces advance by piece bytes and the last one is cut short; for example, 5 bytes in pieces
    // of 2 are fed as 2, 2 and 1. Next with false never treats the wait as over, so a lone Esc
    // stays buffered until the final loop passes true.
    for (size_t i = 0; i < bytes.size(); i += piece) {
        size_t n = std::min(piece, bytes.size() - i);
        decoder.Feed(reinterpret_cast<const uint8_t *>(bytes.data() + i), n);
        while (decoder.Next(event, false))
            events.push_back(event);
    }
    while (decoder.Next(event, true))
        events.push_back(event);
    // Once the wait has run out, no partial sequence may remain buffered.
    EXPECT_FALSE(decoder.Incomplete());
    return events;
}

std::vector<uint32_t> Keys(const std::vector<KlInputEvent> &events) {
    std::vector<uint32_t> keys;
    for (const KlInputEvent &e : events)
        keys.push_back(e.key);
    return keys;
}

// The table is built once on first use and shared by all three piece sizes of the test.
const std::vector<Case> &KeyCases() {
    static const std::vector<Case> cases = {
        // Function keys: xterm SS3 and CSI forms, the Linux console's ESC [ [ A.
        {"F1 xterm", "\x1bOP", {315}},
        {"F4 xterm", "\x1bOS", {318}},
        {"F1 vt", "\x1b[11~", {315}},
        {"F1 linux", "\x1b[[A", {315}},
        {"F5 linux", "\x1b[[E", {319}},
        {"F5", "\x1b[15~", {319}},
        {"F6", "\x1b[17~", {320}},
        {"F10", "\x1b[21~", {324}},
        {"F11", "\x1b[23~", {389}},
        {"F12", "\x1b[24~", {390}},
        {"Shift+F1", "\x1b[1;2P", {340}},
        {"Shift+F1 old xterm", "\x1bO2P", {340}},
        {"Shift+F5", "\x1b[15;2~", {344}},
        {"Shift+F11", "\x1b[23;2~", {391}},
        {"Shift+F12", "\x1b[24;2~", {392}},
        {"Shift+F3 linux", "\x1b[25~", {342}},
        {"Shift+F10 linux", "\x1b[34~", {349}},
        {"Ctrl+F1", "\x1b[1;5P", {350}},
        {"Ctrl+F10", "\x1b[21;5~", {359}},
        {"Ctrl+F11", "\x1b[23;5~", {393}},
        {"Ctrl+F12", "\x1b[24;5~", {394}},
        {"Alt+F1", "\x1b[1;3P", {360}},
        {"Alt+F4", "\x1b[1;3S", {363}},
        {"Alt+F10", "\x1b[21;3~", {369}},
        {"Alt+F11", "\x1b[23;3~", {395}},
        {"Alt+F12", "\x1b[24;3~", {396}},
        {"Meta+F1", "\x1b[1;9P", {360}},
        {"Shift+F2 rxvt", "\x1b[12$", {341}},
        {"Ctrl+F2 rxvt", "\x1b[12^", {351}},
        // The cursor and edit block, alone and with Ctrl and Alt.
        {"Up", "\x1b[A", {328}},
        {"Up application mode", "\x1bOA", {328}},
        {"Down", "\x1b[B", {336}},
        {"Right", "\x1b[C", {333}},
        {"Left", "\x1b[D", {331}},
        {"Home", "\x1b[H", {327}},
        {"Home vt", "\x1b[1~", {327}},
        {"Home rxvt", "\x1b[7~", {327}},
        {"End", "\x1b[F", {335}},
        {"End vt", "\x1b[4~", {335}},
        {"End application mode", "\x1bOF", {335}},
        {"Ins", "\x1b[2~", {338}},
        {"Del", "\x1b[3~", {339}},
        {"PgUp", "\x1b[5~", {329}},
        {"PgDn", "\x1b[6~", {337}},
        {"Shift+Up", "\x1b[1;2A", {328}},
        {"Ctrl+Left", "\x1b[1;5D", {371}},
        {"Ctrl+Right", "\x1b[1;5C", {372}},
        {"Ctrl+End", "\x1b[1;5F", {373}},
        {"Ctrl+PgDn", "\x1b[6;5~", {374}},
        {"Ctrl+Home", "\x1b[1;5H", {375}},
        {"Ctrl+PgUp", "\x1b[5;5~", {388}},
        {"Ctrl+Up", "\x1b[1;5A", {397}},
        {"Ctrl+Down", "\x1b[1;5B", {401}},
        {"Ctrl+Ins", "\x1b[2;5~", {402}},
        {"Ctrl+Del", "\x1b[3;5~", {403}},
        {"Alt+Home", "\x1b[1;3H", {407}},
        {"Alt+Up", "\x1b[1;3A", {408}},
        {"Alt+PgUp", "\x1b[5;3~", {409}},
        {"Alt+Left", "\x1b[1;3D", {411}},
        {"Alt+Right", "\x1b[1;3C", {413}},
        {"Alt+End", "\x1b[1;3F", {415}},
        {"Alt+Down", "\x1b[1;3B", {416}},
        {"Alt+PgDn", "\x1b[6;3~", {417}},
        {"Alt+Ins", "\x1b[2;3~", {418}},
        {"Alt+Del", "\x1b[3;3~", {419}},
        {"Ctrl+Alt+Left", "\x1b[1;7D", {371}},
        // Alt with letters, digits and punctuation: Esc then the character.
        {"Alt+x", "\x1bx", {301}},
        {"Alt+X", "\x1bX", {301}},
        {"Alt+q", "\x1bq", {272}},
        {"Alt+p", "\x1bp", {281}},
        {"Alt+a",
         "\x1b"
         "a",
         {286}},
        {"Alt+l", "\x1bl", {294}},
        {"Alt+z", "\x1bz", {300}},
        {"Alt+m", "\x1bm", {306}},
        {"Alt+1",
         "\x1b"
         "1",
         {376}},
        {"Alt+9",
         "\x1b"
         "9",
         {384}},
        {"Alt+0",
         "\x1b"
         "0",
         {385}},
        {"Alt+-", "\x1b-", {386}},
        {"Alt+=", "\x1b=", {387}},
        {"Alt+[ then text", "\x1b[", {282}},
        {"Alt+]", "\x1b]", {283}},
        {"Alt+;", "\x1b;", {295}},
        {"Alt+'", "\x1b'", {296}},
        {"Alt+`", "\x1b`", {297}},
        {"Alt+backslash", "\x1b\\", {299}},
        {"Alt+,", "\x1b,", {307}},
        {"Alt+.", "\x1b.", {308}},
        {"Alt+/", "\x1b/", {309}},
        {"Alt+Enter", "\x1b\r", {284}},
        {"Alt+Backspace", "\x1b\x7f", {270}},
        {"Alt+O alone", "\x1bO", {280}},
        // Control keys and the keys that send control bytes.
        {"Ctrl+A", "\x01", {1}},
        {"Ctrl+C", "\x03", {3}},
        {"Ctrl+Z", "\x1a", {26}},
        {"Ctrl+2", std::string(1, '\0'), {259}},
        {"Ctrl+backslash", "\x1c", {28}},
        {"Ctrl+]", "\x1d", {29}},
        {"Ctrl+6", "\x1e", {30}},
        {"Ctrl+-", "\x1f", {31}},
        {"Tab", "\t", {9}},
        {"Shift+Tab", "\x1b[Z", {271}},
        {"Ctrl+Tab", "\x1b[27;5;9~", {404}},
        {"Ctrl+Tab CSI u", "\x1b[9;5u", {404}},
        {"Enter", "\r", {13}},
        {"Ctrl+Enter", "\n", {10}},
        {"keypad Enter", "\x1bOM", {13}},
        {"Backspace", "\x7f", {8}},
        {"Backspace as ^H", "\b", {8}},
        {"Ctrl+Backspace modified", "\x1b[27;5;127~", {127}},
        {"Esc twice", "\x1b\x1b", {27, 27}},
        {"lone Esc", "\x1b", {27}},
        // Text, with UTF-8 mapped to code page 437.
        {"text", "ab", {'a', 'b'}},
        {"umlaut", "\xc3\xa4", {0x84}},
        {"box corner", "\xe2\x95\x94", {0xC9}},
        {"alpha", "\xce\xb1", {0xE0}},
        {"no such glyph: a key that carries it",
         "\xe2\x82\xac"
         "x",
         {KL_KEY_UNICODE | 0x20AC, 'x'}},
        {"stray continuation byte", "\x80y", {'y'}},
        // Sequences that are no keys are dropped whole.
        {"unknown CSI", "\x1b[99~z", {'z'}},
        {"focus report", "\x1b[Iz", {'z'}},
        {"private CSI", "\x1b[?1;2cz", {'z'}},
        {"several keys",
         "\x1bOP\x1b[A\x1bx"
         "q",
         {315, 328, 301, 'q'}},
    };
    return cases;
}

TEST(KeyDecoder, KeyTableWholeAndSplit) {
    for (const Case &c : KeyCases()) {
        // A piece size of 0 would never advance the feeding loop, so an empty byte string is fed
        // in pieces of 1 instead. Key events must leave row and buttons zero.
        for (size_t piece : {c.bytes.size() ? c.bytes.size() : 1, size_t{1}, size_t{2}}) {
            std::vector<KlInputEvent> events = Decode(c.bytes, piece);
            EXPECT_EQ(Keys(events), c.keys) << c.name << " fed in pieces of " << piece;
            for (const KlInputEvent &e : events) {
                EXPECT_EQ(e.row, 0) << c.name;
                EXPECT_EQ(e.buttons, 0u) << c.name;
            }
        }
    }
}

// A lone Esc is held as incomplete until either more bytes arrive, here completing Ctrl+Left
// (371), or the wait runs out (Next with true), when it becomes key 27. A partial sequence at the
// time-out yields no key at all.
TEST(KeyDecoder, LoneEscWaitsForTheTimeOut) {
    klcon::KeyDecoder decoder;
    KlInputEvent event{};
    decoder.Feed(reinterpret_cast<const uint8_t *>("\x1b"), 1);
    EXPECT_FALSE(decoder.Next(event, false));
    EXPECT_TRUE(decoder.Incomplete()); // the reader now waits briefly
    // More bytes within the wait make it a sequence.
    decoder.Feed(reinterpret_cast<const uint8_t *>("[1;5"), 4);
    EXPECT_FALSE(decoder.Next(event, false));
    decoder.Feed(reinterpret_cast<const uint8_t *>("D"), 1);
    ASSERT_TRUE(decoder.Next(event, false));
    EXPECT_EQ(event.key, 371u);
    // Nothing more within the wait: Esc is the Esc key.
    decoder.Feed(reinterpret_cast<const uint8_t *>("\x1b"), 1);
    EXPECT_FALSE(decoder.Next(event, false));
    ASSERT_TRUE(decoder.Next(event, true));
    EXPECT_EQ(event.key, 27u);
    EXPECT_FALSE(decoder.Incomplete());
    // A sequence broken off by the time-out is dropped, not taken as keys.
    decoder.Feed(reinterpret_cast<const uint8_t *>("\x1b[1;"), 4);
    EXPECT_FALSE(decoder.Next(event, true));
    EXPECT_FALSE(decoder.Incomplete());
}

// The bytes fill exactly kCapacity with no final byte, so the sequence can never complete. The
// decoder must discard it and free the whole buffer, after which "k" decodes normally.
TEST(KeyDecoder, OverlongSequenceIsDropped) {
    klcon::KeyDecoder decoder;
    std::string bytes = "\x1b[" + std::string(klcon::KeyDecoder::kCapacity - 2, '1');
    decoder.Feed(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    KlInputEvent event{};
    EXPECT_FALSE(decoder.Next(event, false));
    EXPECT_EQ(decoder.Space(), klcon::KeyDecoder::kCapacity);
    decoder.Feed(reinterpret_cast<const uint8_t *>("k"), 1);
    ASSERT_TRUE(decoder.Next(event, false));
    EXPECT_EQ(event.key, static_cast<uint32_t>('k'));
}

// Row and column are expected counted from 0; modifiers are compared as the decoder reports them.
struct MouseCase {
    const char *name;
    std::string bytes;
    struct Expected {
        uint16_t row, column;
        uint32_t buttons, modifiers;
    };
    std::vector<Expected> events;
};

// In the expectations, motion with a button held (32 added to the button number) sets 0x100 on top
// of the button bit, and the right button (2) maps to 0x002 while the middle (1) maps to 0x004.
// The older form "\x1b[M" encodes the button and 1-based position as bytes offset by 32, so " !!"
// is a left press at row 0, column 0. Motion with no button yields no event.
TEST(KeyDecoder, SgrMouseReports) {
    const std::vector<MouseCase> cases = {
        {"left click", "\x1b[<0;10;5M\x1b[<0;10;5m", {{4, 9, 0x001, 0}, {4, 9, 0, 0}}},
        {"left drag",
         "\x1b[<0;1;1M\x1b[<32;2;1M\x1b[<32;3;2M\x1b[<0;3;2m",
         {{0, 0, 0x001, 0}, {0, 1, 0x101, 0}, {1, 2, 0x101, 0}, {1, 2, 0, 0}}},
        {"right button is button 2", "\x1b[<2;7;3M", {{2, 6, 0x002, 0}}},
        {"middle button is button 3",
         "\x1b[<1;7;3M\x1b[<33;8;3M",
         {{2, 6, 0x004, 0}, {2, 7, 0x104, 0}}},
        {"two buttons down",
         "\x1b[<0;5;5M\x1b[<2;5;5M\x1b[<2;5;5m",
         {{4, 4, 0x001, 0}, {4, 4, 0, 0}, {4, 4, 0x001, 0}}},
        {"shift", "\x1b[<4;1;1M", {{0, 0, 0x001, 0x10}}},
        {"alt", "\x1b[<8;1;1M", {{0, 0, 0x001, 0x03}}},
        {"ctrl and shift", "\x1b[<20;1;1M", {{0, 0, 0x001, 0x1C}}},
        {"far corner", "\x1b[<0;300;120M", {{119, 299, 0x001, 0}}},
        {"older report", "\x1b[M !!\x1b[M#!!", {{0, 0, 0x001, 0}, {0, 0, 0, 0}}},
        {"move without button", "\x1b[<35;4;4M", {}},
    };
    for (const MouseCase &c : cases) {
        for (size_t piece : {c.bytes.size(), size_t{1}}) {
            std::vector<KlInputEvent> events = Decode(c.bytes, piece);
            ASSERT_EQ(events.size(), c.events.size()) << c.name;
            for (size_t i = 0; i < events.size(); i++) {
                EXPECT_EQ(events[i].key, static_cast<uint32_t>(KL_KEY_MOUSE)) << c.name << " " << i;
                EXPECT_EQ(events[i].row, c.events[i].row) << c.name << " " << i;
                EXPECT_EQ(events[i].column, c.events[i].column) << c.name << " " << i;
                EXPECT_EQ(events[i].buttons, c.events[i].buttons) << c.name << " " << i;
                EXPECT_EQ(events[i].modifiers, c.events[i].modifiers) << c.name << " " << i;
            }
        }
    }
}

// Wheel reports 64 and 65 come out as Up (328) and Down (336) key codes instead of mouse events.
TEST(KeyDecoder, WheelScrollsLikeCursorKeys) {
    EXPECT_EQ(Keys(Decode("\x1b[<64;5;5M\x1b[<65;5;5M", 1)), (std::vector<uint32_t>{328, 336}));
}

// The argument is the key code less 256: Up 328 gives 72, Ctrl+Left 371 gives 115, F1 315 gives 59
// and Alt+X 301 gives 45.
TEST(KeyDecoder, CursorBlockPrefix) {
    EXPECT_TRUE(klcon::IsCursorBlockScan(72));  // Up
    EXPECT_TRUE(klcon::IsCursorBlockScan(115)); // Ctrl+Left
    EXPECT_FALSE(klcon::IsCursorBlockScan(59)); // F1
    EXPECT_FALSE(klcon::IsCursorBlockScan(45)); // Alt+X
}

} // namespace
