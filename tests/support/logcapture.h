#pragma once

// Reading what the code under test logged, from this process's log ring.
#include "core/diagnosticlog.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavren::test {

// The messages of `category` that start with `prefix`, oldest first.
inline std::vector<std::string> loggedMessages(std::string_view category,
                                               std::string_view prefix = {}) {
    std::vector<std::string> lines;
    for (const LogRecord& record : LogRing::shared().all()) {
        if (record.category == category && record.message.starts_with(prefix))
            lines.push_back(record.message);
    }
    return lines;
}

// Whether any message of any category contains `text`.
inline bool loggedAnywhere(std::string_view text) {
    for (const LogRecord& record : LogRing::shared().all()) {
        if (record.message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// The levels of the messages of any category that contain `text`, oldest first.
inline std::vector<LogLevel> loggedLevels(std::string_view text) {
    std::vector<LogLevel> levels;
    for (const LogRecord& record : LogRing::shared().all()) {
        if (record.message.find(text) != std::string::npos)
            levels.push_back(record.level);
    }
    return levels;
}

} // namespace tavren::test
