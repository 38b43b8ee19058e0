// The file dialog: its windows, the chain of messages that fills the lists,
// the keys and notifications of its controls, the volume cache and the
// remembered directories, and the three wrappers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "args/klo.h"
#include "dialogs/klvbutton.h"
#include "dialogs/klvcontrols.h"
#include "dialogs/klventry.h"
#include "dialogs/klvfiledlg.h"
#include "dialogs/klvmenu.h"
#include "fsutil/klpath.h"
#include "fsutil/klvolume.h"
#include "fsutil/klwalk.h"
#include "output/kldump.h"
#include "windows/klvclass.h"
#include "windows/klvscroll.h"

namespace {

// A directory or volume text containing this mark counts as unreadable: NewPath then replaces the
// directory with KLVFD_NOT_READY, and highlighting a volume whose text holds it sets the directory
// to the mark itself.
constexpr char kNotReadyMark[] = "-not-ready-";
// Indexed by Kind; used as the frame title whenever the caller gives none.
constexpr const char *kKindTitles[] = {"File Open", "File Save as", "Select destination Directory"};
// Only moveable dialogs get this text as their frame footer.
constexpr char kFooter[] = "F1=Help F2=wildcard F4=OK F12=Minimize Alt+m=Move/Size";

// ---- module state ----------------------------------------------------------------------

struct DriveCache {
    // The one volume list that every running dialog's drive selector points at; BuildVolumes makes
    // it and Free destroys it.
    KLVSELECTLIST *list = nullptr;
    char **paths = nullptr; // the mount points, item i belongs to paths[i]
    // -1 means the cache is empty; otherwise it is the count KlDriveLetters returned, which
    // BuildVolumes compares against the fresh count when deciding whether to rebuild.
    int32_t count = -1;
    int users = 0;          // file dialogs running that show the list
    bool freeAfter = false; // freed once the last of them ends
    // Leaves the cache empty with count -1, so the next BuildVolumes builds it again, and clears a
    // pending freeAfter.
    void Free() {
        KlvListDestroy(&list);
        KlFreeLines(paths);
        paths = nullptr;
        count = -1;
        freeAfter = false;
    }
};
// A single global, so a dialog opened inside another sees and changes the same list and selection.
DriveCache g_drives;

// These values index kKindTitles, g_remembered and Run's tables kHelp and kFlags, so their order
// must match those arrays.
enum Kind { kOpen = 0, kSaveAs = 1, kDirectory = 2 };
// For each kind, the directory of the last dialog of that kind that was accepted through Run; it
// is used when no start directory is given and cleared by KlvFileDialogsForget.
char g_remembered[3][KLVFD_PATH_SIZE];

// ---- texts -------------------------------------------------------------------------------

bool Fits(const std::string &text) {
    // Leaves room for the terminating zero, so the longest text that fits has KLVFD_PATH_SIZE - 1
    // characters.
    return text.size() < KLVFD_PATH_SIZE;
}
// Copies when it fits; false (nothing changed) otherwise.
bool Set(char (&destination)[KLVFD_PATH_SIZE], const std::string &text) {
    if (!Fits(text)) return false;
    // size() + 1 copies the terminator as well.
    std::memcpy(destination, text.c_str(), text.size() + 1);
    return true;
}
bool HasWildcard(const char *name) {
    // Only "*" and "?" count as wildcards.
    return std::strpbrk(name, "*?") != nullptr;
}
bool Absolute(const char *name) {
    // Only a leading slash makes a name absolute; an empty name reads its terminator and is
    // treated as relative.
    return name[0] == '/';
}
bool IsDirectory(const std::string &path) {
    struct stat info {};
    // An empty path is rejected before stat is called; stat follows symbolic links, so a link to a
    // directory also counts.
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
bool StartsWith(const std::string &text, const std::string &prefix) {
    // A text shorter than the prefix compares unequal, so the result is false.
    return text.compare(0, prefix.size(), prefix) == 0;
}
// The mount point holds the path ("/" holds everything; "/mnt" holds "/mnt/x/").
bool Holds(const std::string &mount, const std::string &path) {
    // The root mount holds every absolute path.
    if (mount == "/") return !path.empty() && path[0] == '/';
    // Requires a boundary after the prefix: "/mnt" holds "/mnt" and "/mnt/x" but not "/mnt2".
    return StartsWith(path, mount) && (path.size() == mount.size() || path[mount.size()] == '/');
}
// Without the extension: the part after the last "." that comes after the last "/".
std::string WithoutExtension(const char *name) {
    std::string text = name;
    const size_t dot = text.rfind('.');
    const size_t slash = text.rfind('/');
    // The dot must come after the last slash, so "a.b/file" stays whole, and a dot at position 0
    // is kept; "report.txt" becomes "report" and "a.tar.gz" becomes "a.tar".
    if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash))
        text.erase(dot);
    return text;
}

KLVFILEDLG *RecordOf(KLVHANDLE dialog) {
    // Reads the record pointer from index 1 of the dialog's window pointers; a null result makes
    // KlvFileDlgProc fall back to default handling.
    return reinterpret_cast<KLVFILEDLG *>(KlvQueryWindowPtr(dialog, 1));
}
KLVHANDLE Child(KLVHANDLE dialog, uint16_t id) {
    return KlvWindowFromId(dialog, id);
}
KLVLISTBOX *BoxOf(KLVHANDLE window) {
    KLVWINDOW *d = KlvQueryWindowData(window);
    // Any window that is not a list box yields null, so callers can pass any child handle and
    // simply test the result.
    return d != nullptr && d->klvClass == KLVC_LISTBOX ? static_cast<KLVLISTBOX *>(d->control)
                                                       : nullptr;
}
void Repaint(KLVHANDLE window) {
    // A zero handle, as Child returns for an absent control, is skipped.
    if (window != 0) KlvInvalidateWindow(window, 1, 1);
}
// The entry field's cursor and scroll position after its text changed.
void ResetField(KLVHANDLE dialog) {
    // Puts the field's cursor and scrolling back to the start after record.name was rewritten
    // behind the field's back, then repaints it.
    const KLVHANDLE field = Child(dialog, KLVID_FD_NAME);
    KLVWINDOW *d = KlvQueryWindowData(field);
    if (d == nullptr || d->control == nullptr) return;
    auto *f = static_cast<KLVENTRYFIELD *>(d->control);
    f->scrollOffset = 0;
    f->cursorColumn = 0;
    f->scrollLimit = -1;
    Repaint(field);
}
void SetName(KLVHANDLE dialog, KLVFILEDLG &record, const std::string &name) {
    // A name too long for the buffer leaves both the record and the field as they were.
    if (!Set(record.name, name)) return;
    ResetField(dialog);
}

