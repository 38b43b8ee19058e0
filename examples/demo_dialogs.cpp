// kelvra-demo scenes of the hex editor and the file dialog:
//
//   hex FILE      the file's 512-byte sectors as items of the hex editor;
//                 changed sectors are written back (after a yes) with checked
//                 positioned writes; prints "written N" at the end
//   open [DIR]    the file open dialog; prints "file PATH" or "cancel"
//   saveas [DIR]  the save-as dialog; prints "file PATH" or "cancel"
//   dir [DIR]     the directory dialog; prints "directory PATH" or "cancel"
#include "demo_dialogs.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "args/klo.h"
#include "console/klscreen.h"
#include "demo.h"
#include "dialogs/klvmsgbox.h"
#include "dialogs/klvfiledlg.h"
#include "dialogs/klvhexedit.h"
#include "output/kldump.h"
#include "output/klprint.h"
#include "windows/klv.h"
#include "windows/klvclass.h"

namespace {

// Bytes per hex editor item; SectorSize gives the last sector fewer bytes when the file size is no
// multiple of this.
constexpr uint32_t kSector = 512;
constexpr uint32_t kPlace = KLVMB_MOVEABLE | KLVMB_CENTRED | KLVMB_LOWERED;

// The scene's questions, in message and prompt boxes.
bool Ask(const char *title, const char *message, char *buffer, uint32_t length) {
    // Returns true only for an answer that was not cancelled, not refused for lack of a desktop or
    // with 207, and not empty. The answer is left in buffer, at most length characters long.
    const uint32_t r = KlvPromptBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, message, title, 0,
                                    kPlace, length, buffer);
    return r != KLVMB_RESULT_CANCEL && r != KLVMB_RESULT_NODESKTOP && r != 207 && buffer[0] != 0;
}
bool YesNo(const char *message) {
    // Only Yes gives true; No, Esc and any failure of the box give false, and the second button is
    // the default.
    return KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, message,
                         " Confirmation request ", 0, KLVMB_YESNO | KLVMB_DEFBUTTON2 | kPlace) == KLVMB_RESULT_YES;
}
void Tell(const char *message) {
    KlvMessageBox(KLVHWND_DESKTOP, KLVHWND_DESKTOP, nullptr, message, " Hex editor ", 0,
                  KLVMB_OK | kPlace);
}

// The file behind the editor: three sector buffers (previous, current,
// next) read anew whenever the current sector changes.
struct HexFile {
    // Opened read-write by DemoHexEdit, which also closes it.
    int fd = -1;
    std::string name;
    uint64_t size = 0;
    // The size rounded up to whole sectors; for example, 1300 bytes give 3.
    uint64_t sectors = 0;
    uint64_t sector = 0; // the current one
    // bytes[k] and items[k] are the previous, current and next sector. The items point into bytes,
    // so the editor works on these buffers directly and its edits change them.
    uint8_t bytes[3][kSector] = {};
    KLVHEXITEM items[3] = {};
    // Counts the successful WriteSector calls; DemoHexEdit hands the count back to its caller.
    uint32_t written = 0;
    // When false, writes go ahead without the yes-or-no question; HexScene clears it with option
    // b.
    bool ask = true;
    std::vector<uint8_t> pattern; // the last search
    std::string patternText;
    int error = 0; // the first read or write error
};
// Set by DemoHexEdit for the time of its dialog, because HexCallback reaches the file only through
// it; the outer value is put back afterwards.
HexFile *g_hex = nullptr;

// The sector's bytes within the file: 512, fewer for the last sector, and 0 past the end. For
// example, size 1300 with sector 2 gives 276.
uint32_t SectorSize(const HexFile &f, uint64_t sector) {
    const uint64_t start = sector * kSector;
    return start >= f.size ? 0 : static_cast<uint32_t>(std::min<uint64_t>(kSector, f.size - start));
}

