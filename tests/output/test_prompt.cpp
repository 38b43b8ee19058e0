// Console prompts: answers read from standard input (a pipe here), the abort
// flag, the formatted forms, and the hand-over to a message box on a desktop.
// The same prompts in a real terminal are driven by prompt_terminal.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "console/klanchor.h"
#include "console/klinput.h"
#include "console/klscreen.h"
#include "console/klscroll.h"
#include "output/klprompt.h"
#include "output/output_test.h"

namespace {

using kltest::CollectingHook;
using kltest::StdoutCapture;

// Standard input replaced by a pipe that holds the given bytes and then ends.
class StdinFeed {
  public:
    // All bytes are written before any read, so the input must fit in the pipe's buffer. Closing
    // the write end lets reads see end of input right after the bytes.
    explicit StdinFeed(const std::string &bytes) {
        int fds[2];
        if (pipe(fds) != 0) return;
        if (!bytes.empty() && write(fds[1], bytes.data(), bytes.size()) < 0) ADD_FAILURE();
        close(fds[1]);
        // The original standard input is kept in saved_ and put back by the destructor, so each
        // feed affects only its own scope.
        saved_ = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }
    ~StdinFeed() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    StdinFeed(const StdinFeed &) = delete;
    StdinFeed &operator=(const StdinFeed &) = delete;

    // What the prompts left unread.
    std::string Rest() {
        std::string rest;
        char chunk[256];
        ssize_t got;
        // The write end is closed, so this loop ends at end of input instead of blocking.
        while ((got = read(STDIN_FILENO, chunk, sizeof chunk)) > 0)
            rest.append(chunk, static_cast<size_t>(got));
        return rest;
    }

  private:
    int saved_ = -1;
};

// A message box stand-in: records its call and answers with a set result.
struct FakeBox {
    // The fields are static so that a plain function pointer given to KlSetPromptBoxHandler can
    // reach them. Values carry over between calls until Reset runs.
    static inline uint32_t result = 0;
    static inline int calls = 0;
    static inline KLVHANDLE owner = 0;
    static inline std::string text, title;
    static inline uint32_t helpId = 0, flags = 0;
    static uint32_t Show(KLVHANDLE o, const char *t, const char *ti, uint32_t h, uint32_t f) {
        ++calls;
        owner = o;
        text = t;
        title = ti;
        helpId = h;
        flags = f;
        return result;
    }
    static void Reset(uint32_t answer) {
        result = answer;
        calls = 0;
        owner = 0;
        text.clear();
        title.clear();
        helpId = flags = 0;
    }
};

// Clean runs both before and after each test, so the box handler, the anchor fields, the abort
// flag and the output settings never pass from one test to the next.
class PromptTest : public ::testing::Test {
  protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        kltest::ResetOutput();
        KlAbortReset();
        KlSetPromptBoxHandler(nullptr);
        KlvAnchor.firstWindow = 0;
        KlvAnchor.promptEcho = 0;
    }
    // Switches the desktop path on, with the fake message box answering result.
    static void Desktop(uint32_t result, bool echo = false) {
        FakeBox::Reset(result);
        KlSetPromptBoxHandler(FakeBox::Show);
        // firstWindow is the switch these tests use to reach the desktop path. Without a handler,
        // the prompt still asks on the console.
        KlvAnchor.firstWindow = 1;
        KlvAnchor.promptEcho = echo ? 1 : 0;
    }
};

// ---- console, one confirmation ----------------------------------------------

struct ConfirmCase {
    const char *name;
    std::string input;
    int result;
    std::string answer; // printed after the text
    // Whether the abort flag is left set afterwards.
    bool aborted;
    std::string rest; // left unread
};

