#include "core/desktopentry.h"

#include "core/error.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace tavren {
namespace {

// Larger files are not desktop entries; reading them would only cost time.
constexpr std::uintmax_t kMaxEntrySize = 512 * 1024;

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Resolves the escapes of a string value: \s \n \t \r \\. Other backslashes stay as they are,
// because Exec carries its own quoting level below this one.
std::string unescapeValue(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        switch (raw[i + 1]) {
        case 's':
            out.push_back(' ');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case '\\':
            out.push_back('\\');
            break;
        default:
            out.push_back('\\');
            out.push_back(raw[i + 1]);
            break;
        }
        ++i;
    }
    return out;
}

bool isTrue(std::string_view value) {
    return value == "true";
}

std::optional<std::string> readSmallFile(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaxEntrySize)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string envOr(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? std::string(value) : std::move(fallback);
}

} // namespace

std::string DesktopEntry::localizedName(std::string_view locale) const {
    // Drop the encoding: "de_DE.UTF-8@euro" -> lang "de", country "DE", modifier "euro".
    std::string lang(locale);
    std::string modifier;
    if (auto at = lang.find('@'); at != std::string::npos) {
        modifier = lang.substr(at + 1);
        lang.erase(at);
    }
    if (auto dot = lang.find('.'); dot != std::string::npos)
        lang.erase(dot);
    std::string country;
    if (auto underscore = lang.find('_'); underscore != std::string::npos) {
        country = lang.substr(underscore + 1);
        lang.erase(underscore);
    }
    std::vector<std::string> candidates;
    if (!country.empty() && !modifier.empty())
        candidates.push_back(lang + "_" + country + "@" + modifier);
    if (!country.empty())
        candidates.push_back(lang + "_" + country);
    if (!modifier.empty())
        candidates.push_back(lang + "@" + modifier);
    if (!lang.empty())
        candidates.push_back(lang);
    for (const auto& candidate : candidates) {
        auto it = localizedNames.find(candidate);
        if (it != localizedNames.end() && !it->second.empty())
            return it->second;
    }
    return name;
}

std::optional<std::vector<std::string>> splitExecArguments(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                current.push_back(exec[++i]);
            } else {
                current.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
        } else if (c == ' ' || c == '\t') {
            if (inArgument) {
                arguments.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
        } else {
            current.push_back(c);
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

std::string DesktopEntry::execProgram() const {
    const auto arguments = splitExecArguments(exec);
    if (!arguments)
        return {};
    std::size_t i = 0;
    if (i < arguments->size() && (*arguments)[i] == "env") {
        ++i;
        while (i < arguments->size() && (*arguments)[i].find('=') != std::string::npos)
            ++i;
    }
    return i < arguments->size() ? (*arguments)[i] : std::string();
}

std::optional<std::map<std::string, std::string>> desktopEntryGroupValues(std::string_view text) {
    std::map<std::string, std::string> values;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto firstNonSpace = line.find_first_not_of(" \t");
        if (firstNonSpace == std::string_view::npos || line[firstNonSpace] == '#')
            continue;
        if (line.front() == '[') {
            // Keys of a group that appears twice are not merged into it again.
            const bool isMain = line == "[Desktop Entry]";
            inMainGroup = isMain && !sawMainGroup;
            sawMainGroup = sawMainGroup || isMain;
            continue;
        }
        if (!inMainGroup)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        values[trimmed(line.substr(0, equals))] = unescapeValue(trimmed(line.substr(equals + 1)));
    }
    if (!sawMainGroup)
        return std::nullopt;
    return values;
}

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string id) {
    const auto values = desktopEntryGroupValues(text);
    if (!values)
        return std::nullopt;
    DesktopEntry entry;
    entry.id = std::move(id);
    std::string type;
    for (const auto& [key, value] : *values) {
        if (key == "Type")
            type = value;
        else if (key == "Name")
            entry.name = value;
        else if (key.rfind("Name[", 0) == 0 && key.back() == ']')
            entry.localizedNames[key.substr(5, key.size() - 6)] = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "Exec")
            entry.exec = value;
        else if (key == "StartupWMClass")
            entry.startupWmClass = value;
        else if (key == "NoDisplay")
            entry.noDisplay = isTrue(value);
        else if (key == "Hidden")
            entry.hidden = isTrue(value);
    }
    if (entry.hidden)
        return entry;
    if (type != "Application" || entry.name.empty())
        return std::nullopt;
    return entry;
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<fs::path> applicationDirs)
    : m_dirs(std::move(applicationDirs)) {}