// The list box shows a new list (or none) from its first item.
void ShowList(KLVHANDLE box, KLVSELECTLIST *list) {
    // Both the list box control and its window data are needed; without either, nothing changes.
    KLVLISTBOX *b = BoxOf(box);
    KLVWINDOW *d = KlvQueryWindowData(box);
    if (b == nullptr || d == nullptr) return;
    if (list != nullptr) {
        // Makes the visible count equal the client height: a client area from row 3 to row 12
        // gives 10 visible rows.
        const int rows = d->client.bottom - d->client.top + 1;
        list->visible = rows > 0 ? static_cast<uint32_t>(rows) : 0;
        list->top = 0;
        // A non-empty list starts with its first item selected.
        if (list->count > 0) KlvListSelect(list, 0, KLVL_SET, 0);
    }
    // The box is detached when list is null, which lets callers destroy the old list afterwards
    // without the box still pointing at it.
    b->cursorRow = 0;
    b->list = list;
    Repaint(box);
}

// The index of the volume whose mount point is the longest prefix of the directory.
int32_t VolumeOf(const char *directory) {
    // Returns -1 until BuildVolumes has filled the cache.
    if (g_drives.paths == nullptr || g_drives.list == nullptr) return -1;
    int32_t best = -1;
    size_t length = 0;
    // paths ends with a null entry.
    for (int32_t i = 0; g_drives.paths[i] != nullptr; i++) {
        const std::string mount = g_drives.paths[i];
        // The longest containing mount point wins: with "/" and "/home" present, "/home/a/" maps
        // to "/home".
        if (Holds(mount, directory) && (best < 0 || mount.size() > length)) {
            best = i;
            length = mount.size();
        }
    }
    // paths and list items are paired by index, so an index beyond the list's item count gives -1.
    return best < static_cast<int32_t>(g_drives.list->count) ? best : -1;
}

void ShowVolume(KLVHANDLE dialog, const char *directory) {
    const KLVHANDLE selector = Child(dialog, KLVID_FD_DRIVES);
    KLVLISTBOX *b = BoxOf(selector);
    const int32_t index = VolumeOf(directory);
    // Nothing happens without a selector, a list, or a volume that holds the directory.
    if (b == nullptr || b->list == nullptr || index < 0) return;
    KlvListSelect(b->list, static_cast<uint32_t>(index), KLVL_SET, 0);
    // Scrolls up only: index 2 with top 5 sets top to 2 and the cursor row to 0, while index 8
    // with top 5 keeps top and puts the cursor on row 3.
    if (static_cast<uint32_t>(index) < b->list->top) b->list->top = static_cast<uint32_t>(index);
    b->cursorRow = static_cast<int16_t>(static_cast<uint32_t>(index) - b->list->top);
    Repaint(selector);
}

// ---- the chain of messages ----------------------------------------------------------------

void NewPath(KLVHANDLE dialog, KLVFILEDLG &record) {
    // record.work is set by KlvFileDialog for the length of its run, and KlvFileDlgProc only
    // reaches this function while it is set.
    KLVFDWORK &work = *record.work;
    const KLVHANDLE dirs = Child(dialog, KLVID_FD_DIRS);
    // The box is detached before its old list is destroyed.
    ShowList(dirs, nullptr);
    KlvListDestroy(&work.directories);
    char canonical[KLVFD_PATH_SIZE];
    // A marked or unresolvable directory becomes KLVFD_NOT_READY and gets no directory list;
    // otherwise the directory is replaced by the canonical form that KlQueryPath gives.
    if (std::strstr(record.directory, kNotReadyMark) != nullptr ||
        KlQueryPath(record.directory, 1, canonical, sizeof canonical) != 0) {
        Set(record.directory, KLVFD_NOT_READY);
    } else {
        std::memcpy(record.directory, canonical, sizeof canonical);
        int32_t code = 0;
        // work.directories owns this list until the next NewPath or until Leave destroys it.
        work.directories = KlFileList(record.directory, "DP", "", nullptr, 1, &code);
        // An empty or failed listing is reported on the status line, but only for paths longer
        // than three characters.
        if ((work.directories == nullptr || work.directories->count == 0) &&
            std::strlen(record.directory) > 3) {
            char status[KLVFD_PATH_SIZE + 40];
            std::snprintf(status, sizeof status, "Error reading directory: %s", record.directory);
            KlvScrollStatusText(status, 0);
        }
        // The drive selector moves to the volume holding the new directory.
        ShowVolume(dialog, record.directory);
    }
    Repaint(Child(dialog, KLVID_FD_PATH));
    ShowList(dirs, work.directories);
    // Posted rather than called, so the file list is refreshed by the next message; each directory
    // change thus runs NewPath, then NewSpec, then KLVM_FD_POPULATED.
    KlvPostMsg(dialog, WM_FD_NEWSPEC, 0, 0);
}

