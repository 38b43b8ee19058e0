// Terminal layer of the console: the descriptors and modes of the terminal,
// the key and mouse decoder, and the code page 437 glyphs. Used by the screen
// and input modules; the tests reach the pieces through this header too.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/klinput.h"

namespace klcon {

// ---- code page 437 -------------------------------------------------------

// The Unicode character shown for a CP437 byte (0x00 shows as a blank, the
// other control bytes as their PC glyphs).
char32_t Cp437ToUnicode(uint8_t byte);
// The CP437 byte of a Unicode character, or -1 when the code page lacks it.
int UnicodeToCp437(char32_t ch);
// Appends the UTF-8 form of a CP437 byte's glyph.
void AppendGlyph(std::string &out, uint8_t byte);
// The CP437 byte whose glyph a character is (control bytes included; U+0000
// gives 0), or -1 when the code page lacks it.
int GlyphToCp437(char32_t ch);

// ---- UTF-8 text (text.cpp) -------------------------------------------------

// What DecodeUtf8 gives for bytes that start no well-formed character.
constexpr char32_t kInvalid = 0xFFFFFFFF;
constexpr char32_t kIncomplete = 0xFFFFFFFE;
// The character at s[0..n) (n >= 1) and its length in bytes: only the
// shortest form of a scalar value (no surrogates, nothing past U+10FFFF);
// kInvalid with length 1 for a byte that starts no character or whose
// sequence breaks off, kIncomplete (length n) when the n bytes are a proper
// beginning of a character.
char32_t DecodeUtf8(const uint8_t *s, size_t n, size_t &length);
// Appends the UTF-8 form of a scalar value.
void AppendUtf8(std::string &out, char32_t ch);
// Screen columns of a character: 1 or 2; 0 for combining marks and other
// characters without width; -1 for control characters (uc_width of
// libunistring for a UTF-8 terminal).
int CharWidth(char32_t ch);
// The precomposed character of a base character and a combining mark, when
// Unicode has one of the base's width; else 0.
char32_t Compose(char32_t base, char32_t mark);
// True for a character of two columns.
inline bool IsWide(char32_t ch) {
    return ch >= 0x1100 && ch <= 0x10FFFF && CharWidth(ch) == 2;
}
// Appends the cells of a UTF-8 text (see console/kltext.h): a character per
// cell, a right half after a double-width one; invalid bytes and control
// characters as CP437 glyphs; combining marks composed with the character
// before them or dropped.
// With a limit, decoding stops once the cells reach it (the marks of every
// cell before the last have been taken then).
void AppendTextCells(std::vector<uint32_t> &cells, const char *text, size_t length,
                     uint8_t attribute, size_t limit = SIZE_MAX);
// The cell of a CP437 byte of the 16-bit cell interfaces (0: a never-written cell).
inline uint32_t Cp437Cell(uint8_t byte, uint8_t attribute) {
    return (byte == 0 ? 0u : static_cast<uint32_t>(Cp437ToUnicode(byte))) |
           static_cast<uint32_t>(attribute) << 24;
}
// The 7-bit look-alike of a character for output with -7: itself for
// printable ASCII, the look-alike of its CP437 byte, else '?'.
char SevenBitLookAlike(char32_t ch);

// ---- key and mouse decoder -----------------------------------------------

// A key sequence of a terminal and its PC key code.
struct KeySequence {
    std::string bytes;
    uint32_t key;
};
using KeyTable = std::vector<KeySequence>;

// The key code of F1 to F12 with modifiers (1 Shift, 2 Alt, 4 Ctrl): Ctrl
// wins over Alt and Alt over Shift.
uint32_t FunctionKeyCode(int number, int mods);

// Makes the terminfo entry of a terminal type current, calls read (which asks
// it with tigetstr/tigetflag), then puts back the entry that was current
// before. setupterm works on one global entry, so one caller at a time.
// False, without a call, when the type is empty or has no entry.
bool ReadTerminfoEntry(const char *term, const std::function<void()> &read);
// Inside read: the string capability of that name, or null when the entry
// lacks it or cancels it.
const char *TerminfoString(const char *name);
// The key sequences that the terminfo entry of a terminal type lists (the
// key capabilities that have a PC key), with their PC key codes. Empty when
// the entry is missing; found tells which.
KeyTable LoadKeyTable(const char *term, bool *found = nullptr);
// The table of the terminal named by TERM, loaded once.
const KeyTable &TerminalKeyTable();
// The PC key code of a terminfo key capability, or 0 for none. vt220Layout:
// the terminal's F13 to F20 are the VT220 keys that Shift+F3 to Shift+F10
// send (rxvt, the Linux console, PuTTY), not Shift+F1 to Shift+F8 (xterm).
uint32_t KeyCapabilityCode(std::string_view name, bool vt220Layout);
// The code of a key pressed with Alt added: Ctrl wins over Alt, Alt over Shift.
uint32_t AltForm(uint32_t key);

// Turns the byte stream of a terminal (the sequences of its terminfo entry,
// xterm, rxvt and Linux console sequences, SGR mouse reports, UTF-8 text)
// into PC key codes and mouse events. Replies of the terminal (cursor
// position, mode reports, OSC and DCS strings) are dropped whole.
class KeyDecoder {
  public:
    static constexpr size_t kCapacity = 256;

