#pragma once

#include <cstdint>

namespace tavren {

// Which X client made a resource (a window, a pixmap). The X server names no owner of a window,
// but every id a client makes carries that client's base: the bits outside the resource-id mask
// that the server hands out with the connection setup (`resource_id_mask`, `resource_id_base`).
// So the windows of one program are told from another's by those bits alone, as long as both
// connections stay open (the server hands a closed connection's base to the next client).
// Resources of the server itself (the root window, a compositor's overlay window) give 0.

// The client part of `resource`: the resource-id base of the connection that made it.
constexpr std::uint32_t xClientOf(std::uint64_t resource, std::uint32_t resourceIdMask) {
    return static_cast<std::uint32_t>(resource) & ~resourceIdMask;
}

// Whether `a` and `b` were made by the same client. Never with a mask of 0 (no setup read): no
// id then tells its client.
constexpr bool sameXClient(std::uint64_t a, std::uint64_t b, std::uint32_t resourceIdMask) {
    return resourceIdMask != 0 && xClientOf(a, resourceIdMask) == xClientOf(b, resourceIdMask);
}

} // namespace tavren
