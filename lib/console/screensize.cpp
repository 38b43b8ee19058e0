// Screen size check: asks a terminal with too many lines to resize itself with
// the window-operation sequence CSI 8 ; rows ; cols t. Many terminals ignore
// the request (tmux among them); the row count afterwards tells.
#include "console/klscreensize.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "args/klo.h"
#include "console/klscreen.h"
#include "console/klterm.h"
#include "output/klprint.h"
#include "output/klprompt.h"
#include "output/kltrace.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the terminal gets to follow the request.
constexpr auto kResizeWait = std::chrono::milliseconds(500);
constexpr auto kResizePoll = std::chrono::milliseconds(10);
// Positions are signed 16-bit values: no screen has more rows.
constexpr int32_t kMaxLinesLimit = 32767;

// The maximum from option -W, or the anchor's.
int32_t MaximumLines() {
    const KloOption *option = KloFindOption(KLO_FIRST, 'W');
    if (option == nullptr) return KlvAnchor.maxScreenLines;
    // -W alone is the default maximum; a text instead of a number is reported.
    uint32_t value =
        KloOptionNumber(KLO_FIRST, 'W', option->type == KLO_STRING ? "Screen lines" : nullptr, 0);
    int64_t maximum = value == 0 ? KlDefaultMaxLines() : static_cast<int64_t>(value) + 2;
    if (maximum > kMaxLinesLimit) maximum = kMaxLinesLimit;
    KlvAnchor.maxScreenLines = static_cast<int32_t>(maximum);
    return KlvAnchor.maxScreenLines;
}

// Sends the resize request and waits a little for the terminal to follow.
void RequestResize(int rows, int columns) {
    if (!klcon::TermOutputIsTerminal()) return; // nothing there to ask
    // The size change arrives as SIGWINCH, which the screen follows.
    klcon::TermInstallHandlers();
    klcon::TermWrite("\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t");
    int beforeColumns = 0;
    int beforeRows = 0;
    klcon::TermSize(beforeColumns, beforeRows);
    const auto deadline = Clock::now() + kResizeWait;
    while (Clock::now() < deadline) {
        int nowColumns = 0;
        int nowRows = 0;
        klcon::TermSize(nowColumns, nowRows);
        if ((nowRows != beforeRows || nowColumns != beforeColumns) && KlScreenRows() == nowRows &&
            KlScreenColumns() == nowColumns)
            return;
        std::this_thread::sleep_for(kResizePoll);
    }
    // The terminal changed but its signal never came: the screen starts anew.
    int nowColumns = 0;
    int nowRows = 0;
    klcon::TermSize(nowColumns, nowRows);
    if (nowRows != KlScreenRows() || nowColumns != KlScreenColumns()) klcon::ScreenReset();
}

} // namespace

void KlLimitScreenLines(KLVRECT *outer, KLVRECT *client) {
    KL_TRACE_ENTER(10, "KlLimitScreenLines");
    int32_t maximum = MaximumLines();
    if (KloOptionOn(KLO_FIRST, 'b') || maximum <= 0 || KlScreenRows() <= maximum) {
        KL_TRACE_RETURN_VOID(10, "KlLimitScreenLines");
        return;
    }
    const auto shown = static_cast<unsigned short>(maximum);
    const auto wanted = static_cast<unsigned short>(maximum > 2 ? maximum - 2 : 1);
    if (!KlConfirmF(0,
                    "The number of lines in your text window is larger than %hu lines,\n"
                    "and might need vertical scrollbars when running in a GUI window.\n"
                    "This does NOT work very well with this programs windowing!\n\n"
                    "If you are seeing vertical scrollbars you should resize, you\n"
                    "can do that now, or resize the terminal window yourself later.\n\n"
                    "Do you want to resize the window to %hu lines now ? [Y/N] : ",
                    shown, wanted)) {
        KL_TRACE_RETURN_VOID(10, "KlLimitScreenLines");
        return;
    }
    int before = KlScreenRows();
    KL_TRACE(30, "Resize request: %d columns, %u lines\n", KlScreenColumns(), wanted);
    RequestResize(wanted, KlScreenColumns());
    int now = KlScreenRows();
    if (now > maximum) {
        KlPrint("Screen resize failed, the terminal ignored the resize request!\n");
        KL_TRACE_RETURN_VOID(10, "KlLimitScreenLines");
        return;
    }
    const auto gone = static_cast<int16_t>(before - now);
    if (outer != nullptr) outer->bottom = static_cast<int16_t>(outer->bottom - gone);
    if (client != nullptr) client->bottom = static_cast<int16_t>(client->bottom - gone);
    KL_TRACE_RETURN_VOID(10, "KlLimitScreenLines");
}
