#pragma once

#include "platform/urlopener.h"

#include <filesystem>
#include <vector>

namespace tavren {

// xdg-open for URLs; the default browser from the desktop's mimeapps.list files.
class XdgUrlOpener final : public UrlOpener {
public:
    // `mimeappsFiles`: most important first; default: defaultMimeappsFiles().
    XdgUrlOpener();
    explicit XdgUrlOpener(std::vector<std::filesystem::path> mimeappsFiles,
                          std::vector<std::filesystem::path> applicationDirs);

    Status openUrl(std::string_view url) override;
    std::optional<DesktopApplication> defaultWebBrowser() override;

    // $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, then the applications folders of $XDG_DATA_HOME and
    // $XDG_DATA_DIRS, each with "mimeapps.list", as the XDG MIME applications rules order them.
    static std::vector<std::filesystem::path> defaultMimeappsFiles();

private:
    std::vector<std::filesystem::path> m_mimeappsFiles;
    std::vector<std::filesystem::path> m_applicationDirs;
};

} // namespace tavren
