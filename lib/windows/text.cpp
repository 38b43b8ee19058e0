// Characters and screen columns of UTF-8 text. Widths come from the C
// library's tables in a UTF-8 locale taken for this thread only, so the
// program's own locale never changes.
#include "windows/klvtext.h"

#include <clocale>
#include <cwchar>
#include <locale.h>

namespace {

// The code point of a valid UTF-8 sequence at s (at most n bytes) and its
// length in *bytes; -1 when no valid sequence starts there.
int32_t Decode(const unsigned char *s, size_t n, size_t *bytes) {
    const unsigned char c = s[0];
    size_t need;
    int32_t cp;
    if (c < 0x80) {
        *bytes = 1;
        return c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        cp = c & 0x07;
    } else {
        return -1;
    }
    if (n < need) return -1;
    for (size_t i = 1; i < need; i++) {
        if ((s[i] & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are no characters.
    if ((need == 3 && cp < 0x800) || (need == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    *bytes = need;
    return cp;
}

int Width(int32_t cp) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (cp < 0x80) return 1;
    if (utf8 == static_cast<locale_t>(0)) return 1;
    locale_t previous = uselocale(utf8);
    const int width = wcwidth(static_cast<wchar_t>(cp));
    uselocale(previous);
    return width < 0 ? 1 : width;
}

// One code point (or invalid byte) at position: its bytes and width.
struct Unit {
    size_t bytes;
    int width;
};

Unit UnitAt(const char *text, size_t length, size_t position) {
    const auto *s = reinterpret_cast<const unsigned char *>(text) + position;
    size_t bytes = 1;
    const int32_t cp = Decode(s, length - position, &bytes);
    if (cp < 0) return {1, 1};
    return {bytes, Width(cp)};
}

} // namespace

size_t KlvTextCharBytes(const char *text, size_t length, size_t position) {
    if (text == nullptr || position >= length) return 0;
    Unit first = UnitAt(text, length, position);
    size_t end = position + first.bytes;
    // Zero-width characters (combining marks) stay with the character before them.
    while (end < length) {
        Unit next = UnitAt(text, length, end);
        if (next.width != 0 || static_cast<unsigned char>(text[end]) < 0x80) break;
        end += next.bytes;
    }
    return end - position;
}

size_t KlvTextPrevChar(const char *text, size_t length, size_t position) {
    if (text == nullptr || position == 0) return 0;
    if (position > length) position = length;
    // Walk from a point that is surely a boundary: at most 4 bytes back per
    // code point, and combining marks may follow; start from the text's start
    // when the walk back finds no ASCII byte soon.
    size_t start = position;
    size_t steps = 0;
    while (start > 0 && steps < 64) {
        start--;
        steps++;
        if (static_cast<unsigned char>(text[start]) < 0x80) break;
    }
    if (start > 0 && static_cast<unsigned char>(text[start]) >= 0x80) start = 0;
    size_t previous = start;
    size_t at = start;
    while (at < position) {
        previous = at;
        size_t step = KlvTextCharBytes(text, length, at);
        if (step == 0) break;
        at += step;
    }
    return previous;
}

int32_t KlvTextCharColumns(const char *text, size_t length, size_t position) {
    if (text == nullptr || position >= length) return 0;
    Unit first = UnitAt(text, length, position);
    return first.width;
}

int32_t KlvTextColumns(const char *text, size_t from, size_t to) {
    int32_t columns = 0;
    size_t at = from;
    while (at < to) {
        columns += KlvTextCharColumns(text, to, at);
        size_t step = KlvTextCharBytes(text, to, at);
        if (step == 0) break;
        at += step;
    }
    return columns;
}

size_t KlvTextCut(const char *text, size_t length, size_t limit) {
    if (text == nullptr || limit >= length) return length;
    size_t at = 0;
    size_t last = 0;
    while (at <= limit && at < length) {
        last = at;
        size_t step = KlvTextCharBytes(text, length, at);
        if (step == 0) break;
        at += step;
    }
    return at <= limit ? at : last;
}

size_t KlvTextCharCount(const char *text, size_t from, size_t to) {
    size_t count = 0;
    for (size_t at = from; at < to; count++) {
        size_t step = KlvTextCharBytes(text, to, at);
        if (step == 0) break;
        at += step;
    }
    return count;
}

size_t KlvTextCharsBytes(const char *text, size_t length, size_t count) {
    size_t at = 0;
    for (size_t i = 0; i < count && at < length; i++)
        at += KlvTextCharBytes(text, length, at);
    return at;
}