// Reads with pread until the sector is complete, retrying on EINTR and after short reads. On an
// error or an early end (n == 0, kept as EIO), the rest is zeroed, the first error is kept, and
// false is returned.
bool ReadSector(HexFile &f, uint64_t sector, uint8_t *buffer) {
    const uint32_t size = SectorSize(f, sector);
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = pread(f.fd, buffer + done, size - done,
                                static_cast<off_t>(sector * kSector + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (f.error == 0) f.error = n < 0 ? errno : EIO;
            std::memset(buffer + done, 0, size - done);
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}

// Loads the sector and its neighbours into the editor's record.
void Load(HexFile &f, KLVHEXEDIT *edit, uint64_t sector) {
    // Fills items 0, 1 and 2 with sectors sector-1, sector and sector+1. A neighbour outside the
    // file stays zeroed, and its null data makes the editor's previous or next null; for example,
    // sector 0 has no previous.
    f.sector = sector;
    for (int k = 0; k < 3; k++) {
        KLVHEXITEM &item = f.items[k];
        const int64_t s = static_cast<int64_t>(sector) + k - 1;
        // Each item is reset first, so one that is left out keeps no pointer or description from
        // the last load.
        item = KLVHEXITEM{};
        if (s < 0 || static_cast<uint64_t>(s) >= f.sectors) continue;
        item.size = SectorSize(f, static_cast<uint64_t>(s));
        item.position = static_cast<uint64_t>(s) * kSector;
        item.data = f.bytes[k];
        ReadSector(f, static_cast<uint64_t>(s), item.data);
        std::snprintf(item.description, sizeof item.description,
                      "Sector:%07" PRIu64 " of %07" PRIu64 "  Offset:0x%09" PRIX64 "  %u bytes",
                      static_cast<uint64_t>(s), f.sectors, item.position, item.size);
    }
    edit->previous = f.items[0].data != nullptr ? &f.items[0] : nullptr;
    edit->current = &f.items[1];
    edit->next = f.items[2].data != nullptr ? &f.items[2] : nullptr;
}

// Writes the current sector back: one positioned write per run, checked; on
// a failure the sector in the file is put back from its old bytes.
uint32_t WriteSector(HexFile &f, const KLVHEXITEM &item) {
    uint8_t old[kSector];
    // The file's current bytes are read first so that a failed write can restore them; if this
    // read fails, nothing is written.
    if (!ReadSector(f, f.sector, old)) return 200;
    uint32_t done = 0;
    // Loops over short writes and retries on EINTR; a write that returns 0 counts as EIO.
    while (done < item.size) {
        const ssize_t n = pwrite(f.fd, item.data + done, item.size - done,
                                 static_cast<off_t>(item.position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            f.error = n < 0 ? errno : EIO;
            if (pwrite(f.fd, old, item.size, static_cast<off_t>(item.position)) < 0) {
                // The old bytes could not be put back either: the error above is reported.
            }
            return 200;
        }
        done += static_cast<uint32_t>(n);
    }
    f.written++;
    return 0;
}

// Parses the search text: hexadecimal byte pairs ("55 aa") or, in quotes, text.
bool ParsePattern(const std::string &text, std::vector<uint8_t> &bytes) {
    // Returns false when the result is empty or the text holds any character other than hex digits
    // and spaces. A quoted text gives its bytes up to the matching quote, or to the end if it is
    // unclosed; for example, 'ab' gives 61 62.
    bytes.clear();
    if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'')) {
        const size_t end = text.find(text[0], 1);
        const std::string literal = text.substr(1, end == std::string::npos ? end : end - 1);
        bytes.assign(literal.begin(), literal.end());
        return !bytes.empty();
    }
    // Hex digits pair up into bytes, and a single digit before a space or at the end is a byte of
    // its own; for example, "55 a 1f0" gives 55, 0a, 1f, 00.
    int digits = 0;
    unsigned value = 0;
    for (char ch : text) {
        if (ch == ' ') {
            if (digits == 1) bytes.push_back(static_cast<uint8_t>(value));
            digits = 0;
            value = 0;
            continue;
        }
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else return false;
        value = value * 16 + static_cast<unsigned>(v);
        if (++digits == 2) {
            bytes.push_back(static_cast<uint8_t>(value));
            digits = 0;
            value = 0;
        }
    }
    if (digits == 1) bytes.push_back(static_cast<uint8_t>(value));
    return !bytes.empty();
}

// Finds the pattern after the cursor; goes to the sector and byte found.
void Find(HexFile &f, KLVHEXEDIT *edit) {
    // Searches from the byte after the cursor to the end of the file, reading blocks of 64 KiB
    // plus the pattern length.
    if (f.pattern.empty()) return;
    const int64_t pos = static_cast<int64_t>(edit->view) + edit->cursor;
    // pos is clamped to -1 so the search never starts before the current sector. For example,
    // sector 2 with view 16 and cursor 3 starts at 1024+20 = 1044.
    uint64_t from = f.sector * kSector + static_cast<uint64_t>(std::max<int64_t>(pos, -1) + 1);
    const size_t n = f.pattern.size();
    std::vector<uint8_t> block(64 * 1024 + n);
    while (from < f.size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), f.size - from));
        const ssize_t got = pread(f.fd, block.data(), want, static_cast<off_t>(from));
        // A read error or the end of the file stops the search, which then reports the pattern as
        // not found.
        if (got <= 0) break;
        const auto have = static_cast<size_t>(got);
        for (size_t i = 0; i + n <= have; i++) {
            if (std::memcmp(block.data() + i, f.pattern.data(), n) != 0) continue;
            const uint64_t at = from + i;
            // Moves the editor to the match's sector, sets view to the start of the row that holds
            // the match (a multiple of columns) and the cursor to the rest. For example, offset
            // 100 with 16 columns gives view 96 and cursor 4.
            Load(f, edit, at / kSector);
            const int page = edit->rows * std::max<int>(edit->columns, 1);
            const auto offset = static_cast<int32_t>(at % kSector);
            edit->view = page > 0 ? offset - offset % std::max<int>(edit->columns, 1) : offset;
            edit->cursor = offset - edit->view;
            if (page > 0 && edit->cursor >= page) {
                edit->view = offset;
                edit->cursor = 0;
            }
            return;
        }
        // Blocks overlap by n-1 bytes, so a match across a block border is still found. For
        // example, with n=2 and have 65538, the next block starts at from+65537.
        if (have < n) break;
        from += have - n + 1;
    }
    Tell(("Not found: " + f.patternText).c_str());
}

