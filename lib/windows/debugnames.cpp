// Debug texts of the windowing core: the names of keys, messages, window
// words and style bits, class descriptions, and the window-list dump.
#include <cstdio>
#include <iterator>

#include "output/klprint.h"
#include "output/kltrace.h"
#include "windows/klvcore.h"

namespace {

// Key-name table.
struct KeyName {
    // Key code looked up by KlvKeyName; values are compared exactly, with no masking of modifier
    // bits.
    uint16_t key;
    const char *name;
};

// Searched from the start to the end. The keys run in ascending order, but the lookup does not
// depend on that. Each value appears only once, so no entry shadows another.
constexpr KeyName kKeyNames[] = {
    {1, "c_A"},           {2, "c_B"},           {3, "c_C"},           {4, "c_D"},
    {5, "c_E"},           {6, "c_F"},           {7, "c_G"},           {8, "k_BACKSPACE"},
    {9, "k_TAB"},         {10, "c_ENTER"},      {11, "c_K"},          {12, "c_L"},
    {13, "k_ENTER"},      {14, "c_N"},          {15, "c_O"},          {16, "c_P"},
    {17, "c_Q"},          {18, "c_R"},          {19, "c_S"},          {20, "c_T"},
    {21, "c_U"},          {22, "c_V"},          {23, "c_W"},          {24, "c_X"},
    {25, "c_Y"},          {26, "c_Z"},          {27, "k_ESCAPE"},     {28, "c_BACKSLASH"},
    {29, "c_RBRACKET"},   {30, "c_6"},          {31, "c_MINUS"},      {96, "k_BACKQUOTE"},
    {127, "c_BACKSP"},    {259, "c_2"},         {270, "a_BACKSP"},    {271, "s_TAB"},
    {272, "a_Q"},         {273, "a_W"},         {274, "a_E"},         {275, "a_R"},
    {276, "a_T"},         {277, "a_Y"},         {278, "a_U"},         {279, "a_I"},
    {280, "a_O"},         {281, "a_P"},         {282, "a_LBRACKET"},  {283, "a_RBRACKET"},
    {284, "a_ENTER"},     {286, "a_A"},         {287, "a_S"},         {288, "a_D"},
    {289, "a_F"},         {290, "a_G"},         {291, "a_H"},         {292, "a_J"},
    {293, "a_K"},         {294, "a_L"},         {295, "a_SEMICOLON"}, {296, "a_QUOTE"},
    {297, "a_BACKQUOTE"}, {299, "a_BACKSLASH"}, {300, "a_Z"},         {301, "a_X"},
    {302, "a_C"},         {303, "a_V"},         {304, "a_B"},         {305, "a_N"},
    {306, "a_M"},         {307, "a_COMMA"},     {308, "a_DOT"},       {309, "a_SLASH"},
    {315, "k_F1"},        {316, "k_F2"},        {317, "k_F3"},        {318, "k_F4"},
    {319, "k_F5"},        {320, "k_F6"},        {321, "k_F7"},        {322, "k_F8"},
    {323, "k_F9"},        {324, "k_F10"},       {327, "k_HOME"},      {328, "k_UP"},
    {329, "k_PGUP"},      {331, "k_LEFT"},      {333, "k_RIGHT"},     {335, "k_END"},
    {336, "k_DOWN"},      {337, "k_PGDN"},      {338, "k_INSERT"},    {339, "k_DELETE"},
    {340, "s_F1"},        {341, "s_F2"},        {342, "s_F3"},        {343, "s_F4"},
    {344, "s_F5"},        {345, "s_F6"},        {346, "s_F7"},        {347, "s_F8"},
    {348, "s_F9"},        {349, "s_F10"},       {350, "c_F1"},        {351, "c_F2"},
    {352, "c_F3"},        {353, "c_F4"},        {354, "c_F5"},        {355, "c_F6"},
    {356, "c_F7"},        {357, "c_F8"},        {358, "c_F9"},        {359, "c_F10"},
    {360, "a_F1"},        {361, "a_F2"},        {362, "a_F3"},        {363, "a_F4"},
    {364, "a_F5"},        {365, "a_F6"},        {366, "a_F7"},        {367, "a_F8"},
    {368, "a_F9"},        {369, "a_F10"},       {371, "c_LEFT"},      {372, "c_RIGHT"},
    {373, "c_END"},       {374, "c_PGDN"},      {375, "c_HOME"},      {376, "a_1"},
    {377, "a_2"},         {378, "a_3"},         {379, "a_4"},         {380, "a_5"},
    {381, "a_6"},         {382, "a_7"},         {383, "a_8"},         {384, "a_9"},
    {385, "a_0"},         {386, "a_MINUS"},     {387, "a_EQUAL"},     {388, "c_PGUP"},
    {389, "k_F11"},       {390, "k_F12"},       {391, "s_F11"},       {392, "s_F12"},
    {393, "c_F11"},       {394, "c_F12"},       {395, "a_F11"},       {396, "a_F12"},
    {397, "c_UP"},        {401, "c_DOWN"},      {402, "c_INSERT"},    {403, "c_DELETE"},
    {404, "c_TAB"},       {407, "a_HOME"},      {408, "a_UP"},        {409, "a_PGUP"},
    {411, "a_LEFT"},      {413, "a_RIGHT"},     {415, "a_END"},       {416, "a_DOWN"},
    {417, "a_PGDN"},      {418, "a_INSERT"},    {419, "a_DELETE"},    {492, "L-Win"},
    {493, "R-Win"},       {494, "Menu"},        {501, "Find"},
};
// Adding or removing an entry stops the build until this count is changed as well. The table's 41
// rows of four plus a last row of three make 167.
static_assert(std::size(kKeyNames) == 167);

// Indexed directly by message value, so the order must follow the message numbering starting at
// zero. For example, the first entry names message 0 and the tenth names message 9.
constexpr const char *kMessageNames[] = {
    "WM_CREATE",       "WM_DESTROY",   "WM_CHAR",      "WM_COMMAND",    "WM_CLOSE",
    "WM_QUIT",         "WM_HELP",      "WM_BORDER",    "WM_STATUS",     "WM_PAINT",
    "WM_SETFOCUS",     "WM_ENABLE",    "WM_SHOW",      "WM_ACTIVATE",   "WM_SELECTED",
    "WM_CURSORVIS",    "WM_MOVE",      "WM_SIZE",      "WM_CONTROL",    "WM_INITDLG",
    "WM_MENUSELECT",   "WM_MENUEND",   "WM_SETFOOTER", "WM_BUTTONDOWN", "WM_BUTTONUP",
    "WM_BUTTONDBLCLK", "WM_MOUSEMOVE", "WM_HOOKEVENT",
};
// Indexed by message minus WM_FD_FILTER, so the seven constants from WM_FD_FILTER to
// KLVM_FD_POPULATED must be consecutive and in this order.
constexpr const char *kFileDialogNames[] = {
    "WM_FD_FILTER",  "WM_FD_VALIDATE",   "WM_FD_ERROR",       "WM_FD_NEWSPEC",
    "WM_FD_NEWPATH", "KLVM_FD_WILDCARD", "KLVM_FD_POPULATED",
};

// Pairs one style flag with a fixed-width description, so the names line up in the style dump.
struct StyleName {
    uint32_t bit;
    const char *text;
};
// Dump order follows this table, not bit order. Style bits with no entry here show only in the hex
// value that KlvDumpStyle prints first.
constexpr StyleName kStyleNames[] = {
    {TITLEBORDER, "TITLEBORDER use a title-border at top"},
    {SIDEBORDERS, "SIDEBORDERS use side borders  left/right"},
    {FOOTRBORDER, "FOOTRBORDER use footer-border at bottom"},
    {BORDERLINES, "BORDERLINES use lines in border"},
    {BRACKETSIDE, "BRACKETSIDE use [] with no borderlines"},
    {LEFTJUSTIFY, "LEFTJUSTIFY left-justify title & footer"},
    {MOVEABLE, "MOVEABLE    can be moved/sized by user"},
    {FOCUS_PAINT, "FOCUS_PAINT paint on set-focus (popup)"},
    {VISIBLE, "VISIBLE     window could be visible"},
    {DISABLED, "DISABLED    window is disabled"},
    {SAVEBITS, "SAVEBITS    save underlying cells"},
    {SYNCPAINT, "SYNCPAINT   paint on invalidate"},
};

// Widens a handle or address to unsigned long so that it matches the %lx conversions in the window
// dump.
unsigned long Hex(uintptr_t value) {
    return static_cast<unsigned long>(value);
}

} // namespace

