// kelvra-demo scenes of the scroll buffer: a desktop whose main window shows
// everything the program prints.
//
//   kelvra-demo [-l:logfile] scroll [N]
//
// Prints N numbered lines (200 by default) in colour through KlPrint; they
// land in the scroll buffer (and in the log file with -l). Then the keys
// work on it: the arrow keys, PgUp and PgDn, Ctrl+Home, Ctrl+End and
// Ctrl+Minus scroll, Home and End scroll by a width sideways, the mouse
// wheel scrolls, Alt+F12 changes the colour mode, Alt+C the colour scheme,
// Alt+F3 ends.
//
//   kelvra-demo [-l:logfile] view FILE
//
// Prints the lines of FILE (UTF-8 text of any script; the colours of its
// escape sequences are kept) into a scroll buffer whose view has the file's
// name as its title; the same keys, Alt+F3 ends.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/kltext.h"

#include "console/klscreen.h"
#include "demo.h"
#include "output/klprint.h"
#include "windows/klv.h"
#include "windows/klvclass.h"
#include "windows/klvscroll.h"

namespace {

constexpr long kDefaultLines = 200;
constexpr long kMaxLines = 1000000;
// Store lines: the printed ones and a screen, within bounds.
constexpr uint32_t kMinStore = 1000;
constexpr uint32_t kMaxStore = 50000;
// Store width: wider than a terminal, so that the view scrolls sideways.
constexpr uint32_t kStoreWidth = 132;

// Colours of the text, one per line in turn.
constexpr int kColours[] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0F, 0x1E, 0x09, 0x4F};

const char *const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};

bool ParseCount(const char *text, long &count) {
    if (text == nullptr || *text == 0) return false;
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    if (*end != 0 || value < 0 || value > kMaxLines) return false;
    count = value;
    return true;
}

// One numbered line: the number, a text in the line's colour, and a tail
// that runs past the right edge of an 80-column screen.
void PrintLine(long n, long count) {
    const int colour = kColours[n % (sizeof kColours / sizeof kColours[0])];
    const char *word = kWords[n % (sizeof kWords / sizeof kWords[0])];
    KlPrint("%s%5ld%s %sline %ld of %ld: %s%s -- the quick brown fox jumps over the lazy dog, "
            "column 100 ends here ->|%s\n",
            KL_COL(0x0E), n, KL_RESET, KL_COL(colour), n, count, word, KL_RESET, KL_RESET);
}

int ScrollScene(int argc, char **argv) {
    long count = kDefaultLines;
    if (argc > 2 || (argc == 2 && !ParseCount(argv[1], count))) {
        KlPrint("usage: scroll [N]  (N lines, 0 to %ld)\n", kMaxLines);
        return 207;
    }
    KLVWINDOW desk{};
    KlvSetupWindowData(0, 0, KlScreenRows(), KlScreenColumns(),
                       KLV_DESKTOP_STYLE | TITLEBORDER | FOOTRBORDER, 0, ' ', ' ', 0, 0, 83, 84, 85,
                       86, "kelvra scroll buffer",
                       "Arrows PgUp PgDn ^Home ^End=Scroll Alt+F12=Colours Alt+F3=End", &desk);
    KLVHANDLE desktop = KlvInitDesktop(&desk, nullptr);
    if (desktop == 0) {
        KlPrint("The desktop cannot be started\n");
        return 206;
    }
    KlvSetupControlClasses();
    const KLVWINDOW *d = KlvQueryWindowData(desktop);
    KLVWINDOW data{};
    KlvSetupWindowData(0, 0, static_cast<int16_t>(d->client.bottom - d->client.top + 1),
                       static_cast<int16_t>(d->client.right - d->client.left + 1),
                       VISIBLE | BORDERLINES | HFOLLOW_ALL | VFOLLOW_ALL, 0, ' ', ' ', 0, 0, 0, 0,
                       0, 0, nullptr, nullptr, &data);
    uint64_t lines = static_cast<uint64_t>(count) + static_cast<uint64_t>(KlScreenRows());
    if (lines < kMinStore) lines = kMinStore;
    if (lines > kMaxStore) lines = kMaxStore;
    KLVHANDLE view = 0;
    uint32_t rc = KlvOpenScrollBuffer(desktop, desktop, &data, nullptr,
                                      static_cast<uint32_t>(lines), kStoreWidth, &view);
    if (rc == 0) {
        KlvSetFocus(view);
        KlvInvalidateAll();
        for (long n = 1; n <= count; ++n)
            PrintLine(n, count);
        KLVQMSG message;
        while (KlvGetMsg(&message))
            KlvDispatchMsg(&message);
    }
    KlvTerminateDesktop();
    if (rc != 0) {
        KlPrint("The scroll buffer cannot be started (%u)\n", rc);
        return static_cast<int>(rc);
    }
    KlPrint("scroll: %ld lines\n", count);
    return 0;
}

