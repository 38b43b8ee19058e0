// patchdesk: the work of rovupatch, sefapatch and tupapatch on a desktop,
// with a find over the whole image, a look at any sector, and undo.
#include "desk.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "args/klo.h"
#include "console/klinput.h"
#include "console/klscreen.h"
#include "dialogs/klvbutton.h"
#include "dialogs/klventry.h"
#include "dialogs/klvfiledlg.h"
#include "dialogs/klvhelp.h"
#include "dialogs/klvhexedit.h"
#include "dialogs/klvmenu.h"
#include "dialogs/klvmsgbox.h"
#include "dialogs/klvwidget.h"
#include "frame.h"
#include "output/kldump.h"
#include "output/kllog.h"
#include "output/klprint.h"
#include "output/kltrace.h"
#include "rules.h"
#include "session.h"
#include "windows/klv.h"
#include "windows/klvclass.h"
#include "windows/klvhistory.h"
#include "windows/klvscroll.h"

namespace {

// The system identifier of an El Torito boot record volume descriptor.
constexpr char kElToritoId[] = "EL TORITO SPEC"
                               "IFICATION";

// Printed directly before kVersion, in the banner, the About text and the usage, so the trailing
// space is what separates the two. It is also handed to PatchScan and starts the message printed
// when the user stops a patch.
constexpr const char *kDisplayName = "Patchdesk ";
constexpr const char *kVersion = "1.00 15-12-2026";
constexpr const char *kDescription =
    "A full-screen workbench for boot images: find, patch, look at sectors, undo.";

// Usage lines after "Usage: program": the image argument, then the journal options, then the
// shared patch option lines. KlPrintLines prints them, and the final nullptr ends the list.
const char *const kUsage[] = {
    "   [imagefile]",
    "",
    "   imagefile   = Binary image file, diskette or ISO (asked for when not given)",
    "",
    " -j:journal    = keep a journal of every sector written, to roll the session back later",
    " -u:journal    = roll the session of the journal back on imagefile, then end",
    PATCH_OPTION_LINES,
    nullptr,
};

// Menu commands.
enum : uint32_t {
    // The tens digit names the heading a command belongs to: 1x Image, 2x Find, 3x Patch, 4x
    // Sector, 5x Help. The menu bar reports the chosen value as mp1 of WM_COMMAND with mp2
    // KLVCMD_MENU, and Command switches on it.
    kCmdSummary = 11,
    kCmdQuit = 12,
    kCmdFindText = 21,
    kCmdFindHex = 22,
    kCmdResults = 23,
    kCmdMenuDefault = 31,
    kCmdKeyboard = 32,
    kCmdTemplate = 33,
    kCmdUndo = 34,
    kCmdUndoAll = 35,
    kCmdGoto = 41,
    kCmdNext = 42,
    kCmdPrevious = 43,
    kCmdHelpKeys = 51,
    kCmdAbout = 52,
};

// Help topics, one per screen, and their help ids.
enum class Topic { Desktop, Ask, Preview, Results, Sector, Text };
// All help ids of this program are counted from this base. kHelp is registered under it in
// RunDesktop.
constexpr uint32_t kHelpBase = 0x50440100u;
// Topic n gets kHelpBase + 1 + n, which matches help item "#n+1" in kHelp. For example,
// Topic::Preview (2) gets kHelpBase + 3, the "#3 Preview of a patch" section.
constexpr uint32_t HelpId(Topic topic) {
    return kHelpBase + 1 + static_cast<uint32_t>(topic);
}

// The size of every answer buffer and of every history entry. AskValue lets the user type at most
// kFieldSize - 1 characters, so any buffer handed to it must have exactly this size.
constexpr size_t kFieldSize = 256;
// Cap on the offsets kept by one find. FoundMatch refuses any offset beyond it and sets
// FindRun::more.
constexpr size_t kMaxMatches = 1000;

// The input histories of the dialogs, one per kind of answer. The three patch commands share one
// recognition pattern history between them.
struct Histories {
    KLVHISTORY text{}, hex{}, value{}, language{}, replacement{}, pattern{}, sector{}, file{};
    // Gives each history 20 entries of kFieldSize bytes. It stops at the first failure and returns
    // false, and RunDesktop then reports a lack of memory.
    bool create() {
        for (KLVHISTORY *h : all())
            if (!KlvHistoryCreate(h, 20, kFieldSize)) return false;
        return true;
    }
    // Frees all eight histories. Run calls it once the desktop is gone.
    void free() {
        for (KLVHISTORY *h : all())
            KlvHistoryFree(h);
    }
    // The single list of members that create and free both walk. A history added to the struct
    // must also be added here.
    std::vector<KLVHISTORY *> all() {
        return {&text, &hex, &value, &language, &replacement, &pattern, &sector, &file};
    }
};

// The state of one session on one image. It lives on Run's stack, and g_desk points at it while
// RunDesktop runs, because the menu, dialog and hex editor callbacks can reach it only that way.
struct Desk {
    std::string image;
    // Opened by PatchOpenImage. PatchCloseImage closes it at the end, and Run closes it itself on
    // the early error paths.
    int fd = -1;
    // Set by PatchOpenImage. When true, the Patch items are unavailable, and Undo, the patch
    // commands and hex editor writes refuse to run.
    bool readOnly = false;
    // Never 0 once the desktop runs, because Run rejects an empty image. Only its whole sectors
    // (size / PATCH_SECTOR_SIZE) are shown or written.
    uint64_t size = 0;
    // Every write goes through the writer. Its changes() list feeds Undo and the count printed at
    // the end. Run resets it before the image is closed.
    std::unique_ptr<PatchWriter> writer;
    // Empty unless -j:FILE was given and the journal opened; PrintSummary mentions it only when it
    // is set.
    std::string journal;
    // The scroll buffer handle. It stays 0 until KlvOpenScrollBuffer succeeds, so Status does
    // nothing before then.
    KLVHANDLE view = 0;
    Histories histories;
    // The last find: its pattern as shown, and the offsets found.
    std::string findText;
    // The byte length of the last pattern, used to mark a match in the hex editor. A value of 0
    // means that nothing is marked.
    size_t findLength = 0;
    // The byte offsets reported by the last PatchFind, at most kMaxMatches of them. Each new find
    // replaces them, even when the find was stopped or hit a read error.
    std::vector<uint64_t> matches;
    // True when the cap was reached and later matches were dropped. The results title then shows a
    // "+", and Find's output says "(the first)".
    bool moreMatches = false;
    // The index in matches of the match shown last. NextMatch steps from it, and the results list
    // opens with the cursor on it.
    size_t matchIndex = 0;
    // Written by LoadSectors. It is the proposal of Go to sector, and NextMatch skips any match
    // that lies inside this sector.
    uint64_t sector = 0; // the sector looked at last
    // Set by Quit or Alt+F3. The message loop in RunDesktop ends after the current dispatch.
    bool done = false;
    // The screen the user is on. Dialogs take their help id from it, and each modal screen sets it
    // and puts the old value back when it closes.
    Topic topic = Topic::Desktop;
    // Menus.
    std::vector<KLVSELECTLIST *> lists;
    // bar.headings points into this vector, so it must not grow or be rebuilt while the menu bar
    // is in use.
    std::vector<KLVMENUHEADING> headings;
    KLVMENUBAR bar{};
    // The static line control of row 0. Its text points into barLine.
    KLVSTATIC barText{};
    // Built once by BuildMenus, for example "Image  Find  Patch  Sector  Help  ". barText holds a
    // pointer into it, so it must stay unchanged while the desktop runs.
    std::string barLine;
};
// Null outside Run's call of RunDesktop. Every callback below dereferences it without checking, so
// they may only run on the desktop.
Desk *g_desk = nullptr;

// ---- texts ------------------------------------------------------------------------

// Bytes of the image as text that is safe on the screen: printable ASCII as
// it is, CR and LF as \r and \n, everything else as '.'.
std::string Shown(const uint8_t *bytes, size_t length) {
    // The result can be longer than the input: each CR or LF takes two characters.
    std::string text;
    for (size_t i = 0; i < length; i++) {
        const uint8_t b = bytes[i];
        if (b == '\r')
            text += "\\r";
        else if (b == '\n')
            text += "\\n";
        else
            text += b >= 32 && b < 127 ? static_cast<char>(b) : '.';
    }
    return text;
}

std::string Printable(const std::string &text) {
    // One byte more than the text leaves room for the terminating NUL. PatchShowText writes into
    // no more than shown.size() bytes.
    std::string shown(text.size() + 1, '\0');
    PatchShowText(shown.data(), shown.size(), text.c_str());
    // Cuts the string at the first NUL written, so the std::string holds only the shown text.
    shown.resize(strlen(shown.c_str()));
    return shown;
}

// With the printf format attribute, the compiler checks each call's arguments against its format
// string.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
    // A result longer than 1023 characters is cut off by vsnprintf, and the string is still
    // NUL-terminated.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A null-terminated array of the texts' lines, alive as long as the holder.
struct Lines {
    // The lines themselves. The strings are owned here, so the pointers handed out stay valid as
    // long as the holder does.
    std::vector<std::string> texts;
    std::vector<const char *> pointers;
    // A later add can move the strings in texts, so get must be called after the last add.
    void add(std::string line) { texts.push_back(std::move(line)); }
    // Rebuilds the pointer array on each call and ends it with nullptr, the form that KlvViewText
    // takes.
    const char *const *get() {
        pointers.clear();
        for (const std::string &t : texts)
            pointers.push_back(t.c_str());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

// ---- help -------------------------------------------------------------------------

// The help section of patchdesk: item n + 1 is the help of topic n.
const char *const kHelp[] = {
    "#0 patchdesk",
    "#1 patchdesk",
    "patchdesk shows an image and changes it only when you confirm.",
    "",
    "F10 or Alt+letter   the menu bar: Image, Find, Patch, Sector, Help",
    "F1                  the help of the screen you are on",
    "Up/Down, PgUp/PgDn  scroll the output above",
    "Alt+F3              end patchdesk",
    "",
    "Image   Summary: size, sectors and the boot records found",
    "Find    a text or hex pattern over the whole image; Esc stops it",
    "Patch   the patches of rovupatch, sefapatch and tupapatch, each shown",
    "        sector by sector before it is applied; Undo puts sectors back",
    "Sector  look at any sector and change it in the hex editor, or step",
    "        to the next and previous match of the last find",
    "",
    "Every sector written is printed here and into the log (-l:FILE);",
    "with -j:FILE its old bytes are kept in a journal first, and",
    "patchdesk -u:FILE IMAGE rolls the session back later.",
    "#2 Questions",
    "Type the value and press Enter (or F4, or OK).",
    "Esc or Cancel leaves without doing anything.",
    "In the Find fields Up and Down recall earlier patterns; F11 shows them all.",
    "#3 Preview of a patch",
    "Every sector that the patch would change is listed: its number and",
    "offset, the old bytes and the new ones (\\r and \\n are line breaks).",
    "Nothing is written before you choose OK. Cancel or Esc writes nothing.",
    "Applied changes can be put back with Patch / Undo last change and Undo all.",
    "#4 Matches of a find",
    "The matches of the find: sector, offset and the bytes around each match.",
    "Enter opens the sector of the match under the cursor in the hex editor.",
    "Sector / Next match and Previous match step through them later.",
    "Esc closes the list.",
    "#5 Sectors",
    "One sector of the image: offset, hexadecimal bytes and their text.",
    "Changes are written back only when you confirm them, each one recorded",
    "first (and kept in the journal with -j:FILE), so Undo can put it back.",
    "Sector / Go to sector shows another one; Next and Previous match step",
    "through the matches of the last find.",
    "#6 Texts",
    "Up, Down, PgUp and PgDn scroll the text; Enter or Esc closes it.",
    nullptr,
};

// The hex editor's own help, for a library whose help texts hold none yet
// (a registration of the library's comes first and stands).
const char *const kHexEditorHelp[] = {
    "#0 Hex editor",
    "#10 Hex editor keys",
    "patchdesk shows one sector of the image at a time in the hex editor.",
    "",
    "Arrows, PgUp, PgDn   move; past the first or last byte to the sector before or after",
    "Tab                  between the hexadecimal and the character area",
    "0-9, A-F, text       change the byte under the cursor",
    "Ctrl+Home, Ctrl+End  the first and the last sector of the image",
    "Ctrl+G               go to a sector by its number",
    "Ctrl+F, Ctrl+A       the next and the previous match of the last find",
    "Ctrl+Z               the sector's bytes as they were when it was shown",
    "Ctrl+W               write the sector back now",
    "Esc                  close the editor",
    "",
    "A changed sector is written back only after you confirm it, when you",
    "leave it or press Ctrl+W; its old bytes are recorded first (and kept in",
    "the journal with -j:FILE), so Patch / Undo last change puts it back.",
    nullptr,
};

// g_desk->topic is saved here and put back after the help screen, so whatever runs inside
// KlvShowHelp cannot leave the desk on another topic.
void ShowHelp(Topic topic) {
    const Topic before = g_desk->topic;
    KlvShowHelp(HelpId(topic));
    g_desk->topic = before;
}

// The dialog procedure of AskText and ShowResults. Everything other than a list choice goes to the
// default dialog procedure.
uint32_t DialogProc(KLVHANDLE dialog, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    // An item chosen in a list ends the dialog with the list's id.
    if (message == WM_CONTROL && (mp1 & 0xFFFF0000u) == KLVLN_CHOSEN) {
        // The low 16 bits of mp1 are the control id. When the results list (id 10) chooses an
        // item, KlvWidgetDialog returns 10, which ShowResults takes as "open this match".
        KlvDismissDlg(dialog, static_cast<uint32_t>(mp1 & 0xFFFFu));
        return 0;
    }
    return KlvDefDlgProc(dialog, message, mp1, mp2);
}

// ---- questions and parameters --------------------------------------------------------

KLVWIDGET Widget(uint16_t row, uint16_t column, int16_t height, int16_t width, uint32_t style,
                 uint8_t klvClass, int16_t id = 0) {
    // Fills one control of a widget table. Row and column are relative to the dialog.
    KLVWIDGET w{};
    w.row = row;
    w.column = column;
    w.height = height;
    w.width = width;
    // VISIBLE is always added, so callers pass only the extra style bits.
    w.style = VISIBLE | style;
    w.klvClass = klvClass;
    w.id = id;
    return w;
}

// Clamps a wanted dialog width to between 20 and the screen width minus 6. On 80 columns, 76
// becomes 74 and 60 stays 60; on a 22-column screen any width becomes 20.
int16_t DialogWidth(int16_t wanted) {
    const int16_t room = static_cast<int16_t>(KlScreenColumns() - 6);
    return std::max<int16_t>(20, std::min(wanted, room));
}

// Adds an answer at the front of a history. It skips a null history, an empty answer, and an
// answer equal to the newest entry whose stamp is set, so repeating a find does not fill the
// history with copies.
void Remember(KLVHISTORY *history, const char *text) {
    if (history == nullptr || text[0] == 0) return;
    if (history->count > 0 && history->entries[0].stamp != 0 &&
        strcmp(history->entries[0].text, text) == 0)
        return;
    KlvHistoryAdd(history, 0, text);
}

// Asks for one value in an entry field with history; the buffer holds the
// proposal and receives the answer. False when the user cancelled.
bool AskText(const char *title, const char *label, char *buffer, size_t size, KLVHISTORY *history) {
    // Any help asked for during the question shows the "Questions" topic; the previous topic comes
    // back after the dialog.
    const Topic topic = g_desk->topic;
    g_desk->topic = Topic::Ask;
    const int16_t width = DialogWidth(60);
    KLVENTRYFIELD field{};
    // The entry field edits the caller's buffer in place and accepts at most size - 1 characters,
    // which leaves room for the NUL.
    KlvSetupEntryField(&field, buffer, static_cast<int16_t>(size - 1), history);
    // Layout: the label on row 0, the entry field (id 10) on row 1, OK (id 1) and Cancel (id 2) on
    // row 3.
    KLVWIDGET entries[] = {
        Widget(0, 0, 1, width, DISABLED, KLVC_STATICLINE),
        Widget(1, 0, 1, width, FOCUS_PAINT | ENTRYPASSENTER, KLVC_ENTRYFIELD, 10),
        Widget(3, 0, 1, 8, FOCUS_PAINT, KLVC_BUTTON, 1),
        Widget(3, 12, 1, 10, FOCUS_PAINT, KLVC_BUTTON, 2),
    };
    entries[0].staticLine.text = label;
    entries[1].entryField = &field;
    entries[2].button = {nullptr, "OK"};
    entries[3].button = {nullptr, "Cancel"};
    KLVPOSITION place{};
    // HelpId is taken after topic was set to Ask, so this table's help is the Questions section.
    KLVWIDGETTABLE table{sizeof entries / sizeof entries[0],
                         HelpId(g_desk->topic),
                         100,
                         DialogProc,
                         &place,
                         entries};
    const uint32_t result =
        KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, title, KLVWD_CENTRED, 1, &table);
    g_desk->topic = topic;
    // OK gives 1, and Enter in the entry field ends the dialog with the field's id 10; both count
    // as an answer. Cancel (2) and every other result count as cancelled, and the history is left
    // alone.
    const bool ok = result == 1 || result == 10;
    if (ok) Remember(history, buffer);
    return ok;
}

// Shows lines and asks whether to go on: true for OK. Cancel is the default,
// so Enter alone never writes.
bool Confirm(const char *title, Lines &lines, Topic topic) {
    // The lines are joined with newlines, and the last newline is removed so the box has no empty
    // bottom line.
    std::string text;
    for (const std::string &line : lines.texts)
        text += line + "\n";
    if (!text.empty()) text.pop_back();
    // KLVMB_DEFBUTTON2 makes Cancel the default button, so only an explicit OK returns true.
    const uint32_t result =
        KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, text.c_str(), title, HelpId(topic),
                      KLVMB_OKCANCEL | KLVMB_DEFBUTTON2 | KLVMB_CENTRED);
    return result == KLVMB_RESULT_OK;
}

// Shows lines in a text viewer that fills the desktop.
void ShowText(const char *title, Lines &lines, Topic topic) {
    // The viewer's help is the topic passed in, not g_desk->topic.
    KlvViewText(KLVHWND_DESKTOP, HelpId(topic), 0, title, lines.get());
}

// Tells the user something that went wrong (it was printed already).
void Notify(const char *title, const std::string &text) {
    // The help id follows the screen that was active when the problem came up.
    KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, text.c_str(), title,
                  HelpId(g_desk->topic), KLVMB_OK | KLVMB_CENTRED);
}

