#pragma once

#include "core/clock.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tavren {

// The signed-in state: the one session kept in the user's keyring.
struct SupabaseSession {
    std::string accessToken;
    std::optional<std::string> refreshToken; // without it the session cannot be renewed
    WallTime expiresAt;                      // receipt time plus the announced lifetime
    std::optional<std::string> userID;
    std::optional<std::string> email;
    std::optional<std::string> displayName;

    bool operator==(const SupabaseSession&) const = default;
};

// The stored form: "expiresAt" is seconds since 1 January 2001 00:00:00 UTC; absent optional
// fields are left out.
nlohmann::json toJson(const SupabaseSession& session);
// Requires "accessToken" (string) and a finite "expiresAt" (number) within the years the
// clock can represent; optional keys may be missing or null. Throws JsonDecodingError.
SupabaseSession sessionFromJson(const nlohmann::json& json);

// Expiry times are kept to whole microseconds, so that they survive the stored number exactly.
WallTime expiryTime(WallTime from, double lifetimeSeconds);
double secondsSinceReferenceDate(WallTime time);
// None when `seconds` is not finite or lies outside the range the clock represents.
std::optional<WallTime> timeFromReferenceDate(double seconds);

} // namespace tavren
