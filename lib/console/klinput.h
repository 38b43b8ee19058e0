// Keyboard, mouse and input events: one ring of events, readers, abort check.
//
// On a terminal, keys and mouse reports arrive on one byte stream; the
// keyboard reader decodes both into the ring. Key codes are PC codes: the
// character code 1 to 255, or 256 plus the keyboard scan code.
#pragma once

#include <cstdint>

#include "console/klanchor.h"

#define KL_KEY_MOUSE 0xFFFF
#define KL_KEY_WAKEUP 0xFFFE
#define KL_KEY_ESC 27
#define KL_KEY_ENTER 13

// A typed character that code page 437 lacks (characters it has arrive as
// their codes 128-255): KL_KEY_UNICODE plus the character's Unicode value.
#define KL_KEY_UNICODE 0x01000000u
#define KL_KEY_IS_UNICODE(key) (((uint32_t)(key) & 0xFF000000u) == KL_KEY_UNICODE)
// The Unicode character of a KL_KEY_UNICODE key.
#define KL_KEY_UNICODE_CHAR(key) ((uint32_t)(key) & 0x1FFFFFu)

struct KlInputEvent {
    uint16_t row;
    uint16_t column;
    uint32_t buttons;   // 0x001/0x002/0x004 button, 0x100 moved while down
    uint32_t modifiers; // 0x03 Alt, 0x0C Ctrl, 0x10 Shift, 0x20 NumLock, 0x40 ScrollLock
    uint32_t key;       // character 1..255, 256 + scan code, KL_KEY_UNICODE + character, or
                        // KL_KEY_MOUSE / KL_KEY_WAKEUP
};
static_assert(sizeof(KlInputEvent) == 16);

int KlInputStart(void);
int KlKeyboardReaderStart(void);
int KlInputEnd(void);
int KlInputPending(void);
void KlInputPut(const KlInputEvent *event);
void KlInputWait(KlInputEvent *event);
uint32_t KlGetInputEvent(KlInputEvent *event);
void KlInputWakeup(void);
// A character code, 0 or 0xE0 and then the scan code of an extended key, a
// KL_KEY_UNICODE key whole, or -1 at the end of input.
int KlReadKey(void);
// The Unicode character a key types: printable ASCII, the code page 437
// characters 128-255 and KL_KEY_UNICODE keys; 0 for other keys.
uint32_t KlKeyCharacter(uint32_t key);
int KlAbortCheck(void);
void KlAbortSet(void);
void KlAbortReset(void);
uintptr_t KlSetAbortThread(void);

// Stops the keyboard reader and waits until it has ended; the terminal goes
// back to its own mode and the mouse is no longer reported. Returns 0.
int KlKeyboardReaderStop(void);
// 1 while the keyboard reader runs: started and neither stopped nor ended
// because its input ended; else 0.
int KlKeyboardReaderRunning(void);
// 1 once the keyboard reader has ended because its input ended (closed or
// failed); it queues a wake-up event when that happens.
int KlInputClosed(void);

// Receives the keys (and mouse events, as KL_KEY_MOUSE) that the abort check
// takes from the queue while a desktop exists; the windowing system installs
// one that sends them to the focus window as WM_CHAR. Returns the previous one.
typedef void (*KlAbortKeyHandler)(KLVHANDLE focus, uint32_t key);
KlAbortKeyHandler KlSetAbortKeyHandler(KlAbortKeyHandler handler);
