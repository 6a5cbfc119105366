#pragma once

#include "core/diagnosticlog.h"

#include <cstdint>

namespace tavren {

// The coordinator's own log categories.
inline const Logger& dictationLogger() {
    static const Logger logger("Dictation");
    return logger;
}

inline const Logger& hudLogger() {
    static const Logger logger("HUD");
    return logger;
}

// Whole milliseconds between two uptime readings, fraction dropped.
inline std::int64_t uptimeMilliseconds(double from, double to) {
    return static_cast<std::int64_t>((to - from) * 1000.0);
}

} // namespace tavren
