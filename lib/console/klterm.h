// Terminal layer of the console: the descriptors and modes of the terminal,
// the key and mouse decoder, and the code page 437 glyphs. Used by the screen
// and input modules; the tests reach the pieces through this header too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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

// ---- key and mouse decoder -----------------------------------------------

// Turns the byte stream of a terminal (xterm and Linux console sequences,
// SGR mouse reports, UTF-8 text) into PC key codes and mouse events.
class KeyDecoder {
  public:
    static constexpr size_t kCapacity = 256;

    // Room left for Feed.
    size_t Space() const { return kCapacity - length_; }
    // Appends bytes; what does not fit is dropped (call Next first).
    void Feed(const uint8_t *bytes, size_t count);
    // Takes the next complete event from the buffered bytes. With timedOut
    // set (the short wait after the last byte has passed), an incomplete
    // sequence is settled: a lone Esc is the Esc key, Esc and one more
    // character an Alt key, anything longer is dropped.
    bool Next(KlInputEvent &event, bool timedOut);
    // True while the buffered bytes begin an incomplete sequence.
    bool Incomplete() const { return length_ > 0; }
    void Reset();

  private:
    enum class Status { Event, Ignored, NeedMore };
    Status Parse(KlInputEvent &event, size_t &consumed, bool timedOut);
    Status ParseCsi(KlInputEvent &event, size_t &consumed, bool timedOut);
    Status ParseSs3(KlInputEvent &event, size_t &consumed, bool timedOut);
    Status ParseUtf8(KlInputEvent &event, size_t &consumed, bool timedOut);
    bool MouseEvent(KlInputEvent &event, unsigned code, unsigned column, unsigned row,
                    bool release);

    std::array<uint8_t, kCapacity> buffer_{};
    size_t length_ = 0;
    uint32_t buttonsDown_ = 0; // PC button bits held, from the reports seen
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
// Columns and rows of the terminal, or from COLUMNS and LINES, else 80x25.
void TermSize(int &columns, int &rows);
// Writes all bytes with one write call where the terminal takes them; counts them.
void TermWrite(const std::string &bytes);
uint64_t TermBytesWritten();

// Raw input mode: no echo, no line editing, Ctrl keys (Ctrl-C too) are keys.
void TermEnterRaw();
void TermLeaveRaw();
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
// Restores the terminal with async-signal-safe calls only.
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

// ---- screen ----------------------------------------------------------------

// Does what the signals asked for (new size, repaint); true when the size changed.
bool ScreenHandleSignals();
// Flushes when the screen is shown and the last flush is older than the
// bounded interval; cheap when no cells were ever written.
void ScreenFlushIfDue();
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
