// Option module: values with units, switch texts and letters, conflicts,
// rebuilt command lines and the comment. Nothing here changes a level.
#include "args/klo.h"

#include "output/klprint.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Multiplies and keeps the product at all bits set when it does not fit.
uint32_t Scale(uint32_t number, uint64_t factor) {
    // Example: 5,000,000 with factor 1024 gives 5,120,000,000, which is above UINT32_MAX, so the
    // result is UINT32_MAX.
    const uint64_t product = static_cast<uint64_t>(number) * factor;
    return product > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(product);
}

// Appends a piece whose room the caller has checked, and terminates.
void Append(char *destination, size_t &length, std::string_view piece) {
    if (piece.empty()) return;
    std::memcpy(destination + length, piece.data(), piece.size());
    length += piece.size();
    destination[length] = '\0';
}

} // namespace

// Reads option c of the current level as a byte count. A missing option gives 0, and only an
// option without a value takes defaultNumber. defaultUnit applies when no unit was given; k, m and
// g scale by 1024, 1048576 and 1073741824, and any other unit leaves the number as it is.
// Examples: "-b:4,k" gives 4096, and "-b:2" with defaultUnit m gives 2097152.
uint32_t KloOptionBytes(int c, uint32_t defaultNumber, char defaultUnit) {
    const KloOption *option = KloFindOption(KLO_CURRENT, c);
    uint32_t number = 0;
    char unit = ' ';
    if (option) {
        switch (option->type) {
        case KLO_NOVALUE:
            number = defaultNumber;
            break;
        case KLO_NUMBER:
            number = option->value.number;
            unit = option->unit;
            break;
        case KLO_STRING:
            // A text such as "a0,k": the number is read from the text as far
            // as it goes, the unit letter is the one behind the first comma.
            number = KloParseNumber(option->value.text, 1, &unit);
            break;
        default:
            break;
        }
    }
    if (unit == ' ') unit = defaultUnit;
    switch (Lower(unit)) {
    case 'k':
        return Scale(number, 1024u);
    case 'm':
        return Scale(number, 1048576u);
    case 'g':
        return Scale(number, 1073741824u);
    default:
        return number;
    }
}

// Writes the text, or the number in decimal, cut to size - 1 characters; an option without a value
// writes 0. When the option is missing, destination is returned untouched.
char *KloOptionToText(KloLevel *selector, int c, size_t size, char *destination) {
    const KloOption *option = KloFindOption(selector, c);
    if (!option || !destination || size == 0) return destination;
    if (option->type == KLO_STRING) {
        std::snprintf(destination, size, "%s", option->value.text);
    } else {
        const unsigned long number = option->type == KLO_NUMBER ? option->value.number : 0;
        std::snprintf(destination, size, "%lu", number);
    }
    return destination;
}

// Gives the level from option c: a missing option gives 1, a value-less option 0, and a number
// itself. A text gives a level by its first letter: v or y gives 2, q 0, x 3, m 4, and anything
// else, including an empty text, 1.
int KloOptionLetterLevel(int c) {
    const KloOption *option = KloFindOption(KLO_CURRENT, c);
    if (!option) return 1;
    switch (option->type) {
    case KLO_STRING:
        switch (Lower(option->value.text[0])) {
        case 'v':
        case 'y':
            return 2;
        case 'q':
            return 0;
        case 'x':
            return 3;
        case 'm':
            return 4;
        default:
            return 1;
        }
    case KLO_NUMBER:
        return static_cast<int>(option->value.number);
    default:
        return 0;
    }
}

// Returns the lowercased first letter of a text value, or i for a nonzero number; otherwise q when
// quiet is set, else c. An empty text yields the zero character.
char KloOptionLetter(int c, int quiet) {
    const char fallback = quiet ? 'q' : 'c';
    const KloOption *option = KloFindOption(KLO_CURRENT, c);
    if (!option) return fallback;
    if (option->type == KLO_STRING) return Lower(option->value.text[0]);
    if (option->type == KLO_NUMBER && option->value.number != 0) return 'i';
    return fallback;
}

// Null text counts as on. A text starting with 0, -, n or f is off, and o followed by ff is off,
// so "on" is on and "offset" is off; an empty text is on.
int KloTextIsOn(const char *text) {
    if (!text) return 1;
    switch (Lower(text[0])) {
    case '0':
    case '-':
    case 'n':
    case 'f':
        return 0;
    case 'o':
        return !(Lower(text[1]) == 'f' && Lower(text[2]) == 'f');
    default:
        return 1;
    }
}

