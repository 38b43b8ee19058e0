// Colour schemes: the fifteen schemes, the seven colour tables they share,
// choosing the current scheme, and the scheme list for a list box.
//
// Window elements never carry attributes: they carry indexes into the
// current scheme's table of 256 attribute bytes. A table is built from one
// family description that names an attribute for every role; indexes without
// a role get the family's client attribute.
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "windows/klv.h"
#include "windows/klvclass.h"
#include "windows/klvlist.h"

namespace {

// One frame group: base + 10 to base + 21.
struct Group {
    uint8_t light;        // top row, top-right, bottom-left, left side, top-left (3D: light edges)
    uint8_t dark;         // right side, bottom-right, bottom row (3D: dark edges)
    uint8_t title;        // inactive
    uint8_t titleActive;  // active, or painted with the focus
    uint8_t footer;       // inactive
    uint8_t footerActive; // active; also the "F12" and "[X]" markers
};

struct Family {
    uint8_t client;        // 1: canvases, static text, artwork; every index without a role
    Group frame;           // base 0: frames, canvases, static text, plain list boxes
    Group control;         // base 12: entry fields, menu list boxes, other buttons
    Group button;          // base 24: push buttons
    Group viewer;          // base 36: text viewers
    Group scroll;          // base 48: the scroll buffer
    Group desktop;         // base 65: the desktop
    uint8_t scrollStatus;  // 72
    uint8_t desktopText;   // 74
    uint8_t staticLine;    // 87
    uint8_t textView;      // 98
    uint8_t list[10];      // 107-116
    uint8_t dropDown[4];   // 183, 184, 193, 194
    uint8_t buttons[10];   // 195-204
    uint8_t entry[5];      // 205-209
    uint8_t hexEditor[20]; // 225-244
};

constexpr void SetGroup(std::array<uint8_t, 256> &t, int base, const Group &g) {
    t[base + 10] = g.light; // top row
    t[base + 11] = g.light; // top-right corner
    t[base + 12] = g.dark;  // right side, brackets, scroll indicators
    t[base + 13] = g.dark;  // bottom-right corner
    t[base + 14] = g.dark;  // bottom row
    t[base + 15] = g.light; // bottom-left corner
    t[base + 16] = g.light; // left side
    t[base + 17] = g.light; // top-left corner
    t[base + 18] = g.title;
    t[base + 19] = g.titleActive;
    t[base + 20] = g.footer;
    t[base + 21] = g.footerActive;
}

template <size_t N>
constexpr void SetRun(std::array<uint8_t, 256> &t, int first, const uint8_t (&v)[N]) {
    for (size_t i = 0; i < N; i++)
        t[first + i] = v[i];
}

constexpr std::array<uint8_t, 256> Build(const Family &f) {
    std::array<uint8_t, 256> t{};
    for (auto &a : t)
        a = f.client;
    SetGroup(t, 0, f.frame);
    SetGroup(t, 12, f.control);
    SetGroup(t, 24, f.button);
    SetGroup(t, 36, f.viewer);
    SetGroup(t, 48, f.scroll);
    SetGroup(t, 65, f.desktop);
    t[72] = f.scrollStatus;
    t[74] = f.desktopText;
    t[87] = f.staticLine;
    t[98] = f.textView;
    SetRun(t, 107, f.list);
    t[183] = f.dropDown[0];
    t[184] = f.dropDown[1];
    t[193] = f.dropDown[2];
    t[194] = f.dropDown[3];
    SetRun(t, 195, f.buttons);
    SetRun(t, 205, f.entry);
    SetRun(t, 225, f.hexEditor);
    return t;
}

// Attributes: background in the high four bits, foreground in the low four.
// Order of the list roles: text, text under the cursor, hot key, hot key
// under the cursor, marker, marker under the cursor, unavailable, unavailable
// under the cursor, separator, separator under the cursor. Buttons: push
// button, push button focused, radio box, focused, radio label, focused,
// check box, focused, check label, focused. Entry fields: pass-Enter field,
// focused, plain field, focused, history indicator.

// Classic: white windows on blue with cyan lines, a cyan desktop frame.
constexpr Family kClassic = {
    0x1F,
    {0x1B, 0x1B, 0x1B, 0x1E, 0x13, 0x1E},
    {0x13, 0x13, 0x17, 0x1F, 0x17, 0x1F},
    {0x30, 0x30, 0x30, 0x3F, 0x30, 0x3F},
    {0x1B, 0x1B, 0x1B, 0x1E, 0x13, 0x1E},
    {0x03, 0x03, 0x03, 0x0B, 0x03, 0x0B},
    {0x30, 0x30, 0x30, 0x3F, 0x30, 0x3E},
    0x3F,
    0x3E,
    0x1B,
    0x1F,
    {0x1F, 0x30, 0x1E, 0x3E, 0x1B, 0x30, 0x17, 0x37, 0x1B, 0x30},
    {0x30, 0x2F, 0x3E, 0x2E},
    {0x30, 0x2F, 0x1B, 0x1E, 0x17, 0x1F, 0x1B, 0x1E, 0x17, 0x1F},
    {0x30, 0x3F, 0x30, 0x0F, 0x3E},
    {0x4E, 0x30, 0x1F, 0x1E, 0x3F, 0x3E, 0x17, 0x1B, 0x13, 0x1B,
     0x18, 0x13, 0x1E, 0x1B, 0x1E, 0x13, 0x30, 0x17, 0x1E, 0x4F},
};

// Brown: no attribute uses bit 7, so nothing blinks where bright backgrounds
// are not available.
constexpr Family kBrown = {
    0x6F,
    {0x6E, 0x6E, 0x6E, 0x6F, 0x60, 0x6F},
    {0x60, 0x60, 0x60, 0x6E, 0x60, 0x6E},
    {0x70, 0x70, 0x70, 0x7E, 0x70, 0x7E},
    {0x0E, 0x0E, 0x06, 0x0E, 0x06, 0x0E},
    {0x06, 0x06, 0x06, 0x0E, 0x06, 0x0E},
    {0x60, 0x60, 0x60, 0x6F, 0x60, 0x6E},
    0x6F,
    0x6E,
    0x6E,
    0x0E,
    {0x6F, 0x0E, 0x6E, 0x0F, 0x6E, 0x0E, 0x67, 0x07, 0x6E, 0x0E},
    {0x70, 0x0F, 0x7E, 0x0E},
    {0x70, 0x0F, 0x6E, 0x6F, 0x67, 0x6F, 0x6E, 0x6F, 0x67, 0x6F},
    {0x70, 0x7F, 0x70, 0x0F, 0x6E},
    {0x4E, 0x70, 0x6F, 0x6E, 0x0F, 0x0E, 0x67, 0x6E, 0x60, 0x6E,
     0x68, 0x60, 0x6E, 0x6F, 0x6E, 0x60, 0x70, 0x67, 0x6E, 0x4F},
};

// Grey 3D: in every group the light top-left and dark bottom-right edges
// make the three-dimensional look; grey menus, cyan titles on the desktop,
// bright white viewers.
constexpr Family kGrey = {
    0x70,
    {0x7F, 0x70, 0x70, 0x71, 0x70, 0x71},
    {0x7F, 0x70, 0x70, 0x71, 0x70, 0x71},
    {0x7F, 0x70, 0x70, 0x7F, 0x70, 0x7F},
    {0x7F, 0x70, 0x70, 0x71, 0x70, 0x71},
    {0x7F, 0x70, 0x70, 0x7B, 0x70, 0x7B},
    {0x7F, 0x70, 0x30, 0x3F, 0x30, 0x31},
    0x3F,
    0x3E,
    0x78,
    0xF0,
    {0x70, 0x1F, 0x74, 0x1E, 0x71, 0x1F, 0x78, 0x17, 0x78, 0x17},
    {0xF0, 0x1F, 0x70, 0x1E},
    {0x20, 0x2F, 0x70, 0x71, 0x70, 0x71, 0x70, 0x71, 0x70, 0x71},
    {0xF0, 0x1F, 0xF0, 0x1F, 0x78},
    {0x4F, 0x1F, 0xF0, 0xF4, 0x3F, 0x3C, 0xF1, 0xF8, 0xF8, 0xF1,
     0xF7, 0xF8, 0x71, 0x70, 0x71, 0x78, 0x70, 0x70, 0x71, 0x4F},
};

// Commander: bright cyan on blue panels, grey dialogs, black-on-cyan bars.
constexpr Family kCommander = {
    0x70,
    {0x7F, 0x7F, 0x70, 0x7F, 0x70, 0x7F},
    {0x1B, 0x1B, 0x1B, 0x1F, 0x1B, 0x1F},
    {0x30, 0x30, 0x30, 0x3F, 0x30, 0x3F},
    {0x1B, 0x1B, 0x1B, 0x30, 0x1B, 0x30},
    {0x07, 0x07, 0x07, 0x0F, 0x07, 0x0F},
    {0x30, 0x30, 0x30, 0x3F, 0x30, 0x30},
    0x30,
    0x30,
    0x7F,
    0x1B,
    {0x1B, 0x30, 0x1E, 0x3E, 0x1B, 0x30, 0x13, 0x38, 0x1B, 0x30},
    {0x30, 0x0F, 0x30, 0x0E},
    {0x70, 0x30, 0x70, 0x7F, 0x70, 0x7F, 0x70, 0x7F, 0x70, 0x7F},
    {0x30, 0x3F, 0x30, 0x0F, 0x7F},
    {0x4E, 0x30, 0x1B, 0x1E, 0x3F, 0x3E, 0x1B, 0x13, 0x13, 0x1B,
     0x18, 0x13, 0x1E, 0x1B, 0x1E, 0x13, 0x30, 0x1B, 0x1E, 0x4F},
};

// 3D commander: cyan and black menus with 3D edges, blue and white windows.
constexpr Family kCommander3D = {
    0x30,
    {0x3F, 0x30, 0x30, 0x3F, 0x30, 0x3F},
    {0x3F, 0x30, 0x30, 0x3F, 0x30, 0x3F},
    {0x7F, 0x70, 0x70, 0x7F, 0x70, 0x7F},
    {0x1F, 0x10, 0x1B, 0x1F, 0x1B, 0x1F},
    {0x07, 0x07, 0x07, 0x0F, 0x07, 0x0F},
    {0x30, 0x30, 0x30, 0x3F, 0x30, 0x30},
    0x3F,
    0x30,
    0x3F,
    0x1F,
    {0x30, 0x0F, 0x3E, 0x0E, 0x31, 0x0F, 0x38, 0x08, 0x38, 0x08},
    {0x1F, 0x0F, 0x1E, 0x0E},
    {0x70, 0x0F, 0x30, 0x3F, 0x30, 0x3F, 0x30, 0x3F, 0x30, 0x3F},
    {0x1F, 0x0F, 0x1F, 0x0F, 0x3F},
    {0x4E, 0x0F, 0x1F, 0x1E, 0x3F, 0x3E, 0x1B, 0x1F, 0x18, 0x1F,
     0x17, 0x18, 0x3F, 0x30, 0x3F, 0x38, 0x30, 0x30, 0x3F, 0x4F},
};

// Black and white 3D: white menus and windows, edges of bright white and black.
constexpr Family kMono3D = {
    0x70,
    {0x7F, 0x70, 0x70, 0x7F, 0x70, 0x7F},
    {0x7F, 0x70, 0x70, 0x7F, 0x70, 0x7F},
    {0x7F, 0x70, 0x70, 0x0F, 0x70, 0x0F},
    {0x7F, 0x70, 0x70, 0x7F, 0x70, 0x7F},
    {0x07, 0x07, 0x07, 0x0F, 0x07, 0x0F},
    {0x70, 0x70, 0x70, 0x7F, 0x70, 0x70},
    0x70,
    0x70,
    0x70,
    0x70,
    {0x70, 0x0F, 0x7F, 0x0F, 0x70, 0x0F, 0x78, 0x08, 0x78, 0x08},
    {0x70, 0x0F, 0x70, 0x0F},
    {0x70, 0x0F, 0x70, 0x7F, 0x70, 0x7F, 0x70, 0x7F, 0x70, 0x7F},
    {0x07, 0x0F, 0x07, 0x0F, 0x7F},
    {0x0F, 0x07, 0x70, 0x7F, 0x0F, 0x0F, 0x70, 0x78, 0x78, 0x70,
     0x78, 0x78, 0x7F, 0x70, 0x7F, 0x78, 0x70, 0x70, 0x7F, 0x0F},
};

// Black and white: black menus, white windows, for monochrome screens.
constexpr Family kMono = {
    0x07,
    {0x07, 0x07, 0x07, 0x0F, 0x07, 0x0F},
    {0x07, 0x07, 0x07, 0x0F, 0x07, 0x0F},
    {0x70, 0x70, 0x70, 0x7F, 0x70, 0x7F},
    {0x70, 0x70, 0x70, 0x7F, 0x70, 0x7F},
    {0x07, 0x07, 0x07, 0x0F, 0x07, 0x0F},
    {0x70, 0x70, 0x70, 0x7F, 0x70, 0x70},
    0x70,
    0x70,
    0x07,
    0x70,
    {0x07, 0x70, 0x0F, 0x7F, 0x07, 0x70, 0x08, 0x78, 0x07, 0x70},
    {0x07, 0x70, 0x0F, 0x7F},
    {0x07, 0x70, 0x07, 0x0F, 0x07, 0x0F, 0x07, 0x0F, 0x07, 0x0F},
    {0x70, 0x7F, 0x70, 0x0F, 0x0F},
    {0x0F, 0x70, 0x07, 0x0F, 0x70, 0x7F, 0x07, 0x0F, 0x08, 0x07,
     0x08, 0x08, 0x0F, 0x07, 0x0F, 0x08, 0x70, 0x07, 0x0F, 0x70},
};

std::array<uint8_t, 256> g_classic = Build(kClassic);
std::array<uint8_t, 256> g_brown = Build(kBrown);
std::array<uint8_t, 256> g_grey = Build(kGrey);
std::array<uint8_t, 256> g_commander = Build(kCommander);
std::array<uint8_t, 256> g_commander3D = Build(kCommander3D);
std::array<uint8_t, 256> g_mono3D = Build(kMono3D);
std::array<uint8_t, 256> g_mono = Build(kMono);

// The letter of each scheme; scheme 5 has none (it is what unknown letters give).
constexpr char kLetters[KLV_SCHEME_COUNT] = {'D', 'E', 'S', 'N', 0,   'X', 'Y', 'C',
                                             'M', 'H', 'F', 'W', 'B', 'P', 'L'};

KLVSCHEME g_schemes[KLV_SCHEME_COUNT] = {
    {KLV_SCHEME_CHECK, 0, 6, 0, "Korvo classic Cyan",
     "Classic color scheme, very close to the original fixed scheme used by Korvo",
     g_classic.data()},
    {KLV_SCHEME_CHECK, 2, 6, 0, "Korvo classic HALF",
     "Classic color scheme, using lines of HALF size solid BLOCK characters", g_classic.data()},
    {KLV_SCHEME_CHECK, 3, 6, 0, "Korvo classic FULL",
     "Classic color scheme, using FULL size solid and patterned BLOCK characters",
     g_classic.data()},
    {KLV_SCHEME_CHECK, 0, 6, 0, "Non-blinking Brown",
     "Color scheme that avoids the 'bright backgrounds' that may cause blinking", g_brown.data()},
    {KLV_SCHEME_CHECK, 1, 6, 0, "Grey 3-dimensional",
     "New default scheme, a 3D-look with Grey menus, Cyan borders and White Windows",
     g_grey.data()},
    {KLV_SCHEME_CHECK, 2, 6, 0, "Grey 3D-look  HALF",
     "Grey 3D-look scheme, using lines of HALF size solid BLOCK characters", g_grey.data()},
    {KLV_SCHEME_CHECK, 3, 6, 0, "Grey 3D-look  FULL",
     "Grey 3D-look scheme, using FULL size solid and patterned BLOCK characters", g_grey.data()},
    {KLV_SCHEME_CHECK, 0, 6, 0, "Commander NC/FC/MC",
     "Color scheme inspired by the Norton Commander and clones, very Cyan/Blue",
     g_commander.data()},
    {KLV_SCHEME_CHECK, 1, 6, 0, "3D-style Commander",
     "Commander scheme with a 3D-look in Cyan/Black menus and Blue/White Windows",
     g_commander3D.data()},
    {KLV_SCHEME_CHECK, 2, 6, 0, "Commander lineHALF",
     "Norton Commander scheme using lines of HALF size solid BLOCK characters", g_commander.data()},
    {KLV_SCHEME_CHECK, 3, 6, 0, "Commander lineFULL",
     "Norton Commander scheme using FULL size solid and patterned BLOCK characters",
     g_commander.data()},
    {KLV_SCHEME_CHECK, 1, 3, 1, "Black and White 3D",
     "A mainly Black & White scheme with a 3D-look using White menus and Windows", g_mono3D.data()},
    {KLV_SCHEME_CHECK, 0, 3, 1, "Black & White only",
     "Black & White scheme with Black menus and White Windows, for MONOCHROME use", g_mono.data()},
    {KLV_SCHEME_CHECK, 2, 3, 1, "Black & White HALF",
     "Black & White scheme using HALF size solid BLOCK characters", g_mono.data()},
    {KLV_SCHEME_CHECK, 3, 3, 1, "Black & White FULL",
     "Black & White scheme using FULL size solid and patterned BLOCK characters", g_mono.data()},
};

// The current scheme. Nothing caches it: every paint reads it.
uint32_t g_number = KLV_SCHEME_DEFAULT;
KLVSCHEME *g_current = &g_schemes[KLV_SCHEME_DEFAULT - 1];

uint32_t SchemeFromSelector(uint32_t selector) {
    if (selector == 0) return g_number;
    if (selector >= 1 && selector <= KLV_SCHEME_COUNT) return selector;
    if (selector == KLV_SCHEME_NEXT) return g_number >= KLV_SCHEME_COUNT ? 1 : g_number + 1;
    if (selector == KLV_SCHEME_PREVIOUS) return g_number <= 1 ? KLV_SCHEME_COUNT : g_number - 1;
    if (selector <= 0xFF) {
        int letter = std::toupper(static_cast<unsigned char>(selector));
        for (uint32_t i = 0; i < KLV_SCHEME_COUNT; i++)
            if (kLetters[i] != 0 && kLetters[i] == letter) return i + 1;
    }
    return KLV_SCHEME_DEFAULT;
}

char *Copy(const char *text) {
    size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

} // namespace

uint32_t KlvSelectScheme(uint32_t selector, char *name) {
    uint32_t previous = g_number;
    uint32_t number = SchemeFromSelector(selector);
    if (number != g_number) {
        g_current = &g_schemes[number - 1];
        if (KlvAnchor.scrollBuffer != 0)
            KlvSetScrollColourMode(static_cast<uint32_t>(g_current->scrollColour));
    }
    g_number = number;
    if (name != nullptr) {
        std::memcpy(name, g_current->name, KLV_SCHEME_NAME_SIZE);
        name[KLV_SCHEME_NAME_SIZE - 1] = 0;
    }
    return previous;
}

const KLVSCHEME *KlvQueryScheme(void) {
    return g_current;
}

uint8_t KlvSchemeAttribute(uint8_t index) {
    return g_current->colours[index];
}

int32_t KlvSetSchemeLineStyle(int32_t style) {
    int32_t previous = g_current->lineStyle;
    if (style >= 0 && style <= 4) g_current->lineStyle = style;
    return previous;
}

uint32_t KlvSchemeList(KLVSELECTLIST **list) {
    if (list == nullptr) return KLVL_REFUSED;
    // The list owns everything in it, so it holds copies of the title and of
    // the scheme texts, never the literals themselves.
    KLVSELECTLIST *made = nullptr;
    uint32_t rc = KlvListCreate(KLV_SCHEME_COUNT, KLV_SCHEME_COUNT, KLV_SCHEME_COUNT, 0x3FFFF, 0,
                                nullptr, &made);
    if (rc != KLVL_OK) return rc;
    made->userData = Copy("colorscheme to be used");
    bool failed = made->userData == nullptr;
    for (uint32_t i = 0; i < KLV_SCHEME_COUNT && !failed; i++) {
        auto *item = static_cast<KLVLISTITEM *>(std::calloc(1, sizeof(KLVLISTITEM)));
        if (item == nullptr) {
            failed = true;
            break;
        }
        made->items[i] = item;
        made->count = i + 1;
        item->value = 101 + i;
        item->text = Copy(g_schemes[i].name);
        item->description = Copy(g_schemes[i].description);
        failed = item->text == nullptr || item->description == nullptr;
    }
    if (failed) {
        KlvListDestroy(&made);
        return KLVL_NOMEMORY;
    }
    made->current = g_number - 1;
    *list = made;
    return KLVL_OK;
}
