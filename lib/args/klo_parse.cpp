// Option module: parsing of command lines into levels, the level stack, long
// option names and the basic queries.
#include "args/klo.h"

#include "console/klanchor.h"
#include "output/klprint.h"
#include "output/kltrace.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr int kLongNameCount = KLO_LAST_CHAR - KLO_FIRST_LONG + 1; // 34
constexpr size_t kLongNameMax = KLO_LONGNAME_SIZE - 1;             // 31 characters

// The levels form a stack linked through previous: currentLevel is the top and firstLevel the
// bottom, and both are null while the stack is empty.
KloLevel *currentLevel = nullptr;
KloLevel *firstLevel = nullptr;

// Entry e holds the long name of the option whose code is KLO_FIRST_LONG + e. Entries beyond the
// listed names start empty, are skipped by LongNameRecord and can be filled through KloLongName.
std::array<std::array<char, KLO_LONGNAME_SIZE>, kLongNameCount> longNames = {{
    {"query"},  {"menu"},   {"debug"}, {"test"},   {"trace"}, {"auto"}, {"entry"}, {"color"},
    {"scheme"}, {"lines"},  {"ini"},   {"config"}, {"style"}, {"keyb"}, {"mouse"}, {"simulate"},
    {"list"},   {"screen"}, {"label"}, {"xml"},    {"url"},   {"dir"},  {"file"},  {"disk"},
}};

// Lets a unique_ptr release a buffer from calloc, so the work copy in KloAddItem is freed on every
// return path.
struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};
using CText = std::unique_ptr<char, FreeDeleter>;

// calloc zeroes the buffer, so copying n bytes into n + 1 bytes leaves the text terminated without
// a separate store.
char *AllocText(size_t bytes) {
    return static_cast<char *>(std::calloc(bytes, 1));
}

// Folds ASCII letters only, with no dependence on the locale.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Letters map to 10 to 35 and anything else to 99, so a character that is no digit of the base
// ends ConvertDigits. For example, 'z' in base 16 gives 35 and stops the conversion.
unsigned DigitValue(char c) {
    if (IsDigit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
    return 99;
}

// Converts digits of the base as far as they go; a value beyond 32 bits
// stays at all bits set.
uint32_t ConvertDigits(const char *p, unsigned base) {
    uint64_t value = 0;
    for (; *p; ++p) {
        const unsigned d = DigitValue(*p);
        if (d >= base) break;
        // Clamping at every step keeps value at most UINT32_MAX, so value * base + d never
        // overflows 64 bits. Example: "12z" in base 10 stops at 'z' and gives 12.
        value = std::min<uint64_t>(value * base + d, UINT32_MAX);
    }
    return static_cast<uint32_t>(value);
}

// Frees a text value and returns the record to "not given".
void ClearValue(KloOption &option) {
    if (option.type == KLO_STRING) std::free(option.value.text);
    option.value.raw = 0;
    option.type = KLO_NONE;
    option.unit = ' ';
}

// Frees every option text and long name, then the stored arguments up to argc (bounded by
// KLO_MAX_ARGS), then the level itself. The marker is cleared first, so the record no longer
// carries KLO_MARKER.
void FreeLevel(KloLevel *level) {
    for (KloOption &option : level->options) {
        ClearValue(option);
        std::free(option.longName);
        option.longName = nullptr;
    }
    for (int i = 0; i < level->argc && i < KLO_MAX_ARGS; ++i) {
        std::free(level->argv[i]);
        level->argv[i] = nullptr;
    }
    level->marker = 0;
    std::free(level);
}

// Record index of a long option name, or -1 when the name is not known.
int LongNameRecord(std::string_view name) {
    // The name "help" is an extra alias for the '?' record. Records are indexed by character code
    // minus 32, so "Debug" matches "debug" at e = 2 and yields KLO_FIRST_LONG + 2 - 32, since case
    // is ignored.
    if (EqualNoCase(name, "help")) return '?' - 32;
    for (int e = 0; e < kLongNameCount; ++e) {
        const char *entry = longNames[static_cast<size_t>(e)].data();
        if (entry[0] != '\0' && EqualNoCase(name, entry)) return KLO_FIRST_LONG + e - 32;
    }
    return -1;
}

// Only the KLO_FIRST selector itself gets the word Switch; a pointer to that same level is
// labelled Option.
const char *SwitchOrOption(KloLevel *selector) {
    return selector == KLO_FIRST ? "Switch" : "Option";
}

} // namespace

