#include "account/pkce.h"

#include "account/supabaseautherror.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <array>

namespace tavren {

std::string base64UrlEncode(std::span<const std::uint8_t> bytes) {
    const auto data = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(bytes.size()));
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

std::string pkceChallenge(std::string_view verifier) {
    const auto digest = QCryptographicHash::hash(
        QByteArrayView(verifier.data(), static_cast<qsizetype>(verifier.size())),
        QCryptographicHash::Sha256);
    return base64UrlEncode(std::span(reinterpret_cast<const std::uint8_t*>(digest.constData()),
                                     static_cast<std::size_t>(digest.size())));
}

Result<PkceCodes> makePkceCodes(const RandomBytesSource& random) {
    std::array<std::uint8_t, 32> bytes{};
    if (!random(bytes))
        return SupabaseAuthError::requestFailed({}).toError();
    PkceCodes codes;
    codes.verifier = base64UrlEncode(bytes);
    codes.challenge = pkceChallenge(codes.verifier);
    return codes;
}

} // namespace tavren
