// The capabilities of the terminal's entry (TERM) that the renderer uses to
// send fewer bytes: erasing in the current colour, erasing a number of
// characters, repeating a character, scrolling a band of rows.
#include "console/klterm.h"

#include <cstdlib>

// After the library's own headers: term.h defines macros with common names.
#include <term.h>

namespace klcon {

namespace {

Capabilities LoadCapabilities() {
    Capabilities caps;
    ReadTerminfoEntry(std::getenv("TERM"), [&caps] {
        auto has = [](const char *name) { return TerminfoString(name) != nullptr; };
        caps.bce = tigetflag("bce") > 0;
        caps.ech = has("ech");
        caps.rep = has("rep");
        caps.scroll = has("csr") && has("indn") && has("rin");
    });
    return caps;
}

} // namespace

const Capabilities &TerminalCapabilities() {
    static const Capabilities caps = LoadCapabilities();
    return caps;
}

} // namespace klcon
