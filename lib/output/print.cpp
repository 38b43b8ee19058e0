// Console output path: the one print routine, the colour escape table, print
// hooks, and the library start-up and shut-down that configure them.
#include "output/klprint.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "args/klo.h"
#include "console/klanchor.h"
#include "console/klinput.h"
#include "console/klscreen.h"
#include "output/kllog.h"

// ANSI colour digits of the PC colours 0..7 (black, blue, green, cyan, red,
// magenta, brown, white).
#define KL_ANSI0 "0"
#define KL_ANSI1 "4"
#define KL_ANSI2 "2"
#define KL_ANSI3 "6"
#define KL_ANSI4 "1"
#define KL_ANSI5 "5"
#define KL_ANSI6 "3"
#define KL_ANSI7 "7"
#define KL_ANSI(c) KL_ANSI##c

// Attributes 0..127: intensity, background, foreground.
#define KL_LO(b, h, f) "\x1b[" #h ";4" KL_ANSI(b) ";3" KL_ANSI(f) "m"
// Attributes 128..255: blink, background, optional bold, foreground.
#define KL_BOLD0 ""
#define KL_BOLD1 "1;"
#define KL_BOLD(h) KL_BOLD##h
#define KL_HI(b, h, f) "\x1b[5;4" KL_ANSI(b) ";" KL_BOLD(h) "3" KL_ANSI(f) "m"

#define KL_ROW(E, b, h)                                                                            \
    E(b, h, 0), E(b, h, 1), E(b, h, 2), E(b, h, 3), E(b, h, 4), E(b, h, 5), E(b, h, 6), E(b, h, 7)
#define KL_BG(E, b) KL_ROW(E, b, 0), KL_ROW(E, b, 1)
#define KL_ALL(E)                                                                                  \
    KL_BG(E, 0), KL_BG(E, 1), KL_BG(E, 2), KL_BG(E, 3), KL_BG(E, 4), KL_BG(E, 5), KL_BG(E, 6),     \
        KL_BG(E, 7)

char KlColourEscape[KL_ESCAPE_COUNT][KL_ESCAPE_SIZE] = {
    KL_ALL(KL_LO), KL_ALL(KL_HI),
    "\x1b[0m",                                            // 256 reset
    "\x1b[1A",     "\x1b[2A",     "\x1b[4A",   "\x1b[8A", // 257..260 up
    "\x1b[1B",     "\x1b[2B",     "\x1b[4B",   "\x1b[8B", // 261..264 down
    "\x1b[1C",     "\x1b[2C",     "\x1b[4C",   "\x1b[8C", // 265..268 right
    "\x1b[1D",     "\x1b[2D",     "\x1b[4D",   "\x1b[8D", // 269..272 left
    "\x1b[s",                                             // 273 save cursor
    "\x1b[u",                                             // 274 restore cursor
    "\x1b[K",                                             // 275 erase to end of line
    "\x1b[1;70H",  "\x1b[1;75H",  "\x1b[1;1H", "\x1b[2;1H", "\x1b[23;1H", "\x1b[24;1H",
};

const char KlAscii7Table[129] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?[]24i<>-=*|++++++|++++++"
                                "+++-++++++++=+++++++++++++*=||=abcpE_ut08OSmfeU=+GL[]:~o..vn2. ";
static_assert(sizeof(KlAscii7Table) == 129);

namespace {

constexpr char kEsc = 27;

uint8_t screenOff = 0;
uint8_t logOff = 0;
KlPrintHook *plainHooks = nullptr;
KlPrintHook *rawHooks = nullptr;
char *textBuffer = nullptr;
int32_t sevenBitScreen = 0;
char escapeChar = kEsc;
int printDepth = 0;

// Hands the text to every hook of a list whose buffer size is above length
// (for plain hooks the log length, line feeds counted twice, which is never
// less than the text's own length).
void CallHooks(KlPrintHook *head, const char *text, uint32_t length) {
    size_t bytes = strlen(text) + 1;
    for (KlPrintHook *hook = head; hook != nullptr;) {
        KlPrintHook *next = hook->next; // the callback may unregister its hook
        if (hook->active && hook->size > length && !(hook->screenSubstitute && screenOff)) {
            if (hook->buffer != nullptr) {
                memcpy(hook->buffer, text, bytes);
                if (hook->callback != nullptr) hook->callback(hook->buffer, hook->user);
            }
        }
        hook = next;
    }
}

KlPrintHook **ListHead(int list) {
    return list == KL_HOOK_RAW ? &rawHooks : &plainHooks;
}

bool InList(KlPrintHook *head, const KlPrintHook *hook) {
    for (; head != nullptr; head = head->next)
        if (head == hook) return true;
    return false;
}

// Linux stand-in for the process type: a virtual console (/dev/ttyN) is a
// full-screen text session, anything else a windowed one.
int32_t SessionType() {
    char name[64];
    if (ttyname_r(STDOUT_FILENO, name, sizeof name) != 0) return 2;
    if (strncmp(name, "/dev/tty", 8) == 0 && name[8] >= '1' && name[8] <= '9') return 0;
    return 2;
}

} // namespace

