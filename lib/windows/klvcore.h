// Internal interface among the files of the windowing core (not installed
// for programs; they use klv.h).
#pragma once

#include <cstdint>

#include "console/klinput.h"
#include "windows/klv.h"

namespace klv {

// The record behind a handle (1 and 4 the desktop, 3 the topmost), or null.
KLVWINREC *Resolve(KLVHANDLE window);
// The real handle behind a handle, or 0 when it names no window.
KLVHANDLE ResolveHandle(KLVHANDLE window);
KLVWINREC *Desktop();
KLVWINREC *Topmost();
// The window below / above in z-order, or null.
KLVWINREC *Below(const KLVWINREC *record);
KLVWINREC *Above(const KLVWINREC *record);
// True when the window is the ancestor or lies inside it (records given).
bool Inside(const KLVWINREC *record, const KLVWINREC *ancestor);
// Moves the focus away from a window that goes (destroyed or hidden): its old
// focus, else the previous focusable window outside it, else the modal root,
// else the desktop.
void FocusAwayFrom(KLVWINREC *record);

// ---- message queue (message.cpp) ----
void ResetQueue();
void ResetHooks();
void FreeGlobalKeyTable();
// Sends through the window's procedure (or the default processing).
uint32_t Send(KLVWINREC *record, uint32_t message, uintptr_t mp1, uintptr_t mp2);

// ---- desktop start and end (window.cpp) ----
bool DesktopActive();
// True while the desktop's keyboard reader runs (it could be started).
bool ReaderStarted();

// ---- headless runs (test.cpp) ----
// Set while a headless test screen is in use: the desktop starts no reader,
// does not enter the alternate screen, and the message loop asks the test
// script when it would wait.
struct TestHooks {
    bool active = false;
    bool inputEnded = false; // the script's end of input
    bool timedOut = false;
    uint64_t deadlineMs = 0; // steady clock; 0 none
    // Called when the loop would wait on an empty ring; returns true when it
    // put new events into the ring.
    bool (*idle)(void *user) = nullptr;
    void *user = nullptr;
};
TestHooks &Test();
uint64_t NowMs();

// Folds a repaint into a WM_PAINT already queued for the window (its frame
// flag or'ed in), so that repeated invalidations never fill the queue. 1 when
// one was queued, else 0.
int32_t MergeQueuedPaint(KLVHANDLE window, uintptr_t frame);

} // namespace klv
