// The help system: the registry and the library's own sections (every
// section registered, every item reachable, every key a text names a real
// key), the F1 chain from a control to its dialog and on to the windowing
// help, the not-found text, printing a section into the scroll buffer, and
// F1 on the question before an external command.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/klinput.h"
#include "console/klscroll.h"
#include "dialogs/klvhelp.h"
#include "dialogs/klvmsgbox.h"
#include "dialogs_test.h"
#include "fsutil/klcommand.h"
#include "print_capture.h"
#include "windows/klvscroll.h"

namespace {

// Steps run in order from the dialog loop's idle callback; next is the index of the first step not
// yet run.
struct Script {
    std::vector<std::function<void()>> steps;
    size_t next = 0;
};

// Steps that queue no input, such as reading the focus, run at once in the same call; as soon as a
// step leaves input pending it returns 1, so the dialog handles that key before the next step
// runs. It returns 0 once every step has run.
int32_t RunStep(void *user) {
    Script &script = *static_cast<Script *>(user);
    while (script.next < script.steps.size()) {
        script.steps[script.next++]();
        if (KlInputPending()) return 1;
    }
    return 0;
}

using Step = std::function<void()>;
// Wraps one key as a script step, so key presses and checks can be mixed in one list.
Step Key(uint32_t key) {
    return [key] { KlvTestKey(key); };
}

// Title of the focused window, or an empty string when the focus has no window data or no title;
// the F1 tests use it to tell which help viewer or button has the focus.
std::string FocusTitle() {
    const KLVWINDOW *d = KlvQueryWindowData(KlvQueryFocus());
    return d != nullptr && d->title != nullptr ? d->title : "";
}

// Copies a null-terminated array of C strings; a null array gives an empty vector.
std::vector<std::string> Lines(const char *const *lines) {
    std::vector<std::string> out;
    for (; lines != nullptr && *lines != nullptr; ++lines)
        out.emplace_back(*lines);
    return out;
}

class Help : public Screen {
  protected:
    // Every test starts from the library's own sections alone.
    void SetUp() override {
        // The screen is set up first, then the registry is emptied and KlvInitDialogs registers
        // the library's sections again, so sections a previous test added are gone.
        Screen::SetUp();
        KlvFreeHelp();
        KlvInitDialogs();
    }
    // Installs the script as the idle handler, then calls open, which blocks in the dialog's loop
    // while the steps run. The handler is removed before the checks. If the dialog returns before
    // every step has run, the expectation fails. The result is whatever open returned.
    uint32_t Run(std::vector<Step> steps, const std::function<uint32_t()> &open) {
        script = Script{std::move(steps), 0};
        KlvTestOnIdle(RunStep, &script);
        const uint32_t result = open();
        KlvTestOnIdle(nullptr, nullptr);
        EXPECT_EQ(script.next, script.steps.size()) << "the dialog ended early";
        return result;
    }
    // A member, because the idle handler holds a pointer to it for as long as open runs.
    Script script;
};

// ---- the registry ------------------------------------------------------------------------

struct Item {
    uint32_t id;
    const char *title;
};

TEST_F(Help, EveryStandardSectionAndItemIsRegistered) {
    const std::vector<Item> items = {
        {0xFFFF0100, "Message box help"},
        {0xFFFF0200, "Prompt box help"},
        {0xFFFF0500, "Text viewer help"},
        {0xFFFF0600, "Standard messages"},
        {0xFFFF0614, "Critical Error, Retry or Fail"},
        {0xFFFF061E, "Disabled menu item selected"},
        {0xFFFF0900 + 999, "End of Generic Widget help"},
        {0xFFFF0700, "File Dialog help"},
        {0xFFFF0701, "File Open Dialog"},
        {0xFFFF0702, "File Save As Dialog"},
        {0xFFFF0703, "Select Directory Dialog"},
        {0xFFFF0700 + 999, "End of File Dialog help"},
        {0xFFFF0600 + 999, "End of Standard Message help"},
        {0xFFFF0900, "Generic Widget help"},
        {0xFFFF0902, "Generic Widget Static text"},
        {0xFFFF0903, "Generic Widget Static line"},
        {0xFFFF0905, "Generic Widget Entryfield"},
        {0xFFFF0906, "Generic Widget Texview"},
        {0xFFFF0907, "Generic Widget Button"},
        {0xFFFF0908, "Generic Widget Listbox"},
        {KL_COMMAND_HELP_ID, "External command confirmation"},
    };
    // For each id: the entry exists with the expected title and is in use, and the item's lines
    // are the entry's lines starting at its line offset.
    for (const Item &item : items) {
        const KLVHELPENTRY *entry = KlvFindHelp(item.id);
        ASSERT_NE(entry, nullptr) << std::hex << item.id;
        EXPECT_STREQ(entry->title, item.title) << std::hex << item.id;
        EXPECT_EQ(entry->inUse, 1u);
        const char *const *first = KlvHelpItemLines(item.id);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, entry->lines + entry->line);
    }
    // Items 0 of every section: the section entry comes first and points to
    // the section's first line, which is item 0.
    for (const KLVHELPSECTION *s = KlvStandardHelp; s->lines != nullptr; ++s) {
        const KLVHELPENTRY *entry = KlvFindHelp(s->baseId);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->line, 0u);
        EXPECT_EQ(s->lines[0][0], '#') << s->title;
        // Every item line of the section can be reached by its id.
        for (uint32_t i = 0; s->lines[i] != nullptr; i++) {
            // Only lines starting with '#' are item headers; all other lines are item text.
            if (s->lines[i][0] != '#') continue;
            // The number after '#' is read as decimal: "#20 Critical Error, Retry or Fail" gives
            // 20, so its id is 0xFFFF0600 + 20 = 0xFFFF0614.
            const uint32_t number = static_cast<uint32_t>(strtoul(s->lines[i] + 1, nullptr, 10));
            const char *const *found = KlvHelpItemLines(s->baseId + number);
            ASSERT_NE(found, nullptr) << s->lines[i];
            // The item's lines must start at that header's own index in the section; item 0 must
            // start at the section's first line.
            EXPECT_EQ(found - s->lines, number == 0 ? 0 : static_cast<long>(i)) << s->lines[i];
        }
    }
    // The windowing help answers to its own id without an entry.
    EXPECT_EQ(KlvFindHelp(KLV_HELP_SYSTEM), nullptr);
    // KLV_HELP_SYSTEM has no registry entry, yet KlvHelpItemLines still returns the windowing
    // help's own lines for it.
    EXPECT_EQ(KlvHelpItemLines(KLV_HELP_SYSTEM), KlvSystemHelpLines);
    EXPECT_STREQ(KlvHelpItemLines(0xFFFF0614)[0], "#20 Critical Error, Retry or Fail");
}

