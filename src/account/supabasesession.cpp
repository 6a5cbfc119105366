#include "account/supabasesession.h"

#include "core/jsoncoding.h"

#include <algorithm>
#include <cmath>

namespace tavren {

namespace {

// 1 January 2001 00:00:00 UTC on the Unix time line.
constexpr std::chrono::seconds kReferenceDate{978'307'200};
// Well inside the nanosecond clock's range (about the years 1680 to 2260).
constexpr double kLimitSeconds = 7.0e9;

std::optional<std::string> optionalString(const nlohmann::json& json, const char* key) {
    if (const auto* value = json_decode::member(json, key))
        return json_decode::string(*value, key);
    return std::nullopt;
}

} // namespace

double secondsSinceReferenceDate(WallTime time) {
    const auto sinceReference = time.time_since_epoch() - kReferenceDate;
    return std::chrono::duration<double>(sinceReference).count();
}

std::optional<WallTime> timeFromReferenceDate(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLimitSeconds)
        return std::nullopt;
    const auto micros = std::chrono::microseconds(std::llround(seconds * 1e6));
    return WallTime(kReferenceDate + micros);
}

WallTime expiryTime(WallTime from, double lifetimeSeconds) {
    if (!std::isfinite(lifetimeSeconds))
        lifetimeSeconds = 0;
    lifetimeSeconds = std::clamp(lifetimeSeconds, -kLimitSeconds / 4, kLimitSeconds / 4);
    const auto micros = std::chrono::floor<std::chrono::microseconds>(from.time_since_epoch()) +
                        std::chrono::microseconds(std::llround(lifetimeSeconds * 1e6));
    return WallTime(micros);
}

nlohmann::json toJson(const SupabaseSession& session) {
    nlohmann::json json = {
        {"accessToken", session.accessToken},
        {"expiresAt", secondsSinceReferenceDate(session.expiresAt)},
    };
    if (session.refreshToken)
        json["refreshToken"] = *session.refreshToken;
    if (session.userID)
        json["userID"] = *session.userID;
    if (session.email)
        json["email"] = *session.email;
    if (session.displayName)
        json["displayName"] = *session.displayName;
    return json;
}

SupabaseSession sessionFromJson(const nlohmann::json& json) {
    json_decode::requireObject(json, "the session");
    SupabaseSession session;
    session.accessToken =
        json_decode::string(json_decode::requiredMember(json, "accessToken"), "accessToken");
    const double expires =
        json_decode::number(json_decode::requiredMember(json, "expiresAt"), "expiresAt");
    const auto expiresAt = timeFromReferenceDate(expires);
    if (!expiresAt)
        throw JsonDecodingError("\"expiresAt\" out of range");
    session.expiresAt = *expiresAt;
    session.refreshToken = optionalString(json, "refreshToken");
    session.userID = optionalString(json, "userID");
    session.email = optionalString(json, "email");
    session.displayName = optionalString(json, "displayName");
    return session;
}

} // namespace tavren
