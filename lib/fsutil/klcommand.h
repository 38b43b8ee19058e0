// External commands: a command line run by the system's shell (/bin/sh), with
// a safety question for commands that are not known to be harmless, and with
// the command's output captured line by line into the library's own output
// path (screen, print hooks and log file).
//
// The command's standard output and error go to a pipe and its standard input
// is /dev/null, so a command never waits for the keyboard. The calling thread
// reads the pipe until the shell has ended, then what is left in it, then
// reaps the shell; an abort (Esc, Ctrl-C) ends the command's process group.
#pragma once

#include <cstdint>

// Help identifier of the question asked before an untrusted command.
#define KL_COMMAND_HELP_ID 0xFFFF0240u
// A captured line holds at most 1023 characters; a longer one is handed on
// in pieces.
#define KL_CAPTURE_LINE_SIZE 1024

// The trusted words, each with a blank before and after it, as the shell
// gets them (lower case): cd, set and type, which the shell runs itself, and
// dir, a program that lists directories.
extern const char KlTrustedCommands[];
// The help section of the question: title and its lines (null-terminated
// line array), kept for the help system to register under KL_COMMAND_HELP_ID.
extern const char KlCommandHelpTitle[];
extern const char *const KlCommandHelpLines[];

// 1 when the command may run without a question because it can neither
// change files nor run other code: its first word is exactly one of the
// trusted words; a program word (dir) is found along PATH in a directory
// that only root can change, with only such directories searched before it;
// and the text holds none of ; & | $ ( ) < > ` or a line break (any of those
// can start a second command) and none of * ? [ (file names that the shell
// would put in their place). A null text is not trusted.
int KlCommandTrusted(const char *command);

// Runs the command after asking (unless it is trusted, or option b of the
// first option level or option B of the current one is on). Returns the
// command's result, 0 when the user declined, 207 for a null text.
int32_t KlRunCommand(const char *command);

// Runs the command through /bin/sh -c, in a process group of its own,
// without a question and prints its output. Returns the command's exit
// status; 128 + the signal number when a signal ended it; 225 when the abort
// check reported an abort while it ran (its process group is ended: SIGTERM,
// then SIGKILL after 500 ms); the system's error number when the pipe could
// not be made or the shell not started. An abort seen before the call is
// reset (KlAbortReset). Failures and the abort are reported with a line.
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
