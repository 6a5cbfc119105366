#include "account/supabaseautherror.h"

#include "core/l10n.h"

#include <array>

namespace tavren {

namespace {
constexpr std::array<std::string_view, 4> kRawValues = {"requestFailed", "authenticationRequired",
                                                        "invalidResponse", "networkUnavailable"};
}

std::string_view rawValue(SupabaseAuthError::Kind kind) {
    return kRawValues[static_cast<std::size_t>(kind)];
}

std::string SupabaseAuthError::errorDescription() const {
    switch (kind) {
    case Kind::requestFailed:
        return message.empty() ? L10n::localizedString("auth.error.requestFailed") : message;
    case Kind::authenticationRequired:
        return L10n::localizedString("auth.error.authenticationRequired");
    case Kind::invalidResponse:
        return L10n::localizedString("auth.error.invalidResponse");
    case Kind::networkUnavailable:
        return L10n::localizedString("auth.error.networkUnavailable");
    }
    return {};
}

Error SupabaseAuthError::toError() const {
    // The raw message rides in the description only when it is the description.
    return Error::make(std::string(kSupabaseAuthErrorType), std::string(rawValue(kind)),
                       errorDescription());
}

std::optional<SupabaseAuthError> SupabaseAuthError::from(const Error& error) {
    if (error.typeName != kSupabaseAuthErrorType)
        return std::nullopt;
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (error.code != kRawValues[i])
            continue;
        SupabaseAuthError result{static_cast<Kind>(i), {}};
        // An empty message was described by the localised text, which is not a message.
        if (result.kind == Kind::requestFailed &&
            error.localizedDescription != L10n::localizedString("auth.error.requestFailed"))
            result.message = error.localizedDescription;
        return result;
    }
    return std::nullopt;
}

bool isAuthError(const Error& error, SupabaseAuthError::Kind kind) {
    return error.typeName == kSupabaseAuthErrorType && error.code == rawValue(kind);
}

} // namespace tavren
