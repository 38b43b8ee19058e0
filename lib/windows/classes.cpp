// The tables of class behaviour and the service slots that later parts of the
// library fill (see klvclass.h for what an empty slot means).
#include <array>

#include "windows/klvclass.h"

namespace {

// One entry per class below KLVC_COUNT; for a larger class number Set stores nothing and returns
// null, and Get returns null.
template <typename T> struct Slots {
    std::array<T, KLVC_COUNT> entries{};

    T Set(uint8_t klvClass, T entry) {
        if (klvClass >= KLVC_COUNT) return nullptr;
        T previous = entries[klvClass];
        // Set returns the entry it replaced, so a caller can restore the previous handler later.
        entries[klvClass] = entry;
        return previous;
    }
    T Get(uint8_t klvClass) const { return klvClass < KLVC_COUNT ? entries[klvClass] : nullptr; }
};

Slots<KLVPAINTER> g_painters;
Slots<KLVKEYHANDLER> g_keys;
Slots<KLVCLICKHANDLER> g_clicks;
Slots<KLVCLASSMSG> g_messages;
KLVHELPHANDLER g_help = nullptr;
// Value-initialised, so every member is null until KlvSetScrollService installs a service.
KLVSCROLLSERVICE g_scroll{};
KLVDESKTOPHOOK g_start = nullptr;
KLVDESKTOPHOOK g_end = nullptr;
KLVDESKTOPHOOK g_classSetup = nullptr;
KLVCLICKHOOK g_clickHook = nullptr;

// Stores the new value and returns the old one; the setters for the help handler and the single
// hooks share this.
template <typename T> T Exchange(T &slot, T value) {
    T previous = slot;
    slot = value;
    return previous;
}

} // namespace

KLVPAINTER KlvSetClassPainter(uint8_t klvClass, KLVPAINTER painter) {
    return g_painters.Set(klvClass, painter);
}
KLVKEYHANDLER KlvSetClassKeyHandler(uint8_t klvClass, KLVKEYHANDLER handler) {
    return g_keys.Set(klvClass, handler);
}
KLVCLICKHANDLER KlvSetClassClickHandler(uint8_t klvClass, KLVCLICKHANDLER handler) {
    return g_clicks.Set(klvClass, handler);
}
KLVCLASSMSG KlvSetClassMsgHandler(uint8_t klvClass, KLVCLASSMSG handler) {
    return g_messages.Set(klvClass, handler);
}
KLVPAINTER KlvClassPainter(uint8_t klvClass) {
    return g_painters.Get(klvClass);
}
KLVKEYHANDLER KlvClassKeyHandler(uint8_t klvClass) {
    return g_keys.Get(klvClass);
}
KLVCLICKHANDLER KlvClassClickHandler(uint8_t klvClass) {
    return g_clicks.Get(klvClass);
}
KLVCLASSMSG KlvClassMsgHandler(uint8_t klvClass) {
    return g_messages.Get(klvClass);
}

KLVHELPHANDLER KlvSetHelpHandler(KLVHELPHANDLER handler) {
    return Exchange(g_help, handler);
}

void KlvSetScrollService(const KLVSCROLLSERVICE *service) {
    // A null service empties every slot; otherwise the struct is copied, so the caller's struct
    // need not outlive this call.
    g_scroll = service ? *service : KLVSCROLLSERVICE{};
}

uint32_t KlvScrollStatus(const char *text, uint8_t colour) {
    // Gives 0 when no status function is installed.
    return g_scroll.status ? g_scroll.status(text, colour) : 0;
}

uint32_t KlvScrollColourMode(void) {
    return g_scroll.colourMode ? g_scroll.colourMode() : 0;
}

void KlvSetScrollColourMode(uint32_t mode) {
    // Only the low three bits pass, e.g. mode 9 arrives as 1; with no setter installed the call
    // does nothing.
    if (g_scroll.setColourMode) g_scroll.setColourMode(mode & 7);
}

KLVDESKTOPHOOK KlvSetDesktopStartHook(KLVDESKTOPHOOK hook) {
    return Exchange(g_start, hook);
}

KLVDESKTOPHOOK KlvSetDesktopEndHook(KLVDESKTOPHOOK hook) {
    return Exchange(g_end, hook);
}

KLVDESKTOPHOOK KlvSetClassSetupHook(KLVDESKTOPHOOK hook) {
    return Exchange(g_classSetup, hook);
}

KLVCLICKHOOK KlvSetClickHook(KLVCLICKHOOK hook) {
    return Exchange(g_clickHook, hook);
}
