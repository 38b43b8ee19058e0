// patchdesk on a headless desktop, driven by random keys, on a small image
// that holds a config.sys, an autoexec.bat and two template sectors, with a
// log and a journal. Properties: the image keeps its length; it changes only
// in sectors that the log reports (as written, put back or rolled back); the
// program ends with the stream and with exit code 0; and the journal rolls
// whatever the session left back to the original byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

#include "desk.h"
#include "fuzz_support.h"
#include "output/kltrace.h"
#include "session.h"
#include "windows/klv.h"
#include "windows/klvtest.h"

namespace {

constexpr size_t kSector = 512;
constexpr size_t kSectors = 24;
constexpr int kMaxEvents = 400;

// The keys a user of patchdesk presses, the menus' letters and the editing
// keys most often.
const uint32_t kKeys[] = {
    KLVK_ENTER,
    KLVK_ESCAPE,
    KLVK_F10,
    KLVK_LEFT,
    KLVK_RIGHT,
    KLVK_UP,
    KLVK_DOWN,
    KLVK_TAB,
    KLVK_F4,
    KLVK_F1,
    KLVK_BACKSPACE,
    KLVK_HOME,
    KLVK_END,
    KLVK_PGDN,
    KLVK_PGUP,
    KLVK_DELETE,
    KLVK_SHIFT_TAB,
    'm',
    'k',
    't',
    'u',
    'a',
    'n',
    'p',
    'g',
    's',
    'h',
    'x',
    '0',
    '3',
    '9',
    'M',
    'E',
    'N',
    'U',
    '=',
    ' ',
    '\'',
    281 /* Alt+P */,
    289 /* Alt+F */,
    287 /* Alt+S */,
    279 /* Alt+I */,
    291 /* Alt+H */,
    KLVK_ALT_F3,
};

struct Run {
    FuzzedDataProvider *data = nullptr;
    int events = 0;
    bool ended = false;
};
Run g_run;

int32_t NextEvent(void *) {
    if (g_run.ended) return 0;
    if (g_run.events >= kMaxEvents || g_run.data->remaining_bytes() == 0) {
        g_run.ended = true;
        return 0;
    }
    g_run.events++;
    const uint8_t kind = g_run.data->ConsumeIntegral<uint8_t>();
    if (kind < 16) {
        // A word typed into a field.
        const char *words[] = {"3",        "us", "gr,869", "new.txt",     "MENUDEFAULT=",
                               "4D454E55", "17", "0x5",    "missing.txt", "TEMPLATE='"};
        KlvTestText(words[kind % (sizeof words / sizeof *words)]);
    } else {
        KlvTestKey(kKeys[kind % (sizeof kKeys / sizeof *kKeys)]);
    }
    return 1;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string MakeImage(FuzzedDataProvider &data) {
    std::string image(kSectors * kSector, '\0');
    for (size_t i = 0; i < image.size(); i += 97)
        image[i] = static_cast<char>('a' + i % 26);
    auto place = [&](size_t sector, const std::string &text) {
        image.replace(sector * kSector, text.size(), text);
    };
    place(data.ConsumeIntegralInRange<size_t>(1, 5),
          "!MENUCOLOR=7,0\r\nMENUDEFAULT=1,5\r\nMENU 1=Korvo\r\n");
    place(data.ConsumeIntegralInRange<size_t>(6, 10),
          "@echo off\r\nREM sefa replacable\r\nkeyb gr,,keyboard.sys\r\n");
    place(11, "TEMPLATE='first template'\r\n");
    place(data.ConsumeIntegralInRange<size_t>(12, 23), "TEMPLATE='second template'\r\n");
    // Sometimes a piece at the end that is no whole sector.
    if (data.ConsumeBool()) image += "tail";
    return image;
}

// The offsets that the log names ("offset 0000xxxx").
std::set<uint64_t> ReportedOffsets(const std::string &log) {
    std::set<uint64_t> offsets;
    for (size_t at = log.find("offset "); at != std::string::npos;
         at = log.find("offset ", at + 1)) {
        unsigned long long value = 0;
        if (sscanf(log.c_str() + at, "offset %8llx", &value) == 1) offsets.insert(value);
    }
    return offsets;
}

std::string g_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/fuzz-patchdesk-XXXXXX";
    g_dir = mkdtemp(tmpl);
    std::ofstream(g_dir + "/new.txt", std::ios::binary) << "TEMPLATE='new settings'\r\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    g_run = Run{};
    g_run.data = &data;
    const std::string original = MakeImage(data);
    const std::string image = g_dir + "/image.img";
    const std::string log = g_dir + "/desk.log";
    const std::string journal = g_dir + "/desk.jnl";
    std::ofstream(image, std::ios::binary | std::ios::trunc) << original;
    std::filesystem::remove(log);
    std::filesystem::remove(journal);
    FUZZ_CHECK(chdir(g_dir.c_str()) == 0, "no work directory");

    KlTraceLevel = 0;
    FUZZ_CHECK(KlvTestOpen(80, 25, 20000) == 0, "test mode refused");
    KlvTestOnIdle(NextEvent, nullptr);
    std::string logOption = "-l:" + log;
    std::string journalOption = "-j:" + journal;
    std::string name = "patchdesk";
    std::vector<char *> argv = {name.data(), logOption.data(), journalOption.data(),
                                const_cast<char *>(image.c_str()), nullptr};
    int code = 0;
    {
        kltest::PrintCapture quiet;
        code = PatchDeskMain(static_cast<int>(argv.size() - 1), argv.data());
    }
    FUZZ_CHECK(!KlvTestTimedOut(), "the program ran into the time-out");
    KlvTestClose();
    FUZZ_CHECK(code == 0, "exit code " + std::to_string(code));

    const std::string after = ReadFile(image);
    FUZZ_CHECK(after.size() == original.size(), "the image changed its length");
    std::string logText = ReadFile(log);
    if (logText.empty()) logText = ReadFile(log + ".log");
    const std::set<uint64_t> reported = ReportedOffsets(logText);
    for (size_t sector = 0; sector * kSector < after.size(); sector++) {
        const size_t at = sector * kSector;
        if (after.compare(at, kSector, original, at, kSector) == 0) continue;
        FUZZ_CHECK(reported.count(at) != 0, "sector " + std::to_string(sector) +
                                                " changed, the log does not say so:\n" + logText);
    }
    // The journal takes the image back to the original.
    {
        kltest::PrintCapture quiet;
        code = PatchRollback(journal.c_str(), image.c_str());
    }
    FUZZ_CHECK(code == 0, "the rollback failed with " + std::to_string(code));
    FUZZ_CHECK(ReadFile(image) == original, "the rollback did not give the original back");
    return 0;
}