std::vector<fs::path> DesktopEntryIndex::defaultApplicationDirs() {
    std::vector<fs::path> dirs;
    const std::string home = envOr("HOME", "/tmp");
    fs::path dataHome = envOr("XDG_DATA_HOME", home + "/.local/share");
    if (!dataHome.is_absolute())
        dataHome = fs::path(home) / ".local/share";
    dirs.push_back(dataHome / "applications");
    std::stringstream dataDirs(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
    std::string dir;
    while (std::getline(dataDirs, dir, ':')) {
        // Relative entries are invalid and ignored, as the base directory specification says.
        if (!dir.empty() && fs::path(dir).is_absolute())
            dirs.push_back(fs::path(dir) / "applications");
    }
    return dirs;
}

std::map<fs::path, fs::file_time_type> DesktopEntryIndex::folderTimesLocked() const {
    std::map<fs::path, fs::file_time_type> times;
    for (const auto& dir : m_dirs) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            continue;
        times[dir] = fs::last_write_time(dir, ec);
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec))
                times[it->path()] = fs::last_write_time(it->path(), ec);
        }
    }
    return times;
}

void DesktopEntryIndex::refreshLocked() {
    auto times = folderTimesLocked();
    if (m_loaded && times == m_folderTimes)
        return;
    m_folderTimes = std::move(times);
    m_loaded = true;
    m_entries.clear();
    std::set<std::string> seen;
    for (const auto& dir : m_dirs) {
        std::vector<DesktopEntry> found;
        std::error_code ec;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const auto& path = it->path();
            if (path.extension() != ".desktop" || !it->is_regular_file(ec))
                continue;
            // The id is the path below the folder, with '/' as '-' ("kde4/kate" -> "kde4-kate").
            std::string id = path.lexically_relative(dir).replace_extension().string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (seen.count(id) != 0)
                continue;
            const auto text = readSmallFile(path);
            if (!text)
                continue;
            auto entry = DesktopEntry::parse(*text, id);
            if (!entry)
                continue;
            seen.insert(id);
            entry->file = path;
            if (!entry->hidden)
                found.push_back(std::move(*entry));
        }
        std::sort(found.begin(), found.end(),
                  [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
        std::move(found.begin(), found.end(), std::back_inserter(m_entries));
    }
}

std::vector<DesktopEntry> DesktopEntryIndex::entries() {
    std::lock_guard lock(m_mutex);
    refreshLocked();
    return m_entries;
}

std::optional<DesktopEntry> DesktopEntryIndex::entry(std::string_view id) {
    std::lock_guard lock(m_mutex);
    refreshLocked();
    for (const auto& entry : m_entries) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::match(std::string_view wmClass,
                                                     std::string_view wmInstance,
                                                     std::string_view executable) {
    std::lock_guard lock(m_mutex);
    refreshLocked();
    const auto firstWhere = [&](auto&& predicate) -> std::optional<DesktopEntry> {
        // A displayed entry beats one marked NoDisplay at the same level of evidence.
        const DesktopEntry* fallback = nullptr;
        for (const auto& entry : m_entries) {
            if (!predicate(entry))
                continue;
            if (!entry.noDisplay)
                return entry;
            if (fallback == nullptr)
                fallback = &entry;
        }
        return fallback ? std::optional<DesktopEntry>(*fallback) : std::nullopt;
    };

    if (!wmClass.empty() || !wmInstance.empty()) {
        if (auto found = firstWhere([&](const DesktopEntry& e) {
                return !e.startupWmClass.empty() &&
                       (e.startupWmClass == wmClass || e.startupWmClass == wmInstance);
            }))
            return found;
        const std::string lowerClass = lowered(wmClass);
        const std::string lowerInstance = lowered(wmInstance);
        const auto sameName = [&](std::string_view candidate) {
            const auto lower = lowered(candidate);
            return !lower.empty() && (lower == lowerClass || lower == lowerInstance);
        };
        if (auto found = firstWhere([&](const DesktopEntry& e) {
                const auto dot = e.id.rfind('.');
                return sameName(e.id) ||
                       (dot != std::string::npos && sameName(e.id.substr(dot + 1)));
            }))
            return found;
    }
    const std::string executableName = fs::path(std::string(executable)).filename().string();
    return firstWhere([&](const DesktopEntry& e) {
        const auto program = fs::path(e.execProgram()).filename().string();
        return !program.empty() && ((!executableName.empty() && program == executableName) ||
                                    (!wmInstance.empty() && program == wmInstance));
    });
}

} // namespace tavren
