// The help system: the registry of help sections, the help viewer that F1
// opens, the full-screen text view, and the start and end of the dialogs
// module.
#include "dialogs/klvfiledlg.h"
#include "dialogs/klvhelp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "args/klo.h"
#include "console/klinput.h"
#include "dialogs/klvbutton.h"
#include "dialogs/klvcontrols.h"
#include "dialogs/klvmsgbox.h"
#include "fsutil/klcommand.h"
#include "fsutil/klvolume.h"
#include "output/klprint.h"
#include "output/klprompt.h"
#include "windows/klvclass.h"
#include "windows/klvtext.h"

namespace {

// ---- registry ---------------------------------------------------------------------------

struct Registry {
    // Grown with realloc, so any pointer KlvFindHelp returned becomes stale after a later
    // registration that grows the array, and after KlvFreeHelp.
    KLVHELPENTRY *entries = nullptr;
    // Entries allocated; those past used are zero-filled when the array grows.
    uint32_t allocated = 0;
    // Entries filled: each section takes one entry for itself plus one for each of its '#' lines.
    uint32_t used = 0;
    std::vector<uint32_t> bases; // base ids of the sections registered
};

// A function-local static, so the registry is built on first use.
Registry &TheRegistry() {
    static Registry registry;
    return registry;
}

// Both 0 and KLV_HELP_NONE mean no help, so every public entry point refuses either one.
bool NoHelp(uint32_t helpId) {
    return helpId == 0 || helpId == KLV_HELP_NONE;
}

// A null text gives an empty title. Otherwise the title keeps the length KlvTextCut returns for a
// limit of KLV_HELP_TITLE_SIZE - 1, which leaves room for the terminator.
void CopyTitle(char (&title)[KLV_HELP_TITLE_SIZE], const char *text) {
    title[0] = 0;
    if (text == nullptr) return;
    const size_t length = strlen(text);
    const size_t kept = KlvTextCut(text, length, KLV_HELP_TITLE_SIZE - 1);
    memcpy(title, text, kept);
    title[kept] = 0;
}

// The item number after the '#': decimal, or hexadecimal with a 0x prefix;
// reading stops at the first character that does not belong to it.
uint32_t ItemNumber(const char *line) {
    // Skips the '#'. For example, "#12 Keys" gives 12 and "#0x1A Disk" gives 26, because reading
    // stops at the blank before the title.
    const char *p = line + 1;
    uint32_t value = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (p += 2;; p++) {
            const char c = *p;
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            // Unsigned arithmetic, so a number too long for 32 bits wraps rather than failing.
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        return value;
    }
    for (; *p >= '0' && *p <= '9'; p++)
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    return value;
}

// ---- help viewer -----------------------------------------------------------------------

bool DesktopExists() {
    // Help can only be shown once the windowing system has windows and a desktop; otherwise the
    // callers return 0 without showing anything.
    return KlvAnchor.firstWindow != 0 && KlvIsWindow(KLVHWND_DESKTOP) != 0;
}

// Controls are created here, so the control classes are set up on first use if the button class
// has no painter yet.
void EnsureClasses() {
    if (KlvClassPainter(KLVC_BUTTON) == nullptr) KlvSetupControlClasses();
}

// Window coordinates are 16-bit, so larger values are clamped rather than cut: 40000 becomes
// 32767.
int16_t S16(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

constexpr uint32_t kViewerFrameStyle = VISIBLE | DISABLED | SAVEBITS | MOVEABLE | SHADOW | SYNCPAINT;
constexpr uint32_t kTextFrameStyle = VISIBLE | DISABLED | SAVEBITS | MOVEABLE | SYNCPAINT | CLOSEMARK;
constexpr uint32_t kViewerTextStyle = TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES |
                                      VISIBLE | HFOLLOW_ALL | VFOLLOW_ALL | SYNCPAINT | CLOSEMARK;
// Used both as the frame's dialog focus id and as the text view's window id, so the modal dialog
// gives the viewer the focus.
constexpr uint16_t kViewerId = 0xFF01;
constexpr uint16_t kTextViewId = 0xFF50;

const char *const kNotFoundLines[] = {
    "",
    " The requested help item could not be found.",
    "",
    " The program asked for help that is not part of its help texts.",
    " Please report this to the support contact of the program, together",
    " with the help id below, so that the missing text can be added.",
    "",
};

// The viewer's frame fills its client before the viewer paints over it, so
// that no cell stays unpainted when the viewer is sized below its borders
// and paints nothing.
uint32_t ViewerFrameProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    // The fill happens before the default dialog procedure handles the paint.
    if (message == WM_PAINT)
        KlvWinFill(window, static_cast<uint16_t>(' ' | KlvSchemeAttribute(KLVCI_CLIENT) << 8));
    return KlvDefDlgProc(window, message, mp1, mp2);
}

// Runs a modal frame on the desktop at the place given (relative to the
// desktop's client area) with one text viewer that fills it.
uint32_t RunViewer(int row, int column, int height, int width, uint32_t frameStyle,
                   uint32_t frameHelp, uint16_t id, uint32_t textHelp, const std::string &title,
                   const char *const *lines, uint32_t top) {
    // The text view record and the window data live on this stack frame, so they stay valid only
    // because KlvDlgBox runs the dialog modally and returns before they go out of scope.
    EnsureClasses();
    KLVWINDOW frameData{};
    KlvSetupWindowData(S16(row), S16(column), S16(height), S16(width), frameStyle, frameHelp, ' ',
                       ' ', 0, 0, 0, 0, 0, 0, "", nullptr, &frameData);
    frameData.dlgFocusId = id;
    const KLVHANDLE frame =
        KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, KLVHWND_DESKTOP, 0, &frameData, nullptr);
    if (frame == 0) return KLVE_MEMORY;
    // Starts at line top, so an item opens on its own '#' line within the whole section.
    KLVTEXTVIEW view{top, 0, KLVTV_LIMIT_UNKNOWN, -1, lines};
    KLVWINDOW textData{};
    KlvSetupWindowData(0, 0, S16(height), S16(width), kViewerTextStyle, textHelp, ' ', ' ', 0, 0, 0,
                       0, 0, 0, title.c_str(), KLV_BOX_FOOTER, &textData);
    textData.control = &view;
    const KLVHANDLE text =
        KlvCreateWindow(frame, KLVC_TEXTVIEW, frame, 0, &textData, KlvDefWindowProc);
    // Creating the text view failed, so the empty frame is destroyed to avoid leaving it on the
    // desktop.
    if (text == 0) {
        KlvDestroyWindow(frame);
        return KLVE_MEMORY;
    }
    KlvSetWindowUShort(text, KLVW_ID, id);
    // The result is whatever the modal dialog returns.
    return KlvDlgBox(KLVHWND_DESKTOP, 0, ViewerFrameProc, frame, 0);
}