TEST_F(Help, NoHelpIdsAndRegisteringAgain) {
    // Both 0 and 0xFFFFFFFF are unknown ids: nothing is found, the one-argument KlvShowHelp
    // returns 0, the two-argument form returns KLVE_NOTHANDLED and printing is refused.
    for (uint32_t none : {0u, 0xFFFFFFFFu}) {
        EXPECT_EQ(KlvFindHelp(none), nullptr);
        EXPECT_EQ(KlvHelpItemLines(none), nullptr);
        EXPECT_EQ(KlvShowHelp(none), 0u);
        EXPECT_EQ(KlvShowHelp(KLVHWND_DESKTOP, none), KLVE_NOTHANDLED);
        EXPECT_EQ(KlvPrintHelp(none, 1), KLVE_REFUSED);
    }
    // "text" is no header; "#3" has no title; "#0x10" is read as hex 16 (see the check on
    // 0x00120010); "#7 " has a blank but no title after it.
    static const char *const kFirst[] = {"#0 First", "text", "#3", "#0x10 Sixteen", "#7 ", nullptr};
    static const char *const kSecond[] = {"#0 Second", "#1 One", "#2 Two", nullptr};
    const uint32_t before = KlvHelpEntryCount();
    ASSERT_EQ(KlvRegisterHelp(0x00120000, "My section", kFirst), 0u);
    EXPECT_EQ(KlvHelpEntryCount(), before + 5);
    EXPECT_STREQ(KlvFindHelp(0x00120003)->title, ""); // no blank, no title
    // "#3" is at index 2 of kFirst, after "#0 First" and "text".
    EXPECT_EQ(KlvFindHelp(0x00120003)->line, 2u);
    EXPECT_STREQ(KlvFindHelp(0x00120010)->title, "Sixteen");
    EXPECT_STREQ(KlvFindHelp(0x00120007)->title, "");
    // Registering the same base again (each hex editor dialog does) changes
    // nothing and grows nothing.
    for (int i = 0; i < 3; i++) {
        // The second call brings another title and other lines but returns 0 and keeps the first
        // registration, as the checks below show.
        EXPECT_EQ(KlvRegisterHelp(0x00120000, "Other", kSecond), 0u);
        EXPECT_EQ(KlvHelpEntryCount(), before + 5);
    }
    EXPECT_STREQ(KlvFindHelp(0x00120000)->title, "My section");
    // kSecond's "#1 One" was never registered, so the section still has kFirst's lines.
    EXPECT_EQ(KlvFindHelp(0x00120001), nullptr);
    // A section without lines is refused.
    EXPECT_EQ(KlvRegisterHelp(0x00130000, "t", nullptr), KLVE_REFUSED);
    // A long title is cut to 83 bytes, between characters.
    std::string title;
    // 60 two-byte characters make 120 bytes; 83 bytes would split a character, so 82 bytes (41
    // whole characters) are kept.
    for (int i = 0; i < 60; i++)
        title += "\xC3\xA4";
    ASSERT_EQ(KlvRegisterHelp(0x00140000, title.c_str(), kSecond), 0u);
    EXPECT_EQ(strlen(KlvFindHelp(0x00140000)->title), 82u);
    // After the registry is freed, sections start a new one.
    KlvFreeHelp();
    EXPECT_EQ(KlvHelpEntryCount(), 0u);
    EXPECT_EQ(KlvFindHelp(0xFFFF0100), nullptr);
    EXPECT_EQ(KlvRegisterHelp(0x00120000, "Other", kSecond), 0u);
    EXPECT_STREQ(KlvFindHelp(0x00120000)->title, "Other");
}

