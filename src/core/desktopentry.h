#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// The [Desktop Entry] group of one application's .desktop file: what the desktop shows for it.
struct DesktopEntry {
    std::string id; // desktop file id without ".desktop" ("org.gnome.TextEditor")
    std::filesystem::path file;
    std::string name;                                  // Name
    std::map<std::string, std::string> localizedNames; // Name[<locale>]
    std::string icon;           // Icon: a theme icon name or an absolute path
    std::string exec;           // Exec, string escapes resolved
    std::string startupWmClass; // StartupWMClass
    bool noDisplay = false;
    bool hidden = false; // Hidden=true: the entry counts as deleted

    // The name for a POSIX locale ("de_DE.UTF-8@euro"), matched as the Desktop Entry
    // specification says: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then Name.
    std::string localizedName(std::string_view locale) const;
    // The program Exec starts: its first argument, unquoted, past an "env VAR=value" prefix.
    // "" when Exec is empty or malformed.
    std::string execProgram() const;

    // Parses the text of a .desktop file. Nothing unless it has a [Desktop Entry] group with
    // Type=Application and a Name (an entry with Hidden=true needs neither: it only masks).
    static std::optional<DesktopEntry> parse(std::string_view text, std::string id);

    bool operator==(const DesktopEntry&) const = default;
};

// The keys of a .desktop file's first [Desktop Entry] group, trimmed, with the string escapes
// of the values resolved (a repeated key keeps its last value). Nothing without that group.
std::optional<std::map<std::string, std::string>> desktopEntryGroupValues(std::string_view text);

// Splits a Desktop Entry Exec value into arguments, following the Exec key's quoting rules.
// Nothing when a quote is left open.
std::optional<std::vector<std::string>> splitExecArguments(std::string_view exec);

// The installed applications, read from the "applications" folders of the XDG data folders.
// An id found in an earlier folder hides the same id in later ones. The folders are read on first
// use and again when one of them has changed. Thread-safe.
class DesktopEntryIndex {
public:
    // `applicationDirs`: most important first.
    explicit DesktopEntryIndex(std::vector<std::filesystem::path> applicationDirs);

    // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's applications folder
    // (defaults ~/.local/share and /usr/local/share:/usr/share).
    static std::vector<std::filesystem::path> defaultApplicationDirs();

    // The visible entries (hidden ones dropped), in folder order, then by id.
    std::vector<DesktopEntry> entries();
    std::optional<DesktopEntry> entry(std::string_view id);

    // The entry of a window's application, best evidence first: StartupWMClass equal to the
    // WM_CLASS class or instance; then an id (or its last dotted part) equal to either, ignoring
    // case; then an Exec program with the base name of `executable` or equal to the instance.
    std::optional<DesktopEntry> match(std::string_view wmClass, std::string_view wmInstance,
                                      std::string_view executable);

private:
    void refreshLocked();
    std::map<std::filesystem::path, std::filesystem::file_time_type> folderTimesLocked() const;

    std::vector<std::filesystem::path> m_dirs;
    std::mutex m_mutex;
    bool m_loaded = false;
    std::map<std::filesystem::path, std::filesystem::file_time_type> m_folderTimes;
    std::vector<DesktopEntry> m_entries;
};

} // namespace tavren
