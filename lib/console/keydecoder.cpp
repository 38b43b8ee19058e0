// Decoding of terminal input into PC key codes and mouse events.
//
// A key code is the character code (1 to 255) or 256 plus the PC keyboard
// scan code. Terminals send escape sequences for the function, cursor and
// edit keys: those of the terminal's terminfo entry are looked up first, then
// the xterm, rxvt and Linux console forms built in here. Alt+key arrives as
// Esc followed by the key (or its sequence); the mouse reports as SGR
// sequences (ESC [ < b ; x ; y M/m).
#include "console/klterm.h"

#include <bit>
#include <cstring>

namespace klcon {
namespace {

constexpr uint32_t Ext(int scan) {
    return 256u + static_cast<uint32_t>(scan);
}

constexpr int kShift = 1;
constexpr uint32_t kMenuKey = 494;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

enum class Block { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del };

struct BlockScans {
    uint8_t plain, ctrl, alt;
};

// Scan codes of the cursor and edit block: plain (also with Shift), with Ctrl, with Alt.
constexpr BlockScans kBlockScans[] = {
    {72, 141, 152}, // Up
    {80, 145, 160}, // Down
    {75, 115, 155}, // Left
    {77, 116, 157}, // Right
    {71, 119, 151}, // Home
    {79, 117, 159}, // End
    {73, 132, 153}, // PgUp
    {81, 118, 161}, // PgDn
    {82, 146, 162}, // Ins
    {83, 147, 163}, // Del
};

// The modifier parameter of xterm sequences: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
int ModsFromParam(int param) {
    if (param < 2) return 0;
    int bits = param - 1;
    int mods = 0;
    if (bits & 1) mods |= kShift;
    if (bits & (2 | 8)) mods |= kAlt;
    if (bits & 4) mods |= kCtrl;
    return mods;
}

uint32_t BlockKey(Block key, int mods) {
    const BlockScans &s = kBlockScans[static_cast<int>(key)];
    if (mods & kCtrl) return Ext(s.ctrl);
    if (mods & kAlt) return Ext(s.alt);
    return Ext(s.plain);
}

// The keys that CSI and SS3 sequences both name by their final letter: the
// cursor keys, Home, End and F1 to F4.
uint32_t LetterKey(uint8_t final, int mods) {
    switch (final) {
    case 'A':
        return BlockKey(Block::Up, mods);
    case 'B':
        return BlockKey(Block::Down, mods);
    case 'C':
        return BlockKey(Block::Right, mods);
    case 'D':
        return BlockKey(Block::Left, mods);
    case 'H':
        return BlockKey(Block::Home, mods);
    case 'F':
        return BlockKey(Block::End, mods);
    default:
        return FunctionKeyCode(final - 'P' + 1, mods);
    }
}

// A control byte as a key: NUL is Ctrl+2, DEL the Backspace key.
uint32_t ControlKey(uint8_t byte) {
    if (byte == 0x00) return Ext(3);
    if (byte == 0x7F) return 8;
    return byte;
}

// Alt with a character of the US layout: 256 + the scan code of its key, or 0.
uint32_t AltKey(uint8_t c) {
    static constexpr char kRow1[] = "qwertyuiop"; // scan codes 16 to 25
    static constexpr char kRow2[] = "asdfghjkl";  // 30 to 38
    static constexpr char kRow3[] = "zxcvbnm";    // 44 to 50
    static constexpr char kShiftedDigits[] = "!@#$%^&*()";
    struct Pair {
        char a, b;
        int scan;
    };
    static constexpr Pair kPunctuation[] = {
        {'-', '_', 130}, {'=', '+', 131}, {'[', '{', 26}, {']', '}', 27},
        {';', ':', 39},  {'\'', '"', 40}, {'`', '~', 41}, {'\\', '|', 43},
        {',', '<', 51},  {'.', '>', 52},  {'/', '?', 53},
    };
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    if (lower >= 'a' && lower <= 'z') {
        if (const char *p = std::strchr(kRow1, lower)) return Ext(16 + static_cast<int>(p - kRow1));
        if (const char *p = std::strchr(kRow2, lower)) return Ext(30 + static_cast<int>(p - kRow2));
        if (const char *p = std::strchr(kRow3, lower)) return Ext(44 + static_cast<int>(p - kRow3));
    }
    if (c >= '1' && c <= '9') return Ext(120 + (c - '1'));
    if (c == '0') return Ext(129);
    if (c != 0) {
        if (const char *p = std::strchr(kShiftedDigits, c))
            return Ext(120 + static_cast<int>(p - kShiftedDigits));
    }
    for (const Pair &p : kPunctuation) {
        if (c == p.a || c == p.b) return Ext(p.scan);
    }
    if (c == 0x0D) return Ext(28);              // Alt+Enter
    if (c == 0x7F || c == 0x08) return Ext(14); // Alt+Backspace
    if (c == 0x09) return Ext(165);             // Alt+Tab
    return 0;
}

// A character reported with its modifiers (xterm's modifyOtherKeys form
// CSI 27;m;c~ and the CSI c;m u form).
bool CharKey(long ch, int mods, uint32_t &key) {
    if (ch <= 0) return false;
    if (ch == 9) {
        key = (mods & kCtrl) ? Ext(148) : (mods & kAlt) ? Ext(165) : (mods & kShift) ? Ext(15) : 9;
        return true;
    }
    if (ch == 13) {
        key = (mods & kCtrl) ? 10 : (mods & kAlt) ? Ext(28) : 13;
        return true;
    }
    if (ch == 8 || ch == 127) {
        key = (mods & kCtrl) ? 127 : (mods & kAlt) ? Ext(14) : 8;
        return true;
    }
    if (ch == 27) {
        key = 27;
        return true;
    }
    if (ch < 128 && (mods & kAlt)) {
        if (uint32_t alt = AltKey(static_cast<uint8_t>(ch))) {
            key = alt;
            return true;
        }
    }
    if (ch < 128 && (mods & kCtrl)) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
            key = static_cast<uint32_t>(ch & 0x1F);
            return true;
        }
        switch (ch) {
        case '2':
        case '@':
        case ' ':
            key = Ext(3);
            return true;
        case '6':
        case '^':
            key = 30;
            return true;
        case '-':
        case '_':
        case '/':
            key = 31;
            return true;
        case '\\':
            key = 28;
            return true;
        case ']':
            key = 29;
            return true;
        case '[':
            key = 27;
            return true;
        default:
            break;
        }
    }
    if (ch < 32) {
        key = ControlKey(static_cast<uint8_t>(ch));
        return true;
    }
    if (ch < 128) {
        key = static_cast<uint32_t>(ch);
        return true;
    }
    int pc = UnicodeToCp437(static_cast<char32_t>(ch));
    if (pc < 0) return false;
    key = static_cast<uint32_t>(pc);
    return true;
}

