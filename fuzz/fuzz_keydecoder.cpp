// Fuzz target: the terminal key and mouse decoder (klcon::KeyDecoder).
//
// Two kinds of input, chosen by the first byte:
// - raw bytes, fed in random chunks;
// - a random sequence of known key, text, reply and mouse sequences, whose
//   events are known, fed in random chunks (so every sequence is also split at every
//   possible place).
//
// Properties:
// - Feed never takes more than Space(), Next always makes progress, and after
//   the wait has passed (timed out) the decoder drains to empty;
// - every event is well formed: a key code 1 to 255, 256 plus a scan code
//   below 256, KL_KEY_UNICODE plus a character that code page 437 lacks (no
//   control character, no surrogate), or a mouse event with a one-button state, modifiers within
//   Shift, Alt and Ctrl; key events carry no position, buttons or modifiers;
// - the events do not depend on how the bytes were split into chunks: random
//   chunks give the same events as one byte at a time;
// - a stream without Esc gives exactly the events of a strict UTF-8 reference
//   (control bytes as control keys, text in code page 437 where it has the
//   character, else as KL_KEY_UNICODE keys, overlong and out-of-range forms,
//   C1 controls and broken sequences dropped);
// - known sequences give their known events, also when they are split,
//   with Esc before them (the key with Alt), and with the key table of a
//   terminal that gives some of them other meanings;
// - replies of the terminal (position reports, OSC and DCS strings, also
//   longer than the decoder's buffer, mode reports) give no events at all.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "console/klterm.h"
#include "fuzz_support.h"

namespace {

using Events = std::vector<KlInputEvent>;
constexpr uint32_t Ext(uint32_t scan) {
    return 256 + scan;
}

std::string Describe(const KlInputEvent &e) {
    return "{key " + std::to_string(e.key) + " row " + std::to_string(e.row) + " col " +
           std::to_string(e.column) + " buttons " + std::to_string(e.buttons) + " mods " +
           std::to_string(e.modifiers) + "}";
}

std::string Describe(const Events &events) {
    std::string out;
    for (const KlInputEvent &e : events)
        out += Describe(e);
    return out;
}

bool Same(const KlInputEvent &a, const KlInputEvent &b) {
    return a.key == b.key && a.row == b.row && a.column == b.column && a.buttons == b.buttons &&
           a.modifiers == b.modifiers;
}

bool Same(const Events &a, const Events &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!Same(a[i], b[i])) return false;
    return true;
}

void CheckEvent(const KlInputEvent &e, const std::string &input) {
    if (e.key == KL_KEY_MOUSE) {
        const uint32_t button = e.buttons & ~0x100u;
        FUZZ_CHECK(button == 0 || button == 1 || button == 2 || button == 4,
                   "mouse buttons " + Describe(e) + ", " + input);
        FUZZ_CHECK(button != 0 || (e.buttons & 0x100u) == 0, "motion without a button, " + input);
        FUZZ_CHECK((e.modifiers & ~0x1Fu) == 0, "mouse modifiers " + Describe(e) + ", " + input);
        return;
    }
    const uint32_t ch = KL_KEY_UNICODE_CHAR(e.key);
    FUZZ_CHECK((e.key >= 1 && e.key <= 255) || (e.key > 256 && e.key < 512) ||
                   (KL_KEY_IS_UNICODE(e.key) && ch >= 0xA0 && ch <= 0x10FFFF &&
                    !(ch >= 0xD800 && ch <= 0xDFFF) && klcon::UnicodeToCp437(ch) < 0),
               "key code " + Describe(e) + ", " + input);
    FUZZ_CHECK(e.row == 0 && e.column == 0 && e.buttons == 0 && e.modifiers == 0,
               "key event with mouse fields " + Describe(e) + ", " + input);
}

