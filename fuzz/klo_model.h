// A plain model of the option module's item grammar and command-text
// tokeniser, written with standard strings, and the comparison of a parsed
// KloLevel with it. Used by the option-module fuzz targets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "args/klo.h"
#include "fuzz_support.h"

namespace kfuzz {

// Mirrors one KloOption record. The unit starts as a blank, as KloOption's unit does when there is
// none, and text and longName are held as std::string copies, so resetting the record by
// assignment clears them too.
struct ModelOption {
    int type = KLO_NONE;
    char unit = ' ';
    uint32_t number = 0;
    std::string text;
    bool hasLongName = false;
    std::string longName;
};

// options is indexed like KloLevel's records, with index k for option character 32 + k. args holds
// every non-option item in order, the first one included.
struct ModelLevel {
    int optionCount = 0;
    std::array<ModelOption, KLO_MAX_OPTIONS> options{};
    std::vector<std::string> args;
    std::string comment;
};

// The long-name table as the model knows it (codes 123 to 156).
struct ModelNames {
    // Entry e names code KLO_FIRST_LONG + e. The array has 34 places and the last ten stay empty,
    // which ModelAddItem skips, so those codes have no name.
    std::array<std::string, KLO_LAST_CHAR - KLO_FIRST_LONG + 1> names{
        "query",  "menu",   "debug", "test",   "trace", "auto", "entry", "color",
        "scheme", "lines",  "ini",   "config", "style", "keyb", "mouse", "simulate",
        "list",   "screen", "label", "xml",    "url",   "dir",  "file",  "disk",
    };
};

// Folds only A to Z, so all other bytes must match exactly.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// One item stored into a level, as the grammar says. The item ends at its
// first zero byte.
inline int32_t ModelAddItem(ModelLevel &level, std::string_view item, bool anywhere, bool verbatim,
                            const ModelNames &table, uint32_t radixFlags) {
    if (const size_t zero = item.find('\0'); zero != std::string_view::npos)
        item = item.substr(0, zero);
    const size_t n = item.size();
    const size_t a = level.args.size();
    // An item counts as an option only after the first argument is stored. With anywhere false,
    // this holds only while exactly one argument exists, so "-x" after a second argument becomes
    // an argument; a lone "-" or "- x" is always an argument.
    const bool option = n >= 2 && item[0] == '-' && item[1] != ' ' && a > 0 && (a == 1 || anywhere);
    if (!option) {
        if (a >= KLO_MAX_ARGS) return KLO_TOOMANY;
        level.args.push_back(verbatim ? std::string(item) : RefUnquote(item, n));
        return KLO_OK;
    }
    const unsigned c = static_cast<unsigned char>(item[1]);
    // Control bytes below 32 and byte values above 156 have no record, give KLO_BADCHAR and store
    // nothing.
    if (c < 32 || c > KLO_LAST_CHAR) return KLO_BADCHAR;
    size_t record = c - 32;
    size_t v = n;
    std::string_view name;
    // A quote, "+" or "-" right after the letter starts the value at index 2 with no long name, so
    // "-a+" is the number 1 and "-a'x'" a string.
    if (n > 2 && (item[2] == '"' || item[2] == '\'' || item[2] == '+' || item[2] == '-')) {
        v = 2;
    } else {
        // Otherwise the name runs to the first ":" or blank, and the byte after it starts the
        // value. With neither, a trailing "-" is the value, so "-trace-" gives name "trace" and
        // number 0, while "-menu" gives v = n and no value.
        size_t i = item.find_first_of(": ");
        if (i == std::string_view::npos) i = n;
        if (i < n) {
            v = i + 1;
        } else if (n > 2 && item[n - 1] == '-') {
            i = n - 1;
            v = i;
        }
        // A name needs at least two characters: "-x:5" has i = 2, so no name and value "5", while
        // "-menu:x" has i = 5, name "menu" and value at 6.
        if (i > 2) name = item.substr(1, i - 1);
    }
    // A known name moves the record to its code, so "menu" goes to 124 - 32 = 92 and "help" to the
    // "?" record. An unknown name keeps the record of its first letter but is still stored as the
    // long name.
    if (!name.empty()) {
        if (EqualNoCase(name, "help")) {
            record = '?' - 32;
        } else {
            for (size_t e = 0; e < table.names.size(); ++e) {
                if (!table.names[e].empty() && EqualNoCase(name, table.names[e])) {
                    record = KLO_FIRST_LONG + e - 32;
                    break;
                }
            }
        }
    }
    ModelOption &o = level.options[record];
    // A repeated option replaces the earlier record completely, yet the count below still rises,
    // so optionCount counts option items, not distinct records.
    o = ModelOption{};
    if (!name.empty()) {
        o.hasLongName = true;
        // Long names are cut to KLO_LONGNAME_SIZE - 1 = 31 bytes, which fits a terminated 32-byte
        // buffer.
        o.longName = std::string(name.substr(0, KLO_LONGNAME_SIZE - 1));
    }
    const char first = v < n ? item[v] : '\0';
    // Only the value's first byte chooses the type. "+" or "-" give 1 or 0 whatever follows, a
    // digit goes to the reference number parser with unit class 1, and anything else is a string.
    if (first == '\0' || first == ' ') {
        o.type = KLO_NOVALUE;
    } else if (first == '-' || first == '+') {
        o.type = KLO_NUMBER;
        o.number = first == '+' ? 1 : 0;
    } else if (RefIsDigit(first)) {
        o.type = KLO_NUMBER;
        o.number = RefParseNumber(item.substr(v), 1, &o.unit, radixFlags);
    } else {
        o.type = KLO_STRING;
        o.text = verbatim ? std::string(item.substr(v)) : RefUnquote(item.substr(v), n - v);
    }
    level.optionCount++;
    return KLO_OK;
}

// KloNextToken with a blank separator: the start and length of the next item
// of text from pos, or npos at the end. At a ";" the start is the ";" and the
// length is 0 (the caller takes the rest as the comment).
inline size_t ModelNextToken(std::string_view text, size_t &pos, size_t &length) {
    const char separator = ' ';
    while (pos < text.size() && text[pos] == separator)
        ++pos;
    // Blanks are the only bytes skipped; tabs belong to items.
    if (pos >= text.size()) return std::string_view::npos;
    if (text[pos] == ';') {
        length = 0;
        return pos;
    }
    const size_t start = pos;
    // Outside quotes, quote equals the separator, so the first test below both ends an item at a
    // blank and closes an open quote at its matching character.
    char quote = separator;
    bool escaped = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == quote) {
            if (quote == separator) break;
            if (!escaped) quote = separator;
        } else if ((c == '"' || c == '\'') && !escaped && quote == ' ') {
            quote = c;
        } else if (c == '\\' && pos + 1 < text.size() &&
                   (text[pos + 1] == ';' || text[pos + 1] == '"' || text[pos + 1] == '\'')) {
            escaped = true;
            continue;
        } else if (c == ';' && !escaped && quote == separator) {
            break;
        }
        escaped = false;
    }
    length = pos - start;
    return start;
}

