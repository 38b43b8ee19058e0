// The hex editor and the file dialog of kelvra-demo, shared by the scenes
// hex, open, saveas, dir and the desk's commands hex FILE and open.
#pragma once

#include <cstddef>
#include <cstdint>

// Edits the file's 512-byte sectors in the hex editor (on the running desktop,
// or on one of its own); changed sectors are written back after a yes (ask)
// with checked positioned writes. *written gets the number of sectors
// written. Returns 0, or the library's code of what failed.
int DemoHexEdit(const char *path, bool ask, uint32_t *written);
// The file open dialog on the running desktop: 1 with the path, else 0.
int DemoOpenFile(char *path, size_t size);
