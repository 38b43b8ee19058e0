// The text windowing core: windows and handles, messages and dispatch,
// placement, painting and colour schemes, and the default window procedure.
//
// A program:
//   uint32_t Hello(KLVHANDLE w, uint32_t msg, uintptr_t mp1, uintptr_t mp2) {
//       uint32_t rc = KlvDefWindowProc(w, msg, mp1, mp2); // frame and client first
//       if (msg == WM_PAINT) KlvWinWriteText(w, 0, 0, "hello");
//       return rc;
//   }
//   KlvInitDesktop(nullptr, nullptr);      // alternate screen, keyboard reader
//   KLVWINDOW data{};
//   KlvSetupWindowData(2, 5, 5, 20, TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES |
//                      VISIBLE | MOVEABLE, 0, ' ', 0, 0, 0, 0, 0, 0, 0, "Hello",
//                      "Alt+F3=Exit", &data);
//   KLVHANDLE w = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, KLVHWND_DESKTOP,
//                                 KLVHWND_TOP, &data, Hello);
//   KlvInvalidateWindow(w, 1, 1);          // creation never paints
//   KlvSetFocus(w);
//   KLVQMSG m;
//   while (KlvGetMsg(&m)) KlvDispatchMsg(&m); // until Alt+F3 or the end of input
//   KlvTerminateDesktop();                  // the terminal as it was
// windows/klvtest.h runs the same code headless, for tests.
//
// Every window lives in one table and in one list ordered from the bottom of
// the z-order (the desktop) to the top, and is known only by its KLVHANDLE.
// Everything here runs on the one thread that runs the message loop; only the
// input reader runs beside it and talks to it through the input ring.
//
// Decisions recorded here:
// - Handles are ids handed out in increasing order and never reused while the
//   program runs, so a destroyed window's handle never resolves again. 1 and 4
//   name the desktop, 3 the topmost window; 0 and 2 never name a window;
//   KLV_PURGED (0xDEADBEEF) is never handed out.
// - mp1, mp2, window pointers and the control-data pointer are pointer-sized.
//   The control data of a class is a real record of its own to which
//   KLVWINDOW.control points; it stays the caller's.
// - Parent and owner are resolved before they are stored, and compared as
//   resolved handles. The desktop has no owner.
// - WM_SETFOOTER copies its text into a bounded buffer of the window, and
//   KlvPostMsg copies the text of a posted WM_SETFOOTER or WM_STATUS at once
//   (up to KLV_FOOTER_SIZE - 1 bytes); the copy lives until the message's
//   dispatch ends. Posting resolves the special handles 1, 3 and 4.
// - Every cell shows the topmost visible window: all output of a window
//   (frame, client, cursor) is clipped to the cells that no visible frame or
//   canvas above it covers. Saved cells (SAVEBITS) are put back only while
//   nothing beneath them changed; otherwise the windows beneath repaint.
// - A window procedure may destroy, create or focus any window: a destroyed
//   window's handle stops resolving at once, its memory is freed when no
//   procedure runs any more.
// - Help identifiers 0 and 0xFFFFFFFF both mean "no help".
// - A window reaches class behaviour (client painting, keys, clicks, class
//   set-up) only through the tables of lib/windows/klvclass.h; an empty slot
//   paints nothing in the client and hands keys on to the owner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/klanchor.h"
#include "console/kltext.h"
#include "windows/klvlist.h"

// ---- handles ----------------------------------------------------------------

#define KLVHWND_NONE ((KLVHANDLE)0)
#define KLVHWND_DESKTOP ((KLVHANDLE)1)
#define KLVHWND_TOP ((KLVHANDLE)3)
#define KLVHWND_BOTTOM ((KLVHANDLE)4)
// The handle of consumed and purged queue slots; never resolves.
#define KLV_PURGED ((KLVHANDLE)0xDEADBEEFu)

// ---- result codes -------------------------------------------------------------

#define KLV_OK 0u
#define KLVE_HANDLE 206u     // invalid window handle, or no desktop
#define KLVE_REFUSED 207u    // invalid argument (hook index above 9)
#define KLVE_MEMORY 208u     // memory exhausted
#define KLVE_NOTHANDLED 217u // not handled by a class's default handler
#define KLVE_STATE 218u      // not allowed now (focus outside the modal root, slot in use)

// ---- window data record ---------------------------------------------------------