KlInputEvent KeyEvent(uint32_t key) {
    return KlInputEvent{0, 0, 0, 0, key};
}

} // namespace

bool IsCursorBlockScan(int scan) {
    for (const BlockScans &s : kBlockScans) {
        if (scan == s.plain || scan == s.ctrl) return true;
    }
    return false;
}

uint32_t AltForm(uint32_t key) {
    if (key < 256) {
        uint32_t alt = AltKey(static_cast<uint8_t>(key));
        return alt != 0 ? alt : key;
    }
    uint32_t scan = key - 256;
    if (scan >= 59 && scan <= 68) return Ext(104 + static_cast<int>(scan - 59)); // F1-F10
    if (scan >= 84 && scan <= 93) return Ext(104 + static_cast<int>(scan - 84)); // Shift+
    if (scan == 133 || scan == 135) return Ext(139);                             // F11
    if (scan == 134 || scan == 136) return Ext(140);                             // F12
    if (scan == 15) return Ext(165);                                             // Shift+Tab
    for (const BlockScans &s : kBlockScans) {
        if (scan == s.plain) return Ext(s.alt);
    }
    return key; // Ctrl forms, Alt forms and the rest stay
}

void KeyDecoder::Feed(const uint8_t *bytes, size_t count) {
    size_t n = count < Space() ? count : Space();
    std::memcpy(buffer_.data() + length_, bytes, n);
    length_ += n;
}

