// Keyboard, mouse and input events: one ring of events, readers, abort check.
#pragma once

#include <cstdint>

#define KL_KEY_MOUSE 0xFFFF
#define KL_KEY_WAKEUP 0xFFFE
#define KL_KEY_ESC 27
#define KL_KEY_ENTER 13

struct KlInputEvent {
    uint16_t row;
    uint16_t column;
    uint32_t buttons;   // 0x001/0x002/0x004 button, 0x100 moved while down
    uint32_t modifiers; // 0x03 Alt, 0x0C Ctrl, 0x10 Shift, 0x20 NumLock, 0x40 ScrollLock
    uint32_t key;       // character 1..255, 256 + scan code, or KL_KEY_MOUSE / KL_KEY_WAKEUP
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
int KlReadKey(void);
int KlAbortCheck(void);
void KlAbortSet(void);
void KlAbortReset(void);
uintptr_t KlSetAbortThread(void);