// Classes.
#define KLVC_FRAME 0
#define KLVC_CANVAS 1
#define KLVC_STATICTEXT 2
#define KLVC_STATICLINE 3
#define KLVC_SCROLLBUF 4
#define KLVC_ENTRYFIELD 5
#define KLVC_TEXTVIEW 6
#define KLVC_BUTTON 7
#define KLVC_LISTBOX 8
#define KLVC_HEXEDIT 9
#define KLVC_COUNT 10

// Style bits.
#define TITLEBORDER 0x1u
#define SIDEBORDERS 0x2u
#define FOOTRBORDER 0x4u
#define BORDERLINES 0x8u
#define BRACKETSIDE 0x10u
#define LEFTJUSTIFY 0x20u
#define NOBORDERFILL 0x40u
#define FOCUS_PAINT 0x80u
#define VISIBLE 0x100u
#define DISABLED 0x200u
#define SAVEBITS 0x400u
#define MOVEABLE 0x800u
#define HSIZE_HALF 0x1000u
#define HFOLLOW_ALL 0x2000u
#define HMOVE_HALF 0x4000u
#define HMOVE_ALL 0x8000u
#define VSIZE_HALF 0x10000u
#define VFOLLOW_ALL 0x20000u
#define VMOVE_HALF 0x40000u
#define VMOVE_ALL 0x80000u
#define NOTABFOCUS 0x100000u
#define SHADOW 0x200000u
#define SYNCPAINT 0x400000u
#define KLV_CLASS_BITS 0xFF000000u
// Class bit of frames, canvases and text viewers: a "[X]" close mark.
#define CLOSEMARK 0x01000000u
// Class bit of canvases: a popup (menus, drop-downs); a click outside it
// while it is the modal root and a list box in it has the focus closes it
// (the controls do that through the click hook).
#define KLV_CANVAS_POPUP 0x20000000u
// Button kind: style bits 24 to 26.
#define KLV_BUTTON_KIND(style) (((style) >> 24) & 0x7u)
// Entry field marked as the command line.
#define KLV_ENTRY_COMMANDLINE 0x80000000u
// The desktop's style when KlvInitDesktop makes its own record.
#define KLV_DESKTOP_STYLE (VISIBLE | DISABLED | SAVEBITS | SYNCPAINT)

// The window data record. KlvCreateWindow keeps a private copy; that copy is
// the window's live data (KlvQueryWindowData). Rectangles are absolute screen
// coordinates once the window exists; in the record given to KlvCreateWindow
// they are relative to the parent's client area.
struct KLVWINDOW {
    KLVRECT client;             // area inside the borders
    KLVRECT outer;              // whole window with its borders (the shadow lies outside)
    uint8_t clientFill;         // character that clears the client area
    uint8_t clientColour;       // colour index, 0 the class default
    uint8_t borderFill;         // character of all border cells without BORDERLINES
    uint8_t borderColour;       // non-zero: first of the frame's colour indexes
    uint32_t style;             // style bits
    uint32_t helpId;            // help item of WM_HELP; 0 or 0xFFFFFFFF: none
    const char *title;          // top border text, or null; stays the caller's
    uint8_t titleColour;        // colour index, not active (0 the class default)
    uint8_t activeTitleColour;  // colour index, active or focused
    const char *footer;         // bottom border text, or null
    uint8_t footerColour;       // colour index, not active
    uint8_t activeFooterColour; // colour index, active
    uint16_t dlgFocusId;        // KLVW_ID of the child that gets the focus when a dialog starts
    uint32_t dlgResult;         // the value a dialog returns
    uint8_t klvClass;           // KLVC_..., stored by KlvCreateWindow
    // The class's control data (a record of the class's own), or null. For a
    // canvas: its artwork line array (char **), non-null for an artwork canvas.
    void *control;
};

// Room of the footer text that WM_SETFOOTER copies (longer texts are cut).
#define KLV_FOOTER_SIZE 256

// Window words.
#define KLVW_USER 0
#define KLVW_ID 1
#define KLVW_XVALUE 2
#define KLVW_YVALUE 3
#define KLVW_FLAGS 4
#define KLVW_GROUP 5
#define KLVW_COUNT 6
#define KLVWP_COUNT 3 // window pointers 0 to 2; 1 receives a dialog's creation parameter

