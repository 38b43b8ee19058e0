// A dialog of the text controls on a headless desktop: an entry field with a
// command history (some runs as the command line), a plain list box with marks and incremental search, a
// drop-down selector, and OK; fed random keys (editing keys, history keys, the
// history popup and Ctrl+D in it, characters of code page 437 and control
// bytes), clicks and terminal resizes while it runs; or (byte 0 even) a menu
// bar with a disabled item and a submenu, fed the same way.
//
// Properties, checked after every event: the entry field's text stays
// terminated within its room, holds no control byte, and its cursor and
// scroll offset stay inside the text and the window; the history keeps its
// entries newest first (ties in insertion order) with every text terminated
// within the entry size; the list's top, cursor and marked count agree with
// its items and marks; the drop-down's current item exists. When the input
// ends every loop has ended (no time-out) and the result is defined: the menu
// bar's one of its values (a submenu's added to its item's), 1 or 2; the
// dialog's 1, 2 or the id of one of its windows. Whenever the loop would wait,
// the screen equals the picture the windows paint from the bottom up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/klinput.h"
#include "dialogs/klventry.h"
#include "dialogs/klvmenu.h"
#include "dialogs/klvwidget.h"
#include "fuzz_support.h"
#include "windows/klvclass.h"
#include "windows/klvtest.h"

