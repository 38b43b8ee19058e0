// Numbers of numeric entry fields: formatting and parsing, with their limits and round trips.
#include "dialogs/klventry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each case goes through the 16- or 32-bit formatter and checks both the text and the returned
// count. The width is only a minimum: 123456 at width 3 still gives all six characters, and a
// count of 6.
TEST(Numbers, FormatRightAlignedDecimalAndHex) {
    struct Case {
        uint32_t value;
        bool wide; // 32-bit
        int32_t width;
        bool hex;
        const char *expected;
    };
    const Case cases[] = {
        {42, false, 6, false, "    42"},         {0xBEEF, false, 6, true, "  BEEF"},
        {65535, false, 0, false, "65535"},       {4294967295u, true, 12, false, "  4294967295"},
        {0xDEADBEEF, true, 8, true, "DEADBEEF"}, {7, true, 1, false, "7"},
        {123456, true, 3, false, "123456"}, // wider than the width: takes its room
    };
    for (const Case &c : cases) {
        char buffer[32];
        // Filling the buffer with 'Z' first means a missing terminator would show up as trailing
        // Z's in the string comparison.
        memset(buffer, 'Z', sizeof buffer);
        // The 16-bit formatter gets the value cast down, so only cases whose values fit in 16 bits
        // are marked narrow.
        const uint32_t n = c.wide
                               ? KlvFormatValue32(0, c.value, buffer, sizeof buffer, c.width, c.hex)
                               : KlvFormatValue16(0, static_cast<uint16_t>(c.value), buffer,
                                                  sizeof buffer, c.width, c.hex);
        EXPECT_EQ(std::string(c.expected), buffer);
        EXPECT_EQ(strlen(c.expected), n);
    }
}

// Ten columns plus a terminator need 11 bytes but only 5 are given, so the call returns 0 and
// leaves an empty string. The untouched 'Z' at index 5 shows nothing was written past the stated
// size, while "1234" plus its terminator fills exactly 5 bytes.
TEST(Numbers, FormatNeverWritesBeyondTheBuffer) {
    char buffer[8];
    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(0u, KlvFormatValue32(0, 1, buffer, 5, 10, 0)); // 10 columns do not fit in 5 bytes
    EXPECT_EQ('\0', buffer[0]);
    EXPECT_EQ('Z', buffer[5]);
    EXPECT_EQ(4u, KlvFormatValue32(0, 1234, buffer, 5, 0, 0));
    EXPECT_EQ("1234", std::string(buffer));
    EXPECT_EQ(0u, KlvFormatValue16(0, 1, nullptr, 5, 1, 0));
}

// The same text goes through both parsers. A read count of 1 means a value was taken, and 0 means
// refusal, where each value is expected to keep the 0 it starts with. For example, "65536" is
// refused by the 16-bit parser but read by the 32-bit one.
TEST(Numbers, ParseWithBlanksLimitsAndHex) {
    struct Case {
        const char *text;
        bool hex;
        int32_t read16;
        uint16_t value16;
        int32_t read32;
        uint32_t value32;
    };
    const Case cases[] = {
        {"  1A  ", true, 1, 26, 1, 26},
        {"1a", true, 1, 26, 1, 26},
        {"  42 ", false, 1, 42, 1, 42},
        {"12abc", false, 1, 12, 1, 12}, // digits up to the first other character
        {"abc", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"   ", true, 0, 0, 0, 0},
        {"-5", false, 0, 0, 0, 0},
        {"65535", false, 1, 65535, 1, 65535},
        {"65536", false, 0, 0, 1, 65536}, // beyond 16 bits: refused, not wrapped
        {"FFFFFFFF", true, 0, 0, 1, 0xFFFFFFFFu},
        {"4294967296", false, 0, 0, 0, 0},
        {"99999999999999999999999", false, 0, 0, 0, 0},
        {"                    7", false, 1, 7, 1, 7}, // blanks do not count
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint16_t v16 = 0;
        uint32_t v32 = 0;
        EXPECT_EQ(c.read16, KlvParseValue16(&v16, c.text, c.hex));
        EXPECT_EQ(c.value16, v16);
        EXPECT_EQ(c.read32, KlvParseValue32(&v32, c.text, c.hex));
        EXPECT_EQ(c.value32, v32);
    }
}

// The guard word sits right after the value, so a parser writing more than four bytes would change
// its pattern.
TEST(Numbers, ParseWritesOnlyTheValueItsTypeHolds) {
    struct {
        uint32_t value;
        uint32_t guard;
    } record{0, 0xA5A5A5A5u};
    EXPECT_EQ(1, KlvParseValue32(&record.value, "4000000000", 0));
    EXPECT_EQ(4000000000u, record.value);
    EXPECT_EQ(0xA5A5A5A5u, record.guard);
}

// Width 12 pads with leading blanks, which the parser skips. 0xFFFFFFFF in decimal is ten digits,
// so it still fits 12 columns and the 16-byte buffer.
TEST(Numbers, FormatThenParseGivesTheValueBack) {
    for (uint32_t value : {0u, 1u, 9u, 10u, 255u, 65535u, 65536u, 123456789u, 0xFFFFFFFFu}) {
        for (int hex = 0; hex < 2; hex++) {
            char buffer[16];
            KlvFormatValue32(0, value, buffer, sizeof buffer, 12, hex);
            // Starting from ~value makes a parse that writes nothing fail the comparison, even for
            // 0.
            uint32_t back = ~value;
            EXPECT_EQ(1, KlvParseValue32(&back, buffer, hex));
            EXPECT_EQ(value, back);
        }
    }
}

} // namespace
