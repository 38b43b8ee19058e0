// Log file: names, first and closing lines, CR LF, 7-bit mapping, the size
// limit with continuation files, re-opening and refused names.
#include <string>

#include "output/output_test.h"

namespace {

using kltest::Check;
using kltest::CheckEq;
using kltest::ReadFile;
using kltest::ScratchDir;
using kltest::StdoutCapture;
namespace fs = std::filesystem;

// Each test starts and ends with the output switches at their start values. The members are built
// before SetUp and destroyed after TearDown, so the closing KlLogOpen("") inside ResetOutput runs
// while the scratch directory is still the working directory and standard output is still
// captured.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override { kltest::ResetOutput(); }
    void TearDown() override { kltest::ResetOutput(); }
    // Relative log names in these tests resolve inside this directory, which is removed with every
    // file in it when the test ends.
    ScratchDir dir_;
    StdoutCapture quiet_; // keeps the printed texts off the test report
};

// Written into the old file when a text makes the log change files; its leading CR LF gives the
// blank line in front of it.
const std::string kClosingAtLimit = "\r\nClosing logfile at size limit\r\n";

// Screen form of a line, length + 1 bytes: Line('a', 8) is 9 bytes.
std::string Line(char c, size_t length) {
    return std::string(length, c) + "\n";
}
// Log form of the same line, where the line feed becomes CR LF: CrLf('a', 8) is 10 bytes, which is
// the m figure used in the limit tests.
std::string CrLf(char c, size_t length) {
    return std::string(length, c) + "\r\n";
}

