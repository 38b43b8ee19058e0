// Log file: a copy of all printed output, with numbered continuation files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define KL_LOGNAME_SIZE 320

int KlLogOpen(const char *name, int verbose);
FILE *KlLogReopen(void);
FILE *KlLogQuery(int32_t *sevenBit, int32_t *reopen);
const char *KlLogName(void);
char *KlLogFileName(uint32_t number, uint32_t keep, char *destination, size_t size);
void KlLogSetReopen(int flag);
void KlLogSetLimit(uint32_t limit);
void KlLogSetKeep(uint32_t keep);

// The log step of KlPrint: text already stripped of escapes, m its length with
// line feeds counted twice.
void KlLogWrite(char *text, uint32_t m);