uint32_t ShowViewer(KLVHANDLE focus, uint32_t helpId) {
    // Checked before any lookup so no viewer opens for an empty id or a missing desktop.
    if (NoHelp(helpId) || !DesktopExists()) return 0;

    // Title and text.
    std::string title = " Help item: ";
    const char *const *lines = nullptr;
    uint32_t top = 0;
    // Holds the lines of the not-found page; it and idLine must outlive RunViewer, which only
    // keeps pointers to them.
    std::vector<const char *> notFound;
    char idLine[80];
    // Looked up before the system check because the not-found branch needs it as well.
    const KLVHELPENTRY *entry = KlvFindHelp(helpId);
    if (helpId == KLV_HELP_SYSTEM) {
        title += KLV_HELP_SYSTEM_TITLE;
        lines = KlvSystemHelpLines;
    } else if (entry != nullptr) {
        title += entry->title;
        lines = entry->lines;
        // The item's line index within its section, so the view scrolls to the item.
        top = entry->line;
    } else {
        title += "not found";
        notFound.assign(std::begin(kNotFoundLines), std::end(kNotFoundLines));
        snprintf(idLine, sizeof idLine, " The requested help-id is: 0x%8.8lx = %lu",
                 static_cast<unsigned long>(helpId), static_cast<unsigned long>(helpId));
        notFound.push_back(idLine);
        // The text view reads lines up to a null pointer, so the vector is terminated before
        // data() is handed over.
        notFound.push_back(nullptr);
        lines = notFound.data();
    }
    title += " ";

    // The help F1 shows next: the owner's (the dialog of the control), then
    // the windowing system's own, then nothing.
    KLVWINDOW *focusData = nullptr;
    // An invalid focus handle is treated as no focus, so the owner lookup below is skipped.
    if (KlvValidateHandle(focus, &focusData) == nullptr) focus = 0;
    const KLVHANDLE owner = focus != 0 ? KlvQueryWindow(focus, KLVQW_OWNER) : 0;
    KLVWINDOW *ownerData = owner != 0 ? KlvQueryWindowData(owner) : nullptr;
    // The help id given to the text view, which F1 inside the viewer shows next. Inside the system
    // help it is none, which ends the chain. Otherwise it is the owner dialog's help unless that
    // is empty or the same item being shown.
    uint32_t next = KLV_HELP_SYSTEM;
    if (helpId == KLV_HELP_SYSTEM) {
        next = KLV_HELP_NONE;
    } else if (ownerData != nullptr && !NoHelp(ownerData->helpId) &&
               ownerData->helpId != helpId) {
        next = ownerData->helpId;
    }

    // Place: near the dialog that asked, else the top left corner.
    KLVWINDOW *desk = KlvQueryWindowData(KLVHWND_DESKTOP);
    // Without desktop data there is no area to place the viewer in, so nothing is shown.
    if (desk == nullptr) return 0;
    const KLVRECT area = desk->client;
    int column = area.left, row = area.top;
    if (ownerData != nullptr) {
        const KLVRECT &c = ownerData->client;
        // The owner's corner is used when it sits near the top left, or when a 78-by-22 box fits
        // to its right and below.
        if ((c.left < 10 && c.top < 5) ||
            (c.left <= area.right - 78 && c.top <= area.bottom - 22)) {
            column = c.left;
            row = c.top;
        }
    }
    // The viewer is shifted two columns right and one row down from the chosen corner. For
    // example, with a desktop client of 0..79 by 0..24 and an owner at left 5, top 3, the corner
    // becomes column 7, row 4.
    column = std::clamp<int>(column + 2, area.left, area.right);
    row = std::clamp<int>(row + 1, area.top, area.bottom);
    // The width is 76 when it fits; otherwise it is what remains. In the example, 7 + 76 is not
    // below 79, so the width is 72.
    const int width = column + 76 < area.right ? 76 : std::max(area.right - column, 1);
    int height = area.bottom - row;
    // The height is the rows below the corner; on tall desktops 4 rows are left free. In the
    // example, 24 - 4 gives 20, which is kept, and the height is never below 3.
    if (height > 25) height -= 4;
    height = std::max(height, 3);
    // A small screen: the viewer keeps inside the desktop.
    if (row + height - 1 > area.bottom) row = std::max<int>(area.top, area.bottom - height + 1);
    if (column + width - 1 > area.right) column = std::max<int>(area.left, area.right - width + 1);

    // RunViewer takes a place relative to the desktop's client area, so the area's origin is
    // subtracted.
    return RunViewer(row - area.top, column - area.left, height, width, kViewerFrameStyle,
                     KLV_HELP_SYSTEM, kViewerId, next, title, lines, top);
}

