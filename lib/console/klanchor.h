// The library's one record of process-wide console and windowing state.
#pragma once

#include <cstdint>

// A window handle; pointer-sized so that it can carry a record's address.
typedef uintptr_t KLVHANDLE;

// Inclusive rectangle: left column, top row, right column, bottom row.
struct KLVRECT {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};

#define KLV_SEARCH_SIZE 320

struct KLVANCHOR {
    int32_t sessionType;       // 0 full screen, 2 windowed text session
    int32_t inputStop;         // set to end the keyboard reader
    int32_t insertMode;        // toggled by Insert; chooses the cursor shape
    int32_t keepTypeAhead;     // 0: waiting input is dropped before each wait
    int32_t interactiveMode;   // 0 none, 1 keyboard move, 2 keyboard size, 4 colour change
    uint16_t nextWindowId;
    uint32_t radixFlags;       // hexadecimal-default flags of the number parser
    int16_t savedCursorRow;
    int16_t savedCursorColumn;
    KLVRECT screen;
    uint16_t returnHeading;
    int16_t dragRow;
    int16_t dragColumn;
    int32_t dragKind;
    int32_t mouseEnabled;
    int32_t promptEcho;
    KLVHANDLE mouseCapture;
    KLVHANDLE modalRoot;
    KLVHANDLE focus;
    KLVHANDLE firstWindow;     // the desktop, bottom of the list
    KLVHANDLE lastWindow;      // the topmost window
    int32_t windowCount;
    KLVHANDLE scrollBuffer;
    KLVHANDLE commandLine;
    KLVHANDLE menuBar;
    int32_t scrollStatus;
    int32_t maxScreenLines;
    int32_t codePage;
    int32_t *keyTable;         // 512 entries, or nullptr
    char listSearch[KLV_SEARCH_SIZE];
};

extern KLVANCHOR KlvAnchor;
