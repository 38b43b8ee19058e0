// Internal interface among the files of the windowing core (not installed
// for programs; they use klv.h).
#pragma once

#include <cstdint>
#include <vector>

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
    bool starved = false; // the last fetch found no input and no script to ask
    uint64_t deadlineMs = 0; // steady clock; 0 none
    // Called when the loop would wait on an empty ring; returns true when it
    // put new events into the ring.
    bool (*idle)(void *user) = nullptr;
    void *user = nullptr;
};
TestHooks &Test();
uint64_t NowMs();

// "Needs painting" is state of a window, served as WM_PAINT (frame flag
// kept) or WM_BORDER when the queue is empty, bottom to top; repeated
// requests fold into one and are never lost to a full queue.
void RequestRepaint(KLVHANDLE window, bool frame, bool border);
bool RepaintRequested(KLVHANDLE window);
// True while a window procedure runs (a send or a dispatch is in progress).
bool InSend();
// True while the window's own WM_PAINT runs.
bool Painting(KLVHANDLE window);

// ---- destruction (window.cpp) ----
// Records of destroyed windows are freed when no procedure runs any more, so
// that code that holds a record across a send never touches freed memory
// (the handle no longer resolves at once).
void FreeDestroyed();
// Makes the window the modal root; frames whose "[X]" mark comes or goes
// with it paint their border again.
void SetModalRoot(KLVHANDLE root);
// Gives the modal root the focus when the focus lies outside it.
void FocusIntoModalRoot();
// True while the window is being destroyed.
bool Dying(KLVHANDLE window);

// ---- clipping (clip.cpp) ----
// Every cell shows the topmost visible window there. A window covers its
// outer rectangle (clipped to its ancestors' client areas and the screen);
// shadows darken what lies under them. Window output is written only where
// no visible window above the writer covers the cell, and darkened where a
// shadow of a window above it falls.
//
// The layout (list order, rectangles, visibility) is read anew after
// LayoutChanged() and whenever a rectangle or style of a window differs from
// what the last reading saw.
void LayoutChanged();
// A writer: the window's place in z-order, or a place given directly
// (KLVWINREC null) for writes on behalf of what lies beneath a window.
struct Writer {
    const KLVWINREC *record = nullptr;
    int z = 0;                           // used when record is null
    const KLVWINREC *exclude = nullptr; // whose saved cells the write does not touch
};
// The window's place in z-order (0 the desktop), or -1 when it is not in the list.
int ZOrder(const KLVWINREC *record);
// False for a window that is hidden (itself or an ancestor).
bool Showing(const KLVWINREC *record);
void ClipFill(const Writer &writer, const KLVRECT &rect, uint16_t cell);
// attribute < 0 keeps the attributes of the cells.
void ClipText(const Writer &writer, int16_t row, int16_t column, const KLVRECT &clip,
              const char *text, int attribute);
void ClipCells(const Writer &writer, int16_t row, int16_t column, const KLVRECT &clip,
               const uint8_t *cells, int16_t count, int schemeFlags);
// The same for cells that hold a Unicode character each.
void ClipWideCells(const Writer &writer, int16_t row, int16_t column, const KLVRECT &clip,
                   const KlCell *cells, int16_t count, int schemeFlags);
void ClipShadow(const Writer &writer, const KLVRECT &rect);
// Scrolls what the writer shows inside the rectangle; true when cells came
// free that the writer must paint anew (their source lay under a window above).
bool ClipScroll(const Writer &writer, const KLVRECT &rect, int16_t lines, uint16_t cell);
bool CellAllowed(const KLVWINREC *record, int16_t row, int16_t column);
// The topmost showing window whose visible outer rectangle holds the point
// (any class), or 0.
KLVHANDLE WindowAt(int16_t row, int16_t column);
// Saved cells (SAVEBITS): true when they may still be put back.
bool SavedValid(const KLVWINREC *record);
void SetSavedValid(const KLVWINREC *record, bool valid);
// What lies beneath saved cells changed inside the rectangle (a window below
// them moved, showed, hid or went): the windows above the given one (null:
// all but the desktop) whose saved cells cover it can no longer put them back.
void BeneathChanged(const KLVWINREC *below, const KLVRECT &rect);
// Writes the window's saved cells back inside the clip rectangles (null: no
// limit), as a writer at place z that leaves the window's own saved cells
// alone.
void PutBack(KLVWINREC *record, int z, const KLVRECT *clipA, const KLVRECT *clipB);
// Forgets where a child stood for half-width following (placement).
void ForgetPlacement(KLVHANDLE window);
// Off while the tests compose their reference picture: writes are clipped to
// the visible rectangles only.
void SetClipping(bool on);
// Which cells a shadow darkened since they were last written: exchanged
// with the caller's copy (the tests' reference picture keeps the live one).
void SwapDarkened(std::vector<uint32_t> &darkened);
// Forgets the windows' states (the desktop ends).
void ResetClipping();

} // namespace klv