// Every key a help text names is a key of the keyboard the library knows:
// Alt+X, Ctrl+X, Shift+X and F1..F12 mentions are looked up by the names of
// the key table.
TEST(HelpTexts, EveryKeyNamedExists) {
    std::set<std::string> known;
    // The known names are the key table's names for codes 1 to 511, leaving out "unknown key" and
    // names that start with "ascii".
    for (uint32_t key = 1; key < 512; key++) {
        const std::string name = KlvKeyName(key);
        if (name != "unknown key" && name.rfind("ascii", 0) != 0) known.insert(name);
    }
    // Turns a mention into a key-table name: prefix k_ for a plain key, a_ for Alt, c_ for Ctrl
    // and s_ otherwise (Shift), then the key in capitals with punctuation spelled out. "Alt+x"
    // gives "a_X", "F4" gives "k_F4", "Ctrl+Backspace" gives "c_BACKSP".
    const auto code = [](const std::string &mention) {
        std::string mod = "k_", key = mention;
        const size_t plus = mention.find('+');
        // A '+' must have something after it to count as a modifier; otherwise the whole mention
        // stays a plain key.
        if (plus != std::string::npos && plus + 1 < mention.size()) {
            const std::string m = mention.substr(0, plus);
            mod = m == "Alt" ? "a_" : m == "Ctrl" ? "c_" : "s_";
            key = mention.substr(plus + 1);
        }
        std::string upper;
        for (char c : key)
            upper += static_cast<char>(toupper(static_cast<unsigned char>(c)));
        const std::map<std::string, std::string> words = {
            {",", "COMMA"}, {".", "DOT"},       {"/", "SLASH"},        {"`", "BACKQUOTE"},
            {"ESC", "ESCAPE"}, {"BACKSPACE", mod == "k_" ? "BACKSPACE" : "BACKSP"}};
        if (words.count(upper)) upper = words.at(upper);
        return mod + upper;
    };
    // Matches a modifier, a '+', then letters and digits or one of , . / `; or F with one or two
    // digits as a whole word.
    const std::regex mention(R"(\b((?:Alt|Ctrl|Shift)\+(?:[A-Za-z0-9]+|[,./`])|F[0-9]{1,2})\b)");
    // The texts checked are the windowing help, the external command help and every standard
    // section.
    std::vector<const char *const *> texts{KlvSystemHelpLines, KlCommandHelpLines};
    for (const KLVHELPSECTION *s = KlvStandardHelp; s->lines != nullptr; ++s)
        texts.push_back(s->lines);
    int mentions = 0;
    for (const char *const *text : texts)
        for (const std::string &line : Lines(text))
            for (auto it = std::sregex_iterator(line.begin(), line.end(), mention);
                 it != std::sregex_iterator(); ++it) {
                const std::string m = (*it)[1];
                mentions++;
                EXPECT_TRUE(known.count(code(m))) << m << " as " << code(m) << " in: " << line;
            }
    // More than 40 mentions must be found, so a regex that matched nothing could not pass.
    EXPECT_GT(mentions, 40);
}

