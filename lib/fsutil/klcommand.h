// External commands: a command line run by the system's shell (/bin/sh), with
// a safety question for commands that are not known to be harmless, and with
// the command's output captured line by line into the library's own output
// path (screen, print hooks and log file).
//
// The command's standard output and error go to a pipe and its standard input
// is /dev/null, so a command never waits for the keyboard. The calling thread
// reads the pipe to its end, then waits for the command.
#pragma once

#include <cstdint>

// Help identifier of the question asked before an untrusted command.
#define KL_COMMAND_HELP_ID 0xFFFF0240u
// A captured line holds at most 1023 characters; a longer one is handed on
// in pieces.
#define KL_CAPTURE_LINE_SIZE 1024

// Upper-case words, each with a blank before and after it.
extern const char KlTrustedCommands[];
// The help section of the question: title and its lines (null-terminated
// line array), kept for the help system to register under KL_COMMAND_HELP_ID.
extern const char KlCommandHelpTitle[];
extern const char *const KlCommandHelpLines[];

// 1 when the command may run without a question: its first word is one of the
// trusted words and the text holds none of ; & | $ ( ) < > ` or a line break
// (any of those can start a second command). A null text is not trusted.
int KlCommandTrusted(const char *command);

// Runs the command after asking (unless it is trusted, or option b of the
// first option level or option B of the current one is on). Returns the
// command's result, 0 when the user declined, 207 for a null text.
int32_t KlRunCommand(const char *command);

// Runs the command through /bin/sh -c without a question and prints its
// output. Returns the command's exit status; 128 + the signal number when a
// signal ended it; the system's error number when the pipe could not be made
// or the shell not started. Failures are reported with a line.
int32_t KlRunCaptured(const char *command);

// The read end of the capture pipe.
struct KlCaptureHandles {
    int readFd;
};

// Reads the pipe to its end and hands every line to KlCaptureLine. A line
// ends after a line feed or when 1023 characters are stored; carriage returns
// and zero bytes are not stored, every other byte is.
void KlCaptureReader(KlCaptureHandles *handles);

// Prints one captured line through KlPrint: once to the screen (unless it is
// off or replaced by a hook), once to the hooks and once to the log file.
void KlCaptureLine(const char *line);
