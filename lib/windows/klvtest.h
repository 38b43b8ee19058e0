// Headless test runs of a desktop, for the library's tests and for programs
// that test their own screens: a desktop on a grid of a chosen size that is
// never shown, input events put into the input ring by the test, the message
// loop run until it is idle, and the screen read back as text and attributes.
//
// A run:
//   KlvTestOpen(80, 25, 5000);             // headless grid, no reader, a time-out
//   KLVHANDLE desktop = KlvInitDesktop(nullptr, nullptr);
//   ... create windows ...
//   KlvTestKey(KLVK_ALT_M); KlvTestKey(KLVK_RIGHT); KlvTestKey(KLVK_ENTER);
//   KlvTestRun();                          // dispatch until nothing is left
//   char *screen = KlvTestSnapshot(0);     // rows of text, '\n' after each
//   ...
//   free(screen);
//   KlvTestClose();                        // desktop ended, test mode left
//
// Loops that the code under test runs itself (a modal dialog, the program's
// own "while (KlvGetMsg) KlvDispatchMsg") ask the idle callback for more
// input whenever they would wait; without a callback, or when it puts
// nothing, the input has ended and they take WM_QUIT. Past the time-out every
// loop takes WM_QUIT too, so a test never hangs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/klinput.h"
#include "windows/klv.h"

// Starts test mode: a blank headless grid of the given size, the input ring
// emptied, the abort flag cleared, a time-out in milliseconds from now (0:
// none). A desktop started afterwards starts no reader and never touches the
// terminal. Returns 0; 207 for a size outside 1..1000.
int32_t KlvTestOpen(int16_t columns, int16_t rows, uint32_t timeoutMs);
// Ends the desktop when one exists and leaves test mode.
void KlvTestClose(void);

// Input for the ring.
void KlvTestEvent(const KlInputEvent *event);
void KlvTestKey(uint32_t key);
// One key per character (bytes 1 to 255).
void KlvTestText(const char *text);
// A mouse event: buttons 0x1/0x2/0x4, 0x100 for a move while a button is held;
// modifiers 0x03 Alt, 0x0C Ctrl, 0x10 Shift.
void KlvTestMouse(int16_t row, int16_t column, uint32_t buttons, uint32_t modifiers);
// Button 1 pressed at the first point, moved one cell at a time to the
// second (each step a move event), released there.
void KlvTestDrag(int16_t fromRow, int16_t fromColumn, int16_t toRow, int16_t toColumn);
// The terminal takes a new size: the grid changes (blank) and a wake-up
// follows. The size it has already changes nothing.
void KlvTestResize(int16_t columns, int16_t rows);
// The input ends (as when standard input closes).
void KlvTestEndInput(void);

// Called when a loop run by the code under test would wait for input: put
// events (KlvTest...) and return 1, or return 0 to end the input.
typedef int32_t (*KLVTESTIDLE)(void *user);
void KlvTestOnIdle(KLVTESTIDLE idle, void *user);

// Runs the message loop on this thread until the queue and the ring are both
// empty: 0 then; 1 when WM_QUIT was taken (a program's loop would end there);
// -1 at the time-out.
int32_t KlvTestRun(void);
int32_t KlvTestTimedOut(void);

// The screen read back. Text: each cell's character in UTF-8 as the terminal
// shows it (a double-width character once, for its two cells; a
// never-written cell as a blank). Attributes: two hexadecimal digits per cell. A line is cut to fit size (always terminated); the result is the
// length of the full line.
size_t KlvTestScreenLine(int16_t row, char *buffer, size_t size);
size_t KlvTestAttrLine(int16_t row, char *buffer, size_t size);
// The character of a cell as its code page 437 byte ('?' where the code page
// lacks it), and its attribute in *attribute (may be null).
uint8_t KlvTestCell(int16_t row, int16_t column, uint8_t *attribute);
// The whole screen as rows of text (or attributes), each followed by '\n'.
// Allocated; free it with free(). Null when out of memory.
char *KlvTestSnapshot(int32_t attributes);
// The reference picture of the windows as they are: every visible window,
// from the desktop up, sent WM_PAINT with its frame onto a blank grid with
// the covering rule off (each paints all of itself, the ones above paint
// over it), read back as KlvTestSnapshot does. The live screen is left as
// it was. After the loop is idle the live screen must equal it. Allocated;
// free it with free(). Null when out of memory or without a desktop.
char *KlvTestReference(int32_t attributes);