// Decodes a stream fed in pieces of the given sizes (cycled); 0 pieces means
// one byte at a time. The wait passes only after the last byte.
Events Decode(const std::string &stream, const std::vector<size_t> &pieces,
              const std::string &input, const klcon::KeyTable *table) {
    klcon::KeyDecoder decoder;
    decoder.SetKeys(table);
    Events events;
    KlInputEvent event{};
    size_t pos = 0;
    size_t next = 0;
    while (pos < stream.size()) {
        size_t piece = pieces.empty() ? 1 : pieces[next++ % pieces.size()];
        piece = std::min(piece, stream.size() - pos);
        while (piece > 0) {
            const size_t space = decoder.Space();
            FUZZ_CHECK(space > 0 && space <= klcon::KeyDecoder::kCapacity,
                       "no room after Next, " + input);
            const size_t fed = std::min(piece, space);
            decoder.Feed(reinterpret_cast<const uint8_t *>(stream.data()) + pos, fed);
            FUZZ_CHECK(decoder.Space() == space - fed, "Feed took a wrong count, " + input);
            pos += fed;
            piece -= fed;
            size_t guard = 0;
            while (decoder.Next(event, false)) {
                FUZZ_CHECK(++guard <= klcon::KeyDecoder::kCapacity, "Next never stops, " + input);
                CheckEvent(event, input);
                events.push_back(event);
            }
        }
    }
    size_t guard = 0;
    while (decoder.Next(event, true)) {
        FUZZ_CHECK(++guard <= klcon::KeyDecoder::kCapacity, "drain never stops, " + input);
        CheckEvent(event, input);
        events.push_back(event);
    }
    FUZZ_CHECK(!decoder.Incomplete() && decoder.Space() == klcon::KeyDecoder::kCapacity,
               "bytes left after the wait, " + input);
    return events;
}

KlInputEvent Key(uint32_t key) {
    return KlInputEvent{0, 0, 0, 0, key};
}

// A stream without Esc: control bytes, ASCII, and strict UTF-8 in code page 437
// or as KL_KEY_UNICODE keys.
Events ReferenceText(const std::string &stream) {
    Events events;
    const auto *b = reinterpret_cast<const uint8_t *>(stream.data());
    const size_t n = stream.size();
    for (size_t i = 0; i < n;) {
        const uint8_t c = b[i];
        if (c == 0) {
            events.push_back(Key(Ext(3)));
            ++i;
        } else if (c == 0x7F) {
            events.push_back(Key(8));
            ++i;
        } else if (c < 0x80) {
            events.push_back(Key(c));
            ++i;
        } else {
            size_t need = 0;
            uint32_t ch = 0;
            uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
            if (c >= 0xC2 && c <= 0xDF) {
                need = 2;
                ch = c & 0x1F;
            } else if (c >= 0xE0 && c <= 0xEF) {
                need = 3;
                ch = c & 0x0F;
                if (c == 0xE0) low = 0xA0;
                if (c == 0xED) high = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                need = 4;
                ch = c & 0x07;
                if (c == 0xF0) low = 0x90;
                if (c == 0xF4) high = 0x8F;
            }
            if (need == 0) {
                ++i;
                continue;
            }
            size_t k = 1;
            for (; k < need && i + k < n; ++k) {
                const uint8_t t = b[i + k];
                const bool fits = k == 1 ? (t >= low && t <= high) : (t & 0xC0) == 0x80;
                if (!fits) break;
                ch = (ch << 6) | (t & 0x3F);
            }
            if (k < need) {
                i += k; // the valid beginning of a broken or cut sequence is dropped
                continue;
            }
            i += need;
            const int pc = klcon::UnicodeToCp437(static_cast<char32_t>(ch));
            if (pc >= 0)
                events.push_back(Key(static_cast<uint32_t>(pc)));
            else if (ch >= 0xA0) // C1 controls are no keys
                events.push_back(Key(KL_KEY_UNICODE | ch));
        }
    }
    return events;
}

struct Known {
    const char *bytes;
    uint32_t key;
    uint32_t alt; // the key when Esc comes before the sequence (Alt); 0: not tried
};

