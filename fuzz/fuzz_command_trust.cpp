// The trust rule of external commands: the input is the command text.
// Properties: a text holding any of ; & | $ ( ) < > ` or a line break is never
// trusted, whatever its first word; a text without them is trusted exactly
// when its first word (up to the first blank), in upper case, is one of the
// trusted words.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fsutil/klcommand.h"
#include "fuzz_support.h"

namespace {

bool ModelTrustedWord(std::string word) {
    for (char &c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static const char *const kWords[] = {"DIR",  "CD",   "DEL", "REN",  "RENAME", "ATTRIB", "SET",
                                         "TYPE", "MODE", "CLS", "CHCP", "HELP",   "MOVE",   "COPY"};
    for (const char *trusted : kWords)
        if (word == trusted) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    const int trusted = KlCommandTrusted(text.c_str());
    FUZZ_CHECK(trusted == 0 || trusted == 1, kfuzz::Show(text));
    if (text.find_first_of(";&|$()<>`\n\r") != std::string::npos) {
        FUZZ_CHECK(trusted == 0, "shell control trusted: " + kfuzz::Show(text));
        return 0;
    }
    const bool expected = ModelTrustedWord(text.substr(0, text.find(' ')));
    FUZZ_CHECK(trusted == (expected ? 1 : 0), "first word judged wrongly: " + kfuzz::Show(text));
    return 0;
}