// ---- the viewer and the F1 chain -------------------------------------------------------------

TEST_F(Help, F1GoesFromTheControlToItsDialogToTheWindowingHelpAndStops) {
    // Item 1 becomes id 0x00120001, which the message box below gives as its help.
    static const char *const kMine[] = {"#0 My section", "", "#1 My message", "Help on it.", nullptr};
    ASSERT_EQ(KlvRegisterHelp(0x00120000, "My section", kMine), 0u);
    std::vector<std::string> titles;
    KLVHANDLE third = 0, fourth = 0;
    const auto note = [&] { titles.push_back(FocusTitle()); };
    // F1 in the box opens the caller's item, F1 there opens the box's help, F1 again opens the
    // windowing help, and a fourth F1 opens nothing. Three Escapes close the three viewers, and
    // 'n' answers the box.
    const uint32_t result =
        Run({Key(KLVK_F1), note, Key(KLVK_F1), note, Key(KLVK_F1), note,
             [&] { third = KlvQueryFocus(); }, Key(KLVK_F1), note,
             [&] { fourth = KlvQueryFocus(); }, Key(KLVK_ESCAPE), Key(KLVK_ESCAPE),
             Key(KLVK_ESCAPE), note, Key('n')},
            [] {
                return KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, "Question?",
                                     " Q ", 0x00120001, KLVMB_YESNO);
            });
    // 7 is what the box returns after 'n' was pressed.
    EXPECT_EQ(result, 7u);
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_EQ(titles[0], " Help item: My message ");
    EXPECT_EQ(titles[1], " Help item: Message box help ");
    EXPECT_EQ(titles[2], " Help item: Kelvra and the helpsystem itself ");
    EXPECT_EQ(titles[3], titles[2]);
    EXPECT_EQ(third, fourth) << "F1 in the windowing help opens nothing more";
    EXPECT_EQ(titles[4], "Yes"); // back in the box on its default button
}

// A box whose caller gives no help: F1 shows the box's own help at once.
TEST_F(Help, WithoutCallerHelpF1ShowsTheBoxHelp) {
    // With help id 0 the first F1 opens the box's help at once and the second opens the windowing
    // help; three Escapes close both viewers and then the box.
    std::vector<std::string> titles;
    const auto note = [&] { titles.push_back(FocusTitle()); };
    Run({Key(KLVK_F1), note, Key(KLVK_F1), note, Key(KLVK_ESCAPE), Key(KLVK_ESCAPE),
         Key(KLVK_ESCAPE)},
        [] {
            return KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, "Note", " N ", 0, 0);
        });
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], " Help item: Message box help ");
    EXPECT_EQ(titles[1], " Help item: Kelvra and the helpsystem itself ");
}