// Window state flags (window word KLVW_FLAGS).
#define KLVF_ACTIVE 0x02u
#define KLVF_DISMISSED 0x10u
#define KLVF_NOAUTOOPEN 0x20u
#define KLVF_SELECTED 0x40u
#define KLVF_MINIMIZED 0x80u

typedef uint32_t (*KLVWINPROC)(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2);

// The window record, one per window, owned by the window table.
struct KLVWINREC {
    KLVHANDLE parent;     // resolved; 0 for the desktop
    KLVHANDLE owner;      // resolved; the desktop by default, 0 for the desktop itself
    KLVWINDOW *data;      // the private data record (owned)
    int32_t *keyTable;    // 512 entries once the first is set (owned), or null
    KLVWINPROC procedure; // or null: default processing only
    int16_t cursorColumn; // relative to the client area
    int16_t cursorRow;
    int32_t cursorVisible;
    uint16_t words[KLVW_COUNT];
    uintptr_t pointers[KLVWP_COUNT];
    KLVRECT restore;                  // outer rectangle to return to (minimise, maximise)
    KLVHANDLE oldFocus;               // focus when the window was created
    KlCell *savedCells;               // cells under the window (SAVEBITS), or null (owned)
    KLVRECT savedRect;                // the screen rectangle that savedCells holds
    const char *defaultFooter;        // footer the window was created with
    KLVHANDLE next;                   // next window upward, 0 for the topmost
    KLVHANDLE previous;               // next window downward, 0 for the desktop
    KLVHANDLE handle;                 // the window's own handle
    char footerText[KLV_FOOTER_SIZE]; // the copy that WM_SETFOOTER keeps
};

// Query codes of KlvQueryWindow.
#define KLVQW_NEXT 0
#define KLVQW_PREV 1
#define KLVQW_TOP 2
#define KLVQW_BOTTOM 3
#define KLVQW_OWNER 4
#define KLVQW_PARENT 5

// A walk over the direct children of a window (topmost first).
#define KLV_ENUM_CHECK 0xFEEDBEEFu
struct KLVENUM {
    uint32_t check;
    KLVHANDLE parent;
    KLVHANDLE position;
};

// ---- messages -------------------------------------------------------------------

struct KLVQMSG {
    KLVHANDLE window;
    uint32_t message;
    uintptr_t mp1;
    uintptr_t mp2;
};

#define WM_CREATE 0
#define WM_DESTROY 1
#define WM_CHAR 2
#define WM_COMMAND 3
#define WM_CLOSE 4
#define WM_QUIT 5
#define WM_HELP 6
#define WM_BORDER 7
#define WM_STATUS 8
#define WM_PAINT 9
#define WM_SETFOCUS 10
#define WM_ENABLE 11
#define WM_SHOW 12
#define WM_ACTIVATE 13
#define WM_SELECTED 14
#define WM_CURSORVIS 15
#define WM_MOVE 16
#define WM_SIZE 17
#define WM_CONTROL 18
#define WM_INITDLG 19
#define WM_MENUSELECT 20
#define WM_MENUEND 21
#define WM_SETFOOTER 22
#define WM_BUTTONDOWN 23
#define WM_BUTTONUP 24
#define WM_BUTTONDBLCLK 25
#define WM_MOUSEMOVE 26
#define WM_HOOKEVENT 27
#define WM_FD_FILTER 100
#define WM_FD_VALIDATE 101
#define WM_FD_ERROR 102
#define WM_FD_NEWSPEC 103
#define WM_FD_NEWPATH 104
#define KLVM_FD_WILDCARD 105
#define KLVM_FD_POPULATED 106
#define WM_USER 1000

// Sources of WM_COMMAND (mp2).
#define KLVCMD_PUSHBUTTON 1
#define KLVCMD_MENU 2
#define KLVCMD_ACCEL 3

// Mouse message parameters: mp1 row << 16 | column; mp2 shift state << 16 | buttons.
#define KLV_MOUSE_ROW(mp1) ((int16_t)(((mp1) >> 16) & 0xFFFF))
#define KLV_MOUSE_COLUMN(mp1) ((int16_t)((mp1)&0xFFFF))
#define KLV_MOUSE_SHIFT(mp2) ((uint32_t)(((mp2) >> 16) & 0xFFFF))
#define KLV_MOUSE_BUTTONS(mp2) ((uint32_t)((mp2)&0xFFFF))

