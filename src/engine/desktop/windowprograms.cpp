#include "engine/desktop/windowprograms.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

namespace tavren {
namespace {

using P = WindowProgram;

// WM_CLASS names, lower case: the common X11 terminal emulators, Emacs, and the browsers and
// Electron programs built on Chromium.
constexpr std::array kClasses = std::to_array<WindowProgramClass>({
    {"alacritty", P::terminal},
    {"aterm", P::primaryTerminal},
    {"blackbox", P::terminal},
    {"brave-browser", P::chromium},
    {"chromium", P::chromium},
    {"chromium-browser", P::chromium},
    {"code", P::chromium},
    {"code-oss", P::chromium},
    {"com.mitchellh.ghostty", P::terminal},
    {"contour", P::terminal},
    {"cool-retro-term", P::terminal},
    {"deepin-terminal", P::terminal},
    {"discord", P::chromium},
    {"element", P::chromium},
    {"emacs", P::emacs},
    {"eterm", P::primaryTerminal},
    {"foot", P::terminal},
    {"footclient", P::terminal},
    {"ghostty", P::terminal},
    {"gnome-terminal", P::terminal},
    {"gnome-terminal-server", P::terminal},
    {"google-chrome", P::chromium},
    {"guake", P::terminal},
    {"hyper", P::terminal},
    {"kgx", P::terminal},
    {"kitty", P::terminal},
    {"konsole", P::konsole},
    {"lxterminal", P::terminal},
    {"mate-terminal", P::terminal},
    {"microsoft-edge", P::chromium},
    {"mrxvt", P::primaryTerminal},
    {"obsidian", P::chromium},
    {"opera", P::chromium},
    {"org.gnome.console", P::terminal},
    {"org.gnome.ptyxis", P::terminal},
    {"org.wezfurlong.wezterm", P::terminal},
    {"ptyxis", P::terminal},
    {"qterminal", P::terminal},
    {"rxvt", P::primaryTerminal},
    {"rxvt-unicode", P::primaryTerminal},
    {"sakura", P::terminal},
    {"signal", P::chromium},
    {"slack", P::chromium},
    {"st", P::terminal},
    {"st-256color", P::terminal},
    {"tabby", P::terminal},
    {"terminator", P::terminal},
    {"terminology", P::terminal},
    {"termite", P::terminal},
    {"tilda", P::terminal},
    {"tilix", P::terminal},
    {"urxvt", P::primaryTerminal},
    {"urxvtc", P::primaryTerminal},
    {"uxterm", P::primaryTerminal},
    {"vivaldi-stable", P::chromium},
    {"vscodium", P::chromium},
    {"wezterm", P::terminal},
    {"wezterm-gui", P::terminal},
    {"x-terminal-emulator", P::terminal},
    {"xfce4-terminal", P::terminal},
    {"xterm", P::primaryTerminal},
    {"yakuake", P::konsole},
    {"zutty", P::terminal},
});

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<WindowProgram> programNamed(std::string_view name) {
    if (name.empty())
        return std::nullopt;
    const std::string key = lower(name);
    const auto found = std::find_if(kClasses.begin(), kClasses.end(),
                                    [&key](const WindowProgramClass& c) { return c.name == key; });
    if (found == kClasses.end())
        return std::nullopt;
    return found->program;
}

} // namespace

std::span<const WindowProgramClass> windowProgramClasses() {
    return kClasses;
}

WindowProgram windowProgramForClass(std::string_view instance, std::string_view windowClass) {
    if (auto program = programNamed(instance))
        return *program;
    return programNamed(windowClass).value_or(WindowProgram::other);
}

PasteMethod pasteMethodFor(WindowProgram program) {
    switch (program) {
    case WindowProgram::primaryTerminal:
        return {KeyChord::primaryPaste, ClipboardSelection::primary};
    case WindowProgram::terminal:
    case WindowProgram::konsole:
        return {KeyChord::terminalPaste, ClipboardSelection::clipboard};
    case WindowProgram::emacs:
        return {KeyChord::primaryPaste, ClipboardSelection::clipboard};
    case WindowProgram::chromium:
    case WindowProgram::other:
        break;
    }
    return {KeyChord::paste, ClipboardSelection::clipboard};
}

bool isTerminal(WindowProgram program) {
    return program == WindowProgram::primaryTerminal || program == WindowProgram::terminal ||
           program == WindowProgram::konsole;
}

bool isTerminalWindowClass(std::string_view instance, std::string_view windowClass) {
    return isTerminal(windowProgramForClass(instance, windowClass));
}

} // namespace tavren
