#pragma once

#include "core/result.h"

#include <functional>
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

// Hands URLs to the desktop's handlers (xdg-open). Main thread; never blocks and never waits
// for the handler to finish its work.
class UrlOpener {
public:
    using Completion = std::function<void(Status)>;
    virtual ~UrlOpener() = default;
    // Starts the handler for the URL's scheme with the URL as its one argument (no shell) and
    // answers once it is known whether it took the URL. Fails when the handler cannot be
    // started or says it failed (no handler for the scheme, a browser that does not open); a
    // handler still running after a short bound counts as started. `done` runs exactly once, on
    // the main thread, possibly before openUrl() returns.
    virtual void openUrl(std::string_view url, Completion done) = 0;
    // The default web browser, or none when the desktop does not say.
    virtual std::optional<DesktopApplication> defaultWebBrowser() = 0;
};

} // namespace tavren
