// Fixture of the windowing tests: a headless desktop of 80 x 25 cells, a
// time-out on every run, and a log of the messages that test procedures see.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/klscreen.h"
#include "windows/klv.h"
#include "windows/klvclass.h"
#include "windows/klvtest.h"
#include "windows/message_log.h"

constexpr uint32_t kFrameStyle = TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE;

class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        SeenLog().clear();
        ASSERT_EQ(KlvTestOpen(80, 25, 20000), 0);
        desktop = KlvInitDesktop(nullptr, nullptr);
        ASSERT_NE(desktop, 0u);
        Run();
    }
    void TearDown() override {
        EXPECT_FALSE(KlvTestTimedOut());
        KlvTestClose();
    }

    // A window at row and column of its parent's client area.
    KLVHANDLE Make(int row, int column, int rows, int columns, uint32_t style = kFrameStyle,
                   KLVHANDLE parent = KLVHWND_DESKTOP, KLVWINPROC procedure = nullptr,
                   const char *title = "Title", uint8_t klvClass = KLVC_FRAME, KLVHANDLE owner = 0,
                   KLVHANDLE after = 0) {
        KLVWINDOW data{};
        KlvSetupWindowData(static_cast<int16_t>(row), static_cast<int16_t>(column),
                           static_cast<int16_t>(rows), static_cast<int16_t>(columns), style, 0, ' ',
                           ' ', 0, 0, 0, 0, 0, 0, title, "Footer", &data);
        return KlvCreateWindow(parent, klvClass, owner, after, &data, procedure);
    }

    // A new desktop over a screen that shows text (its background): row r
    // holds text from column 0.
    void StartOver(const char *text) {
        KlvTestClose();
        ASSERT_EQ(KlvTestOpen(80, 25, 20000), 0);
        for (int16_t row = 0; row < 25; row++)
            KlWriteString(row, 0, nullptr, text);
        desktop = KlvInitDesktop(nullptr, nullptr);
        ASSERT_NE(desktop, 0u);
    }

    // Dispatches until nothing is left; the result of KlvTestRun.
    int32_t Run() { return KlvTestRun(); }

    KLVRECT Outer(KLVHANDLE window) {
        KLVRECT r{};
        KlvQueryWindowRect(window, 1, &r);
        return r;
    }
    KLVRECT Client(KLVHANDLE window) {
        KLVRECT r{};
        KlvQueryWindowRect(window, 0, &r);
        return r;
    }
    std::string Row(int row) {
        char buffer[1024];
        KlvTestScreenLine(static_cast<int16_t>(row), buffer, sizeof buffer);
        return buffer;
    }
    // The characters of a screen row from a column, as bytes.
    std::string Cells(int row, int column, int count) {
        std::string out;
        for (int c = column; c < column + count; c++)
            out.push_back(static_cast<char>(
                KlvTestCell(static_cast<int16_t>(row), static_cast<int16_t>(c), nullptr)));
        return out;
    }

    KLVHANDLE desktop = 0;
};

inline bool operator==(const KLVRECT &a, const KLVRECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream &operator<<(std::ostream &out, const KLVRECT &r) {
    return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}