// Queue: 256 slots, at most 255 messages.
#define KLV_QUEUE_SIZE 256
// Key translation tables: 512 entries indexed by key & 0x1FF.
#define KLV_KEYTABLE_SIZE 512
#define KLV_ACCEL_NONE (-1) // no translation, global table not consulted
#define KLV_ACCEL_HELP (-2) // the key becomes WM_HELP
// Hook registry slots 0 to 9.
#define KLV_HOOK_COUNT 10

// Key codes of the keys the core and the library's controls handle (PC codes:
// character, or 256 + scan code).
#define KLVK_CTRL_B 2
#define KLVK_CTRL_D 4
#define KLVK_CTRL_E 5
#define KLVK_BACKSPACE 8
#define KLVK_TAB 9
#define KLVK_CTRL_K 11
#define KLVK_CTRL_L 12
#define KLVK_ENTER 13
#define KLVK_CTRL_O 15
#define KLVK_CTRL_R 18
#define KLVK_ESCAPE 27
#define KLVK_CTRL_MINUS 31
#define KLVK_CTRL_BACKSPACE 127
#define KLVK_SHIFT_TAB 271
#define KLVK_ALT_ENTER 284
#define KLVK_ALT_BACKQUOTE 297
#define KLVK_ALT_C 302
#define KLVK_ALT_M 306
#define KLVK_ALT_COMMA 307
#define KLVK_ALT_DOT 308
#define KLVK_ALT_SLASH 309
#define KLVK_F1 315
#define KLVK_F2 316
#define KLVK_F3 317
#define KLVK_F4 318
#define KLVK_F5 319
#define KLVK_F10 324
#define KLVK_HOME 327
#define KLVK_UP 328
#define KLVK_PGUP 329
#define KLVK_LEFT 331
#define KLVK_RIGHT 333
#define KLVK_END 335
#define KLVK_DOWN 336
#define KLVK_PGDN 337
#define KLVK_INSERT 338
#define KLVK_DELETE 339
#define KLVK_SHIFT_F1 340
#define KLVK_SHIFT_F10 349
#define KLVK_ALT_F2 361
#define KLVK_ALT_F3 362
#define KLVK_ALT_F5 364
#define KLVK_ALT_F8 367
#define KLVK_ALT_F9 368
#define KLVK_ALT_F10 369
#define KLVK_CTRL_LEFT 371
#define KLVK_CTRL_RIGHT 372
#define KLVK_CTRL_END 373
#define KLVK_CTRL_PGDN 374
#define KLVK_CTRL_HOME 375
#define KLVK_CTRL_PGUP 388
#define KLVK_F11 389
#define KLVK_F12 390
#define KLVK_ALT_F12 396
#define KLVK_CTRL_UP 397
#define KLVK_CTRL_DOWN 401
#define KLVK_ALT_HOME 407
#define KLVK_ALT_UP 408
#define KLVK_ALT_PGUP 409
#define KLVK_ALT_LEFT 411
#define KLVK_ALT_RIGHT 413
#define KLVK_ALT_END 415
#define KLVK_ALT_DOWN 416
#define KLVK_ALT_PGDN 417
#define KLVK_MENU 494

// Interactive modes (KlvAnchor.interactiveMode) and drag kinds (KlvAnchor.dragKind).
#define KLV_MODE_NONE 0
#define KLV_MODE_MOVE 1
#define KLV_MODE_SIZE 2
#define KLV_MODE_COLOUR 4
#define KLV_DRAG_SIZE 1
#define KLV_DRAG_MOVE 2

// ---- placement ------------------------------------------------------------------

// Change record: column, row, width and height changes.
struct KLVCHANGE {
    int16_t column;
    int16_t row;
    int16_t width;
    int16_t height;
};

// One part of a screen row while uncovered parts are searched.
struct KLVSTRIP {
    KLVRECT rect;
    int32_t covered;
    KLVSTRIP *next; // strips after the first are allocated; free them with KlvFreeStrips
};

// Flags of KlvSetWindowPos.
#define KLVSWP_SIZE 0x1u
#define KLVSWP_MOVE 0x2u
#define KLVSWP_ABSOLUTE 0x10000u
#define KLVSWP_RELATIVE 0x20000u

// ---- colour schemes ---------------------------------------------------------------

