// Bytes the renderer sends for scripted scenes of the demo desktop, against
// ncurses drawing the same cell changes.
//
// kelvra renders to a pseudo terminal of the scene's size (its bytes are
// counted by the terminal layer). After every scene the grid is read back,
// and the cells that changed since the last scene are drawn through ncurses
// (TERM=xterm-256color, output into a pipe) and refreshed; the bytes that
// reach the pipe are ncurses's count.
//
// A scene is one entry of kScenes: a name and a function that does what a
// program would do (calls of the library). Add one there; the harness runs
// the message loop until the queue is empty, flushes and measures.
//
// Usage: render-bench [COLUMNSxROWS ...]   (default: 80x25 200x60)
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "console/klscreen.h"
#include "console/klterm.h"
#include "demo_windows.h"
#include "render_clip.h"
#include "render_menus.h"
#include "render_scroll.h"
#include "dialogs/klvbutton.h"
#include "output/klprint.h"
#include "windows/klv.h"
#include "windows/klvclass.h"

namespace {

DemoDesktop g_demo{};
char g_title[64] = "Moveable";

// ---- scenes ------------------------------------------------------------------

void FirstPaint() {
    DemoWindowsStart(&g_demo);
}

void MoveOneColumn() {
    KlvSetWindowPos(g_demo.moveable, 1, 0, 0, 0, KLVSWP_MOVE | KLVSWP_RELATIVE);
}

// One more character in the moveable window's title, as an editor of the
// title would do it.
void TypeIntoTitle() {
    KLVWINDOW *data = KlvQueryWindowData(g_demo.moveable);
    if (data == nullptr) return;
    size_t length = strlen(g_title);
    if (length + 1 < sizeof g_title) {
        g_title[length] = 'x';
        g_title[length + 1] = 0;
    }
    data->title = g_title;
    KlvInvalidateBorder(g_demo.moveable);
}

void FocusChange() {
    KlvSetFocus(g_demo.shadow);
}

void SchemeChange() {
    KlvSelectScheme(KLV_SCHEME_NEXT, nullptr);
    KlvInvalidateAll();
}

// A check box in the moveable window, toggled as the Space key does.
int32_t g_checked = 0;
KLVBUTTON g_checkBox{&g_checked, "Check box"};
KLVHANDLE g_checkBoxWindow = 0;

void ShowCheckBox() {
    KlvSetupControlClasses();
    g_checked = 0;
    KLVWINDOW data{};
    KlvSetupWindowData(0, 0, 1, 20, VISIBLE | AUTOCHECK, 0, ' ', ' ', 0, 0, 0, 0, 0, 0, nullptr,
                       nullptr, &data);
    data.control = &g_checkBox;
    g_checkBoxWindow =
        KlvCreateWindow(g_demo.moveable, KLVC_BUTTON, g_demo.moveable, 0, &data, KlvDefWindowProc);
    KlvSetFocus(g_checkBoxWindow);
    KlvInvalidateWindow(g_checkBoxWindow, 1, 0);
}

void ToggleCheckBox() {
    KlvButtonKey(g_checkBoxWindow, ' ');
}

// A window of UTF-8 text: mixed-script lines under UTF-8 titles, as a viewer
// of a file with such lines and such a name shows them.
const char *const kMixedLines[] = {
    "Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93  \xc3\xa4\xc3\xb6\xc3\xbc \xc3\x84\xc3\x96\xc3\x9c \xc3\x9f",
    "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 ja\xc5\xba\xc5\x84",
    "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1 \xce\xba\xcf\x8c\xcf\x83\xce\xbc\xce\xb5",
    "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88 "
    "\xe4\xb8\xad\xe6\x96\x87",
    "\xf0\x9f\x98\x80 \xf0\x9f\x8e\x89 emoji and \xe2\x82\xac 12,50",
    "caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9 \xc3\xa5\xc3\xa6\xc3\xb8",
    "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 \xe0\xb8\xa0\xe0\xb8\xb2\xe0\xb8\xa9\xe0\xb8\xb2\xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2",
};
KLVHANDLE g_textWindow = 0;

uint32_t MixedText(KLVHANDLE w, uint32_t msg, uintptr_t mp1, uintptr_t mp2) {
    uint32_t rc = KlvDefWindowProc(w, msg, mp1, mp2);
    if (msg == WM_PAINT) {
        const size_t lines = sizeof kMixedLines / sizeof kMixedLines[0];
        for (int16_t row = 0; row < 40; row++)
            KlvWinWriteTextAttr(w, row, 0, kMixedLines[static_cast<size_t>(row) % lines],
                                static_cast<uint8_t>(row % 3 == 0 ? 0x1E : 0x1F));
    }
    return rc;
}

void ShowUtf8Text() {
    KLVWINDOW data{};
    KlvSetupWindowData(3, 2, 18, 46, TITLEBORDER | SIDEBORDERS | FOOTRBORDER | BORDERLINES | VISIBLE |
                                         MOVEABLE,
                       0, ' ', 0, 0, 0, 0, 0, 0, 0, "Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac",
                       "\xce\xb1\xce\xb2\xce\xb3 F3=\xe7\xb5\x82\xe4\xba\x86", &data);
    g_textWindow = KlvCreateWindow(KLVHWND_DESKTOP, KLVC_FRAME, KLVHWND_DESKTOP, KLVHWND_TOP, &data,
                                   MixedText);
    KlvInvalidateWindow(g_textWindow, 1, 1);
    KlvSetFocus(g_textWindow);
}

void ScrollUtf8TextOneColumn() {
    KlvSetWindowPos(g_textWindow, 0, 1, 0, 0, KLVSWP_MOVE | KLVSWP_RELATIVE);
}

void CloseUtf8Text() {
    KlvDestroyWindow(g_textWindow);
    g_textWindow = 0;
}

struct Scene {
    const char *name;
    void (*run)();
};

void PullDown();

const Scene kScenes[] = {
    {"first paint of the desktop", FirstPaint},
    {"move a window one column", MoveOneColumn},
    {"type one character into a title", TypeIntoTitle},
    {"focus to another window", FocusChange},
    {"next colour scheme", SchemeChange},
    {"a check box appears", ShowCheckBox},
    {"toggle a check box", ToggleCheckBox},
    {"UTF-8 titles and mixed-script text", ShowUtf8Text},
    {"move the UTF-8 window one column", ScrollUtf8TextOneColumn},
    {"close the UTF-8 window", CloseUtf8Text},
    {"scroll buffer over the desktop", ScrollBenchOpen},
    {"scroll buffer: print 1,000 lines", ScrollBenchPrint1000},
    {"scroll buffer: back one line", ScrollBenchOneLine},
    {"scroll buffer: back one page", ScrollBenchOnePage},
    {"a command line appears", MenuBenchCommandLine},
    {"type one character into it", MenuBenchType},
    {"a list box of 1,000 items", MenuBenchList},
    {"list box: selection down by one", MenuBenchListDown},
    {"close a pull-down menu", PullDown},
};

// ---- kelvra on a pseudo terminal ------------------------------------------------

struct Pty {
    int master = -1;
    int slave = -1;
    std::thread drain;
    std::atomic<bool> stop{false};

