// The questions of the hex editor and the file dialog: a value, a yes or no,
// a notice. With a desktop each is a small modal dialog of widgets; without
// one the console asks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/klvcontrols.h"
#include "dialogs/klventry.h"
#include "dialogs/klvwidget.h"
#include "output/kldump.h"
#include "output/klprint.h"
#include "output/klprompt.h"

namespace {

constexpr int kTextWidth = 56;
constexpr uint16_t kFieldId = 0xFF22;
constexpr uint32_t kYes = 6, kNo = 7;

struct Lines {
    char **lines = nullptr;
    uint32_t count = 0;
    explicit Lines(const char *text) {
        uint32_t width = kTextWidth;
        lines = KlSplitLines(text != nullptr ? text : "", &width, &count);
        if (lines == nullptr) count = 0;
    }
    ~Lines() { KlFreeLines(lines); }
    Lines(const Lines &) = delete;
    Lines &operator=(const Lines &) = delete;
};

bool Desktop() {
    return KlvIsWindow(KLVHWND_DESKTOP) != 0;
}

KLVWIDGET Text(const Lines &text) {
    KLVWIDGET w{};
    w.row = 0;
    w.column = 1;
    w.height = static_cast<int16_t>(text.count);
    w.width = kTextWidth;
    w.style = VISIBLE | DISABLED | LEFTJUSTIFY;
    w.klvClass = KLVC_STATICTEXT;
    w.staticText.lines = text.lines;
    w.id = 0x7F01;
    if (text.count == 0) w.flags = KLVWF_SKIP;
    return w;
}

KLVWIDGET Button(uint16_t row, uint16_t column, const char *label, int16_t id) {
    KLVWIDGET w{};
    w.row = row;
    w.column = column;
    w.height = 3;
    w.width = static_cast<int16_t>(std::strlen(label) + 4);
    w.style = TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | FOCUS_PAINT | VISIBLE |
              SYNCPAINT;
    w.klvClass = KLVC_BUTTON;
    w.id = id;
    w.button.label = label;
    return w;
}

uint32_t Run(const char *title, uint32_t helpId, std::vector<KLVWIDGET> &widgets,
             uint32_t focus) {
    KLVWIDGETTABLE table{static_cast<uint32_t>(widgets.size()), helpId, 0x7F00, nullptr, nullptr,
                         widgets.data()};
    return KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, title, KLVWD_CENTRED | 0x8000u,
                           focus, &table);
}

} // namespace

namespace klvdlg {

int AskValue(uint32_t helpId, const char *title, const char *message, char *buffer,
             int16_t length) {
    if (buffer == nullptr || length <= 0) return 0;
    if (!Desktop()) {
        KlPrint("\n%s\nDefault on <Enter>: '%s'\nor different value: ", message ? message : "",
                buffer);
        std::string line;
        int ch;
        while ((ch = std::getchar()) != EOF && ch != '\n')
            if (line.size() < static_cast<size_t>(length) && ch != '\r')
                line.push_back(static_cast<char>(ch));
        KlPrint("\n");
        if (ch == EOF && line.empty()) {
            buffer[0] = 0;
            return 0;
        }
        if (!line.empty()) std::snprintf(buffer, static_cast<size_t>(length) + 1, "%s", line.c_str());
        return buffer[0] != 0 ? 1 : 0;
    }
    const Lines text(message);
    const auto n = static_cast<uint16_t>(text.count);
    KLVENTRYFIELD field{};
    KlvSetupEntryField(&field, buffer, length, nullptr);
    std::vector<KLVWIDGET> widgets;
    widgets.push_back(Text(text));
    KLVWIDGET entry{};
    entry.row = static_cast<uint16_t>(n + 1);
    entry.column = 1;
    entry.height = 1;
    entry.width = static_cast<int16_t>(std::min<int>(length + 3, kTextWidth));
    entry.style = VISIBLE | SIDEBORDERS | BORDERLINES | BRACKETSIDE | ENTRYPASSENTER | SYNCPAINT;
    entry.klvClass = KLVC_ENTRYFIELD;
    entry.id = static_cast<int16_t>(kFieldId);
    entry.entryField = &field;
    widgets.push_back(entry);
    widgets.push_back(Button(static_cast<uint16_t>(n + 3), 10, " OK ", 1));
    widgets.push_back(Button(static_cast<uint16_t>(n + 3), 38, "Cancel", 2));
    const uint32_t result = Run(title, helpId, widgets, 1);
    if (result == 2 || result == KLVE_HANDLE || result == KLVE_MEMORY) {
        buffer[0] = 0;
        return 0;
    }
    return 1;
}

int AskYesNo(uint32_t helpId, const char *message) {
    if (!Desktop()) return KlConfirm(helpId, 0, message);
    const Lines text(message);
    const auto n = static_cast<uint16_t>(text.count);
    std::vector<KLVWIDGET> widgets;
    widgets.push_back(Text(text));
    widgets.push_back(Button(static_cast<uint16_t>(n + 1), 10, "Yes", kYes));
    widgets.push_back(Button(static_cast<uint16_t>(n + 1), 38, " No ", kNo));
    return Run(" Confirmation request ", helpId, widgets, 2) == kYes ? 1 : 0;
}

void Tell(uint32_t helpId, const char *message) {
    if (!Desktop()) {
        KlNotify(0, helpId, 0, message);
        return;
    }
    const Lines text(message);
    std::vector<KLVWIDGET> widgets;
    widgets.push_back(Text(text));
    widgets.push_back(Button(static_cast<uint16_t>(text.count + 1), 24, " OK ", 1));
    Run(" Notification or warning message ", helpId, widgets, 1);
}

} // namespace klvdlg
