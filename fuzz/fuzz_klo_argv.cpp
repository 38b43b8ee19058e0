// Fuzz target: KloParseArgv and KloAddItem with random items.
//
// Properties:
// - the level holds exactly what the item grammar says (a plain model of
//   options, long names, values, numbers and arguments), the parse stops at
//   the first failing item with its result code (226 or 227);
// - further items added with KloAddItem (explicit lengths that cut an item
//   short or reach past its end, verbatim or unquoted) follow the same model;
// - every query answers for every character and index without crashing, and
//   KloArgument never returns null;
// - KloOptionToText, KloBuildCommandLine and KloCheckConflicts never write
//   past the size they are given and always leave a terminated text;
// - KloDumpLevels prints one header per level; popping all levels empties the stack.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "args/klo.h"
#include "fuzz_support.h"
#include "klo_model.h"

namespace {

constexpr int kDefinableFirst = 147; // long-name codes that start empty

std::string Describe(const std::vector<std::string> &items) {
    std::string out;
    for (const std::string &item : items)
        out += kfuzz::Show(item) + " ";
    return out;
}

// A text buffer of exactly size bytes on the heap, so that the sanitizer sees
// any byte written past it.
struct Bounded {
    explicit Bounded(size_t size) : size(size), bytes(new char[size]) {
        std::memset(bytes.get(), 'Z', size);
    }
    size_t size;
    std::unique_ptr<char[]> bytes;
};

void CheckQueries(FuzzedDataProvider &data, const std::string &input) {
    for (int c = -2; c <= 300; ++c) {
        const KloOption *option = KloFindOption(KLO_CURRENT, c);
        FUZZ_CHECK(option == nullptr || (c >= 32 && c <= KLO_LAST_CHAR), input);
        const int on = KloOptionOn(KLO_CURRENT, c);
        FUZZ_CHECK(on == 0 || on == 1, input);
        const char *text = KloOptionText(KLO_CURRENT, c, nullptr, "default");
        FUZZ_CHECK(text != nullptr, input);
        (void)KloOptionNumber(KLO_CURRENT, c, nullptr, 7);
        (void)KloOptionBytes(c, 3, 'k');
        (void)KloOptionLetterLevel(c);
        (void)KloOptionLetter(c, c & 1);
        if (option != nullptr) {
            Bounded out(data.ConsumeIntegralInRange<size_t>(1, 40));
            KloOptionToText(KLO_CURRENT, c, out.size, out.bytes.get());
            FUZZ_CHECK(strnlen(out.bytes.get(), out.size) < out.size,
                       "KloOptionToText left no terminator, " + input);
        }
    }
    const int argc = KloArgumentCount(KLO_CURRENT);
    for (int i = -2; i <= argc + 2; ++i)
        FUZZ_CHECK(KloArgument(KLO_CURRENT, i) != nullptr, input);

    // Rebuilt command lines stay inside the destination.
    for (int round = 0; round < 3 && data.remaining_bytes() > 0; ++round) {
        const size_t size = data.ConsumeIntegralInRange<size_t>(0, 400);
        const uint32_t first = data.ConsumeBool() ? KLO_ALL : data.ConsumeIntegralInRange(0u, 34u);
        const uint32_t end = data.ConsumeBool() ? KLO_ALL : data.ConsumeIntegralInRange(0u, 34u);
        Bounded out(size);
        const char *built = KloBuildCommandLine(KLO_CURRENT, first, end, size, out.bytes.get());
        FUZZ_CHECK(built == out.bytes.get(), input);
        if (size > 0)
            FUZZ_CHECK(strnlen(out.bytes.get(), size) < size,
                       "KloBuildCommandLine left no terminator, size " + std::to_string(size) +
                           ", " + input);
    }

    // Conflict messages fit the message buffer.
    const std::string letters = data.ConsumeRandomLengthString(200);
    const std::string context = data.ConsumeRandomLengthString(400);
    Bounded message(KLO_MESSAGE_SIZE);
    const int fine = KloCheckConflicts(KLO_CURRENT, data.ConsumeBool(), letters.c_str(),
                                       context.c_str(), message.bytes.get());
    FUZZ_CHECK(fine == 0 || fine == 1, input);
    if (fine == 0)
        FUZZ_CHECK(strnlen(message.bytes.get(), KLO_MESSAGE_SIZE) < KLO_MESSAGE_SIZE, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    kfuzz::PrintCapture capture;

    const bool anywhere = data.ConsumeBool();
    const bool withName = data.ConsumeBool();
    const uint32_t radixFlags = data.ConsumeIntegralInRange(0u, 7u);
    KloSetRadixFlags(radixFlags);

    // Long names defined at run time, mirrored in the model's table.
    kfuzz::ModelNames table;
    const int defined = data.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < defined; ++i) {
        const int code = data.ConsumeIntegralInRange(kDefinableFirst, KLO_LAST_CHAR);
        const std::string name = data.ConsumeRandomLengthString(40);
        KloLongName(code, name.c_str());
        table.names[static_cast<size_t>(code - KLO_FIRST_LONG)] =
            name.substr(0, std::min(name.find('\0'), size_t{KLO_LONGNAME_SIZE - 1}));
    }

    const std::string progName = withName ? data.ConsumeRandomLengthString(20) : std::string();
    std::vector<std::string> items;
    const size_t count = data.ConsumeIntegralInRange<size_t>(0, 40);
    for (size_t i = 0; i < count && data.remaining_bytes() > 0; ++i)
        items.push_back(data.ConsumeRandomLengthString(80));
    std::vector<char *> argv;
    for (std::string &item : items)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    KloLevel *level = nullptr;
    const int32_t result = KloParseArgv(static_cast<int>(items.size()), argv.data(),
                                        withName ? progName.c_str() : nullptr, anywhere, &level);
    const std::string input = "items " + Describe(items) + "name " +
                              (withName ? kfuzz::Show(progName) : "none") +
                              (anywhere ? " anywhere" : "");

    kfuzz::ModelLevel model;
    int32_t expected = KLO_OK;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string &item = (i == 0 && withName) ? progName : items[i];
        expected = kfuzz::ModelAddItem(model, item, anywhere, true, table, radixFlags);
        if (expected != KLO_OK) break;
    }
    FUZZ_CHECK(result == expected, "result " + std::to_string(result) + " model " +
                                       std::to_string(expected) + " for " + input);
    FUZZ_CHECK(level == KloGetLevel(KLO_FIRST) && level == KloGetLevel(KLO_CURRENT), input);
    kfuzz::CheckLevel(level, model, input);