    bool Open(int columns, int rows) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) return false;
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master, TIOCSWINSZ, &size);
        // What the terminal would show is thrown away; the bytes are counted
        // where they are written.
        // RENDER_BENCH_DUMP=file keeps them there, to look at.
        const char *dump = getenv("RENDER_BENCH_DUMP");
        FILE *file = dump != nullptr ? fopen(dump, "ab") : nullptr;
        drain = std::thread([this, file] {
            char buffer[65536];
            while (!stop.load()) {
                ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0 && errno != EINTR) break;
                if (n > 0 && file != nullptr) fwrite(buffer, 1, static_cast<size_t>(n), file);
            }
            if (file != nullptr) fclose(file);
        });
        return true;
    }
    void Close() {
        stop.store(true);
        if (slave >= 0) close(slave); // the drain's read ends
        slave = -1;
        if (drain.joinable()) drain.join();
        if (master >= 0) close(master);
        master = -1;
    }
};

// The whole grid: a KlCell (character, right-half mark, attribute) per cell.
std::vector<KlCell> Grid(int columns, int rows) {
    std::vector<KlCell> cells(static_cast<size_t>(columns) * rows);
    for (int r = 0; r < rows; r++)
        KlReadWideCells(static_cast<int16_t>(r), 0, &cells[static_cast<size_t>(r) * columns],
                        static_cast<int16_t>(columns));
    return cells;
}

