// Fuzz target: KlWildcardMatch and KlWildcardLiterals.
//
// The input is a pattern and a name separated by the first zero byte.
// Properties:
// - the answer is 0 or -1 and equals a dynamic-programming model of "*" (any
//   run, also empty), "?" (any one byte) and literal bytes compared with a to
//   z folded to A to Z;
// - on ASCII texts without "[" and "\", after folding, it equals fnmatch
//   without flags (the C library's matcher);
// - a pattern always matches itself when it holds no "*" or "?"; "*" matches
//   everything;
// - KlWildcardLiterals counts the bytes that are neither "*" nor "?".
// Long texts must not take long: libFuzzer's time-out catches any blow-up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fnmatch.h>

#include "fsutil/klpath.h"
#include "fuzz_support.h"

namespace {

char Fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string FoldAll(std::string text) {
    for (char &c : text)
        c = Fold(c);
    return text;
}

bool Model(const std::string &name, const std::string &pattern) {
    // reach[j]: the pattern read so far matches the first j bytes of the name.
    std::vector<char> reach(name.size() + 1, 0);
    reach[0] = 1;
    for (const char p : pattern) {
        std::vector<char> next(name.size() + 1, 0);
        if (p == '*') {
            char any = 0;
            for (size_t j = 0; j <= name.size(); j++) {
                any = static_cast<char>(any | reach[j]);
                next[j] = any;
            }
        } else {
            for (size_t j = 0; j < name.size(); j++)
                if (reach[j] && (p == '?' || Fold(p) == Fold(name[j]))) next[j + 1] = 1;
        }
        reach.swap(next);
    }
    return reach[name.size()] != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const std::string input(reinterpret_cast<const char *>(bytes), size);
    const size_t zero = input.find('\0');
    const std::string pattern =
        zero == std::string::npos ? input.substr(0, size / 2) : input.substr(0, zero);
    std::string name = zero == std::string::npos ? input.substr(size / 2) : input.substr(zero + 1);
    name = name.substr(0, name.find('\0'));
    const std::string shown = "pattern " + kfuzz::Show(pattern) + " name " + kfuzz::Show(name);

    const int32_t result = KlWildcardMatch(name.c_str(), pattern.c_str());
    FUZZ_CHECK(result == 0 || result == -1, shown);
    FUZZ_CHECK((result == 0) == Model(name, pattern), shown);

    const std::string foldedName = FoldAll(name);
    const std::string foldedPattern = FoldAll(pattern);
    auto plain = [](const std::string &text) {
        for (const char c : text)
            if (c == '[' || c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
        return true;
    };
    if (plain(foldedName) && plain(foldedPattern)) {
        const bool reference = fnmatch(foldedPattern.c_str(), foldedName.c_str(), 0) == 0;
        FUZZ_CHECK((result == 0) == reference, shown);
    }

    int32_t literals = 0;
    for (const char c : pattern)
        if (c != '*' && c != '?') literals++;
    FUZZ_CHECK(KlWildcardLiterals(pattern.c_str()) == literals, shown);
    if (literals == static_cast<int32_t>(pattern.size()))
        FUZZ_CHECK(KlWildcardMatch(pattern.c_str(), pattern.c_str()) == 0, shown);
    FUZZ_CHECK(KlWildcardMatch(name.c_str(), "*") == 0, shown);
    return 0;
}
