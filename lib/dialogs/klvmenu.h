// List boxes, popup lists and menus. A ListBox window shows a selection list
// (windows/klvlist.h) in one of three forms, chosen by its class style bits:
// a plain list (cursor movement, hot keys, incremental search, marks), a
// drop-down selector (DROPDOWN: one line, changed with the arrows or chosen
// from a popup) or a menu heading (MENUHEADING: one heading of a menu bar,
// opening its pull-down). The popup list serves as pull-down menu, submenu,
// drop-down popup and history popup; the menu bar is a row of headings.
//
//   KLVSELECTLIST *list = nullptr;
//   const char *texts[] = {"One", "Two", nullptr};
//   KlvListFromTexts(texts, 0, 1, &list);
//   KLVLISTBOX box{};
//   box.list = list;
//   KLVWINDOW data{};
//   KlvSetupWindowData(1, 1, 5, 20, VISIBLE | TITLEBORDER | SIDEBORDERS | FOOTRBORDER |
//                      BORDERLINES, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, "Pick", nullptr, &data);
//   data.control = &box;
//   KLVHANDLE w = KlvCreateWindow(dialog, KLVC_LISTBOX, dialog, KLVHWND_TOP, &data, nullptr);
//
// The list box tells its owner through WM_CONTROL: mp1 = its KLVW_ID plus a
// code in the high 16 bits, mp2 = the list: KLVLN_CHANGED when the current
// item or the marks changed, KLVLN_FOCUS when it received the focus,
// KLVLN_CHOSEN when an item was chosen.
//
// Decisions recorded here:
// - Footers showing an item's or a heading's description are copies (the
//   desktop's WM_SETFOOTER copies), so nothing keeps a pointer into a list.
// - A key on a pull-down or popup that is an accelerator (KlvIsAccelKey) ends
//   the menu first and then reaches the owner, in this order: the popup is
//   closed, F10 ends the menu bar, then the key is sent to the owner, so the
//   application sees it with no menu open.
// - Option -M with bit 0 set makes Right on any item of a pull-down move on to
//   the next heading instead of opening the item's submenu.
#pragma once

#include <cstdint>

#include "windows/klv.h"
#include "windows/klvlist.h"

// Control data of a ListBox window.
struct KLVLISTBOX {
    int16_t cursorRow; // row of the current item: current index = top index + cursor row
    // Colour indexes, 0 = the default: text of the item under the cursor, the
    // drop-down's arrow, hot key under the cursor, other hot keys, marker
    // column under the cursor, other marker columns, unavailable text under
    // the cursor, other unavailable text.
    uint8_t colours[8];
    KLVSELECTLIST *list; // the list shown; stays the caller's
};

// ListBox class style bits.
#define MENUHEADING 0x1000000u
#define DROPDOWN 0x2000000u
#define OPENONFOCUS 0x4000000u
#define WRAPAROUND 0x8000000u
#define COUNTFOOTER 0x20000000u // footer "position of count"; the footer must be writable
#define HOTKEYCHOOSES 0x40000000u
#define ENTERPOPUP 0x80000000u

// Notification codes (high 16 bits of WM_CONTROL's mp1).
#define KLVLN_CHANGED 0x10000u
#define KLVLN_FOCUS 0x20000u
#define KLVLN_CHOSEN 0x50000u

// Flags of KlvPopupList.
#define KLVPL_MOVEABLE 0x2000u
#define KLVPL_SUBMENU 0x4000u
#define KLVPL_KEEPROW 0x8000u

// Flags of KlvMenuBar.
#define KLVMB_NOOPEN 0x1u      // the starting heading does not open at once
#define KLVMB_NOFOCUSOPEN 0x2u // headings do not open on focus
#define KLVMB_MAIN 0x4u        // the main menu bar while it runs

// Results of popups beside an item's value.
#define KLVPL_CANCEL 2u
#define KLVPL_DELETE 4u

// Window ids of the popup (canvas and list), the menu bar and heading i.
#define KLVID_POPUP 0xFF31u
#define KLVID_MENUBAR 0xFF3Fu
#define KLVID_HEADING 0xFF40u

// Texts of the popups.
#define KLV_DISABLED_TEXT                                                                          \
    "This menu item is currently DISABLED!\n\nYou may need to perform other actions or use "       \
    "different menu items first to enable the functionality behind the one now selected."
#define KLV_DISABLED_HELP 0xFFFF061Eu

// Where a popup opens: column and row in screen coordinates.
struct KLVPOPUPPOS {
    int16_t column;
    int16_t row;
};

// Shows the list in a modal popup below the position. Returns the chosen
// item's value (an item chosen in a submenu: its value plus the submenu's
// result), KLVPL_CANCEL, KLVPL_DELETE (Ctrl+D in a list with KLVLB_CTRLD), or
// 206 without desktop or list.
uint32_t KlvPopupList(KLVHANDLE parent, KLVHANDLE owner, const KLVPOPUPPOS *position,
                      const char *title, uint32_t helpId, uint32_t flags, uint8_t colour,
                      uint8_t borderColour, KLVSELECTLIST *list);
// Runs a menu bar: area (screen coordinates; left, top and right used) or
// null for the top of the parent's client area; the heading whose selection
// key is selectKey starts. Returns the chosen value (also posted to the owner
// as WM_COMMAND with source KLVCMD_MENU), 1 when an accelerator ended it
// (the key is posted to the owner), 2 when it was left, 206 without desktop.
uint32_t KlvMenuBar(KLVHANDLE parent, KLVHANDLE owner, const KLVRECT *area, uint8_t selectKey,
                    uint32_t helpId, uint32_t flags, KLVMENUBAR *bar);
// 1 for a key that a menu hands to the application, 0 for navigation and text keys.
int32_t KlvIsAccelKey(uint32_t key);
// The list box's key handling: 206 for a window without data;
// KLVE_NOTHANDLED for a key that goes on to the owner; otherwise 0.
uint32_t KlvListBoxKey(KLVHANDLE window, uint32_t key);

// The scroll-buffer status text of incremental search.
#define KLV_MATCH_FORMAT "             Match: %s "