// Y, y, J and j answer 1, and any other key, including a blank, answers 0. Enter echoes CR LF. Esc
// and end of input print Abort!, return 0 and set the flag. Only one key is read, so the line feed
// after 'y' stays unread.
TEST_F(PromptTest, ConfirmAnswersFromInput) {
    const std::vector<ConfirmCase> cases = {
        {"y", "y\n", 1, "y\n", false, "\n"},
        {"Y", "Y", 1, "Y\n", false, ""},
        {"j", "j", 1, "j\n", false, ""},
        {"J", "J", 1, "J\n", false, ""},
        {"n", "n", 0, "n\n", false, ""},
        {"other key", "x", 0, "x\n", false, ""},
        {"blank", " ", 0, " \n", false, ""},
        {"Enter (LF)", "\n", 0, "\r\n", false, ""},
        {"Enter (CR LF)", "\r\n", 0, "\r\n", false, "\n"},
        {"Esc",
         "\x1b"
         "y",
         0, "Abort!\n", true, "y"},
        {"end of input", "", 0, "Abort!\n", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An aborted case leaves the flag set, and later questions would then be refused without
        // reading, so each case clears it.
        KlAbortReset();
        StdinFeed input(c.input);
        StdoutCapture out;
        int result = KlConfirm(0, 0, "Delete the file? [Y/N]");
        // The question starts on a new line, and the echoed key follows it with a line feed.
        EXPECT_EQ(out.Take(), "\nDelete the file? [Y/N]" + c.answer);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(KlAbortCheck() != 0, c.aborted);
        EXPECT_EQ(input.Rest(), c.rest);
    }
}

// ---- console, several confirmations on one input ------------------------------

struct SequenceCase {
    const char *name;
    std::string input;
    std::vector<std::pair<int, std::string>> answers; // result and printed answer
    std::string rest;
};

// Before reading a key, a line end left directly after an earlier letter answer is skipped, yet a
// line end after Enter counts as a new Enter. Only the line end after the last answer stays
// unread.
TEST_F(PromptTest, ConfirmSequencesFromInput) {
    const std::vector<SequenceCase> cases = {
        {"one answer a line", "y\nn\n", {{1, "y\n"}, {0, "n\n"}}, "\n"},
        {"CR LF line ends", "y\r\nn\r\n", {{1, "y\n"}, {0, "n\n"}}, "\r\n"},
        {"answers on one line", "yn", {{1, "y\n"}, {0, "n\n"}}, ""},
        {"empty lines are Enter", "\n\n", {{0, "\r\n"}, {0, "\r\n"}}, ""},
        {"answer, Enter, answer", "y\n\nj", {{1, "y\n"}, {0, "\r\n"}, {1, "j\n"}}, ""},
        {"end of input after an answer", "y\n", {{1, "y\n"}, {0, "Abort!\n"}}, ""},
        // After Esc every question is refused without reading a key.
        {"Esc refuses the next ones",
         "\x1b"
         "yy",
         {{0, "Abort!\n"}, {0, "Abort!\n"}, {0, "Abort!\n"}},
         "yy"},
        {"end of input never waits", "", {{0, "Abort!\n"}, {0, "Abort!\n"}}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KlAbortReset();
        StdinFeed input(c.input);
        for (size_t i = 0; i < c.answers.size(); i++) {
            StdoutCapture out;
            int result = KlConfirm(0, 0, "Go on? [Y/N]");
            EXPECT_EQ(out.Take(), "\nGo on? [Y/N]" + c.answers[i].second) << "question " << i;
            EXPECT_EQ(result, c.answers[i].first) << "question " << i;
        }
        EXPECT_EQ(input.Rest(), c.rest);
    }
}

// The question prints even with the screen switched off. KlSetScreenOff(2) then still reports 1,
// the switch set before the prompt.
TEST_F(PromptTest, ConfirmShowsQuestionEvenWithScreenOffAndRestoresSwitch) {
    StdinFeed input("n");
    KlSetScreenOff(1);
    StdoutCapture out;
    EXPECT_EQ(KlConfirm(0, 0, "Overwrite? [Y/N]"), 0);
    EXPECT_EQ(out.Take(), "\nOverwrite? [Y/N]n\n");
    EXPECT_EQ(KlSetScreenOff(2), 1);
}

// Wrap width is the screen width less 12, never below 20. Every line must fit, and joining the
// lines with single blanks must give the text back, so breaks fall only at blanks.
TEST_F(PromptTest, LongTextIsWrappedToScreenWidth) {
    std::string words;
    for (int i = 0; i < 40; i++)
        words += "word" + std::to_string(i) + " ";
    words += "[Y/N]";
    size_t width = std::max(20, KlScreenColumns() - 12);

    StdinFeed input("y");
    StdoutCapture out;
    EXPECT_EQ(KlConfirm(0, 0, words.c_str()), 1);
    std::string text = out.Take();
    ASSERT_EQ(text.substr(0, 1), "\n");
    ASSERT_EQ(text.substr(text.size() - 2), "y\n");
    // Drops the leading line feed and the trailing 'y' echo with its line feed, leaving the
    // wrapped question.
    std::string body = text.substr(1, text.size() - 3);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(body.substr(start, end - start));
    lines.push_back(body.substr(start));
    EXPECT_GT(lines.size(), 1u);
    std::string joined;
    for (const auto &line : lines) {
        EXPECT_LE(line.size(), width) << line;
        joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, words);
}

// ---- console notification -----------------------------------------------------

struct NotifyCase {
    const char *name;
    int wait;
    std::string input;
    int result;
    std::string output;
    std::string rest;
};

// Wait 0 prints the note and returns 1 without reading. Wait 1 adds the press line and reads one
// key: any key gives 1, while Esc or end of input gives 0.
TEST_F(PromptTest, NotifyOnConsole) {
    const std::string press = "Press [Space-bar] to continue ...\n";
    const std::vector<NotifyCase> cases = {
        {"no wait reads nothing", 0, "x", 1, "\nDisk is full.\n", "x"},
        {"Space continues", 1, " ", 1, "\nDisk is full.\n" + press, ""},
        {"any key continues", 1, "q", 1, "\nDisk is full.\n" + press, ""},
        {"Esc cancels", 1, "\x1b", 0, "\nDisk is full.\n" + press, ""},
        {"end of input cancels", 1, "", 0, "\nDisk is full.\n" + press, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StdinFeed input(c.input);
        StdoutCapture out;
        EXPECT_EQ(KlNotify(c.wait, 0, 0, "Disk is full."), c.result);
        EXPECT_EQ(out.Take(), c.output);
        EXPECT_EQ(input.Rest(), c.rest);
    }
}

// With no wait and the screen off, nothing reaches stdout, the plain hook still gets the text, and
// the switch stays on.
TEST_F(PromptTest, NotifyWithoutWaitKeepsScreenSwitch) {
    KlSetScreenOff(1);
    CollectingHook plain(KL_HOOK_PLAIN);
    StdoutCapture out;
    EXPECT_EQ(KlNotify(0, 0, 0, "Quiet note."), 1);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(plain.text, "\nQuiet note.\n");
    EXPECT_EQ(KlSetScreenOff(2), 1);
}

// ---- formatted forms ------------------------------------------------------------

TEST_F(PromptTest, FormattedForms) {
    {
        // Each block has its own feed and capture, so every form starts with fresh input and
        // output.
        StdinFeed input("y");
        StdoutCapture out;
        EXPECT_EQ(KlConfirmF(0, "Delete '%s' with %d files? [Y/N]", "old", 3), 1);
        EXPECT_EQ(out.Take(), "\nDelete 'old' with 3 files? [Y/N]y\n");
    }
    {
        StdinFeed input("n");
        StdoutCapture out;
        EXPECT_EQ(KlConfirmOwnerF(0, 5, "Keep %s? [Y/N]", "it"), 0);
        EXPECT_EQ(out.Take(), "\nKeep it? [Y/N]n\n");
    }
    {
        StdoutCapture out;
        EXPECT_EQ(KlNotifyF(0, 0, "%d of %d done", 2, 7), 1);
        EXPECT_EQ(out.Take(), "\n2 of 7 done\n");
    }
    {
        StdinFeed input(" ");
        StdoutCapture out;
        EXPECT_EQ(KlNotifyOwnerF(1, 0, 5, "%s", "Ready."), 1);
        EXPECT_EQ(out.Take(), "\nReady.\nPress [Space-bar] to continue ...\n");
    }
}

// Formatted text goes through a buffer of KL_PROMPT_BUFSIZE, so 3000 characters are cut to that
// size less one for the terminator.
TEST_F(PromptTest, FormattedTextIsCutAt1023Characters) {
    std::string huge(3000, 'x');
    StdoutCapture out;
    EXPECT_EQ(KlNotifyF(0, 0, "%s", huge.c_str()), 1);
    std::string text = out.Take();
    EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), KL_PROMPT_BUFSIZE - 1);
}

// ---- desktop: the message box ---------------------------------------------------

struct BoxCase {
    const char *name;
    uint32_t box;
    int result;
    std::string answer; // printed after the text (to the log and plain hooks)
    bool aborted;
};

// On this path the first argument becomes the box's help id and the second its owner. The box gets
// the text without colour escapes and without the hint. Yes and OK give 1; No and a failed box
// give 0; Cancel gives 0 and sets the abort flag.
TEST_F(PromptTest, ConfirmInMessageBox) {
    const std::vector<BoxCase> cases = {
        {"Yes", 6, 1, "y\n", false},        {"OK", 1, 1, "y\n", false},
        {"No", 7, 0, "n\n", false},         {"Cancel", 2, 0, "Abort!\n", true},
        {"box failed", 0, 0, "n\n", false},
    };
    const char *text = "\x1b[1;40;36mRemove\x1b[0m 'a.txt' [Y/N]?";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KlAbortReset();
        Desktop(c.box);
        StdinFeed input("j"); // never read: the box answers
        CollectingHook plain(KL_HOOK_PLAIN);
        StdoutCapture out;
        EXPECT_EQ(KlConfirm(0x1234, 77, text), c.result);
        // The screen keeps only the "Abort" of a cancel; the box shows the text.
        EXPECT_EQ(out.Take(), c.aborted ? "Abort" : "");
        // The plain hook still gets the whole question without escapes, followed by the box's
        // answer as though it had been typed.
        EXPECT_EQ(plain.text, "\nRemove 'a.txt' [Y/N]?" + c.answer);
        EXPECT_EQ(KlAbortCheck() != 0, c.aborted);
        EXPECT_EQ(FakeBox::calls, 1);
        EXPECT_EQ(FakeBox::text, "Remove 'a.txt' ");
        EXPECT_EQ(FakeBox::title, " Confirmation request ");
        EXPECT_EQ(FakeBox::helpId, 0x1234u);
        EXPECT_EQ(FakeBox::flags, 0xE005u);
        EXPECT_EQ(FakeBox::owner, 77u);
        // Standard input is never read on this path.
        EXPECT_EQ(input.Rest(), "j");
    }
}