// calloc zeroes every option record and the counts, and units are set to a blank to match
// ClearValue. The new level goes on top, and a level pushed onto an empty stack also becomes
// firstLevel. *out receives the pointer even when it is null.
int32_t KloPushLevel(KloLevel **out) {
    auto *level = static_cast<KloLevel *>(std::calloc(1, sizeof(KloLevel)));
    if (out) *out = level;
    if (!level) return KLO_NOMEMORY;
    level->marker = KLO_MARKER;
    for (KloOption &option : level->options)
        option.unit = ' ';
    level->previous = currentLevel;
    currentLevel = level;
    if (!firstLevel) firstLevel = level;
    return KLO_OK;
}

// With all zero only the top level is popped; otherwise the loop runs until the stack is empty.
// Returns 1 while levels remain, and popping an empty stack does nothing.
int KloPopLevels(int all) {
    do {
        KloLevel *level = currentLevel;
        if (!level) break;
        currentLevel = level->previous;
        if (!currentLevel) firstLevel = nullptr;
        FreeLevel(level);
    } while (all);
    return currentLevel != nullptr;
}

// Resolves KLO_FIRST, KLO_CURRENT and KLO_PREVIOUS to stack positions; any other value must be a
// level now on the stack. A level without KLO_MARKER also yields nullptr.
KloLevel *KloGetLevel(KloLevel *selector) {
    KloLevel *level = nullptr;
    if (selector == KLO_FIRST) {
        level = firstLevel;
    } else if (selector == KLO_CURRENT) {
        level = currentLevel;
    } else if (selector == KLO_PREVIOUS) {
        level = currentLevel ? currentLevel->previous : nullptr;
    } else {
        // A pointer is accepted only while it is on the stack, so that a level
        // that was popped is never read.
        for (KloLevel *l = currentLevel; l; l = l->previous) {
            if (l == selector) {
                level = l;
                break;
            }
        }
    }
    return (level && level->marker == KLO_MARKER) ? level : nullptr;
}

// Codes outside KLO_FIRST_LONG to KLO_LAST_CHAR have no entry. Given a name, the entry is
// overwritten with at most kLongNameMax characters and zero-filled, so an empty name switches the
// entry off for LongNameRecord. The returned pointer points into the static table and reflects
// later changes.
const char *KloLongName(int code, const char *name) {
    if (code < KLO_FIRST_LONG || code > KLO_LAST_CHAR) return nullptr;
    char *entry = longNames[static_cast<size_t>(code - KLO_FIRST_LONG)].data();
    if (name) {
        const size_t n = strnlen(name, kLongNameMax);
        std::memcpy(entry, name, n);
        std::memset(entry + n, 0, KLO_LONGNAME_SIZE - n);
    }
    return entry;
}

// Copies at most count characters, dropping one level of quotes and the backslash of an escape,
// and stops at an unquoted blank; destination needs count + 1 bytes. Examples: "a b"c gives a bc,
// "a\"b" gives a"b, and it\'s gives it's.
char *KloCopyUnquoted(char *destination, const char *source, size_t count) {
    if (!destination || !source) return destination;
    char quote = ' ';
    bool escaped = false;
    size_t out = 0;
    for (size_t i = 0; i < count && source[i] != '\0'; ++i) {
        const char c = source[i];
        if (c == quote) {
            if (quote == ' ') break; // an unquoted blank ends the text
            // An escaped quote equal to the open one is kept as a character instead of closing the
            // quotes.
            if (escaped) {
                destination[out++] = c;
            } else {
                quote = ' ';
            }
        } else if ((c == '"' || c == '\'') && !escaped && quote == ' ') {
            quote = c;
        } else if (c == '\\' && i + 1 < count &&
                   (source[i + 1] == ';' || source[i + 1] == '"' || source[i + 1] == '\'')) {
            escaped = true;
            continue;
        } else {
            destination[out++] = c;
        }
        escaped = false;
    }
    destination[out] = '\0';
    return destination;
}

// Reads only up to a comma, so a unit such as ",k" is ignored, and a 0x prefix is skipped. Null or
// empty text counts as hex.
int KloIsHexText(const char *text) {
    if (!text) return 1;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    for (; *text && *text != ','; ++text) {
        if (!IsHexDigit(*text)) return 0;
    }
    return 1;
}

