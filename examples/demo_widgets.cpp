// Scenes of the windowing library's simplest controls: a widget dialog of
// check boxes, radio buttons, a static text, a text viewer and push buttons.
#include <cstdio>

#include "demo.h"
#include "dialogs/klvhelp.h"
#include "dialogs/klvwidget.h"
#include "output/klprint.h"
#include "windows/klv.h"
#include "windows/klvclass.h"

namespace {

const char *const kViewerLines[] = {
    "A text viewer shows more lines",
    "than it has rows. Scroll it with",
    "Up, Down, PgUp, PgDn, Ctrl+Home",
    "and Ctrl+End, or click on its",
    "right border.",
    "",
    "Line 7 of the viewer",
    "Line 8 of the viewer",
    "Line 9 of the viewer",
    "Line 10 of the viewer",
    "Line 11 of the viewer",
    "The last line of the viewer",
    nullptr,
};

const char *const kStaticLines[] = {
    "Space toggles and chooses;",
    "Tab moves, Enter ends.",
    nullptr,
};

// The dialog's help, registered with the help system under the table's help id.
const char *const kHelpLines[] = {
    "The check boxes switch things on and off,",
    "the radio buttons choose one size.",
    "OK (F4) keeps the choice, Cancel (Esc) too:",
    "the program prints how the dialog ended.",
    nullptr,
};

// Builds one dialog table entry and always adds VISIBLE and FOCUS_PAINT to the given style; id and
// group stay 0 unless passed, and the three radio entries all pass group 1.
KLVWIDGET Widget(uint16_t row, uint16_t column, int16_t height, int16_t width, uint32_t style,
                 uint8_t klvClass, int16_t id = 0, int16_t group = 0) {
    KLVWIDGET w{};
    w.row = row;
    w.column = column;
    w.height = height;
    w.width = width;
    w.style = VISIBLE | FOCUS_PAINT | style;
    w.klvClass = klvClass;
    w.id = id;
    w.group = group;
    return w;
}

// Fills the widget table, runs the dialog on its own desktop, then prints the dialog's result and
// the values the check and radio buttons wrote through their pointers.
int WidgetsScene(int, char **) {
    // Start state: Sound on, Animations off, Medium chosen.
    int32_t checks[2] = {1, 0};
    int32_t radios[3] = {0, 1, 0};
    KLVWIDGET entries[] = {
        Widget(0, 0, 1, 20, AUTOCHECK, KLVC_BUTTON),
        Widget(1, 0, 1, 20, AUTOCHECK, KLVC_BUTTON),
        Widget(0, 24, 1, 16, AUTORADIO, KLVC_BUTTON, 0, 1),
        Widget(1, 24, 1, 16, AUTORADIO, KLVC_BUTTON, 0, 1),
        Widget(2, 24, 1, 16, AUTORADIO, KLVC_BUTTON, 0, 1),
        Widget(3, 0, 2, 40, DISABLED, KLVC_STATICTEXT),
        Widget(6, 0, 6, 40, TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES, KLVC_TEXTVIEW),
        Widget(13, 0, 1, 10, PUSHBUTTON, KLVC_BUTTON, 1),
        Widget(13, 15, 1, 10, PUSHBUTTON, KLVC_BUTTON, 2),
        Widget(13, 30, 1, 10, PUSHBUTTON | HELPBUTTON, KLVC_BUTTON),
    };
    // Each button gets a pointer to its state variable and its label; the indexes must match the
    // order of the entries above, so reordering an entry means changing these too.
    entries[0].button = {&checks[0], "Sound"};
    entries[1].button = {&checks[1], "Animations"};
    entries[2].button = {&radios[0], "Small"};
    entries[3].button = {&radios[1], "Medium"};
    entries[4].button = {&radios[2], "Large"};
    entries[5].staticText.lines = kStaticLines;
    entries[6].text = "Viewer";
    entries[6].textView = KLVTEXTVIEW{0, 0, KLVTV_LIMIT_UNKNOWN, -1, kViewerLines};
    // Push buttons carry no state pointer; OK and Cancel differ by their ids 1 and 2, and Help by
    // its HELPBUTTON style.
    entries[7].button = {nullptr, "OK"};
    entries[8].button = {nullptr, "Cancel"};
    entries[9].button = {nullptr, "Help"};
    KLVPOSITION place{};
    // The entry count comes from the array size, so adding an entry needs no other change; the
    // help id here must equal the one registered below.
    KLVWIDGETTABLE table{
        sizeof entries / sizeof entries[0], 0x4B560001u, 100, nullptr, &place, entries};

    // Like the other scenes, a desktop that cannot start ends the scene with 206.
    if (KlvInitDesktop(nullptr, nullptr) == 0) {
        KlPrint("The desktop could not be started\n");
        return 206;
    }
    KlvRegisterHelp(0x4B560001u, "Widgets", kHelpLines);
    uint32_t result = KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, "Widgets",
                                      KLVWD_MOVEABLE | KLVWD_CENTRED | KLVWD_LOWERED, 0, &table);
    KlvTerminateDesktop();

    // The 1-based index of the last nonzero radio, or 0 if none is set; for example, radios {0, 1,
    // 0} give 2.
    int chosen = 0;
    for (int i = 0; i < 3; i++)
        if (radios[i] != 0) chosen = i + 1;
    KlPrint("result %u\n", result);
    KlPrint("check %d %d\n", checks[0] != 0, checks[1] != 0);
    KlPrint("radio %d\n", chosen);
    return 0;
}

} // namespace

// The all-null entry ends the scene list.
const DemoScene DemoWidgetScenes[] = {
    {"widgets", "",
     "a dialog of check boxes, radio buttons, a static text, a text viewer and buttons",
     WidgetsScene},
    {nullptr, nullptr, nullptr, nullptr},
};
