// CPU time of painting overlapping windows: 30 windows on a 200 x 60 screen,
// all repainted (KlvInvalidateAll, the loop run until idle) on a headless
// grid. The reference is the same repaint with the covering rule off (each
// window writes all of itself, as painting bottom to top without clipping
// would); the factor is the price of the rule. Beside it, what the two ways
// of clipping cost on their own: finding the uncovered strips of every row
// of every window (KlvUncoveredStrips, span clipping) and building the owner
// map once (what a change of the layout costs).
#include "render_clip.h"

#include <ctime>
#include <vector>

#include "windows/klv.h"
#include "windows/klvcore.h"
#include "windows/klvtest.h"

namespace {

constexpr int kColumns = 200;
constexpr int kRows = 60;
constexpr int kWindows = 30;
constexpr int kRounds = 60;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

uint32_t FilledProc(KLVHANDLE w, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (message == WM_PAINT) {
        KlvWinFill(w, static_cast<uint16_t>(0xB1 | 0x17 << 8));
        for (int16_t row = 0; row < 12; row++)
            KlvWinWriteText(w, row, 1, "Some text in a window, a line of it");
    }
    return KlvDefWindowProc(w, message, mp1, mp2);
}

std::vector<KLVHANDLE> MakeWindows() {
    std::vector<KLVHANDLE> windows;
    for (int i = 0; i < kWindows; i++) {
        KLVWINDOW data{};
        // Overlapping cascades over the whole screen, some with shadows.
        const int row = (i * 7) % (kRows - 16);
        const int column = (i * 23) % (kColumns - 50);
        uint32_t style = TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE;
        if (i % 3 == 0) style |= SHADOW;
        KlvSetupWindowData(static_cast<int16_t>(row), static_cast<int16_t>(column), 16, 48, style,
                           0, ' ', ' ', 0, 0, 0, 0, 0, 0, "A window", "Its footer", &data);
        windows.push_back(
            KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, 0, 0, &data, FilledProc));
    }
    KlvInvalidateAll();
    KlvTestRun();
    return windows;
}

double TimeRepaints() {
    const double start = CpuSeconds();
    for (int i = 0; i < kRounds; i++) {
        KlvInvalidateAll();
        KlvTestRun();
    }
    return (CpuSeconds() - start) / kRounds;
}

double TimeStrips(const std::vector<KLVHANDLE> &windows) {
    const double start = CpuSeconds();
    for (int i = 0; i < kRounds; i++) {
        for (KLVHANDLE w : windows) {
            KLVRECT outer{};
            KlvQueryWindowRect(w, 1, &outer);
            for (int16_t row = outer.top; row <= outer.bottom; row++) {
                KLVSTRIP first{};
                first.rect = KLVRECT{outer.left, row, outer.right, row};
                KlvUncoveredStrips(w, &first);
                KlvFreeStrips(&first);
            }
        }
    }
    return (CpuSeconds() - start) / kRounds;
}

double TimeMapBuild() {
    const double start = CpuSeconds();
    for (int i = 0; i < kRounds * 10; i++) {
        klv::LayoutChanged();
        klv::WindowAt(0, 0); // reads the layout anew
    }
    return (CpuSeconds() - start) / (kRounds * 10);
}

} // namespace

void ClipBenchPrintTime(FILE *out) {
    if (KlvTestOpen(kColumns, kRows, 0) != 0 || KlvInitDesktop(nullptr, nullptr) == 0) {
        fprintf(out, "painting %d windows on %dx%d: not measured\n", kWindows, kColumns, kRows);
        return;
    }
    const std::vector<KLVHANDLE> windows = MakeWindows();
    double clipped = -1;
    double unclipped = -1;
    double strips = -1;
    double map = -1;
    for (int run = 0; run < 3; run++) {
        const double c = TimeRepaints();
        klv::SetClipping(false);
        const double u = TimeRepaints();
        klv::SetClipping(true);
        const double s = TimeStrips(windows);
        const double m = TimeMapBuild();
        if (clipped < 0 || c < clipped) clipped = c;
        if (unclipped < 0 || u < unclipped) unclipped = u;
        if (strips < 0 || s < strips) strips = s;
        if (map < 0 || m < map) map = m;
    }
    KlvTestClose();
    fprintf(out,
            "painting %d windows on %dx%d: %.3f ms a repaint of all, %.3f ms without the "
            "covering rule, factor %.2f\n",
            kWindows, kColumns, kRows, clipped * 1e3, unclipped * 1e3,
            unclipped > 0 ? clipped / unclipped : 0.0);
    fprintf(out,
            "clipping alone: uncovered strips of every row of every window %.3f ms, owner map "
            "built once %.3f ms\n",
            strips * 1e3, map * 1e3);
}