// Answers the hex editor's requests on the file in g_hex. Every case returns 0 except a failed
// write, which returns 200.
uint32_t HexCallback(uint32_t code, KLVHEXEDIT *edit) {
    HexFile &f = *g_hex;
    switch (code) {
    case KLVHE_INITIAL:
        Load(f, edit, 0);
        edit->view = 0;
        edit->cursor = 0;
        return 0;
    // Next and previous stop at the ends of the file and leave the sector as it is.
    case KLVHE_NEXT:
        if (f.sector + 1 < f.sectors) Load(f, edit, f.sector + 1);
        return 0;
    case KLVHE_PREV:
        if (f.sector > 0) Load(f, edit, f.sector - 1);
        return 0;
    case KLVHE_FIRST:
        Load(f, edit, 0);
        return 0;
    case KLVHE_LAST:
        // sectors is at least 1, because DemoHexEdit refuses an empty file.
        Load(f, edit, f.sectors - 1);
        return 0;
    case KLVHE_GOTO: {
        // The field starts with the current sector. strtoull with base 0 accepts decimal, 0x hex
        // or octal with a leading 0, and trailing text or a sector past the end is refused.
        char answer[24] = "";
        std::snprintf(answer, sizeof answer, "%" PRIu64, f.sector);
        const std::string message =
            "Go to which sector? (0 to " + std::to_string(f.sectors - 1) + ")";
        if (!Ask(" Go to ", message.c_str(), answer, 20)) return 0;
        char *end = nullptr;
        const unsigned long long s = std::strtoull(answer, &end, 0);
        if (end == answer || *end != 0 || s >= f.sectors) {
            Tell("There is no such sector.");
            return 0;
        }
        Load(f, edit, s);
        edit->view = 0;
        edit->cursor = 0;
        return 0;
    }
    case KLVHE_FIND: {
        char answer[80] = "";
        std::snprintf(answer, sizeof answer, "%s", f.patternText.c_str());
        // The last search text is offered again; a valid new one replaces both the pattern and its
        // text before the search.
        if (!Ask(" Find ", "Find which bytes? Hexadecimal pairs (55 aa) or \"text\" in quotes",
                 answer, 70))
            return 0;
        std::vector<uint8_t> bytes;
        if (!ParsePattern(answer, bytes)) {
            Tell("That is neither hexadecimal byte pairs nor a quoted text.");
            return 0;
        }
        f.pattern = bytes;
        f.patternText = answer;
        Find(f, edit);
        return 0;
    }
    case KLVHE_FINDAGAIN:
        Find(f, edit);
        return 0;
    case KLVHE_WRITE: {
        KLVHEXITEM &item = *edit->current;
        // A current item with no data has nothing to write.
        if (item.data == nullptr) return 0;
        if (f.ask) {
            char question[120];
            std::snprintf(question, sizeof question,
                          "Sector %" PRIu64 " was changed. Write the changes back to the file?",
                          f.sector);
            if (!YesNo(question)) {
                // The changes are dropped: the sector shows the file's bytes again.
                ReadSector(f, f.sector, item.data);
                return 0;
            }
        }
        // A failure is shown with the text for the kept errno, and 200 goes back to the editor.
        const uint32_t rc = WriteSector(f, item);
        if (rc != 0) {
            const std::string text = "Sector " + std::to_string(f.sector) +
                                     " could not be written: " + std::strerror(f.error);
            Tell(text.c_str());
        }
        return rc;
    }
    default: // the file keeps its length: no insertion or deletion; no other views
        return 0;
    }
}

