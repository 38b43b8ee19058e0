// File-tree walk and file lists: a walk over the entries of a directory, optionally through all
// its subdirectories, selecting entries by kind, attributes and name patterns; the file list of
// the file dialog built from it; two callbacks that print listings; name lists from a pattern
// text.
//
// The walk never goes into a symbolic link to a directory: the link is reported as an entry (a
// directory, as its target is one) and its target is not walked; attributes are never changed
// through a link. It goes through directory descriptors, so it has no depth or path-length
// limit; a subdirectory that cannot be read, or that goes away during the walk, is left out
// (trace level 10 names it) and the walk goes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fsutil/klpath.h"
#include "windows/klvlist.h"

// Walk options.
#define KL_WALK_OWNFIRST 0x01u // the start directory's own entries before its subdirectories
#define KL_WALK_SUBDIRS 0x02u  // walk subdirectories
#define KL_WALK_DIRS 0x04u     // report directories
#define KL_WALK_FILES 0x08u    // report files
#define KL_WALK_INCLUDE 0x10u  // the name list is an include list (else an exclude list)
#define KL_WALK_PARENT 0x20u   // report the ".." entry
#define KL_WALK_DEFAULT 0x0Du

// An attribute mask: five characters for A, D, H, R and S, each '+', '-' or '*', and the zero;
// an empty text means no condition.
#define KL_ATTRIB_MASK_SIZE 6

// Size of the item array that KlFileList starts with.
#define KL_FILELIST_START 500u

// Called for each entry the walk selects, with its canonical full name (any length; a directory
// with a trailing "/"). 0 goes on; any other value ends the walk with that value.
typedef int32_t (*KlFileCallback)(const char *canonicalName, KlFileEntry *entry, void *context);

// Walks the entries of spec ("directory/pattern", a directory, a file, or empty for the working
// directory). options holds option letters (S subdirectories, P "..", F files only, D
// directories only, B both, I include list; null for none); selectAttributes and
// changeAttributes are mask texts such as "+D-H" (null or empty: none); nameList is an array of
// patterns ended by null or an empty text, matched against the canonical names. The prepared spec
// (canonical, "*" appended to a directory) is written back into spec (specSize bytes) when it
// fits. Returns 0, 225 on abort, the callback's code, or the system's code when the start
// directory cannot be read.
int32_t KlIterateFiles(char *spec, size_t specSize, const char *options,
                       const char *selectAttributes, const char *changeAttributes,
                       char *const *nameList, KlFileCallback callback, void *context);
// The walk options that the option letters select, starting from KL_WALK_DEFAULT.
uint32_t KlWalkOptions(const char *letters);
// Builds a mask from a text of pairs ('+' or '-' and one of A, D, H, R, S); other characters are
// skipped. A null text gives the empty mask. mask needs KL_ATTRIB_MASK_SIZE bytes.
void KlAttribMask(const char *text, char *mask);
// True when the attributes satisfy the mask (always for an empty or null mask).
int KlAttribMatch(const char *mask, uint32_t attributes);
// The attributes with the mask's '+' positions set and '-' positions cleared.
uint32_t KlAttribApply(const char *mask, uint32_t attributes);
// Gives the path the attributes. Linux can change only read-only (0x01: write permission taken
// from everybody, or given back to the owner); asking to change hidden, system or archived gives
// EOPNOTSUPP. A symbolic link is never followed: it gives ELOOP. The directory bit is ignored.
// Returns 0 or the system's code.
int32_t KlSetAttributes(const char *path, uint32_t attributes);
// With a ";" in text: the patterns between the ";" (empty ones left out) go into array as new
// texts, at most size - 1 of them, the array is ended by null, "*" is appended to spec and array
// is returned. Otherwise text itself is appended to spec and null is returned. spec is a buffer
// of specSize bytes. Nothing is dropped: when a pattern does not fit (the path buffer, or more
// patterns than the array holds) the text is refused, spec stays as it was, the array is left
// empty, null is returned and result (may be null) receives KL_PATH_TOO_LONG, 207 for too many
// patterns or 208 without memory; otherwise it receives 0. A caller walks only after 0.
char **KlSplitNameList(char *spec, size_t specSize, const char *text, char **array, uint32_t size,
                       int32_t *result);
// Frees the texts of the array up to the first null or size entries; returns 0.
int32_t KlFreeNameList(char **array, uint32_t size);
// A selection list of the entries the walk selects (no change of attributes): one item per entry
// with its name as text; with bit 0x1 of detail a description of attributes, time, size and
// name. result (may be null) receives the walk's code. Null when no list could be made.
KLVSELECTLIST *KlFileList(const char *spec, const char *options, const char *selectAttributes,
                          char *const *nameList, uint32_t detail, int32_t *result);
// The callback of KlFileList; context is the list. 208 when the list cannot grow.
int32_t KlFileListAdd(const char *canonicalName, KlFileEntry *entry, void *context);
// Prints "time  size  attributes  canonical name"; returns 0.
int32_t KlPrintFileLine(const char *canonicalName, KlFileEntry *entry, void *context);
// Prints the entry's name; returns 0.
int32_t KlPrintFileName(const char *canonicalName, KlFileEntry *entry, void *context);
