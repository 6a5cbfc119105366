#include "account/supabaseauthresponse.h"

#include "core/error.h"
#include "core/jsoncoding.h"

#include <QByteArray>

#include <cmath>
#include <vector>

namespace tavren {

namespace {

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    if (const auto* value = json_decode::member(object, key))
        return json_decode::string(*value, key);
    return std::nullopt;
}

std::optional<SupabaseUserMetadata> optionalMetadata(const nlohmann::json& object) {
    const auto* value = json_decode::member(object, "user_metadata");
    if (!value)
        return std::nullopt;
    json_decode::requireObject(*value, "user_metadata");
    return SupabaseUserMetadata{optionalString(*value, "name"), optionalString(*value, "full_name"),
                                optionalString(*value, "display_name")};
}

} // namespace

std::optional<std::string> SupabaseUserMetadata::displayName() const {
    for (const auto* candidate : {&displayNameValue, &fullName, &name}) {
        if (!*candidate)
            continue;
        auto text = trimmed(**candidate);
        if (!text.empty())
            return text;
    }
    return std::nullopt;
}

std::optional<SupabaseAuthResponse> decodeAuthResponse(std::string_view body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    try {
        SupabaseAuthResponse response;
        response.accessToken =
            json_decode::string(json_decode::requiredMember(json, "access_token"), "access_token");
        response.refreshToken = optionalString(json, "refresh_token");
        if (const auto* expires = json_decode::member(json, "expires_in")) {
            const double seconds = json_decode::number(*expires, "expires_in");
            // A whole number of seconds, as the service sends it.
            if (!std::isfinite(seconds) || seconds != std::floor(seconds))
                return std::nullopt;
            response.expiresIn = seconds;
        }
        if (const auto* user = json_decode::member(json, "user")) {
            json_decode::requireObject(*user, "user");
            response.user =
                SupabaseAuthResponse::User{optionalString(*user, "id"),
                                           optionalString(*user, "email"), optionalMetadata(*user)};
        }
        return response;
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

std::optional<std::string> authErrorMessage(std::string_view body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    try {
        auto message = optionalString(json, "message");
        auto description = optionalString(json, "error_description");
        return message ? message : description;
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

std::optional<JWTAccountPayload> jwtPayload(std::string_view token) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= token.size()) {
        const auto dot = token.find('.', start);
        const auto piece =
            token.substr(start, dot == std::string_view::npos ? token.npos : dot - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (pieces.size() < 2)
        return std::nullopt;
    std::string base64(pieces[1]);
    for (auto& c : base64) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (base64.size() % 4 != 0)
        base64.push_back('=');
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto json = nlohmann::json::parse(decoded.decoded.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    try {
        return JWTAccountPayload{optionalString(json, "sub"), optionalString(json, "email"),
                                 optionalMetadata(json)};
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

} // namespace tavren