    // More items with explicit lengths, stored verbatim or unquoted.
    std::string more = input;
    const size_t added = data.ConsumeIntegralInRange<size_t>(0, 8);
    for (size_t i = 0; i < added && data.remaining_bytes() > 0; ++i) {
        const std::string item = data.ConsumeRandomLengthString(80);
        const int length = data.ConsumeIntegralInRange(-1, static_cast<int>(item.size()) + 3);
        const bool verbatim = data.ConsumeBool();
        const bool any = data.ConsumeBool();
        const int32_t r = KloAddItem(item.c_str(), length, any, verbatim, KLO_CURRENT);
        const std::string_view cut =
            length <= 0 ? std::string_view()
                        : std::string_view(item).substr(0, static_cast<size_t>(length));
        const int32_t m = kfuzz::ModelAddItem(model, cut, any, verbatim, table, radixFlags);
        more += " + " + kfuzz::Show(item) + " length " + std::to_string(length) +
                (verbatim ? " verbatim" : "") + (any ? " anywhere" : "");
        FUZZ_CHECK(r == m, "KloAddItem result " + std::to_string(r) + " model " +
                               std::to_string(m) + " for " + more);
        kfuzz::CheckLevel(level, model, more);
    }

    CheckQueries(data, more);

    capture.text.clear();
    KloDumpLevels(1);
    FUZZ_CHECK(capture.text.find("\nKLO level: 0  nr of options: ") == 0, more);

    KloPopLevels(1);
    FUZZ_CHECK(KloGetLevel(KLO_FIRST) == nullptr && KloGetLevel(KLO_CURRENT) == nullptr, more);
    FUZZ_CHECK(KloArgumentCount(KLO_FIRST) == 0 && KloArgument(KLO_FIRST, 0)[0] == '\0', more);

    for (int code = kDefinableFirst; code <= KLO_LAST_CHAR; ++code)
        KloLongName(code, "");
    KloSetRadixFlags(0);
    return 0;
}
