#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavren {

enum class AppleIdScope { fullName, email };

// One Apple ID authorization request.
struct AppleIdAuthorizationRequest {
    std::vector<AppleIdScope> requestedScopes;
    std::string nonce; // what Apple puts into the identity token: the SHA-256 of the raw nonce
};

struct PersonNameComponents {
    std::optional<std::string> namePrefix;
    std::optional<std::string> givenName;
    std::optional<std::string> middleName;
    std::optional<std::string> familyName;
    std::optional<std::string> nameSuffix;
    std::optional<std::string> nickname;
    bool operator==(const PersonNameComponents&) const = default;
};

// The credential of a successful authorization. Only an Apple ID credential carries the fields.
struct AppleAuthorization {
    bool isAppleIdCredential = true;
    std::optional<std::string> identityToken; // the token's raw bytes, as delivered
    std::optional<std::string> email;
    std::optional<PersonNameComponents> fullName;
};

// Error codes of the authorization domain.
inline constexpr std::string_view kAppleAuthorizationErrorDomain = "AppleAuthorizationError";
inline constexpr int kAppleAuthorizationCanceled = 1001; // the user closed the dialog
inline constexpr int kAppleAuthorizationNotHandled = 1003;

struct AppleAuthorizationFailure {
    std::string domain; // kAppleAuthorizationErrorDomain for the authorization's own errors
    int code = 0;
    std::string localizedDescription;
};

using AppleAuthorizationOutcome = std::variant<AppleAuthorization, AppleAuthorizationFailure>;

// A running request; destroying it abandons the request (its completion may still come).
class AppleAuthorizationRequest {
public:
    virtual ~AppleAuthorizationRequest() = default;
};

// The system's Sign in with Apple dialog. There is none on Linux: the production provider fails
// every request at once as "not handled" with a localised text, and callers fall back to the
// browser. Fakes script the outcomes.
class AppleAuthorizationProvider {
public:
    using Completion = std::function<void(AppleAuthorizationOutcome)>;
    virtual ~AppleAuthorizationProvider() = default;

    // Starts one request. `completion` is called exactly once, on any thread, possibly before
    // start() returns. The returned object must be kept until then.
    virtual std::unique_ptr<AppleAuthorizationRequest>
    start(const AppleIdAuthorizationRequest& request, Completion completion) = 0;
};

// The Linux provider: Sign in with Apple is not available.
class UnavailableAppleAuthorizationProvider final : public AppleAuthorizationProvider {
public:
    std::unique_ptr<AppleAuthorizationRequest> start(const AppleIdAuthorizationRequest& request,
                                                     Completion completion) override;
};

} // namespace tavren