void NewSpec(KLVHANDLE dialog, KLVFILEDLG &record) {
    KLVFDWORK &work = *record.work;
    std::string spec;
    // Up to 10 name parts filled in by KlSplitNameList and released by KlFreeNameList below.
    char *names[10] = {};
    char **nameList = nullptr;
    bool readable = true;
    // A plain name lists the current directory with the remembered wildcard.
    if (!HasWildcard(record.name)) {
        spec = std::string(record.directory) + work.wildcard;
    } else {
        std::string base;
        // A relative wildcard becomes the remembered wildcard and is split against the current
        // directory; an absolute one is split against an empty base.
        if (!Absolute(record.name)) {
            Set(work.wildcard, record.name);
            base = record.directory;
        }
        char buffer[KLVFD_PATH_SIZE];
        // If the base does not fit, the split starts from an empty buffer.
        if (!Set(buffer, base)) buffer[0] = 0;
        int32_t code = 0;
        nameList = KlSplitNameList(buffer, sizeof buffer, record.name, names, 10, &code);
        spec = buffer;
        // A nonzero code from the split leaves the file list empty.
        readable = code == 0;
    }
    const KLVHANDLE files = Child(dialog, KLVID_FD_FILES);
    ShowList(files, nullptr);
    KlvListDestroy(&work.files);
    // Files are listed only for specs beginning with "/" or ".", and never in a directory-only
    // dialog.
    if (readable && !spec.empty() && (spec[0] == '/' || spec[0] == '.') &&
        (record.flags & KLVFD_DIRECTORY) == 0)
        work.files = KlFileList(spec.c_str(), "FI", "", nameList, 1, nullptr);
    if (nameList != nullptr) KlFreeNameList(names, 10);
    ShowList(files, work.files);
    // The last link of the chain; its handler moves initialName into the name field.
    KlvPostMsg(dialog, KLVM_FD_POPULATED, 0, 0);
}

// ---- accepting a name ---------------------------------------------------------------------

std::string FullName(const KLVFILEDLG &record) {
    // Relies on the directory ending in "/", as Run prepares it, so that "/home/" plus "a.txt"
    // gives "/home/a.txt".
    return Absolute(record.name) ? std::string(record.name)
                                 : std::string(record.directory) + record.name;
}

void TooLong(const char *what) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "%s\n\nThe total length of the path%s would exceed the system limit of %d "
                  "characters.",
                  what, std::strcmp(what, "Cannot change to selected directory!") == 0 ? ""
                                                                                  : " plus filename",
                  KLVFD_PATH_LIMIT);
    klvdlg::Tell(0, text);
}

// Checks the name of the name field and ends the dialog with result when it
// may be taken. False when the dialog goes on.
bool Accept(KLVHANDLE dialog, KLVFILEDLG &record, uint32_t result) {
    // A directory dialog is accepted at once, because its result is the current directory.
    if (record.flags & KLVFD_DIRECTORY) {
        KlvDismissDlg(dialog, result);
        return true;
    }
    const std::string full = FullName(record);
    // The full name must leave at least four characters to spare below KLVFD_PATH_LIMIT.
    if (full.size() + 4 >= KLVFD_PATH_LIMIT) {
        TooLong("Cannot accept the specified filename!");
        return false;
    }
    // fullName is set before the checks below, so it holds the last attempted name even when the
    // dialog goes on.
    Set(record.fullName, full);
    // Empty names and wildcards are refused here; NameEntered already sends wildcards on to the
    // file list instead.
    if (record.name[0] == 0 || HasWildcard(record.name)) {
        klvdlg::Tell(0, "Please type or choose the name of a file.");
        return false;
    }
    const bool exists = KlFileExists(record.fullName) != 0;
    // Open requires an existing file; Save as asks before overwriting, and answering no keeps the
    // dialog open.
    if ((record.flags & KLVFD_OPEN) && !exists) {
        const std::string text = std::string(record.fullName) + "\n\nFile does not exist!";
        klvdlg::Tell(0, text.c_str());
        return false;
    }
    if ((record.flags & KLVFD_SAVEAS) && exists) {
        const std::string text =
            std::string(record.fullName) + "\n\nThe file exists already. Overwrite it?";
        if (!klvdlg::AskYesNo(0, text.c_str())) return false;
    }
    // The dialog is dismissed only if its window still exists after the message boxes.
    if (KlvIsWindow(dialog)) KlvDismissDlg(dialog, result);
    return true;
}

// Enter in the name field.
void NameEntered(KLVHANDLE dialog, KLVFILEDLG &record) {
    // A wildcard relists the files instead of accepting anything.
    if (HasWildcard(record.name)) {
        KlvPostMsg(dialog, WM_FD_NEWSPEC, 0, 0);
        return;
    }
    const std::string full = FullName(record);
    const size_t length = std::strlen(record.name);
    // A name ending in "/", or one naming an existing directory, is a request to change into that
    // directory.
    const bool directory = length > 0 && (IsDirectory(full) || record.name[length - 1] == '/');
    if (directory && !KlFileExists(full.c_str())) {
        // The directory must fit with a trailing slash added.
        if (!Fits(full + "/")) {
            TooLong("Cannot change to selected directory!");
            return;
        }
        Set(record.directory, full);
        // The name field falls back to the remembered wildcard, the END key then moves its cursor
        // to the end (after SetName had put it at column 0), and NEWPATH relists.
        SetName(dialog, record, record.work->wildcard);
        KlvSendMsg(Child(dialog, KLVID_FD_NAME), WM_CHAR, 0, KLVK_END);
        KlvPostMsg(dialog, WM_FD_NEWPATH, 0, 0);
        return;
    }
    // Otherwise the name is taken as a file; KLVID_FD_NAME becomes the dialog's result.
    Accept(dialog, record, KLVID_FD_NAME);
}