void KeyDecoder::Reset() {
    length_ = 0;
    buttonsDown_ = 0;
    inString_ = false;
}

bool KeyDecoder::Next(KlInputEvent &event, bool timedOut) {
    while (length_ > 0) {
        size_t consumed = 0;
        KlInputEvent found{};
        Status status = Parse(found, consumed, timedOut);
        if (status == Status::NeedMore) {
            // A sequence that fills the whole buffer is no sequence of ours.
            if (length_ == kCapacity) length_ = 0;
            return false;
        }
        if (consumed == 0) consumed = 1;
        std::memmove(buffer_.data(), buffer_.data() + consumed, length_ - consumed);
        length_ -= consumed;
        if (status == Status::Event) {
            event = found;
            return true;
        }
    }
    // Nothing more came within the wait: a reply string cut off is over.
    if (timedOut) inString_ = false;
    return false;
}

KeyDecoder::Status KeyDecoder::Parse(KlInputEvent &event, size_t &consumed, bool timedOut) {
    const uint8_t *b = buffer_.data();
    const size_t n = length_;
    if (inString_) {
        Status status = SkipString(b, n, 0, consumed, timedOut);
        // A string cut off by a new sequence: that sequence is read afresh.
        if (status != Status::Ignored || consumed > 0) return status;
    }
    uint8_t first = b[0];
    if (first == 0x1B) {
        if (n == 1) {
            if (!timedOut) return Status::NeedMore;
            consumed = 1;
            event = KeyEvent(27);
            return Status::Event;
        }
        bool fromTable = false;
        Status status = ParseSequence(b, n, event, consumed, timedOut, fromTable);
        if (status != Status::NoSequence) return status;
        uint8_t second = b[1];
        if (second == 0x1B) return ParseAltSequence(b, n, event, consumed, timedOut);
        if (second >= 0x80) {
            // Esc before a non-ASCII character: the Esc key on its own; the
            // next byte starts afresh.
            consumed = 1;
            event = KeyEvent(27);
            return Status::Event;
        }
        consumed = 2;
        if (uint32_t alt = AltKey(second)) {
            event = KeyEvent(alt);
        } else if (second < 0x20) {
            event = KeyEvent(ControlKey(second));
        } else {
            event = KeyEvent(second); // Alt+Space and the like: the character
        }
        return Status::Event;
    }
    if (first < 0x20 || first == 0x7F) {
        consumed = 1;
        event = KeyEvent(ControlKey(first));
        return Status::Event;
    }
    if (first < 0x80) {
        consumed = 1;
        event = KeyEvent(first);
        return Status::Event;
    }
    return ParseUtf8(event, consumed, timedOut);
}

// An escape sequence at b (b[0] is Esc, n >= 2): one of the terminal's own,
// a CSI or SS3 sequence, or an OSC or DCS reply string.
KeyDecoder::Status KeyDecoder::ParseSequence(const uint8_t *b, size_t n, KlInputEvent &event,
                                             size_t &consumed, bool timedOut, bool &fromTable) {
    fromTable = false;
    if (keys_ != nullptr) {
        size_t best = 0;
        uint32_t key = 0;
        bool partial = false;
        for (const KeySequence &k : *keys_) {
            size_t length = k.bytes.size();
            if (length <= n) {
                if (length > best && std::memcmp(b, k.bytes.data(), length) == 0) {
                    best = length;
                    key = k.key;
                }
            } else if (std::memcmp(b, k.bytes.data(), n) == 0) {
                partial = true;
            }
        }
        if (best > 0) {
            consumed = best;
            event = KeyEvent(key);
            fromTable = true;
            return Status::Event;
        }
        if (partial && !timedOut) return Status::NeedMore;
    }
    switch (b[1]) {
    case '[':
        return ParseCsi(b, n, event, consumed, timedOut);
    case 'O':
        return ParseSs3(b, n, event, consumed, timedOut);
    case ']': // OSC: a number, then text up to BEL or ST
    case 'P': // DCS: parameters, then text up to ST
        if (n == 2) return timedOut ? Status::NoSequence : Status::NeedMore;
        if (b[1] == ']' ? (b[2] >= '0' && b[2] <= '9') : (b[2] >= 0x20 && b[2] <= 0x3F)) {
            return SkipString(b, n, 2, consumed, timedOut);
        }
        return Status::NoSequence;
    default:
        return Status::NoSequence;
    }
}

