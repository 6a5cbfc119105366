#pragma once

#include "account/securerandom.h"
#include "core/result.h"
#include "platform/appleauthorizationprovider.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavren {

class Scheduler;

// What a native Sign in with Apple yields for the backend's id-token grant.
struct NativeAppleSignInCredential {
    std::string identityToken;
    std::string nonce;                      // the raw nonce, not its digest
    std::optional<std::string> email;       // trimmed; none when absent or blank
    std::optional<std::string> displayName; // trimmed; none when absent or blank
    bool operator==(const NativeAppleSignInCredential&) const = default;
};

struct NativeAppleSignInError {
    enum class Kind {
        authorizationFailed,
        cancelled,
        missingIdentityToken,
        nonceGenerationFailed,
        requestAlreadyInProgress,
    };
    Kind kind = Kind::authorizationFailed;
    std::string message; // authorizationFailed: the platform's description

    // Empty for cancelled, which is never shown.
    std::string errorDescription() const;
    // typeName "NativeAppleSignInError", the case name as code; cancelled is a cancellation.
    Error toError() const;
    static std::optional<NativeAppleSignInError> from(const Error& error);
    bool operator==(const NativeAppleSignInError&) const = default;
};

inline constexpr std::string_view kNativeAppleSignInErrorType = "NativeAppleSignInError";
std::string_view rawValue(NativeAppleSignInError::Kind kind);

// Runs the system's Sign in with Apple request and hands back the identity token with the raw
// nonce whose SHA-256 went into the request. One request at a time. Lives on the main thread;
// provider callbacks from any thread are brought back to it through `mainQueue`.
class NativeAppleSignInClient {
public:
    using Completion = std::function<void(Result<NativeAppleSignInCredential>)>;

    // 64 characters: digits, capitals without 'W', small letters, '-', '.', '_'.
    static constexpr std::string_view kNonceAlphabet =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";
    static constexpr std::size_t kNonceLength = 32;

    NativeAppleSignInClient(AppleAuthorizationProvider& provider, Scheduler& mainQueue,
                            RandomBytesSource random = systemRandomBytes);
    ~NativeAppleSignInClient();
    NativeAppleSignInClient(const NativeAppleSignInClient&) = delete;
    NativeAppleSignInClient& operator=(const NativeAppleSignInClient&) = delete;

    // Main thread. `completion` is always called later on the main queue, exactly once, with
    // the credential or a NativeAppleSignInError (requestAlreadyInProgress while one is
    // pending: the pending request is untouched).
    void signIn(Completion completion);
    bool isPending() const { return m_continuation != nullptr; }

    // `length` characters drawn uniformly from kNonceAlphabet (bytes of 64 and above are
    // discarded); fails with nonceGenerationFailed when the random source does.
    static Result<std::string> randomNonceString(std::size_t length,
                                                 const RandomBytesSource& random);
    // Lowercase hex SHA-256 of the UTF-8 bytes.
    static std::string sha256(std::string_view text);
    // The name as the system formats it by default: given, middle and family names.
    static std::optional<std::string> formattedName(const PersonNameComponents& name);

private:
    void handleOutcome(std::uint64_t requestId, AppleAuthorizationOutcome outcome);
    void complete(std::uint64_t requestId, Result<NativeAppleSignInCredential> result);
    void postFailure(Completion completion, NativeAppleSignInError error);

    AppleAuthorizationProvider& m_provider;
    Scheduler& m_mainQueue;
    RandomBytesSource m_random;
    // Pending request: all set, or all empty.
    Completion m_continuation;
    std::optional<std::string> m_currentNonce;
    std::unique_ptr<AppleAuthorizationRequest> m_authorizationController;
    std::uint64_t m_requestId = 0;
    // Posted jobs check this, so none runs after the client is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tavren
