#pragma once

#include "platform/urlopener.h"

#include <string>
#include <vector>

namespace tavren {

// Records the URLs it is asked to open; can be told to fail and which browser to report.
class FakeUrlOpener final : public UrlOpener {
public:
    Status openUrl(std::string_view url) override {
        if (m_failure)
            return *m_failure;
        m_opened.emplace_back(url);
        return Status::success();
    }
    std::optional<DesktopApplication> defaultWebBrowser() override { return m_browser; }

    void setFailure(std::optional<Error> failure) { m_failure = std::move(failure); }
    void setDefaultWebBrowser(std::optional<DesktopApplication> browser) {
        m_browser = std::move(browser);
    }
    const std::vector<std::string>& opened() const { return m_opened; }

private:
    std::optional<Error> m_failure;
    std::optional<DesktopApplication> m_browser;
    std::vector<std::string> m_opened;
};

} // namespace tavren