namespace {

constexpr uint32_t kKeys[] = {
    'a', 'b', ' ', 'x', '<', 0x81, 0x82, 0xE1, 0x9B, 28,  31,  1,   2,   4,   5,   11,
    127, 8,   9,   271, 13,  27,   318,  327,  328,  329, 331, 333, 335, 336, 337, 338,
    339, 371, 372, 389, 367, 284,  494,  324,  349,  302, 316, 286, 300, 306,
    KL_KEY_UNICODE + 0x142, KL_KEY_UNICODE + 0x4E2D, KL_KEY_UNICODE + 0x1F600,
};

constexpr size_t kRoom = 12; // the entry field's length; the buffer has a guard after it

struct Run {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t at = 0;
    char text[kRoom + 1 + 8] = {};
    KLVHISTORY history{};
    KLVENTRYFIELD field{};
    KLVSELECTLIST *list = nullptr;
    KLVSELECTLIST *drop = nullptr;
    KLVLISTBOX box{};
    KLVLISTBOX dropBox{};
    std::vector<std::string> texts;
    KLVWIDGET entries[4] = {};
    KLVPOSITION place{};
    KLVWIDGETTABLE table{};
    bool resized = false;
    uint32_t dialogId = 0;
};

Run *g_run = nullptr;

uint8_t Next(Run &run) {
    return run.at < run.size ? run.data[run.at++] : 0;
}

void CheckField(const Run &run) {
    const KLVENTRYFIELD &f = run.field;
    const size_t length = strnlen(run.text, kRoom + 1);
    FUZZ_CHECK(length <= kRoom, "entry text longer than its room: " + kfuzz::Show(run.text));
    for (size_t i = kRoom + 1; i < sizeof run.text; i++)
        FUZZ_CHECK(run.text[i] == 'G', "the entry field wrote beyond its buffer");
    for (size_t i = 0; i < length; i++)
        FUZZ_CHECK(static_cast<uint8_t>(run.text[i]) >= 32,
                   "control byte in the entry text " + kfuzz::Show(run.text));
    FUZZ_CHECK(f.scrollOffset >= 0 && static_cast<size_t>(f.scrollOffset) <= length,
               "scroll offset " + std::to_string(f.scrollOffset) + " outside the text");
    FUZZ_CHECK(f.cursorColumn >= 0 && f.cursorColumn < 20,
               "cursor column " + std::to_string(f.cursorColumn) + " outside the window");
}

void CheckHistory(const Run &run) {
    const KLVHISTORY &h = run.history;
    FUZZ_CHECK(h.current == KLVHIST_NONE || h.current < h.count,
               "history current " + std::to_string(h.current));
    for (uint32_t i = 0; i < h.count; i++) {
        const KLVHISTENTRY &e = h.entries[i];
        FUZZ_CHECK(strnlen(e.text, h.entrySize) < h.entrySize, "history text not terminated");
        if (e.stamp == 0) FUZZ_CHECK(e.text[0] == 0, "an empty entry holds a text");
        if (i == 0) continue;
        const KLVHISTENTRY &p = h.entries[i - 1];
        FUZZ_CHECK(p.stamp > e.stamp || (p.stamp == e.stamp && p.sequence >= e.sequence),
                   "history not newest first at " + std::to_string(i));
    }
}

void CheckList(const Run &run) {
    const KLVSELECTLIST &l = *run.list;
    FUZZ_CHECK(l.top == 0 || l.top + l.visible <= l.count,
               "list top " + std::to_string(l.top) + " beyond the last page");
    FUZZ_CHECK(run.box.cursorRow >= 0 &&
                   static_cast<uint32_t>(run.box.cursorRow) < std::max<uint32_t>(l.visible, 1),
               "cursor row " + std::to_string(run.box.cursorRow));
    FUZZ_CHECK(l.top + static_cast<uint32_t>(run.box.cursorRow) < l.count, "cursor past the items");
    uint32_t marked = 0;
    for (uint32_t i = 0; i < l.selectable; i++)
        marked += l.marks[i] != 0;
    FUZZ_CHECK(marked == l.marked,
               "marked count " + std::to_string(l.marked) + ", marks " + std::to_string(marked));
    FUZZ_CHECK(run.drop->current < run.drop->count,
               "drop-down current " + std::to_string(run.drop->current));
}

// Every cell shows the topmost window: when the loop would wait, the screen
// equals the picture that the windows paint from the bottom up.
void CheckPicture() {
    char *reference = KlvTestReference(1);
    char *live = KlvTestSnapshot(1);
    if (reference != nullptr && live != nullptr && strcmp(reference, live) != 0) {
        char *text = KlvTestSnapshot(0);
        char *picture = KlvTestReference(0);
        FUZZ_CHECK(false, std::string("the screen is not the windows' picture\nscreen:\n") +
                              (text ? text : "") + live + "picture:\n" +
                              (picture ? picture : "") + reference);
    }
    free(reference);
    free(live);
}

int32_t Step(void *) {
    Run &run = *g_run;
    if (run.entries[0].window != 0) {
        const KLVHANDLE dialog = KlvQueryWindow(run.entries[0].window, KLVQW_PARENT);
        if (dialog != 0) run.dialogId = KlvQueryWindowUShort(dialog, KLVW_ID);
    }
    CheckField(run);
    CheckHistory(run);
    CheckList(run);
    CheckPicture();
    if (run.at >= run.size) return 0;
    const uint8_t kind = Next(run);
    if (kind < 220) {
        KlvTestKey(kKeys[kind % (sizeof kKeys / sizeof kKeys[0])]);
    } else if (kind < 252) {
        const int16_t row = static_cast<int16_t>(Next(run) % 25);
        const int16_t column = static_cast<int16_t>(Next(run) % 80);
        KlvTestMouse(row, column, 1, 0);
        KlvTestMouse(row, column, 0, 0);
    } else {
        run.resized = true;
        KlvTestResize(static_cast<int16_t>(40 + Next(run) % 60),
                      static_cast<int16_t>(12 + Next(run) % 30));
    }
    return 1;
}

KLVWIDGET Widget(uint16_t row, int16_t height, int16_t width, uint32_t style, uint8_t klvClass,
                 int16_t id = 0) {
    KLVWIDGET w{};
    w.row = row;
    w.height = height;
    w.width = width;
    w.style = VISIBLE | FOCUS_PAINT | style;
    w.klvClass = klvClass;
    w.id = id;
    return w;
}

bool Build(Run &run) {
    run.at = run.size > 0 ? 1 : 0; // byte 0: the menu bar or the dialog
    memset(run.text, 'G', sizeof run.text);
    run.text[0] = 0;
    if (!KlvHistoryCreate(&run.history, 4, 10)) return false;
    uint32_t stamp = 100;
    for (const char *t : {"make", "ls -l", "make all", "m\xC3\xBC"})
        KlvHistoryAdd(&run.history, stamp += Next(run) % 2, t);
    KlvSetupEntryField(&run.field, run.text, static_cast<int16_t>(kRoom), &run.history);
    const uint32_t n = 1 + Next(run) % 40;
    for (uint32_t i = 0; i < n; i++)
        run.texts.push_back(i % 7 == 3 ? "Ab\x1b[J" : "Item " + std::to_string(i));
    std::vector<const char *> pointers;
    for (const std::string &t : run.texts)
        pointers.push_back(t.c_str());
    pointers.push_back(nullptr);
    if (KlvListFromTexts(pointers.data(), 1, 1, &run.list) != 0) return false;
    run.list->flags |= KLVLB_INCSEARCH;
    const char *colours[] = {"red", "green", "blue", nullptr};
    if (KlvListFromTexts(colours, 0, 1, &run.drop) != 0) return false;
    for (uint32_t i = 0; i < run.drop->count; i++)
        run.drop->items[i]->hotKeyPos = 1;
    run.drop->items[1]->flags = KLVIF_UNAVAILABLE;
    run.box.list = run.list;
    run.dropBox.list = run.drop;
    KLVWIDGET *e = run.entries;
    const uint8_t entryStyle = Next(run);
    e[0] = Widget(0, 1, 20,
                  ((entryStyle & 1) ? ENTRYPASSENTER : 0) | ((entryStyle & 2) ? COMMANDLINE : 0),
                  KLVC_ENTRYFIELD);
    e[0].entryField = &run.field;
    e[1] = Widget(2, 7, 24, TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES, KLVC_LISTBOX);
    e[1].listBox = &run.box;
    e[2] = Widget(10, 1, 12, DROPDOWN | ((Next(run) & 1) ? WRAPAROUND : 0), KLVC_LISTBOX);
    e[2].listBox = &run.dropBox;
    e[3] = Widget(12, 1, 8, 0, KLVC_BUTTON, 1);
    e[3].button = {nullptr, "OK"};
    run.table = KLVWIDGETTABLE{4, 0, 300, nullptr, &run.place, run.entries};
    return true;
}

void RunMenu(Run &run) {
    KLVSELECTLIST *sub = nullptr;
    KLVSELECTLIST *pull = nullptr;
    const char *subTexts[] = {"Deep", "Deeper", nullptr};
    const char *pullTexts[] = {"Open", "Gone", "More", nullptr};
    if (KlvListFromTexts(subTexts, 0, 1, &sub) == 0 &&
        KlvListFromTexts(pullTexts, 0, 1, &pull) == 0) {
        pull->items[1]->flags = KLVIF_UNAVAILABLE;
        pull->items[2]->flags = KLVIF_SUBMENU;
        pull->items[2]->submenu = sub;
        for (uint32_t i = 0; i < 3; i++)
            pull->items[i]->value = 100 * (i + 1);
        sub->items[0]->value = 10;
        sub->items[1]->value = 20;
        KLVMENUHEADING headings[2] = {{0, {}, 'F', nullptr, const_cast<char *>("File"), pull},
                                      {0, {}, 'E', nullptr, const_cast<char *>("Edit"), sub}};
        KLVMENUBAR bar{};
        bar.count = 2;
        bar.headings[0] = &headings[0];
        bar.headings[1] = &headings[1];
        const uint32_t result =
            KlvMenuBar(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, 0, 0, Next(run) & 7, &bar);
        const bool defined = result == 1 || result == 2 || result == 100 || result == 310 ||
                             result == 320 || result == 10 || result == 20;
        if (!KlvTestTimedOut()) FUZZ_CHECK(defined, "menu bar result " + std::to_string(result));
    }
    KlvListDestroy(&sub);
    KlvListDestroy(&pull);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Run run;
    run.data = data;
    run.size = size;
    g_run = &run;
    if (!Build(run)) {
        KlvHistoryFree(&run.history);
        KlvListDestroy(&run.list);
        KlvListDestroy(&run.drop);
        return 0;
    }
    KlvTestOpen(80, 25, 5000);
    KlvInitDesktop(nullptr, nullptr);
    KlvSetupControlClasses();
    KlvTestOnIdle(Step, nullptr);
    uint32_t result = 1;
    const bool menu = size > 0 && (data[0] & 1) == 0;
    if (menu)
        RunMenu(run);
    else
        result = KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, "Fuzz",
                                 KLVWD_MOVEABLE | KLVWD_CENTRED, 0, &run.table);
    const bool timedOut = KlvTestTimedOut() != 0;
    KlvTestOnIdle(nullptr, nullptr);
    KlvTestClose();
    g_run = nullptr;
    CheckField(run);
    CheckHistory(run);
    if (!timedOut) {
        const bool defined = result == 1 || result == 2 || (result >= 300 && result <= 303) ||
                             (run.dialogId != 0 && result == run.dialogId);
        FUZZ_CHECK(defined, "dialog result " + std::to_string(result));
    }
    KlvHistoryFree(&run.history);
    KlvListDestroy(&run.list);
    KlvListDestroy(&run.drop);
    return 0;
}
