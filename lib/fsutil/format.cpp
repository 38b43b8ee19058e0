// Text and value helpers: in-place text edits, case mapping, attribute text, date and time
// conversions, size and duration texts, checksums.
#include "fsutil/klformat.h"

#include "output/klprint.h"

#include <array>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeEpoch = 116444736000000000ULL;
// One second holds ten million of the 100-nanosecond intervals.
constexpr int64_t kIntervalsPerSecond = 10000000;
// 1980-01-01 00:00:00, the earliest time a FAT stamp can hold.
constexpr uint32_t kFatEpochSeconds = 315532800;

// Appends formatted text to the zero-terminated text in a buffer of size bytes, cut to fit.
void appendFormat(char *destination, uint32_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The new text goes after the existing text and is cut to fit with its terminator, e.g. "abc" in a
// 10-byte buffer leaves room for 6 more characters.
void appendFormat(char *destination, uint32_t size, const char *format, ...) {
    if (destination == nullptr || size == 0) return;
    size_t length = strnlen(destination, size);
    if (length >= size) return; // not a terminated text: leave it alone
    va_list args;
    va_start(args, format);
    std::vsnprintf(destination + length, size - length, format, args);
    va_end(args);
}

const char *orEmpty(const char *text) {
    return text != nullptr ? text : "";
}

// Days from 1970-01-01 to a date of the Gregorian calendar. Months outside 1 to 12 and day 0
// carry over into the neighbouring months and years.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // A month of 13 becomes January of the next year, and month 0 becomes December of the year
    // before, since (0-12)/12 is -1 and -1 % 12 plus 12 gives 11, then 12.
    year += (month - 1 >= 0 ? (month - 1) / 12 : (month - 12) / 12);
    month = (month - 1) % 12;
    if (month < 0) month += 12;
    month += 1;
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the end of the year.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 first makes the division round down for negative years, so every era spans
    // 400 whole years.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Day of the year counted from March 1: March gives (153*0+2)/5 = 0 and January gives
    // (153*10+2)/5 = 306.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 1970-01-01 gives era 4, year of era 369, day of year 306, day of era 135080 and 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// Each of the 256 byte values is shifted through eight bits against the reflected CRC-32
// polynomial, so the checksum below handles a whole byte per step.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

} // namespace

int32_t KlReplaceChar(char *text, char find, char replacement) {
    // A find of 0 would be the terminator and is refused, so the text length never changes.
    if (text == nullptr || find == 0) return 0;
    int32_t replaced = 0;
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; i++) {
        if (text[i] == find) {
            text[i] = replacement;
            replaced++;
        }
    }
    return replaced;
}

int32_t KlReplaceCharByText(const char *source, char c, const char *replacement, char *destination,
                            uint32_t size) {
    if (destination == nullptr || size == 0) return 0;
    const char *with = orEmpty(replacement);
    const size_t withLength = std::strlen(with);
    size_t count = 0;
    int32_t made = 0;
    for (const char *p = orEmpty(source); *p != 0; p++) {
        if (*p == c) {
            // A replacement is written only whole and with room left for the terminator; one that
            // does not fit is dropped, while later single characters may still be copied.
            if (count + withLength < size) {
                std::memcpy(destination + count, with, withLength);
                count += withLength;
                made++;
            }
        } else if (count + 1 < size) {
            destination[count++] = *p;
        }
    }
    destination[count] = 0;
    return made;
}

// The text moves with memmove, so destination may equal source; the result is the number of
// characters removed, e.g. "  ab  " stripped of blanks on both sides gives "ab" and 4.
int32_t KlStrip(char *destination, const char *source, char leading, char trailing) {
    if (destination == nullptr || source == nullptr) return 0;
    size_t start = 0;
    if (leading != 0)
        while (source[start] == leading)
            start++;
    const size_t length = std::strlen(source + start);
    std::memmove(destination, source + start, length + 1);
    size_t end = length;
    if (trailing != 0)
        while (end > 0 && destination[end - 1] == trailing)
            end--;
    destination[end] = 0;
    return static_cast<int32_t>(start + (length - end));
}

