#pragma once

#include "platform/urlopener.h"

#include <string>
#include <utility>
#include <vector>

namespace tavren {

// Records the URLs it is asked to open; can be told to fail and which browser to report. It
// answers at once, unless told to hold its answers for the test to give (a handler that is
// still starting).
class FakeUrlOpener final : public UrlOpener {
public:
    void openUrl(std::string_view url, Completion done) override {
        if (m_holds) {
            m_held.emplace_back(std::string(url), std::move(done));
            return;
        }
        done(answer(url));
    }
    void setHoldsAnswers(bool holds) { m_holds = holds; }
    std::size_t heldAnswers() const { return m_held.size(); }
    // Answers the oldest held openUrl() as the failure setting says now.
    void answerHeld() {
        if (m_held.empty())
            return;
        auto [url, done] = std::move(m_held.front());
        m_held.erase(m_held.begin());
        done(answer(url));
    }
    std::optional<DesktopApplication> defaultWebBrowser() override { return m_browser; }

    void setFailure(std::optional<Error> failure) { m_failure = std::move(failure); }
    void setDefaultWebBrowser(std::optional<DesktopApplication> browser) {
        m_browser = std::move(browser);
    }
    const std::vector<std::string>& opened() const { return m_opened; }

private:
    Status answer(std::string_view url) {
        if (m_failure)
            return *m_failure;
        m_opened.emplace_back(url);
        return Status::success();
    }

    bool m_holds = false;
    std::vector<std::pair<std::string, Completion>> m_held;
    std::optional<Error> m_failure;
    std::optional<DesktopApplication> m_browser;
    std::vector<std::string> m_opened;
};

} // namespace tavren
