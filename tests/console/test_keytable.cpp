// Keys of every terminal: the key capabilities of the installed terminfo
// entries decoded with the table of their entry, the sequences on which
// terminals differ, Alt sent as Esc before a sequence, and the replies of
// terminals, which are no keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/klterm.h"

#include <term.h>

namespace {

std::vector<uint32_t> Decode(const std::string &bytes, const klcon::KeyTable *table, size_t piece) {
    klcon::KeyDecoder decoder;
    decoder.SetKeys(table);
    std::vector<uint32_t> keys;
    KlInputEvent event{};
    // As the reader does: never more than there is room for.
    for (size_t i = 0; i < bytes.size();) {
        size_t n = std::min({piece, bytes.size() - i, decoder.Space()});
        decoder.Feed(reinterpret_cast<const uint8_t *>(bytes.data() + i), n);
        i += n;
        while (decoder.Next(event, false))
            keys.push_back(event.key);
    }
    while (decoder.Next(event, true))
        keys.push_back(event.key);
    EXPECT_FALSE(decoder.Incomplete());
    return keys;
}

// The key codes of the capabilities, written out from docs/linux.md's table.
// Shift with the cursor and edit keys gives their plain codes; Ctrl wins
// over Alt, Alt over Shift.
struct Block {
    const char *plain;  // capability of the key alone
    const char *suffix; // of the modified forms: kUP, kUP3 ... kUP7
    uint32_t code, ctrl, alt;
};
constexpr Block kBlocks[] = {
    {"kcuu1", "UP", 328, 397, 408},  {"kcud1", "DN", 336, 401, 416},
    {"kcub1", "LFT", 331, 371, 411}, {"kcuf1", "RIT", 333, 372, 413},
    {"khome", "HOM", 327, 375, 407}, {"kend", "END", 335, 373, 415},
    {"kich1", "IC", 338, 402, 418},  {"kdch1", "DC", 339, 403, 419},
    {"kpp", "PRV", 329, 388, 409},   {"knp", "NXT", 337, 374, 417},
    {"kfnd", "FND", 327, 375, 407},
};
// F1-F12 alone, with Shift, Ctrl and Alt.
constexpr uint32_t kF[12] = {315, 316, 317, 318, 319, 320, 321, 322, 323, 324, 389, 390};
constexpr uint32_t kShiftF[12] = {340, 341, 342, 343, 344, 345, 346, 347, 348, 349, 391, 392};
constexpr uint32_t kCtrlF[12] = {350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 393, 394};
constexpr uint32_t kAltF[12] = {360, 361, 362, 363, 364, 365, 366, 367, 368, 369, 395, 396};

struct Expected {
    uint32_t code;
    uint32_t alt; // with Esc before it; 0: not checked
};

std::map<std::string, Expected> CapabilityMap(bool vt220) {
    std::map<std::string, Expected> map = {
        {"kcbt", {271, 0}}, {"kent", {13, 0}},  {"kslt", {335, 0}},
        {"kri", {328, 0}},  {"kind", {336, 0}},
    };
    for (const Block &b : kBlocks) {
        map[b.plain] = {b.code, b.alt};
        std::string k = std::string("k") + b.suffix;
        map[k] = {b.code, 0};       // Shift
        map[k + "3"] = {b.alt, 0};  // Alt
        map[k + "4"] = {b.alt, 0};  // Shift+Alt
        map[k + "5"] = {b.ctrl, 0}; // Ctrl
        map[k + "6"] = {b.ctrl, 0}; // Ctrl+Shift
        map[k + "7"] = {b.ctrl, 0}; // Ctrl+Alt
    }
    auto f = [&map](int n, uint32_t code, uint32_t alt) {
        map["kf" + std::to_string(n)] = {code, alt};
    };
    for (int i = 0; i < 12; i++)
        f(i + 1, kF[i], kAltF[i]);
    if (vt220) {
        for (int i = 2; i < 10; i++)
            f(i + 11, kShiftF[i], 0); // kf13-kf20: Shift+F3-F10
        f(21, kShiftF[10], 0);
        f(22, kShiftF[11], 0);
        for (int i = 0; i < 12; i++)
            f(i + 23, kCtrlF[i], 0); // kf23-kf34
        for (int i = 2; i < 12; i++)
            f(i + 33, kCtrlF[i], 0); // kf35-kf44: Ctrl+Shift+F3-F12
    } else {
        for (int i = 0; i < 12; i++) {
            f(i + 13, kShiftF[i], 0);
            f(i + 25, kCtrlF[i], 0);
            f(i + 37, kCtrlF[i], 0); // Ctrl+Shift
            f(i + 49, kAltF[i], 0);
        }
        for (int i = 0; i < 3; i++)
            f(i + 61, kAltF[i], 0); // Alt+Shift
    }
    return map;
}

struct Entry {
    const char *name;
    bool vt220;
};
constexpr Entry kEntries[] = {
    {"xterm", false},         {"xterm-256color", false}, {"rxvt", true},
    {"rxvt-unicode", true},   {"linux", true},           {"screen", false},
    {"tmux-256color", false}, {"konsole", false},        {"gnome-256color", false},
    {"vte-256color", false},  {"kitty", false},          {"alacritty", false},
    {"putty", true},
};

// The string of a capability of the entry that setupterm loaded, or "".
std::string Capability(const std::string &name) {
    const char *text = tigetstr(name.c_str());
    if (text == nullptr || text == reinterpret_cast<const char *>(-1)) return {};
    return text;
}

TEST(KeyTable, EveryKeyCapabilityOfTheInstalledEntries) {
    size_t entries = 0;
    size_t checked = 0;
    for (const Entry &e : kEntries) {
        bool found = false;
        klcon::KeyTable table = klcon::LoadKeyTable(e.name, &found);
        int status = 0;
        if (setupterm(e.name, 1, &status) != 0) {
            EXPECT_FALSE(found) << e.name;
            std::printf("no terminfo entry %s: skipped\n", e.name);
            continue;
        }
        // The entry this test loaded for its expectations is freed at the end of the round.
        std::unique_ptr<TERMINAL, void (*)(TERMINAL *)> loaded(cur_term, [](TERMINAL *entry) {
            set_curterm(nullptr);
            del_curterm(entry);
        });
        ASSERT_TRUE(found) << e.name;
        entries++;
        size_t before = checked;
        for (const auto &[capability, expected] : CapabilityMap(e.vt220)) {
            std::string bytes = Capability(capability);
            if (bytes.size() < 2 || bytes[0] != '\x1b') continue;
            checked++;
            EXPECT_EQ(klcon::KeyCapabilityCode(capability, e.vt220), expected.code)
                << e.name << " " << capability;
            for (size_t piece : {bytes.size(), size_t{1}}) {
                EXPECT_EQ(Decode(bytes, &table, piece), std::vector<uint32_t>{expected.code})
                    << e.name << " " << capability << " in pieces of " << piece;
            }
            if (expected.alt != 0) {
                EXPECT_EQ(Decode("\x1b" + bytes, &table, 1), std::vector<uint32_t>{expected.alt})
                    << e.name << " Esc " << capability;
            }
            // The built-in tables alone (no entry) decode the same, except the
            // sequences on which terminals differ, where TERM decides.
            bool termDecides = (std::string(e.name) == "rxvt" && bytes.size() == 3 &&
                                bytes[1] == 'O' && bytes[2] >= 'A' && bytes[2] <= 'D') ||
                               (std::string(e.name) == "linux" && bytes == "\x1b\t") ||
                               bytes == "\x1b[29~"; // Shift+F6 there, else Menu
            if (!termDecides) {
                EXPECT_EQ(Decode(bytes, nullptr, 1), std::vector<uint32_t>{expected.code})
                    << e.name << " " << capability << " without the entry";
            }
            // Between text, as typed.
            EXPECT_EQ(Decode("a" + bytes + "b", &table, 3),
                      (std::vector<uint32_t>{'a', expected.code, 'b'}))
                << e.name << " " << capability << " between text";
        }
        std::printf("%-16s %3zu key capabilities, table of %zu sequences\n", e.name,
                    checked - before, table.size());
        EXPECT_GT(checked - before, 20u) << e.name;
    }
    EXPECT_GE(entries, 10u);
    std::printf("%zu entries, %zu capabilities checked\n", entries, checked);
}

TEST(KeyTable, MissingEntryLeavesTheBuiltInKeys) {
    bool found = true;
    klcon::KeyTable table = klcon::LoadKeyTable("no-such-terminal-kelvra", &found);
    EXPECT_FALSE(found);
    EXPECT_TRUE(table.empty());
    EXPECT_TRUE(klcon::LoadKeyTable(nullptr, &found).empty());
    EXPECT_EQ(Decode("\x1b[A\x1bOP\x1b[1;5D", &table, 1), (std::vector<uint32_t>{328, 315, 371}));
}

TEST(KeyTable, CapabilityNames) {
    struct Case {
        const char *name;
        bool vt220;
        uint32_t code;
    };
    const Case cases[] = {
        {"kf0", false, 0},    {"kf64", false, 0},    {"kf01", false, 0},   {"kf", false, 0},
        {"kf45", true, 0},    {"kUP8", false, 0},    {"kUP2", false, 328}, {"kmous", false, 0},
        {"kb2", false, 0},    {"kbs", false, 0},     {"kUPX", false, 0},   {"kf13", true, 342},
        {"kf13", false, 340}, {"kLFT7", false, 371},
    };
    for (const Case &c : cases)
        EXPECT_EQ(klcon::KeyCapabilityCode(c.name, c.vt220), c.code) << c.name;
}

struct TermCase {
    const char *term; // "" for the built-in keys only
    const char *name;
    std::string bytes;
    std::vector<uint32_t> keys;
};

TEST(KeyTable, SequencesThatDifferByTerminal) {
    const std::vector<TermCase> cases = {
        // rxvt: Shift+arrows as CSI a-d, Ctrl+arrows as SS3 a-d.
        {"rxvt", "Shift+Up", "\x1b[a", {328}},
        {"rxvt", "Shift+Left", "\x1b[d", {331}},
        {"rxvt-unicode", "Shift+Down", "\x1b[b", {336}},
        {"", "Shift+Right", "\x1b[c", {333}},
        {"rxvt", "Ctrl+Up", "\x1bOa", {397}},
        {"rxvt-unicode", "Ctrl+Down", "\x1bOb", {401}},
        {"", "Ctrl+Right", "\x1bOc", {372}},
        {"", "Ctrl+Left", "\x1bOd", {371}},
        // SS3 A-D: rxvt's Ctrl+Shift arrows (kUP6), elsewhere the arrows.
        {"rxvt", "Ctrl+Shift+Up", "\x1bOA", {397}},
        {"rxvt", "Ctrl+Shift+Left", "\x1bOD", {371}},
        {"rxvt-unicode", "Up", "\x1bOA", {328}},
        {"xterm", "Up", "\x1bOA", {328}},
        {"", "Up", "\x1bOA", {328}},
        // Esc Tab: Shift+Tab on the Linux console (kcbt), else Alt+Tab.
        {"linux", "Shift+Tab", "\x1b\t", {271}},
        {"xterm", "Alt+Tab", "\x1b\t", {421}},
        {"", "Alt+Tab", "\x1b\t", {421}},
        // CSI 29~: xterm's Menu key; Shift+F6 where the terminfo entry says so (kf16).
        {"", "Menu", "\x1b[29~", {494}},
        {"xterm", "Menu", "\x1b[29~", {494}},
        {"", "Shift+Menu", "\x1b[29;2~", {494}},
        {"linux", "Shift+F6", "\x1b[29~", {345}},
        {"rxvt", "Shift+F6", "\x1b[29~", {345}},
        // VTE's SS3 with modifiers.
        {"gnome-256color", "Shift+F1", "\x1bO1;2P", {340}},
        {"", "Shift+F1", "\x1bO1;2P", {340}},
        {"", "Ctrl+F2", "\x1bO1;5Q", {351}},
        {"", "Alt+F4", "\x1bO1;3S", {363}},
        // Esc before a sequence: the key with Alt.
        {"", "Alt+Up", "\x1b\x1b[A", {408}},
        {"xterm", "Alt+Up", "\x1b\x1bOA", {408}},
        {"", "Alt+F1", "\x1b\x1bOP", {360}},
        {"rxvt", "Alt+F1", "\x1b\x1b[11~", {360}},
        {"rxvt", "Alt+Shift+Up", "\x1b\x1b[a", {408}},
        {"", "Alt+F12", "\x1b\x1b[24~", {396}},
        {"", "Alt+Ctrl+Up is Ctrl+Up", "\x1b\x1b[1;5A", {397}},
        {"", "Alt+Shift+Tab", "\x1b\x1b[Z", {421}},
        {"linux", "Alt+Shift+Tab", "\x1b\x1b\t", {421}},
        {"", "Esc, then a click", "\x1b\x1b[<0;1;1M", {27, KL_KEY_MOUSE}},
        {"", "Esc, then Alt+x", "\x1b\x1bx", {27, 301}},
        {"", "Esc, then Alt+[", "\x1b\x1b[", {27, 282}},
        // Replies are dropped whole.
        {"", "cursor position report", "\x1b[24;80Rx", {'x'}},
        {"xterm", "cursor position report", "\x1b[24;80Rx", {'x'}},
        {"", "report in row 1 without modifier value", "\x1b[1;1R\x1b[1;80Rx", {'x'}},
        {"", "Ctrl+F3 (or a report of row 1, column 5)", "\x1b[1;5R", {352}},
        {"xterm", "Ctrl+F3", "\x1b[1;5R", {352}},
        {"", "OSC colour reply ended by ST", "\x1b]11;rgb:1c1c/1c1c/1c1c\x1b\\x", {'x'}},
        {"", "OSC colour reply ended by BEL", "\x1b]10;rgb:ffff/ffff/ffff\ax", {'x'}},
        {"",
         "OSC reply longer than the buffer",
         "\x1b]52;c;" + std::string(700, 'Q') + "\ax",
         {'x'}},
        {"", "DCS reply", "\x1bP1$r0;1m\x1b\\x", {'x'}},
        {"", "DCS version reply", "\x1bP>|xterm(390)\x1b\\x", {'x'}},
        {"", "mode report", "\x1b[?2004;2$yx", {'x'}},
        {"", "ANSI mode report", "\x1b[4;2$yx", {'x'}},
        {"", "device attributes", "\x1b[?64;1;2;22cx", {'x'}},
        {"", "reply cut off by a key", "\x1b]11;rgb:00\x1b[A", {328}},
        {"", "rxvt Shift+Del after a report", "\x1b[?1;2c\x1b[3$", {339}},
        {"", "Alt+]", "\x1b]", {283}},
        {"", "Alt+P", "\x1bP", {281}},
        {"", "Alt+] then a", "\x1b]a", {283, 'a'}},
        // Alt+O and Alt+[ followed by another sequence.
        {"", "Alt+O, Up", "\x1bO\x1b[A", {280, 328}},
        {"", "Alt+[, Up", "\x1b[\x1b[A", {282, 328}},
        {"", "Alt+O, Enter", "\x1bO\r", {280, 13}},
        {"", "Alt+[, Alt+x", "\x1b[\x1bx", {282, 301}},
        {"xterm", "Alt+O, F1", "\x1bO\x1bOP", {280, 315}},
    };
    std::map<std::string, klcon::KeyTable> tables;
    for (const TermCase &c : cases) {
        const klcon::KeyTable *table = nullptr;
        if (*c.term != '\0') {
            if (!tables.count(c.term)) {
                bool found = false;
                tables[c.term] = klcon::LoadKeyTable(c.term, &found);
                ASSERT_TRUE(found) << c.term;
            }
            table = &tables[c.term];
        }
        for (size_t piece : {c.bytes.size(), size_t{1}, size_t{2}}) {
            EXPECT_EQ(Decode(c.bytes, table, piece), c.keys)
                << (*c.term ? c.term : "built-in") << ": " << c.name << " in pieces of " << piece;
        }
    }
}

} // namespace
