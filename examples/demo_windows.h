// The desktop of `kelvra-demo windows`, shared with the render benchmark:
// three overlapping frame windows of different styles on a desktop with a
// title and a footer, and a modal dialog behind a key.
#pragma once

#include <cstdint>

#include "windows/klv.h"

struct DemoDesktop {
    KLVHANDLE desktop;
    KLVHANDLE saved;    // SAVEBITS: the cells under it come back when it goes
    KLVHANDLE shadow;   // casts a shadow, has a close mark
    KLVHANDLE moveable; // moveable and sizeable, with a footer
};

// The key that opens the modal dialog.
#define DEMO_DIALOG_KEY 316 // k_F2

// Starts the desktop (on the terminal, or on a headless test screen when
// one is open) and creates the three windows, the moveable one with the
// focus. Returns 0, or the library's code when something cannot be made.
uint32_t DemoWindowsStart(DemoDesktop *demo);
// The last result of the modal dialog, 0 before it ever ended.
uint32_t DemoWindowsResult(void);