// Asks for one parameter in a prompt box; the buffer (kFieldSize bytes)
// holds the proposal and receives the answer. False when cancelled.
bool AskValue(const char *title, const char *label, char *buffer) {
    // The prompt box edits the buffer in place, at most kFieldSize - 1 characters. Its help is
    // always the Questions topic.
    const uint32_t result = KlvPromptBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, label, title,
                                         HelpId(Topic::Ask), KLVMB_CENTRED, kFieldSize - 1, buffer);
    // Three results count as no answer: cancel, no desktop, and 207. Every other result is taken
    // as an answer in the buffer.
    return result != KLVMB_RESULT_CANCEL && result != KLVMB_RESULT_NODESKTOP && result != 207;
}

// A status text on the scroll buffer's status row, shown at once.
void Status(const std::string &text) {
    // Does nothing before the scroll buffer exists. Find and patch progress use it, and passing an
    // empty text clears the status line.
    if (g_desk->view != 0) KlvScrollViewStatus(g_desk->view, text.c_str(), 0);
}

// ---- summary ----------------------------------------------------------------------------

uint16_t Le16(const uint8_t *p) {
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t *p) {
    // Little-endian over four bytes; p[3] is the most significant.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads exactly size bytes at offset from the image. Short reads continue where they stopped, and
// EINTR is retried. An error, or end of file before all bytes arrived, gives false.
bool ReadAt(uint64_t offset, uint8_t *bytes, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(g_desk->fd, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Makes a fixed-width field readable: unsafe bytes are replaced as Shown does, then trailing
// spaces are removed, so a label padded with blanks shows without them.
std::string Trimmed(const uint8_t *bytes, size_t length) {
    std::string text = Shown(bytes, length);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A FAT boot sector: the jump, a sensible BIOS parameter block, the signature.
std::string FatSummary(const uint8_t *s) {
    // The BIOS parameter block fields are read at their standard offsets: bytes per sector at 11,
    // sectors per cluster at 13, reserved sectors at 14, and the number of FATs at 16.
    const uint16_t bytesPerSector = Le16(s + 11);
    const uint8_t perCluster = s[13];
    const uint16_t reserved = Le16(s + 14);
    const uint8_t fats = s[16];
    // The boot signature 0x55 0xAA at 510 and a short or near jump at byte 0 are required. Without
    // them, "" tells PrintSummary that this is no FAT boot sector.
    if (s[510] != 0x55 || s[511] != 0xAA || (s[0] != 0xEB && s[0] != 0xE9)) return "";
    // Bytes per sector must be a power of two from 512 to 4096. x & (x - 1) is 0 only for powers
    // of two: 1024 & 1023 is 0, while 1536 & 1535 is 1024, so 1536 is rejected.
    if (bytesPerSector < 512 || bytesPerSector > 4096 ||
        (bytesPerSector & (bytesPerSector - 1)) != 0)
        return "";
    // Sectors per cluster must be a non-zero power of two, reserved sectors non-zero, and the FAT
    // count 1 to 4.
    if (perCluster == 0 || (perCluster & (perCluster - 1)) != 0 || reserved == 0 || fats == 0 ||
        fats > 4)
        return "";
    // The 16-bit total at 19 is 0 on large volumes; the 32-bit total at 32 is used then.
    uint32_t total = Le16(s + 19);
    if (total == 0) total = Le32(s + 32);
    // FAT32 is detected when the 16-bit FAT size at 22 is 0 and the 32-bit size at 36 is not. The
    // extended fields then start at 64 instead of 36.
    const bool fat32 = Le16(s + 22) == 0 && Le32(s + 36) != 0;
    const uint8_t *ext = fat32 ? s + 64 : s + 36;
    std::string label, type;
    // The label and the type string are read only when the extended boot signature 0x29 is
    // present; otherwise both stay empty and the type shows as "FAT".
    if (ext[2] == 0x29) {
        label = Trimmed(ext + 7, 11);
        type = Trimmed(ext + 18, 8);
    }
    // For example, a 2880-sector volume with 512-byte sectors gives "2880 sectors", and with
    // 1024-byte sectors "2880 sectors of 1024 bytes".
    std::string sectors = Format("%lu sectors", static_cast<unsigned long>(total));
    if (bytesPerSector != 512) sectors += Format(" of %u bytes", bytesPerSector);
    return Format("FAT boot sector: OEM '%s', %s, label '%s', %s", Trimmed(s + 3, 8).c_str(),
                  type.empty() ? "FAT" : type.c_str(), label.c_str(), sectors.c_str());
}

// Prints the image name, its size in whole sectors, any partial tail, the FAT and ISO 9660
// structures found, and the read-only and journal notes. It runs once at start-up and again from
// Image / Summary.
void PrintSummary() {
    Desk &d = *g_desk;
    KlPrint("\n%sImage%s     '%s'%s\n", KL_COL(0x0B), KL_RESET, Printable(d.image).c_str(),
            d.readOnly ? "  (read-only)" : "");
    KlPrint("Size      %llu bytes, %llu sectors of %d bytes\n",
            static_cast<unsigned long long>(d.size),
            static_cast<unsigned long long>(d.size / PATCH_SECTOR_SIZE), PATCH_SECTOR_SIZE);
    // A tail shorter than one sector is never covered: LoadSectors and HexCallback stop at size /
    // PATCH_SECTOR_SIZE.
    if (d.size % PATCH_SECTOR_SIZE != 0)
        KlPrint("          the last %llu bytes are no whole sector: never tested or written\n",
                static_cast<unsigned long long>(d.size % PATCH_SECTOR_SIZE));
    uint8_t sector[PATCH_SECTOR_SIZE];
    bool any = false;
    // Sector 0 is looked at only when the image holds at least one whole sector and the read
    // succeeds.
    if (d.size >= PATCH_SECTOR_SIZE && ReadAt(0, sector, sizeof sector)) {
        const std::string fat = FatSummary(sector);
        if (!fat.empty()) {
            KlPrint("Found     %s\n", fat.c_str());
            any = true;
        }
    }
    // ISO 9660 volume descriptors from block 16 on, up to the terminator.
    uint8_t block[2048];
    // ISO 9660 descriptors are 2048-byte blocks starting at block 16. The loop reads only blocks
    // that lie wholly inside the image and stops at block 63.
    for (uint32_t n = 16; n < 64 && (n + 1) * uint64_t{2048} <= d.size; n++) {
        if (!ReadAt(n * uint64_t{2048}, block, sizeof block)) break;
        // A block without "CD001" at offset 1 and version 1 at offset 6 ends the scan, as does the
        // set terminator of type 255.
        if (memcmp(block + 1, "CD001", 5) != 0 || block[6] != 1) break;
        if (block[0] == 255) break;
        // Type 1 is the primary volume descriptor: the volume id at 40 (32 bytes), the
        // little-endian volume block count at 80, and the block size at 128.
        if (block[0] == 1) {
            KlPrint("Found     ISO 9660 volume '%s' at block %u, %lu blocks of %u bytes\n",
                    Trimmed(block + 40, 32).c_str(), n,
                    static_cast<unsigned long>(Le32(block + 80)), Le16(block + 128));
            any = true;
        } else if (block[0] == 0 && memcmp(block + 7, kElToritoId, sizeof kElToritoId - 1) == 0) {
            KlPrint("Found     El Torito boot record at block %u, boot catalog at block %lu\n", n,
                    static_cast<unsigned long>(Le32(block + 71)));
            any = true;
        }
    }
    // Printed when neither sector 0 nor the descriptor blocks gave a result.
    if (!any) KlPrint("Found     no FAT boot sector, ISO 9660 volume or El Torito boot record\n");
    if (d.readOnly)
        KlPrint("%sThe image is read-only: the Patch menu and writing sectors are disabled%s\n",
                KL_COL(0x0E), KL_RESET);
    if (!d.journal.empty())
        KlPrint("Journal   '%s': every sector's old bytes are kept there first\n",
                Printable(d.journal).c_str());
}

// ---- sectors ----------------------------------------------------------------------------

// ---- the hex editor on the image's sectors -------------------------------------------

// The three items around the sector shown: previous, current and next, each
// read from the image, and the current one as it was read, so that a write
// back names the bytes it replaces.
struct HexSectors {
    // The sector shown in the middle item; the previous and next items are sector - 1 and sector +
    // 1.
    uint64_t sector = 0;
    // Index 0 holds the previous sector, 1 the current one and 2 the next. The editor changes
    // bytes[1] in place.
    uint8_t bytes[3][PATCH_SECTOR_SIZE] = {};
    // The current sector as read. WriteSector compares bytes[1] with it and hands it to the writer
    // as the old bytes.
    uint8_t loaded[PATCH_SECTOR_SIZE] = {};
    // The items the editor shows; their data pointers point into bytes.
    KLVHEXITEM items[3] = {};
};
// The hex editor callback receives only a code and the edit structure, so the sector buffers live
// here. ShowSector resets them before each editor session.
HexSectors g_hex;

// Loads a sector and its neighbours into g_hex and points the editor at them. It fails for a
// sector past the last whole one, or when the current sector cannot be read. A neighbour that is
// missing or unreadable is shown as no item (nullptr), as happens with the previous neighbour of
// sector 0.
bool LoadSectors(KLVHEXEDIT *edit, uint64_t sector) {
    Desk &d = *g_desk;
    const uint64_t sectors = d.size / PATCH_SECTOR_SIZE;
    if (sector >= sectors) return false;
    g_hex.sector = sector;
    KLVHEXITEM *slots[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; i++) {
        // n is signed, so the neighbour before sector 0 becomes -1 and is skipped instead of
        // wrapping around.
        const int64_t n = static_cast<int64_t>(sector) + i - 1;
        KLVHEXITEM &item = g_hex.items[i];
        if (n < 0 || static_cast<uint64_t>(n) >= sectors) continue;
        const uint64_t offset = static_cast<uint64_t>(n) * PATCH_SECTOR_SIZE;
        if (!ReadAt(offset, g_hex.bytes[i], PATCH_SECTOR_SIZE)) {
            // Only an unreadable current sector is an error; an unreadable neighbour just leaves
            // its slot empty.
            if (i == 1) {
                KlPrint("\nRead error at sector %llu!\n", static_cast<unsigned long long>(n));
                return false;
            }
            continue;
        }
        item.data = g_hex.bytes[i];
        item.position = offset;
        item.size = PATCH_SECTOR_SIZE;
        const std::string description =
            Format("Sector %llu of %llu at offset %8.8llx%s", static_cast<unsigned long long>(n),
                   static_cast<unsigned long long>(sectors),
                   static_cast<unsigned long long>(offset), d.readOnly ? "  (read-only)" : "");
        // snprintf cuts the description to the size of the item's field.
        snprintf(item.description, sizeof item.description, "%s", description.c_str());
        slots[i] = &item;
    }
    // The baseline for WriteSector is taken after every load, so moving to another sector starts
    // with no changes.
    memcpy(g_hex.loaded, g_hex.bytes[1], PATCH_SECTOR_SIZE);
    edit->previous = slots[0];
    edit->current = slots[1];
    edit->next = slots[2];
    d.sector = sector;
    return true;
}

// Writes the changed sector back once the user confirms; otherwise, and on
// a read-only image, the change is dropped.
uint32_t WriteSector(KLVHEXEDIT *edit) {
    // The hex editor's write request. It always returns 0: the outcome is shown to the user, and
    // on a decline, a failure or a read-only image the editor's bytes are reset to the baseline.
    Desk &d = *g_desk;
    uint8_t *now = g_hex.bytes[1];
    // An unchanged sector needs no question.
    if (memcmp(now, g_hex.loaded, PATCH_SECTOR_SIZE) == 0) return 0;
    size_t changed = 0;
    // Counts the bytes that differ, for the question. For example, three bytes typed over gives "3
    // bytes changed.".
    for (size_t i = 0; i < PATCH_SECTOR_SIZE; i++)
        changed += now[i] != g_hex.loaded[i];
    const std::string question = Format("Write sector %llu back to the image?",
                                        static_cast<unsigned long long>(g_hex.sector));
    bool write = false;
    if (d.readOnly) {
        Notify("Sector", "The image is read-only: the change is dropped");
    } else {
        Lines lines;
        lines.add(question);
        lines.add(Format("%zu byte%s changed.", changed, changed == 1 ? "" : "s"));
        write = Confirm("Write back", lines, Topic::Sector);
    }
    if (write) {
        const uint64_t offset = g_hex.sector * PATCH_SECTOR_SIZE;
        // The writer receives the old bytes as well as the new, so the change can be undone later.
        // sync follows at once, so the sector is on disk before success is reported.
        if (d.writer->write(g_hex.sector, g_hex.loaded, now) == PATCH_EXIT_OK &&
            d.writer->sync() == PATCH_EXIT_OK) {
            KlPrint("Wrote sector %llu at offset %8.8llx from the hex editor\n",
                    static_cast<unsigned long long>(g_hex.sector),
                    static_cast<unsigned long long>(offset));
            // After a write the baseline becomes the written bytes, so leaving the sector does not
            // ask again.
            memcpy(g_hex.loaded, now, PATCH_SECTOR_SIZE);
            return 0;
        }
        Notify("Sector", "The sector was not written: see the output");
    }
    // Declined, refused or failed: the editor's copy goes back to what was read, so the screen
    // never shows bytes the image does not hold.
    memcpy(now, g_hex.loaded, PATCH_SECTOR_SIZE);
    (void)edit;
    return 0;
}

// Puts the mark on a match inside the current sector.
void MarkMatch(KLVHEXEDIT *edit, uint64_t offset) {
    // Marks the part of a match that lies inside the current sector, and scrolls the editor's view
    // to the row that holds the match.
    const uint64_t base = g_hex.sector * PATCH_SECTOR_SIZE;
    // With no pattern length, or a match outside this sector, any old mark is cleared.
    if (g_desk->findLength == 0 || offset < base || offset >= base + PATCH_SECTOR_SIZE) {
        edit->markLength = 0;
        return;
    }
    // The mark is tied to the item by the item's image offset, which LoadSectors stored as the
    // item's position.
    edit->markItem = base;
    edit->markStart = static_cast<int32_t>(offset - base);
    // A match that runs past the sector's end is marked only up to that end. For example, a match
    // that starts 4 bytes before the end, with findLength 8, gets markLength 4.
    edit->markLength = static_cast<int32_t>(
        std::min<uint64_t>(g_desk->findLength, base + PATCH_SECTOR_SIZE - offset));
    // This relies on the 16 columns that ShowSector sets. For example, markStart 37 gives view 32
    // (the row's first byte) and cursor 5.
    edit->view = edit->markStart - edit->markStart % 16;
    edit->cursor = edit->markStart % 16;
}

uint32_t StepMatchIn(KLVHEXEDIT *edit, int step);

// Answers the hex editor's requests. Navigation reloads g_hex through LoadSectors; 218 is returned
// whenever that load fails.
uint32_t HexCallback(uint32_t code, KLVHEXEDIT *edit) {
    Desk &d = *g_desk;
    // The index of the last whole sector; Run guarantees the image is not empty.
    const uint64_t last = d.size / PATCH_SECTOR_SIZE - 1;
    switch (code) {
    case KLVHE_INITIAL:
        return LoadSectors(edit, g_hex.sector) ? 0 : 218;
    case KLVHE_NEXT:
        // Next and previous stay at the last and the first sector instead of going past them.
        return LoadSectors(edit, std::min(g_hex.sector + 1, last)) ? 0 : 218;
    case KLVHE_PREV:
        return LoadSectors(edit, g_hex.sector ? g_hex.sector - 1 : 0) ? 0 : 218;
    case KLVHE_FIRST:
        return LoadSectors(edit, 0) ? 0 : 218;
    case KLVHE_LAST:
        return LoadSectors(edit, last) ? 0 : 218;
    case KLVHE_GOTO: {
        char text[kFieldSize];
        snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(g_hex.sector));
        // Unlike GotoSector, this checks the number against the image here and keeps the editor
        // open when the number is wrong.
        if (!AskValue("Go to sector", "Sector number (0x... for hexadecimal):", text)) return 0;
        char *end = nullptr;
        errno = 0;
        // strtoull with base 0: 0x1F is hexadecimal, and a leading 0 makes the number octal, so
        // 010 means sector 8.
        const unsigned long long sector = strtoull(text, &end, 0);
        // A leading '-' is rejected because strtoull would accept it and wrap the value around.
        // Text after the number, overflow and a sector past last are rejected as well.
        if (end == text || errno != 0 || *end != 0 || text[0] == '-' || sector > last) {
            Notify("Go to sector",
                   Format("'%s' is no sector of the image (0 to %llu)", Printable(text).c_str(),
                          static_cast<unsigned long long>(last)));
            return 0;
        }
        // A new sector starts at its first byte, with no mark left over from an earlier match.
        edit->view = 0;
        edit->cursor = 0;
        edit->markLength = 0;
        return LoadSectors(edit, sector) ? 0 : 218;
    }
    case KLVHE_FIND:
        // Ctrl+F steps forward and Ctrl+A steps back through the matches, as the hex editor help
        // lists them.
        return StepMatchIn(edit, 1);
    case KLVHE_FINDAGAIN:
        return StepMatchIn(edit, -1);
    case KLVHE_WRITE:
        return WriteSector(edit);
    case KLVHE_INSERT:
    case KLVHE_DELETE:
    case KLVHE_DELETEAFTER:
        return PATCH_EXIT_INVALID; // a sector keeps its size
    default:
        return 0;
    }
}

// The next (or previous) match of the last find in another sector.
size_t NextMatch(int step) {
    // Steps cyclically from matchIndex to the first match outside the sector shown, at most
    // matches.size() steps. If every match lies in that sector, it returns to where it started.
    Desk &d = *g_desk;
    size_t i = d.matchIndex;
    for (size_t n = 0; n < d.matches.size(); n++) {
        // A step of -1 becomes SIZE_MAX as size_t, and the unsigned sum wraps. With 5 matches and
        // i = 0: 0 + 5 + SIZE_MAX wraps to 4, and 4 % 5 = 4, the last match.
        i = (i + d.matches.size() + static_cast<size_t>(static_cast<int64_t>(step))) %
            d.matches.size();
        if (d.matches[i] / PATCH_SECTOR_SIZE != d.sector) break;
    }
    return i;
}

// The hex editor version of StepMatch: it reloads the open editor instead of opening a new one.
uint32_t StepMatchIn(KLVHEXEDIT *edit, int step) {
    Desk &d = *g_desk;
    if (d.matches.empty()) {
        Notify("Matches", "No matches: use Find first");
        return 0;
    }
    d.matchIndex = NextMatch(step);
    const uint64_t offset = d.matches[d.matchIndex];
    if (!LoadSectors(edit, offset / PATCH_SECTOR_SIZE)) return 218;
    MarkMatch(edit, offset);
    return 0;
}

// The hex editor on a sector, the bytes of a match marked (markLength 0: none).
void ShowSector(uint64_t sector, uint64_t mark, size_t markLength) {
    Desk &d = *g_desk;
    const uint64_t sectors = d.size / PATCH_SECTOR_SIZE;
    if (sector >= sectors) {
        const std::string text = Format("Sector %llu is beyond the last sector %llu",
                                        static_cast<unsigned long long>(sector),
                                        static_cast<unsigned long long>(sectors ? sectors - 1 : 0));
        KlPrint("%s\n", text.c_str());
        Notify("Sector", text);
        return;
    }
    // While the editor is open, questions and help follow the Sectors topic.
    const Topic before = d.topic;
    d.topic = Topic::Sector;
    KLVHEXEDIT edit{};
    edit.callback = HexCallback;
    // A fixed 16 columns; MarkMatch computes the view and cursor from exactly this width.
    edit.autoColumns = 0;
    edit.columns = 16;
    snprintf(edit.f2Label, sizeof edit.f2Label, "Text");
    // Clears any bytes and items left from an earlier editor session before the first load.
    g_hex = HexSectors{};
    if (!LoadSectors(&edit, sector)) {
        Notify("Sector", "The sector cannot be read");
        d.topic = before;
        return;
    }
    // markLength 0 (Go to sector) opens the editor without a mark.
    if (markLength) MarkMatch(&edit, mark);
    KlvHexEditDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, &edit, " Sector ", HelpId(Topic::Sector),
                     KLVHE_MOVEABLE);
    d.topic = before;
}

// Parses the number as HexCallback's Go to sector does, but leaves the range check to ShowSector.
void GotoSector() {
    char text[kFieldSize];
    snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(g_desk->sector));
    // AskValue assumes buffers of kFieldSize bytes; this makes a change in size a compile error.
    static_assert(sizeof text == kFieldSize);
    if (!AskValue("Go to sector", "Sector number (0x... for hexadecimal):", text)) return;
    char *end = nullptr;
    errno = 0;
    const unsigned long long sector = strtoull(text, &end, 0);
    if (end == text || errno != 0 || *end != 0 || text[0] == '-') {
        Notify("Go to sector", Format("'%s' is no sector number", Printable(text).c_str()));
        return;
    }
    ShowSector(sector, 0, 0);
}

// ---- find -------------------------------------------------------------------------------

struct FindRun {
    // Shared by finds and patch scans: found and more are filled only by FoundMatch, and the
    // progress hooks use size and percent.
    std::vector<uint64_t> found;
    bool more = false;
    uint64_t size = 0;
    time_t shown = 0;
    // -1 is not a valid percentage, so the first progress call always writes the status line.
    int percent = -1;
};

// Called for each match found. The first match beyond kMaxMatches is not kept: it sets more and
// returns false.
bool FoundMatch(void *self, uint64_t offset) {
    auto &run = *static_cast<FindRun *>(self);
    if (run.found.size() >= kMaxMatches) {
        run.more = true;
        return false;
    }
    run.found.push_back(offset);
    return true;
}

bool FindProgress(void *self, uint64_t done) {
    auto &run = *static_cast<FindRun *>(self);
    // For example, done at three quarters of size gives 75. A size of 0 counts as 100%, so there
    // is no division by zero.
    const int percent = run.size ? static_cast<int>(done * 100 / run.size) : 100;
    // The status line is redrawn only when the whole percentage changes, not on each call.
    if (percent != run.percent) {
        run.percent = percent;
        Status(Format("Searching %d%%  (%zu found)  Esc=Stop", percent, run.found.size()));
    }
    // Returns true when the user asked to stop (Esc), which ends the find with PATCH_EXIT_ABORTED.
    return KlAbortCheck() != 0;
}

// One line per match: the sector, the offset, and 48 image bytes starting 12 before the match. At
// the image start the window begins at 0: a match at offset 5 is then the sixth byte shown. At the
// image end the window is shortened, and a failed read shows no bytes.
std::string MatchLine(uint64_t offset, size_t length) {
    uint8_t around[48] = {};
    const uint64_t from = offset >= 12 ? offset - 12 : 0;
    const size_t count = static_cast<size_t>(
        std::min<uint64_t>(sizeof around, g_desk->size > from ? g_desk->size - from : 0));
    std::string bytes = ReadAt(from, around, count) ? Shown(around, count) : "";
    (void)length;
    return Format("sector %8llu  offset %8.8llx  %s", static_cast<unsigned long long>(offset / 512),
                  static_cast<unsigned long long>(offset), bytes.c_str());
}

void ShowResults();

// Asks for a pattern (text or hex), searches the whole image, prints the first 20 matches and
// opens the results list. The newest history entry is proposed.
void Find(bool hex) {
    Desk &d = *g_desk;
    char text[kFieldSize] = "";
    KLVHISTORY *history = hex ? &d.histories.hex : &d.histories.text;
    if (history->count > 0 && history->entries[0].stamp != 0)
        snprintf(text, sizeof text, "%s", history->entries[0].text);
    if (!AskText(hex ? "Find hex" : "Find text",
                 hex ? "Bytes in hexadecimal (4D 45 4E 55):" : "Text to find:", text, sizeof text,
                 history))
        return;
    std::vector<uint8_t> pattern;
    std::string error;
    // A pattern that cannot be parsed is reported both in the output and in a box, and the last
    // find stays as it was.
    if (!PatchParsePattern(text, hex, &pattern, &error)) {
        KlPrint("Find: %s\n", error.c_str());
        Notify("Find", "Nothing searched: " + error);
        return;
    }
    FindRun run;
    run.size = d.size;
    // The abort flag is cleared before the find, so an earlier Esc cannot stop it, and after it,
    // so the Esc that stopped it does not reach the next command.
    KlAbortReset();
    int readError = 0;
    const int code =
        PatchFind(d.fd, pattern, PatchFindHooks{FoundMatch, FindProgress, &run}, &readError);
    KlAbortReset();
    Status("");
    // A hex pattern is shown as typed; a text pattern is quoted and passed through Printable.
    d.findText = hex ? Format("hex %s", text) : Format("'%s'", Printable(text).c_str());
    // The last find's state is replaced even when the find was stopped or hit a read error, so the
    // matches found up to that point can be used.
    d.matches = std::move(run.found);
    d.findLength = pattern.size();
    d.moreMatches = run.more;
    d.matchIndex = 0;
    if (code == PATCH_EXIT_READ)
        KlPrint("\nRead error while searching: %s!\n", strerror(readError));
    KlPrint("Find %s: %zu%s matches%s\n", d.findText.c_str(), d.matches.size(),
            d.moreMatches ? " (the first)" : "",
            code == PATCH_EXIT_ABORTED ? ", stopped by the user" : "");
    for (size_t i = 0; i < d.matches.size() && i < 20; i++)
        KlPrint("  %s\n", MatchLine(d.matches[i], pattern.size()).c_str());
    if (d.matches.size() > 20) KlPrint("  ... (all in Find / Results)\n");
    ShowResults();
}

// Lists the last find's matches. Enter on a match opens its sector in the hex editor, and the list
// then opens again; Close or Esc ends the loop.
void ShowResults() {
    Desk &d = *g_desk;
    if (d.matches.empty()) {
        Notify("Find", d.findText.empty() ? "No find yet" : "No matches of " + d.findText);
        return;
    }
    for (;;) {
        // Made again each time: a sector written in the hex editor shows its new bytes.
        std::vector<std::string> texts;
        for (uint64_t offset : d.matches)
            texts.push_back(MatchLine(offset, 0));
        std::vector<const char *> pointers;
        for (const std::string &t : texts)
            pointers.push_back(t.c_str());
        pointers.push_back(nullptr);
        KLVSELECTLIST *list = nullptr;
        // The list is built from the null-terminated text array; if that fails, the results are
        // simply not shown.
        if (KlvListFromTexts(pointers.data(), 0, 1, &list) != 0) return;
        // matches is not empty here, so texts.size() - 1 cannot wrap. Clamping keeps an index
        // beyond the list on the last line.
        list->current = static_cast<uint32_t>(std::min(d.matchIndex, texts.size() - 1));
        KLVLISTBOX box{};
        box.list = list;
        const Topic before = d.topic;
        d.topic = Topic::Results;
        const int16_t width = DialogWidth(76);
        // Visible rows: the match count, but at least 3 and at most the screen rows minus 8. On 25
        // rows, 1000 matches get 17 rows and 2 matches get 3.
        const int16_t rows = static_cast<int16_t>(
            std::max(3, std::min<int>(static_cast<int>(texts.size()), KlScreenRows() - 8)));
        list->visible = static_cast<uint32_t>(rows);
        // Scrolls so that the current match is on the last visible row. For example, current 30
        // with 17 rows gives top 14 and cursorRow 16.
        if (list->current >= static_cast<uint32_t>(rows))
            KlvListSetTop(list, list->current - static_cast<uint32_t>(rows) + 1);
        box.cursorRow = static_cast<int16_t>(list->current - list->top);
        KLVWIDGET entries[] = {
            Widget(0, 0, rows, width, FOCUS_PAINT, KLVC_LISTBOX, 10),
            Widget(static_cast<uint16_t>(rows + 1), 0, 1, 8, FOCUS_PAINT, KLVC_BUTTON, 2),
        };
        entries[0].listBox = &box;
        entries[1].button = {nullptr, "Close"};
        KLVPOSITION place{};
        KLVWIDGETTABLE table{2, HelpId(g_desk->topic), 100, DialogProc, &place, entries};
        const std::string title = Format("Find %s: %zu%s matches", d.findText.c_str(),
                                         d.matches.size(), d.moreMatches ? "+" : "");
        const uint32_t result = KlvWidgetDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, 0, title.c_str(),
                                                KLVWD_CENTRED, 0, &table);
        // The choice is read before the list is destroyed.
        const uint32_t chosen = list->current;
        KlvListDestroy(&list);
        d.topic = before;
        // Only 10, the list's id returned through DialogProc, opens a sector. The Close button (2)
        // and Esc end the list.
        if (result != 10 || chosen >= d.matches.size()) return;
        d.matchIndex = chosen;
        // The match becomes the current one, so Next and Previous match go on from it.
        ShowSector(d.matches[chosen] / PATCH_SECTOR_SIZE, d.matches[chosen], d.findLength);
    }
}