// ".log" is added only when the last path part has no dot. The dot in "dir.x" does not count, and
// "./run" still gets ".log".
TEST_F(LogTest, OpenNames) {
    fs::create_directory("dir.x");
    struct Case {
        const char *name;
        const char *opened;
    };
    const Case cases[] = {
        {"run", "run.log"},
        {"run.txt", "run.txt"},
        {"dir.x/run", "dir.x/run.log"},
        {"dir.x/run.2", "dir.x/run.2"},
        {"./run", "./run.log"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(KlLogOpen(c.name, 0)) << c.name;
        ASSERT_NE(KlLogName(), nullptr) << c.name;
        EXPECT_STREQ(KlLogName(), c.opened);
        // The file exists as soon as the open succeeds, before anything is printed.
        EXPECT_TRUE(fs::exists(c.opened)) << c.opened;
    }
    // "." opens the last name again, unchanged.
    ASSERT_TRUE(KlLogOpen("run.txt", 0));
    // An empty name closes the log and reports failure, yet the remembered name stays "run.txt"
    // for the "." below.
    EXPECT_FALSE(KlLogOpen("", 0));
    EXPECT_EQ(KlLogName(), nullptr);
    EXPECT_TRUE(KlLogOpen(".", 0));
    EXPECT_STREQ(KlLogName(), "run.txt");
}

// Needs a fresh process so that no name has been opened yet. "." then falls back to "logfile"
// without adding ".log", and continuation file 1 appends ".l01" to that whole name.
void DotBeforeAnyName() {
    ScratchDir dir;
    StdoutCapture quiet;
    Check(KlLogOpen(".", 0) == 1, "open .");
    Check(KlLogName() != nullptr && std::string(KlLogName()) == "logfile", "name logfile");
    KlPrint("x\n");
    KlLogOpen("", 0);
    // The printed line feed is stored as CR LF.
    CheckEq(ReadFile("logfile"), "x\r\n", "logfile contents");
    char name[KL_LOGNAME_SIZE];
    CheckEq(KlLogFileName(0, 0, name, sizeof name), "logfile", "file 0");
    CheckEq(KlLogFileName(1, 0, name, sizeof name), "logfile.l01", "file 1");
}

TEST(LogFresh, DotBeforeAnyNameOpensLogfile) {
    KL_IN_FRESH_PROCESS(DotBeforeAnyName());
}

// With the second argument 1 and a parsed command line, the open is reported on screen and as the
// file's first line; "(7-bit ASCII)" appears because "-7:off" is absent. Opening "second" closes
// "run.log" with a reported closing line, and KlTerminate closes the last one.
TEST_F(LogTest, FirstLineClosingLineAndCrLf) {
    kltest::ParseCommandLine({"prog", "image"});
    StdoutCapture out;
    ASSERT_TRUE(KlLogOpen("run", 1));
    KlPrint("%sOK%s\n", KlColourEscape[0x0A], KlColourEscape[256]);
    ASSERT_TRUE(KlLogOpen("second", 1));
    KlTerminate();
    EXPECT_EQ(out.Take(), "Appending to log  : 'run.log' (7-bit ASCII)\n"
                          "\x1b[1;40;32mOK\x1b[0m\n"
                          "\nClosing logfile   : 'run.log'\n"
                          "Appending to log  : 'second.log' (7-bit ASCII)\n"
                          "\nClosing logfile   : 'second.log'\n");
    // The file gets the same lines without the colour escapes and with CR LF endings.
    EXPECT_EQ(ReadFile("run.log"), "Appending to log  : 'run.log' (7-bit ASCII)\r\n"
                                   "OK\r\n"
                                   "\r\nClosing logfile   : 'run.log'\r\n");
    EXPECT_EQ(ReadFile("second.log"), "Appending to log  : 'second.log' (7-bit ASCII)\r\n"
                                      "\r\nClosing logfile   : 'second.log'\r\n");
    EXPECT_EQ(KlLogName(), nullptr);
}

// ResetOutput popped the option levels, so with no parsed command line a reporting open prints
// nothing and leaves the file empty.
TEST_F(LogTest, NoAppendingLineBeforeTheCommandLineIsParsed) {
    StdoutCapture out;
    ASSERT_TRUE(KlLogOpen("early", 1));
    KlLogOpen("", 0);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(ReadFile("early.log"), "");
}

// Opening the same name again appends rather than truncating.
TEST_F(LogTest, AppendsToAnExistingFile) {
    ASSERT_TRUE(KlLogOpen("run", 0));
    KlPrint("first\n");
    ASSERT_TRUE(KlLogOpen("run", 0));
    KlPrint("second\n");
    KlLogOpen("", 0);
    EXPECT_EQ(ReadFile("run.log"), "first\r\nsecond\r\n");
}

// The log is mapped to 7 bits whatever the screen settings, so byte 196 becomes '-' in every case.
// The log also holds no escapes, even with colour on.
TEST_F(LogTest, SevenBitMappingAndColourOff) {
    struct Case {
        int colourOff;
        int screen7;
        std::string screen;
        std::string log;
    };
    const Case cases[] = {
        {0, 0, "\x1b[0;40;35mRet\x1b[0m \xC4\n", "Ret -\r\n"},
        {0, 1, "\x1b[0;40;35mRet\x1b[0m -\n", "Ret -\r\n"},
        {1, 0, "Ret \xC4\n", "Ret -\r\n"},
    };
    for (const Case &c : cases) {
        // Opens append, so the file is removed to give each case an empty log.
        fs::remove("map.log");
        KlConfigureConsole(c.colourOff, c.screen7);
        ASSERT_TRUE(KlLogOpen("map", 0));
        StdoutCapture out;
        KlPrint("%sRet%s %c\n", KlColourEscape[0x05], KlColourEscape[256], 196);
        EXPECT_EQ(out.Take(), c.screen);
        KlLogOpen("", 0);
        EXPECT_EQ(ReadFile("map.log"), c.log);
    }
}

// Runs in a fresh process because the 8-bit log setting, once taken from "-7:off", outlives the
// parse and would reach later tests.
void EightBitLog() {
    ScratchDir dir;
    kltest::ParseCommandLine({"prog", "-7:off", "image"});
    StdoutCapture out;
    // In 8-bit mode byte 0xC4 passes unchanged both to the screen and into the file.
    Check(KlLogOpen("run", 1) == 1, "open");
    KlPrint("\xC4\n");
    KlLogOpen("", 0);
    CheckEq(out.Take(), "Appending to log  : 'run.log' (8-bit ASCII)\n\xC4\n", "screen");
    CheckEq(ReadFile("run.log"), "Appending to log  : 'run.log' (8-bit ASCII)\r\n\xC4\r\n", "log");
    // Nothing sets the flag again.
    kltest::ParseCommandLine({"prog", "image"});
    Check(KlLogOpen("again", 1) == 1, "open again");
    KlLogOpen("", 0);
    CheckEq(ReadFile("again.log"), "Appending to log  : 'again.log' (8-bit ASCII)\r\n", "again");
}

TEST(LogFresh, SevenOffKeepsTheLogEightBit) {
    KL_IN_FRESH_PROCESS(EightBitLog());
}

// Log-off keeps a text out of the log only. Any open of a log clears the flag again, and
// KlSetLogOff(2) then reads it back as 0.
TEST_F(LogTest, LogOffFlagAndItsClearingByOpen) {
    ASSERT_TRUE(KlLogOpen("run", 0));
    KlSetLogOff(1);
    StdoutCapture out;
    KlPrint("screen only\n");
    EXPECT_EQ(out.Take(), "screen only\n");
    ASSERT_TRUE(KlLogOpen("run", 0));
    EXPECT_EQ(KlSetLogOff(2), 0);
    KlPrint("both\n");
    KlLogOpen("", 0);
    // "screen only" never reached the file.
    EXPECT_EQ(ReadFile("run.log"), "both\r\n");
}

TEST_F(LogTest, QueryAndName) {
    int32_t sevenBit = -1, reopen = -1;
    // With no log open, both the query and the name are null. Once a log is open, the query
    // returns the same FILE pointer whether or not output pointers are passed.
    EXPECT_EQ(KlLogQuery(&sevenBit, &reopen), nullptr);
    EXPECT_EQ(KlLogName(), nullptr);
    ASSERT_TRUE(KlLogOpen("q", 0));
    KlLogSetReopen(1);
    FILE *file = KlLogQuery(&sevenBit, &reopen);
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(reopen, 1);
    EXPECT_NE(sevenBit, -1);
    EXPECT_EQ(KlLogQuery(nullptr, nullptr), file);
    EXPECT_STREQ(KlLogName(), "q.log");
}

// Number 0 is the opened name. Any other number replaces the extension with ".l" and two digits
// for the keep values up to 99 shown here, so 100 and 123 wrap to "l00" and "l23". With keep 100,
// the number 100 is written in full.
TEST_F(LogTest, FileNames) {
    fs::create_directory("old.dir");
    ASSERT_TRUE(KlLogOpen("old.dir/run", 0));
    struct Case {
        uint32_t number;
        uint32_t keep;
        const char *name;
    };
    const Case cases[] = {
        {0, 0, "old.dir/run.log"},      {1, 0, "old.dir/run.l01"},    {7, 1, "old.dir/run.l07"},
        {99, 5, "old.dir/run.l99"},     {100, 5, "old.dir/run.l00"},  {123, 5, "old.dir/run.l23"},
        {100, 100, "old.dir/run.l100"}, {123, 99, "old.dir/run.l23"},
    };
    char name[KL_LOGNAME_SIZE];
    for (const Case &c : cases)
        EXPECT_STREQ(KlLogFileName(c.number, c.keep, name, sizeof name), c.name)
            << c.number << "/" << c.keep;
    // File number 0 is the name actually opened.
    ASSERT_TRUE(KlLogOpen("run.txt", 0));
    EXPECT_STREQ(KlLogFileName(0, 1, name, sizeof name), "run.txt");
    EXPECT_STREQ(KlLogFileName(2, 1, name, sizeof name), "run.l02");
    // A small destination gets a cut, terminated name.
    char small[5] = {'#', '#', '#', '#', '#'};
    KlLogFileName(2, 1, small, sizeof small);
    EXPECT_STREQ(small, "run.");
}

// A change happens only for texts shorter than the limit. Here m = 10 equals the limit and the
// second line, at 50 bytes, is above it, so both stay in big.log.
TEST_F(LogTest, TextAtOrAboveTheLimitNeverChangesFiles) {
    ASSERT_TRUE(KlLogOpen("big", 0));
    KlLogSetLimit(10);
    KlPrint("%s", Line('a', 8).c_str()); // m = 10
    KlPrint("%s", Line('b', 48).c_str());
    KlLogOpen("", 0);
    EXPECT_EQ(ReadFile("big.log"), CrLf('a', 8) + CrLf('b', 48));
    EXPECT_FALSE(fs::exists("big.l01"));
}

// Limit 1000, keep 0, 990 bytes written: a text of 20 changes to the same
// file, which then counts 170 bytes.
void LimitSameFile() {
    ScratchDir dir;
    StdoutCapture quiet;
    Check(KlLogOpen("run", 0) == 1, "open");
    KlLogSetLimit(1000);
    // With keep 0, a change closes and restarts the same file, still numbered 0, instead of moving
    // on to run.l01.
    KlLogSetKeep(0);
    KlPrint("%s", Line('x', 938).c_str()); // 50 + 940 = 990
    // The change comes before the y line is written, because 990 is above 1000 - 20 = 980.
    KlPrint("%s", Line('y', 18).c_str());  // m = 20: change, then 170
    KlPrint("%s", Line('z', 828).c_str()); // m = 830: 170 is not above 1000 - 830
    KlPrint("%s", Line('w', 1).c_str());   // 1000 is above 997: change
    KlLogOpen("", 0);
    // Each change writes both the closing line and a start line for file 0 into run.log itself.
    const std::string start = "Start logfile nr 0 : 'run.log'\r\n";
    CheckEq(ReadFile("run.log"),
            CrLf('x', 938) + kClosingAtLimit + start + CrLf('y', 18) + CrLf('z', 828) +
                kClosingAtLimit + start + CrLf('w', 1),
            "run.log");
    Check(!fs::exists("run.l01"), "no continuation file");
}

TEST(LogFresh, LimitWithoutKeepReusesTheFile) {
    KL_IN_FRESH_PROCESS(LimitSameFile());
}

std::string Start(unsigned number, const std::string &name) {
    return "Start logfile nr " + std::to_string(number) + " : '" + name + "'\r\n";
}

// Keep count 1: run.log, run.l01, run.l02, then run.l03 with run.log deleted,
// then run.l04 with run.l01 deleted.
void KeepOneSequence(const char *opened, const char *first) {
    ScratchDir dir;
    StdoutCapture quiet;
    {
        // This file exists before the run. When "run" is opened it becomes the run's own file;
        // when "run.txt" is opened it is unrelated.
        FILE *foreign = fopen("run.log", "wb");
        fputs("not ours", foreign);
        fclose(foreign);
    }
    Check(KlLogOpen(opened, 0) == 1, "open");
    KlLogSetLimit(100);
    KlLogSetKeep(1);
    const std::string a = Line('a', 50), b = Line('b', 50), c = Line('c', 50), d = Line('d', 50);
    // Each of these 52-byte log lines exceeds what the starting count leaves under the limit of
    // 100. Every print therefore changes files first and lands alone in the next numbered file.
    KlPrint("%s", a.c_str());
    Check(fs::exists("run.l01"), "l01 after first change");
    KlPrint("%s", b.c_str());
    KlPrint("%s", c.c_str());
    // The change to file 3 deletes file 0, the name that was opened.
    Check(!fs::exists(first), std::string(first) + " deleted at the third change");
    Check(fs::exists("run.l01") && fs::exists("run.l02") && fs::exists("run.l03"),
          "l01..l03 after the third change");
    // A continuation file holds its start line, its one text and the closing line written when the
    // next change came.
    CheckEq(ReadFile("run.l02"), Start(2, "run.l02") + CrLf('b', 50) + kClosingAtLimit, "l02");
    KlPrint("%s", d.c_str());
    // The change to file 4 deletes file 1, leaving files 2 to 4.
    Check(!fs::exists("run.l01"), "l01 deleted at the fourth change");
    Check(fs::exists("run.l02") && fs::exists("run.l03") && fs::exists("run.l04"),
          "l02..l04 after the fourth change");
    KlLogOpen("", 0);
    // The last file has no closing line, because KlLogOpen("") closes it instead of a change.
    CheckEq(ReadFile("run.l04"), Start(4, "run.l04") + CrLf('d', 50), "l04");
    // Only when "run.txt" was opened is run.log outside the sequence.
    if (std::string(first) != "run.log")
        CheckEq(ReadFile("run.log"), "not ours", "unrelated run.log untouched");
}

TEST(LogFresh, KeepOneContinuationFiles) {
    KL_IN_FRESH_PROCESS(KeepOneSequence("run", "run.log"));
}

TEST(LogFresh, ContinuationOfAnOtherExtension) {
    KL_IN_FRESH_PROCESS(KeepOneSequence("run.txt", "run.txt"));
}

void FirstFileAndScreen() {
    ScratchDir dir;
    Check(KlLogOpen("run", 0) == 1, "open");
    KlLogSetLimit(100);
    KlLogSetKeep(1);
    StdoutCapture out;
    KlPrint("%s", Line('a', 50).c_str());
    CheckEq(out.Take(), Line('a', 50), "screen has the text only");
    KlLogOpen("", 0);
    // run.log holds just the closing line, because the first text already caused the change.
    CheckEq(ReadFile("run.log"), kClosingAtLimit, "run.log");
    CheckEq(ReadFile("run.l01"), Start(1, "run.l01") + CrLf('a', 50), "run.l01");
}

TEST(LogFresh, ChangeLinesGoToTheFilesOnly) {
    KL_IN_FRESH_PROCESS(FirstFileAndScreen());
}

// The sequence carries over to a new log name; continuation files of that name
// that this run never opened are not deleted.
void CarryOver() {
    ScratchDir dir;
    StdoutCapture quiet;
    Check(KlLogOpen("a", 0) == 1, "open a");
    KlLogSetLimit(100);
    KlLogSetKeep(1);
    KlPrint("%s", Line('1', 50).c_str()); // a.l01
    KlPrint("%s", Line('2', 50).c_str()); // a.l02, sequence 2
    {
        FILE *foreign = fopen("b.l01", "wb");
        fputs("foreign", foreign);
        fclose(foreign);
    }
    // The sequence number 2 from "a" carries over. The next change therefore treats b.log as file
    // 0 and moves to b.l03.
    Check(KlLogOpen("b", 0) == 1, "open b");
    KlPrint("%s", Line('3', 50).c_str()); // deletes b.log (file 0), opens b.l03
    Check(!fs::exists("b.log"), "b.log deleted");
    Check(fs::exists("b.l03"), "b.l03");
    KlPrint("%s", Line('4', 50).c_str()); // file 1 is b.l01: not ours
    Check(fs::exists("b.l04"), "b.l04");
    KlLogOpen("", 0);
    // b.l01 was written by the test, not opened by this run, so the change to b.l04 leaves it in
    // place.
    CheckEq(ReadFile("b.l01"), "foreign", "b.l01 untouched");
    Check(fs::exists("a.l01") && fs::exists("a.l02"), "a files untouched");
}

TEST(LogFresh, DeletesOnlyItsOwnFiles) {
    KL_IN_FRESH_PROCESS(CarryOver());
}

TEST_F(LogTest, OverLongNameIsRefused) {
    // Longest accepted: 315 characters plus ".log" and the zero fill 320 bytes.
    std::string dirs = std::string(100, 'A') + "/" + std::string(100, 'B');
    fs::create_directories(dirs);
    // Fills the last path part so that the whole name is exactly 315 characters.
    std::string fits = dirs + "/" + std::string(315 - dirs.size() - 1, 'C');
    ASSERT_EQ(fits.size(), 315u);
    ASSERT_TRUE(KlLogOpen(fits.c_str(), 1));
    EXPECT_EQ(std::string(KlLogName()), fits + ".log");

    std::string tooLong = fits + "D";
    StdoutCapture out;
    // One more character is refused. The open still closes the current log and reports its closing
    // line, and the error shows the name as given, without ".log".
    EXPECT_FALSE(KlLogOpen(tooLong.c_str(), 1));
    EXPECT_EQ(KlLogName(), nullptr);
    std::string huge(600, 'E');
    // A name longer than the name buffer is reported cut to KL_LOGNAME_SIZE - 1 characters.
    EXPECT_FALSE(KlLogOpen(huge.c_str(), 1));
    EXPECT_EQ(out.Take(), "\nClosing logfile   : '" + fits + ".log'\n" + "Error opening log : '" +
                              tooLong + "'\n" + "Error opening log : '" +
                              std::string(KL_LOGNAME_SIZE - 1, 'E') + "'\n");
    // The refused names left the last log name alone.
    EXPECT_TRUE(KlLogOpen(".", 0));
    EXPECT_EQ(std::string(KlLogName()), fits + ".log");
}

TEST_F(LogTest, UnopenableLogIsReportedAndPrintingGoesOn) {
    StdoutCapture out;
    // The missing directory makes the open fail. With report 1 the failure is shown with the
    // ".log" name, and printing still goes to the screen.
    EXPECT_FALSE(KlLogOpen("nodir/run", 1));
    EXPECT_EQ(KlLogName(), nullptr);
    KlPrint("still here\n");
    EXPECT_EQ(out.Take(), "Error opening log : 'nodir/run.log'\nstill here\n");
    // Quiet: nothing reported.
    StdoutCapture quiet;
    // With report 0 the same failure prints nothing.
    EXPECT_FALSE(KlLogOpen("nodir/run", 0));
    EXPECT_EQ(quiet.Take(), "");
}

void ReopenEveryLine() {
    ScratchDir dir;
    fs::create_directory("d");
    Check(KlLogOpen("d/run", 0) == 1, "open");
    // With re-open on, the file is opened again by name after each text, so every write goes
    // through the handle left by the previous re-open.
    KlLogSetReopen(1);
    StdoutCapture out;
    KlPrint("one\n");
    fs::rename("d", "e"); // the next re-open cannot find the directory
    // "two" still reaches the renamed file through the open handle. Only the re-open after it
    // fails, which closes the log and is reported after the text.
    KlPrint("two\n");
    Check(KlLogName() == nullptr, "log closed after the failed re-open");
    // With the log closed, "three" goes to the screen only.
    KlPrint("three\n");
    // A second failure is not reported again.
    fs::create_directory("f");
    Check(KlLogOpen("f/run", 0) == 1, "open f");
    fs::rename("f", "g");
    // "four" reaches g/run.log through the handle before the re-open fails without a report.
    KlPrint("four\n");
    CheckEq(out.Take(), "one\ntwo\n\nError re-opening  : 'd/run.log'\nthree\nfour\n", "screen");
    CheckEq(ReadFile("e/run.log"), "one\r\ntwo\r\n", "log");
    CheckEq(ReadFile("g/run.log"), "four\r\n", "second log");
}

TEST(LogFresh, ReopenFailureIsReportedOnce) {
    // A fresh process gives module state as at program start, so no earlier test has already used
    // up the one failure report.
    KL_IN_FRESH_PROCESS(ReopenEveryLine());
}

TEST_F(LogTest, ReopenKeepsAppending) {
    ASSERT_TRUE(KlLogOpen("r", 0));
    KlLogSetReopen(1);
    KlPrint("one\n");
    fs::remove("r.log");
    KlPrint("two\n"); // lost with the removed file, which is then opened anew by name
    KlPrint("three\n");
    KlLogOpen("", 0);
    EXPECT_EQ(ReadFile("r.log"), "three\r\n");
}

} // namespace
