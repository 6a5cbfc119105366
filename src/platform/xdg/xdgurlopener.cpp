#include "platform/xdg/xdgurlopener.h"

#include "core/desktopentry.h"
#include "core/error.h"
#include "core/l10n.h"
#include "platform/xdg/handoffprocess.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavren {

namespace {

std::vector<std::filesystem::path> splitDirs(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::string text = value && *value ? value : fallback;
    std::vector<std::filesystem::path> dirs;
    std::stringstream stream(text);
    for (std::string dir; std::getline(stream, dir, ':');) {
        if (!dir.empty())
            dirs.emplace_back(dir);
    }
    return dirs;
}

std::filesystem::path homeDir(const char* variable, const char* fallbackUnderHome) {
    if (const char* value = std::getenv(variable); value && *value)
        return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / fallbackUnderHome;
}

// The first desktop id listed for `mimeType` in the [Default Applications] group of a
// mimeapps.list file, or "".
std::string defaultFor(const std::filesystem::path& file, std::string_view mimeType) {
    std::ifstream in(file);
    bool inDefaults = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with('[')) {
            inDefaults = line == "[Default Applications]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inDefaults || eq == std::string::npos || trimmed(line.substr(0, eq)) != mimeType)
            continue;
        std::stringstream ids(line.substr(eq + 1));
        for (std::string id; std::getline(ids, id, ';');) {
            id = trimmed(id);
            if (!id.empty())
                return id;
        }
    }
    return {};
}

} // namespace

XdgUrlOpener::XdgUrlOpener(Scheduler& mainQueue)
    : XdgUrlOpener(mainQueue, defaultMimeappsFiles(), DesktopEntryIndex::defaultApplicationDirs()) {
}

XdgUrlOpener::XdgUrlOpener(Scheduler& mainQueue, std::vector<std::filesystem::path> mimeappsFiles,
                           std::vector<std::filesystem::path> applicationDirs)
    : m_mainQueue(mainQueue), m_mimeappsFiles(std::move(mimeappsFiles)),
      m_applicationDirs(std::move(applicationDirs)) {}

std::vector<std::filesystem::path> XdgUrlOpener::defaultMimeappsFiles() {
    std::vector<std::filesystem::path> files;
    files.push_back(homeDir("XDG_CONFIG_HOME", ".config") / "mimeapps.list");
    for (const auto& dir : splitDirs("XDG_CONFIG_DIRS", "/etc/xdg"))
        files.push_back(dir / "mimeapps.list");
    files.push_back(homeDir("XDG_DATA_HOME", ".local/share") / "applications" / "mimeapps.list");
    for (const auto& dir : splitDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        files.push_back(dir / "applications" / "mimeapps.list");
    return files;
}

void XdgUrlOpener::openUrl(std::string_view url, Completion done) {
    const auto failed = [] {
        return Error::make("UrlOpenerError", "launchFailed",
                           L10n::localizedString("urlOpener.error.launchFailed"));
    };
    const auto program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        done(failed());
        return;
    }
    // One argument, no shell: nothing in the URL is interpreted on the way.
    startHandOff(program, {QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))},
                 m_mainQueue, kHandOffBoundSeconds,
                 [done = std::move(done), failed](HandOffOutcome outcome) {
                     if (outcome == HandOffOutcome::failedToStart ||
                         outcome == HandOffOutcome::exitedWithError)
                         done(failed());
                     else
                         done(Status::success());
                 });
}

std::optional<DesktopApplication> XdgUrlOpener::defaultWebBrowser() {
    for (const auto* mimeType : {"x-scheme-handler/https", "x-scheme-handler/http"}) {
        for (const auto& file : m_mimeappsFiles) {
            auto id = defaultFor(file, mimeType);
            if (id.empty())
                continue;
            DesktopApplication browser{id, std::nullopt};
            const auto bare = id.ends_with(".desktop") ? id.substr(0, id.size() - 8) : id;
            DesktopEntryIndex index(m_applicationDirs);
            if (auto entry = index.entry(bare))
                browser.name = entry->name;
            return browser;
        }
    }
    return std::nullopt;
}

} // namespace tavren