// Works like KloIsHexText but for decimal digits, with an optional 0t or 0n prefix. For example,
// "1f" gives 0 here and 1 there.
int KloIsDecimalText(const char *text) {
    if (!text) return 1;
    if (text[0] == '0' && (text[1] == 't' || text[1] == 'T' || text[1] == 'n' || text[1] == 'N')) {
        text += 2;
    }
    for (; *text && *text != ','; ++text) {
        if (!IsDigit(*text)) return 0;
    }
    return 1;
}

// KloParseNumber tests these flags against its unit class: 1 as KloAddItem and KloOptionBytes pass
// it, 2 for a unit s, and 4 for any other unit.
void KloSetRadixFlags(uint32_t flags) {
    KlvAnchor.radixFlags = flags;
}

uint32_t KloGetRadixFlags(void) {
    return KlvAnchor.radixFlags;
}

// A unit is looked for only when outUnit is given: it is the character after the first comma, when
// no blank comes before that comma. A unit s selects class 2, any other unit class 4. A prefix 0x,
// 0o, 0t or 0n fixes the base; otherwise the text is hex when it holds hex letters or the class
// flag is set. Examples: "1f" gives 31, "10" gives 10 (or 16 with the flag set), and "017" gives
// 17.
uint32_t KloParseNumber(const char *text, int unitClass, char *outUnit) {
    if (outUnit) *outUnit = ' ';
    if (!text) return 0;
    if (outUnit) {
        const char *stop = text + std::strcspn(text, ", ");
        // A comma with nothing (or a blank) behind it names no unit.
        if (*stop == ',' && stop > text && stop[1] != '\0' && stop[1] != ' ') {
            *outUnit = stop[1];
            unitClass = (stop[1] == 's' || stop[1] == 'S') ? 2 : 4;
        }
    }
    if (text[0] == '0') {
        switch (text[1]) {
        case 'x':
        case 'X':
            return ConvertDigits(text + 2, 16);
        case 'o':
        case 'O':
            return ConvertDigits(text + 2, 8);
        case 't':
        case 'T':
        case 'n':
        case 'N':
            return ConvertDigits(text + 2, 10);
        default:
            break;
        }
    }
    const bool hex = (KloIsHexText(text) && !KloIsDecimalText(text)) ||
                     (KlvAnchor.radixFlags & static_cast<uint32_t>(unitClass)) != 0;
    return ConvertDigits(text, hex ? 16 : 10);
}

