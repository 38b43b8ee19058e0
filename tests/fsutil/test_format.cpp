// Text and value helpers: edits, attribute text, time conversions, size and duration texts,
// checksums.
#include "fsutil/klformat.h"
#include "output/klprint.h"
#include "print_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Marker byte that fills each guarded buffer; a byte that no longer equals it shows where the
// function under test wrote.
constexpr char kSentinel = 0x7E;

// A destination buffer whose bytes after the used part must stay untouched.
struct GuardedBuffer {
    std::array<char, 64> bytes;
    GuardedBuffer() { bytes.fill(kSentinel); }
    // True when every byte from offset to the end of the 64 still holds the marker; an offset at
    // or past 64 checks nothing and gives true.
    bool untouchedFrom(size_t offset) const {
        for (size_t i = offset; i < bytes.size(); i++)
            if (bytes[i] != kSentinel) return false;
        return true;
    }
};

using kltest::PrintCapture;

} // namespace

TEST(TextEdit, ReplaceCharAndCaseMapping) {
    char path[] = "a/b/c/";
    // KlReplaceChar works in place and returns how many characters it replaced: three slashes give
    // 3, and a character that does not occur gives 0 with the text unchanged.
    EXPECT_EQ(KlReplaceChar(path, '/', '\\'), 3);
    EXPECT_STREQ(path, "a\\b\\c\\");
    EXPECT_EQ(KlReplaceChar(path, 'x', 'y'), 0);

    char text[] = "Hello, World! [az] {AZ} `@ \xE9\x8E";
    // Both mappings work in place and return the buffer; only ASCII letters change, so the
    // neighbours of the letter ranges ('@', '[', '`', '{') and the bytes above 127 stay, and
    // KlLower starts from the text KlUpper already changed.
    EXPECT_STREQ(KlUpper(text), "HELLO, WORLD! [AZ] {AZ} `@ \xE9\x8E");
    EXPECT_STREQ(KlLower(text), "hello, world! [az] {az} `@ \xE9\x8E");
}

TEST(TextEdit, ReplaceCharByTextStaysWithinTheBuffer) {
    struct Case {
        const char *source;
        const char *replacement;
        uint32_t size;
        const char *expected;
        int32_t replacements;
    };
    // The return counts only the replacements written. With size 5, 'a' plus 'xyz' fill four bytes
    // and the zero the fifth, so 'b' is dropped; with size 4, 'axyz' and its zero would need five,
    // so 'xyz' is skipped whole while 'b' still fits. A size of 1 leaves room for the zero alone.
    const std::vector<Case> cases = {
        {"a%b%c", "%%", 64, "a%%b%%c", 2}, {"%", "", 64, "", 1},
        {"a%b", "xyz", 5, "axyz", 1}, // the replacement fits with the zero, 'b' no longer does
        {"a%b", "xyz", 4, "ab", 0},   // a replacement that does not fit is left out
        {"abcdef", "x", 4, "abc", 0},      {"abc", "x", 1, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " size " + std::to_string(c.size));
        GuardedBuffer out;
        EXPECT_EQ(KlReplaceCharByText(c.source, '%', c.replacement, out.bytes.data(), c.size),
                  c.replacements);
        EXPECT_STREQ(out.bytes.data(), c.expected);
        // The min keeps the checked offset inside the 64-byte array when size is larger.
        EXPECT_TRUE(out.untouchedFrom(std::min<size_t>(c.size, out.bytes.size())));
    }
    GuardedBuffer out;
    // A size of 0 writes not even the terminating zero, so the whole buffer keeps the marker.
    EXPECT_EQ(KlReplaceCharByText("abc", 'b', "x", out.bytes.data(), 0), 0);
    EXPECT_TRUE(out.untouchedFrom(0));
}