// ---- module state ------------------------------------------------------------------------

struct Module {
    // Set by KlvInitDialogs and cleared by KlvTermDialogs, so handlers are installed and restored
    // only once however often init is called.
    bool active = false;
    bool raisedHardErrors = false;
    // The handlers in place before this module installed its own; they are put back at the end.
    KLVHELPHANDLER previousHelp = nullptr;
    KlPromptBoxHandler previousBox = nullptr;
};

Module &TheModule() {
    static Module module;
    return module;
}

// Prints lines from `from` up to the null terminator or end, whichever comes first. Runs of empty
// lines are collapsed to one.
void PrintRun(const char *const *from, const char *const *end) {
    bool lastEmpty = false;
    for (const char *const *line = from; *line != nullptr && line != end; ++line) {
        const bool empty = (*line)[0] == 0;
        if (!(empty && lastEmpty)) KlPrint("%s\n", *line);
        lastEmpty = empty;
    }
}

} // namespace

uint32_t KlvRegisterHelp(uint32_t baseId, const char *title, const char *const *lines) {
    // A null line array cannot be scanned, so it is refused; title may be null.
    if (lines == nullptr) return KLVE_REFUSED;
    Registry &r = TheRegistry();
    // A section registered again: the first registration stands.
    if (std::find(r.bases.begin(), r.bases.end(), baseId) != r.bases.end()) return KLV_OK;
    uint32_t items = 0;
    for (const char *const *line = lines; *line != nullptr; ++line)
        if ((*line)[0] == '#') items++;
    // One entry for the section plus one per '#' line. The sum is done in 64 bits so it cannot
    // wrap before the limit check.
    const uint64_t needed = static_cast<uint64_t>(r.used) + items + 1;
    if (needed > UINT32_MAX / 2) return KLVE_MEMORY;
    if (needed > r.allocated) {
        auto *grown = static_cast<KLVHELPENTRY *>(
            realloc(r.entries, static_cast<size_t>(needed) * sizeof(KLVHELPENTRY)));
        if (grown == nullptr) return KLVE_MEMORY;
        // Only the newly added entries are cleared; those already in use keep their contents.
        memset(grown + r.allocated, 0, (needed - r.allocated) * sizeof(KLVHELPENTRY));
        r.entries = grown;
        r.allocated = static_cast<uint32_t>(needed);
    }
    try {
        // Recorded before the entries are filled. If this push fails, the grown array stays but
        // used is unchanged, so nothing is half registered.
        r.bases.push_back(baseId);
    } catch (...) {
        return KLVE_MEMORY;
    }
    KLVHELPENTRY &section = r.entries[r.used++];
    section.helpId = baseId;
    section.line = 0;
    section.inUse = 1;
    section.lines = lines;
    CopyTitle(section.title, title);
    uint32_t index = 0;
    // index counts every line, so each item's line is its position in the whole section.
    for (const char *const *line = lines; *line != nullptr; ++line, ++index) {
        if ((*line)[0] != '#') continue;
        KLVHELPENTRY &item = r.entries[r.used++];
        item.helpId = baseId + ItemNumber(*line);
        item.line = index;
        item.inUse = 1;
        item.lines = lines;
        // The item title is whatever follows the first blank; a line with no blank gets an empty
        // title.
        const char *blank = strchr(*line, ' ');
        CopyTitle(item.title, blank != nullptr ? blank + 1 : "");
    }
    return KLV_OK;
}