// The box text is made by stripping escapes and the hint, yet the caller's buffer is left
// unchanged.
TEST_F(PromptTest, CallerTextIsNeverChanged) {
    char text[] = "\x1b[0;40;33mFormat\x1b[0m drive? [Y/N]";
    const std::string before = text;
    Desktop(6);
    StdoutCapture out;
    EXPECT_EQ(KlConfirm(0, 0, text), 1);
    EXPECT_EQ(KlNotify(1, 0, 0, text), 0); // result 6 is not OK
    EXPECT_EQ(std::string(text), before);
    EXPECT_EQ(FakeBox::text, "Format drive? [Y/N]"); // a notification keeps the hint
}

// With promptEcho set, the question and the box's No answer, shown as 'n', also print on screen as
// they would on a console.
TEST_F(PromptTest, PromptEchoPrintsOnScreenToo) {
    Desktop(7, true);
    StdoutCapture out;
    EXPECT_EQ(KlConfirm(0, 0, "Replace? [Y/N]"), 0);
    EXPECT_EQ(out.Take(), "\nReplace? [Y/N]n\n");
}

struct NotifyBoxCase {
    const char *name;
    uint32_t box;
    int result;
};

// A notification box clears the abort flag whatever it returns and strips colour escapes. The two
// numbers after wait, 9 and 42, become the help id and the owner.
TEST_F(PromptTest, NotifyInMessageBoxClearsAbortFlag) {
    const std::vector<NotifyBoxCase> cases = {{"OK", 1, 1}, {"Cancel", 2, 0}, {"failed", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop(c.box);
        KlAbortSet();
        CollectingHook plain(KL_HOOK_PLAIN);
        StdoutCapture out;
        EXPECT_EQ(KlNotifyOwnerF(1, 9, 42, "%sNo disk%s in drive", KL_COL(0x0C), KL_RESET),
                  c.result);
        EXPECT_EQ(out.Take(), ""); // the box shows the text, nothing asks for a key
        EXPECT_EQ(plain.text, "\nNo disk in drive\n");
        EXPECT_EQ(KlAbortCheck(), 0);
        EXPECT_EQ(FakeBox::text, "No disk in drive");
        EXPECT_EQ(FakeBox::title, " Notification or warning message ");
        EXPECT_EQ(FakeBox::flags, 0xE000u);
        EXPECT_EQ(FakeBox::helpId, 9u);
        EXPECT_EQ(FakeBox::owner, 42u);
    }
}

// Without waiting, no box is shown even on a desktop, and the text prints to the screen instead.
TEST_F(PromptTest, NotifyWithoutWaitShowsNoBox) {
    Desktop(1);
    StdoutCapture out;
    EXPECT_EQ(KlNotify(0, 0, 0, "Copied."), 1);
    EXPECT_EQ(out.Take(), "\nCopied.\n");
    EXPECT_EQ(FakeBox::calls, 0);
}

// firstWindow is set but no handler is installed, so the question goes to the console and reads a
// key.
TEST_F(PromptTest, DesktopWithoutMessageBoxAsksOnConsole) {
    KlvAnchor.firstWindow = 1;
    StdinFeed input("j");
    StdoutCapture out;
    EXPECT_EQ(KlConfirm(0, 0, "Start? [Y/N]"), 1);
    EXPECT_EQ(out.Take(), "\nStart? [Y/N]j\n");
}

// With a desktop the printed output lands in the scroll buffer; the question
// goes there only with the prompt echo, and to the log file always.
TEST_F(PromptTest, DesktopQuestionInLogAndScrollBuffer) {
    for (bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "with echo" : "without echo");
        // The relative names prompt.log and saved.txt resolve inside this fresh directory, as the
        // reads under dir.path() rely on.
        kltest::ScratchDir dir;
        ASSERT_NE(KlLogOpen("prompt.log", 0), 0);
        KlvScrollBuffer store{};
        // A 10-line screen, 40 columns wide, with room for 20 lines. The save below asks for up to
        // 100 lines and gets 10.
        store.screenLines = 10;
        store.width = 40;
        store.totalLines = 20;
        ASSERT_EQ(KlvScrollBufferStart(&store), 0);
        Desktop(6, echo);
        EXPECT_EQ(KlConfirm(0, 0, "Save changes? [Y/N]"), 1);
        EXPECT_EQ(KlvScrollBufferSave("saved.txt", 100, 0), 10u);
        KlvScrollBufferEnd();
        // An empty name ends logging to prompt.log, so the file is complete before it is read
        // back.
        KlLogOpen("", 0);

        std::string saved = kltest::ReadFile(dir.path() / "saved.txt");
        std::string log = kltest::ReadFile(dir.path() / "prompt.log");
        EXPECT_NE(log.find("Save changes? [Y/N]y"), std::string::npos) << log;
        EXPECT_EQ(saved.find("Save changes?") != std::string::npos, echo) << saved;
    }
}

} // namespace
