// Fixture of the control and dialog tests: a headless desktop of 80 x 25
// cells with the standard control classes, a time-out on every run, a log of
// the messages that test procedures see, and readers of cells and colours.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialogs/klvbutton.h"
#include "dialogs/klvwidget.h"
#include "windows/klv.h"
#include "windows/klvclass.h"
#include "windows/klvtest.h"
#include "windows/message_log.h"

// Empty when the screen equals the windows painted bottom to top
// (characters, or attributes when asked), else both pictures.
inline std::string PictureDifference(int32_t attributes = 0) {
    char *live = KlvTestSnapshot(attributes);
    char *reference = KlvTestReference(attributes);
    std::string difference;
    if (live != nullptr && reference != nullptr && std::string(live) != reference)
        difference = std::string(live) + "reference:\n" + reference;
    std::free(live);
    std::free(reference);
    return difference;
}

class Screen : public ::testing::Test {
  protected:
    void SetUp() override {
        SeenLog().clear();
        ASSERT_EQ(KlvTestOpen(80, 25, 20000), 0);
        desktop = KlvInitDesktop(nullptr, nullptr);
        ASSERT_NE(desktop, 0u);
        KlvSetupControlClasses();
        KlvTestRun();
    }
    void TearDown() override { End(); }
    // Ends the desktop. Tests whose windows point to data of their own call
    // it before that data goes: the windows repaint while they are destroyed.
    void End() {
        EXPECT_FALSE(KlvTestTimedOut());
        KlvTestClose();
    }

    // A control at row and column of its parent's client area, no borders.
    KLVHANDLE Make(uint8_t klvClass, int row, int column, int rows, int columns, uint32_t style,
                   void *control, KLVHANDLE parent = KLVHWND_DESKTOP,
                   KLVWINPROC procedure = nullptr, KLVHANDLE owner = 0) {
        KLVWINDOW data{};
        KlvSetupWindowData(static_cast<int16_t>(row), static_cast<int16_t>(column),
                           static_cast<int16_t>(rows), static_cast<int16_t>(columns), style, 0, ' ',
                           ' ', 0, 0, 0, 0, 0, 0, nullptr, nullptr, &data);
        data.control = control;
        return KlvCreateWindow(parent, klvClass, owner, 0, &data, procedure);
    }

    static void Paint(KLVHANDLE window) { KlvSendMsg(window, WM_PAINT, 1, 0); }

    // The character bytes of a run of cells.
    static std::string Cells(int row, int column, int count) {
        std::string out;
        for (int c = column; c < column + count; c++)
            out.push_back(static_cast<char>(
                KlvTestCell(static_cast<int16_t>(row), static_cast<int16_t>(c), nullptr)));
        return out;
    }
    static uint8_t Attr(int row, int column) {
        uint8_t attribute = 0;
        KlvTestCell(static_cast<int16_t>(row), static_cast<int16_t>(column), &attribute);
        return attribute;
    }
    // True when every cell of the run has the attribute of the colour index.
    static bool RunColour(int row, int column, int count, uint8_t index) {
        for (int c = column; c < column + count; c++)
            if (Attr(row, c) != KlvSchemeAttribute(index)) return false;
        return true;
    }
    static uint16_t FocusId() { return KlvQueryWindowUShort(KlvQueryFocus(), KLVW_ID); }

    KLVHANDLE desktop = 0;
};
