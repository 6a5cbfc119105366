#include "account/supabaseauthclient.h"

#include "account/applesignin.h"
#include "account/supabaseautherror.h"
#include "account/supabaseauthresponse.h"
#include "account/supabasesessionstore.h"
#include "core/appbuild.h"
#include "core/l10n.h"
#include "core/serialexecutor.h"
#include "platform/httpclient.h"

#include <QUrl>

#include <algorithm>

namespace tavren {

namespace {

constexpr std::string_view kRefreshPath = "/auth/v1/token?grant_type=refresh_token";
constexpr std::string_view kIdTokenPath = "/auth/v1/token?grant_type=id_token";
constexpr std::string_view kPkcePath = "/auth/v1/token?grant_type=pkce";

// A transfer failure as the auth error the callers know. A cancellation stays a cancellation:
// it is never shown or counted as a failed sign-in or text action.
Error transferFailure(const HttpError& error) {
    if (error.isCancellation())
        return Error::cancellation();
    if (error.isConnectivityFailure())
        return SupabaseAuthError::networkUnavailable().toError();
    return SupabaseAuthError::requestFailed(error.toError().localizedDescription).toError();
}

SupabaseSession sessionFrom(const SupabaseAuthResponse& response, WallTime now) {
    const auto payload = jwtPayload(response.accessToken);
    const auto* user = response.user ? &*response.user : nullptr;
    SupabaseSession session;
    session.accessToken = response.accessToken;
    session.refreshToken = response.refreshToken;
    // Announced lifetimes outside what the service issues are clamped, never trusted.
    const double lifetime =
        std::clamp(response.expiresIn.value_or(SupabaseAuthClient::kDefaultLifetimeSeconds), 0.0,
                   SupabaseAuthClient::kMaximumLifetimeSeconds);
    session.expiresAt = expiryTime(now, lifetime);
    session.userID = user && user->id ? user->id : payload ? payload->subject : std::nullopt;
    session.email = user && user->email ? user->email : payload ? payload->email : std::nullopt;
    if (user && user->userMetadata)
        session.displayName = user->userMetadata->displayName();
    if (!session.displayName && payload && payload->userMetadata)
        session.displayName = payload->userMetadata->displayName();
    return session;
}

} // namespace

struct SupabaseAuthClient::RefreshFlight {
    std::string refreshToken;
    bool done = false;
    Result<std::string> outcome = Error::cancellation();
};

Result<SupabaseBackendConfig> SupabaseBackendConfig::make(std::string_view projectURL,
                                                          std::string_view anonKey) {
    const auto url = QUrl(QString::fromStdString(trimmed(projectURL)), QUrl::StrictMode);
    const auto scheme = url.scheme();
    if (trimmed(anonKey).empty() || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return notConfiguredError();
    // Auth paths begin with "/", so they replace any path of the configured URL.
    const auto base = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                   QUrl::RemoveUserInfo);
    return SupabaseBackendConfig{base.toString(QUrl::FullyEncoded).toStdString(), trimmed(anonKey)};
}

Error SupabaseBackendConfig::notConfiguredError() {
    return SupabaseAuthError::requestFailed(L10n::localizedString("auth.error.notConfigured"))
        .toError();
}

Result<SupabaseBackendConfig> SupabaseBackendConfig::fromBuildInfo(const BuildInfoSource& build) {
    return make(build.value(kBackendUrlKey).value_or(""),
                build.value(kBackendAnonKeyKey).value_or(""));
}

SupabaseAuthClient::SupabaseAuthClient(HttpClient& http, SupabaseSessionStore& store,
                                       Result<SupabaseBackendConfig> config, const Clock& clock)
    : m_http(http), m_store(store), m_config(std::move(config)), m_clock(clock),
      m_refreshExecutor(std::make_unique<SerialExecutor>("app.tavren.auth-refresh")) {}

SupabaseAuthClient::~SupabaseAuthClient() {
    m_lifetime.request_stop();
    m_refreshExecutor.reset(); // joins; a queued renewal is dropped
    std::lock_guard lock(m_refreshMutex);
    if (m_flight) {
        m_flight->done = true;
        m_flight->outcome = Error::cancellation();
        m_flight.reset();
    }
    m_refreshDone.notify_all();
}

bool SupabaseAuthClient::hasStoredSession(std::stop_token stop) {
    return m_store.load(stop).has_value();
}

bool SupabaseAuthClient::isUsable(const SupabaseSession& session) const {
    const double left = std::chrono::duration<double>(session.expiresAt - m_clock.now()).count();
    // A stored expiry further out than any token lives is wrong (clock or item): renew.
    return left >= kRenewalMarginSeconds && left <= kMaximumLifetimeSeconds + kRenewalMarginSeconds;
}

Result<std::string> SupabaseAuthClient::validAccessToken(std::stop_token stop) {
    std::unique_lock lock(m_refreshMutex);
    auto flight = m_flight;
    if (!flight) {
        // Read under the lock: a renewal that just finished has stored its session already.
        auto session = m_store.load(stop);
        if (stop.stop_requested())
            return Error::cancellation();
        if (!session)
            return SupabaseAuthError::authenticationRequired().toError();
        if (isUsable(*session))
            return session->accessToken;
        if (!session->refreshToken || session->refreshToken->empty()) {
            // Cannot be renewed: the user has to sign in again. The store tells its observers.
            // Only this session goes: a sign-in may have replaced it since it was read.
            (void)m_store.replaceIf(
                [&](const std::optional<SupabaseSession>& current) { return current == session; },
                std::nullopt, stop);
            return SupabaseAuthError::authenticationRequired().toError();
        }
        if (!m_config.ok())
            return SupabaseBackendConfig::notConfiguredError();
        flight = std::make_shared<RefreshFlight>();
        flight->refreshToken = *session->refreshToken;
        m_flight = flight;
        m_refreshExecutor->post([this, flight] { runRefresh(flight); });
    }
    m_refreshDone.wait(lock, stop, [&] { return flight->done; });
    if (!flight->done)
        return Error::cancellation();
    return flight->outcome;
}

void SupabaseAuthClient::runRefresh(const std::shared_ptr<RefreshFlight>& flight) {
    const auto stop = m_lifetime.get_token();
    // Only while the stored session is still the one renewed: a sign-out or a sign-in to
    // another account made while the renewal was on its way stays.
    const auto isRenewed = [&](const std::optional<SupabaseSession>& current) {
        return current && current->refreshToken == flight->refreshToken;
    };
    int status = 0;
    auto session =
        requestSession(kRefreshPath, {{"refresh_token", flight->refreshToken}}, stop, &status);
    if (session.ok()) {
        auto stored = m_store.replaceIf(isRenewed, *session, stop);
        if (!stored.ok()) {
            finish(flight, stored.error());
        } else if (*stored) {
            finish(flight, session->accessToken);
        } else {
            // The account it renewed is gone; its token must not sign anything now.
            const auto current = m_store.load(stop);
            if (current && isUsable(*current))
                finish(flight, current->accessToken);
            else
                finish(flight, SupabaseAuthError::authenticationRequired().toError());
        }
        return;
    }
    if (status == 400 || status == 401) {
        // The service rejected the refresh token for good (revoked, reused, expired). Keeping
        // the session would fail every text action without ever offering sign-in again. Only
        // the session this renewal was for goes: a sign-in may have replaced it meanwhile.
        (void)m_store.replaceIf(isRenewed, std::nullopt, stop);
        finish(flight, SupabaseAuthError::authenticationRequired().toError());
        return;
    }
    finish(flight, session.error());
}

void SupabaseAuthClient::finish(const std::shared_ptr<RefreshFlight>& flight,
                                Result<std::string> outcome) {
    {
        std::lock_guard lock(m_refreshMutex);
        flight->outcome = std::move(outcome);
        flight->done = true;
        if (m_flight == flight)
            m_flight.reset();
    }
    m_refreshDone.notify_all();
}

Result<SupabaseSession>
SupabaseAuthClient::signInWithApple(const NativeAppleSignInCredential& credential,
                                    std::stop_token stop) {
    auto session = performAuthRequest(kIdTokenPath,
                                      {{"provider", "apple"},
                                       {"id_token", credential.identityToken},
                                       {"nonce", credential.nonce}},
                                      stop);
    if (!session.ok())
        return session;
    auto filled = *session;
    if (!filled.email)
        filled.email = credential.email;
    if (!filled.displayName)
        filled.displayName = credential.displayName;
    if (filled == *session)
        return session;
    if (auto saved = m_store.save(filled, stop); !saved.ok())
        return saved.error();
    return filled;
}

Result<SupabaseSession> SupabaseAuthClient::exchangeAuthCode(std::string_view authCode,
                                                             std::string_view codeVerifier,
                                                             std::stop_token stop) {
    return performAuthRequest(
        kPkcePath,
        {{"auth_code", std::string(authCode)}, {"code_verifier", std::string(codeVerifier)}}, stop);
}

Result<SupabaseSession> SupabaseAuthClient::performAuthRequest(std::string_view pathAndQuery,
                                                               const nlohmann::json& body,
                                                               std::stop_token stop, int* status) {
    auto session = requestSession(pathAndQuery, body, stop, status);
    if (!session.ok())
        return session;
    if (auto saved = m_store.save(*session, stop); !saved.ok())
        return saved.error();
    return session;
}

Result<SupabaseSession> SupabaseAuthClient::requestSession(std::string_view pathAndQuery,
                                                           const nlohmann::json& body,
                                                           std::stop_token stop, int* status) {
    if (!m_config.ok())
        return SupabaseBackendConfig::notConfiguredError();
    if (stop.stop_requested())
        return Error::cancellation();
    HttpRequest request;
    request.method = "POST";
    request.url = m_config->projectURL + std::string(pathAndQuery);
    request.timeoutSeconds = m_timeoutSeconds;
    // The body carries a refresh token or a code: it never follows a redirect elsewhere.
    request.sameOriginRedirectsOnly = true;
    request.headers = {{"apikey", m_config->anonKey}, {"Content-Type", "application/json"}};
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    auto response = m_http.perform(request, stop);
    if (!response.ok())
        return transferFailure(response.error());
    if (response->status < 200 || response->status > 299) {
        if (status)
            *status = response->status;
        auto message = authErrorMessage(response->body);
        return SupabaseAuthError::requestFailed(message ? *message
                                                        : httpStatusText(response->status))
            .toError();
    }
    const auto decoded = decodeAuthResponse(response->body);
    if (!decoded)
        return SupabaseAuthError::invalidResponse().toError();
    return sessionFrom(*decoded, m_clock.now());
}

} // namespace tavren
