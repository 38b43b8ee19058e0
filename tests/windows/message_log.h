// A log of the messages that test procedures see, shared by the windowing and
// the dialog tests.
#pragma once

#include <cstdint>
#include <vector>

#include "windows/klv.h"

struct Seen {
    KLVHANDLE window;
    uint32_t message;
    uintptr_t mp1;
    uintptr_t mp2;
    bool operator==(const Seen &) const = default;
};

// Messages seen by RecordingProc, in order.
inline std::vector<Seen> &SeenLog() {
    static std::vector<Seen> log;
    return log;
}

inline uint32_t RecordingProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    SeenLog().push_back({window, message, mp1, mp2});
    return KlvDefWindowProc(window, message, mp1, mp2);
}

inline uint32_t RecordingDlgProc(KLVHANDLE window, uint32_t message, uintptr_t mp1, uintptr_t mp2) {
    SeenLog().push_back({window, message, mp1, mp2});
    return KlvDefDlgProc(window, message, mp1, mp2);
}

// The messages of one kind that a window saw.
inline std::vector<Seen> SeenOf(KLVHANDLE window, uint32_t message) {
    std::vector<Seen> out;
    for (const Seen &s : SeenLog())
        if (s.window == window && s.message == message) out.push_back(s);
    return out;
}
