#include "account/backendtextactionclient.h"

#include "account/accesstokenprovider.h"
#include "core/appbuild.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/text.h"
#include "platform/httpclient.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace tavren {

namespace {

using json = nlohmann::json;

constexpr std::string_view kEndpointPath = "/functions/v1/text-action";
constexpr std::string_view kProviderLabel = "backend_configured";

std::optional<std::string> resolveEndpoint(const std::optional<std::string>& baseUrl) {
    if (!baseUrl)
        return std::nullopt;
    const QUrl base(QString::fromStdString(trimmed(*baseUrl)), QUrl::StrictMode);
    const auto scheme = base.scheme().toLower();
    if (!base.isValid() || base.host().isEmpty() || (scheme != "https" && scheme != "http"))
        return std::nullopt;
    const auto resolved =
        base.resolved(QUrl(QString::fromUtf8(kEndpointPath.data(), kEndpointPath.size())));
    return resolved.toString(QUrl::FullyEncoded).toStdString();
}

// Unicode white space and line breaks at both ends.
std::string trimmedUnicode(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// A member that may be absent or null, else must be a string. False when it has another type.
bool optionalString(const json& object, const char* key, std::optional<std::string>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

struct BackendAnswer {
    std::string result;
    std::optional<std::string> provider;
    std::optional<std::string> promptVersion;
};

std::optional<BackendAnswer> decodeAnswer(const std::string& body) {
    const auto root = json::parse(body, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    const auto result = root.find("result");
    if (result == root.end() || !result->is_string())
        return std::nullopt;
    BackendAnswer answer{result->get<std::string>(), {}, {}};
    if (!optionalString(root, "provider", answer.provider) ||
        !optionalString(root, "promptVersion", answer.promptVersion))
        return std::nullopt;
    return answer;
}

struct ErrorEnvelope {
    std::optional<std::string> code;
    std::optional<std::string> message;
};

std::optional<ErrorEnvelope> decodeErrorEnvelope(const std::string& body) {
    const auto root = json::parse(body, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    const auto error = root.find("error");
    if (error == root.end() || !error->is_object())
        return std::nullopt;
    ErrorEnvelope envelope;
    if (!optionalString(*error, "code", envelope.code) ||
        !optionalString(*error, "message", envelope.message))
        return std::nullopt;
    return envelope;
}

std::optional<TextActionProvider> knownProvider(const std::optional<std::string>& raw) {
    if (raw == "openAI")
        return TextActionProvider::openAI;
    if (raw == "groq")
        return TextActionProvider::groq;
    return std::nullopt;
}

} // namespace

std::string BackendTextActionRequest::jsonBody() const {
    json body = json::object();
    body["action"] = action;
    body["text"] = text;
    if (targetLanguage)
        body["targetLanguage"] = *targetLanguage;
    if (style)
        body["style"] = *style;
    // Text arrives from other applications: never let a stray invalid byte abort the request.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

BackendTextActionClient::BackendTextActionClient(HttpClient& http, AccessTokenProvider& tokens,
                                                 std::optional<std::string> baseUrl,
                                                 const Clock& clock)
    : m_http(http), m_tokens(tokens), m_endpoint(resolveEndpoint(baseUrl)), m_clock(clock) {}

std::optional<std::string>
BackendTextActionClient::configuredBaseUrl(const BuildInfoSource& build) {
    auto value = build.value(kBackendUrlKey);
    if (!value || trimmed(*value).empty())
        return std::nullopt;
    return value;
}

Result<TextActionResult, TextActionFailure>
BackendTextActionClient::performTextAction(const BackendTextActionRequest& request,
                                           std::stop_token stop) {
    if (stop.stop_requested())
        return TextActionFailure::cancellation();

    const auto& log = DiagnosticLog::ai();
    const auto started = m_clock.now();
    // The keyring may be slow or locked: a stop request must end this wait too, or a cancelled
    // action would hold up the next one.
    const bool hasSession = m_tokens.hasStoredSession(stop);
    if (stop.stop_requested())
        return TextActionFailure::cancellation();
    log.info(concat("backend text action request started action=", request.action,
                    " provider=", kProviderLabel, " hasSession=", hasSession,
                    " inputChars=", characterCount(request.text)));
    const auto elapsedMs = [&] { return millisecondsBetween(started, m_clock.now()); };

    if (!m_endpoint) {
        // A build without a backend: say so plainly instead of sending anything anywhere.
        log.error(concat("backend text action unavailable action=", request.action,
                         " provider=", kProviderLabel, " reason=backend_not_configured"));
        return TextActionFailure(TextActionError::requestFailed(
            TextActionProvider::openAI,
            L10n::localizedString("textActionError.backendUnavailable")));
    }

    HttpRequest http;
    http.method = "POST";
    http.url = *m_endpoint;
    http.timeoutSeconds = m_timeoutSeconds;
    http.connectTimeoutSeconds = std::min(http.connectTimeoutSeconds, m_timeoutSeconds);
    http.sameOriginRedirectsOnly = true;
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = request.jsonBody();

    if (hasSession) {
        auto token = m_tokens.validAccessToken(stop);
        if (token.ok()) {
            http.headers.emplace_back("Authorization", "Bearer " + *token);
        } else if (token.error().isCancellation()) {
            return TextActionFailure(token.error());
        } else if (!(token.error().typeName == kAuthErrorTypeName &&
                     token.error().code == kAuthenticationRequiredCode)) {
            return TextActionFailure(TextActionError::requestFailed(
                TextActionProvider::openAI, token.error().localizedDescription));
        }
        // Renewal needs a new sign-in: the request goes out anonymously.
    }

    if (stop.stop_requested())
        return TextActionFailure::cancellation();
    auto response = m_http.perform(http, stop);
    if (!response.ok()) {
        const auto& error = response.error();
        if (error.isCancellation())
            return TextActionFailure(error.toError());
        if (error.isConnectivityFailure()) {
            log.error(concat("backend text action network failure action=", request.action,
                             " provider=", kProviderLabel,
                             " reason=connectivity durationMs=", elapsedMs()));
            return TextActionFailure(
                TextActionError::networkUnavailable(TextActionProvider::openAI));
        }
        const auto asError = error.toError();
        log.error(concat("backend text action request failed action=", request.action,
                         " provider=", kProviderLabel, " reason=", asError.analyticsReason(),
                         " durationMs=", elapsedMs()));
        return TextActionFailure(TextActionError::requestFailed(TextActionProvider::openAI,
                                                                asError.localizedDescription));
    }
    if (stop.stop_requested())
        return TextActionFailure::cancellation();

    const auto& answer = *response;
    if (answer.status < 100 || answer.status > 599) {
        log.error(concat("backend text action invalid response action=", request.action,
                         " provider=", kProviderLabel, " durationMs=", elapsedMs()));
        return TextActionFailure(TextActionError::invalidResponse(TextActionProvider::openAI));
    }
    log.info(concat("backend text action response action=", request.action,
                    " provider=", kProviderLabel, " status=", answer.status, " bytes=",
                    static_cast<std::int64_t>(answer.body.size()), " durationMs=", elapsedMs()));

    if (answer.status < 200 || answer.status > 299) {
        if (answer.status == 401)
            return TextActionFailure(TextActionError::authenticationRequired());
        const auto envelope = decodeErrorEnvelope(answer.body);
        auto message =
            envelope && envelope->message ? *envelope->message : httpStatusText(answer.status);
        return TextActionFailure(
            TextActionError::requestFailed(TextActionProvider::openAI, std::move(message)));
    }

    const auto decoded = decodeAnswer(answer.body);
    if (!decoded) {
        log.error(concat("backend text action decode failed action=", request.action,
                         " provider=", kProviderLabel, " status=", answer.status));
        return TextActionFailure(TextActionError::invalidResponse(TextActionProvider::openAI));
    }
    auto text = trimmedUnicode(decoded->result);
    const auto provider = knownProvider(decoded->provider);
    if (text.empty()) {
        const std::string_view label =
            provider ? std::string_view(*decoded->provider) : kProviderLabel;
        log.error(concat("backend text action empty output action=", request.action,
                         " provider=", label, " status=", answer.status));
        return TextActionFailure(TextActionError::emptyResponse(TextActionProvider::openAI));
    }
    return TextActionResult{std::move(text), provider, TextActionRoute::backend,
                            decoded->promptVersion, std::nullopt};
}

} // namespace tavren