void MakeDirectory(KLVHANDLE dialog, KLVFILEDLG &record) {
    char answer[KLVFD_PATH_SIZE] = "";
    // A cancelled question or an empty answer ends the command without changes.
    if (!klvdlg::AskValue(record.standardHelpId, "Create new directory",
                          "Specify the name of the directory to be created (relative or absolute)",
                          answer, KLVFD_PATH_SIZE - 1) ||
        answer[0] == 0)
        return;
    const std::string path = Absolute(answer) ? std::string(answer)
                                              : std::string(record.directory) + answer;
    if (!Fits(path + "/")) {
        TooLong("Cannot change to selected directory!");
        return;
    }
    // The window may be gone after the question box; if KlMakePath fails, the directory stays as
    // it was.
    if (!KlvIsWindow(dialog) || KlMakePath(path.c_str()) != 0) return;
    Set(record.directory, path);
    KlvPostMsg(dialog, WM_FD_NEWPATH, 0, 0);
}

void Footer(const KLVLISTITEM *item) {
    // Shows the item's description in the desktop footer, or an empty text when it has none.
    KlvPostMsg(KLVHWND_DESKTOP, WM_SETFOOTER,
               reinterpret_cast<uintptr_t>(item->description != nullptr ? item->description : ""),
               0);
}

const KLVLISTITEM *Current(const KLVSELECTLIST *list) {
    // Items coming from a provider and positions outside both count and capacity give null, so
    // only stored items are read.
    if (list == nullptr || list->items == nullptr || list->provider != nullptr ||
        list->current >= list->count || list->current >= list->capacity)
        return nullptr;
    return list->items[list->current];
}

void Control(KLVHANDLE dialog, KLVFILEDLG &record, uint16_t id, uint32_t code) {
    const KLVHANDLE box = Child(dialog, id);
    const KLVLISTBOX *b = BoxOf(box);
    const KLVLISTITEM *item = b != nullptr ? Current(b->list) : nullptr;
    if (item == nullptr || item->text == nullptr) return;
    const bool saveAs = (record.flags & KLVFD_SAVEAS) != 0;
    // Moving the highlight only previews: a file fills the name field, a volume switches
    // directories, and both update the footer.
    if (code == KLVLN_CHANGED || code == KLVLN_FOCUS) {
        if (code == KLVLN_CHANGED && id == KLVID_FD_FILES) {
            // In Save as the extension is dropped from the name.
            SetName(dialog, record, saveAs ? WithoutExtension(item->text) : item->text);
        } else if (code == KLVLN_CHANGED && id == KLVID_FD_DRIVES) {
            const uint32_t index = b->list->current;
            const int32_t shown = VolumeOf(record.directory);
            if (std::strstr(item->text, kNotReadyMark) != nullptr) {
                Set(record.directory, kNotReadyMark);
                KlvPostMsg(dialog, WM_FD_NEWPATH, 0, 0);
            } else if (g_drives.paths != nullptr && static_cast<int32_t>(index) != shown &&
                       index < static_cast<uint32_t>(g_drives.count)) {
                std::string mount = g_drives.paths[index];
                // "/mnt/usb" becomes "/mnt/usb/".
                if (mount.empty() || mount.back() != '/') mount += '/';
                Set(record.directory, mount);
                KlvPostMsg(dialog, WM_FD_NEWPATH, 0, 0);
            }
        }
        Footer(item);
        return;
    }
    // Beyond this point only KLVLN_CHOSEN is handled.
    if (code != KLVLN_CHOSEN) return;
    const size_t directory = std::strlen(record.directory);
    const size_t text = std::strlen(item->text);
    if (id == KLVID_FD_DIRS) {
        // ".." is always allowed; any other name needs the directory, the name and 3 more
        // characters to stay below KLVFD_PATH_LIMIT.
        if (std::strcmp(item->text, "..") == 0 || directory + text + 3 < KLVFD_PATH_LIMIT) {
            // "/home/" plus "src" gives "/home/src"; NewPath then canonicalizes it.
            std::string path = std::string(record.directory) + item->text;
            // If the joined path does not fit the buffer, the dialog moves up with ".." instead.
            if (!Fits(path)) path = std::string(record.directory) + "..";
            Set(record.directory, path);
            KlvPostMsg(dialog, WM_FD_NEWPATH, 0, 0);
        } else {
            TooLong("Cannot change to selected directory!");
        }
    } else if (id == KLVID_FD_FILES) {
        // A chosen file is put into the name field and accepted right away, with KLVID_FD_FILES as
        // the result.
        if (directory + text < KLVFD_PATH_LIMIT) {
            SetName(dialog, record, saveAs ? WithoutExtension(item->text) : item->text);
            Accept(dialog, record, KLVID_FD_FILES);
        } else {
            TooLong("Cannot select the hilighted filename!");
        }
    }
}

// ---- windows ---------------------------------------------------------------------------

KLVHANDLE Make(KLVHANDLE dialog, uint8_t klvClass, uint16_t id, int row, int column, int rows,
               int columns, uint32_t style, uint32_t helpId, const char *title, void *control,
               KLVWINPROC procedure, uint8_t clientColour = 0, uint8_t borderColour = 0,
               uint8_t footerColour = 0, uint8_t activeFooterColour = 0,
               const char *footer = nullptr) {
    KLVWINDOW data{};
    // Rows and columns are raised to at least 1; the same space character is used as both fill
    // arguments.
    KlvSetupWindowData(static_cast<int16_t>(row), static_cast<int16_t>(column),
                       static_cast<int16_t>(std::max(rows, 1)),
                       static_cast<int16_t>(std::max(columns, 1)), style, helpId, ' ', ' ',
                       clientColour, borderColour, 0, 0, footerColour, activeFooterColour, title,
                       footer, &data);
    // The window's control data points at caller storage, which here lives in Controls for as long
    // as the dialog exists.
    data.control = control;
    const KLVHANDLE window = KlvCreateWindow(dialog, klvClass, dialog, KLVHWND_TOP, &data,
                                             procedure);
    // An id of 0 leaves the window without an id.
    if (window != 0 && id != 0) KlvSetWindowUShort(window, KLVW_ID, id);
    return window;
}

