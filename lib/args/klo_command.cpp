// Option module: command texts typed at run time, cut into items and parsed
// into further levels.
#include "args/klo.h"

#include "output/kltrace.h"

#include <climits>
#include <cstring>

namespace {

// True for the characters a preceding backslash escapes: the comment mark and both quote
// characters. A backslash before anything else stays an ordinary character.
bool EndsEscape(char c) {
    return c == ';' || c == '"' || c == '\'';
}

// Clamps a size_t length to int for KloAddItem, so a text longer than INT_MAX is passed as INT_MAX
// characters.
int ItemLength(size_t length) {
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

} // namespace

// Returns the start of the next item and moves *cursor to the character that ended it, so repeated
// calls walk the text. Leading separators are skipped, and nullptr means no item is left. Example
// with a blank separator: for -t:"a b";c the item is -t:"a b", because that blank lies inside
// quotes, and the cursor stops on the ';'.
const char *KloNextToken(const char **cursor, char separator, size_t *length) {
    if (!cursor || !*cursor) return nullptr;
    const char *p = *cursor;
    while (*p != '\0' && *p == separator)
        ++p;
    if (*p == '\0') return nullptr;
    if (*p == ';') return p; // the caller takes the rest as the comment

    const char *start = p;
    char quote = separator; // the separator stands for "not inside quotes"
    bool escaped = false;
    for (; *p != '\0'; ++p) {
        const char c = *p;
        // Outside quotes, quote equals the separator, so meeting it ends the item. Inside quotes,
        // only an unescaped matching quote closes them.
        if (c == quote) {
            if (quote == separator) break;
            if (!escaped) quote = separator;
        } else if ((c == '"' || c == '\'') && !escaped && quote == separator) {
            quote = c;
        } else if (c == '\\' && EndsEscape(p[1])) {
            // The backslash marks only the next character as escaped; continue skips the reset at
            // the end of the loop.
            escaped = true;
            continue;
        } else if (c == ';' && !escaped && quote == separator) {
            break;
        }
        escaped = false;
    }
    *cursor = p;
    if (length) *length = static_cast<size_t>(p - start);
    return start;
}

// Pushes a new level before parsing, so the level exists and is reported through out even when an
// item fails. Parsing stops at the first error, and the rest of the text is dropped.
int32_t KloParseString(const char *text, int anywhere, KloLevel **out) {
    KloLevel *level = nullptr;
    const int32_t pushed = KloPushLevel(&level);
    if (out) *out = level;
    if (pushed != KLO_OK) return pushed;

    int32_t result = KLO_OK;
    const char *cursor = text;
    size_t length = 0;
    while (const char *item = KloNextToken(&cursor, ' ', &length)) {
        // A comment ends the text, and only the first KLO_COMMENT_SIZE - 1 characters after the
        // ';' are kept.
        if (*item == ';') {
            const size_t n = strnlen(item + 1, KLO_COMMENT_SIZE - 1);
            std::memcpy(level->comment, item + 1, n);
            level->comment[n] = '\0';
            break;
        }
        result = KloAddItem(item, ItemLength(length), anywhere, 0, level);
        if (result != KLO_OK) break;
    }
    KL_TRACE_STATEMENT(30, KloDumpLevels(0));
    return result;
}

int32_t KloAddString(KloLevel *selector, const char *item) {
    KloLevel *level = KloGetLevel(selector);
    if (!level) return KLO_NOLEVEL;
    // A null item is treated as an empty text. Anywhere is 1 here, so an option item is recognised
    // even after earlier arguments.
    const char *text = item ? item : "";
    const int32_t result = KloAddItem(text, ItemLength(std::strlen(text)), 1, 0, level);
    KL_TRACE_STATEMENT(30, KloDumpLevels(0));
    return result;
}

// Only the current level is freed (all is 0); the text is then parsed into a new level that takes
// its place.
int32_t KloReplaceCurrent(const char *text) {
    KloPopLevels(0);
    return KloParseString(text, 1, nullptr);
}
