// Generic widgets: a caller's table of controls (place, class, style, text,
// control data) that the library creates inside a dialog, and a modal dialog
// made of such widgets only.
//
//   int32_t loud = 1, quiet = 0;
//   KLVWIDGET entries[3] = {};
//   entries[0] = {.row = 0, .column = 0, .height = 1, .width = 20,
//                 .style = VISIBLE | FOCUS_PAINT | AUTOCHECK, .klvClass = KLVC_BUTTON};
//   entries[0].button = {&loud, "Loud"};
//   ... an OK push button with .id = 1 ...
//   KLVPOSITION place{};                      // width 0: the dialog places itself
//   KLVWIDGETTABLE table{3, 0, 100, nullptr, &place, entries};
//   uint32_t result = KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, "Sound",
//                                     KLVWD_MOVEABLE | KLVWD_CENTRED, 0, &table);
//
// Controls repaint when they gain or lose the focus only with FOCUS_PAINT
// in their style, so that the focused look moves with the focus.
//
// The table stays the caller's and must live while the dialog runs: the
// windows point to the control data in its entries, and the library writes
// each entry's window handle and the dialog's final place into it.
#pragma once

#include <cstdint>

#include "dialogs/klvbutton.h"
#include "dialogs/klventry.h"
#include "dialogs/klvmenu.h"
#include "windows/klv.h"

// Where a dialog appears: column and row within the parent's client area,
// width and height. A width of 0 holds no place yet: the dialog computes its
// own and stores all four values; otherwise the dialog opens at the column
// and row and stores its width and height. When the dialog ends, its last
// column and row are written back, so the same record reopens it where the
// user left it.
struct KLVPOSITION {
    int16_t column;
    int16_t row;
    int16_t width;
    int16_t height;
};

// Entry flags.
#define KLVWF_SKIP 0x01 // no window is created; the entry takes no space

// One widget. Every field starts as zero or null, so that a designated
// initializer names only the fields it needs.
struct KLVWIDGET {
    uint16_t row = 0; // inside the widget area
    uint16_t column = 0;
    int16_t height = 0;             // lines
    int16_t width = 0;              // columns
    uint8_t flags = 0;              // KLVWF_...
    int16_t group = 0;              // window word KLVW_GROUP (radio group)
    int16_t id = 0;                 // window id; 0: the table's base id + the entry's index
    uint32_t style = 0;             // window style, with the button bits for buttons
    uint32_t helpId = 0;            // 0: the table's; when that is 0 too, 0xFFFF0900 + class
    const char *text = nullptr;     // window title; null: empty
    uint8_t klvClass = 0;           // KLVC_...
    KLVHANDLE window = 0;           // written by KlvCreateWidgets
    KLVWINPROC procedure = nullptr; // null: KlvDefWindowProc
    // Control data; only the record of the entry's own class is used. The
    // window points to it (entry fields and list boxes: to the caller's record
    // that the pointer names).
    KLVENTRYFIELD *entryField = nullptr;
    KLVTEXTVIEW textView{};
    KLVSTATIC staticText{};
    KLVSTATIC staticLine{};
    KLVBUTTON button{};
    KLVLISTBOX *listBox = nullptr;
};

// The table header.
struct KLVWIDGETTABLE {
    uint32_t count;        // entries
    uint32_t helpId;       // default help id of the entries; 0 none
    uint16_t baseId;       // id of entry i without an id of its own: baseId + i
    KLVWINPROC procedure;  // dialog procedure of KlvWidgetDialog; null: KlvDefDlgProc
    KLVPOSITION *position; // or null
    KLVWIDGET *entries;    // count records
};

// The generic help id of a widget class without help of its own.
#define KLV_WIDGET_HELP_BASE 0xFFFF0900u

// Placement flags of KlvWidgetDialog (those of the message box).
#define KLVWD_MOVEABLE 0x2000u
#define KLVWD_CENTRED 0x4000u
#define KLVWD_LOWERED 0x8000u

// The footer of a widget dialog.
#define KLV_WIDGET_FOOTER "F1=Help F4=OK F12=Minimize Alt+m=Move/Size Alt+F10=Maximize"

// Lines the widgets need: extra + the largest row + height over the entries
// that are not skipped; *maxRight (when given) gets the largest column +
// width. A null table, or one without entries, gives 0 and leaves *maxRight.
int32_t KlvWidgetAreaHeight(const KLVWIDGETTABLE *table, int32_t extra, int16_t *maxRight);
// Creates the window of every entry that is not skipped, as a child of the
// dialog owned by it, at the entry's row + rowOffset and column + colOffset.
// Each window gets the table as its window pointer 1, the entry's group and
// id as its words. 0 (also without a desktop, when nothing is created); 208
// when a window could not be created (the entries made before it remain).
uint32_t KlvCreateWidgets(KLVHANDLE dialog, KLVWIDGETTABLE *table, int16_t rowOffset,
                          int16_t colOffset);
// Runs a modal dialog of the table's widgets; data becomes its creation
// parameter. focusIndex: the entry that gets the focus first. Returns the
// dialog's result: the id of the push button pushed; for Enter, the id of the
// focused widget (Enter on a widget with id 2 closes); 1 for F4; 2 for Esc and
// closing; 206 without a desktop or table; 208 when the dialog cannot be
// created. Give OK the id 1 and Cancel the id 2 so that they agree with F4
// and Esc.
uint32_t KlvWidgetDialog(KLVHANDLE parent, KLVHANDLE owner, uintptr_t data, const char *title,
                         uint32_t flags, uint32_t focusIndex, KLVWIDGETTABLE *table);
