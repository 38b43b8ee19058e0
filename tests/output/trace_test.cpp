// Trace facility: switching by argument or environment, the line formats with
// their colours, prefixes with timestamps and thread slots, indentation and the
// statement pattern.
#include <optional>
#include <string>
#include <thread>

#include "output/kltrace.h"
#include "args/program_run.h"
#include "output/output_test.h"

namespace {

using kltest::CollectingHook;
using kltest::ReadFile;
using kltest::ScratchDir;
using kltest::StdoutCapture;
namespace fs = std::filesystem;

// The variable every test hands to KlTraceInit; ResetTrace unsets it, so a value set by one case
// cannot switch tracing on for the next case.
constexpr const char *kVariable = "KELVRA_TEST_TRACE";

// Takes the escape from the library's own colour table, so the expected screen text uses exactly
// the strings the tracer prints.
std::string C(int index) {
    return KlColourEscape[index];
}

// Brings the trace state back to program start; the main slot becomes the
// calling thread's.
void ResetTrace() {
    kltest::ResetOutput();
    unsetenv(kVariable);
    KlTraceLevel = 0;
    KlTraceDelay = 0;
    // These values match what the init table expects when nothing is parsed: level 0, delay 0,
    // screen output off, no timestamps.
    KlTraceNotOnScreen = 1;
    KlTraceTimestamps = 0;
    int argc = 1;
    char program[] = "prog";
    char *args[] = {program, nullptr};
    char **argv = args;
    // With only the program name and the variable unset, init finds no level and, as the "img"
    // case shows, opens no trace file and leaves KlLogName null.
    KlTraceInit(&argc, &argv, kVariable, "Rovu");
    // Unwind any indentation left behind.
    CollectingHook sink(KL_HOOK_RAW);
    // The returns go to the raw hook above rather than into a test's expectations;
    // IndentationFollowsTheCallDepth shows that a return at depth zero prints unindented, so the
    // extra calls do no harm.
    for (int i = 0; i < 64; i++)
        KlTraceReturnVoid("");
}

class TraceTest : public ::testing::Test {
  protected:
    // Resetting before and after each test means a test that fails halfway leaves neither its
    // depth nor its settings to the next test.
    void SetUp() override { ResetTrace(); }
    void TearDown() override { ResetTrace(); }
    // ProgramWithNegativeDelayFinishes creates its image here and runs the program with this as
    // its working directory.
    ScratchDir dir_;
};

TEST_F(TraceTest, InitFromArgumentOrEnvironment) {
    // One start per row: the arguments, the variable's value or null, then the expected globals,
    // the reopen flag, the trace file, and argc and argv[0] after init.
    struct Case {
        std::vector<std::string> args;
        const char *env;
        uint32_t level;
        uint32_t delay;
        int32_t notOnScreen;
        int32_t timestamps;
        int32_t reopen;
        const char *file; // trace file expected, or ""
        int argcAfter;
        const char *firstAfter;
    };
    // From the rows: "-09" sets level 9 and is consumed, but "-9" and "-1x" are not. "s" clears
    // screen-off, "t" turns on timestamps, "l" opens no file and "r" sets reopen. An option's
    // level beats the variable's, as "-100l" with "50" shows. "d" alone gives delay 100, and
    // "d99999999999" stops at the 32-bit maximum. "s100t" yields level 0 but still opens
    // Rovu-0.log.
    const Case cases[] = {
        {{"prog", "-9"}, nullptr, 0, 0, 1, 0, 0, "", 2, "prog"},
        {{"prog", "-09"}, nullptr, 9, 0, 1, 0, 0, "Rovu-9.log", 1, "-09"},
        {{"prog", "-100ts", "img"}, nullptr, 100, 0, 0, 1, 0, "Rovu-100.log", 2, "-100ts"},
        {{"prog", "-070s"}, nullptr, 70, 0, 0, 0, 0, "Rovu-70.log", 1, "-070s"},
        {{"prog", "-1x"}, nullptr, 0, 0, 1, 0, 0, "", 2, "prog"},
        {{"prog", "-12n"}, nullptr, 12, 0, 1, 0, 0, "Rovu-12.log", 1, "-12n"},
        {{"prog", "-100l", "-l:x"}, "50", 100, 0, 1, 0, 0, "", 2, "-100l"},
        {{"prog", "img"}, nullptr, 0, 0, 1, 0, 0, "", 2, "prog"},
        {{"prog", "img", "-l:x"}, "100", 0, 0, 1, 0, 0, "", 3, "prog"},
        {{"prog", "img", "-lx"}, "100", 0, 0, 1, 0, 0, "", 3, "prog"},
        {{"prog", "-L:x"}, "100", 100, 0, 1, 0, 0, "Rovu-100.log", 2, "prog"},
        {{"prog"}, "100d", 100, 100, 1, 0, 0, "Rovu-100.log", 1, "prog"},
        {{"prog"}, "100d0", 100, 100, 1, 0, 0, "Rovu-100.log", 1, "prog"},
        {{"prog"}, "100d5", 100, 5, 1, 0, 0, "Rovu-100.log", 1, "prog"},
        {{"prog"}, "100 d50", 100, 50, 1, 0, 0, "Rovu-100.log", 1, "prog"},
        // The delay is only the digits right behind the "d".
        {{"prog"}, "100d-1", 100, 100, 1, 0, 0, "Rovu-100.log", 1, "prog"},
        {{"prog"}, "100d+7", 100, 100, 1, 0, 0, "Rovu-100.log", 1, "prog"},
        {{"prog"}, "100d 50", 100, 100, 1, 0, 0, "Rovu-100.log", 1, "prog"},
        {{"prog"}, "100d07x", 100, 7, 1, 0, 0, "Rovu-100.log", 1, "prog"},
        {{"prog"}, "100d99999999999", 100, 4294967295u, 1, 0, 0, "Rovu-100.log", 1, "prog"},
        {{"prog"}, "70l", 70, 0, 1, 0, 0, "", 1, "prog"},
        {{"prog"}, "s100t", 0, 0, 0, 1, 0, "Rovu-0.log", 1, "prog"},
        {{"prog"}, "100r", 100, 0, 1, 0, 1, "Rovu-100.log", 1, "prog"},
        {{"prog"}, " +30", 30, 0, 1, 0, 0, "Rovu-30.log", 1, "prog"},
    };
    for (const Case &c : cases) {
        ResetTrace();
        // Emptying the directory makes the exists check prove that this case created the file.
        for (const auto &entry : fs::directory_iterator("."))
            fs::remove(entry.path());
        if (c.env != nullptr) setenv(kVariable, c.env, 1);
        // Mutable copies are used because KlTraceInit receives argc and argv by address and
        // advances past a consumed option.
        std::vector<std::string> args = c.args;
        std::vector<char *> pointers;
        for (auto &arg : args)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        char **argv = pointers.data();
        // Labels each failure with the option and the variable's value, so a failing row can be
        // found in the table.
        std::string what = args.size() > 1 ? args[1] : "";
        what += c.env != nullptr ? std::string(" env '") + c.env + "'" : "";

        StdoutCapture out;
        KlTraceInit(&argc, &argv, kVariable, "Rovu");
        EXPECT_EQ(out.Take(), "") << what; // no "Appending to log" before parsing
        EXPECT_EQ(KlTraceLevel, c.level) << what;
        EXPECT_EQ(KlTraceDelay, c.delay) << what;
        EXPECT_EQ(KlTraceNotOnScreen, c.notOnScreen) << what;
        EXPECT_EQ(KlTraceTimestamps, c.timestamps) << what;
        int32_t reopen = 0;
        // The second out-parameter reports the reopen flag; only the "100r" row expects 1.
        KlLogQuery(nullptr, &reopen);
        EXPECT_EQ(reopen, c.reopen) << what;
        EXPECT_EQ(argc, c.argcAfter) << what;
        // After "-09" is consumed, argc drops from 2 to 1 and argv[0] is the option itself, so
        // argv moved on by one entry.
        EXPECT_STREQ(argv[0], c.firstAfter) << what;
        const char *name = KlLogName();
        if (c.file[0] != 0) {
            ASSERT_NE(name, nullptr) << what;
            EXPECT_STREQ(name, c.file) << what;
            EXPECT_TRUE(fs::exists(c.file)) << what;
        } else {
            EXPECT_EQ(name, nullptr) << what;
        }
    }
}

TEST_F(TraceTest, UnopenableTraceFileIsReportedOnce) {
    int argc = 2;
    char program[] = "prog", option[] = "-10";
    char *args[] = {program, option, nullptr};
    char **argv = args;
    StdoutCapture out;
    // "nodir" is a subdirectory the test never creates, so the file cannot open. The expected text
    // has one error line and no trace lines, and the level stays 10.
    KlTraceInit(&argc, &argv, kVariable, "nodir/Rovu");
    KL_TRACE_ENTER(10, "main");
    KL_TRACE(10, "detail\n");
    KlPrint("run goes on\n");
    EXPECT_EQ(out.Take(), "Error opening log : 'nodir/Rovu-10.log'\nrun goes on\n");
    EXPECT_EQ(KlTraceLevel, 10u);
}

TEST_F(TraceTest, TraceToScreenAndFile) {
    setenv(kVariable, "100s", 1);
    int argc = 2;
    char program[] = "prog", image[] = "img";
    char *args[] = {program, image, nullptr};
    char **argv = args;
    KlTraceInit(&argc, &argv, kVariable, "Rovu");
    StdoutCapture out;
    KL_TRACE_ENTER(10, "main");
    // At level 100 this level-70 line is printed, while the level-101 line below exceeds it and
    // appears nowhere.
    KL_TRACE(70, "Read  at sector %lu = %8.8lx\n", 1ul, 512ul);
    KL_TRACE(101, "hidden\n");
    KL_TRACE_RETURN(10, "main", 0);
    // Called before the file is read back, as StatementKeepsTraceOffTheScreen does too.
    KlLogOpen("", 0);
    EXPECT_EQ(out.Take(), C(256) + C(0x05) + "Enter func" + C(256) + " : " + C(0x03) + "main" +
                              C(256) + "\n" + C(256) + " Read  at sector 1 = 00000200\n" + C(256) +
                              C(0x05) + "Ret" + C(256) + ":" + C(0x0A) + "00000000 " + C(0x03) +
                              "main" + C(256) + "\n");
    // The file holds the same lines without escapes and ends them with CR LF, whereas the screen
    // uses LF.
    EXPECT_EQ(ReadFile("Rovu-100.log"), "Enter func : main\r\n"
                                        " Read  at sector 1 = 00000200\r\n"
                                        "Ret:00000000 main\r\n");
}

TEST_F(TraceTest, StatementKeepsTraceOffTheScreen) {
    KlTraceLevel = 70;
    ASSERT_TRUE(KlLogOpen("t", 0));
    struct Case {
        int32_t notOnScreen;
        int screenOffBefore;
        bool onScreen;
    };
    // Only notOnScreen 0 with the screen not already off shows the line; every case still writes
    // it to the file, hence four "x" lines.
    const Case cases[] = {{1, 0, false}, {0, 0, true}, {0, 1, false}, {1, 1, false}};
    for (const Case &c : cases) {
        KlTraceNotOnScreen = c.notOnScreen;
        KlSetScreenOff(c.screenOffBefore);
        StdoutCapture out;
        KL_TRACE(70, "x\n");
        EXPECT_EQ(out.Take(), c.onScreen ? C(256) + "x\n" : "")
            << c.notOnScreen << "/" << c.screenOffBefore;
        // The call returns the setting in force, so this checks that the trace statement left the
        // screen-off state as it found it.
        EXPECT_EQ(KlSetScreenOff(2), c.screenOffBefore);
    }
    KlSetScreenOff(0);
    KlLogOpen("", 0);
    EXPECT_EQ(ReadFile("t.log"), "x\r\nx\r\nx\r\nx\r\n");
}

TEST_F(TraceTest, ReturnForms) {
    const std::string r = C(256);
    struct Case {
        void (*call)();
        std::string line;
    };
    // Zero and true print with escape 0x0A, nonzero and false with 0x0C. Values are eight
    // upper-case hex digits, and booleans are padded to the same width.
    const Case cases[] = {
        {[] { KlTraceReturn("f", 0x1D); },
         C(0x05) + "Ret" + r + ":" + C(0x0C) + "0000001D " + C(0x03) + "f" + r + "\n"},
        {[] { KlTraceReturn("f", 0); },
         C(0x05) + "Ret" + r + ":" + C(0x0A) + "00000000 " + C(0x03) + "f" + r + "\n"},
        {[] { KlTraceReturn("f", 0xDEADBEEF); },
         C(0x05) + "Ret" + r + ":" + C(0x0C) + "DEADBEEF " + C(0x03) + "f" + r + "\n"},
        {[] { KlTraceReturnBool("g", 1); },
         C(0x05) + "Ret" + r + ":" + C(0x0A) + "True     " + C(0x03) + "g" + r + "\n"},
        {[] { KlTraceReturnBool("g", 0); },
         C(0x05) + "Ret" + r + ":" + C(0x0C) + "False    " + C(0x03) + "g" + r + "\n"},
        {[] { KlTraceReturnVoid("h"); },
         C(0x05) + "Return void" + r + ": " + C(0x03) + "h" + r + "\n"},
        {[] { KlTraceEnter("e"); }, C(0x05) + "Enter func" + r + " : " + C(0x03) + "e" + r + "\n"},
    };
    for (const Case &c : cases) {
        CollectingHook raw(KL_HOOK_RAW);
        c.call();
        // Every line starts with the C(256) escape before any coloured part.
        EXPECT_EQ(raw.text, r + c.line);
    }
}

// Each open entry adds one space. A return line is indented at the depth of its own entry, so "b"
// returns at one space, and the unbalanced return does not stop "c" from starting at column zero.
TEST_F(TraceTest, IndentationFollowsTheCallDepth) {
    CollectingHook plain(KL_HOOK_PLAIN);
    StdoutCapture out;
    KlTraceEnter("a");
    KlTraceEnter("b");
    KlTracePrefix();
    KlPrint("detail\n");
    KlTraceReturnBool("b", 1);
    KlTraceReturn("a", 2);
    KlTraceReturnVoid("unbalanced");
    KlTraceEnter("c");
    EXPECT_EQ(plain.text, "Enter func : a\n"
                          " Enter func : b\n"
                          "  detail\n"
                          " Ret:True     b\n"
                          "Ret:00000002 a\n"
                          "Return void: unbalanced\n"
                          "Enter func : c\n");
    KlTraceReturnVoid("c");
    out.Take();
}

// Replaces the seven digits behind each dark grey escape by "#######";
// false when any of them is not a digit.
bool MaskTimestamps(std::string &text) {
    const std::string grey = C(0x08);
    for (size_t at = text.find(grey); at != std::string::npos; at = text.find(grey, at + 1)) {
        size_t digits = at + grey.size();
        if (digits + 8 > text.size() || text[digits + 7] != ' ') return false;
        for (size_t i = digits; i < digits + 7; i++) {
            if (text[i] < '0' || text[i] > '9') return false;
            text[i] = '#';
        }
    }
    return true;
}

TEST_F(TraceTest, TimestampsAndSlots) {
    KlTraceTimestamps = 1;
    CollectingHook raw(KL_HOOK_RAW);
    KlTraceEnter("t");
    KlTracePrefix();
    KlTraceReturnVoid("t");
    char slot[8];
    // Thread id 1234 gives 1234 % 16 = 2, so the slot reads "02 ".
    snprintf(slot, sizeof slot, "%02u ", static_cast<unsigned>(gettid()) % 16);
    // Colour escape 0x08 (dark grey), the milliseconds, the slot, the reset.
    const std::string stamp = C(0x08) + "####### " + slot + C(256);
    std::string text = raw.text;
    ASSERT_TRUE(MaskTimestamps(text)) << raw.text;
    // The prefix line is a stamp plus one space of indentation, and the return line carries its
    // own stamp at depth zero.
    EXPECT_EQ(text, stamp + C(0x05) + "Enter func" + C(256) + " : " + C(0x03) + "t" + C(256) +
                        "\n" + stamp + " " + stamp + C(0x05) + "Return void" + C(256) + ": " +
                        C(0x03) + "t" + C(256) + "\n");
    EXPECT_EQ(C(0x08), "\x1b[1;40;30m");
}

TEST_F(TraceTest, SecondThreadShowsItsSlotAndOwnIndentation) {
    // In the plain text the main thread's lines show no slot, while the worker's lines do.
    const unsigned mainSlot = static_cast<unsigned>(gettid()) % 16;
    CollectingHook plain(KL_HOOK_PLAIN);
    StdoutCapture out;
    KlTraceEnter("main");
    std::optional<unsigned> threadSlot;
    // Thread slots are identifiers modulo 16: find a thread that does not
    // share the main thread's slot.
    for (int attempt = 0; attempt < 64 && !threadSlot; attempt++) {
        std::thread worker([&] {
            unsigned slot = static_cast<unsigned>(gettid()) % 16;
            if (slot == mainSlot) return;
            // Written inside the worker and read only after join, which orders the write before
            // the read.
            threadSlot = slot;
            KlTraceEnter("worker");
            KlTracePrefix();
            KlPrint("inside\n");
            KlTraceReturnVoid("worker");
        });
        worker.join();
    }
    KlTracePrefix();
    KlPrint("back\n");
    KlTraceReturnVoid("main");
    out.Take();
    ASSERT_TRUE(threadSlot.has_value());
    char s[8];
    snprintf(s, sizeof s, "%02u ", *threadSlot);
    // The worker starts at depth zero even though main is one level in, and main's "back" line
    // keeps its single space.
    EXPECT_EQ(plain.text, std::string("Enter func : main\n") + s + "Enter func : worker\n" + s +
                              " inside\n" + s + "Return void: worker\n" + " back\n" +
                              "Return void: main\n");
}

TEST_F(TraceTest, DelayWaitsBeforeEachLine) {
    CollectingHook raw(KL_HOOK_RAW);
    KlTraceDelay = 30;
    uint32_t before = KlElapsedMs();
    KlTracePrefix();
    // Unsigned subtraction keeps the elapsed time correct even if the millisecond counter wraps
    // between the two readings.
    EXPECT_GE(KlElapsedMs() - before, 30u);
}

// A delay that is not a number behind the "d" is the default delay, not
// 4294967295 ms per line: the program traces at its usual pace and ends.
TEST_F(TraceTest, ProgramWithNegativeDelayFinishes) {
    const std::string image = (dir_.path() / "empty.img").string();
    { std::ofstream(image, std::ios::binary); }
    const programrun::Result run = programrun::Run(
        "rovupatch", {image, "3"}, {{"ROVUTRACE", "100d-1"}}, dir_.path().string(), 20);
    ASSERT_FALSE(run.killed) << "rovupatch still ran after 20 s";
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("Replaced 0 occurences of 'MENUDEFAULT=' in image '" + image + "'"),
              std::string::npos)
        << run.out;
    // The lines go to the trace file only, each after the default 100 ms.
    const std::string trace = ReadFile(dir_.path() / "Rovu-100.log");
    EXPECT_NE(trace.find("Enter func : main\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Ret:00000000 main\r\n"), std::string::npos) << trace;
    EXPECT_EQ(run.out.find("Enter func"), std::string::npos);
    // Two lines at 100 ms each make 0.2 s.
    EXPECT_GE(run.seconds, 0.2); // at least the entry and the return line waited
}

TEST_F(TraceTest, ColourOffLeavesPlainTraceLines) {
    // With these arguments the trace lines reach stdout with no escapes at all, not even the one
    // that otherwise begins each line.
    KlConfigureConsole(1, 0);
    StdoutCapture out;
    KlTraceEnter("f");
    KlTraceReturn("f", 0x1D);
    EXPECT_EQ(out.Take(), "Enter func : f\nRet:0000001D f\n");
}

} // namespace