// Checks run in order: the dense message table first, then the file-dialog range, then anything at
// or above WM_USER. A value that falls between these ranges reports as unknown.
const char *KlvMessageName(uint32_t message) {
    if (message < std::size(kMessageNames)) return kMessageNames[message];
    // The range check keeps the subtraction in bounds. For example, WM_FD_FILTER + 2 gives index
    // 2, which is "WM_FD_ERROR".
    if (message >= WM_FD_FILTER && message <= KLVM_FD_POPULATED)
        return kFileDialogNames[message - WM_FD_FILTER];
    if (message >= WM_USER) return "USER MESSAGE";
    return "UNKNOWN klv msg";
}

// Returns a shared static buffer, so each call overwrites the text returned by the previous one. A
// caller must use or copy the text before calling again.
const char *KlvKeyName(uint32_t key) {
    static char text[32];
    for (const KeyName &entry : kKeyNames)
        if (entry.key == key) {
            // Copied into the buffer rather than returned directly, so that both paths hand back
            // the same storage.
            snprintf(text, sizeof text, "%s", entry.name);
            return text;
        }
    // Only the low byte is tried as a character. For example, 577 is not in the table, but its low
    // byte is 65, so it prints as "ascii: 'A'". A value whose low byte is a control code prints as
    // "unknown key".
    unsigned char c = static_cast<unsigned char>(key & 0xFF);
    if (c >= 32 && c < 127)
        snprintf(text, sizeof text, "ascii: '%c'", c);
    else
        snprintf(text, sizeof text, "unknown key");
    return text;
}

