#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// Account fields the auth service sends in "user_metadata".
struct SupabaseUserMetadata {
    std::optional<std::string> name;             // "name"
    std::optional<std::string> fullName;         // "full_name"
    std::optional<std::string> displayNameValue; // "display_name"

    // The first of display_name, full_name, name that is not blank, trimmed; else none.
    std::optional<std::string> displayName() const;
    bool operator==(const SupabaseUserMetadata&) const = default;
};

// The body of a successful grant. Keys not listed are ignored.
struct SupabaseAuthResponse {
    struct User {
        std::optional<std::string> id;
        std::optional<std::string> email;
        std::optional<SupabaseUserMetadata> userMetadata;
        bool operator==(const User&) const = default;
    };
    std::string accessToken;                 // "access_token", required
    std::optional<std::string> refreshToken; // "refresh_token"
    std::optional<double> expiresIn;         // "expires_in", whole seconds
    std::optional<User> user;

    bool operator==(const SupabaseAuthResponse&) const = default;
};

// None when the body is not JSON, lacks "access_token" or has a listed key of another type.
std::optional<SupabaseAuthResponse> decodeAuthResponse(std::string_view body);

// The failed grant's "message", else its "error_description", else none. A key present with an
// empty text counts. A body that does not decode has neither.
std::optional<std::string> authErrorMessage(std::string_view body);

// The claims of an access token's payload that fill missing account fields.
struct JWTAccountPayload {
    std::optional<std::string> subject; // "sub"
    std::optional<std::string> email;
    std::optional<SupabaseUserMetadata> userMetadata;
    bool operator==(const JWTAccountPayload&) const = default;
};

// The payload of a token's second non-empty piece (base64url JSON), or none. The signature and
// the token's time claims are not verified: the payload only supplies account fields.
std::optional<JWTAccountPayload> jwtPayload(std::string_view token);

} // namespace tavren