int HexScene(int argc, char **argv) {
    if (argc != 2) {
        KlPrint("usage: hex FILE\n");
        return 207;
    }
    uint32_t written = 0;
    // Option b turns the question off. 'written N' is printed after a normal end or a write
    // failure, but not after an open, file or desktop failure.
    const int rc = DemoHexEdit(argv[1], !KloOptionOn(KLO_FIRST, 'b'), &written);
    if (rc == 0 || rc == 200) KlPrint("written %u\n", written);
    return rc;
}

int FileScene(int argc, char **argv) {
    if (argc > 2) {
        KlPrint("usage: %s [DIR]\n", argv[0]);
        return 207;
    }
    const char *directory = argc == 2 ? argv[1] : nullptr;
    // A desktop that is already running is used and left running; only a desktop started here is
    // ended, together with the file dialogs.
    const bool ownDesktop = KlvIsWindow(KLVHWND_DESKTOP) == 0;
    if (ownDesktop && KlvInitDesktop(nullptr, nullptr) == 0) {
        KlPrint("The desktop could not be started\n");
        return 206;
    }
    char path[KLVFD_PATH_SIZE] = "";
    int32_t chosen;
    const std::string scene = argv[0];
    if (scene == "dir")
        chosen = KlvDirectoryDialog(directory, 0, nullptr, nullptr, path, sizeof path);
    else if (scene == "saveas")
        chosen = KlvFileSaveAsDialog(nullptr, directory, nullptr, 0, nullptr, nullptr, path,
                                     sizeof path);
    else
        chosen = KlvFileOpenDialog(nullptr, directory, nullptr, 0, nullptr, nullptr, path,
                                   sizeof path);
    if (ownDesktop) {
        KlvFileDialogsEnd();
        KlvTerminateDesktop();
    }
    // Any result other than 1 counts as a cancel.
    if (chosen != 1) {
        KlPrint("cancel\n");
        return 0;
    }
    char shown[KLVFD_PATH_SIZE];
    // The chosen path is made printable before it is shown.
    KlPrintableName(shown, sizeof shown, path);
    KlPrint("%s %s\n", scene == "dir" ? "directory" : "file", shown);
    return 0;
}

} // namespace