const char *KlvClassDescription(KLVHANDLE window) {
    // Static and shared by every call. Names are padded to 13 characters, so " n = name" lines up
    // in column listings.
    static char text[48];
    KLVWINREC *r = klv::Resolve(window);
    // A handle that does not resolve gives an error line instead of a class.
    if (r == nullptr) {
        snprintf(text, sizeof text, "ERROR: KLVHANDLE = 0");
        return text;
    }
    const uint8_t c = r->data->klvClass;
    const char *name = "unknown class";
    switch (c) {
    case KLVC_FRAME:
        // The desktop and ordinary frames share one class; the first window in the list is what
        // tells them apart.
        name = r->handle == KlvAnchor.firstWindow ? "Desktop Frame" : "Frame window ";
        break;
    case KLVC_CANVAS:
        // A canvas that has a control set is labelled as artwork.
        name = r->data->control ? "CanvasArtwork" : "Canvas       ";
        break;
    case KLVC_STATICTEXT:
        name = "Static text  ";
        break;
    case KLVC_STATICLINE:
        name = "Static line  ";
        break;
    case KLVC_SCROLLBUF:
        name = "Scrollbuffer ";
        break;
    case KLVC_ENTRYFIELD:
        name = "Entryfield   ";
        break;
    case KLVC_TEXTVIEW:
        name = "Text viewer  ";
        break;
    case KLVC_BUTTON:
        name = "Button       ";
        break;
    case KLVC_LISTBOX:
        name = "ListBox      ";
        break;
    case KLVC_HEXEDIT:
        name = "Hex Editor   ";
        break;
    default:
        break;
    }
    // %2d right-aligns one-digit class numbers; for example, class 7 prints as " 7 = " followed by
    // the name. Class values without a case keep "unknown class".
    snprintf(text, sizeof text, "%2d = %s", c, name);
    return text;
}

// Each name is padded to 12 characters. Every index apart from the four known words is reported as
// user defined.
const char *KlvWindowWordName(uint32_t index) {
    switch (index) {
    case KLVW_ID:
        return "Window ID   ";
    case KLVW_XVALUE:
        return "X value     ";
    case KLVW_YVALUE:
        return "Y value     ";
    case KLVW_FLAGS:
        return "Window Flags";
    default:
        return "User defined";
    }
}

// A null caption prints as empty. The value is shown in colour and the colour is reset afterwards,
// so later trace lines are not tinted.
void KlvDumpStyle(const char *caption, uint32_t style) {
    KlTracePrefix();
    KlPrint("%s - style value: %s%8.8lx%s\n", caption ? caption : "", KL_COL(0x0D),
            static_cast<unsigned long>(style), KL_RESET);
    for (const StyleName &entry : kStyleNames) {
        // A line is printed as soon as the entry's flag has any bit in common with the style, one
        // trace-prefixed line per entry.
        if (!(style & entry.bit)) continue;
        KlTracePrefix();
        KlPrint("%s\n", entry.text);
    }
}

// Handles and addresses print in full (%lx of a pointer-sized value: at least
// eight digits, more where they are needed).
void KlvDumpWindows(const char *caption) {
    KlTracePrefix();
    // The header gives the first, last, focus and modal-root handles and the window count, so each
    // listed record can be checked against them.
    KlPrint("%s 1: %8.8lx  Z:%8.8lx  F:%8.8lx  M:%8.8lx  #:%d\n", caption ? caption : "",
            Hex(KlvAnchor.firstWindow), Hex(KlvAnchor.lastWindow), Hex(KlvAnchor.focus),
            Hex(KlvAnchor.modalRoot), KlvAnchor.windowCount);
    // Walks from the desktop upward through the stacking order, printing two lines per window.
    for (KLVWINREC *r = klv::Desktop(); r != nullptr; r = klv::Above(r)) {
        KlTracePrefix();
        KlPrint("win:%8.8lx  proc:%8.8lx ID:%4hu  oldF:%8.8lx  oldC:%8.8lx\n",
                Hex(reinterpret_cast<uintptr_t>(r->data)),
                Hex(reinterpret_cast<uintptr_t>(r->procedure)), r->words[KLVW_ID], Hex(r->oldFocus),
                Hex(reinterpret_cast<uintptr_t>(r->savedCells)));
        KlTracePrefix();
        // The title is cut or padded to exactly 30 columns; a window without a title shows a
        // placeholder instead.
        KlPrint("st:%8.8lx  help:%8.8lx  dlgF:%8.8lx  title:%30.30s\n",
                static_cast<unsigned long>(r->data->style),
                static_cast<unsigned long>(r->data->helpId),
                static_cast<unsigned long>(r->data->dlgFocusId),
                r->data->title ? r->data->title : "-- no title --");
    }
}
