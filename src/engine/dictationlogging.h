#pragma once

#include "core/diagnosticlog.h"

#include <cstdint>

namespace tavren {

// The coordinator's log categories, shared with the rest of the application.
inline const Logger& dictationLogger() {
    return DiagnosticLog::dictationFlow();
}

inline const Logger& hudLogger() {
    return DiagnosticLog::hud();
}

// Whole milliseconds between two uptime readings, fraction dropped.
inline std::int64_t uptimeMilliseconds(double from, double to) {
    return static_cast<std::int64_t>((to - from) * 1000.0);
}

} // namespace tavren