TEST(TextEdit, StripRemovesTheRunsAtBothEnds) {
    struct Case {
        const char *source;
        char leading;
        char trailing;
        const char *expected;
        int32_t removed;
    };
    // A zero for leading or trailing leaves that end alone; the count sums both ends, e.g. '00120'
    // loses two zeros in front and one behind, 3 in all, while the inner blank of 'a b' stays.
    const std::vector<Case> cases = {
        {"  abc  ", ' ', ' ', "abc", 4}, {"  abc  ", 0, ' ', "  abc", 2},
        {"  abc  ", ' ', 0, "abc  ", 2}, {"qqq", 'q', 'q', "", 3},
        {"00120", '0', '0', "12", 3},    {"", ' ', ' ', "", 0},
        {"a b", ' ', ' ', "a b", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        std::array<char, 32> out{};
        EXPECT_EQ(KlStrip(out.data(), c.source, c.leading, c.trailing), c.removed);
        EXPECT_STREQ(out.data(), c.expected);

        std::array<char, 32> inPlace{};
        std::strcpy(inPlace.data(), c.source);
        // Source and destination may be the same buffer: the in-place call must give the same text
        // and count as the copy.
        EXPECT_EQ(KlStrip(inPlace.data(), inPlace.data(), c.leading, c.trailing), c.removed);
        EXPECT_STREQ(inPlace.data(), c.expected);
    }
}

TEST(TextEdit, PadTextGivesExactlyTheWidth) {
    struct Case {
        const char *text;
        uint32_t width;
        const char *expected;
        int32_t result;
    };
    // The result is width minus text length: 'abcdef' cut to 4 gives -2, 'ab' filled with three
    // dots to 5 gives 3, and width 0 leaves an empty text and -3.
    const std::vector<Case> cases = {
        {"abcdef", 4, "abcd", -2}, {"ab", 5, "ab...", 3}, {"abcd", 4, "abcd", 0},
        {"", 3, "...", 3},         {"abc", 0, "", -3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        GuardedBuffer out;
        std::strcpy(out.bytes.data(), c.text);
        // strcpy has already written the text and its zero, and padding may reach width plus its
        // zero, so only bytes past the larger of both must keep the marker.
        const size_t used = std::max<size_t>(std::strlen(c.text), c.width) + 1;
        EXPECT_EQ(KlPadText(out.bytes.data(), c.width, '.'), c.result);
        EXPECT_STREQ(out.bytes.data(), c.expected);
        EXPECT_TRUE(out.untouchedFrom(used));
    }
}

TEST(AttribText, LettersInTheirPositions) {
    // Five fixed positions, each a letter or '-': 0x20 gives A, 0x10 D, 0x02 H, 0x01 R and 0x04 S,
    // so 0x37 sets all five and 0x21 only A and R.
    const std::vector<std::pair<uint32_t, const char *>> cases = {
        {0x00, "-----"}, {0x21, "A--R-"}, {0x37, "ADHRS"}, {0x10, "-D---"},
        {0x06, "--H-S"}, {0xC8, "-----"}, // volume label and unknown bits have no letter
    };
    for (const auto &[attributes, expected] : cases) {
        GuardedBuffer out;
        KlAttribText(attributes, out.bytes.data());
        EXPECT_STREQ(out.bytes.data(), expected) << attributes;
        EXPECT_TRUE(out.untouchedFrom(KL_ATTRIB_TEXT_SIZE));
    }
}

TEST(TimeConversion, FatStampsToSecondsAndBack) {
    struct Case {
        uint16_t date;
        uint16_t time;
        uint32_t seconds;
    };
    // The date holds years since 1980 from bit 9, the month in bits 5 to 8 and the day in bits 0
    // to 4; the time holds hours from bit 11, minutes in bits 5 to 10 and halved seconds in bits 0
    // to 4, so field 5 means 10 seconds. Year field 126 gives 4294967294, the largest even count
    // in 32 bits.
    const std::vector<Case> cases = {
        {(0 << 9) | (1 << 5) | 1, 0, 315532800},                              // 1980-01-01
        {(1 << 9) | (1 << 5) | 1, 0, 347155200},                              // 1981-01-01
        {(29 << 9) | (3 << 5) | 1, (12 << 11) | (30 << 5) | 5, 1235910610},   // 2009-03-01 12:30:10
        {(20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29, 951868798},  // 2000-02-29 23:59:58
        {(20 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, 978307198}, // 2000-12-31 23:59:58
        {(126 << 9) | (2 << 5) | 7, (6 << 11) | (28 << 5) | 7, 4294967294},   // 2106-02-07 06:28:14
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(KlFatTimeToSeconds(c.date, c.time), c.seconds);
        uint16_t date = 0;
        uint16_t time = 0;
        KlSecondsToFatTime(c.seconds, &date, &time);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
        // The stamp counts two-second steps, so one second more maps to the same time; 4294967294
        // + 1 still fits in uint32_t.
        KlSecondsToFatTime(c.seconds + 1, &date, &time); // odd seconds drop to the even second
        EXPECT_EQ(time, c.time);
    }
}

TEST(TimeConversion, SecondsBeforeNineteenEightyGiveTheEarliestFatStamp) {
    for (uint32_t seconds : {0U, 86400U, 315532799U}) {
        // The 0xFFFF starting values show that both outputs are written; each count before the
        // first FAT second gives year 0, month 1, day 1 and midnight.
        uint16_t date = 0xFFFF;
        uint16_t time = 0xFFFF;
        KlSecondsToFatTime(seconds, &date, &time);
        EXPECT_EQ(date, (1 << 5) | 1) << seconds;
        EXPECT_EQ(time, 0) << seconds;
    }
}

TEST(TimeConversion, FileTimesToSecondsAndBack) {
    // The stamp that converts to zero seconds; stamps count ticks, 10000000 of them per second.
    const uint64_t epoch = 116444736000000000ULL;
    struct Case {
        uint64_t stamp;
        int32_t bias;
        uint32_t seconds;
    };
    // The bias is in minutes and is applied to the ticks before dividing: half a second minus one
    // minute is -595000000 ticks, which divides to -59, where dividing first would give -60.
    // Remainders below a second are dropped, as epoch plus 9999999 shows.
    const std::vector<Case> cases = {
        {epoch, 0, 0},
        {epoch + 1235910610ULL * 10000000, 0, 1235910610},
        {epoch + 1235910610ULL * 10000000, 60, 1235910610 + 3600},
        {epoch + 1235910610ULL * 10000000, -120, 1235910610 - 7200},
        {epoch + 9999999, 0, 0},
        // Just below a whole second, where a double quotient would round up.
        {epoch + 1700000000ULL * 10000000 - 1, 0, 1699999999},
        {epoch + 5000000, -1, static_cast<uint32_t>(-59)}, // -59.5 s cut toward zero
        {epoch - 5000000, 1, 59},                          // 59.5 s cut toward zero
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stamp);
        const KlFileTime stamp{static_cast<uint32_t>(c.stamp),
                               static_cast<uint32_t>(c.stamp >> 32)};
        EXPECT_EQ(KlFileTimeToSeconds(&stamp, c.bias), c.seconds);
    }

    for (uint32_t seconds : {0U, 1235910610U, 0xFFFFFFFFU}) {
        KlFileTime stamp{};
        KlSecondsToFileTime(seconds, &stamp);
        // 0xFFFFFFFF seconds times 10000000 needs 64 bits, so the expected stamp is built in
        // uint64_t; each stamp must also convert back to the same seconds with bias 0.
        const uint64_t expected = epoch + uint64_t{seconds} * 10000000;
        EXPECT_EQ(stamp.low, static_cast<uint32_t>(expected));
        EXPECT_EQ(stamp.high, static_cast<uint32_t>(expected >> 32));
        EXPECT_EQ(KlFileTimeToSeconds(&stamp, 0), seconds);
    }
}

TEST(ValueText, FormatSizeUnits) {
    struct Case {
        uint32_t low;
        uint32_t high;
        const char *expected;
    };
    // Up to 99999 bytes the count is printed as bytes in a five-wide field; above that it moves to
    // KiB, MiB, GiB or TiB with one decimal in a seven-wide field. The step to the next unit falls
    // between 5119897 and 5119898 bytes, while 4096.0 and 5120.0 MiB stay in MiB.
    const std::vector<Case> cases = {
        {0, 0, "    0 bytes"},
        {99999, 0, "99999 bytes"},
        {100000, 0, "   97.7 KiB"},
        {5119897, 0, " 4999.9 KiB"},
        {5119898, 0, "    4.9 MiB"},
        {0x40000000, 1, " 5120.0 MiB"}, // 5 GiB
        {0xFFFFFFFF, 0, " 4096.0 MiB"},
        {2785017856U, 14, "   58.6 GiB"}, // 60000 MiB
        {0, 100 * 256, "  100.0 TiB"},
        {0, 0x7FFFFFFF, "8388608.0 TiB"},        // no limit above TiB
        {0xFFFFFFFF, 0xFFFFFFFF, "   -1 bytes"}, // negative sizes as bytes
        {0, 1, " 4096.0 MiB"},                   // a high word counts even below 99999
    };
    for (const Case &c : cases) {
        std::array<char, 64> out{};
        EXPECT_EQ(KlFormatSize(out.data(), out.size(), nullptr, c.low, c.high, nullptr),
                  out.data());
        EXPECT_STREQ(out.data(), c.expected) << c.low << " " << c.high;
    }
}

TEST(ValueText, FormatSizeAppendsLeadAndTrailWithinTheBuffer) {
    std::array<char, 64> out{};
    std::strcpy(out.data(), "Total:");
    // Lead, value and trail are appended after the text already in the buffer.
    KlFormatSize(out.data(), out.size(), " [", 100000, 0, "]");
    EXPECT_STREQ(out.data(), "Total: [   97.7 KiB]");

    GuardedBuffer small;
    std::strcpy(small.bytes.data(), "Size");
    // With size 12, 'Size', ': ' and '12345' take eleven bytes plus the zero, so the trail, which
    // does not fit, is left out whole rather than cut.
    KlFormatSize(small.bytes.data(), 12, ": ", 12345, 0, " long trail text");
    EXPECT_STREQ(small.bytes.data(), "Size: 12345");
    EXPECT_TRUE(small.untouchedFrom(12));
}

TEST(ValueText, PrintSizePrintsTheWholeBuffer) {
    KlSetEscapeChar(27);
    std::array<char, 64> buffer{};
    std::strcpy(buffer.data(), "Free: ");
    PrintCapture capture;
    // KlPrintSize formats like KlFormatSize with the trail appended, then prints the whole buffer,
    // the text that was there before included.
    KlPrintSize(buffer.data(), buffer.size(), " free\n", 99999, 0);
    EXPECT_STREQ(buffer.data(), "Free: 99999 bytes free\n");
    EXPECT_EQ(capture.text, "Free: 99999 bytes free\n");
}

TEST(ValueText, FormatDuration) {
    // Below an hour the minutes are right-aligned in two places before the seconds; from an hour
    // on, hours are printed unpadded, so the largest uint32_t count needs seven digits of hours.
    const std::vector<std::pair<uint32_t, const char *>> cases = {
        {0, " 0:00"},
        {65, " 1:05"},
        {725, "12:05"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {36000, "10:00:00"},
        {4294967295U, "1193046:28:15"},
    };
    for (const auto &[seconds, expected] : cases) {
        std::array<char, 64> out{};
        EXPECT_EQ(KlFormatDuration(out.data(), out.size(), nullptr, seconds, nullptr), out.data());
        EXPECT_STREQ(out.data(), expected) << seconds;
    }
    std::array<char, 64> out{};
    std::strcpy(out.data(), ">");
    KlFormatDuration(out.data(), out.size(), "took ", 65, " min");
    // The lead 'took ' and the padded ' 1:05' give two blanks in a row.
    EXPECT_STREQ(out.data(), ">took  1:05 min");

    GuardedBuffer small;
    small.bytes[0] = 0;
    // Size 6 leaves five characters: 'in ' and the first two of '1:02:05'; unlike the size trail
    // above, this value is cut to fit.
    KlFormatDuration(small.bytes.data(), 6, "in ", 3725, nullptr);
    EXPECT_STREQ(small.bytes.data(), "in 1:");
    EXPECT_TRUE(small.untouchedFrom(6));
}

TEST(Checksum, IsFilled) {
    // KlIsFilled answers 1 when each of the first length bytes equals the value; a length of 0
    // gives 1 for any value, and a changed last byte counts only when the length reaches it.
    std::array<uint8_t, KL_SECTOR_SIZE> block{};
    EXPECT_EQ(KlIsFilled(block.data(), block.size(), 0), 1);
    EXPECT_EQ(KlIsFilled(block.data(), block.size(), 0xF6), 0);
    EXPECT_EQ(KlIsFilled(block.data(), 0, 0xF6), 1);
    block.back() = 1;
    EXPECT_EQ(KlIsFilled(block.data(), block.size(), 0), 0);
    EXPECT_EQ(KlIsFilled(block.data(), block.size() - 1, 0), 1);
}

TEST(Checksum, SectorChecksumAddsThenRotatesLeftBySeven) {
    struct Case {
        size_t position;
        uint8_t value;
        uint32_t expected;
    };
    // A byte at position p is rotated 7 * (512 - p) bits: whole turns for p = 0.
    const std::vector<Case> cases = {
        {0, 0, 0}, {0, 1, 1}, {511, 1, 0x80}, {510, 1, 0x4000}, {511, 0xFF, 0x7F80}, {507, 1, 0x08},
    };
    // For position 507 the shift is 7 * 5 = 35 bits, 3 past a full turn, so 1 becomes 0x08; 0xFF
    // at 511 shifts by 7 to 0x7F80.
    for (const Case &c : cases) {
        std::array<uint8_t, KL_SECTOR_SIZE> block{};
        block[c.position] = c.value;
        EXPECT_EQ(KlSectorChecksum(block.data()), c.expected) << c.position;
    }
}

TEST(Checksum, Crc32MatchesTheStandardCheckValues) {
    // Standard CRC-32 results; the empty text gives 0.
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"123456789", 0xCBF43926},
        {"", 0},
        {"a", 0xE8B7BE43},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const auto &[text, crc] : cases)
        EXPECT_EQ(KlCrc32(text.data(), static_cast<uint32_t>(text.size())), crc) << text;
}