// Control data of the dialog's windows, for the dialog's lifetime.
struct Controls {
    // Each member is the control data of one child window; the layout code in KlvFileDialog passes
    // their addresses to Make.
    KLVENTRYFIELD name{};
    KLVLISTBOX drives{};
    KLVLISTBOX directories{};
    KLVLISTBOX files{};
    // The push buttons are set up with their labels here.
    KLVBUTTON makeDir{nullptr, "Make Dir"};
    KLVBUTTON ok{nullptr, " OK "};
    KLVBUTTON cancel{nullptr, "Cancel"};
    KLVSTATIC separator{};
    KLVSTATIC path{};
    // Owns the spaces that separator.text points at, so it must not be changed after that pointer
    // is taken.
    std::string separatorText;
};

bool BuildVolumes(uint32_t flags) {
    // The status line shows progress while the volumes are read and is cleared again below.
    KlvScrollStatusText("Updating volume information for file-dialog ...", 0);
    char **paths = nullptr;
    const int32_t count = KlDriveLetters(7, &paths);
    // Whether the 'V' option exists and whether it is on both feed the reuse decision below.
    const KloOption *option = KloFindOption(KLO_FIRST, 'V');
    // A dialog opened while another runs (from a handler, a help, a hook)
    // shares the list the other one shows, which stays until it ends.
    const bool reuse = g_drives.list != nullptr &&
                       (g_drives.users > 0 || (count == g_drives.count && option != nullptr &&
                                               !KloOptionOn(KLO_FIRST, 'V')));
    if (reuse) {
        // The fresh path lines are dropped when the cached list is kept.
        KlFreeLines(paths);
    } else {
        g_drives.Free();
        // The new list and paths are stored together, so their indexes stay paired.
        g_drives.list = KlVolumeList(7, (flags & KLVFD_PROBEFLOPPY) != 0 ? 1 : 0);
        g_drives.paths = paths;
        g_drives.count = count;
    }
    KlvScrollStatusText("", 0);
    // False makes KlvFileDialog return 0 before any window is made.
    return g_drives.list != nullptr;
}

// Footer of the list boxes: KlvSetCountFooter keeps the text in each
// window's own bounded buffer.
constexpr char kNoFooter[] = "";

} // namespace

// ---- public ------------------------------------------------------------------------------

const char *KlNamePart(const char *path) {
    // Returns the text after the last "/": "a/b.txt" gives "b.txt", "dir/" gives an empty text,
    // and a path without a slash comes back whole.
    if (path == nullptr) return nullptr;
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void KlvFileDialogsEnd(void) {
    // While dialogs are running this only marks the cache; the last dialog's Leave frees it.
    if (g_drives.users > 0)
        g_drives.freeAfter = true;
    else
        g_drives.Free();
}

void KlvFileDialogsForget(void) {
    // Every kind starts again without a remembered directory.
    for (auto &directory : g_remembered)
        directory[0] = 0;
}

uint32_t KlvFileDlgCtlProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (!KlvIsWindow(window)) return KLVE_HANDLE;
    // This procedure handles only key messages.
    if (message != WM_CHAR) return KlvDefWindowProc(window, message, mp1, mp2);
    const uint16_t id = KlvQueryWindowUShort(window, KLVW_ID);
    const KLVHANDLE owner = KlvQueryWindow(window, KLVQW_OWNER);
    const auto key = static_cast<uint32_t>(mp2);
    // Left and right keys move the focus in a fixed ring, skipping controls this dialog does not
    // have; for example right from the drives goes to Make Dir if present, else to the
    // directories.
    if (key == KLVK_LEFT || key == KLVK_RIGHT) {
        const bool right = key == KLVK_RIGHT;
        auto has = [&](uint16_t target) { return KlvWindowFromId(owner, target) != 0; };
        uint16_t target = 0;
        switch (id) {
        case KLVID_FD_DRIVES:
            target = right ? (has(KLVID_FD_MAKEDIR) ? KLVID_FD_MAKEDIR : KLVID_FD_DIRS)
                           : KLVID_FD_NAME;
            break;
        case KLVID_FD_DIRS:
            target = right ? (has(KLVID_FD_FILES) ? KLVID_FD_FILES : KLVID_FD_OK)
                           : (has(KLVID_FD_MAKEDIR) ? KLVID_FD_MAKEDIR : KLVID_FD_DRIVES);
            break;
        case KLVID_FD_FILES:
        case KLVID_FD_OK:
            target = right ? KLVID_FD_NAME : KLVID_FD_DIRS;
            break;
        // The arrows in any other control, the name field included, get default dialog handling.
        default:
            return KlvDefDlgProc(window, message, mp1, mp2);
        }
        const KLVHANDLE to = KlvWindowFromId(owner, target);
        if (to != 0) KlvSetFocus(to);
        return 0;
    }
    // This key code, pressed in the name field, posts KLVM_FD_WILDCARD to bring back the
    // remembered wildcard.
    if (key == 316 && id == KLVID_FD_NAME) {
        KlvPostMsg(owner, KLVM_FD_WILDCARD, 0, 0);
        return 0;
    }
    return KlvDefWindowProc(window, message, mp1, mp2);
}

