// Trace facility: a level switched by the first argument or an environment
// variable, entry/return/detail lines with timestamps, thread slots and
// per-thread indentation, written to a trace file and optionally the screen.
#include "output/kltrace.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "output/kllog.h"
#include "output/klprint.h"

// Set by KlTraceInit from the leading number of the switch text, e.g. "20s" gives 20; it stays 0
// when neither the first argument nor the environment variable gives a switch.
uint32_t KlTraceLevel = 0;
// Milliseconds that KlTracePrefix sleeps before each trace line; 0 means no pause.
uint32_t KlTraceDelay = 0;
// Starts at 1, so trace output stays off the screen unless the switch text holds an 's';
// KlTraceBegin and KlTraceEnd test it.
int32_t KlTraceNotOnScreen = 1;
int32_t KlTraceTimestamps = 0;

namespace {

// A thread's slot is its thread id modulo this count, e.g. id 1234 gives slot 2, so unrelated
// threads can share a slot.
constexpr int kSlots = 16;

uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds times 1000 plus nanoseconds divided by a million, e.g. 3 s and 250000000 ns give
    // 3250 ms.
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// KlElapsedMs measures from this value, so elapsed times count from static initialisation rather
// than from KlTraceInit.
const uint64_t startMs = MonotonicMs(); // taken before main runs

// Per-slot counters; threads of equal slot share one.
std::atomic<int32_t> indentation[kSlots] = {};
// Lines from this slot omit their slot number unless timestamps are on; it is 1 until KlTraceInit
// records the caller's slot.
uint32_t mainSlot = 1;

uint32_t CurrentSlot() {
    return static_cast<uint32_t>(gettid()) % kSlots;
}

// Decimal number at the start of a text as atoi reads it (blanks, a sign).
int32_t LeadingNumber(const char *text) {
    errno = 0;
    // strtol returns a long, which can be wider than 32 bits, so the result is clamped, e.g.
    // "-99999999999" gives INT_MIN.
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(value);
}

// The decimal digits right at the text (no blanks, no sign); 0 when there are
// none. A number beyond 32 bits stays at all bits set.
uint32_t DigitsAt(const char *text) {
    uint64_t value = 0;
    // Each step saturates at UINT32_MAX, so value never exceeds it before the next multiply by 10
    // and cannot overflow 64 bits; "99999999999" yields 4294967295.
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min<uint64_t>(value * 10 + static_cast<unsigned>(*text - '0'), UINT32_MAX);
    return static_cast<uint32_t>(value);
}

void SleepMs(uint32_t ms) {
    // Splits the delay into seconds and nanoseconds, e.g. 1500 ms gives 1 s and 500000000 ns.
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time still left into wait, so a sleep cut short by a signal resumes for
    // only the remainder.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void StepBack() {
    std::atomic<int32_t> &counter = indentation[CurrentSlot()];
    int32_t value = counter.load(std::memory_order_relaxed);
    // Decrements only while the counter is positive, so an unmatched return never drives
    // indentation negative; on failure compare_exchange_weak reloads value, because other threads
    // of the slot share the counter.
    while (value > 0 &&
           !counter.compare_exchange_weak(value, value - 1, std::memory_order_relaxed)) {
    }
}

} // namespace

uint32_t KlElapsedMs(void) {
    return static_cast<uint32_t>(MonotonicMs() - startMs);
}

void KlTraceInit(int *argc, char ***argv, const char *envVar, const char *shortName) {
    mainSlot = CurrentSlot();

    const char *text = nullptr;
    char **args = argv != nullptr ? *argv : nullptr;
    int count = argc != nullptr ? *argc : 0;
    const char *first = count >= 2 && args != nullptr ? args[1] : nullptr;
    // A first argument of '-' and at least two digits is the switch, e.g. "-20s" gives text "20s";
    // argc and argv shift by one so the caller no longer sees it.
    if (first != nullptr && strlen(first) > 2 && first[0] == '-' &&
        isdigit(static_cast<unsigned char>(first[1])) &&
        isdigit(static_cast<unsigned char>(first[2]))) {
        text = first + 1;
        --*argc;
        ++*argv;
    } else {
        text = envVar != nullptr ? getenv(envVar) : nullptr;
        if (text == nullptr) return;
        // With the switch taken from the environment, any argument starting with "-l" cancels
        // tracing entirely before anything is set.
        for (int i = 1; i < count; i++)
            if (args[i] != nullptr && strncmp(args[i], "-l", 2) == 0) return;
    }

    KlTraceLevel = static_cast<uint32_t>(LeadingNumber(text));
    if (strchr(text, 's') != nullptr) KlTraceNotOnScreen = 0;
    if (strchr(text, 'r') != nullptr) KlLogSetReopen(1);
    // A bare 'd', or one followed by 0, gives 100 ms; "30d250" gives 250 ms.
    if (const char *d = strchr(text, 'd'); d != nullptr) {
        uint32_t delay = DigitsAt(d + 1);
        KlTraceDelay = delay != 0 ? delay : 100;
    }
    if (strchr(text, 't') != nullptr) KlTraceTimestamps = 1;
    // Without an 'l' in the text, a log named from the short name and level, e.g. "app-20", is
    // passed to KlLogOpen.
    if (strchr(text, 'l') == nullptr) {
        char name[KL_LOGNAME_SIZE];
        snprintf(name, sizeof name, "%s-%lu", shortName != nullptr ? shortName : "",
                 static_cast<unsigned long>(KlTraceLevel));
        KlLogOpen(name, 1);
    }
}

