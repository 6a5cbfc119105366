#pragma once

#include "core/result.h"

#include <filesystem>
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

// Opens a compose window of the user's mail application (xdg-email). Main thread; quick, never
// waits for the user to send.
class MailComposer {
public:
    virtual ~MailComposer() = default;
    // Hands the draft, attachment included, to the mail application. Fails with code
    // "unavailable" when this desktop has no way to compose e-mail, "launchFailed" when the
    // composer could not be started; callers then fall back to a mailto URL.
    virtual Status compose(const MailDraft& draft) = 0;
};

} // namespace tavren
