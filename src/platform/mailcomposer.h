#pragma once

#include "core/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// A new e-mail for the user to review and send in their own mail application.
struct MailDraft {
    std::string recipient;
    std::string subject;
    std::string body;
    std::optional<std::filesystem::path> attachment;

    bool operator==(const MailDraft&) const = default;
};

// Error codes of MailComposer::compose.
inline constexpr std::string_view kMailComposerUnavailable = "unavailable";
inline constexpr std::string_view kMailComposerLaunchFailed = "launchFailed";

// Opens a compose window of the user's mail application (xdg-email). Main thread; never blocks
// and never waits for the user to send.
class MailComposer {
public:
    using Completion = std::function<void(Status)>;
    virtual ~MailComposer() = default;
    // Hands the draft, attachment included, to the mail application and answers once it is
    // known whether the application took it. Fails with code "unavailable" when this desktop has
    // no way to compose e-mail, "launchFailed" when the composer could not be started or said it
    // failed (no mail handler, for one); callers then fall back to a mailto URL. `done` runs
    // exactly once, on the main thread, possibly before compose() returns.
    virtual void compose(const MailDraft& draft, Completion done) = 0;
};

} // namespace tavren