    // The terminal's own key sequences, checked before the built-in ones;
    // the table must outlive the decoder. Null for the built-in ones only.
    void SetKeys(const KeyTable *table) { keys_ = table; }

    // Room left for Feed.
    size_t Space() const { return kCapacity - length_; }
    // Appends bytes; what does not fit is dropped (call Next first).
    void Feed(const uint8_t *bytes, size_t count);
    // Takes the next complete event from the buffered bytes. With timedOut
    // set (the short wait after the last byte has passed), an incomplete
    // sequence is settled: a lone Esc is the Esc key, Esc and one more
    // character an Alt key, anything longer is dropped.
    bool Next(KlInputEvent &event, bool timedOut);
    // True while the buffered bytes begin an incomplete sequence, or a
    // reply string is being skipped.
    bool Incomplete() const { return length_ > 0 || inString_; }
    void Reset();

  private:
    // NoSequence: the bytes start no escape sequence (Esc with a character).
    enum class Status { Event, Ignored, NeedMore, NoSequence };
    Status Parse(KlInputEvent &event, size_t &consumed, bool timedOut);
    Status ParseSequence(const uint8_t *b, size_t n, KlInputEvent &event, size_t &consumed,
                         bool timedOut, bool &fromTable);
    Status ParseAltSequence(const uint8_t *b, size_t n, KlInputEvent &event, size_t &consumed,
                            bool timedOut);
    Status ParseCsi(const uint8_t *b, size_t n, KlInputEvent &event, size_t &consumed,
                    bool timedOut);
    Status ParseSs3(const uint8_t *b, size_t n, KlInputEvent &event, size_t &consumed,
                    bool timedOut);
    Status SkipString(const uint8_t *b, size_t n, size_t start, size_t &consumed, bool timedOut);
    Status ParseUtf8(KlInputEvent &event, size_t &consumed, bool timedOut);
    bool MouseEvent(KlInputEvent &event, unsigned code, unsigned column, unsigned row,
                    bool release);

