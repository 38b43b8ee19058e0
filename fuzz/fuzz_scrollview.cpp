// Fuzz target: the scroll-buffer view printed into while events arrive.
//
// A headless desktop of random size is filled with a sentinel cell; a scroll
// buffer of random lines and width is opened in a view of random place,
// size and borders (partly off the screen too), and a frame window may lie
// above it. The program's own message loop then runs; whenever it would wait,
// the stream gives the next step: a text printed through KlPrint (random
// bytes, escape sequences included, or numbered lines), a key (the view's
// keys, the core's keys, or any code), a mouse event, a wheel notch, a status
// text, a focus change, or a new terminal size (the view may follow it).
//
// Properties, checked at every step:
// - until the terminal is resized, nothing is written outside the view and
//   the frame: every other cell of the screen still holds the sentinel, and
//   so does the frame's client area (the view never paints under a window
//   above it);
// - the screen rectangle stays the grid's;
// - the view's top line and left column stay inside the store (at most their
//   limits), and the view stays the registered scroll buffer;
// - Ctrl+Home in the focused view goes to the first used line, or to the top
//   limit when that is smaller (a view taller than the store's live area);
// - a view whose top line is at or below that line (it shows no line that
//   never held output above the oldest one) stays so while text is printed,
//   status texts change or the focus moves: only the keys, the mouse and a
//   smaller terminal move it back further;
// - a view that shows the newest lines (at its limit) still shows them after
//   the terminal is resized;
// - the loop ends when the stream does (no time-out); the end of the desktop
//   ends the store and the registration.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "console/klscreen.h"
#include "fuzz_support.h"
#include "output/klprint.h"
#include "windows/klv.h"
#include "windows/klvscroll.h"
#include "windows/klvtest.h"

