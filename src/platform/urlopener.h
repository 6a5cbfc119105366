#pragma once

#include "core/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// The application the desktop opens a kind of URL with.
struct DesktopApplication {
    std::optional<std::string> desktopId; // "firefox.desktop"
    std::optional<std::string> name;      // "Firefox"
    bool operator==(const DesktopApplication&) const = default;
};

// Hands URLs to the desktop's handlers (xdg-open). Main thread; quick, never waits for the
// handler to finish.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Starts the handler for the URL's scheme with the URL as its one argument (no shell). Fails
    // when the handler cannot be started; what the handler does later is not reported.
    virtual Status openUrl(std::string_view url) = 0;
    // The default web browser, or none when the desktop does not say.
    virtual std::optional<DesktopApplication> defaultWebBrowser() = 0;
};

} // namespace tavren