// Longer text is cut to width, so the buffer needs width+1 bytes; the result is negative then,
// e.g. "abcdef" at width 4 gives "abcd" and -2.
int32_t KlPadText(char *text, uint32_t width, char fill) {
    if (text == nullptr) return 0;
    const size_t former = std::strlen(text);
    if (former < width) std::memset(text + former, fill, width - former);
    text[width] = 0;
    return static_cast<int32_t>(static_cast<int64_t>(width) - static_cast<int64_t>(former));
}

// Only ASCII letters change; other bytes stay as they are.
char *KlUpper(char *text) {
    if (text == nullptr) return text;
    for (char *p = text; *p != 0; p++)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return text;
}

char *KlLower(char *text) {
    if (text == nullptr) return text;
    for (char *p = text; *p != 0; p++)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return text;
}

// Letters come in a fixed order with '-' for a clear bit, and the destination needs 6 bytes, e.g.
// 0x21 gives "A--R-".
void KlAttribText(uint32_t attributes, char *destination) {
    if (destination == nullptr) return;
    struct Letter {
        uint32_t bit;
        char letter;
    };
    static constexpr std::array<Letter, 5> letters{
        {{0x20, 'A'}, {0x10, 'D'}, {0x02, 'H'}, {0x01, 'R'}, {0x04, 'S'}}};
    for (size_t i = 0; i < letters.size(); i++)
        destination[i] = (attributes & letters[i].bit) != 0 ? letters[i].letter : '-';
    destination[letters.size()] = 0;
}