// Esc, then a key sequence: the key with Alt (how rxvt and others send Alt
// with a cursor or function key). Anything else after the Esc leaves the Esc
// key on its own.
KeyDecoder::Status KeyDecoder::ParseAltSequence(const uint8_t *b, size_t n, KlInputEvent &event,
                                                size_t &consumed, bool timedOut) {
    if (n == 2) {
        if (!timedOut) return Status::NeedMore;
    } else {
        KlInputEvent inner{};
        size_t innerConsumed = 0;
        bool fromTable = false;
        probing_ = true; // a mouse report or a reply is read again from its own start
        Status status = ParseSequence(b + 1, n - 1, inner, innerConsumed, timedOut, fromTable);
        probing_ = false;
        if (status == Status::NeedMore) return Status::NeedMore;
        if (status == Status::Event && inner.key != KL_KEY_MOUSE &&
            (innerConsumed >= 3 || fromTable)) {
            consumed = 1 + innerConsumed;
            event = KeyEvent(AltForm(inner.key));
            return Status::Event;
        }
    }
    consumed = 1;
    event = KeyEvent(27);
    return Status::Event;
}

// Skips an OSC or DCS string from b[start] up to its end: BEL, or ST (Esc \).
// An Esc followed by anything else ends it too (the reply was cut off), and
// so does the wait running out. Strings longer than the buffer are skipped
// piece by piece.
KeyDecoder::Status KeyDecoder::SkipString(const uint8_t *b, size_t n, size_t start,
                                          size_t &consumed, bool timedOut) {
    bool ended = false;
    consumed = n;
    for (size_t i = start; i < n; i++) {
        if (b[i] == 0x07) {
            consumed = i + 1;
            ended = true;
            break;
        }
        if (b[i] != 0x1B) continue;
        if (i + 1 == n) {
            if (timedOut) {
                ended = true;
            } else if (i == 0) {
                return Status::NeedMore;
            } else {
                consumed = i; // the Esc waits for what follows it
            }
            break;
        }
        consumed = b[i + 1] == '\\' ? i + 2 : i;
        ended = true;
        break;
    }
    if (timedOut) ended = true;
    if (!probing_) inString_ = !ended;
    return Status::Ignored;
}

