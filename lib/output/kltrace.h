// Trace facility: entry, return and detail lines switched by a level.
#pragma once

#include <cstdint>

extern uint32_t KlTraceLevel;
extern uint32_t KlTraceDelay;      // milliseconds before each trace line
extern int32_t KlTraceNotOnScreen; // trace lines stay off the screen while set
extern int32_t KlTraceTimestamps;

void KlTraceInit(int *argc, char ***argv, const char *envVar, const char *shortName);
void KlTracePrefix(void);
void KlTraceEnter(const char *name);
void KlTraceReturn(const char *name, uint32_t value);
void KlTraceReturnBool(const char *name, int flag);
void KlTraceReturnVoid(const char *name);
uint32_t KlElapsedMs(void);

// The trace statement for a detail line: prefix plus one formatted line, kept
// off the screen unless tracing to the screen was asked for.
void KlTraceDetail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The screen-off idiom of a trace statement: KlTraceBegin remembers the
// screen-off flag and switches the screen off unless tracing to the screen was
// asked for; KlTraceEnd writes the remembered value back.
int KlTraceBegin(void);
void KlTraceEnd(int saved);

// Usage: KL_TRACE(70, "Read at %lu\n", n); costs one compare below the threshold.
#define KL_TRACE(threshold, ...)                                                                   \
    do {                                                                                           \
        if (KlTraceLevel >= (uint32_t)(threshold)) KlTraceDetail(__VA_ARGS__);                     \
    } while (0)

// Entry and return statements: KL_TRACE_ENTER(10, "main"); ... KL_TRACE_RETURN(10, "main", rc);
#define KL_TRACE_STATEMENT(threshold, call)                                                        \
    do {                                                                                           \
        if (KlTraceLevel >= (uint32_t)(threshold)) {                                               \
            int klTraceSaved_ = KlTraceBegin();                                                    \
            call;                                                                                  \
            KlTraceEnd(klTraceSaved_);                                                             \
        }                                                                                          \
    } while (0)
#define KL_TRACE_ENTER(threshold, name) KL_TRACE_STATEMENT(threshold, KlTraceEnter(name))
#define KL_TRACE_RETURN(threshold, name, value)                                                    \
    KL_TRACE_STATEMENT(threshold, KlTraceReturn(name, value))
#define KL_TRACE_RETURN_BOOL(threshold, name, flag)                                                \
    KL_TRACE_STATEMENT(threshold, KlTraceReturnBool(name, flag))
#define KL_TRACE_RETURN_VOID(threshold, name) KL_TRACE_STATEMENT(threshold, KlTraceReturnVoid(name))
