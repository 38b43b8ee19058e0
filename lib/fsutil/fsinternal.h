// Path helpers shared by the directory, walk and volume code, on std::string (no length limit).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace klfs {

// KlQueryPath on a path of any length: the result code and the full name.
int32_t QueryPath(std::string_view path, bool cutName, std::string &fullName);

// The directory part (up to and including the last "/") and the name part of a path.
struct PathParts {
    std::string directory;
    std::string name;
};
PathParts SplitPath(std::string_view path);

// Copies text into a caller's buffer of size bytes; false (and an empty text when size > 0)
// when it does not fit.
bool CopyOut(std::string_view text, char *destination, size_t size);

// Seconds since 1970 in local wall-clock time for a time of the system, clamped to 32 bits.
uint32_t LocalSeconds(int64_t utcSeconds);

} // namespace klfs
