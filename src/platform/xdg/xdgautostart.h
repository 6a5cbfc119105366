#pragma once

#include "platform/autostart.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// Launch at login as an XDG autostart entry: "$XDG_CONFIG_HOME/autostart/tavren.desktop", which
// every freedesktop session starts at login. The entry starts `executable` with no arguments.
class XdgAutostart final : public Autostart {
public:
    XdgAutostart(std::filesystem::path entryFile, std::filesystem::path executable);

    // $XDG_CONFIG_HOME/autostart/tavren.desktop (~/.config when the variable is unset).
    static std::filesystem::path defaultEntryFile();

    // No file: notRegistered; one the user switched off (Hidden=true,
    // X-GNOME-Autostart-enabled=false): disabledByUser; a file whose program no longer exists:
    // notFound; an unreadable file or one without a program: unknown; otherwise enabled.
    AutostartStatus status() const override;
    // Writes the entry atomically (the autostart folder is created when missing). Refuses an
    // executable path that a desktop entry cannot carry (control characters, not UTF-8).
    Status registerEntry() override;
    // Removes the entry; success when there is none.
    Status unregisterEntry() override;
    // Compares the entry's program with `executable`, both with their links resolved. A bare
    // program name (the session looks it up on PATH) was written by a package: it counts as
    // this program, as does an entry that cannot be read.
    bool startsThisProgram() const override;

    // The entry's text for an executable, or nothing when the path cannot be written in one.
    static std::optional<std::string> entryText(const std::filesystem::path& executable);
    // One argument of an Exec key as a desktop entry value: quoted when it holds a reserved
    // character, '"', '`', '$' and '\' escaped inside the quotes, '%' doubled, then backslashes
    // escaped once more as the value's string rule demands. Nothing for text with control
    // characters or invalid UTF-8.
    static std::optional<std::string> execArgument(std::string_view argument);
    // The first argument of an Exec value, unquoted; nothing when it is malformed.
    static std::optional<std::string> execProgram(std::string_view execValue);

private:
    std::filesystem::path m_entryFile;
    std::filesystem::path m_executable;
};

} // namespace tavren