void KlvFreeHelp(void) {
    Registry &r = TheRegistry();
    // Pointers to entries handed out earlier become invalid here. Clearing bases lets every
    // section be registered again.
    free(r.entries);
    r.entries = nullptr;
    r.allocated = 0;
    r.used = 0;
    r.bases.clear();
}

uint32_t KlvHelpEntryCount(void) {
    return TheRegistry().used;
}

const KLVHELPENTRY *KlvFindHelp(uint32_t helpId) {
    if (NoHelp(helpId)) return nullptr;
    const Registry &r = TheRegistry();
    // A linear search in registration order, so the earliest entry with a matching id wins.
    for (uint32_t i = 0; i < r.used; i++)
        if (r.entries[i].helpId == helpId) return &r.entries[i];
    return nullptr;
}

const char *const *KlvHelpItemLines(uint32_t helpId) {
    if (NoHelp(helpId)) return nullptr;
    // The system help is not in the registry, so it is answered directly.
    if (helpId == KLV_HELP_SYSTEM) return KlvSystemHelpLines;
    const KLVHELPENTRY *entry = KlvFindHelp(helpId);
    // Points at the item's own line inside the section, not at the section's start.
    return entry != nullptr ? entry->lines + entry->line : nullptr;
}

uint32_t KlvPrintHelp(uint32_t helpId, int32_t whole) {
    const char *const *from = KlvHelpItemLines(helpId);
    if (from == nullptr) return KLVE_REFUSED;
    // In whole mode the entire section is printed from its first line. The system help has no
    // entry, so it prints from its own lines.
    if (whole) {
        const KLVHELPENTRY *entry = KlvFindHelp(helpId);
        PrintRun(entry != nullptr ? entry->lines : from, nullptr);
        return KLV_OK;
    }
    // The item: its own line, then up to the next item line.
    const char *const *end = from + 1;
    // The scan stops at the next '#' line or at the terminator, so a trailing "#999" line in a
    // section ends the print of the item before it.
    while (*end != nullptr && (*end)[0] != '#')
        ++end;
    PrintRun(from, end);
    return KLV_OK;
}