// Sequences with their key codes (PC scan codes behind 256), the same with
// every key table below.
constexpr Known kKnown[] = {
    {"\x1b[A", Ext(72), Ext(152)},
    {"\x1b[B", Ext(80), Ext(160)},
    {"\x1b[C", Ext(77), Ext(157)},
    {"\x1b[D", Ext(75), Ext(155)},
    {"\x1b[H", Ext(71), Ext(151)},
    {"\x1b[F", Ext(79), Ext(159)},
    {"\x1bOH", Ext(71), Ext(151)},
    {"\x1bOP", Ext(59), Ext(104)},
    {"\x1bOQ", Ext(60), Ext(105)},
    {"\x1bOR", Ext(61), Ext(106)},
    {"\x1bOS", Ext(62), Ext(107)},
    {"\x1b[2~", Ext(82), Ext(162)},
    {"\x1b[3~", Ext(83), Ext(163)},
    {"\x1b[5~", Ext(73), Ext(153)},
    {"\x1b[6~", Ext(81), Ext(161)},
    {"\x1b[15~", Ext(63), Ext(108)},
    {"\x1b[17~", Ext(64), Ext(109)},
    {"\x1b[21~", Ext(68), Ext(113)},
    {"\x1b[23~", Ext(133), Ext(139)},
    {"\x1b[24~", Ext(134), Ext(140)},
    {"\x1b[1;5A", Ext(141), Ext(141)},
    {"\x1b[1;5B", Ext(145), Ext(145)},
    {"\x1b[1;3D", Ext(155), Ext(155)},
    {"\x1b[1;2P", Ext(84), Ext(104)},
    {"\x1b[1;5R", Ext(96), Ext(96)}, // Ctrl+F3, not a position report
    {"\x1b[Z", Ext(15), Ext(165)},
    {"\x1b[[A", Ext(59), Ext(104)},
    // rxvt: Shift+arrows, Ctrl+arrows, the $ ^ @ forms, VT220 F13.
    {"\x1b[a", Ext(72), Ext(152)},
    {"\x1b[d", Ext(75), Ext(155)},
    {"\x1bOb", Ext(145), Ext(145)},
    {"\x1bOc", Ext(116), Ext(116)},
    {"\x1b[3$", Ext(83), Ext(163)},
    {"\x1b[11^", Ext(94), Ext(94)},
    {"\x1b[23@", Ext(137), Ext(137)},
    {"\x1b[25~", Ext(86), Ext(106)},
    // SS3 with modifiers: konsole, VTE.
    {"\x1bO2P", Ext(84), Ext(104)},
    {"\x1bO1;2P", Ext(84), Ext(104)},
    {"\x1bO1;5Q", Ext(95), Ext(95)},
    {"\x1b"
     "a",
     Ext(30), 0},
    {"\x1b"
     "q",
     Ext(16), 0},
    {"\x1b"
     "1",
     Ext(120), 0},
    {"a", 'a', 0},
    {"Z", 'Z', 0},
    {" ", ' ', 0},
    {"\r", 13, 0},
    {"\t", 9, 0},
    {"\x7f", 8, 0},
    {"\x01", 1, 0},
    {"\xc3\xa9", 0x82, 0},
    {"\xe2\x94\x80", 0xC4, 0},
    {"\xc3\x9f", 0xE1, 0},
};

// Key tables of terminals that give some sequences other meanings, and the
// sequences whose key depends on the table.
struct Terminal {
    klcon::KeyTable table;
    std::vector<Known> known;
};

const std::vector<Terminal> &Terminals() {
    static const std::vector<Terminal> terminals = {
        // The built-in keys only (no terminfo entry).
        {{},
         {{"\x1bOA", Ext(72), Ext(152)}, {"\x1bOD", Ext(75), Ext(155)}, {"\x1b\t", Ext(165), 0}}},
        // rxvt: SS3 A-D are Ctrl+Shift with the arrows.
        {{{"\x1bOA", Ext(141)},
          {"\x1bOB", Ext(145)},
          {"\x1bOC", Ext(116)},
          {"\x1bOD", Ext(115)},
          {"\x1b[11~", Ext(59)},
          {"\x1b[a", Ext(72)}},
         {{"\x1bOA", Ext(141), Ext(141)}, {"\x1bOD", Ext(115), Ext(115)}, {"\x1b\t", Ext(165), 0}}},
        // The Linux console: Esc Tab is Shift+Tab.
        {{{"\x1b\t", Ext(15)}, {"\x1b[[A", Ext(59)}, {"\x1b[25~", Ext(86)}},
         {{"\x1bOA", Ext(72), Ext(152)}, {"\x1b\t", Ext(15), Ext(165)}}},
    };
    return terminals;
}