// The lines of a file without their line ends (LF or CR LF); zero bytes,
// which would end a printed text, are left out. False with errno set when
// the file cannot be read.
bool ReadLines(const char *name, std::vector<std::string> &lines) {
    FILE *file = fopen(name, "rbe");
    if (file == nullptr) return false;
    std::string line;
    bool pending = false;
    for (int c; (c = getc(file)) != EOF;) {
        pending = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
            pending = false;
        } else if (c != 0) {
            line.push_back(static_cast<char>(c));
        }
    }
    const bool failed = ferror(file) != 0;
    const int error = errno;
    fclose(file);
    if (failed) {
        errno = error;
        return false;
    }
    if (pending) lines.push_back(line);
    return true;
}

// Prints a line in pieces that the print buffer takes; a character cut
// between two pieces is joined again by the scroll buffer.
void PrintText(const std::string &line) {
    constexpr size_t kPiece = 2048;
    for (size_t at = 0; at < line.size(); at += kPiece)
        KlPrint("%s", line.substr(at, kPiece).c_str());
    KlPrint("\n");
}

int ViewScene(int argc, char **argv) {
    if (argc != 2 || argv[1][0] == 0) {
        KlPrint("usage: view FILE\n");
        return 207;
    }
    const char *name = argv[1];
    std::vector<std::string> lines;
    if (!ReadLines(name, lines)) {
        KlPrint("File '%s' cannot be read: %s\n", name, strerror(errno));
        return 2;
    }
    KLVWINDOW desk{};
    KlvSetupWindowData(0, 0, KlScreenRows(), KlScreenColumns(),
                       KLV_DESKTOP_STYLE | TITLEBORDER | FOOTRBORDER, 0, ' ', ' ', 0, 0, 83, 84, 85,
                       86, "kelvra view",
                       "Arrows PgUp PgDn ^Home ^End=Scroll Home End=Sideways Alt+F3=End", &desk);
    KLVHANDLE desktop = KlvInitDesktop(&desk, nullptr);
    if (desktop == 0) {
        KlPrint("The desktop cannot be started\n");
        return 206;
    }
    KlvSetupControlClasses();
    const KLVWINDOW *d = KlvQueryWindowData(desktop);
    const int16_t width = static_cast<int16_t>(d->client.right - d->client.left + 1);
    KLVWINDOW data{};
    KlvSetupWindowData(0, 0, static_cast<int16_t>(d->client.bottom - d->client.top + 1), width,
                       VISIBLE | TITLEBORDER | BORDERLINES | HFOLLOW_ALL | VFOLLOW_ALL, 0, ' ', ' ',
                       0, 0, 0, 0, 0, 0, name, nullptr, &data);
    // Room for every line and a screen, and as wide as the widest line.
    uint64_t total = lines.size() + static_cast<uint64_t>(KlScreenRows());
    total = std::clamp<uint64_t>(total, kMinStore, kMaxStore);
    int32_t columns = width;
    for (const std::string &line : lines)
        columns = std::max(columns, KlTextColumns(line.c_str()));
    KLVHANDLE view = 0;
    uint32_t rc = KlvOpenScrollBuffer(desktop, desktop, &data, nullptr, static_cast<uint32_t>(total),
                                      static_cast<uint32_t>(std::min(columns, 1024)), &view);
    if (rc == 0) {
        KlvSetFocus(view);
        KlvInvalidateAll();
        for (const std::string &line : lines)
            PrintText(line);
        KLVQMSG message;
        while (KlvGetMsg(&message))
            KlvDispatchMsg(&message);
    }
    KlvTerminateDesktop();
    if (rc != 0) {
        KlPrint("The scroll buffer cannot be started (%u)\n", rc);
        return static_cast<int>(rc);
    }
    KlPrint("view: %zu lines\n", lines.size());
    return 0;
}

} // namespace

const DemoScene DemoScrollScenes[] = {
    {"scroll", "[N]", "N lines (200) printed into a scroll buffer; keys, wheel, Alt+F3 ends",
     ScrollScene},
    {"view", "FILE", "the lines of FILE (UTF-8, colours kept) in a scroll buffer titled with its "
                     "name; keys, Alt+F3 ends",
     ViewScene},
    {nullptr, nullptr, nullptr, nullptr},
};