KeyDecoder::Status KeyDecoder::ParseCsi(const uint8_t *b, size_t n, KlInputEvent &event,
                                        size_t &consumed, bool timedOut) {
    if (n < 3) {
        if (!timedOut) return Status::NeedMore;
        consumed = 2;
        event = KeyEvent(Ext(26)); // Alt+[
        return Status::Event;
    }
    // Linux console F1 to F5: ESC [ [ A to ESC [ [ E.
    if (b[2] == '[') {
        if (n < 4) {
            if (!timedOut) return Status::NeedMore;
            consumed = n;
            return Status::Ignored;
        }
        if (b[3] >= 'A' && b[3] <= 'E') {
            consumed = 4;
            event = KeyEvent(FunctionKeyCode(b[3] - 'A' + 1, 0));
            return Status::Event;
        }
        consumed = 2;
        event = KeyEvent(Ext(26)); // Alt+[, then the rest afresh
        return Status::Event;
    }
    // The older mouse report: ESC [ M, then button, column and row, each + 32.
    if (b[2] == 'M') {
        if (n < 6) {
            if (!timedOut) return Status::NeedMore;
            consumed = n;
            return Status::Ignored;
        }
        consumed = 6;
        unsigned code = static_cast<unsigned>(b[3]) - 32u;
        bool release = !(code & 64u) && (code & 3u) == 3u;
        return MouseEvent(event, code, b[4] - 32u, b[5] - 32u, release) ? Status::Event
                                                                        : Status::Ignored;
    }

    size_t i = 2;
    uint8_t privateMark = 0;
    if (b[i] >= 0x3C && b[i] <= 0x3F) privateMark = b[i++];
    constexpr int kMaxParams = 4;
    long params[kMaxParams] = {-1, -1, -1, -1};
    int count = 0;
    long current = -1;
    bool subParameter = false;
    for (; i < n; i++) {
        uint8_t c = b[i];
        if (c >= '0' && c <= '9') {
            if (!subParameter && current < 1000000)
                current = (current < 0 ? 0 : current) * 10 + (c - '0');
            continue;
        }
        if (c == ';') {
            if (count < kMaxParams) params[count] = current;
            count++;
            current = -1;
            subParameter = false;
            continue;
        }
        if (c == ':') {
            subParameter = true;
            continue;
        }
        // rxvt's Shift keys end in '$' (CSI n $); in replies such as the
        // mode report CSI ? n ; m $ y it is an intermediate byte.
        bool rxvtShift = c == '$' && privateMark == 0 && count == 0 && current >= 0;
        if (c >= 0x20 && c <= 0x2F && !rxvtShift) continue; // intermediate bytes
        break;
    }
    if (i == n) {
        if (!timedOut) return Status::NeedMore;
        consumed = n;
        return Status::Ignored;
    }
    uint8_t final = b[i];
    if (count < kMaxParams) params[count] = current;
    count++;
    if (final != '$' && (final < 0x40 || final > 0x7E)) {
        if (i == 2) {
            // Nothing after the '[' belongs to a sequence: Alt+[, and the
            // byte after it (another sequence, a control key) afresh.
            consumed = 2;
            event = KeyEvent(Ext(26));
            return Status::Event;
        }
        // Broken off by a byte that belongs to no sequence: drop what came
        // before it and decode that byte on its own.
        consumed = i;
        return Status::Ignored;
    }
    consumed = i + 1;

    if (privateMark == '<') {
        if ((final == 'M' || final == 'm') && count >= 3 && params[0] >= 0 && params[1] > 0 &&
            params[2] > 0) {
            return MouseEvent(event, static_cast<unsigned>(params[0]),
                              static_cast<unsigned>(params[1]), static_cast<unsigned>(params[2]),
                              final == 'm')
                       ? Status::Event
                       : Status::Ignored;
        }
        return Status::Ignored;
    }
    if (privateMark != 0) return Status::Ignored;

    int mods = ModsFromParam(static_cast<int>(params[1]));
    uint32_t key = 0;
    switch (final) {
    case 'R':
        // F3 with modifiers (CSI 1 ; m R) has the form of a cursor position
        // report (CSI row ; column R). Only row 1 with a modifier value
        // 2 to 16 is taken as the key; any other report is dropped.
        if (count > 2 || params[0] > 1 ||
            (count == 2 && (params[0] != 1 || params[1] < 2 || params[1] > 16))) {
            return Status::Ignored;
        }
        key = LetterKey(final, mods);
        break;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'P':
    case 'Q':
    case 'S':
        key = LetterKey(final, mods);
        break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
        // rxvt: Shift with the cursor keys, which give the plain codes.
        if (count != 1 || params[0] >= 0) return Status::Ignored;
        key = LetterKey(static_cast<uint8_t>(final - 'a' + 'A'), kShift);
        break;
    case 'Z':
        key = Ext(15); // Shift+Tab
        break;
    case 'u':
        if (!CharKey(params[0], mods, key)) return Status::Ignored;
        break;
    case '~':
    case '$':
    case '^':
    case '@': {
        // rxvt marks Shift, Ctrl and both by the final byte.
        if (final == '$') mods |= kShift;
        if (final == '^') mods |= kCtrl;
        if (final == '@') mods |= kCtrl | kShift;
        long code = params[0];
        switch (code) {
        case 1:
        case 7:
            key = BlockKey(Block::Home, mods);
            break;
        case 2:
            key = BlockKey(Block::Ins, mods);
            break;
        case 3:
            key = BlockKey(Block::Del, mods);
            break;
        case 4:
        case 8:
            key = BlockKey(Block::End, mods);
            break;
        case 5:
            key = BlockKey(Block::PgUp, mods);
            break;
        case 6:
            key = BlockKey(Block::PgDn, mods);
            break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            key = FunctionKeyCode(static_cast<int>(code - 10), mods);
            break;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            key = FunctionKeyCode(static_cast<int>(code - 11), mods);
            break;
        case 23:
        case 24:
            key = FunctionKeyCode(static_cast<int>(code - 12), mods);
            break;
        // F13 to F20 of the Linux console and rxvt: Shift+F3 to Shift+F10.
        case 25:
        case 26:
            key = FunctionKeyCode(static_cast<int>(code - 22), mods | kShift);
            break;
        // CSI 29~ is the Menu key of xterm (the VT220 "Do" key). The Linux
        // console and rxvt send the same bytes for Shift+F6; their terminfo
        // entries name them (kf16), and the terminal's own entries are looked
        // up first. rxvt's CSI 29^ and 29@ stay Ctrl+F6.
        case 28:
        case 29:
            if (code == 29 && final == '~') {
                key = kMenuKey;
                break;
            }
            key = FunctionKeyCode(static_cast<int>(code - 23), mods | kShift);
            break;
        case 31:
        case 32:
        case 33:
        case 34:
            key = FunctionKeyCode(static_cast<int>(code - 24), mods | kShift);
            break;
        case 27:
            if (!CharKey(params[2], ModsFromParam(static_cast<int>(params[1])), key)) {
                return Status::Ignored;
            }
            break;
        default:
            return Status::Ignored;
        }
        break;
    }
    default:
        return Status::Ignored;
    }
    event = KeyEvent(key);
    return Status::Event;
}