TEST_F(Help, ViewerStartsAtTheItemAndNamesUnknownIds) {
    std::string top, screen;
    Run({[&] {
             const KLVRECT c = [] {
                 KLVRECT r{};
                 // The rectangle with 0 as the second argument; the first 19 cells at its top-left
                 // corner must show item 20's header, so the viewer opens at the item and not at
                 // the top of its section.
                 KlvQueryWindowRect(KlvQueryFocus(), 0, &r);
                 return r;
             }();
             top = Cells(c.top, c.left, 19);
         },
         Key(KLVK_F4)},
        [] { return KlvShowHelp(0xFFFF0614); });
    EXPECT_EQ(top, "#20 Critical Error,");
    const uint32_t result = Run({[&] {
                                     char *s = KlvTestSnapshot(0);
                                     screen = s;
                                     free(s);
                                 },
                                 Key(KLVK_ESCAPE)},
                                [] { return KlvShowHelp(0x12345678); });
    // After Escape the viewer returns 2; its text names the unknown id in hex and in decimal.
    EXPECT_EQ(result, 2u);
    EXPECT_NE(screen.find("Help item: not found"), std::string::npos);
    EXPECT_NE(screen.find("The requested help-id is: 0x12345678 = 305419896"), std::string::npos);
}

// Sized below the viewer's borders (the viewer then paints nothing), the
// help window still shows as its own cells: the screen equals the windows'
// picture, over a window whose border runs beneath it.
TEST_F(Help, AViewerSizedBelowItsBordersLeavesNoStaleCells) {
    KLVWINDOW data{};
    KlvSetupWindowData(0, 0, 10, 60, TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE,
                       0, ' ', ' ', 0, 0, 0, 0, 0, 0, "beneath", nullptr, &data);
    ASSERT_NE(KlvCreateWindow(KLVHWND_DESKTOP, KLVC_CANVAS, 0, 0, &data, nullptr), 0u);
    KlvTestRun();
    std::string difference = "not compared";
    Run({[] {
             // The focus is inside the help viewer; its parent, the frame, is moved and shrunk
             // below the size of its own borders.
             const KLVHANDLE frame = KlvQueryWindow(KlvQueryFocus(), KLVQW_PARENT);
             KlvSetWindowPos(frame, 3, 0, 1, 3, KLVSWP_MOVE | KLVSWP_SIZE);
             KlInputWakeup(); // the loop repaints before the next step
         },
         [&] { difference = PictureDifference(); },
         Key(KLVK_ESCAPE)},
        [] { return KlvShowHelp(0xFFFF0614); });
    EXPECT_EQ(difference, "");
}

TEST_F(Help, FullScreenTextView) {
    static const char *const kText[] = {"alpha", "beta", "gamma", nullptr};
    // 0x7777 as the first argument gives 206, and no viewer runs, since no steps are queued.
    EXPECT_EQ(KlvViewText(0x7777, 0, 0, "t", kText), 206u);
    KLVRECT outer{};
    std::string first;
    const uint32_t result = Run({[&] {
                                     KlvQueryWindowRect(KlvQueryFocus(), 1, &outer);
                                     KLVRECT c{};
                                     KlvQueryWindowRect(KlvQueryFocus(), 0, &c);
                                     first = Cells(c.top, c.left, 4);
                                 },
                                 Key(KLVK_F4)},
                                [] { return KlvViewText(KLVHWND_DESKTOP, 0, 1, " Text ", kText); });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_EQ(outer.right, 79);
    EXPECT_EQ(outer.bottom, 24);
    EXPECT_EQ(first, "beta");
}

// ---- printing ----------------------------------------------------------------------------------