#define KLV_SCHEME_CHECK 0xFACEFEEDu
#define KLV_SCHEME_COUNT 15
#define KLV_SCHEME_DEFAULT 5
#define KLV_SCHEME_NAME_SIZE 44
#define KLV_SCHEME_DESCRIPTION_SIZE 84
// Selectors of KlvSelectScheme beside 0 (current), 1-15 and scheme letters.
#define KLV_SCHEME_NEXT 200
#define KLV_SCHEME_PREVIOUS 201

struct KLVSCHEME {
    uint32_t check;       // KLV_SCHEME_CHECK
    int32_t lineStyle;    // 0/1 lines (1 3D), 2 half, 3 full blocks, 4 fill only
    int32_t scrollColour; // default colour mode of the scroll buffer
    int32_t monochrome;
    char name[KLV_SCHEME_NAME_SIZE];
    char description[KLV_SCHEME_DESCRIPTION_SIZE];
    const uint8_t *colours; // 256 attributes by colour index
};

// Colour indexes with fixed roles.
#define KLVCI_CLIENT 1
#define KLVCI_SCROLL_STATUS 72
#define KLVCI_DESKTOP_TITLE 74
#define KLVCI_STATIC_LINE 87
#define KLVCI_TEXTVIEW 98
// Offsets of a frame group's entries from its base (base + 10 .. base + 21).
#define KLVCI_TOP 10
#define KLVCI_TOPRIGHT 11
#define KLVCI_RIGHT 12
#define KLVCI_BOTTOMRIGHT 13
#define KLVCI_BOTTOM 14
#define KLVCI_BOTTOMLEFT 15
#define KLVCI_LEFT 16
#define KLVCI_TOPLEFT 17
#define KLVCI_TITLE 18
#define KLVCI_TITLE_ACTIVE 19
#define KLVCI_FOOTER 20
#define KLVCI_FOOTER_ACTIVE 21

// ==== Window model and handles ========================================================

// Starts the windowing system: screen rectangle, desktop (from the record, or a
// full-screen one with KLV_DESKTOP_STYLE), focus, the global F1 entry, the
// terminal's alternate screen and the keyboard reader. Returns the desktop's
// handle, or 0 when it cannot be created or a desktop already exists.
KLVHANDLE KlvInitDesktop(KLVWINDOW *data, KLVWINPROC procedure);
// Ends it: every window destroyed, tables freed, the reader stopped, the
// normal screen and cursor back, every handler the desktop installed removed.
void KlvTerminateDesktop(void);
void KlvSetupWindowData(int16_t row, int16_t column, int16_t rows, int16_t columns, uint32_t style,
                        uint32_t helpId, uint8_t clientFill, uint8_t borderFill,
                        uint8_t clientColour, uint8_t borderColour, uint8_t titleColour,
                        uint8_t activeTitleColour, uint8_t footerColour, uint8_t activeFooterColour,
                        const char *title, const char *footer, KLVWINDOW *data);
// New handle, or 0 when out of memory. The first window of an empty list is the desktop.
// Creation never paints and never takes the focus: invalidate or show the window.
KLVHANDLE KlvCreateWindow(KLVHANDLE parent, uint8_t klvClass, KLVHANDLE owner,
                          KLVHANDLE insertAfter, const KLVWINDOW *data, KLVWINPROC procedure);
uint32_t KlvDestroyWindow(KLVHANDLE window);
int32_t KlvIsWindow(KLVHANDLE window);
// The record of a handle (special values resolved), or null; *data gets its data record.
KLVWINREC *KlvValidateHandle(KLVHANDLE window, KLVWINDOW **data);
KLVWINDOW *KlvQueryWindowData(KLVHANDLE window);
KLVHANDLE KlvQueryWindow(KLVHANDLE window, uint32_t code);
KLVHANDLE KlvWindowFromId(KLVHANDLE parent, uint16_t id);
uint16_t KlvQueryWindowUShort(KLVHANDLE window, uint32_t index);
int32_t KlvSetWindowUShort(KLVHANDLE window, uint32_t index, uint16_t value);
uintptr_t KlvQueryWindowPtr(KLVHANDLE window, uint32_t index);
int32_t KlvSetWindowPtr(KLVHANDLE window, uint32_t index, uintptr_t value);
KLVENUM *KlvBeginEnumChildren(KLVHANDLE parent);
KLVHANDLE KlvNextChild(KLVENUM *walk);
int32_t KlvEndEnumChildren(KLVENUM *walk);
int32_t KlvIsChildOf(KLVHANDLE window, KLVHANDLE parent);
int32_t KlvIsDescendant(KLVHANDLE window, KLVHANDLE ancestor);
int32_t KlvIsMinimized(KLVHANDLE window, int32_t ancestors);
uint32_t KlvSetFocus(KLVHANDLE window);
KLVHANDLE KlvQueryFocus(void);
KLVHANDLE KlvNextFocusWindow(KLVHANDLE window, int32_t skipGroup);
KLVHANDLE KlvPrevFocusWindow(KLVHANDLE window, int32_t skipGroup);
uint32_t KlvEnableWindow(KLVHANDLE window, int32_t enable);
int32_t KlvIsWindowEnabled(KLVHANDLE window);
uint32_t KlvShowWindow(KLVHANDLE window, int32_t show);
int32_t KlvIsWindowVisible(KLVHANDLE window);
int32_t KlvSetCapture(KLVHANDLE window);
KLVHANDLE KlvQueryCapture(void);
int32_t KlvResetRadioGroup(KLVHANDLE parent, uint16_t group);

