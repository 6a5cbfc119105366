#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace tavren {

// Fills the buffer from a secure random source; false when the source failed.
using RandomBytesSource = std::function<bool(std::span<std::uint8_t>)>;

// The kernel's random source (getrandom). Fails rather than fall back to anything weaker.
bool systemRandomBytes(std::span<std::uint8_t> buffer);

} // namespace tavren
