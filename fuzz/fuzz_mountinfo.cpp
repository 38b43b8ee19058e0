// Fuzz target: the mount-table reader (klfs::ParseMountInfo) and the choice
// of volumes.
//
// Properties:
// - any text parses without a crash into at most one entry per line, and
//   every field of an entry is no longer than the text it came from;
// - the volumes chosen from the entries are a subset of them: no pseudo file
//   system, mount points absolute, sorted and unique, and of a mount point
//   mounted more than once the visible (last) entry;
// - escapes round-trip: decoding the kernel's escaped form of any text gives
//   the text back;
// - a table written as the kernel writes it (escaped fields, optional tags
//   before the "-") from entries made of the input parses back into exactly
//   those entries.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fsutil/klmount.h"
#include "fuzz_support.h"

namespace {

// A field text of the model: any bytes but the zero byte, never empty.
std::string FieldText(FuzzedDataProvider &data) {
    std::string text = data.ConsumeRandomLengthString(24);
    std::string clean;
    for (const char c : text)
        if (c != '\0') clean += c;
    return clean.empty() ? std::string("x") : clean;
}

std::string Describe(const klfs::MountEntry &e) {
    return std::to_string(e.id) + " " + std::to_string(e.parentId) + " " + std::to_string(e.major) +
           ":" + std::to_string(e.minor) + " " + kfuzz::Show(e.root) + " " +
           kfuzz::Show(e.mountPoint) + " " + kfuzz::Show(e.options) + " - " +
           kfuzz::Show(e.fsType) + " " + kfuzz::Show(e.source) + " " + kfuzz::Show(e.superOptions);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const std::string text(reinterpret_cast<const char *>(bytes), size);

    // Any text.
    const std::vector<klfs::MountEntry> entries = klfs::ParseMountInfo(text);
    size_t lines = 1;
    for (const char c : text)
        if (c == '\n') lines++;
    FUZZ_CHECK(entries.size() <= lines, kfuzz::Show(text));
    for (const klfs::MountEntry &e : entries) {
        for (const std::string *field :
             {&e.root, &e.mountPoint, &e.options, &e.fsType, &e.source, &e.superOptions})
            FUZZ_CHECK(field->size() <= text.size(), Describe(e));
    }
    const std::vector<klfs::MountEntry> volumes = klfs::SelectVolumes(entries);
    std::string previous;
    for (size_t i = 0; i < volumes.size(); i++) {
        const klfs::MountEntry &v = volumes[i];
        FUZZ_CHECK(!klfs::IsPseudoMount(v), Describe(v));
        FUZZ_CHECK(!v.mountPoint.empty() && v.mountPoint[0] == '/', Describe(v));
        FUZZ_CHECK(i == 0 || previous < v.mountPoint, Describe(v));
        previous = v.mountPoint;
        // The mount seen at a mount point is the last one made there: the chosen entry is the
        // last entry of the table with that mount point.
        const klfs::MountEntry *last = nullptr;
        for (const klfs::MountEntry &e : entries)
            if (e.mountPoint == v.mountPoint) last = &e;
        FUZZ_CHECK(last != nullptr, Describe(v));
        FUZZ_CHECK(Describe(*last) == Describe(v), Describe(v) + "\nvisible\n" + Describe(*last));
    }

    // Escapes round-trip.
    FUZZ_CHECK(klfs::UnescapeMountField(klfs::EscapeMountField(text)) == text, kfuzz::Show(text));

    // A table written from entries made of the input.
    FuzzedDataProvider data(bytes, size);
    std::vector<klfs::MountEntry> model;
    std::string table;
    const size_t count = data.ConsumeIntegralInRange<size_t>(0, 6);
    for (size_t i = 0; i < count; i++) {
        klfs::MountEntry e;
        e.id = data.ConsumeIntegral<uint32_t>();
        e.parentId = data.ConsumeIntegral<uint32_t>();
        e.major = data.ConsumeIntegral<uint32_t>();
        e.minor = data.ConsumeIntegral<uint32_t>();
        e.root = FieldText(data);
        e.mountPoint = FieldText(data);
        e.options = FieldText(data);
        e.fsType = FieldText(data);
        e.source = FieldText(data);
        e.superOptions = FieldText(data);
        const size_t tags = data.ConsumeIntegralInRange<size_t>(0, 3);
        table += std::to_string(e.id) + " " + std::to_string(e.parentId) + " " +
                 std::to_string(e.major) + ":" + std::to_string(e.minor) + " " +
                 klfs::EscapeMountField(e.root) + " " + klfs::EscapeMountField(e.mountPoint) + " " +
                 klfs::EscapeMountField(e.options);
        for (size_t t = 0; t < tags; t++)
            table += " shared:" + std::to_string(t + 1);
        table += " - " + klfs::EscapeMountField(e.fsType) + " " + klfs::EscapeMountField(e.source) +
                 " " + klfs::EscapeMountField(e.superOptions) + "\n";
        model.push_back(e);
    }
    const std::vector<klfs::MountEntry> parsed = klfs::ParseMountInfo(table);
    FUZZ_CHECK(parsed.size() == model.size(), kfuzz::Show(table));
    for (size_t i = 0; i < model.size(); i++)
        FUZZ_CHECK(Describe(parsed[i]) == Describe(model[i]),
                   Describe(parsed[i]) + "\nexpected\n" + Describe(model[i]));
    return 0;
}
