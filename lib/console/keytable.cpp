// The key sequences of the terminal in use, read from its terminfo entry
// (libtinfo), with the PC key code of each key capability.
#include "console/klterm.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

// Last: the header names every capability by a macro.
#include <term.h>

namespace klcon {
namespace {

constexpr uint32_t Ext(int scan) {
    return 256u + static_cast<uint32_t>(scan);
}

enum Mod { kNone = 0, kShift = 1, kAlt = 2, kCtrl = 4 };

// Scan codes of a cursor or edit key: plain (also with Shift), with Ctrl, with Alt.
struct BlockKey {
    const char *name; // the part of the modified capabilities' names: kUP, kUP3 ...
    uint8_t plain, ctrl, alt;
};

constexpr BlockKey kBlock[] = {
    {"UP", 72, 141, 152},  {"DN", 80, 145, 160},  {"LFT", 75, 115, 155}, {"RIT", 77, 116, 157},
    {"HOM", 71, 119, 151}, {"END", 79, 117, 159}, {"IC", 82, 146, 162},  {"DC", 83, 147, 163},
    {"PRV", 73, 132, 153}, {"NXT", 81, 118, 161}, {"FND", 71, 119, 151}, // Find, the VT220 key in
                                                                         // Home's place
};

struct Plain {
    const char *name;
    uint32_t key;
};

// Capabilities of single keys. kfnd and kslt are the VT220's Find and
// Select, in the places of Home and End; kri and kind scroll, sent by
// Shift+Up and Shift+Down.
constexpr Plain kPlain[] = {
    {"kcuu1", Ext(72)}, {"kcud1", Ext(80)}, {"kcub1", Ext(75)}, {"kcuf1", Ext(77)},
    {"khome", Ext(71)}, {"kend", Ext(79)},  {"kich1", Ext(82)}, {"kdch1", Ext(83)},
    {"kpp", Ext(73)},   {"knp", Ext(81)},   {"kcbt", Ext(15)},  {"kent", 13},
    {"kfnd", Ext(71)},  {"kslt", Ext(79)},  {"kri", Ext(72)},   {"kind", Ext(80)},
};

// kfN of terminals with twelve keys for each set of modifiers (xterm):
// none, Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift.
uint32_t XtermFunction(int n) {
    static constexpr int kGroup[] = {kNone, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
    return FunctionKeyCode((n - 1) % 12 + 1, kGroup[(n - 1) / 12]);
}

// kfN of the VT220 layout (rxvt, Linux console, PuTTY): Shift+F1 and
// Shift+F2 send F11 and F12, so F13 to F20 are Shift+F3 to Shift+F10; rxvt
// goes on with Shift+F11, F12, then Ctrl with F1 to F12, then Ctrl+Shift with
// F3 to F12.
uint32_t Vt220Function(int n) {
    if (n <= 12) return FunctionKeyCode(n, kNone);
    if (n <= 22) return FunctionKeyCode(n - 10, kShift);
    if (n <= 34) return FunctionKeyCode(n - 22, kCtrl);
    if (n <= 44) return FunctionKeyCode(n - 32, kCtrl | kShift);
    return 0;
}

// The modifiers of the digit after a modified capability's name, as in
// xterm's parameter: 2 Shift, 3 Alt, 4 Shift+Alt, 5 Ctrl, 6 Ctrl+Shift,
// 7 Ctrl+Alt; no digit is Shift.
int ModsOfSuffix(std::string_view suffix) {
    if (suffix.empty()) return kShift;
    if (suffix.size() != 1 || suffix[0] < '2' || suffix[0] > '7') return -1;
    int bits = suffix[0] - '1';
    int mods = 0;
    if (bits & 1) mods |= kShift;
    if (bits & 2) mods |= kAlt;
    if (bits & 4) mods |= kCtrl;
    return mods;
}

} // namespace

uint32_t KeyCapabilityCode(std::string_view name, bool vt220Layout) {
    for (const Plain &p : kPlain) {
        if (name == p.name) return p.key;
    }
    if (name.size() > 2 && name.substr(0, 2) == "kf") {
        int n = 0;
        std::string_view digits = name.substr(2);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (error != std::errc() || end != digits.data() + digits.size() || n < 1 || n > 63 ||
            digits[0] == '0') {
            return 0;
        }
        return vt220Layout ? Vt220Function(n) : XtermFunction(n);
    }
    if (name.size() < 2 || name[0] != 'k') return 0;
    for (const BlockKey &k : kBlock) {
        std::string_view base = k.name;
        if (name.substr(1, base.size()) != base) continue;
        int mods = ModsOfSuffix(name.substr(1 + base.size()));
        if (mods < 0) continue;
        if (mods & kCtrl) return Ext(k.ctrl);
        if (mods & kAlt) return Ext(k.alt);
        return Ext(k.plain);
    }
    return 0;
}

bool ReadTerminfoEntry(const char *term, const std::function<void()> &read) {
    if (term == nullptr || *term == '\0') return false;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    TERMINAL *previous = cur_term;
    int status = 0;
    bool found = setupterm(term, fd, &status) == 0; // 0 is OK
    if (found) {
        TERMINAL *entry = cur_term;
        read();
        set_curterm(previous);
        del_curterm(entry);
    } else {
        set_curterm(previous);
    }
    close(fd);
    return found;
}

const char *TerminfoString(const char *name) {
    const char *text = tigetstr(name);
    return text == reinterpret_cast<const char *>(-1) ? nullptr : text;
}

KeyTable LoadKeyTable(const char *term, bool *found) {
    KeyTable table;
    bool read = ReadTerminfoEntry(term, [&table] {
        auto value = [](const std::string &capability) {
            return TerminfoString(capability.c_str());
        };
        const char *f13 = value("kf13");
        bool vt220 = f13 != nullptr && std::strcmp(f13, "\x1b[25~") == 0;
        auto add = [&](const std::string &capability) {
            const char *text = value(capability);
            // Only escape sequences: single bytes (kbs, kspd) are keys already.
            if (text == nullptr || text[0] != '\x1b' || text[1] == '\0') return;
            uint32_t key = KeyCapabilityCode(capability, vt220);
            if (key == 0) return;
            for (const KeySequence &k : table) {
                if (k.bytes == text) return; // the first capability listed keeps it
            }
            table.push_back({text, key});
        };
        for (const Plain &p : kPlain)
            add(p.name);
        for (const BlockKey &k : kBlock) {
            for (const char *suffix : {"", "3", "4", "5", "6", "7"})
                add(std::string("k") + k.name + suffix);
        }
        for (int n = 1; n <= 63; n++)
            add("kf" + std::to_string(n));
    });
    if (found != nullptr) *found = read;
    return table;
}

const KeyTable &TerminalKeyTable() {
    static const KeyTable *table = new KeyTable(LoadKeyTable(std::getenv("TERM")));
    return *table;
}

} // namespace klcon