// Next and Previous match from the menu: one modal hex editor on the sector of the next match
// outside the sector shown last.
void StepMatch(int step) {
    Desk &d = *g_desk;
    if (d.matches.empty()) {
        Notify("Matches", "No matches: use Find first");
        return;
    }
    d.matchIndex = NextMatch(step);
    ShowSector(d.matches[d.matchIndex] / PATCH_SECTOR_SIZE, d.matches[d.matchIndex], d.findLength);
}

// ---- patches ----------------------------------------------------------------------------

struct Pending {
    // A change the scan proposes. It keeps its own copies of the old and new sector and of the
    // output line, so the list outlives the scan's calls.
    uint64_t sector;
    std::vector<uint8_t> old, now;
    std::string line;
};

// The scan's change hook. It copies PATCH_SECTOR_SIZE bytes from each pointer and never refuses a
// change.
int Collect(void *self, uint64_t sector, const uint8_t *old, const uint8_t *now, const char *line) {
    auto &pending = *static_cast<std::vector<Pending> *>(self);
    pending.push_back(Pending{sector, std::vector<uint8_t>(old, old + PATCH_SECTOR_SIZE),
                              std::vector<uint8_t>(now, now + PATCH_SECTOR_SIZE), line});
    return PATCH_EXIT_OK;
}

