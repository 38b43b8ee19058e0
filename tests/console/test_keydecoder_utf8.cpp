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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.bytes, c.bytes.size()), c.keys);
        EXPECT_EQ(Decode(c.bytes, 1), c.keys);
    }
}

} // namespace
