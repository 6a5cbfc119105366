#pragma once

#include "core/error.h"
#include "core/result.h"

#include <stop_token>
#include <string>
#include <string_view>

namespace tavren {

// What the text-action client needs of the user's account: whether a session is stored, and a
// valid access token for it. Both are asked afresh for every request, from a worker thread.
class AccessTokenProvider {
public:
    virtual ~AccessTokenProvider() = default;

    // Whether a session is stored; false when none is, it cannot be read, or `stop` was
    // requested while the keyring was being asked.
    virtual bool hasStoredSession(std::stop_token stop) = 0;
    // The access token to send as the bearer token, renewed first when it is about to expire.
    // Blocks. Fails with an error of type kAuthErrorTypeName (code kAuthenticationRequiredCode
    // when the user has to sign in again) or with a cancellation when `stop` is requested.
    virtual Result<std::string> validAccessToken(std::stop_token stop) = 0;
};

inline constexpr std::string_view kAuthErrorTypeName = "SupabaseAuthError";
inline constexpr std::string_view kAuthenticationRequiredCode = "authenticationRequired";

// No account support in this build: never a session, so text actions go out anonymously.
class SignedOutAccessTokenProvider final : public AccessTokenProvider {
public:
    bool hasStoredSession(std::stop_token) override { return false; }
    Result<std::string> validAccessToken(std::stop_token) override {
        return Error::make(std::string(kAuthErrorTypeName),
                           std::string(kAuthenticationRequiredCode), {});
    }
};

} // namespace tavren