// The scan's progress hook. Like FindProgress, it redraws the status only when the percentage
// changes.
bool ScanProgress(void *self, uint64_t done) {
    auto &run = *static_cast<FindRun *>(self);
    const int percent = run.size ? static_cast<int>(done * 100 / run.size) : 100;
    if (percent != run.percent) {
        run.percent = percent;
        Status(Format("Scanning %d%%  Esc=Stop", percent));
    }
    return false;
}

// The old and new bytes of a change, from the start of the line where they
// first differ to the end of the line where they last differ (at most 60).
void Describe(const Pending &p, Lines &lines) {
    // The first and last differing bytes. last never drops below first, so a change of a single
    // byte shows a window around that byte.
    size_t first = 0, last = PATCH_SECTOR_SIZE - 1;
    while (first < PATCH_SECTOR_SIZE && p.old[first] == p.now[first])
        first++;
    while (last > first && p.old[last] == p.now[last])
        last--;
    size_t start = first;
    // Goes back at most 30 bytes, and stops at the start of the line in the old bytes.
    while (start > 0 && first - start < 30 && p.old[start - 1] != '\n')
        start--;
    size_t end = last + 1;
    // Goes forward to the end of the line (a newline in the old or the new bytes), but keeps the
    // window at most 60 bytes. For example, a change at 100 to 103 with no newline near gives
    // start 70 and end 130.
    while (end < PATCH_SECTOR_SIZE && end - start < 60 && p.old[end - 1] != '\n' &&
           p.now[end - 1] != '\n')
        end++;
    end = std::min(end, start + 60);
    lines.add(Format("Sector %llu at offset %8.8llx:", static_cast<unsigned long long>(p.sector),
                     static_cast<unsigned long long>(p.sector * PATCH_SECTOR_SIZE)));
    lines.add("  old: " + Shown(p.old.data() + start, end - start));
    lines.add("  new: " + Shown(p.now.data() + start, end - start));
}

