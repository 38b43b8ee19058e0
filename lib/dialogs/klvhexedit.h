// The hex editor: a control (class KLVC_HEXEDIT) that shows and edits one item
// of bytes (a sector, a cluster, a piece of a file) as a row-offset column, a
// hexadecimal area, a character area and an absolute-position column, with
// scroll hints, a status row and a description row; and a modal dialog around
// it. The item is one piece of a larger object; the control moves between the
// previous, current and next item through the application's callback, which
// loads, writes back, searches and positions. The control never reads or
// writes storage itself.
//
//   uint8_t sector[512];
//   KLVHEXITEM item{sector, 0, 512, "Sector 0"};
//   KLVHEXEDIT edit{};
//   edit.current = &item;
//   edit.callback = MyCallback;       // writes the item back on KLVHE_WRITE
//   KlvHexEditDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, &edit, " Sector ", 0, 0x2000);
//
// Decisions recorded here:
// - Every change of a byte checks that the cursor's offset lies inside the
//   current item (0 <= pos < size); the view may show bytes beyond it.
// - The item counts as changed when its checksum differs from the snapshot's
//   or when the `changed` flag is set: an insertion or deletion done by the
//   callback (result 217) sets the flag after the new snapshot, so the item is
//   written back when it is left, and the undo copy keeps the item's bytes as
//   they are (Ctrl+Z never restores anything but the item's own bytes).
// - Ctrl+T minimises the dialog frame while the search callback runs and
//   restores it afterwards (sent, not posted, so the user sees it).
// - A write-back without a callback fails with KLVHE_NOCALLBACK (222).
#pragma once

#include <cstdint>

#include "windows/klv.h"

// One item. Owned by the application; the control reads the fields and
// changes only the bytes.
struct KLVHEXITEM {
    uint8_t *data;        // the item's bytes, or null: "--" cells, no editing
    uint64_t position;    // absolute position of the first byte in the object
    uint32_t size;        // bytes
    char description[80]; // shown in the description row
};

struct KLVHEXEDIT;
// The application's callback: a code and the window's record. The callback
// may change every field of the record (the item pointers, view and cursor).
typedef uint32_t (*KLVHEXCALLBACK)(uint32_t code, KLVHEXEDIT *edit);

// Control data of a hex editor window. The caller fills view, cursor, rows,
// columns, the flags, the item pointers, the callback, altView and f2Label
// (and a mark when it wants one); undo, undoCapacity, checksum and changed
// start as zero.
struct KLVHEXEDIT {
    int32_t view;     // offset in the item of the byte in the first data cell
    int32_t cursor;   // index of the cursor byte in the window
    uint16_t lowDigit; // 1: the cursor is on the low hexadecimal digit
    uint16_t rows;     // data rows; 0 in the caller's record: as many as fit
    uint16_t columns;  // bytes per row, 1 to 133; 0: automatic
    uint16_t reserved;
    int32_t autoColumns; // choose the columns from the width on every repaint
    int32_t charArea;    // 1: the cursor is in the character area
    int32_t decimal;     // 1: positions and labels in decimal
    KLVHEXITEM *previous; // or null
    KLVHEXITEM *current;  // required
    KLVHEXITEM *next;     // or null
    uint8_t *undo;        // owned by the control
    uint32_t undoCapacity;
    uint32_t checksum;   // KlCrc32 of the item at the last snapshot
    int32_t markStart;   // offset of the first marked byte in the marked item
    int32_t markLength;  // 0: no mark
    uint64_t markItem;   // position of the marked item
    KLVHEXCALLBACK callback;
    int32_t altView;     // 1: the alternate view is shown (Alt+F2)
    char f2Label[20];    // shown after "F2=" in the dialog's footer
    int32_t changed;     // set when the callback inserted or deleted bytes
};

// Callback codes.
#define KLVHE_DISPLAYMODE 0
#define KLVHE_INITIAL 1
#define KLVHE_NEXT 2
#define KLVHE_PREV 3
#define KLVHE_FIRST 4
#define KLVHE_LAST 5
#define KLVHE_GOTO 6
#define KLVHE_FIND 7
#define KLVHE_FINDAGAIN 8
#define KLVHE_WRITE 9
#define KLVHE_INSERT 10
#define KLVHE_DELETE 11
#define KLVHE_DELETEAFTER 12
#define KLVHE_ALTVIEW 13
// Result of a write-back without a callback.
#define KLVHE_NOCALLBACK 222u
// Result of KLVHE_INSERT, KLVHE_DELETE, KLVHE_DELETEAFTER when the item changed.
#define KLVHE_ITEMCHANGED 217u

// Window id of the control, help ids of the dialog and the control.
#define KLVID_HEXEDIT 0xFF80u
#define KLV_HEXEDIT_HELP 0xFFFF0800u
#define KLV_HEXEDIT_KEYS_HELP 0xFFFF080Au

// Style bit of the control class.
#define KLV_HEXEDIT_CLASSBIT 0x20000000u

// Flag of KlvHexEditDialog: the dialog can be moved and sized, the control
// follows the frame's size.
#define KLVHE_MOVEABLE 0x2000u

// The modal dialog around the control; returns the dialog's result (1 F4,
// 2 Esc or closing, 0xFF80 Enter), or 206 without a desktop or current item.
// The caller's record is copied; changes are written back through the
// callback when the control ends.
uint32_t KlvHexEditDialog(KLVHANDLE parent, KLVHANDLE owner, const KLVHEXEDIT *edit,
                          const char *title, uint32_t helpId, uint32_t flags);
// The window procedure of a KLVC_HEXEDIT window.
uint32_t KlvHexEditWinProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2);
// Paints the whole client area (the class painter).
void KlvPaintHexEdit(KLVHANDLE window);
// Draws the cursor cell selected (1) or as a normal cell (0); modified tells
// whether the item counts as changed.
void KlvHexEditShowCursor(KLVHANDLE window, int32_t selected, int32_t modified, KLVHEXEDIT *edit);
// Takes a snapshot of the current item: checksum, undo copy, changed flag cleared.
void KlvHexEditSnapshot(KLVHEXEDIT *edit);
// True when the current item counts as changed (checksum or changed flag).
int32_t KlvHexEditModified(const KLVHEXEDIT *edit);