// The section as Alt+F2 prints it: runs of empty lines as one.
std::string Reduced(const char *const *lines) {
    std::string out;
    bool lastEmpty = false;
    for (const std::string &line : Lines(lines)) {
        if (!(line.empty() && lastEmpty)) out += line + "\n";
        lastEmpty = line.empty();
    }
    return out;
}

TEST_F(Help, AltF2PrintsTheWholeSectionIntoTheScrollBuffer) {
    ASSERT_EQ(KlvOpenScrollBuffer(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, nullptr, 2000, 0,
                                  nullptr),
              0u);
    // Scrolled down within item 0xFFFF0702, Alt+F2 still prints the whole section 0xFFFF0700 from
    // its first line.
    Run({Key(KLVK_PGDN), Key(KLVK_ALT_F2), Key(KLVK_ESCAPE)},
        [] { return KlvShowHelp(0xFFFF0702); });
    char name[] = "/tmp/kelvra-help-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    KlvScrollBufferSave(name, 0xFFFFFFFFu, 0);
    std::ifstream in(name, std::ios::binary);
    std::stringstream saved;
    saved << in.rdbuf();
    unlink(name);
    std::string text = saved.str();
    // The saved lines end in "\r\n", so the '\r' bytes are removed before comparing with Reduced,
    // which uses "\n".
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    const KLVHELPENTRY *entry = KlvFindHelp(0xFFFF0700);
    ASSERT_NE(entry, nullptr);
    const std::string expected = Reduced(entry->lines);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    KlvCloseScrollBuffer();
}

TEST_F(Help, PrintingOneItem) {
    kltest::PrintCapture printed;
    // With 0 only the item is printed: it begins with the item's header, stops before the next
    // item "#30", and has no run of two empty lines.
    ASSERT_EQ(KlvPrintHelp(0xFFFF0614, 0), 0u);
    EXPECT_EQ(printed.text.rfind("#20 Critical Error, Retry or Fail\n", 0), 0u);
    EXPECT_EQ(printed.text.find("#30"), std::string::npos);
    EXPECT_EQ(printed.text.find("\n\n\n"), std::string::npos);
    printed.text.clear();
    // With 1 the whole section of item 0xFFFF0614 is printed, with runs of empty lines reduced.
    ASSERT_EQ(KlvPrintHelp(0xFFFF0614, 1), 0u);
    EXPECT_EQ(printed.text, Reduced(KlvFindHelp(0xFFFF0600)->lines));
}

// ---- the question before an external command ---------------------------------------------------

TEST_F(Help, TrustQuestionIsABoxWithItsOwnHelp) {
    char dir[] = "/tmp/kelvra-trust-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string marker = std::string(dir) + "/ran";
    const std::string command = "touch " + marker;
    std::vector<std::string> titles;
    const auto note = [&] { titles.push_back(FocusTitle()); };
    int32_t result = -1;
    // The first step reads the title of the focus's parent, the question box's frame; F1 then
    // opens the box's help, Escape closes it and 'n' refuses.
    Run({[&] { titles.push_back(KlvQueryWindowData(KlvQueryWindow(KlvQueryFocus(), KLVQW_PARENT))
                                    ->title); },
         Key(KLVK_F1), note, Key(KLVK_ESCAPE), Key('n')},
        [&] { return static_cast<uint32_t>(result = KlRunCommand(command.c_str())); });
    // KlRunCommand returns 0 on refusal as well; only the missing marker file shows that the
    // command did not run.
    EXPECT_EQ(result, 0);
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "refused, not run";
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], " Confirmation request ");
    EXPECT_EQ(titles[1], " Help item: External command confirmation ");
    kltest::PrintCapture printed;
    // Answered with 'y', the command runs and the marker file exists.
    Run({Key('y')}, [&] { return static_cast<uint32_t>(result = KlRunCommand(command.c_str())); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(access(marker.c_str(), F_OK), 0) << "confirmed and run";
    unlink(marker.c_str());
    rmdir(dir);
}

} // namespace