// One patch: parameters, scan, preview, confirmation, writes.
template <typename Rule>
void RunPatch(Rule &rule, const char *name, const PatchSectorPatcher &patcher) {
    // Runs one patch in this order: prepare, a scan that writes nothing, a preview, confirmation,
    // then the writes. Nothing is written unless the user chooses OK.
    Desk &d = *g_desk;
    // prepare is optional; a failure ends the patch before anything is scanned.
    int code = patcher.prepare ? patcher.prepare(patcher.self) : PATCH_EXIT_OK;
    if (code != PATCH_EXIT_OK) {
        Notify(name, "Nothing was changed: see the message in the output");
        return;
    }
    std::vector<Pending> pending;
    FindRun progress;
    progress.size = d.size;
    PatchScanHooks hooks;
    // The changes and the progress line.
    struct Both {
        std::vector<Pending> *pending;
        FindRun *progress;
    } both{&pending, &progress};
    hooks.self = &both;
    // The lambdas capture nothing, so they convert to the plain function pointers the hooks hold.
    hooks.change = [](void *self, uint64_t sector, const uint8_t *old, const uint8_t *now,
                      const char *line) {
        return Collect(static_cast<Both *>(self)->pending, sector, old, now, line);
    };
    hooks.progress = [](void *self, uint64_t done) {
        ScanProgress(static_cast<Both *>(self)->progress, done);
    };
    // As in Find, a pending Esc is cleared before the scan and cleared again after it.
    KlAbortReset();
    uint32_t found = 0;
    code = PatchScan(d.fd, patcher, kDisplayName, &found, &hooks);
    KlAbortReset();
    Status("");
    if (code != PATCH_EXIT_OK) {
        Notify(name, "Nothing was changed: the scan did not end (see the output)");
        return;
    }
    if (pending.empty()) {
        KlPrint("%s: no sector to change in image '%s'\n", name, Printable(d.image).c_str());
        Notify(name, "No sector of the image would change");
        return;
    }
    Lines lines;
    lines.add(Format("%s in '%s':", name, Printable(d.image).c_str()));
    for (const Pending &p : pending)
        Describe(p, lines);
    const std::string title =
        Format("%zu sector%s would change", pending.size(), pending.size() == 1 ? "" : "s");
    if (!Confirm(title.c_str(), lines, Topic::Preview)) {
        KlPrint("%s: not applied\n", name);
        return;
    }
    uint32_t replaced = 0;
    for (const Pending &p : pending) {
        // Each sector is written with its old bytes, so the writer can undo it. On the first error
        // the loop stops; the sectors written before stay written and can be undone.
        code = d.writer->write(p.sector, p.old.data(), p.now.data());
        if (code != PATCH_EXIT_OK) break;
        KlPrint("%s", p.line.c_str());
        replaced++;
        // Esc is checked between writes, so a stop leaves whole sectors written, never half of
        // one.
        if (KlAbortCheck()) {
            KlPrint("\n%saborted by user!\n", kDisplayName);
            code = PATCH_EXIT_ABORTED;
            break;
        }
    }
    KlAbortReset();
    // sync runs even after a failure or a stop, so the sectors already written reach the image. A
    // sync error replaces only an OK code.
    const int synced = d.writer->sync();
    if (code == PATCH_EXIT_OK) code = synced;
    if (code == PATCH_EXIT_OK) {
        // The rule's own summary runs only when every sector was written and synced.
        rule.summary(replaced);
    } else {
        KlPrint("%lu of %zu sectors were written\n", static_cast<unsigned long>(replaced),
                pending.size());
        Notify(name, Format("Only %lu of %zu sectors were written: see the output",
                            static_cast<unsigned long>(replaced), pending.size()));
    }
}

