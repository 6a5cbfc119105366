#include "engine/desktop/terminalwindows.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

namespace tavren {
namespace {

struct TerminalClass {
    std::string_view name;
    PasteChord paste;
};

// WM_CLASS names of the common X11 terminal emulators, lower case, and the chord each pastes
// with by default.
constexpr std::array<TerminalClass, 47> kTerminalClasses = {{
    {"alacritty", PasteChord::terminal},
    {"aterm", PasteChord::primarySelection},
    {"blackbox", PasteChord::terminal},
    {"com.mitchellh.ghostty", PasteChord::terminal},
    {"contour", PasteChord::terminal},
    {"cool-retro-term", PasteChord::terminal},
    {"deepin-terminal", PasteChord::terminal},
    {"eterm", PasteChord::primarySelection},
    {"foot", PasteChord::terminal},
    {"footclient", PasteChord::terminal},
    {"ghostty", PasteChord::terminal},
    {"gnome-terminal", PasteChord::terminal},
    {"gnome-terminal-server", PasteChord::terminal},
    {"guake", PasteChord::terminal},
    {"hyper", PasteChord::terminal},
    {"kgx", PasteChord::terminal},
    {"kitty", PasteChord::terminal},
    {"konsole", PasteChord::terminal},
    {"lxterminal", PasteChord::terminal},
    {"mate-terminal", PasteChord::terminal},
    {"mrxvt", PasteChord::primarySelection},
    {"org.gnome.console", PasteChord::terminal},
    {"org.gnome.ptyxis", PasteChord::terminal},
    {"org.wezfurlong.wezterm", PasteChord::terminal},
    {"ptyxis", PasteChord::terminal},
    {"qterminal", PasteChord::terminal},
    {"rxvt", PasteChord::primarySelection},
    {"rxvt-unicode", PasteChord::primarySelection},
    {"sakura", PasteChord::terminal},
    {"st", PasteChord::terminal},
    {"st-256color", PasteChord::terminal},
    {"tabby", PasteChord::terminal},
    {"terminator", PasteChord::terminal},
    {"terminology", PasteChord::terminal},
    {"termite", PasteChord::terminal},
    {"tilda", PasteChord::terminal},
    {"tilix", PasteChord::terminal},
    {"urxvt", PasteChord::primarySelection},
    {"urxvtc", PasteChord::primarySelection},
    {"uxterm", PasteChord::primarySelection},
    {"wezterm", PasteChord::terminal},
    {"wezterm-gui", PasteChord::terminal},
    {"x-terminal-emulator", PasteChord::terminal},
    {"xfce4-terminal", PasteChord::terminal},
    {"xterm", PasteChord::primarySelection},
    {"yakuake", PasteChord::terminal},
    {"zutty", PasteChord::terminal},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<PasteChord> terminalPaste(std::string_view name) {
    if (name.empty())
        return std::nullopt;
    const std::string key = lower(name);
    const auto found = std::find_if(kTerminalClasses.begin(), kTerminalClasses.end(),
                                    [&key](const TerminalClass& t) { return t.name == key; });
    if (found == kTerminalClasses.end())
        return std::nullopt;
    return found->paste;
}

} // namespace

PasteChord pasteChordForWindowClass(std::string_view instance, std::string_view windowClass) {
    // The instance names the program more exactly than the class: it is asked first.
    if (auto paste = terminalPaste(instance))
        return *paste;
    return terminalPaste(windowClass).value_or(PasteChord::ordinary);
}

bool isTerminalWindowClass(std::string_view instance, std::string_view windowClass) {
    return pasteChordForWindowClass(instance, windowClass) != PasteChord::ordinary;
}

} // namespace tavren
