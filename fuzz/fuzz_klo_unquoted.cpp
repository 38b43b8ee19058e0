// Fuzz target: KloCopyUnquoted.
//
// Properties:
// - the destination is written only within count + 1 bytes: it is a heap
//   block of exactly that size, and a second copy into a larger block keeps
//   every byte behind count + 1 untouched;
// - the source is read only within count bytes or up to its zero byte (it is
//   an unterminated heap block of count bytes when the count fits inside it);
// - the result is terminated, at most count characters long, and equals the
//   reference of the quote and escape rules;
// - with no source or no destination, the destination comes back untouched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "args/klo.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    const bool terminated = data.ConsumeBool();
    const size_t extra = data.ConsumeIntegralInRange<size_t>(0, 8);
    const std::string source = data.ConsumeRemainingBytesAsString();

    // Unterminated: count equals the source size, and the source block has no
    // byte behind it. Terminated: count may reach past the terminator.
    const size_t count = terminated ? source.size() + extra : source.size();
    std::unique_ptr<char[]> from(new char[source.size() + (terminated ? 1 : 0)]);
    std::memcpy(from.get(), source.data(), source.size());
    if (terminated) from[source.size()] = '\0';

    const std::string want = kfuzz::RefUnquote(source, count);
    const std::string input = kfuzz::Show(source) + " count " + std::to_string(count);

    std::unique_ptr<char[]> exact(new char[count + 1]);
    std::memset(exact.get(), 'Z', count + 1);
    char *result = KloCopyUnquoted(exact.get(), from.get(), count);
    FUZZ_CHECK(result == exact.get(), input);
    const size_t length = strnlen(exact.get(), count + 1);
    FUZZ_CHECK(length <= count, "no terminator within count + 1 bytes, " + input);
    FUZZ_CHECK(want == std::string(exact.get(), length),
               "result " + kfuzz::Show(std::string(exact.get(), length)) + " reference " +
                   kfuzz::Show(want) + " for " + input);

    constexpr size_t kGuard = 32;
    std::unique_ptr<char[]> wide(new char[count + 1 + kGuard]);
    std::memset(wide.get(), 'G', count + 1 + kGuard);
    KloCopyUnquoted(wide.get(), from.get(), count);
    for (size_t i = count + 1; i < count + 1 + kGuard; ++i)
        FUZZ_CHECK(wide[i] == 'G', "byte " + std::to_string(i) + " written, " + input);
    FUZZ_CHECK(std::memcmp(wide.get(), exact.get(), length + 1) == 0, input);

    char untouched[4] = "abc";
    FUZZ_CHECK(KloCopyUnquoted(untouched, nullptr, count) == untouched &&
                   std::strcmp(untouched, "abc") == 0,
               input);
    FUZZ_CHECK(KloCopyUnquoted(nullptr, from.get(), count) == nullptr, input);
    return 0;
}
