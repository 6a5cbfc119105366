#pragma once

#include "core/result.h"

#include <cstdint>

namespace tavren {

// Starts a new instance of Tavren once this one has ended.
class Relauncher {
public:
    virtual ~Relauncher() = default;
    // This process's id, as the new instance waits for it.
    virtual std::int64_t processId() const = 0;
    // Starts the new instance now, detached, told to wait (bounded) until this process is gone
    // before it does anything. Returns at once; on failure nothing was started.
    virtual Status scheduleRelaunch() = 0;
};

} // namespace tavren