// ==== Messages and dispatch ==============================================================

int32_t KlvPostMsg(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2);
uint32_t KlvSendMsg(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2);
// Fills the record with the next message, waiting for input when the queue is
// empty. False when the message is WM_QUIT (also at the end of input).
int32_t KlvGetMsg(KLVQMSG *message);
uint32_t KlvDispatchMsg(const KLVQMSG *message);
void KlvPurgeMsgs(KLVHANDLE window);
int32_t KlvIsMsgQueued(KLVHANDLE window, uint32_t message);
// Number of messages waiting: those in the queue (application posts fail
// once 255 wait; the library's own creation, dialog-start, WM_CONTROL and
// WM_MENUSELECT messages are queued beyond that) and the repaint requests
// (WM_PAINT and WM_BORDER are kept per window, never lost, and served bottom
// to top when the queue is empty).
uint32_t KlvQueuedMsgCount(void);
uint32_t KlvSetAccelKey(KLVHANDLE window, uint32_t key, int32_t value);
int32_t KlvTranslateAccel(KLVHANDLE window, KLVQMSG *message);
uint32_t KlvDefDlgProc(KLVHANDLE dialog, uint32_t message, uintptr_t mp1, uintptr_t mp2);
KLVHANDLE KlvStartDlg(KLVHANDLE parent, KLVHANDLE owner, KLVWINPROC procedure, KLVHANDLE dialog,
                      uintptr_t parameter);
uint32_t KlvProcessDlg(KLVHANDLE dialog);
uint32_t KlvDismissDlg(KLVHANDLE dialog, uint32_t result);
uint32_t KlvDlgBox(KLVHANDLE parent, KLVHANDLE owner, KLVWINPROC procedure, KLVHANDLE dialog,
                   uintptr_t parameter);
uint32_t KlvRegisterHook(uint32_t index, KLVHANDLE window);
uint32_t KlvDeregisterHook(uint32_t index, KLVHANDLE window);
KLVHANDLE KlvQueryHook(uint32_t index);
KLVHANDLE KlvSignalHook(uint32_t index, uintptr_t value);
const char *KlvMessageName(uint32_t message);
const char *KlvKeyName(uint32_t key);
const char *KlvClassDescription(KLVHANDLE window);
const char *KlvWindowWordName(uint32_t index);
void KlvDumpStyle(const char *caption, uint32_t style);
void KlvDumpWindows(const char *caption);

// ==== Window placement and geometry =========================================================

int32_t KlvPointInRect(int16_t row, int16_t column, const KLVRECT *rect);
int32_t KlvIntersectRect(const KLVRECT *a, const KLVRECT *b, KLVRECT *result);
int32_t KlvRectOverlapsPartly(const KLVRECT *a, const KLVRECT *b);
void KlvUnionRect(const KLVRECT *a, const KLVRECT *b, KLVRECT *result);
int32_t KlvSubtractRect(const KLVRECT *oldRect, const KLVRECT *newRect, KLVRECT *stripA,
                        KLVRECT *stripB);
