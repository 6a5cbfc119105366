#pragma once

#include <cstdint>

namespace tavren {

// An X window id (or the backend's equivalent), opaque to callers. 0 means "no window".
using WindowId = std::uint64_t;

} // namespace tavren