// Refuses anything that is not a regular file of at least one byte, runs the editor with g_hex
// pointing at this file, then calls fsync and close. Returns 2, 206, 207 or 200 for open, desktop,
// file and write failures, and 0 otherwise.
int DemoHexEdit(const char *path, bool ask, uint32_t *written) {
    HexFile f;
    f.ask = ask;
    f.name = path;
    f.fd = open(path, O_RDWR | O_CLOEXEC);
    if (f.fd < 0) {
        KlPrint("Cannot open '%s' for update: %s\n", path, std::strerror(errno));
        return 2;
    }
    struct stat info {};
    if (fstat(f.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        KlPrint("'%s' is not a regular file with data\n", path);
        close(f.fd);
        return 207;
    }
    f.size = static_cast<uint64_t>(info.st_size);
    f.sectors = (f.size + kSector - 1) / kSector;
    // The outer g_hex is saved here and put back at the end, so a nested call leaves the enclosing
    // editor's file in place.
    HexFile *outer = g_hex;
    g_hex = &f;
    const bool ownDesktop = KlvIsWindow(KLVHWND_DESKTOP) == 0;
    uint32_t result = 0;
    if (ownDesktop && KlvInitDesktop(nullptr, nullptr) == 0) {
        KlPrint("The desktop could not be started\n");
        result = 206;
    } else {
        KLVHEXEDIT edit{};
        edit.callback = HexCallback;
        // The three items are loaded before the dialog opens; the callback's initial request loads
        // sector 0 again.
        Load(f, &edit, 0);
        std::snprintf(edit.f2Label, sizeof edit.f2Label, "-");
        char title[96];
        char name[64];
        KlPrintableName(name, sizeof name, KlNamePart(path));
        std::snprintf(title, sizeof title, " %s ", name);
        KlvHexEditDialog(KLVHWND_DESKTOP, KLVHWND_DESKTOP, &edit, title, 0, KLVHE_MOVEABLE);
        if (ownDesktop) KlvTerminateDesktop();
    }
    // fsync runs only if all went well so far. A failed fsync or close, or an error kept in
    // f.error, turns the result into 200, and close runs in every case.
    if (result == 0 && fsync(f.fd) != 0) {
        KlPrint("Writing '%s' failed: %s\n", path, std::strerror(errno));
        result = 200;
    }
    if (close(f.fd) != 0 && result == 0) result = 200;
    if (result == 0 && f.error != 0) {
        KlPrint("'%s': %s\n", path, std::strerror(f.error));
        result = 200;
    }
    // The count is handed back on failure as well, so a caller can still report the writes that
    // did succeed.
    if (written != nullptr) *written = f.written;
    g_hex = outer;
    return static_cast<int>(result);
}

int DemoOpenFile(char *path, size_t size) {
    return KlvFileOpenDialog(nullptr, nullptr, nullptr, 0, nullptr, nullptr, path, size);
}

// Three names share FileScene, which tells them apart by argv[0]; the entry with a null name ends
// the table.
const DemoScene DemoDialogScenes[] = {
    {"hex", "FILE", "the file's sectors in the hex editor; prints written N", HexScene},
    {"open", "[DIR]", "the file open dialog; prints file PATH or cancel", FileScene},
    {"saveas", "[DIR]", "the save-as dialog; prints file PATH or cancel", FileScene},
    {"dir", "[DIR]", "the directory dialog; prints directory PATH or cancel", FileScene},
    {nullptr, nullptr, nullptr, nullptr},
};
