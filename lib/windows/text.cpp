// Characters and screen columns of UTF-8 text, decoded and measured as the
// screen shows them (console/klterm.h), so that the controls that edit text
// and the screen agree on every column.
#include "windows/klvtext.h"

#include "console/klinput.h"
#include "console/klterm.h"
#include "console/kltext.h"

namespace {

// One code point (or invalid byte) at position: its bytes and width.
struct Unit {
    size_t bytes;
    int width;
};

Unit UnitAt(const char *text, size_t length, size_t position) {
    const auto *s = reinterpret_cast<const uint8_t *>(text) + position;
    if (s[0] < 0x80) return {1, 1};
    size_t bytes = 1;
    const char32_t ch = klcon::DecodeUtf8(s, length - position, bytes);
    if (ch == klcon::kInvalid || ch == klcon::kIncomplete) return {1, 1};
    const int width = klcon::CharWidth(ch);
    // A C1 control character shows as the glyphs of its bytes, one column each.
    if (width < 0) return {1, 1};
    return {bytes, width};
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

size_t KlvKeyText(uint32_t key, char *out) {
    out[0] = 0;
    const uint32_t ch = KlKeyCharacter(key);
    if (ch < 0x20 || ch == 0x7F) return 0;
    size_t used = 0;
    if (KlAppendUtf8(out, 5, &used, ch) != 0) {
        out[0] = 0;
        return 0;
    }
    return used;
}