KeyDecoder::Status KeyDecoder::ParseSs3(const uint8_t *b, size_t n, KlInputEvent &event,
                                        size_t &consumed, bool timedOut) {
    if (n < 3) {
        if (!timedOut) return Status::NeedMore;
        consumed = 2;
        event = KeyEvent(Ext(24)); // Alt+O
        return Status::Event;
    }
    // Modifiers as ESC O m P (konsole, older xterm) or ESC O 1 ; m P (VTE).
    size_t i = 2;
    int params[2] = {-1, -1};
    int count = 0;
    for (; i < n; i++) {
        uint8_t c = b[i];
        if (c >= '0' && c <= '9') {
            int &p = params[count];
            if (p < 1000) p = (p < 0 ? 0 : p) * 10 + (c - '0');
            continue;
        }
        if (c == ';' && count == 0 && params[0] >= 0) {
            count = 1;
            continue;
        }
        break;
    }
    if (i == n) {
        if (!timedOut) return Status::NeedMore;
        consumed = n;
        return Status::Ignored;
    }
    uint8_t final = b[i];
    if (final < 0x40 || final > 0x7E) {
        if (i == 2) {
            // Alt+O, and the byte after it (another sequence, a control key) afresh.
            consumed = 2;
            event = KeyEvent(Ext(24));
            return Status::Event;
        }
        consumed = i;
        return Status::Ignored;
    }
    consumed = i + 1;
    int mods = ModsFromParam(count == 1 ? params[1] : params[0]);
    uint32_t key = 0;
    switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        key = LetterKey(final, mods);
        break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
        // rxvt: Ctrl with the cursor keys.
        key = LetterKey(static_cast<uint8_t>(final - 'a' + 'A'), mods | kCtrl);
        break;
    case 'M':
        key = 13; // keypad Enter
        break;
    case 'X':
        key = '=';
        break;
    case 'j':
        key = '*';
        break;
    case 'k':
        key = '+';
        break;
    case 'l':
        key = ',';
        break;
    case 'm':
        key = '-';
        break;
    case 'n':
        key = '.';
        break;
    case 'o':
        key = '/';
        break;
    default:
        if (final >= 'p' && final <= 'y') {
            key = static_cast<uint32_t>('0' + (final - 'p'));
            break;
        }
        return Status::Ignored;
    }
    event = KeyEvent(key);
    return Status::Event;
}