// Counts which of the letters are given on the level. With exclusive set, any given letter is a
// conflict; otherwise, more than one is. Returns 1 when there is no conflict. On conflict it
// returns 0, silently when context is null; otherwise it first writes the message to destination,
// which must hold KLO_MESSAGE_SIZE bytes, or prints it when destination is null.
int KloCheckConflicts(KloLevel *selector, int exclusive, const char *letters, const char *context,
                      char *destination) {
    std::string_view set = letters ? letters : "";
    std::array<char, KLO_MESSAGE_SIZE> valid{};
    size_t validCount = 0;
    int given = 0;
    for (const char letter : set) {
        const int c = static_cast<unsigned char>(letter);
        // Characters without an option record are left out of both the count and the list.
        if (c < 32 || c > KLO_LAST_CHAR) continue;
        if (validCount < valid.size()) valid[validCount++] = letter;
        if (KloFindOption(selector, c)) ++given;
    }
    if (exclusive ? given == 0 : given <= 1) return 1;
    if (!context) return 0;

    std::array<char, KLO_MESSAGE_SIZE> list{};
    size_t length = 0;
    for (size_t i = 0; i < validCount && length < list.size() - 1; ++i) {
        // For three letters a, b and c this builds '-a', '-b' or '-c'.
        const char *separator = i == 0 ? "" : (i + 1 == validCount ? " or " : ", ");
        const int written = std::snprintf(list.data() + length, list.size() - length, "%s'-%c'",
                                          separator, valid[i]);
        if (written < 0) break;
        length += static_cast<size_t>(written);
    }
    // A list of more than four letters puts the rest of the sentence on a new line.
    const char *lineBreak = validCount > 4 ? "\n " : "";
    // A message too long for its buffer is cut at 319 characters.
    std::array<char, KLO_MESSAGE_SIZE> message{};
    const int written =
        exclusive
            ? std::snprintf(message.data(), message.size(), "You can't use the %s%s option %s",
                            list.data(), lineBreak, context)
            : std::snprintf(message.data(), message.size(),
                            "You can only use one of the %s%s options at the same time",
                            list.data(), lineBreak);
    const size_t messageLength =
        written < 0 ? 0 : std::min(static_cast<size_t>(written), message.size() - 1);
    message[messageLength] = '\0';
    if (destination) {
        std::memcpy(destination, message.data(), messageLength + 1);
    } else {
        KlPrint("\n* %s!", message.data());
    }
    return 0;
}

// Rebuilds a command line from the arguments starting at first and stopping before end, where end
// 0 or KLO_ALL takes them all; options are appended only when end is KLO_ALL. A first of KLO_ALL
// takes argv[0] alone. Returns nullptr only when the level or destination is missing. Example:
// argv prog and "a b", first 0, end KLO_ALL, and option x with number 4 and unit k give prog "a b"
// -x:4,k.
char *KloBuildCommandLine(KloLevel *selector, uint32_t first, uint32_t end, size_t size,
                          char *destination) {
    const KloLevel *level = KloGetLevel(selector);
    if (!level || !destination) return nullptr;
    if (size == 0) return destination;
    const uint32_t argc = static_cast<uint32_t>(level->argc);
    uint32_t last = (end == 0 || end == KLO_ALL) ? argc : end;
    if (last > argc) last = argc; // never past the stored arguments

    destination[0] = '\0';
    size_t length = 0;
    bool full = false;
    // The first argument is copied without added quotes and cut to size - 1; if it is cut, full
    // stops any further output.
    auto startWith = [&](const char *argument) {
        const std::string_view text(argument);
        length = text.size() < size ? text.size() : size - 1;
        std::memcpy(destination, text.data(), length);
        destination[length] = '\0';
        full = length < text.size();
    };

    if (first < argc) {
        startWith(level->argv[first]);
        for (uint32_t i = first + 1; i < last && !full; ++i) {
            const char *argument = level->argv[i];
            const std::string_view text(argument);
            std::string_view quote;
            // An argument with a blank is put in double quotes, or in single quotes when it holds
            // a double quote.
            if (text.find(' ') != std::string_view::npos) {
                quote = text.find('"') == std::string_view::npos ? "\"" : "'";
            }
            // A blank, the piece, and the terminating zero with one byte to spare.
            if (length + text.size() + 2 * quote.size() + 2 >= size) {
                full = true;
                break;
            }
            Append(destination, length, " ");
            Append(destination, length, quote);
            Append(destination, length, text);
            Append(destination, length, quote);
        }
    } else if (first == KLO_ALL && argc >= 1) {
        startWith(level->argv[0]);
    }

    // Options follow only when end is KLO_ALL and nothing was cut off.
    if (end != KLO_ALL || full) return destination;
    std::array<char, 16> head{};
    std::array<char, 16> tail{};
    // Options come in record order, by character code, each written with its single letter; long
    // names are not written. A value-less option gives -x, a text -x:text with the same quoting
    // rule, and a number -x: followed by its decimal value and ,unit when it has one.
    for (int k = 0; k < KLO_MAX_OPTIONS; ++k) {
        const KloOption &option = level->options[k];
        const char c = static_cast<char>(k + 32);
        std::string_view value;
        const char *quote = "";
        head[0] = '\0';
        tail[0] = '\0';
        switch (option.type) {
        case KLO_NOVALUE:
            std::snprintf(head.data(), head.size(), " -%c", c);
            break;
        case KLO_STRING:
            value = option.value.text;
            if (value.find(' ') != std::string_view::npos) {
                quote = value.find('"') == std::string_view::npos ? "\"" : "'";
            }
            std::snprintf(head.data(), head.size(), " -%c:%s", c, quote);
            break;
        case KLO_NUMBER:
            std::snprintf(head.data(), head.size(), " -%c:%lu", c,
                          static_cast<unsigned long>(option.value.number));
            if (option.unit != ' ') std::snprintf(tail.data(), tail.size(), ",%c", option.unit);
            break;
        default:
            continue;
        }
        const std::string_view q(quote);
        const size_t pieceLength =
            std::strlen(head.data()) + value.size() + q.size() + std::strlen(tail.data());
        // Stops at the first piece that does not fit whole with its terminator, and all later
        // options are dropped too.
        if (length + pieceLength + 1 >= size) break;
        Append(destination, length, head.data());
        Append(destination, length, value);
        Append(destination, length, q);
        Append(destination, length, tail.data());
    }
    return destination;
}

// Copies the level comment into destination, which needs KLO_COMMENT_SIZE bytes. Returns nullptr
// when the level is missing or has no comment.
char *KloGetComment(KloLevel *selector, char *destination) {
    const KloLevel *level = KloGetLevel(selector);
    if (!level || !destination || level->comment[0] == '\0') return nullptr;
    const size_t n = strnlen(level->comment, KLO_COMMENT_SIZE - 1);
    std::memcpy(destination, level->comment, n);
    destination[n] = '\0';
    return destination;
}