// Copies the proposal into the buffer (which must hold kFieldSize bytes), asks, and remembers the
// answer.
bool Ask(const char *title, const char *label, char *buffer, KLVHISTORY *history,
         const char *proposal) {
    snprintf(buffer, kFieldSize, "%s", proposal);
    if (!AskValue(title, label, buffer)) return false;
    Remember(history, buffer);
    return true;
}

// The newest entry in use of a history, or the fallback when the history is empty.
const char *LastOr(KLVHISTORY &history, const char *fallback) {
    return history.count > 0 && history.entries[0].stamp != 0 ? history.entries[0].text : fallback;
}

// The three patches share one flow: two questions, rule setup, then RunPatch. Any command other
// than the first two is treated as the template patch.
void PatchCommand(uint32_t command) {
    Desk &d = *g_desk;
    // Refused here as well as in the menu, so no other path can start a patch on a read-only
    // image.
    if (d.readOnly) {
        Notify("Patch", "The image is read-only: patches are disabled");
        return;
    }
    char value[kFieldSize], pattern[kFieldSize];
    const char *image = d.image.c_str();
    // One pattern history for all three patches; each proposes its own default pattern rather than
    // the last one typed.
    KLVHISTORY &patterns = d.histories.pattern;
    if (command == kCmdMenuDefault) {
        const char *title = "Menu default (rovupatch)";
        if (!Ask(title, "Default menu selection 0 .. 9:", value, &d.histories.value,
                 LastOr(d.histories.value, PatchMenuDefault::kDefaultValue)) ||
            !Ask(title, "Recognition pattern of the statement:", pattern, &patterns,
                 PatchMenuDefault::kDefaultPattern))
            return;
        PatchMenuDefault rule;
        if (rule.setup(image, value, pattern) != PATCH_EXIT_OK) {
            Notify(title, "Nothing was changed: see the message in the output");
            return;
        }
        RunPatch(rule, title, rule.patcher());
    } else if (command == kCmdKeyboard) {
        const char *title = "Keyboard language (sefapatch)";
        if (!Ask(title, "Keyboard language, with optional codepage-nr:", value,
                 &d.histories.language,
                 LastOr(d.histories.language, PatchKeyboard::kDefaultLanguage)) ||
            !Ask(title, "Recognition pattern of the statement:", pattern, &patterns,
                 PatchKeyboard::kDefaultPattern))
            return;
        PatchKeyboard rule;
        if (rule.setup(image, value, pattern) != PATCH_EXIT_OK) {
            Notify(title, "Nothing was changed: see the message in the output");
            return;
        }
        RunPatch(rule, title, rule.patcher());
    } else {
        const char *title = "Template sector (tupapatch)";
        if (!Ask(title, "Replacement file:", value, &d.histories.replacement,
                 LastOr(d.histories.replacement, TUPA_DEFAULT_REPLACEMENT)) ||
            !Ask(title, "Recognition pattern at the sector start:", pattern, &patterns,
                 TUPA_DEFAULT_PATTERN))
            return;
        PatchTemplate rule;
        if (rule.setup(image, value, pattern) != PATCH_EXIT_OK) {
            Notify(title, "Nothing was changed: see the message in the output");
            return;
        }
        RunPatch(rule, title, rule.patcher());
    }
}

