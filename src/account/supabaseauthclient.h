#pragma once

#include "account/accesstokenprovider.h"
#include "account/supabasesession.h"
#include "core/clock.h"
#include "core/result.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavren {

class BuildInfoSource;
class HttpClient;
class SerialExecutor;
class SupabaseSessionStore;
struct NativeAppleSignInCredential;

// Where the backend's auth service lives. Configured at build time; no value is committed.
struct SupabaseBackendConfig {
    std::string projectURL; // scheme, host and port only; no trailing "/"
    std::string anonKey;    // public anonymous key, sent as "apikey"

    static constexpr std::string_view kCallbackURL = "tavren://auth/callback";

    // Fails with a SupabaseAuthError saying that sign-in is not available in this build when
    // the URL or the key is unset, or the URL is not an absolute http(s) URL.
    static Result<SupabaseBackendConfig> make(std::string_view projectURL,
                                              std::string_view anonKey);
    static Result<SupabaseBackendConfig> fromBuildInfo(const BuildInfoSource& build);
    // That failure, described in the interface language in force now: the configuration is
    // read at start, before the user's language is known, so its stored error is never shown.
    static Error notConfiguredError();
};

// The client of the backend's hosted auth service: the token grants, refresh and the valid
// access token that text actions send. It keeps no session of its own; the keyring item is the
// state, and every session it obtains is stored before it is handed back.
// The grant calls block: call them from a worker thread. Errors are SupabaseAuthErrors, or a
// cancellation when `stop` was requested.
class SupabaseAuthClient final : public AccessTokenProvider {
public:
    static constexpr double kRequestTimeoutSeconds = 25;
    // A token with less than this left is renewed before use.
    static constexpr double kRenewalMarginSeconds = 120;
    static constexpr double kDefaultLifetimeSeconds = 3600;
    // No access token the service issues lives longer; a longer announced or stored lifetime is
    // taken as this, so a wrong number cannot keep a dead token in use.
    static constexpr double kMaximumLifetimeSeconds = 7 * 24 * 3600;

    SupabaseAuthClient(HttpClient& http, SupabaseSessionStore& store,
                       Result<SupabaseBackendConfig> config,
                       const Clock& clock = SystemClock::shared());
    ~SupabaseAuthClient() override;
    SupabaseAuthClient(const SupabaseAuthClient&) = delete;
    SupabaseAuthClient& operator=(const SupabaseAuthClient&) = delete;

    // The configuration, or the error that says why sign-in is unavailable.
    const Result<SupabaseBackendConfig>& config() const { return m_config; }
    SupabaseSessionStore& sessionStore() { return m_store; }
    const Clock& clock() const { return m_clock; }

    bool hasStoredSession(std::stop_token stop = {}) override;

    // The stored access token, renewed first when less than two minutes are left. One renewal
    // runs at a time, whoever asks: the refresh token rotates and a reused one is revoked, so
    // concurrent callers wait for the renewal in flight and share its result. A caller's stop
    // request ends its own wait with a cancellation; the renewal still completes and is stored.
    // authenticationRequired: no session, a due token without refresh token, or a refresh token
    // the service rejects (400/401); the session is then deleted. Other failures leave it.
    Result<std::string> validAccessToken(std::stop_token stop = {}) override;

    // The id-token grant for a native Sign in with Apple; gaps in the account are filled from
    // the credential (and stored again).
    Result<SupabaseSession> signInWithApple(const NativeAppleSignInCredential& credential,
                                            std::stop_token stop = {});
    // The PKCE grant: the authorization code of a browser sign-in and its code verifier.
    Result<SupabaseSession> exchangeAuthCode(std::string_view authCode,
                                             std::string_view codeVerifier,
                                             std::stop_token stop = {});

    // Tests shorten the exchange's time limit.
    void setRequestTimeoutSeconds(double seconds) { m_timeoutSeconds = seconds; }

private:
    struct RefreshFlight;
    // One grant, its session stored; `status` receives the HTTP status of a non-2xx answer.
    Result<SupabaseSession> performAuthRequest(std::string_view pathAndQuery,
                                               const nlohmann::json& body, std::stop_token stop,
                                               int* status = nullptr);
    // One grant's session, not stored.
    Result<SupabaseSession> requestSession(std::string_view pathAndQuery,
                                           const nlohmann::json& body, std::stop_token stop,
                                           int* status);
    bool isUsable(const SupabaseSession& session) const;
    void runRefresh(const std::shared_ptr<RefreshFlight>& flight);
    void finish(const std::shared_ptr<RefreshFlight>& flight, Result<std::string> outcome);

    HttpClient& m_http;
    SupabaseSessionStore& m_store;
    Result<SupabaseBackendConfig> m_config;
    const Clock& m_clock;
    double m_timeoutSeconds = kRequestTimeoutSeconds;

    std::mutex m_refreshMutex;
    std::condition_variable_any m_refreshDone;
    std::shared_ptr<RefreshFlight> m_flight;
    std::stop_source m_lifetime;
    std::unique_ptr<SerialExecutor> m_refreshExecutor;
};

} // namespace tavren