// Adds one item to the level, either as an option record or as the next argument. Returns KLO_OK
// or the first error; a long name that cannot be stored still leaves the option set.
int32_t KloAddItem(const char *item, int length, int anywhere, int verbatim, KloLevel *level) {
    KloLevel *l = KloGetLevel(level);
    if (!l) return KLO_NOLEVEL;
    if (!item) item = "";
    // The item ends after length characters or at a zero byte; everything
    // below works on a terminated copy and never looks past it.
    const size_t n = length > 0 ? strnlen(item, static_cast<size_t>(length)) : 0;
    CText copy(AllocText(n + 1));
    if (!copy) return KLO_NOMEMORY;
    char *work = copy.get();
    std::memcpy(work, item, n);

    const int a = l->argc;
    // An item counts as an option only once argv[0] is stored and, unless anywhere is set, only
    // while no other argument follows argv[0]. So the first item is always an argument, and with
    // anywhere 0 a "-x" after "file" becomes an argument.
    const bool isOption =
        n >= 2 && work[0] == '-' && work[1] != ' ' && a > 0 && (a == 1 || anywhere);
    if (isOption) {
        const unsigned c = static_cast<unsigned char>(work[1]);
        // Characters below a blank or above KLO_LAST_CHAR have no record; CText frees the work
        // copy on this return.
        if (c < 32 || c > KLO_LAST_CHAR) return KLO_BADCHAR;
        int k = static_cast<int>(c) - 32;
        size_t v = n;
        size_t nameLength = 0;
        // A quote, + or - directly after the letter starts the value at once: "-x+" sets 1 and
        // "-x-" sets 0.
        if (n > 2 && (work[2] == '"' || work[2] == '\'' || work[2] == '+' || work[2] == '-')) {
            v = 2;
        } else {
            // Otherwise, the text up to the first ':' or blank is a name when it is longer than
            // one letter: "-debug:5" gives the name debug with value 5, while "-d:5" gives only
            // the letter. Without such a separator, a trailing - is the value ("-trace-" sets
            // trace to 0). If there is no trailing - either, there is no value, so "-x5" is read
            // as the name x5 with no value.
            size_t i = 1;
            while (i < n && work[i] != ':' && work[i] != ' ')
                ++i;
            if (i < n) {
                v = i + 1;
            } else if (n > 2 && work[n - 1] == '-') {
                i = n - 1;
                v = i;
            }
            if (i > 2) nameLength = i - 1;
        }
        const std::string_view name(work + 1, nameLength);
        if (nameLength > 0) {
            // A name not in the table leaves the record of the letter after the dash, though the
            // name is still stored in longName.
            const int record = LongNameRecord(name);
            if (record >= 0) k = record;
        }

        int32_t result = KLO_OK;
        KloOption &option = l->options[k];
        // The record is reset, so a repeated option replaces the earlier value and name.
        std::free(option.longName);
        option.longName = nullptr;
        if (nameLength > 0) {
            // Names are cut to kLongNameMax characters, and AllocText zeroes the byte after them.
            const size_t kept = nameLength < kLongNameMax ? nameLength : kLongNameMax;
            option.longName = AllocText(kept + 1);
            if (option.longName) {
                std::memcpy(option.longName, name.data(), kept);
            } else {
                result = KLO_NOMEMORY;
            }
        }
        ClearValue(option);
        option.type = KLO_NUMBER;
        option.unit = ' ';
        // first is the character where the value starts, or zero when v lies at the end of the
        // item.
        const char first = v < n ? work[v] : '\0';
        if (first == '\0' || first == ' ') {
            option.type = KLO_NOVALUE;
        } else if (first == '-') {
            option.value.number = 0;
        } else if (first == '+') {
            option.value.number = 1;
        } else if (IsDigit(first)) {
            // Digits make a number with unit class 1, so a value such as "4,k" stores 4 with unit
            // k.
            option.value.number = KloParseNumber(work + v, 1, &option.unit);
        } else {
            // Any other start makes a text of at most n - v characters, with quotes removed unless
            // verbatim is set.
            char *text = AllocText(n - v + 1);
            if (text) {
                if (verbatim) {
                    std::memcpy(text, work + v, n - v);
                } else {
                    KloCopyUnquoted(text, work + v, n - v);
                }
                option.type = KLO_STRING;
                option.value.text = text;
            } else {
                // The option stays given, but without a text value.
                option.type = KLO_NOVALUE;
                result = KLO_NOMEMORY;
            }
        }
        // optionCount counts option items, so an option given twice counts twice although only one
        // record holds it.
        l->optionCount++;
        KL_TRACE(30, "KLO option -%c from '%s': type %u\n", static_cast<char>(k + 32), work,
                 static_cast<unsigned>(option.type));
        return result;
    }

    // An argument is stored only while argc is below KLO_MAX_ARGS, and its quotes are removed
    // unless verbatim is set.
    if (a >= KLO_MAX_ARGS) return KLO_TOOMANY;
    char *text = AllocText(n + 1);
    if (!text) return KLO_NOMEMORY;
    if (verbatim) {
        std::memcpy(text, work, n);
    } else {
        KloCopyUnquoted(text, work, n);
    }
    l->argv[a] = text;
    l->argc = a + 1;
    KL_TRACE(30, "KLO argv[%d] = '%s'\n", a, text);
    return KLO_OK;
}

// Pushes a new level and adds the argv items verbatim, with progName standing in for argv[0] when
// given. A null entry ends the list, and on the first error the level stays pushed with the items
// added so far.
int32_t KloParseArgv(int argc, char **argv, const char *progName, int anywhere, KloLevel **out) {
    KloLevel *level = nullptr;
    const int32_t pushed = KloPushLevel(&level);
    if (out) *out = level;
    if (pushed != KLO_OK) return pushed;
    for (int i = 0; i < argc && argv; ++i) {
        const char *item = (i == 0 && progName) ? progName : argv[i];
        if (!item) break;
        const int32_t result =
            KloAddItem(item, static_cast<int>(strnlen(item, INT32_MAX)), anywhere, 1, level);
        if (result != KLO_OK) return result;
    }
    return KLO_OK;
}

// Returns the record of character c on the selected level, or nullptr when the level is not found,
// c lies outside 32 to KLO_LAST_CHAR, or the option was not given.
KloOption *KloFindOption(KloLevel *selector, int c) {
    KloLevel *level = KloGetLevel(selector);
    if (!level || c < 32 || c > KLO_LAST_CHAR) return nullptr;
    KloOption *option = &level->options[c - 32];
    return option->type == KLO_NONE ? nullptr : option;
}

