#include "platform/secretstore.h"

#include "core/l10n.h"

namespace tavren {

Error secretStoreError(std::string_view code, std::string_view detail) {
    std::string key = "secretStore.error.";
    key += code == kSecretStoreUnavailable || code == kSecretStoreLocked ||
                   code == kSecretStoreTimedOut
               ? code
               : kSecretStoreFailed;
    auto description = L10n::localizedString(key);
    if (!detail.empty()) {
        description += ' ';
        description += detail;
    }
    return Error::make(std::string(kSecretStoreErrorType), std::string(code),
                       std::move(description));
}

} // namespace tavren
