// The file dialog: pick a file to open, a name to save under, or a directory,
// moving through volumes (mount points) and directories with the keyboard or
// the mouse. One modal dialog, KlvFileDialog, driven by a caller's record,
// and three wrappers that fill the record for the usual cases and return a
// full path in the caller's buffer.
//
//   char path[KLVFD_PATH_SIZE];
//   if (KlvFileOpenDialog("*.txt", "/home/me/", nullptr, 0, nullptr, nullptr, path,
//                         sizeof path) == 1)
//       open(path, ...);
//
// From top to bottom the dialog shows the caller's widgets (if any), the
// "Filename or wildcard" field beside the volume selector, the OK, Cancel
// (and "Make Dir") buttons, the current directory, and the directory list
// beside the file list. It fills itself by messages it posts to itself: a new
// directory gives a new directory list (WM_FD_NEWPATH), a new name pattern a
// new file list (WM_FD_NEWSPEC), and then the lists are filled
// (KLVM_FD_POPULATED).
//
// Decisions recorded here:
// - Every path text of the record (name, directory, full name, initial name,
//   wildcard) holds at most KLVFD_PATH_SIZE - 1 bytes. A path that would not
//   fit is refused with a message and changes nothing; the wrappers never
//   write more than the size of the caller's result buffer, and return 0 (an
//   empty result) for a path that does not fit it.
// - The volume selector lists the mount points; the current volume is the
//   one whose mount point is the longest prefix of the directory, and
//   choosing a volume goes to its mount point.
// - A typed relative name or directory is taken relative to the directory
//   the dialog shows, never the process's working directory. A typed name
//   that names an existing directory goes there.
// - OK and F4 accept the name as Enter in the name field does (checked the
//   same way) but end with 1. In a save-as dialog an existing file is only
//   taken after the user confirms that it may be overwritten.
// - Names are shown as written (UTF-8); names that are not valid UTF-8 are
//   listed with their bytes as glyphs and chosen with their bytes unchanged.
// - The lists a notification of a list box names are taken from the list box
//   itself when the notification is handled, never from the message, as the
//   dialog may have replaced them by then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialogs/klvwidget.h"
#include "windows/klv.h"
#include "windows/klvlist.h"

// Size of every path text of the dialog: 319 bytes and the zero.
#define KLVFD_PATH_SIZE 320
// The limit the messages name.
#define KLVFD_PATH_LIMIT 320

// Flags.
#define KLVFD_OPEN 0x01u
#define KLVFD_SAVEAS 0x02u
#define KLVFD_DIRECTORY 0x04u
#define KLVFD_KEEPLIST 0x08u
#define KLVFD_MOVEABLE 0x10u
#define KLVFD_MAKEDIR 0x20u
#define KLVFD_PROBEFLOPPY 0x40u

// Window ids.
#define KLVID_FD_DIALOG 0xFF60u
#define KLVID_FD_NAME 0xFF61u
#define KLVID_FD_DRIVES 0xFF62u
#define KLVID_FD_MAKEDIR 0xFF63u
#define KLVID_FD_PATH 0xFF64u
#define KLVID_FD_DIRS 0xFF65u
#define KLVID_FD_FILES 0xFF66u
#define KLVID_FD_OK 0xFF67u

// Standard help ids of the three kinds.
#define KLVFD_HELP_OPEN 0xFFFF0701u
#define KLVFD_HELP_SAVEAS 0xFFFF0702u
#define KLVFD_HELP_DIRECTORY 0xFFFF0703u

// The text that stands for a volume or path that cannot be read.
#define KLVFD_NOT_READY "Not ready, disconnected LAN or unrecognized filesystem"

struct KLVFDWORK;

// The caller's record.
struct KLVFILEDLG {
    uint32_t flags;
    int32_t result;                       // the dialog's result (2: cancelled)
    char name[KLVFD_PATH_SIZE];           // the name field: initial name or wildcard, chosen name
    char directory[KLVFD_PATH_SIZE];      // current directory, with a trailing "/"
    char fullName[KLVFD_PATH_SIZE];       // work text while a typed name is checked
    char initialName[KLVFD_PATH_SIZE];    // moved into the name field once the lists are filled
    const char *title;                    // top border
    KLVWIDGETTABLE *widgets;              // or null
    uint32_t helpId;                      // the caller's, 0 none
    uint32_t standardHelpId;              // KLVFD_HELP_...
    KLVSELECTLIST *fileList;              // with KLVFD_KEEPLIST: the last file list (the caller's)
    KLVFDWORK *work;                      // the dialog's work block while it runs
};

// The work block of a running dialog.
struct KLVFDWORK {
    KLVSELECTLIST *directories;
    KLVSELECTLIST *files;
    char wildcard[KLVFD_PATH_SIZE];
    KLVHANDLE dialog;
};

// The wrappers: 1 when a file (a directory) was chosen and its path is in
// result (resultSize bytes), else 0 with result empty. Any text argument may
// be null; a help id of 0 means none.
int32_t KlvFileOpenDialog(const char *fileName, const char *initialDirectory,
                          const char *initialPath, uint32_t helpId, KLVWIDGETTABLE *widgets,
                          const char *title, char *result, size_t resultSize);
int32_t KlvFileSaveAsDialog(const char *fileName, const char *initialDirectory,
                            const char *initialPath, uint32_t helpId, KLVWIDGETTABLE *widgets,
                            const char *title, char *result, size_t resultSize);
int32_t KlvDirectoryDialog(const char *initialDirectory, uint32_t helpId,
                           KLVWIDGETTABLE *widgets, const char *title, char *result,
                           size_t resultSize);
// The dialog itself: 1 when accepted (name and directory in the record), else 0.
int32_t KlvFileDialog(KLVHANDLE parent, KLVFILEDLG *record);
uint32_t KlvFileDlgProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2);
uint32_t KlvFileDlgCtlProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2);
// The text after the path's last "/", else the whole path.
const char *KlNamePart(const char *path);
// Frees the cached volume list of the dialogs (the dialogs end).
void KlvFileDialogsEnd(void);
// Forgets the remembered directories of the three kinds.
void KlvFileDialogsForget(void);
