// Option module: a command line parsed into levels of options and arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#define KLO_NONE 0
#define KLO_NUMBER 1
#define KLO_STRING 2
#define KLO_NOVALUE 3

#define KLO_MARKER 0xFACEBEEFu
#define KLO_MAX_OPTIONS 125 // option characters 32 .. 156
#define KLO_MAX_ARGS 32
#define KLO_COMMENT_SIZE 320
#define KLO_LONGNAME_SIZE 32
#define KLO_FIRST_LONG 123 // codes 123 .. 156 belong to long option names
#define KLO_LAST_CHAR 156

// Result codes of the parsing functions.
#define KLO_OK 0
#define KLO_NOLEVEL 206
#define KLO_NOMEMORY 208
#define KLO_BADCHAR 226
#define KLO_TOOMANY 227

struct KloOption {
    uint8_t type; // KLO_NONE, KLO_NUMBER, KLO_STRING, KLO_NOVALUE
    char unit;    // unit letter of a number, blank when none
    union {
        uint32_t number; // KLO_NUMBER: the value (1 for "+", 0 for "-")
        char *text;      // KLO_STRING: the allocated text
        uintptr_t raw;   // pointer-sized, so the text fits on 64-bit systems
    } value;
    char *longName; // long name as written, or nullptr
};

struct KloLevel {
    uint32_t marker; // KLO_MARKER in a valid level
    int32_t optionCount;
    KloOption options[KLO_MAX_OPTIONS]; // record k is option character 32 + k
    int32_t argc;
    char *argv[KLO_MAX_ARGS];
    char comment[KLO_COMMENT_SIZE];
    KloLevel *previous;
};

// Level selectors; any other value is a KloLevel pointer checked by its marker.
#define KLO_FIRST ((KloLevel *)1)
#define KLO_PREVIOUS ((KloLevel *)2)
#define KLO_CURRENT ((KloLevel *)3)

int32_t KloParseArgv(int argc, char **argv, const char *progName, int anywhere, KloLevel **out);
int32_t KloPushLevel(KloLevel **out);
int KloPopLevels(int all);
KloLevel *KloGetLevel(KloLevel *selector);
const char *KloLongName(int code, const char *name);
int32_t KloAddItem(const char *item, int length, int anywhere, int verbatim, KloLevel *level);
// Copies at most count characters of source, quotes and escapes removed, and
// terminates the result; destination must hold count + 1 bytes.
char *KloCopyUnquoted(char *destination, const char *source, size_t count);
uint32_t KloParseNumber(const char *text, int unitClass, char *outUnit);
void KloSetRadixFlags(uint32_t flags);
uint32_t KloGetRadixFlags(void);
int KloIsHexText(const char *text);
int KloIsDecimalText(const char *text);

KloOption *KloFindOption(KloLevel *selector, int c);
int KloOptionOn(KloLevel *selector, int c);
const char *KloOptionText(KloLevel *selector, int c, const char *label, const char *defaultText);
uint32_t KloOptionNumber(KloLevel *selector, int c, const char *label, uint32_t defaultNumber);
const char *KloArgument(KloLevel *selector, int index);
int KloArgumentCount(KloLevel *selector);
int KloOptionCount(KloLevel *selector);
void KloDumpLevels(int all);

// Option values and queries. KloOptionBytes, KloOptionLetterLevel and
// KloOptionLetter read the current level.
#define KLO_MESSAGE_SIZE 320 // conflict messages, at most 319 characters
#define KLO_ALL 65535        // KloBuildCommandLine: from argument 0 / up to the end plus options

uint32_t KloOptionBytes(int c, uint32_t defaultNumber, char defaultUnit);
// Writes the value as text, always terminated within size bytes; an option
// that was not given leaves the destination unchanged.
char *KloOptionToText(KloLevel *selector, int c, size_t size, char *destination);
int KloOptionLetterLevel(int c);
char KloOptionLetter(int c, int quiet);
int KloTextIsOn(const char *text);
// Returns 1 when the letters are used correctly, 0 on a conflict. The message
// goes into destination (KLO_MESSAGE_SIZE bytes) when given, else to the screen.
int KloCheckConflicts(KloLevel *selector, int exclusive, const char *letters, const char *context,
                      char *destination);
// Rebuilds a command line of at most size - 1 characters into destination.
char *KloBuildCommandLine(KloLevel *selector, uint32_t first, uint32_t end, size_t size,
                          char *destination);
// Copies the comment into destination (KLO_COMMENT_SIZE bytes); nullptr when
// there is none.
char *KloGetComment(KloLevel *selector, char *destination);

// Command texts parsed at run time into further levels.
int32_t KloParseString(const char *text, int anywhere, KloLevel **out);
int32_t KloAddString(KloLevel *selector, const char *item);
int32_t KloReplaceCurrent(const char *text);
// Cuts the next item from *cursor; nullptr at the end. At a ";" the returned
// position is the ";" itself and neither the cursor nor the length is set.
const char *KloNextToken(const char **cursor, char separator, size_t *length);
