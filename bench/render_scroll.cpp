// Scroll-buffer scenes of render-bench and the printing time (render_scroll.h).
#include "render_scroll.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "output/klprint.h"
#include "windows/klv.h"
#include "windows/klvscroll.h"
#include "windows/klvtest.h"

namespace {

// Key codes sent to KlvScrollBufferKey by the one-line and one-page scenes; kTimedLines is the
// count that both timing loops print.
constexpr uint32_t kUp = 328;
constexpr uint32_t kPgUp = 329;
constexpr int kTimedLines = 100000;

// The scroll buffer made by ScrollBenchOpen, which the two scroll scenes send their keys to; it
// stays 0 when opening fails.
KLVHANDLE g_view = 0;

// One numbered line in colour, as a program's log output would be.
void PrintLine(int n) {
    KlPrint("%s%6d%s %sthe quick brown fox jumps over the lazy dog%s, pass %d\n", KL_COL(0x0E), n,
            KL_RESET, KL_COL(0x0A + n % 5), KL_RESET, n * 7);
}

// Elapsed time from since until now, in seconds, on the monotonic clock so that a clock change
// cannot skew a run.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Times kTimedLines PrintLine calls into a scroll buffer on a fresh 80x25 headless screen,
// including the last repaint by KlvTestRun. Returns -1 if the buffer cannot be opened, after
// closing the test screen.
double TimeScrollBuffer() {
    KlvTestOpen(80, 25, 0);
    KlvInitDesktop(nullptr, nullptr);
    KLVHANDLE view = 0;
    if (KlvOpenScrollBuffer(KLVHWND_DESKTOP, 0, nullptr, nullptr, 0, 0, &view) != 0) {
        KlvTestClose();
        return -1;
    }
    auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= kTimedLines; n++)
        PrintLine(n);
    KlvTestRun(); // the last repaint
    double seconds = Seconds(start);
    KlvTestClose();
    return seconds;
}

// Times the same formatted lines, colour codes included, written with fprintf to a temporary file.
// Returns -1 if the file cannot be made, and removes the file in every case.
double TimePlainFile() {
    char name[] = "/tmp/kelvra-render-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return -1;
    FILE *file = fdopen(fd, "w");
    if (file == nullptr) {
        close(fd);
        unlink(name);
        return -1;
    }
    auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= kTimedLines; n++)
        fprintf(file, "%s%6d%s %sthe quick brown fox jumps over the lazy dog%s, pass %d\n",
                KL_COL(0x0E), n, KL_RESET, KL_COL(0x0A + n % 5), KL_RESET, n * 7);
    // The flush keeps the buffered bytes inside the timed span, so the file run pays for its
    // writes too.
    fflush(file);
    double seconds = Seconds(start);
    fclose(file);
    unlink(name);
    return seconds;
}

} // namespace

void ScrollBenchOpen() {
    g_view = 0;
    if (KlvOpenScrollBuffer(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, nullptr, 2000, 0, &g_view) ==
        0)
        KlvSetFocus(g_view);
}

void ScrollBenchPrint1000() {
    for (int n = 1; n <= 1000; n++)
        PrintLine(n);
}

void ScrollBenchOneLine() {
    KlvScrollBufferKey(g_view, 0, kUp);
}

void ScrollBenchOnePage() {
    KlvScrollBufferKey(g_view, 0, kPgUp);
}

void ScrollBenchPrintTime(FILE *out) {
    double buffer = -1;
    double file = -1;
    for (int run = 0; run < 3; run++) {
        double b = TimeScrollBuffer();
        double f = TimePlainFile();
        // Only the fastest successful run is kept: a -1 run is skipped, and the first success
        // replaces the -1 start value. For example, runs of 0.9, -1 and 0.8 give 0.8.
        if (b >= 0 && (buffer < 0 || b < buffer)) buffer = b;
        if (f >= 0 && (file < 0 || f < file)) file = f;
    }
    // file <= 0 also guards the division below against zero.
    if (buffer < 0 || file <= 0) {
        fprintf(out, "printing %d lines: not measured\n", kTimedLines);
        return;
    }
    fprintf(out, "printing %d lines: scroll buffer %.3f s, plain file %.3f s, factor %.2f\n",
            kTimedLines, buffer, file, buffer / file);
}
