// Log file: a copy of everything printed, escapes removed, CR LF line ends,
// with an optional size limit that continues in numbered files.
#include "output/kllog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "args/klo.h"
#include "output/klprint.h"

namespace {

FILE *logFile = nullptr;
char logName[KL_LOGNAME_SIZE] = "logfile";
// The name opened by the last KlLogOpen: file number 0 of the continuation
// files; empty until a name has been opened.
char firstName[KL_LOGNAME_SIZE] = "";
int32_t sevenBitLog = 1;
int32_t reopenFlag = 0;
int32_t reportReopenError = 1;
uint32_t bytesWritten = 50;
uint32_t sizeLimit = 0;
uint32_t sequence = 0;
uint32_t keepCount = 0;
// Every file name this module has opened as a log file; only these may be
// deleted when old continuation files are dropped.
std::vector<std::string> openedNames;

// Position of the extension's ".", or npos: only a "." after the last "/".
size_t ExtensionDot(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return dot;
    size_t slash = name.rfind('/');
    if (slash != std::string_view::npos && slash > dot) return std::string_view::npos;
    return dot;
}

// Writes a text with each line feed stored as CR LF.
void WriteCrLf(FILE *file, const char *text) {
    for (;;) {
        const char *lf = strchr(text, '\n');
        if (lf == nullptr) {
            fputs(text, file);
            return;
        }
        fwrite(text, 1, static_cast<size_t>(lf - text), file);
        fputs("\r\n", file);
        text = lf + 1;
    }
}

// Builds the name of a continuation file; false when it does not fit.
bool BuildFileName(uint32_t number, uint32_t keep, char *destination, size_t size) {
    if (destination == nullptr || size == 0) return false;
    int length;
    if (number == 0 && firstName[0] != 0) {
        length = snprintf(destination, size, "%s", firstName);
    } else {
        std::string_view source = firstName[0] != 0 ? firstName : logName;
        std::string_view base = source.substr(0, std::min(ExtensionDot(source), source.size()));
        char extension[16];
        if (number == 0) {
            snprintf(extension, sizeof extension, "log");
        } else {
            if (number > 99 && keep < 100) number %= 100;
            snprintf(extension, sizeof extension, "l%02lu", static_cast<unsigned long>(number));
        }
        length = snprintf(destination, size, "%.*s.%s", static_cast<int>(base.size()), base.data(),
                          extension);
    }
    return length >= 0 && static_cast<size_t>(length) < size;
}

// Opens logName for appending; the file is binary, line ends are written by
// WriteCrLf. Close-on-exec ("e"): no program the library starts inherits it.
bool OpenLogName() {
    logFile = fopen(logName, "abe");
    if (logFile == nullptr) return false;
    if (std::find(openedNames.begin(), openedNames.end(), logName) == openedNames.end())
        openedNames.emplace_back(logName);
    return true;
}

void CloseLog() {
    if (logFile != nullptr) fclose(logFile);
    logFile = nullptr;
}

void DeleteOwnFile(const char *name) {
    auto it = std::find(openedNames.begin(), openedNames.end(), name);
    if (it == openedNames.end()) return;
    remove(name);
    openedNames.erase(it);
}

// Closes the current file at the size limit and continues in the next one.
void ChangeFiles(uint32_t m) {
    bytesWritten = m + 150;
    WriteCrLf(logFile, "\nClosing logfile at size limit\n");
    CloseLog();
    char name[KL_LOGNAME_SIZE];
    if (sequence > keepCount &&
        BuildFileName(sequence - keepCount - 1, keepCount, name, sizeof name))
        DeleteOwnFile(name);
    uint32_t number = 0;
    if (keepCount != 0) number = ++sequence;
    if (!BuildFileName(number, keepCount, name, sizeof name)) return;
    memcpy(logName, name, strlen(name) + 1);
    if (!OpenLogName()) return;
    char line[KL_LOGNAME_SIZE + 64];
    snprintf(line, sizeof line, "Start logfile nr %lu : '%s'\n",
             static_cast<unsigned long>(sequence), logName);
    WriteCrLf(logFile, line);
}

} // namespace

int KlLogOpen(const char *name, int verbose) {
    if (logFile != nullptr) {
        if (verbose) KlPrint("\nClosing logfile   : '%s'\n", logName);
        CloseLog();
    }
    if (name == nullptr || name[0] == 0) return 0;

    if (strcmp(name, ".") != 0) {
        std::string_view given(name);
        bool hasExtension = ExtensionDot(given) != std::string_view::npos;
        size_t needed = given.size() + (hasExtension ? 0 : 4) + 1;
        if (needed > sizeof logName) {
            if (verbose) {
                KlPrint("Error opening log : '%.*s'\n", static_cast<int>(sizeof logName - 1), name);
                return 0;
            }
            KlSetLogOff(0);
            return 0;
        }
        memcpy(logName, name, given.size() + 1);
        if (!hasExtension) strcat(logName, ".log");
        memcpy(firstName, logName, sizeof logName);
    } else if (firstName[0] == 0) {
        memcpy(firstName, logName, sizeof logName);
    }

    if (!OpenLogName() && verbose) {
        KlPrint("Error opening log : '%s'\n", logName);
        return 0;
    }
    KlSetLogOff(0);
    if (!verbose) return logFile != nullptr;

    if (KloFindOption(KLO_CURRENT, '7') != nullptr && !KloOptionOn(KLO_CURRENT, '7'))
        sevenBitLog = 0;
    if (KloGetLevel(KLO_FIRST) != nullptr && KloArgumentCount(KLO_FIRST) >= 1)
        KlPrint("Appending to log  : '%s' (%s-bit ASCII)\n", logName, sevenBitLog ? "7" : "8");
    return 1;
}

FILE *KlLogReopen(void) {
    if (logFile != nullptr) {
        CloseLog();
        if (!OpenLogName() && reportReopenError) {
            KlPrint("\nError re-opening  : '%s'\n", logName);
            reportReopenError = 0;
        }
    }
    return logFile;
}

FILE *KlLogQuery(int32_t *sevenBit, int32_t *reopen) {
    if (sevenBit != nullptr) *sevenBit = sevenBitLog;
    if (reopen != nullptr) *reopen = reopenFlag;
    return logFile;
}

const char *KlLogName(void) {
    return logFile != nullptr ? logName : nullptr;
}

char *KlLogFileName(uint32_t number, uint32_t keep, char *destination, size_t size) {
    BuildFileName(number, keep, destination, size);
    return destination;
}

void KlLogSetReopen(int flag) {
    reopenFlag = flag;
}
void KlLogSetLimit(uint32_t limit) {
    sizeLimit = limit;
}
void KlLogSetKeep(uint32_t keep) {
    keepCount = keep;
}

void KlLogWrite(char *text, uint32_t m) {
    if (logFile == nullptr) return;
    if (sevenBitLog && !KlGet7Bit()) KlToAscii7(text, 128);
    if (sizeLimit > m && bytesWritten > sizeLimit - m)
        ChangeFiles(m);
    else
        bytesWritten += m;
    if (logFile == nullptr) return;
    WriteCrLf(logFile, text);
    if (reopenFlag)
        KlLogReopen();
    else
        fflush(logFile);
}
