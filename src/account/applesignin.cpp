#include "account/applesignin.h"

#include "core/l10n.h"
#include "core/scheduler.h"

#include <QCryptographicHash>

#include <array>
#include <vector>

namespace tavren {

namespace {

constexpr std::array<std::string_view, 5> kRawValues = {
    "authorizationFailed", "cancelled", "missingIdentityToken", "nonceGenerationFailed",
    "requestAlreadyInProgress"};

std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    auto result = trimmed(*text);
    return result.empty() ? std::nullopt : std::optional<std::string>(std::move(result));
}

bool isValidUtf8(std::string_view text) {
    const auto bytes = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

} // namespace

std::string_view rawValue(NativeAppleSignInError::Kind kind) {
    return kRawValues[static_cast<std::size_t>(kind)];
}

std::string NativeAppleSignInError::errorDescription() const {
    switch (kind) {
    case Kind::authorizationFailed:
        return message.empty() ? L10n::localizedString("auth.error.requestFailed") : message;
    case Kind::cancelled:
        return {};
    case Kind::missingIdentityToken:
        return L10n::localizedString("auth.error.invalidResponse");
    case Kind::nonceGenerationFailed:
        return L10n::localizedString("auth.error.requestFailed");
    case Kind::requestAlreadyInProgress:
        return L10n::localizedString("account.signingIn");
    }
    return {};
}

Error NativeAppleSignInError::toError() const {
    auto error = Error::make(std::string(kNativeAppleSignInErrorType), std::string(rawValue(kind)),
                             errorDescription());
    error.cancelled = kind == Kind::cancelled;
    return error;
}

std::optional<NativeAppleSignInError> NativeAppleSignInError::from(const Error& error) {
    if (error.typeName != kNativeAppleSignInErrorType)
        return std::nullopt;
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (error.code != kRawValues[i])
            continue;
        NativeAppleSignInError result{static_cast<Kind>(i), {}};
        if (result.kind == Kind::authorizationFailed &&
            error.localizedDescription != L10n::localizedString("auth.error.requestFailed"))
            result.message = error.localizedDescription;
        return result;
    }
    return std::nullopt;
}

NativeAppleSignInClient::NativeAppleSignInClient(AppleAuthorizationProvider& provider,
                                                 Scheduler& mainQueue, RandomBytesSource random)
    : m_provider(provider), m_mainQueue(mainQueue), m_random(std::move(random)) {}

NativeAppleSignInClient::~NativeAppleSignInClient() {
    *m_alive = false;
}

Result<std::string> NativeAppleSignInClient::randomNonceString(std::size_t length,
                                                               const RandomBytesSource& random) {
    std::string nonce;
    nonce.reserve(length);
    std::array<std::uint8_t, 16> buffer{};
    while (nonce.size() < length) {
        if (!random(buffer))
            return NativeAppleSignInError{NativeAppleSignInError::Kind::nonceGenerationFailed, {}}
                .toError();
        for (const auto byte : buffer) {
            if (nonce.size() == length)
                break;
            // Only values below 64 keep every character equally likely.
            if (byte < kNonceAlphabet.size())
                nonce.push_back(kNonceAlphabet[byte]);
        }
    }
    return nonce;
}

std::string NativeAppleSignInClient::sha256(std::string_view text) {
    const auto digest =
        QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                 QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

std::optional<std::string>
NativeAppleSignInClient::formattedName(const PersonNameComponents& name) {
    std::string text;
    for (const auto* part : {&name.givenName, &name.middleName, &name.familyName}) {
        if (!*part || part->value().empty())
            continue;
        if (!text.empty())
            text.push_back(' ');
        text += **part;
    }
    return trimmedNonEmpty(text);
}

void NativeAppleSignInClient::postFailure(Completion completion, NativeAppleSignInError error) {
    m_mainQueue.post([alive = std::weak_ptr<bool>(m_alive), completion = std::move(completion),
                      error = std::move(error)] {
        if (auto strong = alive.lock(); strong && *strong)
            completion(error.toError());
    });
}

void NativeAppleSignInClient::signIn(Completion completion) {
    if (m_continuation) {
        postFailure(std::move(completion),
                    {NativeAppleSignInError::Kind::requestAlreadyInProgress, {}});
        return;
    }
    auto nonce = randomNonceString(kNonceLength, m_random);
    if (!nonce.ok()) {
        postFailure(std::move(completion),
                    {NativeAppleSignInError::Kind::nonceGenerationFailed, {}});
        return;
    }
    m_currentNonce = *nonce;
    m_continuation = std::move(completion);
    const auto requestId = ++m_requestId;

    AppleIdAuthorizationRequest request;
    request.requestedScopes = {AppleIdScope::fullName, AppleIdScope::email};
    request.nonce = sha256(*nonce);
    // The provider may answer on any thread, even before start() returns: hop to the main
    // queue, and let the request id drop an answer that no longer belongs to a pending request.
    m_authorizationController =
        m_provider.start(request, [this, alive = std::weak_ptr<bool>(m_alive), requestId,
                                   &queue = m_mainQueue](AppleAuthorizationOutcome outcome) {
            queue.post([this, alive, requestId, outcome = std::move(outcome)]() mutable {
                if (auto strong = alive.lock(); strong && *strong)
                    handleOutcome(requestId, std::move(outcome));
            });
        });
}

void NativeAppleSignInClient::handleOutcome(std::uint64_t requestId,
                                            AppleAuthorizationOutcome outcome) {
    using Kind = NativeAppleSignInError::Kind;
    if (const auto* failure = std::get_if<AppleAuthorizationFailure>(&outcome)) {
        const bool cancelled = failure->domain == kAppleAuthorizationErrorDomain &&
                               failure->code == kAppleAuthorizationCanceled;
        complete(requestId, cancelled ? NativeAppleSignInError{Kind::cancelled, {}}.toError()
                                      : NativeAppleSignInError{Kind::authorizationFailed,
                                                               failure->localizedDescription}
                                            .toError());
        return;
    }
    const auto& authorization = std::get<AppleAuthorization>(outcome);
    if (!authorization.isAppleIdCredential || !authorization.identityToken ||
        !isValidUtf8(*authorization.identityToken) || !m_currentNonce) {
        complete(requestId, NativeAppleSignInError{Kind::missingIdentityToken, {}}.toError());
        return;
    }
    NativeAppleSignInCredential credential;
    credential.identityToken = *authorization.identityToken;
    credential.nonce = *m_currentNonce;
    credential.email = trimmedNonEmpty(authorization.email);
    if (authorization.fullName)
        credential.displayName = formattedName(*authorization.fullName);
    complete(requestId, std::move(credential));
}

void NativeAppleSignInClient::complete(std::uint64_t requestId,
                                       Result<NativeAppleSignInCredential> result) {
    // A late or repeated answer, or one of an older request, changes nothing.
    if (!m_continuation || requestId != m_requestId)
        return;
    auto continuation = std::move(m_continuation);
    m_continuation = nullptr;
    m_currentNonce.reset();
    m_authorizationController.reset();
    continuation(std::move(result));
}

} // namespace tavren
