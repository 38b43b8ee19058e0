// Console output path: one printf-style print routine, colour escapes, hooks.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define KL_ESCAPE_COUNT 282
#define KL_ESCAPE_SIZE 16
#define KL_ESC_RESET 256
#define KL_PRINT_BUFSIZE 4096

// Colour escape of a PC attribute (0..255), or one of the entries 256..281.
#define KL_COL(n) (KlColourEscape[(n)])
#define KL_RESET (KlColourEscape[KL_ESC_RESET])

extern char KlColourEscape[KL_ESCAPE_COUNT][KL_ESCAPE_SIZE];
extern const char KlAscii7Table[129]; // 128 look-alikes for 128..255, zero-terminated

typedef void (*KlPrintCallback)(char *text, uintptr_t user);

struct KlPrintHook {
    char *buffer;  // owner's buffer; the text is copied here before the call
    uint32_t size; // a text is passed only when its length is below this
    KlPrintCallback callback;
    uintptr_t user; // passed to the callback (pointer-sized)
    int32_t active;
    int32_t screenSubstitute; // skipped while the screen is off
    KlPrintHook *next;
    KlPrintHook *previous;
};

#define KL_HOOK_RAW 1
#define KL_HOOK_PLAIN 0
#define KL_HOOK_ADD 0
#define KL_HOOK_REMOVE 1

int KlPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
// KlPrint with its values given as a va_list.
int KlPrintV(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
int32_t KlStripEscapes(char *text);
void KlToAscii7(char *text, int mode);
void KlSetEscapeChar(char c);
char KlGetEscapeChar(void);
int KlSetScreenOff(int flag);
// Remembers the screen-off flag and writes it back at the end of the scope.
class KlScreenOffScope {
  public:
    KlScreenOffScope() : saved_(KlSetScreenOff(2)) {}
    ~KlScreenOffScope() { KlSetScreenOff(saved_); }
    KlScreenOffScope(const KlScreenOffScope &) = delete;
    KlScreenOffScope &operator=(const KlScreenOffScope &) = delete;

  private:
    int saved_;
};
int KlSetLogOff(int flag);
int KlSet7Bit(int flag);
int KlGet7Bit(void);
int KlRegisterPrintHook(int list, int operation, KlPrintHook *hook);
int KlInitialize(int quiet);
void KlConfigureConsole(int colourOff, int sevenBit);
int KlTerminate(void);
