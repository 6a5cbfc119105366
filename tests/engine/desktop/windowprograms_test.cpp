#include "engine/desktop/windowprograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace tavren;

namespace {

using P = WindowProgram;

struct Row {
    const char* name;
    WindowProgram program;
};

// Every row of the table, each named: a row added there without a case here fails.
const Row kRows[] = {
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
};

// Each row names its program by the window's instance or its class, in any case.
TEST(WindowProgramsTest, EachRowNamesItsProgram) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        std::string upper = row.name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        EXPECT_EQ(windowProgramForClass(row.name, ""), row.program);
        EXPECT_EQ(windowProgramForClass("", row.name), row.program);
        EXPECT_EQ(windowProgramForClass("unknown-instance", upper), row.program);
    }
    const auto table = windowProgramClasses();
    EXPECT_EQ(table.size(), std::size(kRows));
    for (const WindowProgramClass& entry : table) {
        SCOPED_TRACE(std::string(entry.name));
        const auto named = std::find_if(std::begin(kRows), std::end(kRows),
                                        [&](const Row& row) { return entry.name == row.name; });
        ASSERT_NE(named, std::end(kRows)) << "a row without a case";
        EXPECT_EQ(entry.program, named->program);
    }
}

// The instance names the program more exactly than the class: a Chrome app's window (instance
// crx_..., class Google-chrome) is Chromium's; an unknown window gets the ordinary paste.
TEST(WindowProgramsTest, TheInstanceIsAskedFirstThenTheClass) {
    struct Case {
        const char* instance;
        const char* windowClass;
        WindowProgram program;
        bool terminal;
    };
    const Case cases[] = {
        {"emacs", "Emacs", P::emacs, false},
        {"crx_abcdefghijklmnop", "Google-chrome", P::chromium, false},
        {"code", "Code", P::chromium, false},
        {"xterm", "UXTerm", P::primaryTerminal, true},
        {"gnome-terminal-server", "Gnome-terminal", P::terminal, true},
        {"konsole", "konsole", P::konsole, true},
        {"gedit", "Gedit", P::other, false},
        {"", "", P::other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + " " + c.windowClass);
        EXPECT_EQ(windowProgramForClass(c.instance, c.windowClass), c.program);
        EXPECT_EQ(isTerminalWindowClass(c.instance, c.windowClass), c.terminal);
    }
}

// Each program's paste chord and the selection it pastes: Emacs scrolls at Ctrl+V and pastes the
// clipboard at Shift+Insert; xterm's Shift+Insert pastes the primary selection.
TEST(WindowProgramsTest, EachProgramPastesWithItsChord) {
    struct Case {
        WindowProgram program;
        KeyChord chord;
        ClipboardSelection selection;
    };
    const Case cases[] = {
        {P::other, KeyChord::paste, ClipboardSelection::clipboard},
        {P::chromium, KeyChord::paste, ClipboardSelection::clipboard},
        {P::terminal, KeyChord::terminalPaste, ClipboardSelection::clipboard},
        {P::konsole, KeyChord::terminalPaste, ClipboardSelection::clipboard},
        {P::primaryTerminal, KeyChord::primaryPaste, ClipboardSelection::primary},
        {P::emacs, KeyChord::primaryPaste, ClipboardSelection::clipboard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.program));
        const PasteMethod method = pasteMethodFor(c.program);
        EXPECT_EQ(method.chord, c.chord);
        EXPECT_EQ(method.selection, c.selection);
    }
}

} // namespace
