// Class behaviour reached by the windowing core through tables, one slot per
// window class (KLVC_...): client painters, key handlers, click handlers and
// class message handlers, and the slots of the services that later parts of
// the library provide (help, the scroll-buffer status and colour mode, the
// message-box state). The core never includes a control's header; each
// control fills its slots when it is set up.
//
// An empty slot is the documented default, not a stand-in:
// - painter: nothing is painted in the client area (a frame's client is
//   never painted);
// - key handler: the key goes on, unchanged, to the window's owner;
// - click handler: a click on the class has no behaviour (KLVE_NOTHANDLED);
// - class message handler: nothing beyond the core's own default processing;
// - help: no help is shown;
// - scroll-buffer services: no status line, colour mode 0.
// Every setter returns the entry it replaced; null empties the slot.
#pragma once

#include <cstdint>

#include "windows/klv.h"

// Paints the client area of a window of the class (clipped to its visible
// client rectangle through the KlvWin... output operations). Returns 0.
typedef uint32_t (*KLVPAINTER)(KLVHANDLE window, KLVWINREC *record);
// Handles a key left by the window's procedure and by the core's default
// processing. Returns the result of WM_CHAR; KLVE_NOTHANDLED hands the key on
// to the owner as an empty slot does.
typedef uint32_t (*KLVKEYHANDLER)(KLVHANDLE window, KLVWINREC *record, uint32_t key);
// Click stages.
#define KLVCLICK_BEFORE 0  // before the core's own click rules (menu headings, popups)
#define KLVCLICK_FOCUSED 1 // after the window took the focus
// Handles a click at the client-relative row and column. At KLVCLICK_BEFORE,
// KLVE_NOTHANDLED lets the core go on and any other value ends the click with
// that result; at KLVCLICK_FOCUSED the result is the click's result.
typedef uint32_t (*KLVCLICKHANDLER)(KLVHANDLE window, KLVWINREC *record, int16_t row,
                                    int16_t column, uint32_t stage);
// Class part of a message. Called:
// - by KlvCreateWindow with WM_CREATE after the record is linked (class set-up);
// - by KlvDestroyWindow with WM_DESTROY before the record is freed;
// - by KlvDefWindowProc for WM_HELP first: any result other than
//   KLVE_NOTHANDLED means the class dealt with the help request;
// - by KlvDefWindowProc after its own processing of every other message but
//   WM_CLOSE, WM_CHAR, WM_PAINT, WM_BORDER, WM_STATUS, WM_ACTIVATE,
//   WM_SELECTED, WM_CURSORVIS, WM_SETFOOTER and the mouse messages (so
//   WM_CREATE, WM_DESTROY, WM_SETFOCUS, WM_SIZE, WM_COMMAND, WM_CONTROL,
//   WM_ENABLE, WM_SHOW, WM_MOVE and application messages among them); its
//   result is then the message's result unless it is KLVE_NOTHANDLED.
// WM_CREATE and WM_DESTROY can thus arrive twice for one window (the core's
// own call, and the message the window's procedure leaves to the default
// processing): a handler sets up and releases once per window.
typedef uint32_t (*KLVCLASSMSG)(KLVHANDLE window, KLVWINREC *record, uint32_t message,
                                uintptr_t mp1, uintptr_t mp2);

KLVPAINTER KlvSetClassPainter(uint8_t klvClass, KLVPAINTER painter);
KLVKEYHANDLER KlvSetClassKeyHandler(uint8_t klvClass, KLVKEYHANDLER handler);
KLVCLICKHANDLER KlvSetClassClickHandler(uint8_t klvClass, KLVCLICKHANDLER handler);
KLVCLASSMSG KlvSetClassMsgHandler(uint8_t klvClass, KLVCLASSMSG handler);
// The entries (null for an empty slot or a class outside the table).
KLVPAINTER KlvClassPainter(uint8_t klvClass);
KLVKEYHANDLER KlvClassKeyHandler(uint8_t klvClass);
KLVCLICKHANDLER KlvClassClickHandler(uint8_t klvClass);
KLVCLASSMSG KlvClassMsgHandler(uint8_t klvClass);

// Scroll indicators of a class (list boxes, text viewers): KLVMORE_ABOVE when
// lines lie above the first one shown, KLVMORE_BELOW when lines lie below the
// last. The frame painter shows them on the right border. Empty slot: none.
#define KLVMORE_ABOVE 0x1u
#define KLVMORE_BELOW 0x2u
typedef uint32_t (*KLVMOREQUERY)(KLVHANDLE window, KLVWINREC *record);
KLVMOREQUERY KlvSetClassMoreQuery(uint8_t klvClass, KLVMOREQUERY query);
KLVMOREQUERY KlvClassMoreQuery(uint8_t klvClass);

// ---- service slots ----------------------------------------------------------------

// Shows a help item (the help system). Returns 0.
typedef uint32_t (*KLVHELPHANDLER)(KLVHANDLE window, uint32_t helpId);
KLVHELPHANDLER KlvSetHelpHandler(KLVHELPHANDLER handler);

// The scroll-buffer view: its status line (a text and its colour index; null
// repaints the status line as it is; returns a result code) and its colour
// mode (0 to 7).
struct KLVSCROLLSERVICE {
    uint32_t (*status)(const char *text, uint8_t colour);
    uint32_t (*colourMode)(void);
    void (*setColourMode)(uint32_t mode);
};
// Copies the record (null: empty slot).
void KlvSetScrollService(const KLVSCROLLSERVICE *service);
// The slot's services; the defaults do nothing and give colour mode 0.
uint32_t KlvScrollStatus(const char *text, uint8_t colour);
uint32_t KlvScrollColourMode(void);
void KlvSetScrollColourMode(uint32_t mode);

// Called at the start of KlvTerminateDesktop, before any window is destroyed
// (the message box releases its state here), and at the end of KlvInitDesktop
// (the help system registers its standard items). Null: nothing.
typedef void (*KLVDESKTOPHOOK)(void);
KLVDESKTOPHOOK KlvSetDesktopStartHook(KLVDESKTOPHOOK hook);
KLVDESKTOPHOOK KlvSetDesktopEndHook(KLVDESKTOPHOOK hook);

// ---- the library's standard control classes ------------------------------------------

// Fills the slots of the control classes that the library itself provides
// (canvases, static texts and lines, text viewers, buttons, ...); they live
// in the dialogs library (lib/dialogs), outside the core, which reaches them
// only through these tables. Running it again puts back slots that a program
// replaced. The widget functions run it on first use; programs that create
// controls themselves may run it before.
void KlvSetupControlClasses(void);
// The set-up that KlvInitDesktop runs when the button slot is still empty.
// The dialogs library installs KlvSetupControlClasses here when it is linked;
// the core itself calls nothing outside lib/windows. Null: nothing.
KLVDESKTOPHOOK KlvSetClassSetupHook(KLVDESKTOPHOOK hook);

// ---- clicks ---------------------------------------------------------------------

// Runs first for every click (WM_BUTTONDOWN in the default processing,
// before the clicked class's KLVCLICK_BEFORE stage), whatever was clicked:
// menus and drop-downs close their popup when a click lands outside it.
// mp1 and mp2 are those of the click. KLVE_NOTHANDLED lets the click go on;
// any other value ends it with that result. Returns the hook it replaced.
typedef uint32_t (*KLVCLICKHOOK)(KLVHANDLE window, uintptr_t mp1, uintptr_t mp2);
KLVCLICKHOOK KlvSetClickHook(KLVCLICKHOOK hook);
