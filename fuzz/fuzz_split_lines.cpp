// Fuzz target: KlSplitLines with random texts and widths.
//
// Properties:
// - no line is longer than the width (a width of 0 counts as 1) and none holds
//   a line feed; the array is ended by a null entry after exactly count lines;
// - the width returned is the length of the longest line (0 without lines);
// - joined again, the lines give back the whole text: between two lines (and
//   after the last) at most one character was dropped, and it is a blank or a
//   line feed; no text is lost;
// - the lines equal those of a plain reference of the breaking rules (break at
//   the last blank within the width, a word longer than the width cut hard, a
//   break blank dropped unless another blank follows it);
// - KlFreeLines frees the whole array (the leak checker sees what is left).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "output/kldump.h"

namespace {

std::vector<std::string> RefSplit(const std::string &text, size_t width) {
    std::vector<std::string> lines;
    const size_t length = text.size();
    size_t rest = 0;
    while (rest < length) {
        size_t n = 0;
        while (rest + n < length && text[rest + n] != '\n')
            ++n;
        if (n > width) {
            n = width;
            while (n > 0 && text[rest + n] != ' ')
                --n;
            if (n == 0) n = width;
        }
        lines.push_back(text.substr(rest, n));
        rest += n;
        if (rest < length && (text[rest] == '\n' ||
                              (text[rest] == ' ' && !(rest + 1 < length && text[rest + 1] == ' '))))
            ++rest;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    uint32_t width = data.ConsumeBool() ? data.ConsumeIntegralInRange(0u, 100u)
                                        : data.ConsumeIntegral<uint32_t>();
    const uint32_t asked = width;
    const size_t limit = asked == 0 ? 1 : asked;
    std::string text = data.ConsumeRemainingBytesAsString();
    text = text.substr(0, text.find('\0'));
    const std::string input = kfuzz::Show(text) + " width " + std::to_string(asked);

    uint32_t count = 12345;
    char **lines = KlSplitLines(text.c_str(), &width, &count);
    FUZZ_CHECK(lines != nullptr, input);

    const std::vector<std::string> want = RefSplit(text, limit);
    size_t longest = 0;
    // Joined again: each line is the next piece of the text, and what lies
    // between two lines is at most one dropped blank or line feed.
    size_t cursor = 0;
    size_t i = 0;
    for (; lines[i] != nullptr; ++i) {
        const std::string line = lines[i];
        FUZZ_CHECK(line.size() <= limit, "line " + std::to_string(i) + " too long, " + input);
        FUZZ_CHECK(line.find('\n') == std::string::npos, "line feed in a line, " + input);
        FUZZ_CHECK(text.compare(cursor, line.size(), line) == 0,
                   "line " + std::to_string(i) + " " + kfuzz::Show(line) +
                       " is not the next piece of the text, " + input);
        cursor += line.size();
        if (cursor < text.size() &&
            (text[cursor] == '\n' || (text[cursor] == ' ' && text[cursor + 1] != ' ')))
            ++cursor; // the break character
        longest = std::max(longest, line.size());
        FUZZ_CHECK(i < want.size() && want[i] == line,
                   "line " + std::to_string(i) + " " + kfuzz::Show(line) + " reference " +
                       (i < want.size() ? kfuzz::Show(want[i]) : "none") + ", " + input);
    }
    FUZZ_CHECK(cursor == text.size(), "text lost from " + std::to_string(cursor) + ", " + input);
    FUZZ_CHECK(i == want.size(), "lines " + std::to_string(i) + " reference " +
                                     std::to_string(want.size()) + ", " + input);
    FUZZ_CHECK(count == i, "count " + std::to_string(count) + ", " + input);
    FUZZ_CHECK(width == longest, "width " + std::to_string(width) + ", " + input);
    KlFreeLines(lines);

    // Without a count the lines are the same.
    uint32_t again = asked;
    char **second = KlSplitLines(text.c_str(), &again, nullptr);
    FUZZ_CHECK(second != nullptr && again == longest, input);
    KlFreeLines(second);
    return 0;
}
