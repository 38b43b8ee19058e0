// Hostile UTF-8 at the key decoder: only the shortest form of a character in
// the Unicode range is a character; overlong forms, surrogates and values past
// U+10FFFF give no key, and the bytes behind them are decoded afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/klterm.h"

namespace {

// Keys of the bytes fed in pieces of the given size; the wait for more bytes
// runs out only after the last piece.
std::vector<uint32_t> Decode(const std::string &bytes, size_t piece) {
    klcon::KeyDecoder decoder;
    std::vector<uint32_t> keys;
    KlInputEvent event{};
    for (size_t i = 0; i < bytes.size(); i += piece) {
        decoder.Feed(reinterpret_cast<const uint8_t *>(bytes.data() + i),
                     std::min(piece, bytes.size() - i));
        while (decoder.Next(event, false))
            keys.push_back(event.key);
    }
    while (decoder.Next(event, true))
        keys.push_back(event.key);
    EXPECT_FALSE(decoder.Incomplete());
    return keys;
}

struct Case {
    const char *name;
    std::string bytes;
    std::vector<uint32_t> keys;
};

TEST(KeyDecoderUtf8, OnlyShortestFormsAreCharacters) {
    const std::vector<Case> cases = {
        // Well-formed text still decodes to code page 437.
        {"e acute", "\xc3\xa9", {0x82}},
        {"box line", "\xe2\x94\x80", {0xC4}},
        // Overlong forms of printable ASCII and of a code page character.
        {"overlong A, three bytes", "\xe0\x81\x81x", {'x'}},
        {"overlong A, four bytes", "\xf0\x80\x81\x81x", {'x'}},
        {"overlong e acute, three bytes", "\xe0\x83\xa9x", {'x'}},
        {"overlong box line, four bytes", "\xf0\x82\x94\x80x", {'x'}},
        // A surrogate half and a value past U+10FFFF.
        {"surrogate", "\xed\xa0\x80x", {'x'}},
        {"past the range", "\xf4\x90\x80\x80x", {'x'}},
        // Lead bytes that never start a character.
        {"C0 lead", "\xc0\xc1x", {'x'}},
        // A C1 control character is no key.
        {"C1 control", "\xc2\x85x", {'x'}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.bytes, c.bytes.size()), c.keys);
        EXPECT_EQ(Decode(c.bytes, 1), c.keys);
    }
}

// Typed text of every script: characters of code page 437 keep their codes
// 128-255, every other character comes whole as a KL_KEY_UNICODE key; the
// bytes may arrive split anywhere, between escape sequences of keys.
TEST(KeyDecoderUtf8, CharactersArriveWholeWhereverTheBytesAreSplit) {
    const std::string bytes = "a\xc5\x82\x1b[A\xe2\x82\xac\xe6\x97\xa5\xf0\x9f\x98\x80\x1bOP"
                              "\xc3\xa9\xce\xb1\xce\xbb\x1b[1;5C\xe2\x94\x80";
    const std::vector<uint32_t> keys = {'a',
                                        KL_KEY_UNICODE | 0x142, // l with stroke
                                        328,                    // Up
                                        KL_KEY_UNICODE | 0x20AC, // euro sign
                                        KL_KEY_UNICODE | 0x65E5, // CJK
                                        KL_KEY_UNICODE | 0x1F600, // emoji
                                        315,                      // F1
                                        0x82,                     // e acute of the code page
                                        0xE0,                     // alpha of the code page
                                        KL_KEY_UNICODE | 0x3BB,   // lambda
                                        372,                      // Ctrl+Right
                                        0xC4};                    // box line
    EXPECT_EQ(Decode(bytes, bytes.size()), keys);
    EXPECT_EQ(Decode(bytes, 1), keys);
    for (size_t split = 1; split < bytes.size(); split++) {
        SCOPED_TRACE("split at " + std::to_string(split));
        klcon::KeyDecoder decoder;
        std::vector<uint32_t> got;
        KlInputEvent event{};
        for (const std::string &piece : {bytes.substr(0, split), bytes.substr(split)}) {
            decoder.Feed(reinterpret_cast<const uint8_t *>(piece.data()), piece.size());
            while (decoder.Next(event, false))
                got.push_back(event.key);
        }
        while (decoder.Next(event, true))
            got.push_back(event.key);
        EXPECT_EQ(got, keys);
    }
    // The character each key types.
    EXPECT_EQ(KlKeyCharacter(KL_KEY_UNICODE | 0x142), 0x142u);
    EXPECT_EQ(KlKeyCharacter(0x82), 0xE9u);
    EXPECT_EQ(KlKeyCharacter('a'), static_cast<uint32_t>('a'));
    EXPECT_EQ(KlKeyCharacter(328), 0u);
    EXPECT_EQ(KlKeyCharacter(13), 0u);
}

} // namespace