// KloParseString into a new model level; returns the parse result.
inline int32_t ModelParseString(ModelLevel &level, std::string_view text, bool anywhere,
                                const ModelNames &table, uint32_t radixFlags) {
    size_t pos = 0;
    size_t length = 0;
    for (;;) {
        const size_t start = ModelNextToken(text, pos, length);
        if (start == std::string_view::npos) return KLO_OK;
        if (text[start] == ';') {
            // The comment is everything after ";", items included, cut to KLO_COMMENT_SIZE - 1 =
            // 319 bytes, and it ends the parse.
            level.comment = std::string(text.substr(start + 1, KLO_COMMENT_SIZE - 1));
            return KLO_OK;
        }
        const int32_t result =
            ModelAddItem(level, text.substr(start, length), anywhere, false, table, radixFlags);
        // The first failing item stops the parse, and the items before it stay in the level.
        if (result != KLO_OK) return result;
    }
}

// Compares a parsed level with the model; stops the run on a difference.
inline void CheckLevel(const KloLevel *level, const ModelLevel &model, const std::string &input) {
    FUZZ_CHECK(level != nullptr, "level missing for " + input);
    FUZZ_CHECK(level->marker == KLO_MARKER, "marker for " + input);
    FUZZ_CHECK(level->argc == static_cast<int32_t>(model.args.size()),
               "argc " + std::to_string(level->argc) + " model " +
                   std::to_string(model.args.size()) + " for " + input);
    for (size_t i = 0; i < model.args.size(); ++i) {
        FUZZ_CHECK(level->argv[i] != nullptr && model.args[i] == level->argv[i],
                   "argv[" + std::to_string(i) + "] " +
                       Show(level->argv[i] ? level->argv[i] : "(null)") + " model " +
                       Show(model.args[i]) + " for " + input);
    }
    FUZZ_CHECK(level->optionCount == model.optionCount,
               "option count " + std::to_string(level->optionCount) + " model " +
                   std::to_string(model.optionCount) + " for " + input);
    // Every one of the KLO_MAX_OPTIONS records is compared, so an option stored under the wrong
    // record shows as a type mismatch at both. Number and unit are compared only for numbers, and
    // text only for strings.
    for (size_t k = 0; k < KLO_MAX_OPTIONS; ++k) {
        const KloOption &o = level->options[k];
        const ModelOption &m = model.options[k];
        const std::string where = "option " + std::to_string(k + 32) + " for " + input;
        FUZZ_CHECK(o.type == m.type,
                   where + ": type " + std::to_string(o.type) + " model " + std::to_string(m.type));
        FUZZ_CHECK((o.longName != nullptr) == m.hasLongName, where + ": long name presence");
        if (m.hasLongName)
            FUZZ_CHECK(m.longName == o.longName,
                       where + ": long name " + Show(o.longName) + " model " + Show(m.longName));
        if (m.type == KLO_NUMBER) {
            FUZZ_CHECK(o.value.number == m.number, where + ": number " +
                                                       std::to_string(o.value.number) + " model " +
                                                       std::to_string(m.number));
            FUZZ_CHECK(o.unit == m.unit, where + ": unit " + Show(std::string(1, o.unit)) +
                                             " model " + Show(std::string(1, m.unit)));
        }
        if (m.type == KLO_STRING) {
            FUZZ_CHECK(o.value.text != nullptr && m.text == o.value.text,
                       where + ": text " + Show(o.value.text ? o.value.text : "(null)") +
                           " model " + Show(m.text));
        }
    }
    // level->comment is compared as a terminated C string, so bytes after its first zero are not
    // compared.
    FUZZ_CHECK(model.comment == level->comment, "comment " + Show(level->comment) + " model " +
                                                    Show(model.comment) + " for " + input);
}

} // namespace kfuzz
