#pragma once

#include "core/diagnosticlog.h"

#include <cmath>

namespace tavren {

// The text inserter's log lines, whichever of its parts writes them.
inline const Logger& inserterLog() {
    static const Logger logger("Diagnostics.TextInserter");
    return logger;
}

inline long long wholeMilliseconds(double seconds) {
    return std::llround(seconds * 1000.0);
}

} // namespace tavren
