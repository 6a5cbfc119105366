#include "platform/x11/x11display.h"

#include <X11/Xlib.h>

namespace tavren {

bool x11DisplayOpens(const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

std::vector<std::uint32_t> keycodesDown(Display* display) {
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    std::vector<std::uint32_t> keys;
    for (std::uint32_t byte = 0; byte < 32; ++byte)
        for (std::uint32_t bit = 0; bit < 8; ++bit)
            if ((static_cast<unsigned char>(keymap[byte]) >> bit) & 1u)
                keys.push_back(byte * 8 + bit);
    return keys;
}

} // namespace tavren