uint32_t KlFatTimeToSeconds(uint16_t date, uint16_t time) {
    // Day sits in bits 0-4, month in 5-8 and years since 1980 above; date 0x0021 is 1980-01-01,
    // 3652 days, which gives kFatEpochSeconds.
    const int64_t days = daysFromCivil(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
    const int64_t seconds =
        days * 86400 + (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
    return static_cast<uint32_t>(seconds);
}

void KlSecondsToFatTime(uint32_t seconds, uint16_t *date, uint16_t *time) {
    uint16_t fatDate = (1 << 5) | 1; // 1980-01-01
    uint16_t fatTime = 0;
    const time_t t = seconds;
    struct tm broken {};
    // Seconds before 1980, or a failed conversion, keep the default of 1980-01-01 at midnight.
    if (seconds >= kFatEpochSeconds && gmtime_r(&t, &broken) != nullptr) {
        fatDate = static_cast<uint16_t>(broken.tm_mday | (broken.tm_mon + 1) << 5 |
                                        (broken.tm_year + 1900 - 1980) << 9);
        fatTime =
            static_cast<uint16_t>(broken.tm_sec / 2 | broken.tm_min << 5 | broken.tm_hour << 11);
    }
    if (date != nullptr) *date = fatDate;
    if (time != nullptr) *time = fatTime;
}

uint32_t KlFileTimeToSeconds(const KlFileTime *time, int32_t biasMinutes) {
    if (time == nullptr) return 0;
    const uint64_t stamp = static_cast<uint64_t>(time->high) << 32 | time->low;
    // Stamps before 1970 wrap through the unsigned subtraction and come out negative.
    const auto since1970 = static_cast<int64_t>(stamp - kFileTimeEpoch);
    // Whole seconds plus the bias, cut toward zero as the exact quotient would be.
    int64_t seconds = since1970 / kIntervalsPerSecond + static_cast<int64_t>(biasMinutes) * 60;
    const int64_t rest = since1970 % kIntervalsPerSecond;
    // The correction matters when the bias moves the sign, e.g. -1.5 s plus 60 minutes gives -1 +
    // 3600 = 3599, which is then lowered to 3598, the truncation of 3598.5.
    if (rest > 0 && seconds < 0) seconds++;
    if (rest < 0 && seconds > 0) seconds--;
    return static_cast<uint32_t>(seconds);
}

void KlSecondsToFileTime(uint32_t seconds, KlFileTime *time) {
    if (time == nullptr) return;
    const uint64_t stamp = static_cast<uint64_t>(seconds) * kIntervalsPerSecond + kFileTimeEpoch;
    time->low = static_cast<uint32_t>(stamp);
    time->high = static_cast<uint32_t>(stamp >> 32);
}

char *KlFormatSize(char *destination, uint32_t size, const char *lead, uint32_t sizeLow,
                   uint32_t sizeHigh, const char *trail) {
    // A size with the top bit set reads as negative and is printed in bytes.
    const auto value = static_cast<int64_t>(static_cast<uint64_t>(sizeHigh) << 32 | sizeLow);
    std::array<char, 40> sizeText{};
    if (value < 0 || (sizeHigh == 0 && sizeLow <= 99999)) {
        std::snprintf(sizeText.data(), sizeText.size(), "%5lld bytes",
                      static_cast<long long>(value));
    } else {
        struct Unit {
            const char *name;
            double limit;
        };
        static constexpr std::array<Unit, 4> units{
            {{"KiB", 4999.9}, {"MiB", 49999.9}, {"GiB", 49999.9}, {"TiB", 0.0}}};
        double scaled = static_cast<double>(value) / 1024.0;
        size_t unit = 0;
        // Each limit moves to the next unit, e.g. 10000000 bytes give 9765.6 KiB, above 4999.9, so
        // the text is 9.5 MiB; TiB is the last unit whatever the value.
        while (unit + 1 < units.size() && scaled > units[unit].limit) {
            scaled /= 1024.0;
            unit++;
        }
        std::snprintf(sizeText.data(), sizeText.size(), "%7.1lf %s", scaled, units[unit].name);
    }
    // The size text is appended, so the destination must already hold terminated text, empty or
    // not.
    appendFormat(destination, size, "%s%s%s", orEmpty(lead), sizeText.data(), orEmpty(trail));
    return destination;
}

void KlPrintSize(char *buffer, uint32_t size, const char *trail, uint32_t sizeLow,
                 uint32_t sizeHigh) {
    if (buffer == nullptr || size == 0) return;
    KlFormatSize(buffer, size, "", sizeLow, sizeHigh, trail);
    // The whole buffer is printed, including any text it held before the size.
    KlPrint("%s", buffer);
}

char *KlFormatDuration(char *destination, uint32_t size, const char *lead, uint32_t seconds,
                       const char *trail) {
    const unsigned long hours = seconds / 3600;
    const unsigned long minutes = seconds / 60 % 60;
    const unsigned long rest = seconds % 60;
    std::array<char, 32> hoursText{};
    if (hours != 0) std::snprintf(hoursText.data(), hoursText.size(), "%lu:", hours);
    // Minutes are padded to two places with '0' after hours and with a blank without, e.g. 3725
    // gives "1:02:05" and 65 gives " 1:05".
    const char *minutesLead = minutes >= 10 ? "" : hours != 0 ? "0" : " ";
    appendFormat(destination, size, "%s%s%s%lu:%02lu%s", orEmpty(lead), hoursText.data(),
                 minutesLead, minutes, rest, orEmpty(trail));
    return destination;
}

int KlIsFilled(const void *data, uint32_t length, uint8_t value) {
    // Zero bytes always count as filled, even from a null pointer.
    if (length == 0) return 1;
    if (data == nullptr) return 0;
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (uint32_t i = 0; i < length; i++)
        if (bytes[i] != value) return 0;
    return 1;
}

uint32_t KlSectorChecksum(const void *block) {
    if (block == nullptr) return 0;
    const auto *bytes = static_cast<const uint8_t *>(block);
    uint32_t sum = 0;
    for (size_t i = 0; i < KL_SECTOR_SIZE; i++)
        sum = std::rotl(sum + bytes[i], 7);
    return sum;
}

uint32_t KlCrc32(const void *data, uint32_t length) {
    if (data == nullptr) return 0;
    const auto *bytes = static_cast<const uint8_t *>(data);
    // The sum starts with all bits set and is inverted at the end, so an empty input gives 0.
    uint32_t crc = 0xFFFFFFFFU;
    for (uint32_t i = 0; i < length; i++)
        crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFU;
}