// A reply of the terminal: never a key, whatever it holds.
std::string Reply(FuzzedDataProvider &data) {
    auto text = [&data](size_t most) {
        std::string body = data.ConsumeBytesAsString(data.ConsumeIntegralInRange<size_t>(0, most));
        for (char &c : body)
            c = static_cast<char>(0x20 + static_cast<uint8_t>(c) % 0x5F); // printable
        return body;
    };
    switch (data.ConsumeIntegralInRange(0, 4)) {
    case 0: // cursor position report, below the first row
        return "\x1b[" + std::to_string(data.ConsumeIntegralInRange(2, 9999)) + ";" +
               std::to_string(data.ConsumeIntegralInRange(1, 9999)) + "R";
    case 1: // OSC, ended by BEL or ST; may be longer than the decoder's buffer
        return "\x1b]" + std::to_string(data.ConsumeIntegralInRange(0, 119)) + ";" + text(600) +
               (data.ConsumeBool() ? "\a" : "\x1b\\");
    case 2: // DCS, ended by ST
        return std::string("\x1bP") + (data.ConsumeBool() ? "1$r" : ">|") + text(300) + "\x1b\\";
    case 3: // mode report
        return "\x1b[?" + std::to_string(data.ConsumeIntegralInRange(1, 9999)) + ";" +
               std::to_string(data.ConsumeIntegralInRange(0, 4)) + "$y";
    default: // device attributes
        return "\x1b[?" + std::to_string(data.ConsumeIntegralInRange(1, 99)) + ";1;2c";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    const bool tokens = data.ConsumeBool();
    std::vector<size_t> pieces;
    const size_t pieceCount = data.ConsumeIntegralInRange<size_t>(1, 8);
    for (size_t i = 0; i < pieceCount; ++i)
        pieces.push_back(data.ConsumeIntegralInRange<size_t>(1, 300));

    const Terminal &terminal =
        Terminals()[data.ConsumeIntegralInRange<size_t>(0, Terminals().size() - 1)];
    const klcon::KeyTable *table = &terminal.table;

    std::string stream;
    Events expected;
    if (tokens) {
        // Known sequences (some with Esc before them: Alt), replies, and SGR
        // mouse reports with their button state.
        uint32_t down = 0;
        const size_t common = std::size(kKnown);
        const size_t own = terminal.known.size();
        while (data.remaining_bytes() > 0) {
            const size_t pick = data.ConsumeIntegralInRange<size_t>(0, common + own + 1);
            if (pick < common + own) {
                const Known &k = pick < common ? kKnown[pick] : terminal.known[pick - common];
                if (k.alt != 0 && data.ConsumeBool()) {
                    stream += '\x1b';
                    expected.push_back(Key(k.alt));
                } else {
                    expected.push_back(Key(k.key));
                }
                stream += k.bytes;
                continue;
            }
            if (pick == common + own) {
                stream += Reply(data);
                continue;
            }
            const unsigned button = data.ConsumeIntegralInRange(0u, 2u);
            const bool release = data.ConsumeBool();
            const unsigned column = data.ConsumeIntegralInRange(1u, 300u);
            const unsigned row = data.ConsumeIntegralInRange(1u, 300u);
            stream += "\x1b[<" + std::to_string(button) + ";" + std::to_string(column) + ";" +
                      std::to_string(row) + (release ? "m" : "M");
            static constexpr uint32_t kBit[3] = {1, 4, 2};
            if (release)
                down &= ~kBit[button];
            else
                down |= kBit[button];
            KlInputEvent e{static_cast<uint16_t>(row - 1), static_cast<uint16_t>(column - 1),
                           std::popcount(down) == 1 ? down : 0u, 0, KL_KEY_MOUSE};
            expected.push_back(e);
        }
    } else {
        stream = data.ConsumeRemainingBytesAsString();
    }
    const std::string input = kfuzz::Show(stream);

    const Events chunked = Decode(stream, pieces, input, table);
    const Events single = Decode(stream, {}, input, table);
    FUZZ_CHECK(Same(chunked, single),
               "chunked " + Describe(chunked) + " byte by byte " + Describe(single) + ", " + input);
    if (!tokens && stream.find('\x1b') == std::string::npos) expected = ReferenceText(stream);
    if (tokens || stream.find('\x1b') == std::string::npos)
        FUZZ_CHECK(Same(chunked, expected), "events " + Describe(chunked) + " expected " +
                                                Describe(expected) + ", " + input);
    return 0;
}
