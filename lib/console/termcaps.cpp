// The capabilities of the terminal's entry (TERM) that the renderer uses to
// send fewer bytes: erasing in the current colour, erasing a number of
// characters, repeating a character, scrolling a band of rows.
#include "console/klterm.h"

#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

// After the library's own headers: term.h defines macros with common names.
#include <term.h>

namespace klcon {

namespace {

Capabilities LoadCapabilities() {
    Capabilities caps;
    const char *term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') return caps;
    // setupterm works on one global entry: the key table's runs first (and
    // once); this one puts back the entry that was there before.
    TerminalKeyTable();
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return caps;
    TERMINAL *previous = cur_term;
    int status = 0;
    if (setupterm(term, fd, &status) == 0) {
        TERMINAL *entry = cur_term;
        auto has = [](const char *name) {
            const char *text = tigetstr(name);
            return text != nullptr && text != reinterpret_cast<const char *>(-1);
        };
        caps.bce = tigetflag("bce") > 0;
        caps.ech = has("ech");
        caps.rep = has("rep");
        caps.scroll = has("csr") && has("indn") && has("rin");
        set_curterm(previous);
        del_curterm(entry);
    } else {
        set_curterm(previous);
    }
    close(fd);
    return caps;
}

} // namespace

const Capabilities &TerminalCapabilities() {
    static const Capabilities caps = LoadCapabilities();
    return caps;
}

} // namespace klcon