void RunLoopUntilIdle() {
    KLVQMSG message;
    while (KlvQueuedMsgCount() > 0) {
        if (!KlvGetMsg(&message)) break;
        KlvDispatchMsg(&message);
    }
}

// ---- ncurses into a pipe ------------------------------------------------------

class Curses {
  public:
    bool Open(int columns, int rows) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read_ = fds[0];
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        fcntl(read_, F_SETFL, O_NONBLOCK);
        out_ = fdopen(fds[1], "w");
        in_ = fopen("/dev/null", "r");
        if (out_ == nullptr || in_ == nullptr) return false;
        setenv("COLUMNS", std::to_string(columns).c_str(), 1);
        setenv("LINES", std::to_string(rows).c_str(), 1);
        screen_ = newterm("xterm-256color", out_, in_);
        if (screen_ == nullptr) return false;
        set_term(screen_);
        start_color();
        leaveok(stdscr, TRUE);
        curs_set(0);
        // PC colours in ANSI order; 8 to 15 the bright ones.
        static const short kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int a = 0; a < 256; a++) {
            short fg = static_cast<short>(kAnsi[a & 7] + ((a & 8) ? 8 : 0));
            short bg = static_cast<short>(kAnsi[(a >> 4) & 7] + ((a & 0x80) ? 8 : 0));
            init_pair(static_cast<short>(a + 1), fg, bg);
        }
        Take();
        return true;
    }
    // Draws the cells that differ from the last grid and refreshes; the
    // bytes that ncurses wrote.
    // A double-width character is drawn when either of its cells changed.
    size_t Draw(const std::vector<KlCell> &grid, const std::vector<KlCell> &last, int columns,
                int rows) {
        for (int r = 0; r < rows; r++) {
            for (int c = 0; c < columns; c++) {
                size_t i = static_cast<size_t>(r) * columns + c;
                const bool wide = c + 1 < columns && (grid[i + 1] & KL_CELL_RIGHT_HALF);
                if (grid[i] & KL_CELL_RIGHT_HALF) continue;
                if (!last.empty() && grid[i] == last[i] && (!wide || grid[i + 1] == last[i + 1]))
                    continue;
                const uint32_t ch = KL_CELL_CHAR(grid[i]);
                wchar_t glyph[2] = {static_cast<wchar_t>(ch == 0 ? ' ' : ch), 0};
                cchar_t cell;
                setcchar(&cell, glyph, A_NORMAL, static_cast<short>(KL_CELL_ATTR(grid[i]) + 1),
                         nullptr);
                mvadd_wch(r, c, &cell);
            }
        }
        refresh();
        fflush(out_);
        return Take();
    }
    void Close() {
        if (screen_ != nullptr) {
            endwin();
            Take();
            delscreen(screen_);
        }
        screen_ = nullptr;
        if (out_ != nullptr) fclose(out_);
        if (in_ != nullptr) fclose(in_);
        if (read_ >= 0) close(read_);
        out_ = in_ = nullptr;
        read_ = -1;
    }

  private:
    size_t Take() {
        size_t total = 0;
        char buffer[65536];
        for (;;) {
            ssize_t n = read(read_, buffer, sizeof buffer);
            if (n <= 0) break;
            total += static_cast<size_t>(n);
        }
        return total;
    }

    int read_ = -1;
    FILE *out_ = nullptr;
    FILE *in_ = nullptr;
    SCREEN *screen_ = nullptr;
};

