#pragma once

#include "core/result.h"

#include <string_view>

namespace tavren {

// Whether Tavren starts when the user logs in.
enum class AutostartStatus {
    notRegistered,    // no entry
    disabledByUser,   // an entry the user switched off in the desktop's settings: their choice
    enabled,          // an entry that starts Tavren
    requiresApproval, // an entry that waits for the user's consent (no desktop here asks)
    notFound,         // the program the entry would start cannot be found
    unknown,          // the entry exists but cannot be read
};

inline std::string_view rawValue(AutostartStatus status) {
    switch (status) {
    case AutostartStatus::notRegistered:
        return "notRegistered";
    case AutostartStatus::disabledByUser:
        return "disabledByUser";
    case AutostartStatus::enabled:
        return "enabled";
    case AutostartStatus::requiresApproval:
        return "requiresApproval";
    case AutostartStatus::notFound:
        return "notFound";
    case AutostartStatus::unknown:
        break;
    }
    return "unknown";
}

// Registers Tavren to start at login. Main thread; calls are synchronous and quick.
class Autostart {
public:
    virtual ~Autostart() = default;
    // Never fails; anything unreadable is `unknown`.
    virtual AutostartStatus status() const = 0;
    // Writes the entry (replacing an older one). On failure nothing changes and the error says
    // why in the user's language.
    virtual Status registerEntry() = 0;
    // Removes the entry; success when there is none. On failure the entry stays.
    virtual Status unregisterEntry() = 0;
    // Whether an entry that is there starts the program that runs now; false for one written
    // by another copy (the build folder's, before an install). True when there is none.
    virtual bool startsThisProgram() const = 0;
};

} // namespace tavren
