#include "platform/appleauthorizationprovider.h"

#include "core/l10n.h"

namespace tavren {

std::unique_ptr<AppleAuthorizationRequest>
UnavailableAppleAuthorizationProvider::start(const AppleIdAuthorizationRequest&,
                                             Completion completion) {
    completion(AppleAuthorizationFailure{std::string(kAppleAuthorizationErrorDomain),
                                         kAppleAuthorizationNotHandled,
                                         L10n::localizedString("auth.error.appleUnavailable")});
    return std::make_unique<AppleAuthorizationRequest>();
}

} // namespace tavren