// The measurement of one step: the bytes kelvra sent since the last one, and
// what ncurses sends for the same cell changes.
struct Measuring {
    Curses *curses = nullptr;
    int columns = 0;
    int rows = 0;
    bool *worse = nullptr;
    const char *size = "";
    std::vector<KlCell> last;
    uint64_t before = 0;
};
Measuring g_measuring;

void Measure(const char *name) {
    Measuring &m = g_measuring;
    KlScreenFlush();
    uint64_t kelvra = KlTerminalBytes() - m.before;
    std::vector<KlCell> grid = Grid(m.columns, m.rows);
    size_t ncurses = m.curses->Draw(grid, m.last, m.columns, m.rows);
    m.last.swap(grid);
    double ratio = ncurses ? static_cast<double>(kelvra) / static_cast<double>(ncurses) : 0.0;
    if (kelvra > ncurses) *m.worse = true;
    printf("%-34s %-8s %10llu %10zu %7.3f\n", name, m.size, static_cast<unsigned long long>(kelvra),
           ncurses, ratio);
    fflush(stdout);
    m.before = KlTerminalBytes();
}

// The pull-down is measured open from inside its own loop, then closed.
void PullDown() {
    MenuBenchPullDown(Measure);
}

bool RunSize(int columns, int rows, bool &worse) {
    Pty pty;
    Curses curses;
    if (!pty.Open(columns, rows)) {
        fprintf(stderr, "render-bench: no pseudo terminal\n");
        return false;
    }
    if (!curses.Open(columns, rows)) {
        fprintf(stderr, "render-bench: ncurses cannot start for xterm-256color\n");
        pty.Close();
        return false;
    }
    klcon::TermAttach(pty.slave, pty.slave);
    KlSetBrightBackground(1);
    KlvSelectScheme(KLV_SCHEME_DEFAULT, nullptr);
    strcpy(g_title, "Moveable");

    char size[16];
    snprintf(size, sizeof size, "%dx%d", columns, rows);
    g_measuring = Measuring{&curses, columns, rows, &worse, size, {}, 0};
    for (const Scene &scene : kScenes) {
        g_measuring.before = KlTerminalBytes();
        scene.run();
        RunLoopUntilIdle();
        Measure(scene.name);
    }
    KlvTerminateDesktop();
    MenuBenchEnd();
    curses.Close();
    klcon::TermAttach(STDIN_FILENO, STDOUT_FILENO);
    pty.Close();
    return true;
}

} // namespace

int main(int argc, char **argv) {
    setlocale(LC_ALL, "C.UTF-8");
    setenv("TERM", "xterm-256color", 1);
    KlInitialize(0);
    std::vector<std::pair<int, int>> sizes;
    for (int i = 1; i < argc; i++) {
        int columns = 0, rows = 0;
        if (sscanf(argv[i], "%dx%d", &columns, &rows) != 2 || columns < 20 || rows < 10 ||
            columns > 1000 || rows > 1000) {
            fprintf(stderr, "usage: %s [COLUMNSxROWS ...]\n", argv[0]);
            return 2;
        }
        sizes.emplace_back(columns, rows);
    }
    if (sizes.empty()) sizes = {{80, 25}, {200, 60}};

    printf("%-34s %-8s %10s %10s %7s\n", "scene", "size", "kelvra", "ncurses", "ratio");
    bool worse = false;
    for (auto [columns, rows] : sizes)
        if (!RunSize(columns, rows, worse)) return 2;
    ScrollBenchPrintTime(stdout);
    ClipBenchPrintTime(stdout);
    KlTerminate();
    printf("%s\n", worse ? "kelvra sent more bytes than ncurses in some scene"
                         : "kelvra sent no more bytes than ncurses in every scene");
    return worse ? 1 : 0;
}
