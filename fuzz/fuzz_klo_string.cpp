// Fuzz target: command texts parsed at run time (KloParseString,
// KloReplaceCurrent, KloAddString, KloNextToken).
//
// Properties:
// - KloNextToken cuts a text exactly as the tokeniser rules say (quotes and
//   escapes kept in the token, a ";" outside quotes ends it), every token lies
//   inside the text and the cursor only moves forward;
// - every level on the stack holds what the model of tokeniser plus item
//   grammar says (quotes and escapes removed, the comment behind ";" cut to
//   319 characters), after any sequence of parses, replacements and additions;
// - KloGetComment copies the comment, or returns none for an empty one;
// - popping all levels empties the stack.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "args/klo.h"
#include "fuzz_support.h"
#include "klo_model.h"
#include "output/kltrace.h"

namespace {

// The stack from the current level down, compared with the model (top last).
void CheckStack(const std::vector<kfuzz::ModelLevel> &stack, const std::string &input) {
    const KloLevel *level = KloGetLevel(KLO_CURRENT);
    for (size_t i = stack.size(); i-- > 0;) {
        kfuzz::CheckLevel(level, stack[i], input + " (level " + std::to_string(i) + ")");
        char comment[KLO_COMMENT_SIZE];
        const char *got = KloGetComment(const_cast<KloLevel *>(level), comment);
        if (stack[i].comment.empty())
            FUZZ_CHECK(got == nullptr, input);
        else
            FUZZ_CHECK(got == comment && stack[i].comment == comment, input);
        level = level->previous;
    }
    FUZZ_CHECK(level == nullptr, "more levels than the model, " + input);
    if (!stack.empty())
        FUZZ_CHECK(KloGetLevel(KLO_FIRST) != nullptr && KloGetLevel(KLO_FIRST)->previous == nullptr,
                   input);
}

// Every token from KloNextToken against the model tokeniser.
void CheckTokens(const std::string &text, const std::string &input) {
    const char *cursor = text.c_str();
    size_t pos = 0;
    for (int guard = 0; guard <= static_cast<int>(text.size()) + 1; ++guard) {
        size_t length = 12345;
        size_t modelLength = 0;
        const char *before = cursor;
        const char *token = KloNextToken(&cursor, ' ', &length);
        const size_t start = kfuzz::ModelNextToken(text, pos, modelLength);
        if (start == std::string::npos) {
            FUZZ_CHECK(token == nullptr, "token past the end, " + input);
            return;
        }
        FUZZ_CHECK(token == text.c_str() + start,
                   "token start " + std::to_string(token ? token - text.c_str() : -1) + " model " +
                       std::to_string(start) + ", " + input);
        if (*token == ';') {
            FUZZ_CHECK(cursor == before && length == 12345, "comment moved the cursor, " + input);
            return;
        }
        FUZZ_CHECK(length == modelLength && cursor == token + length && cursor >= before,
                   "token length " + std::to_string(length) + " model " +
                       std::to_string(modelLength) + ", " + input);
        FUZZ_CHECK(static_cast<size_t>(cursor - text.c_str()) <= text.size(), input);
    }
    FUZZ_CHECK(false, "tokeniser does not end, " + input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    kfuzz::PrintCapture capture;
    const kfuzz::ModelNames table;
    const uint32_t radixFlags = data.ConsumeIntegralInRange(0u, 7u);
    KloSetRadixFlags(radixFlags);
    KlTraceLevel = data.ConsumeBool() ? 30 : 0; // the dumps of the parse entry points

    std::vector<kfuzz::ModelLevel> stack;
    std::string input;
    const int steps = data.ConsumeIntegralInRange(1, 5);
    for (int step = 0; step < steps && data.remaining_bytes() > 0; ++step) {
        const int operation = data.ConsumeIntegralInRange(0, 3);
        const bool anywhere = data.ConsumeBool();
        std::string text = data.ConsumeRandomLengthString(600);
        text = text.substr(0, text.find('\0'));
        CheckTokens(text, kfuzz::Show(text));

        int32_t result = 0;
        int32_t expected = 0;
        if (operation == 0 || (operation == 3 && stack.empty())) {
            input += " parse" + std::string(anywhere ? "(anywhere) " : " ") + kfuzz::Show(text);
            KloLevel *out = nullptr;
            result = KloParseString(text.c_str(), anywhere, &out);
            stack.emplace_back();
            expected = kfuzz::ModelParseString(stack.back(), text, anywhere, table, radixFlags);
            FUZZ_CHECK(out == KloGetLevel(KLO_CURRENT), input);
        } else if (operation == 1) {
            input += " replace " + kfuzz::Show(text);
            result = KloReplaceCurrent(text.c_str());
            if (!stack.empty()) stack.pop_back();
            stack.emplace_back();
            expected = kfuzz::ModelParseString(stack.back(), text, true, table, radixFlags);
        } else {
            // KloAddString: the whole text as one item, options anywhere, unquoted.
            const int which = data.ConsumeIntegralInRange(1, 3);
            KloLevel *selector = reinterpret_cast<KloLevel *>(static_cast<uintptr_t>(which));
            input += " add(" + std::to_string(which) + ") " + kfuzz::Show(text);
            result = KloAddString(selector, text.c_str());
            kfuzz::ModelLevel *target = nullptr;
            if (!stack.empty()) {
                if (which == 1) target = &stack.front();
                if (which == 3) target = &stack.back();
                if (which == 2 && stack.size() >= 2) target = &stack[stack.size() - 2];
            }
            expected = target ? kfuzz::ModelAddItem(*target, text, true, false, table, radixFlags)
                              : KLO_NOLEVEL;
        }
        FUZZ_CHECK(result == expected, "result " + std::to_string(result) + " model " +
                                           std::to_string(expected) + " after" + input);
        CheckStack(stack, input);
    }

    KloPopLevels(1);
    FUZZ_CHECK(KloGetLevel(KLO_CURRENT) == nullptr && KloGetLevel(KLO_FIRST) == nullptr, input);
    KlTraceLevel = 0;
    KloSetRadixFlags(0);
    return 0;
}