uint32_t KlvFileDlgProc(KLVHANDLE dialog, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    if (!KlvIsWindow(dialog)) return KLVE_HANDLE;
    KLVFILEDLG *record = RecordOf(dialog);
    // Outside a KlvFileDialog run there is no record or work, so everything gets default dialog
    // handling.
    if (record == nullptr || record->work == nullptr)
        return KlvDefDlgProc(dialog, message, mp1, mp2);
    switch (message) {
    case WM_INITDLG: {
        // The default initialization runs first; the posted NEWPATH then starts the listing chain
        // once the dialog exists.
        const uint32_t rc = KlvDefDlgProc(dialog, message, mp1, mp2);
        KlvPostMsg(dialog, WM_FD_NEWPATH, 0, 0);
        return rc;
    }
    case WM_FD_NEWPATH:
        NewPath(dialog, *record);
        return 0;
    case WM_FD_NEWSPEC:
        NewSpec(dialog, *record);
        return 0;
    case KLVM_FD_POPULATED:
        // initialName is used once, after the first listing, and cleared, so later relisting does
        // not overwrite a name the user typed.
        if (record->initialName[0] != 0) {
            Set(record->name, record->initialName);
            record->initialName[0] = 0;
            ResetField(dialog);
            KlvSetFocus(Child(dialog, KLVID_FD_NAME));
        }
        return 0;
    case KLVM_FD_WILDCARD:
        SetName(dialog, *record, record->work->wildcard);
        KlvPostMsg(dialog, WM_FD_NEWSPEC, 0, 0);
        return 0;
    case WM_CONTROL: {
        // The low word holds the control id; the notification code stays in the high word,
        // unshifted, and is compared that way against the KLVLN codes.
        const auto id = static_cast<uint16_t>(mp1 & 0xFFFF);
        if (id == KLVID_FD_DRIVES || id == KLVID_FD_DIRS || id == KLVID_FD_FILES)
            Control(dialog, *record, id, static_cast<uint32_t>(mp1 & 0xFFFF0000u));
        return 0;
    }
    case WM_COMMAND:
        if (mp2 == KLVCMD_PUSHBUTTON && mp1 == KLVID_FD_MAKEDIR) {
            MakeDirectory(dialog, *record);
            return 0;
        }
        if (mp2 == KLVCMD_PUSHBUTTON && mp1 == KLVID_FD_OK) {
            Accept(dialog, *record, 1);
            return 0;
        }
        break;
    case WM_CHAR: {
        const uint16_t focus = KlvQueryWindowUShort(KlvQueryFocus(), KLVW_ID);
        // F4 accepts from any control.
        if (mp2 == KLVK_F4) {
            Accept(dialog, *record, 1);
            return 0;
        }
        // Enter is left to default handling when the dialog is minimized.
        if (mp2 != KLVK_ENTER || KlvIsMinimized(dialog, 0)) break;
        if (mp1 == KLVID_FD_OK || focus == KLVID_FD_OK) {
            Accept(dialog, *record, 1);
            return 0;
        }
        // Enter in the name field either changes directory, relists or accepts, as NameEntered
        // decides.
        if (focus == KLVID_FD_NAME) {
            NameEntered(dialog, *record);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return KlvDefDlgProc(dialog, message, mp1, mp2);
}

int32_t KlvFileDialog(KLVHANDLE parent, KLVFILEDLG *record) {
    // Without a desktop window no dialog can be shown.
    if (record == nullptr || KlvIsWindow(KLVHWND_DESKTOP) == 0) return 0;
    // The control classes are registered on first use.
    if (KlvClassPainter(KLVC_BUTTON) == nullptr) KlvSetupControlClasses();
    if (!KlvIsWindow(parent)) parent = KLVHWND_DESKTOP;
    // work lives on this stack frame; record->work points at it only during this call, and Leave
    // resets the pointer.
    KLVFDWORK work{};
    record->work = &work;
    record->fileList = nullptr;
    // Every text of the record ends inside its buffer, whatever the caller left there.
    record->name[KLVFD_PATH_SIZE - 1] = 0;
    record->directory[KLVFD_PATH_SIZE - 1] = 0;
    record->initialName[KLVFD_PATH_SIZE - 1] = 0;
    // Its destructor runs on every return from here on: it destroys the lists, detaches work,
    // restores a shared selection and releases this dialog's use of the volume cache.
    struct Leave {
        KLVFILEDLG *record;
        KLVFDWORK *work;
        bool user = false;
        // A dialog inside another puts the shared list's choice back as the
        // other one showed it.
        KLVSELECTLIST *shared = nullptr;
        // The shared list's current item and top as the enclosing dialog left them.
        decltype(KLVSELECTLIST::current) current{};
        decltype(KLVSELECTLIST::top) top{};
        ~Leave() {
            KlvListDestroy(&work->directories);
            KlvListDestroy(&work->files);
            record->work = nullptr;
            // Restored only if the shared list is still the cached one.
            if (shared != nullptr && shared == g_drives.list) {
                shared->current = current;
                shared->top = top;
                // The other dialogs' volume selectors show the choice again.
                for (KLVHANDLE h = KlvAnchor.firstWindow; h != 0;
                     h = KlvQueryWindow(h, KLVQW_NEXT))
                    if (KlvQueryWindowUShort(h, KLVW_ID) == KLVID_FD_DRIVES)
                        KlvInvalidateWindow(h, 1, 1);
            }
            // user is set only after users was incremented, so an early return never decrements a
            // count it did not add to.
            if (user && --g_drives.users == 0 && g_drives.freeAfter) g_drives.Free();
        }
    } leave{record, &work};
    if (!BuildVolumes(record->flags)) return 0;
    // A nested dialog saves the enclosing dialog's volume choice before moving the selection.
    if (g_drives.users > 0) {
        leave.shared = g_drives.list;
        leave.current = g_drives.list->current;
        leave.top = g_drives.list->top;
    }
    g_drives.users++;
    leave.user = true;
    // When KlWildcardLiterals counts every character of the name, the wildcard starts as "*";
    // otherwise the name itself is the wildcard.
    if (KlWildcardLiterals(record->name) == static_cast<int32_t>(std::strlen(record->name)))
        Set(work.wildcard, "*");
    else
        Set(work.wildcard, record->name);

    KLVRECT rect{};
    KlvQueryWindowRect(parent, 0, &rect);
    const int cw = rect.right - rect.left;
    // Parents taller than row 25 get the dialog at row 1, and widgets laid out with tall set.
    const bool tall = rect.bottom > 25;
    // Width is at most 74 and 5 less than the parent's width, centred by column below.
    const int W = std::min(cw - 5, 74);
    const bool makeDir = (record->flags & KLVFD_MAKEDIR) != 0;
    const bool moveable = (record->flags & KLVFD_MOVEABLE) != 0;
    const bool dirOnly = (record->flags & KLVFD_DIRECTORY) != 0;
    int G = KlvWidgetAreaHeight(record->widgets, tall ? 1 : 0, nullptr);
    const int column = std::max((cw - W) / 2, 0);
    const int row = tall ? 1 : 0;
    const int ph = rect.bottom - rect.top + 1;
    // With no widgets and a parent spanning rows 0 to 24, ph is 25 and H is min(22, 25) = 22.
    const int H = std::min(G + 22, ph - row);
    // Too small a parent gives 0 with no window made.
    if (W < 30 || H < 14) return 0;
    // Width of the name field and of the drive selector; at W = 74 it is 35, or 29 when the Make
    // Dir button needs room.
    const int D = makeDir ? (W - 16) / 2 : (W - 4) / 2;
    // The files list starts at column L; at W = 74 that is column 36.
    const int L = W / 2 - 1;
    const int E = makeDir ? W - 15 : W;
    const int kind = dirOnly ? kDirectory : (record->flags & KLVFD_SAVEAS) ? kSaveAs : kOpen;
    const uint32_t help = record->standardHelpId;

    KLVWINDOW frame{};
    KlvSetupWindowData(static_cast<int16_t>(row), static_cast<int16_t>(column),
                       static_cast<int16_t>(H), static_cast<int16_t>(W),
                       0x0160070Fu | (moveable ? MOVEABLE : 0u),
                       record->helpId != 0 ? record->helpId : help, ' ', ' ', 0, 0, 0, 0, 0, 0,
                       record->title != nullptr ? record->title : kKindTitles[kind],
                       moveable ? kFooter : nullptr, &frame);
    frame.dlgFocusId = static_cast<uint16_t>(
        (record->flags & KLVFD_OPEN) ? KLVID_FD_FILES : dirOnly ? KLVID_FD_DIRS : KLVID_FD_NAME);
    const KLVHANDLE dialog = KlvCreateWindow(parent, KLVC_CANVAS, parent, KLVHWND_TOP, &frame,
                                             nullptr);
    // work.dialog is set only once the canvas exists.
    if (dialog == 0) return 0;
    work.dialog = dialog;
    KlvSetWindowUShort(dialog, KLVW_ID, KLVID_FD_DIALOG);
    // The control data sits on the heap and is freed when this function returns, after KlvDlgBox
    // has ended.
    auto controls = std::make_unique<Controls>();
    Controls &c = *controls;
    bool made = true;
    // The caller's widgets take the top G rows, with a blank separator line at row G.
    if (G > 0) {
        made = KlvCreateWidgets(dialog, record->widgets, static_cast<int16_t>(tall ? 1 : 0), 1) ==
               KLV_OK;
        c.separatorText = std::string(static_cast<size_t>(std::max(E, 0)), ' ');
        c.separator.text = c.separatorText.c_str();
        made = made && Make(dialog, KLVC_STATICLINE, 0, G, 0, 1, E, 0x402320u, 0, nullptr,
                            &c.separator, nullptr) != 0;
    } else if (makeDir) {
        // Without widgets, G = 1 shifts the fields down by one row while the Make Dir button sits
        // at row 1.
        G = 1;
    }
    // The field edits record->name in place, up to KLVFD_PATH_SIZE - 1 characters.
    KlvSetupEntryField(&c.name, record->name, KLVFD_PATH_SIZE - 1, nullptr);
    made = made && Make(dialog, KLVC_ENTRYFIELD, KLVID_FD_NAME, G + 1, 0, 2, D,
                        0x104001FBu | (moveable ? HSIZE_HALF : 0u), help, "Filename or wildcard",
                        &c.name, KlvFileDlgCtlProc) != 0;
    // The selector shows the shared list, with its cursor on the list's current item.
    c.drives.list = g_drives.list;
    if (g_drives.list != nullptr)
        c.drives.cursorRow = static_cast<int16_t>(g_drives.list->current - g_drives.list->top);
    made = made && Make(dialog, KLVC_LISTBOX, KLVID_FD_DRIVES, G + 1, D + 1, 2, D + 1,
                        0x8A4001FBu | (moveable ? HSIZE_HALF | HMOVE_HALF : 0u), help,
                        "   Drive selection   ", &c.drives, KlvFileDlgCtlProc) != 0;
    if (makeDir)
        made = made && Make(dialog, KLVC_BUTTON, KLVID_FD_MAKEDIR, G, W - 13, 3, 10,
                            0x1040018Fu | (moveable ? HMOVE_ALL : 0u), help, nullptr, &c.makeDir,
                            KlvFileDlgCtlProc) != 0;
    made = made && Make(dialog, KLVC_BUTTON, KLVID_FD_OK, G + 4, W - 23, 3, 8,
                        0x0040018Fu | (moveable ? HMOVE_ALL : 0u), help, nullptr, &c.ok,
                        KlvDefWindowProc) != 0;
    // The cancel button's id is 2, which KlvFileDialog's return treats as a refusal.
    made = made && Make(dialog, KLVC_BUTTON, 2, G + 4, W - 13, 3, 10,
                        0x0040018Fu | (moveable ? HMOVE_ALL : 0u), help, nullptr, &c.cancel,
                        KlvDefWindowProc) != 0;
    // The path line points at record->directory, so a repaint shows each new directory.
    c.path.text = record->directory;
    made = made && Make(dialog, KLVC_STATICLINE, KLVID_FD_PATH, G + 5, 2, 1, W - 25,
                        0x400320u | (moveable ? HFOLLOW_ALL : 0u), help, nullptr, &c.path,
                        KlvFileDlgCtlProc) != 0;
    // Both lists fill the H - 9 - G rows left under the buttons; in a directory dialog the
    // directories list takes the full width.
    made = made && Make(dialog, KLVC_LISTBOX, KLVID_FD_DIRS, G + 7, 0, H - 9 - G,
                        dirOnly ? W - 2 : L, dirOnly ? 0x2042212Fu : 0x2042112Fu, help,
                        " Directories ", &c.directories, KlvFileDlgCtlProc, 119, 131, 129, 130,
                        kNoFooter) != 0;
    if (!dirOnly)
        made = made && Make(dialog, KLVC_LISTBOX, KLVID_FD_FILES, G + 7, L, H - 9 - G, W - L - 2,
                            0x2042512Fu, help, " Files ", &c.files, KlvFileDlgCtlProc, 119, 131,
                            129, 130, kNoFooter) != 0;
    // If any control fails, the dialog window is destroyed and 0 is returned.
    if (!made) {
        KlvDestroyWindow(dialog);
        return 0;
    }
    // Runs the dialog modally, with the record passed as the dialog parameter.
    const uint32_t result =
        KlvDlgBox(parent, parent, KlvFileDlgProc, dialog, reinterpret_cast<uintptr_t>(record));
    record->result = static_cast<int32_t>(result);
    // With KLVFD_KEEPLIST the caller owns the file list; work.files is nulled so Leave does not
    // destroy it.
    if (record->flags & KLVFD_KEEPLIST) {
        record->fileList = work.files;
        work.files = nullptr;
    }
    (void)kind;
    // Returns 1 unless the dialog was cancelled (result 2), the handle was bad, or the directory
    // is the not-ready text.
    return result != 2 && result != KLVE_HANDLE &&
                   std::strncmp(record->directory, KLVFD_NOT_READY, 10) != 0
               ? 1
               : 0;
}

namespace {

// The wrappers' common part.
int32_t Run(int kind, const char *fileName, const char *initialDirectory,
            const char *initialPath, uint32_t helpId, KLVWIDGETTABLE *widgets, const char *title,
            char *result, size_t resultSize) {
    // Without room for at least a terminator, nothing is written.
    if (result == nullptr || resultSize == 0) return 0;
    result[0] = 0;
    // Value-initialized, so every text buffer starts empty.
    auto record = std::make_unique<KLVFILEDLG>();
    static constexpr uint32_t kHelp[] = {KLVFD_HELP_OPEN, KLVFD_HELP_SAVEAS, KLVFD_HELP_DIRECTORY};
    // Each kind's dialog flags, indexed by Kind just like kHelp.
    static constexpr uint32_t kFlags[] = {0x11u, 0x32u, 0x34u};
    KLVFILEDLG &r = *record;
    r.standardHelpId = kHelp[kind];
    bool fits = true;
    // The name part becomes initialName and everything up to and including the last slash becomes
    // the directory; "/home/a.txt" gives "a.txt" and "/home/".
    if (initialPath != nullptr && kind != kDirectory) {
        fits = Set(r.initialName, KlNamePart(initialPath));
        const char *slash = std::strrchr(initialPath, '/');
        if (slash != nullptr)
            fits = fits && Set(r.directory, std::string(initialPath, slash + 1));
    }
    // The directory comes from initialPath first, then from initialDirectory, then from the
    // remembered directory of this kind.
    if (r.directory[0] == 0) {
        if (initialDirectory != nullptr && initialDirectory[0] != 0)
            fits = fits && Set(r.directory, initialDirectory);
        else
            std::memcpy(r.directory, g_remembered[kind], KLVFD_PATH_SIZE);
    }
    // A trailing slash is added so that FullName can simply append the name.
    if (r.directory[0] != 0 && r.directory[std::strlen(r.directory) - 1] != '/')
        fits = fits && Set(r.directory, std::string(r.directory) + "/");
    if (fileName != nullptr && kind != kDirectory) fits = fits && Set(r.name, fileName);
    // Any text that did not fit stops the dialog before it opens.
    if (!fits) {
        klvdlg::Tell(0, "The initial path is too long for the file dialog.");
        return 0;
    }
    r.helpId = helpId;
    r.widgets = widgets;
    r.title = title != nullptr ? title : kKindTitles[kind];
    r.flags = kFlags[kind];
    const int32_t accepted = KlvFileDialog(KLVHWND_DESKTOP, &r);
    if (accepted != 1) return 0;
    // A directory dialog returns the directory; the others return the directory joined with the
    // name.
    const std::string path = kind == kDirectory ? std::string(r.directory) : FullName(r);
    // A result buffer too small for the path gives 0 and leaves the buffer empty.
    if (path.size() >= resultSize) return 0;
    std::memcpy(result, path.c_str(), path.size() + 1);
    // The remembered directory changes only after a successful run.
    std::memcpy(g_remembered[kind], r.directory, KLVFD_PATH_SIZE);
    return 1;
}

} // namespace

// Each wrapper passes its own Kind to Run, which picks that kind's help id, flags, title and
// remembered directory.
int32_t KlvFileOpenDialog(const char *fileName, const char *initialDirectory,
                          const char *initialPath, uint32_t helpId, KLVWIDGETTABLE *widgets,
                          const char *title, char *result, size_t resultSize) {
    return Run(kOpen, fileName, initialDirectory, initialPath, helpId, widgets, title, result,
               resultSize);
}

int32_t KlvFileSaveAsDialog(const char *fileName, const char *initialDirectory,
                            const char *initialPath, uint32_t helpId, KLVWIDGETTABLE *widgets,
                            const char *title, char *result, size_t resultSize) {
    return Run(kSaveAs, fileName, initialDirectory, initialPath, helpId, widgets, title, result,
               resultSize);
}

int32_t KlvDirectoryDialog(const char *initialDirectory, uint32_t helpId,
                           KLVWIDGETTABLE *widgets, const char *title, char *result,
                           size_t resultSize) {
    return Run(kDirectory, nullptr, initialDirectory, nullptr, helpId, widgets, title, result,
               resultSize);
}
