#include "account/textactionresult.h"

#include "core/l10n.h"

namespace tavren {

namespace {

std::string providerName(TextActionProvider provider) {
    return provider == TextActionProvider::groq
               ? L10n::localizedString("textActionProvider.groq")
               : L10n::localizedString("textActionProvider.openAI");
}

} // namespace

std::string_view rawValue(TextActionError::Kind kind) {
    switch (kind) {
    case TextActionError::Kind::missingAPIKey:
        return "missingAPIKey";
    case TextActionError::Kind::networkUnavailable:
        return "networkUnavailable";
    case TextActionError::Kind::requestFailed:
        return "requestFailed";
    case TextActionError::Kind::invalidResponse:
        return "invalidResponse";
    case TextActionError::Kind::emptyResponse:
        return "emptyResponse";
    case TextActionError::Kind::authenticationRequired:
        return "authenticationRequired";
    }
    return "requestFailed";
}

std::string TextActionError::errorDescription() const {
    const auto name = providerName(provider);
    switch (kind) {
    case Kind::missingAPIKey:
        return L10n::formattedString("textActionError.apiKeyMissing", {name});
    case Kind::networkUnavailable:
        return L10n::formattedString("textActionError.networkUnavailable", {name});
    case Kind::requestFailed:
        if (!message.empty())
            return message;
        return L10n::formattedString("textActionError.requestFailed", {name});
    case Kind::invalidResponse:
        return L10n::formattedString("textActionError.invalidResponse", {name});
    case Kind::emptyResponse:
        return L10n::formattedString("textActionError.emptyResponse", {name});
    case Kind::authenticationRequired:
        return L10n::localizedString("textActionError.authenticationRequired");
    }
    return {};
}

Error TextActionError::toError() const {
    return Error::make(std::string(kTextActionErrorTypeName), std::string(rawValue(kind)),
                       errorDescription());
}

} // namespace tavren