int KlPrintV(const char *format, va_list args) {
    int32_t logSevenBit = 0;
    int32_t logReopen = 0;
    FILE *log = KlLogQuery(&logSevenBit, &logReopen);

    if (textBuffer == nullptr) {
        textBuffer = static_cast<char *>(calloc(KL_PRINT_BUFSIZE, 1));
        if (textBuffer == nullptr) return 0;
    }
    // A hook callback that prints again gets a buffer of its own, so that the
    // text being delivered stays intact for the remaining hooks and the log.
    char nested[KL_PRINT_BUFSIZE];
    char *buffer = printDepth == 0 ? textBuffer : nested;
    ++printDepth;

    if (vsnprintf(buffer, KL_PRINT_BUFSIZE, format, args) < 0) buffer[0] = 0;
    uint32_t n = static_cast<uint32_t>(strlen(buffer));

    if (sevenBitScreen) KlToAscii7(buffer, 128);

    if (screenOff == 0 && rawHooks == nullptr) {
        fwrite(buffer, 1, n, stdout);
        fflush(stdout);
    }
    CallHooks(rawHooks, buffer, n);

    if (log != nullptr || plainHooks != nullptr) {
        uint32_t m = static_cast<uint32_t>(KlStripEscapes(buffer));
        CallHooks(plainHooks, buffer, m);
        if (log != nullptr && logOff == 0) KlLogWrite(buffer, m);
    }
    --printDepth;
    return 0;
}

int KlPrint(const char *format, ...) {
    va_list args;
    va_start(args, format);
    KlPrintV(format, args);
    va_end(args);
    return 0;
}

int32_t KlStripEscapes(char *text) {
    const char *read = text;
    char *write = text;
    int32_t count = 0;
    while (*read != 0) {
        if (read[0] == kEsc && read[1] == '[') {
            read += 2;
            while ((*read >= '0' && *read <= '9') || *read == ';')
                ++read;
            if (*read == 0) break; // sequence cut off by the end of the text
            ++read;                // its final letter
            continue;
        }
        count += *read == '\n' ? 2 : 1;
        *write++ = *read++;
    }
    *write = 0;
    return count;
}

void KlToAscii7(char *text, int mode) {
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p != 0; ++p) {
        if ((*p & 0x80) == 0) continue;
        if (mode == 128)
            *p = static_cast<unsigned char>(KlAscii7Table[*p - 128]);
        else if (mode == 0)
            *p &= 0x7F;
        else
            *p = static_cast<unsigned char>(mode);
    }
}

void KlSetEscapeChar(char c) {
    escapeChar = c;
    for (auto &entry : KlColourEscape)
        entry[0] = c;
}

char KlGetEscapeChar(void) {
    return escapeChar;
}

int KlSetScreenOff(int flag) {
    if (flag != 2) screenOff = static_cast<uint8_t>(flag);
    return screenOff;
}

int KlSetLogOff(int flag) {
    if (flag != 2) logOff = static_cast<uint8_t>(flag);
    return logOff;
}

int KlSet7Bit(int flag) {
    sevenBitScreen = flag;
    return flag;
}

int KlGet7Bit(void) {
    return sevenBitScreen;
}

int KlRegisterPrintHook(int list, int operation, KlPrintHook *hook) {
    KlPrintHook **head = ListHead(list);
    if (operation == KL_HOOK_ADD) {
        if (hook == nullptr || InList(*head, hook)) return 0;
        KlPrintHook *tail = *head;
        while (tail != nullptr && tail->next != nullptr)
            tail = tail->next;
        hook->next = nullptr;
        hook->previous = tail;
        if (tail != nullptr)
            tail->next = hook;
        else
            *head = hook;
        return 1;
    }
    if (operation == KL_HOOK_REMOVE) {
        if (hook == nullptr || !InList(*head, hook)) return 0;
        if (hook->previous != nullptr)
            hook->previous->next = hook->next;
        else
            *head = hook->next;
        if (hook->next != nullptr) hook->next->previous = hook->previous;
        hook->next = nullptr;
        hook->previous = nullptr;
        return 1;
    }
    return 1;
}

void KlConfigureConsole(int colourOff, int sevenBit) {
    KlSetEscapeChar(colourOff ? 0 : kEsc);
    sevenBitScreen = sevenBit;
    KlSetAbortThread();
    KlSetBrightBackground(1);
}

int KlInitialize(int quiet) {
    KlvAnchor.sessionType = SessionType();
    if (quiet) KlSetScreenOff(1);
    if (KloFindOption(KLO_FIRST, 137) != nullptr && !KloOptionOn(KLO_FIRST, 137))
        KlvAnchor.mouseEnabled = 0;
    if (KloOptionOn(KLO_FIRST, 'p')) KlvAnchor.promptEcho = 1;
    KlConfigureConsole(KloOptionOn(KLO_FIRST, 'a'), KloOptionOn(KLO_FIRST, '7'));
    KlInputStart();
    return 0;
}

int KlTerminate(void) {
    KlLogOpen("", 1);
    KlInputEnd();
    return 0;
}