// Undo last change works without a question; Undo all asks first, under the Preview help topic.
// The writer prints what it puts back.
void Undo(bool all) {
    Desk &d = *g_desk;
    if (d.writer->changes().empty()) {
        Notify("Undo", "Nothing to undo");
        return;
    }
    if (all) {
        Lines lines;
        lines.add(Format("Put back all %zu sectors written in this session?",
                         d.writer->changes().size()));
        if (!Confirm("Undo all", lines, Topic::Preview)) return;
    }
    const int code = all ? d.writer->undoAll() : d.writer->undoLast();
    if (code != PATCH_EXIT_OK) Notify("Undo", "Not everything was put back: see the output");
}

// ---- menus and the desktop ---------------------------------------------------------------

KLVLISTITEM *Item(const char *text, uint32_t value, const char *description, uint8_t flags = 0,
                  uint16_t hot = 1) {
    // Each item is calloc'd. Its texts are borrowed, and all callers pass string literals.
    auto *item = static_cast<KLVLISTITEM *>(calloc(1, sizeof(KLVLISTITEM)));
    if (item == nullptr) return nullptr;
    item->text = const_cast<char *>(text);
    item->description = const_cast<char *>(description);
    item->value = value;
    // An empty text gets no hot key.
    item->hotKeyPos = text[0] ? hot : 0;
    item->flags = flags;
    return item;
}

KLVSELECTLIST *Pulldown(std::vector<KLVLISTITEM *> items) {
    KLVSELECTLIST *list = nullptr;
    const auto n = static_cast<uint32_t>(items.size());
    // Items that failed to allocate are null. Then, or when the list cannot be made, every item is
    // freed and null is returned.
    bool complete = std::all_of(items.begin(), items.end(), [](auto *i) { return i != nullptr; });
    if (!complete || KlvListCreate(n, n, n, KLVLO_ITEMS, 0, nullptr, &list) != 0) {
        for (KLVLISTITEM *item : items)
            free(item);
        return nullptr;
    }
    // The items go into the list in the order given, which is the order shown in the pulldown.
    for (KLVLISTITEM *item : items)
        list->items[list->count++] = item;
    return list;
}

bool BuildMenus(Desk &d) {
    const char *readOnly = "The image is read-only: patches are disabled";
    // On a read-only image every Patch item, Undo included, is marked unavailable, and the three
    // patches describe why.
    const uint8_t patchFlags = d.readOnly ? KLVIF_UNAVAILABLE : 0;
    d.lists = {
        Pulldown({Item("Summary", kCmdSummary, "Size, sectors and the boot records found"),
                  Item("Quit     Alt+F3", kCmdQuit, "End patchdesk")}),
        Pulldown({Item("Text...", kCmdFindText, "Find a text in the whole image"),
                  Item("Hex...", kCmdFindHex, "Find bytes given in hexadecimal"),
                  Item("Results", kCmdResults, "The matches of the last find")}),
        Pulldown(
            {Item("Menu default...", kCmdMenuDefault,
                  d.readOnly ? readOnly : "MENUDEFAULT= in config.sys (rovupatch)", patchFlags),
             Item("Keyboard language...", kCmdKeyboard,
                  d.readOnly ? readOnly : "keyb in autoexec.bat (sefapatch)", patchFlags),
             Item("Template sector...", kCmdTemplate,
                  d.readOnly ? readOnly : "Whole template sectors (tupapatch)", patchFlags),
             Item("Undo last change", kCmdUndo, "Put the last sector written back", patchFlags),
             Item("Undo all", kCmdUndoAll, "Put every sector written back", patchFlags, 6)}),
        Pulldown({Item("Go to sector...", kCmdGoto, "Look at any sector"),
                  Item("Next match", kCmdNext, "The sector of the next match"),
                  Item("Previous match", kCmdPrevious, "The sector of the previous match")}),
        Pulldown({Item("Keys", kCmdHelpKeys, "What patchdesk does and its keys"),
                  Item("About", kCmdAbout, "Version")}),
    };
    // BuildMenus fails when any pulldown could not be built; RunDesktop reports that as a lack of
    // memory.
    for (KLVSELECTLIST *list : d.lists)
        if (list == nullptr) return false;
    static const char *const names[] = {"Image", "Find", "Patch", "Sector", "Help"};
    static const char *const descriptions[] = {"Summary, quit", "Find a text or bytes",
                                               "Patch, undo", "Look at sectors", "Help"};
    d.headings.clear();
    // Each heading's key is the first letter of its name, which is the same letter AltHeading
    // returns.
    for (size_t i = 0; i < d.lists.size(); i++)
        d.headings.push_back(KLVMENUHEADING{0,
                                            {},
                                            static_cast<uint8_t>(names[i][0]),
                                            const_cast<char *>(descriptions[i]),
                                            const_cast<char *>(names[i]),
                                            d.lists[i]});
    d.bar.count = static_cast<uint32_t>(d.headings.size());
    for (size_t i = 0; i < d.headings.size(); i++) {
        // The bar keeps pointers into headings, which is not changed again after this loop.
        d.bar.headings[i] = &d.headings[i];
        d.barLine += names[i];
        d.barLine += "  ";
    }
    d.bar.text = "patchdesk 1.00";
    return true;
}

void RunMenu(uint8_t selectKey) {
    // selectKey 0 (F10) shows the bar without opening a pulldown; a heading letter opens that
    // heading's pulldown.
    const uint32_t flags = selectKey == 0 ? KLVMB_MAIN | KLVMB_NOOPEN : KLVMB_MAIN;
    KlvMenuBar(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, selectKey, 0, flags, &g_desk->bar);
}

void Command(uint32_t command) {
    Desk &d = *g_desk;
    switch (command) {
    case kCmdSummary:
        PrintSummary();
        break;
    case kCmdQuit:
        d.done = true;
        break;
    case kCmdFindText:
    case kCmdFindHex:
        Find(command == kCmdFindHex);
        break;
    case kCmdResults:
        ShowResults();
        break;
    case kCmdMenuDefault:
    case kCmdKeyboard:
    case kCmdTemplate:
        PatchCommand(command);
        break;
    case kCmdUndo:
    case kCmdUndoAll:
        // Undo needs the writer's changes, and on a read-only image nothing was ever written.
        if (d.readOnly)
            Notify("Undo", "The image is read-only: nothing was written");
        else
            Undo(command == kCmdUndoAll);
        break;
    case kCmdGoto:
        GotoSector();
        break;
    case kCmdNext:
    case kCmdPrevious:
        StepMatch(command == kCmdNext ? 1 : -1);
        break;
    case kCmdHelpKeys:
        ShowHelp(Topic::Desktop);
        break;
    case kCmdAbout: {
        Lines lines;
        lines.add(Format("%s%s %s", kDisplayName, kVersion, PatchNoticeLine));
        lines.add(kDescription);
        ShowText("About patchdesk", lines, Topic::Text);
        break;
    }
    default:
        break;
    }
}

// Alt+letter opens the heading of that letter.
uint8_t AltHeading(uint32_t key) {
    // Maps the Alt key codes to the first letters of the headings Image, Find, Patch, Sector and
    // Help. Other keys give 0, which both window procedures take as "not a menu key".
    static const struct {
        uint32_t key;
        uint8_t heading;
    } keys[] = {{279, 'I'}, {289, 'F'}, {281, 'P'}, {287, 'S'}, {291, 'H'}};
    for (const auto &k : keys)
        if (k.key == key) return k.heading;
    return 0;
}