// An option without a value counts as on, a number when it is nonzero, and a text unless it equals
// NO, N, 0, OFF or FALSE in any case; "offline" is therefore on.
int KloOptionOn(KloLevel *selector, int c) {
    const KloOption *option = KloFindOption(selector, c);
    if (!option) return 0;
    switch (option->type) {
    case KLO_NOVALUE:
        return 1;
    case KLO_NUMBER:
        return option->value.number != 0;
    case KLO_STRING:
        for (const char *off : {"NO", "N", "0", "OFF", "FALSE"}) {
            if (EqualNoCase(option->value.text, off)) return 0;
        }
        return 1;
    default:
        return 0;
    }
}

// Returns the option text, or defaultText when the option is missing or has no text. In the second
// case, a non-null label also prints a notice.
const char *KloOptionText(KloLevel *selector, int c, const char *label, const char *defaultText) {
    const KloOption *option = KloFindOption(selector, c);
    if (!option) return defaultText;
    if (option->type == KLO_STRING) return option->value.text;
    if (label) {
        KlPrint("\n%s %s: %s'-%c'%s has no STRING value, using default: '%s'\n",
                SwitchOrOption(selector), label, KlColourEscape[0x0B], c, KL_RESET,
                defaultText ? defaultText : "");
    }
    return defaultText;
}

// Works like KloOptionText for numbers: a value-less or text option yields defaultNumber, with a
// notice when a label is given.
uint32_t KloOptionNumber(KloLevel *selector, int c, const char *label, uint32_t defaultNumber) {
    const KloOption *option = KloFindOption(selector, c);
    if (!option) return defaultNumber;
    if (option->type == KLO_NUMBER) return option->value.number;
    if (label) {
        KlPrint("\n%s %s: %s'-%c'%s has no NUMBER value, using default: 0x%8.8lx = %lu\n",
                SwitchOrOption(selector), label, KlColourEscape[0x0B], c, KL_RESET,
                static_cast<unsigned long>(defaultNumber),
                static_cast<unsigned long>(defaultNumber));
    }
    return defaultNumber;
}

// Returns an empty text rather than nullptr for any index outside 0 to argc - 1, or when the level
// is not found.
const char *KloArgument(KloLevel *selector, int index) {
    const KloLevel *level = KloGetLevel(selector);
    if (!level || index < 0 || index >= level->argc || !level->argv[index]) return "";
    return level->argv[index];
}

int KloArgumentCount(KloLevel *selector) {
    const KloLevel *level = KloGetLevel(selector);
    return level ? level->argc : 0;
}

int KloOptionCount(KloLevel *selector) {
    const KloLevel *level = KloGetLevel(selector);
    return level ? level->optionCount : 0;
}

// Prints the current level as number 0 and, when all is set, every level below it with rising
// numbers.
void KloDumpLevels(int all) {
    unsigned long number = 0;
    for (const KloLevel *level = currentLevel; level; level = level->previous, ++number) {
        KlPrint("\nKLO level: %lu  nr of options: %d  nr of arguments: %d\n", number,
                level->optionCount, level->argc);
        if (level->comment[0] != '\0') KlPrint(" Comment : '%s'\n", level->comment);
        for (int k = 0; k < KLO_MAX_OPTIONS; ++k) {
            const KloOption &option = level->options[k];
            const int c = k + 32;
            switch (option.type) {
            case KLO_NOVALUE:
                KlPrint(" opt. -%c : no value\n", c);
                break;
            case KLO_STRING:
                KlPrint(" opt. -%c : '%s'\n", c, option.value.text);
                break;
            case KLO_NUMBER:
                // The blank flag of "% -10lu" does nothing for an unsigned
                // conversion; "%-10lu" prints the same.
                KlPrint(" opt. -%c : %-10lu = %8.8lx  Unit: '%c'\n", c,
                        static_cast<unsigned long>(option.value.number),
                        static_cast<unsigned long>(option.value.number), option.unit);
                break;
            default:
                break;
            }
        }
        for (int i = 0; i < level->argc; ++i) {
            KlPrint(" argv[%2hu]: '%s'\n", static_cast<unsigned short>(i), level->argv[i]);
        }
        KlPrint(" argc    : %2hu\n", static_cast<unsigned short>(level->argc));
        if (!all) break;
    }
    KlPrint("\n");
}