void KlTracePrefix(void) {
    if (KlTraceDelay != 0) SleepMs(KlTraceDelay);
    char stamp[KL_ESCAPE_SIZE + 16] = "";
    // %7.7lu pads with leading zeros to at least seven digits, e.g. 1234 ms prints as "0001234".
    if (KlTraceTimestamps)
        snprintf(stamp, sizeof stamp, "%s%7.7lu ", KL_COL(0x08),
                 static_cast<unsigned long>(KlElapsedMs()));
    char slotText[16] = "";
    uint32_t slot = CurrentSlot();
    if (slot != mainSlot || KlTraceTimestamps)
        snprintf(slotText, sizeof slotText, "%2.2lu ", static_cast<unsigned long>(slot));
    int indent = indentation[slot].load(std::memory_order_relaxed);
    // The indent serves as both width and precision of an empty string, which prints exactly that
    // many spaces.
    KlPrint("%s%s%s%*.*s", stamp, slotText, KL_RESET, indent, indent, "");
}

void KlTraceEnter(const char *name) {
    KlTracePrefix();
    KlPrint("%sEnter func%s : %s%s%s\n", KL_COL(0x05), KL_RESET, KL_COL(0x03), name, KL_RESET);
    // Incremented after the Enter line, so that line stays at the caller's depth and the lines
    // inside the function are indented one deeper.
    indentation[CurrentSlot()].fetch_add(1, std::memory_order_relaxed);
}

void KlTraceReturn(const char *name, uint32_t value) {
    // Steps back before printing, so the return line aligns with its Enter line.
    StepBack();
    KlTracePrefix();
    // The value prints as eight hex digits, with one colour for zero and another for nonzero.
    KlPrint("%sRet%s:%s%8.8lX %s%s%s\n", KL_COL(0x05), KL_RESET, KL_COL(value != 0 ? 0x0C : 0x0A),
            static_cast<unsigned long>(value), KL_COL(0x03), name, KL_RESET);
}

void KlTraceReturnBool(const char *name, int flag) {
    StepBack();
    KlTracePrefix();
    // The words are padded to eight columns like the hex value in KlTraceReturn, so names line up.
    KlPrint("%sRet%s:%s%s %s%s%s\n", KL_COL(0x05), KL_RESET, KL_COL(flag ? 0x0A : 0x0C),
            flag ? "True    " : "False   ", KL_COL(0x03), name, KL_RESET);
}

void KlTraceReturnVoid(const char *name) {
    StepBack();
    KlTracePrefix();
    KlPrint("%sReturn void%s: %s%s%s\n", KL_COL(0x05), KL_RESET, KL_COL(0x03), name, KL_RESET);
}

int KlTraceBegin(void) {
    // The value from KlSetScreenOff(2) is handed back to KlTraceEnd; screen output goes off only
    // when trace is kept off the screen, and only then does KlTraceEnd restore it.
    int saved = KlSetScreenOff(2);
    if (KlTraceNotOnScreen) KlSetScreenOff(1);
    return saved;
}

void KlTraceEnd(int saved) {
    if (KlTraceNotOnScreen) KlSetScreenOff(saved);
}

// Adds no line end, so the format must supply its own.
void KlTraceDetail(const char *format, ...) {
    int saved = KlTraceBegin();
    KlTracePrefix();
    va_list args;
    va_start(args, format);
    KlPrintV(format, args);
    va_end(args);
    KlTraceEnd(saved);
}
