#pragma once

#include "platform/urlopener.h"

#include <filesystem>
#include <vector>

namespace tavren {

class Scheduler;

// xdg-open for URLs, its exit status telling whether the handler took the URL (xdg-open fails
// when no handler opens it); the default browser from the desktop's mimeapps.list files.
class XdgUrlOpener final : public UrlOpener {
public:
    // A handler xdg-open runs in the foreground (a browser, on a desktop xdg-open does not
    // know) has taken the URL when it is still running after this long.
    static constexpr double kHandOffBoundSeconds = 5;

    // Waits for xdg-open's answer on the main thread's event loop, the bound timed by
    // `mainQueue`. `mimeappsFiles`: most important first; default: defaultMimeappsFiles().
    explicit XdgUrlOpener(Scheduler& mainQueue);
    XdgUrlOpener(Scheduler& mainQueue, std::vector<std::filesystem::path> mimeappsFiles,
                 std::vector<std::filesystem::path> applicationDirs);

    void openUrl(std::string_view url, Completion done) override;
    std::optional<DesktopApplication> defaultWebBrowser() override;

    // $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, then the applications folders of $XDG_DATA_HOME and
    // $XDG_DATA_DIRS, each with "mimeapps.list", as the XDG MIME applications rules order them.
    static std::vector<std::filesystem::path> defaultMimeappsFiles();

private:
    Scheduler& m_mainQueue;
    std::vector<std::filesystem::path> m_mimeappsFiles;
    std::vector<std::filesystem::path> m_applicationDirs;
};

} // namespace tavren