    std::array<uint8_t, kCapacity> buffer_{};
    size_t length_ = 0;
    uint32_t buttonsDown_ = 0; // PC button bits held, from the reports seen
    const KeyTable *keys_ = nullptr;
    bool inString_ = false; // inside an OSC or DCS string longer than the buffer
    bool probing_ = false;  // looking behind an Esc: change no state
};

// True for the scan codes of the separate cursor and edit block (reported
// with the prefix 0xE0 by KlReadKey).
bool IsCursorBlockScan(int scan);

// ---- terminal ----------------------------------------------------------

// The wait after an Esc byte before it counts as the Esc key.
constexpr int kEscWaitMs = 30;

bool TermOutputIsTerminal();
bool TermInputIsTerminal();
int TermInputFd();
// True while our process group owns the terminal (or job control does not
// apply); in the background the terminal is neither read nor changed.
bool TermForeground();
// Puts our modes on the terminal again when it was given back and we are
// the foreground job now (a shell's `fg` of a running job sends no SIGCONT).
void TermReclaim();
// How often the reader looks whether it was brought to the foreground.
constexpr int kBackgroundCheckMs = 250;
// Columns and rows of the terminal, or from COLUMNS and LINES, else 80x25.
void TermSize(int &columns, int &rows);
// Writes all bytes with one write call where the terminal takes them; counts them.
void TermWrite(const std::string &bytes);
uint64_t TermBytesWritten();

// Raw input mode: no echo, no line editing, Ctrl keys (Ctrl-C too) are keys.
void TermEnterRaw();
void TermLeaveRaw();
// The reader's end: raw mode is left now, or, while the full screen is
// shown, once the screen has been left (TermLeaveScreen, TermRestore).
void TermLeaveRawAfterScreen();
// Full-screen output: alternate screen, no automatic wrap. True when it was
// entered by this call (the screen is blank and must be painted in full).
// With out given, the sequence is appended there for the caller's write.
bool TermEnterScreen(std::string *out = nullptr);
void TermLeaveScreen();
// SGR mouse reports with button-motion tracking.
void TermMouse(bool on);
bool TermScreenActive();
// Everything back as the terminal was: mouse off, normal screen, own mode.
void TermRestore();

// Installs the handlers that restore the terminal on signals and at exit.
void TermInstallHandlers();
// Puts the handlers that were there before back.
void TermRemoveHandlers();
// Gives the terminal back for good with async-signal-safe calls only, before
// the program ends from a signal: from then on no thread writes to the
// terminal, changes its mode or takes it back.
void TermRestoreFromSignal();

// The wake pipe: written by signal handlers and by whoever stops a reader;
// the input reader waits on it beside the terminal. -1 when not open.
void TermOpenWake();
void TermCloseWake();
int TermWakeFd();
void TermWake();
void TermDrainWake();

// Signal work noted by the handlers and done by the screen.
bool TermTakeResize();
bool TermTakeRepaint();

// Cursor shape sequences of this terminal: insert (block or lower half),
// normal (underline), and the terminal's own shape.
const char *TermCursorShape(bool insert);

// Switches the console to other descriptors (a pseudo terminal in the tests);
// the screen is made anew at the new size. Only while no reader runs.
void TermAttach(int inFd, int outFd);

// What the terminal's entry (TERM) says it can do beyond moving the cursor
// and setting colours; read once (termcaps.cpp).
struct Capabilities {
    bool bce = false;    // erasing fills with the current background colour
    bool ech = false;    // erases a number of characters (CSI n X); with bce the rest
                         // of a row (CSI K) too
    bool rep = false;    // repeats the last character (CSI n b)
    bool scroll = false; // scroll region (CSI t;b r) and scrolling it (CSI n S, CSI n T)
};
const Capabilities &TerminalCapabilities();

// ---- screen ----------------------------------------------------------------

// Does what the signals asked for (new size, repaint); true when the size changed.
bool ScreenHandleSignals();
// Flushes when the screen is shown and the last flush is older than the
// bounded interval; cheap when no cells were ever written.
void ScreenFlushIfDue();
// True once cells were written or the full screen was entered: until then a
// loop that polls (the abort check, once per sector of a scan) has nothing
// to flush and need not ask.
extern std::atomic<bool> g_screenUsed;
// Makes the grid anew at the terminal's present size.
void ScreenReset();

// ---- input -----------------------------------------------------------------

// Wakes a waiting consumer without an event (a spurious wake-up).
void InputNotifyWithoutEvent();
// Read index and write index of the ring.
void InputIndices(uint32_t &read, uint32_t &write);
// Stops and joins the keyboard reader; called at exit before the terminal is restored.
void InputStopReader();

} // namespace klcon