uint32_t KlvShowHelp(uint32_t helpId) {
    if (NoHelp(helpId) || !DesktopExists()) return 0;
    // The focused window decides where the viewer appears and which help F1 offers next.
    const uint32_t result = ShowViewer(KlvQueryFocus(), helpId);
    KlAbortReset();
    return result;
}

// The window is only checked for existence. The viewer always covers the desktop's size and runs
// on the desktop.
uint32_t KlvViewText(KLVHANDLE window, uint32_t helpId, uint32_t topLine, const char *title,
                     const char *const *lines) {
    if (!DesktopExists() || !KlvIsWindow(window)) return KLVE_HANDLE;
    KLVRECT size{};
    KlvQueryWindowSize(KLVHWND_DESKTOP, 0, &size);
    // The frame's help is the text view base; the view's own help falls back to that base when
    // helpId is empty.
    const uint32_t result = RunViewer(
        0, 0, size.bottom, size.right, kTextFrameStyle, KLV_HELP_TEXTVIEW_BASE, kTextViewId,
        NoHelp(helpId) ? KLV_HELP_TEXTVIEW_BASE : helpId, title != nullptr ? title : "", lines,
        topLine);
    KlAbortReset();
    return result;
}

// Installed as the help handler. The viewer's result is dropped and 0 is always returned.
uint32_t klvdlg::HelpViewer(KLVHANDLE window, uint32_t helpId) {
    ShowViewer(window, helpId);
    return 0;
}

uint32_t KlvInitDialogs(void) {
    // KlvStandardHelp ends with an entry whose lines are null. Registration results are ignored,
    // and duplicates are skipped on repeated calls.
    for (const KLVHELPSECTION *s = KlvStandardHelp; s->lines != nullptr; ++s)
        KlvRegisterHelp(s->baseId, s->title, s->lines);
    // The question before an external command answers F1 with its own text.
    KlvRegisterHelp(KL_COMMAND_HELP_ID, KlCommandHelpTitle, KlCommandHelpLines);
    Module &m = TheModule();
    if (!m.active) {
        m.active = true;
        // Each setter returns the handler it replaces, which is kept for KlvTermDialogs.
        m.previousHelp = KlvSetHelpHandler(klvdlg::HelpViewer);
        m.previousBox = KlSetPromptBoxHandler(klvdlg::PromptBox);
        // While the windows run, hard errors of the system are reported as
        // failures, not shown; -F- keeps them shown. The end lowers exactly
        // what the start raised.
        const bool shown = KloFindOption(KLO_FIRST, 'F') != nullptr && !KloOptionOn(KLO_FIRST, 'F');
        m.raisedHardErrors = !shown;
        if (m.raisedHardErrors) KlHardErrorsOff(1);
    }
    // Returns 1 whether this call or an earlier one did the set-up.
    return 1;
}

void KlvTermDialogs(void) {
    // The file dialogs' volume list goes with the dialogs module.
    KlvFileDialogsEnd();
    Module &m = TheModule();
    // Without an earlier init there is nothing to restore, although the file dialogs' end above
    // still runs.
    if (!m.active) return;
    KLVHELPHANDLER help = KlvSetHelpHandler(nullptr);
    // The previous handler is restored only if ours is still installed. If another handler
    // replaced ours since, that one is put back instead.
    KlvSetHelpHandler(help == klvdlg::HelpViewer ? m.previousHelp : help);
    KlPromptBoxHandler box = KlSetPromptBoxHandler(nullptr);
    KlSetPromptBoxHandler(box == klvdlg::PromptBox ? m.previousBox : box);
    if (m.raisedHardErrors) KlHardErrorsOff(0);
    // Resets every field so a later KlvInitDialogs installs the handlers again.
    m = Module{};
}