namespace {

constexpr uint16_t kSentinel = '~' | 0x5A << 8;
constexpr int kMaxSteps = 400;

const uint32_t kKeys[] = {
    328, 397, 408, 336, 401, 416, 329, 388, 409, 337, 374, 417, 373, 375, 31, 331,
    371, 411, 307, ',', 333, 372, 413, 308, '.', 327, 335, 494, 324, 27,  9,  271,
    317, 396, 302, 13,  390, 368, 364, 369, 306, 338, 12,  'x', 'q', ' ',
};

struct Step {
    FuzzedDataProvider *data = nullptr;
    KLVHANDLE view = 0;
    KLVRECT viewOuter{};
    bool frame = false;
    KLVRECT frameOuter{};
    KLVRECT frameClient{};
    int16_t columns = 0;
    int16_t rows = 0;
    int steps = 0;
    std::string input;
    bool resized = false;        // the grid was made anew: the sentinel is gone
    bool scrollStep = false;     // the last step was a key, a mouse event or a resize
    bool ctrlHome = false;       // the last step was Ctrl+Home to the focused view
    bool showsOldest = false;    // the top line was at or below the oldest line
    bool atLimit = false;        // the view showed the newest lines
    bool resizedAtLimit = false; // the last step resized the terminal while it did
};

bool In(const KLVRECT &r, int row, int column) {
    return column >= r.left && column <= r.right && row >= r.top && row <= r.bottom;
}

void Check(Step &s) {
    FUZZ_CHECK(KlvAnchor.screen.left == 0 && KlvAnchor.screen.top == 0 &&
                   KlvAnchor.screen.right == s.columns - 1 && KlvAnchor.screen.bottom == s.rows - 1,
               s.input);
    for (int row = 0; row < s.rows && !s.resized; row++)
        for (int column = 0; column < s.columns; column++) {
            // The frame's client area is never painted: not by the frame,
            // and not by the view below it.
            const bool under = s.frame && In(s.frameClient, row, column);
            const bool own =
                In(s.viewOuter, row, column) || (s.frame && In(s.frameOuter, row, column));
            if (own && !under) continue;
            uint8_t attribute = 0;
            uint8_t ch =
                KlvTestCell(static_cast<int16_t>(row), static_cast<int16_t>(column), &attribute);
            FUZZ_CHECK((ch | attribute << 8) == kSentinel, "cell " + std::to_string(row) + "," +
                                                               std::to_string(column) +
                                                               " written: " + s.input);
        }
    KLVWINDOW *d = KlvQueryWindowData(s.view);
    FUZZ_CHECK(d != nullptr && KlvAnchor.scrollBuffer == s.view, s.input);
    const KLVSCROLLVIEW *v = static_cast<const KLVSCROLLVIEW *>(d->control);
    FUZZ_CHECK(v != nullptr && v->store != nullptr &&
                   KlvScrollBufferQuery(nullptr, nullptr, nullptr) == v->store,
               s.input);
    const int64_t h = d->client.bottom - d->client.top; // text rows
    const int64_t w = d->client.right - d->client.left + 1;
    const int64_t topLimit = v->store->totalLines > h ? v->store->totalLines - h : 0;
    const int64_t leftLimit = v->store->width > w ? v->store->width - w : 0;
    FUZZ_CHECK(v->topLine <= topLimit && v->leftColumn >= 0 && v->leftColumn <= leftLimit,
               "top " + std::to_string(v->topLine) + " left " + std::to_string(v->leftColumn) +
                   ": " + s.input);
    const int64_t oldest = std::min<int64_t>(v->store->firstUsedLine, topLimit);
    const std::string where = "top " + std::to_string(v->topLine) + " first used " +
                              std::to_string(v->store->firstUsedLine) + " limit " +
                              std::to_string(topLimit) + ": " + s.input;
    if (s.ctrlHome) FUZZ_CHECK(v->topLine == oldest, "Ctrl+Home: " + where);
    const bool showsOldest = v->topLine >= oldest;
    if (s.showsOldest && !s.scrollStep)
        FUZZ_CHECK(showsOldest, "scrolled above the oldest line: " + where);
    s.showsOldest = showsOldest;
    // The limit as the view computes it: a view without text rows has none.
    const int64_t rows = std::max<int64_t>(h, 0);
    const int64_t limit = v->store->totalLines > rows ? v->store->totalLines - rows : 0;
    if (s.resizedAtLimit)
        FUZZ_CHECK(v->topLine == limit, "stopped following the output: " + where);
    s.atLimit = v->topLine == limit;
    s.ctrlHome = false;
    s.scrollStep = false;
    s.resizedAtLimit = false;
}

// The next step of the stream, when the loop would wait; 0 at its end.
int32_t NextStep(void *user) {
    Step &s = *static_cast<Step *>(user);
    Check(s);
    FuzzedDataProvider &data = *s.data;
    if (data.remaining_bytes() == 0 || ++s.steps > kMaxSteps) return 0;
    switch (data.ConsumeIntegralInRange(0, 9)) {
    case 0: {
        std::string text = data.ConsumeRandomLengthString(300);
        KlPrint("%s", text.c_str());
        KlvTestKey(KL_KEY_WAKEUP);
        break;
    }
    case 1: {
        const int count = data.ConsumeIntegralInRange(1, 60);
        for (int i = 0; i < count; i++)
            KlPrint("%sline %d%s of a loop that prints\n", KL_COL(0x1E), i, KL_RESET);
        KlvTestKey(KL_KEY_WAKEUP);
        break;
    }
    case 2:
    case 3: {
        const uint32_t key = data.PickValueInArray(kKeys);
        s.ctrlHome = key == KLVK_CTRL_HOME && KlvAnchor.focus == s.view;
        s.scrollStep = true;
        KlvTestKey(key);
        break;
    }
    case 4: {
        // Any key but the trace switch, which writes the desktop's title row.
        uint32_t key = data.ConsumeIntegralInRange<uint32_t>(1, 511);
        s.ctrlHome = key == KLVK_CTRL_HOME && KlvAnchor.focus == s.view;
        s.scrollStep = true;
        KlvTestKey(key == KLVK_ALT_SLASH ? 'x' : key);
        break;
    }
    case 5:
        s.scrollStep = true;
        KlvTestMouse(data.ConsumeIntegralInRange<int16_t>(-2, s.rows + 2),
                     data.ConsumeIntegralInRange<int16_t>(-2, s.columns + 2),
                     data.ConsumeIntegralInRange<uint32_t>(0, 7), data.ConsumeBool() ? 0x10 : 0);
        break;
    case 6:
        s.scrollStep = true;
        KlvTestKey(data.ConsumeBool() ? KLVK_UP : KLVK_DOWN); // a wheel notch
        break;
    case 7: {
        std::string text = data.ConsumeRandomLengthString(400);
        if (data.ConsumeBool())
            KlvScrollStatusText(text.c_str(), data.ConsumeIntegral<uint8_t>());
        else
            KlvScrollViewStatus(s.view, text.c_str(), data.ConsumeIntegral<uint8_t>());
        KlvSetScrollStatus(data.ConsumeBool() ? 1 : 0);
        KlvTestKey(KL_KEY_WAKEUP);
        break;
    }
    case 8:
        KlvSetFocus(data.ConsumeBool() ? s.view : KLVHWND_DESKTOP);
        KlvTestKey(KL_KEY_WAKEUP);
        break;
    default:
        // A new terminal size; a following view takes the new height.
        s.columns = data.ConsumeIntegralInRange<int16_t>(1, 100);
        s.rows = data.ConsumeIntegralInRange<int16_t>(1, 50);
        s.resized = true;
        // A view that shrinks keeps its top line: it may show lines above the
        // oldest one then.
        s.scrollStep = true;
        s.resizedAtLimit = s.atLimit;
        KlvTestResize(s.columns, s.rows);
        break;
    }
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    Step s;
    s.data = &data;
    s.input = kfuzz::Show(std::string_view(reinterpret_cast<const char *>(bytes), size));
    s.columns = data.ConsumeIntegralInRange<int16_t>(1, 100);
    s.rows = data.ConsumeIntegralInRange<int16_t>(1, 50);
    FUZZ_CHECK(KlvTestOpen(s.columns, s.rows, 10000) == 0, s.input);
    // The sentinel is what the desktop saves and puts back where no window is.
    KLVRECT all{0, 0, static_cast<int16_t>(s.columns - 1), static_cast<int16_t>(s.rows - 1)};
    KlFillRect(&all, kSentinel);
    KLVHANDLE desktop = KlvInitDesktop(nullptr, nullptr);
    FUZZ_CHECK(desktop != 0, s.input);
    KlvTestRun();

    uint32_t style = VISIBLE;
    if (data.ConsumeBool()) style |= BORDERLINES;
    if (data.ConsumeBool()) style |= TITLEBORDER | SIDEBORDERS | FOOTRBORDER;
    if (data.ConsumeBool()) style |= HFOLLOW_ALL | VFOLLOW_ALL;
    KLVWINDOW window{};
    KlvSetupWindowData(data.ConsumeIntegralInRange<int16_t>(-3, s.rows),
                       data.ConsumeIntegralInRange<int16_t>(-3, s.columns),
                       data.ConsumeIntegralInRange<int16_t>(1, s.rows + 4),
                       data.ConsumeIntegralInRange<int16_t>(1, s.columns + 4), style, 0, ' ', ' ',
                       0, 0, 0, 0, 0, 0, "view", "footer", &window);
    const uint32_t lines = data.ConsumeIntegralInRange<uint32_t>(0, 400);
    const uint32_t width = data.ConsumeIntegralInRange<uint32_t>(0, 300);
    const uint32_t rc = KlvOpenScrollBuffer(desktop, 0, &window, nullptr, lines, width, &s.view);
    if (rc != 0) {
        FUZZ_CHECK(rc == KLVE_REFUSED && s.view == 0, s.input);
        KlvTestClose();
        return 0;
    }
    KlvQueryWindowRect(s.view, 1, &s.viewOuter);
    if (data.ConsumeBool()) {
        KLVWINDOW frame{};
        KlvSetupWindowData(data.ConsumeIntegralInRange<int16_t>(-3, s.rows),
                           data.ConsumeIntegralInRange<int16_t>(-3, s.columns),
                           data.ConsumeIntegralInRange<int16_t>(3, s.rows + 4),
                           data.ConsumeIntegralInRange<int16_t>(3, s.columns + 4),
                           TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE, 0, ' ',
                           ' ', 0, 0, 0, 0, 0, 0, "above", nullptr, &frame);
        KLVHANDLE above = KlvCreateWindow(desktop, KLVC_FRAME, 0, KLVHWND_TOP, &frame, nullptr);
        FUZZ_CHECK(above != 0, s.input);
        s.frame = true;
        KlvQueryWindowRect(above, 1, &s.frameOuter);
        KlvQueryWindowRect(above, 0, &s.frameClient);
        KlvInvalidateWindow(above, 1, 0);
    }
    if (data.ConsumeBool()) KlvSetFocus(s.view);

    KlvTestOnIdle(NextStep, &s);
    // The program's loop; Alt+F3 ends it early, and it runs again while the
    // stream lasts.
    KLVQMSG message;
    for (int pass = 0; pass < kMaxSteps + 1; pass++) {
        while (KlvGetMsg(&message))
            KlvDispatchMsg(&message);
        if (data.remaining_bytes() == 0 || s.steps > kMaxSteps) break;
    }
    FUZZ_CHECK(!KlvTestTimedOut(), "the loop did not end with the stream: " + s.input);
    Check(s);
    KlvTestClose();
    FUZZ_CHECK(KlvScrollBufferQuery(nullptr, nullptr, nullptr) == nullptr &&
                   KlvAnchor.scrollBuffer == 0,
               "the store outlived the desktop: " + s.input);
    return 0;
}