int32_t KlvNormalizeRect(int32_t repair, KLVRECT *rect);
void KlvOffsetRect(const KLVRECT *rect, const KLVCHANGE *change, KLVRECT *result);
// KlvClipRun is declared with the screen access (console/klscreen.h).
KLVWINREC *KlvQueryVisibleRect(KLVHANDLE window, KLVWINDOW **data, int32_t outer, KLVRECT *result);
int32_t KlvQueryWindowRect(KLVHANDLE window, int32_t outer, KLVRECT *result);
int32_t KlvQueryWindowSize(KLVHANDLE window, int32_t outer, KLVRECT *result);
KLVHANDLE KlvWindowFromPoint(int16_t row, int16_t column);
int32_t KlvIsWindowShowing(KLVHANDLE window);
int32_t KlvIsRectUncovered(KLVHANDLE window, const KLVRECT *rect);
void KlvUncoveredStrips(KLVHANDLE window, KLVSTRIP *first);
// Frees the strips that KlvUncoveredStrips allocated after the first.
void KlvFreeStrips(KLVSTRIP *first);
uint32_t KlvSetWindowPos(KLVHANDLE window, int16_t column, int16_t row, int16_t width,
                         int16_t height, uint32_t flags);
// Children follow a parent that changed by the record (style bits H.../V...).
void KlvFollowParent(KLVHANDLE window, const KLVCHANGE *change);
uint32_t KlvSaveUnderlying(KLVHANDLE window);
void KlvRestoreUnderlying(KLVHANDLE window, const KLVRECT *clipA, const KLVRECT *clipB);

// ==== Painting and colour schemes =============================================================

// Selector: 0 current, 1-15, KLV_SCHEME_NEXT, KLV_SCHEME_PREVIOUS, else a scheme
// letter. name (or null) gets the scheme's name: KLV_SCHEME_NAME_SIZE bytes.
uint32_t KlvSelectScheme(uint32_t selector, char *name);
const KLVSCHEME *KlvQueryScheme(void);
// The attribute of a colour index in the current scheme.
uint8_t KlvSchemeAttribute(uint8_t index);
// Replaces the current scheme's line style (0 to 4; the option "style" and the
// colour-change mode); returns the previous one. Other values are refused
// (nothing changes, the current style is returned).
int32_t KlvSetSchemeLineStyle(int32_t style);
uint32_t KlvSchemeList(KLVSELECTLIST **list);
void KlvPaintFrame(KLVHANDLE window, int32_t focused);
void KlvPaintShadow(KLVHANDLE window);
uint32_t KlvPaintWindow(KLVHANDLE window, int32_t frame);
uint32_t KlvInvalidateWindow(KLVHANDLE window, int32_t frame, int32_t children);
uint32_t KlvInvalidateBorder(KLVHANDLE window);
void KlvInvalidateAll(void);
// Texts are UTF-8 (console/kltext.h): cut by screen columns at the client's
// edges, a double-width character cut there shown as a blank.
void KlvWinWriteText(KLVHANDLE window, int16_t row, int16_t column, const char *text);
// colour: a colour index of the current scheme.
void KlvWinWriteTextAttr(KLVHANDLE window, int16_t row, int16_t column, const char *text,
                         uint8_t colour);
// cells: code page 437 byte and attribute byte each.
void KlvWinWriteCells(KLVHANDLE window, int16_t row, int16_t column, const uint8_t *cells,
                      int16_t count);
// Wide cells (KlCell: a Unicode character or right half, and the attribute),
// as KlTextToCells makes them.
void KlvWinWriteWideCells(KLVHANDLE window, int16_t row, int16_t column, const KlCell *cells,
                          int16_t count);
void KlvWinFill(KLVHANDLE window, uint16_t cell);
void KlvWinScroll(KLVHANDLE window, int16_t lines);
void KlvSetCursorPos(KLVHANDLE window, int16_t row, int16_t column);
void KlvUpdateCursor(KLVHANDLE window);
void KlvDesktopTitleText(const char *text, uint8_t colour);

// ==== Default window procedure ==================================================================

uint32_t KlvDefWindowProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2);
uint32_t KlvDefMouseClick(KLVHANDLE window, uintptr_t mp1, uintptr_t mp2);
// Opens the help item through the help system's slot (lib/windows/klvclass.h);
// 0 and 0xFFFFFFFF show nothing. Clears the pending abort. Returns 0, or
// KLVE_NOTHANDLED when there is no help to show.
uint32_t KlvShowHelp(KLVHANDLE window, uint32_t helpId);
// The footer text of the colour mode ("Colors: ..."), in one library buffer.
const char *KlvColourModeText(void);