// The desktop's procedure: menu commands, help, and the global keys. Everything else goes to the
// default window procedure.
uint32_t DeskProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    switch (message) {
    case WM_COMMAND:
        // Only commands that come from the menu bar run.
        if (mp2 == KLVCMD_MENU) Command(static_cast<uint32_t>(mp1));
        return 0;
    case WM_HELP:
        ShowHelp(Topic::Desktop);
        return 0;
    case WM_CHAR: {
        const uint32_t key = static_cast<uint32_t>(mp2);
        if (key == KLVK_F10 || key == KLVK_MENU) {
            RunMenu(0);
            return 0;
        }
        if (key == KLVK_F1) {
            ShowHelp(Topic::Desktop);
            return 0;
        }
        // Alt+F3 only sets done; the message loop ends after this dispatch.
        if (key == KLVK_ALT_F3) {
            g_desk->done = true;
            return 0;
        }
        if (uint8_t heading = AltHeading(key)) {
            RunMenu(heading);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return KlvDefWindowProc(window, message, mp1, mp2);
}

// The scroll buffer hands keys it does not use to the desktop.
uint32_t ViewProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    // The scroll buffer has the focus, so the global keys arrive here first and are passed on to
    // DeskProc. Scrolling keys stay with the default procedure.
    if (message == WM_CHAR) {
        const uint32_t key = static_cast<uint32_t>(mp2);
        if (key == KLVK_F10 || key == KLVK_MENU || key == KLVK_F1 || key == KLVK_ALT_F3 ||
            AltHeading(key) != 0)
            return DeskProc(KLVHWND_DESKTOP, message, mp1, mp2);
    }
    return KlvDefWindowProc(window, message, mp1, mp2);
}

// Builds the menus and histories, starts the desktop with its bar and scroll buffer, prints the
// summary, and dispatches messages until the user quits.
int RunDesktop(Desk &d) {
    // Menus and histories come first, so a lack of memory is reported before the screen is taken
    // over.
    if (!BuildMenus(d) || !d.histories.create()) {
        KlPrint("\nNot enough memory for the desktop!\n");
        return PATCH_EXIT_MEMORY;
    }
    KLVWINDOW deskData{};
    KlvSetupWindowData(0, 0, KlScreenRows(), KlScreenColumns(), KLV_DESKTOP_STYLE | FOOTRBORDER,
                       HelpId(Topic::Desktop), ' ', ' ', 0, 0, 0, 0, 85, 86, nullptr,
                       "F1=Help  F10=Menu  Alt+I/F/P/S/H=Menus  Alt+F3=End", &deskData);
    const KLVHANDLE desktop = KlvInitDesktop(&deskData, DeskProc);
    if (desktop == 0) {
        KlPrint("\nThe desktop could not be started!\n");
        return 206;
    }
    // The control classes and help sections must exist before any dialog or F1 can use them.
    KlvSetupControlClasses();
    KlvRegisterHelp(kHelpBase, "patchdesk help", kHelp);
    // The library's own hex editor help stays if it is already registered; only when none is found
    // is this program's text registered.
    if (KlvFindHelp(KLV_HEXEDIT_KEYS_HELP) == nullptr)
        KlvRegisterHelp(KLV_HELP_HEXEDIT_BASE, "Hex Editor help", kHexEditorHelp);
    const KLVWINDOW *data = KlvQueryWindowData(desktop);
    // Client rectangles are inclusive: left 0 and right 79 give a width of 80.
    const auto width = static_cast<int16_t>(data->client.right - data->client.left + 1);
    const auto height = static_cast<int16_t>(data->client.bottom - data->client.top + 1);
    d.barText.text = d.barLine.c_str();
    KLVWINDOW bar{};
    // Row 0 of the client area holds the static menu line; the scroll buffer takes the rows below
    // it.
    KlvSetupWindowData(0, 0, 1, width, VISIBLE | HFOLLOW_ALL, 0, ' ', ' ', 179, 0, 0, 0, 0, 0,
                       nullptr, nullptr, &bar);
    bar.control = &d.barText;
    KlvCreateWindow(desktop, KLVC_STATICLINE, desktop, KLVHWND_TOP, &bar, nullptr);
    KLVWINDOW view{};
    KlvSetupWindowData(1, 0, static_cast<int16_t>(height - 1), width,
                       VISIBLE | HFOLLOW_ALL | VFOLLOW_ALL, HelpId(Topic::Desktop), ' ', ' ', 0, 0,
                       0, 0, 0, 0, nullptr, nullptr, &view);
    // The scroll buffer is the output window of KlPrint; rc stays 0 only when it opened.
    uint32_t rc = KlvOpenScrollBuffer(desktop, desktop, &view, ViewProc, 2000, 0, &d.view);
    if (rc == 0) {
        KlvInvalidateAll();
        KlvSetFocus(d.view);
        KlPrint("%s%s%s %s\n", KL_COL(0x0B), kDisplayName, KL_RESET, kVersion);
        PrintSummary();
        KLVQMSG message;
        // Runs until done is set or KlvGetMsg returns false.
        while (!d.done && KlvGetMsg(&message))
            KlvDispatchMsg(&message);
    }
    // The desktop is ended on both paths once it was started.
    KlvTerminateDesktop();
    if (rc != 0) {
        KlPrint("\nThe desktop could not be started (%u)!\n", rc);
        return static_cast<int>(rc);
    }
    return PATCH_EXIT_OK;
}

// The text of a file option (-j:FILE, -u:FILE), or null with a message.
const char *FileOption(int c, bool *bad) {
    // Returns nullptr without an error when the option was not given. An option given without a
    // file name prints a message and sets bad.
    const KloOption *option = KloFindOption(KLO_FIRST, c);
    if (option == nullptr) return nullptr;
    if (option->type == KLO_STRING && option->value.text[0] != 0) return option->value.text;
    KlPrint("\nOption -%c needs a file name: -%c:FILE!\n", c, c);
    *bad = true;
    return nullptr;
}

// Runs one image session: it checks the options, rolls back if -u was given, opens and measures
// the image, starts the writer and the journal, runs the desktop, then tears everything down.
int Run(const char *imageName) {
    bool bad = false;
    const char *journal = FileOption('j', &bad);
    // Both options are read before bad is checked, so each missing file name gets its own message.
    const char *rollback = FileOption('u', &bad);
    if (bad) return PATCH_EXIT_INVALID;
    if (journal && rollback) {
        KlPrint("\nOptions -j and -u cannot be used together!\n");
        return PATCH_EXIT_INVALID;
    }
    // A rollback ends the program here; no desktop is started.
    if (rollback) return PatchRollback(rollback, imageName);

    Desk desk;
    desk.image = imageName;
    int code = PatchOpenImage(imageName, true, &desk.fd, &desk.readOnly);
    if (code != PATCH_EXIT_OK) return code;
    int error = 0;
    desk.size = PatchImageSize(desk.fd, &error);
    // PatchImageSize gives 0 both for an empty image and on error; error tells the two apart.
    if (desk.size == 0) {
        if (error)
            KlPrint("\nImagefile '%s' cannot be measured: %s!\n", imageName, strerror(error));
        else
            KlPrint("\nImagefile '%s' is empty, there is nothing to patch!\n", imageName);
        close(desk.fd);
        return PATCH_EXIT_INVALID;
    }
    desk.writer = std::make_unique<PatchWriter>(desk.fd, imageName, desk.size);
    if (journal) {
        // A journal is refused on a read-only image, since nothing could be written into it.
        if (desk.readOnly) {
            KlPrint("\nImagefile '%s' is read-only, a journal is of no use!\n", imageName);
            close(desk.fd);
            return PATCH_EXIT_INVALID;
        }
        code = desk.writer->openJournal(journal);
        if (code != PATCH_EXIT_OK) {
            close(desk.fd);
            return code;
        }
        desk.journal = journal;
    }
    // g_desk is set only for the time RunDesktop runs.
    g_desk = &desk;
    code = RunDesktop(desk);
    g_desk = nullptr;
    for (KLVSELECTLIST *&list : desk.lists)
        KlvListDestroy(&list);
    desk.histories.free();
    const size_t changes = desk.writer->changes().size();
    // The writer is released before the image is closed.
    desk.writer.reset();
    // PatchCloseImage is told whether any sector was written. Its result replaces the code only
    // when the session itself ended OK.
    const int closed = PatchCloseImage(desk.fd, imageName, changes > 0);
    if (code == PATCH_EXIT_OK) code = closed;
    KlPrint("%s: %zu sector%s of image '%s' changed in this session\n", "patchdesk", changes,
            changes == 1 ? "" : "s", Printable(imageName).c_str());
    return code;
}

// Without an image on the command line: asked for on a desktop of its own.
std::string AskImage() {
    // A desktop of its own only for the file dialog, ended before Run starts the real one. It
    // returns "" when the desktop fails or the dialog does not return 1.
    if (KlvInitDesktop(nullptr, nullptr) == 0) return "";
    KlvSetupControlClasses();
    char path[KLVFD_PATH_SIZE] = "";
    const int32_t chosen = KlvFileOpenDialog(nullptr, nullptr, nullptr, 0, nullptr,
                                             " patchdesk: open an image ", path, sizeof path);
    KlvFileDialogsEnd();
    KlvTerminateDesktop();
    return chosen == 1 ? path : "";
}

// Codes 226 and 227 get their own messages; every other parse failure is reported as a lack of
// memory.
void ReportParseError(int code) {
    if (code == 226)
        KlPrint("\nInvalid option: the option character is not allowed!\n");
    else if (code == 227)
        KlPrint("\nToo many arguments: at most one image is allowed!\n");
    else
        KlPrint("\nNot enough memory to parse the command line!\n");
}

} // namespace

// The program's entry: it parses the options, optionally opens the log, then shows the usage, runs
// the image given, or asks for one.
int PatchDeskMain(int argc, char **argv) {
    const char *programName = argc > 0 && argv[0] ? argv[0] : "patchdesk";
    int exitCode = PATCH_EXIT_OK;
    // Tracing is set up before the arguments are parsed and gets argc and argv by address.
    KlTraceInit(&argc, &argv, "PATCHDESKTRACE", "Desk");
    KL_TRACE(10, "Executable name: '%s'\n", programName);
    const int parsed = KloParseArgv(argc, argv, programName, 1, nullptr);
    KL_TRACE_STATEMENT(10, KloDumpLevels(1));
    // KlInitialize runs before any KlPrint, including the parse error messages.
    KlInitialize(0);
    if (parsed != KLO_OK) {
        ReportParseError(parsed);
        exitCode = parsed;
    } else {
        if (KloOptionOn(KLO_FIRST, 'l'))
            KlLogOpen(KloOptionText(KLO_FIRST, 'l', "Patchdesk Logfile", "patchdesk"), 1);
        const int count = KloArgumentCount(KLO_FIRST);
        // Argument 1 is the image, so a count of 2 means exactly one was given; more than that
        // prints the usage and fails.
        if (KloOptionOn(KLO_FIRST, '?') || count > 2) {
            KlPrint("\n%s%s %s\n%s\n\nUsage: %s", kDisplayName, kVersion, PatchNoticeLine,
                    kDescription, programName);
            KlPrintLines(kUsage);
            if (count > 2) exitCode = PATCH_EXIT_INVALID;
        } else if (count == 2) {
            exitCode = Run(KloArgument(KLO_FIRST, 1));
        } else if (KloOptionOn(KLO_FIRST, 'u')) {
            KlPrint("\nOption -u needs the image to roll back: -u:JOURNAL IMAGE!\n");
            exitCode = PATCH_EXIT_INVALID;
        } else {
            const std::string image = AskImage();
            if (image.empty()) {
                KlPrint("\nNo image was chosen.\n");
                exitCode = PATCH_EXIT_NOT_FOUND;
            } else {
                exitCode = Run(image.c_str());
            }
        }
    }
    // Levels are popped and the library ended on every path, after the exit code is set.
    KloPopLevels(1);
    KL_TRACE_RETURN(10, "main", static_cast<uint32_t>(exitCode));
    KlTerminate();
    return exitCode;
}