KeyDecoder::Status KeyDecoder::ParseUtf8(KlInputEvent &event, size_t &consumed, bool timedOut) {
    size_t used = 1;
    const char32_t ch = DecodeUtf8(buffer_.data(), length_, used);
    if (ch == kIncomplete) {
        if (!timedOut) return Status::NeedMore;
        consumed = used; // broken off: dropped
        return Status::Ignored;
    }
    if (ch == kInvalid) {
        consumed = 1; // no character: drop the byte, decode the next one afresh
        return Status::Ignored;
    }
    consumed = used;
    if (ch < 0xA0) return Status::Ignored; // a C1 control character is no key
    // Characters of code page 437 keep their codes 128-255; every other one
    // comes as a key of its own that carries it.
    int pc = UnicodeToCp437(ch);
    event = KeyEvent(pc >= 0x80 ? static_cast<uint32_t>(pc) : KL_KEY_UNICODE | ch);
    return Status::Event;
}

bool KeyDecoder::MouseEvent(KlInputEvent &event, unsigned code, unsigned column, unsigned row,
                            bool release) {
    if (probing_) {
        event.key = KL_KEY_MOUSE; // only what it is; read again from its start
        return true;
    }
    if (code & 64u) {
        // The wheel scrolls like the cursor keys.
        if (release) return false;
        if ((code & 3u) == 0) {
            event = KeyEvent(Ext(72));
            return true;
        }
        if ((code & 3u) == 1) {
            event = KeyEvent(Ext(80));
            return true;
        }
        return false;
    }
    if (code & 128u) return false; // buttons beyond the third
    uint32_t modifiers = 0;
    if (code & 4u) modifiers |= 0x10;
    if (code & 8u) modifiers |= 0x03;
    if (code & 16u) modifiers |= 0x0C;
    static constexpr uint32_t kBit[4] = {0x001, 0x004, 0x002, 0}; // left, middle, right
    uint32_t bit = kBit[code & 3u];
    bool motion = (code & 32u) != 0;
    if (release) {
        if (bit != 0) {
            buttonsDown_ &= ~bit;
        } else {
            buttonsDown_ = 0; // the older report does not say which button
        }
        motion = false;
    } else {
        if (bit == 0) return false; // moves without a button are not reported
        buttonsDown_ |= bit;
    }
    uint32_t buttons = 0;
    if (std::popcount(buttonsDown_) == 1) buttons = buttonsDown_ | (motion ? 0x100u : 0u);
    event.row = static_cast<uint16_t>(row > 0 ? (row - 1 > 0xFFFF ? 0xFFFF : row - 1) : 0);
    event.column =
        static_cast<uint16_t>(column > 0 ? (column - 1 > 0xFFFF ? 0xFFFF : column - 1) : 0);
    event.buttons = buttons;
    event.modifiers = modifiers;
    event.key = KL_KEY_MOUSE;
    return true;
}

// F1 to F12 with Ctrl, else Alt, else Shift.
uint32_t FunctionKeyCode(int number, int mods) {
    if (number <= 10) {
        int index = number - 1;
        if (mods & kCtrl) return Ext(94 + index);
        if (mods & kAlt) return Ext(104 + index);
        if (mods & kShift) return Ext(84 + index);
        return Ext(59 + index);
    }
    int index = number - 11;
    if (mods & kCtrl) return Ext(137 + index);
    if (mods & kAlt) return Ext(139 + index);
    if (mods & kShift) return Ext(135 + index);
    return Ext(133 + index);
}

} // namespace klcon
