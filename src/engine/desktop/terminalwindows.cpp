#include "engine/desktop/terminalwindows.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tavren {
namespace {

// WM_CLASS names of the common X11 terminal emulators, lower case.
constexpr std::array<std::string_view, 44> kTerminalClasses = {
    "alacritty",
    "aterm",
    "blackbox",
    "com.mitchellh.ghostty",
    "contour",
    "cool-retro-term",
    "deepin-terminal",
    "eterm",
    "foot",
    "footclient",
    "ghostty",
    "gnome-terminal",
    "gnome-terminal-server",
    "guake",
    "hyper",
    "kgx",
    "kitty",
    "konsole",
    "lxterminal",
    "mate-terminal",
    "org.gnome.console",
    "org.gnome.ptyxis",
    "org.wezfurlong.wezterm",
    "ptyxis",
    "qterminal",
    "rxvt",
    "sakura",
    "st",
    "st-256color",
    "tabby",
    "terminator",
    "terminology",
    "termite",
    "tilda",
    "tilix",
    "urxvt",
    "uxterm",
    "wezterm",
    "wezterm-gui",
    "x-terminal-emulator",
    "xfce4-terminal",
    "xterm",
    "yakuake",
    "zutty",
};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isTerminalName(std::string_view name) {
    if (name.empty())
        return false;
    const std::string key = lower(name);
    return std::find(kTerminalClasses.begin(), kTerminalClasses.end(), key) !=
           kTerminalClasses.end();
}

} // namespace

bool isTerminalWindowClass(std::string_view instance, std::string_view windowClass) {
    return isTerminalName(instance) || isTerminalName(windowClass);
}

} // namespace tavren
