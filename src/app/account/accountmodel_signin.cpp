// The sign-in flows: browser sign-in with Google or Apple, native Sign in with Apple with its
// fallback to the browser, and the callback URL that ends a browser sign-in. The grants and the
// keyring block, so they run on the account worker and report back on the main queue; no token
// ever comes back to the model, only the account's id, e-mail and name.

#include "account/applesignin.h"
#include "account/browsersignin.h"
#include "account/redaction.h"
#include "account/supabaseauthclient.h"
#include "app/account/accountmodel.h"
#include "app/appmodelservices.h"
#include "app/modelfield.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/scheduler.h"
#include "core/text.h"

#include <QPointer>

namespace tavren {

namespace {

constexpr std::string_view kCallbackScheme = "tavren";
constexpr std::string_view kNativeRoute = "native";
constexpr std::string_view kWebAuthSessionRoute = "web_auth_session";
constexpr std::string_view kBrowserRoute = "browser_oauth";
constexpr std::string_view kFallbackSuffix = "_fallback";

std::string routeFor(const SupabaseOAuthBrowserSupport& support) {
    return std::string(support.supportsWebAuthenticationSession ? kWebAuthSessionRoute
                                                                : kBrowserRoute);
}

std::string orUnknown(const std::optional<std::string>& text) {
    return text.value_or("unknown");
}

// A failure's reason for the log and analytics. It may carry a service's text (a refused
// callback, a refused grant): escaped and cut, it can never pass for a line of its own.
std::string failureReason(const Error& error) {
    return escapedOutsideText(error.analyticsReason());
}

std::string orNone(const std::optional<std::string>& text) {
    return text.value_or("none");
}

SupabaseSessionChange accountOf(const SupabaseSession& session) {
    return {true, session.userID, session.email, session.displayName};
}

Result<SupabaseSessionChange> accountOf(const Result<SupabaseSession>& session) {
    if (!session.ok())
        return session.error();
    return accountOf(*session);
}

} // namespace

void AccountModel::signInToBackend(SupabaseOAuthProvider provider) {
    const SupabaseOAuthBrowserSupport support =
        m_services.browserSignIn.defaultBrowserWebAuthenticationSessionSupport();
    const std::string route = routeFor(support);
    DiagnosticLog::auth().info(
        concat("oauth sign-in started provider=", rawValue(provider), " route=", route,
               " browser=", orUnknown(support.browserName),
               " browserBundle=", orUnknown(support.browserDesktopId),
               " browserSupportsWebAuth=", support.supportsWebAuthenticationSession));
    setBackendAccountIsWorking(true);
    setBackendAccountErrorMessage(std::nullopt);
    m_analytics.track(AnalyticsEvent(
        "auth_started",
        AnalyticsInputs{{"provider", rawValue(provider)},
                        {"route", route},
                        {"browser", support.browserName},
                        {"browser_bundle", support.browserDesktopId},
                        {"browser_supports_web_auth", support.supportsWebAuthenticationSession}}));
    startOAuth(provider, SupabaseOAuthLaunchPlan{support.supportsWebAuthenticationSession}, route);
}

// Opens the authorize page in the default browser; the sign-in ends, if at all, when the browser
// hands the callback URL to handleAuthCallback. Progress shows until the browser has said
// whether it opened; then the dialog stays open without progress for the callback.
void AccountModel::startOAuth(SupabaseOAuthProvider provider, SupabaseOAuthLaunchPlan launchPlan,
                              const std::string& completionRoute) {
    static_cast<void>(launchPlan); // only the default browser exists here (see the plan)
    m_services.browserSignIn.openOAuthInDefaultBrowser(
        provider, [self = QPointer<AccountModel>(this), provider,
                   completionRoute](const Result<SignInAttempt>& opened) {
            if (self)
                self->finishOAuthLaunch(opened, provider, completionRoute);
        });
}

void AccountModel::finishOAuthLaunch(const Result<SignInAttempt>& opened,
                                     SupabaseOAuthProvider provider,
                                     const std::string& completionRoute) {
    if (opened.ok()) {
        // Its callback may have come while the browser was starting; then that callback's
        // exchange reports the progress and the outcome.
        const auto pending = m_services.browserSignIn.pendingAttempt();
        if (!pending || pending->id != opened->id)
            return;
        watchBrowserSignInExpiry(opened->id, provider, BrowserSignIn::kAttemptLifetimeSeconds);
    } else if (opened.error().isCancellation()) {
        return; // a newer attempt or the callback took over
    } else {
        const Error& error = opened.error();
        const std::string reason = failureReason(error);
        setBackendAccountErrorMessage(error.localizedDescription);
        DiagnosticLog::auth().error(
            concat("oauth sign-in launch failed provider=", rawValue(provider),
                   " route=", completionRoute, " reason=", reason));
        m_analytics.track(
            AnalyticsEvent("auth_failed", AnalyticsInputs{{"provider", rawValue(provider)},
                                                          {"route", completionRoute},
                                                          {"reason", reason}}));
    }
    setBackendAccountIsWorking(false);
}

void AccountModel::watchBrowserSignInExpiry(const std::string& attemptID,
                                            SupabaseOAuthProvider provider, double delaySeconds) {
    m_waitingBrowserSignIn = WaitingBrowserSignIn{attemptID, provider};
    m_mainQueue.postAfter(delaySeconds, [self = QPointer<AccountModel>(this), attemptID, provider] {
        AccountModel* const model = self.data();
        if (!model || !model->m_waitingBrowserSignIn ||
            model->m_waitingBrowserSignIn->attemptID != attemptID)
            return;
        const auto pending = model->m_services.browserSignIn.pendingAttempt();
        if (pending && pending->id == attemptID) {
            // The timer ran a moment before the attempt's own clock.
            model->watchBrowserSignInExpiry(attemptID, provider, 1.0);
            return;
        }
        model->expireBrowserSignIn();
    });
}

void AccountModel::expireBrowserSignIn() {
    if (!m_waitingBrowserSignIn)
        return;
    const SupabaseOAuthProvider provider = m_waitingBrowserSignIn->provider;
    m_waitingBrowserSignIn.reset();
    m_services.browserSignIn.cancelPendingAttempt();
    DiagnosticLog::auth().info(concat("oauth sign-in expired provider=", rawValue(provider)));
    setBackendAccountIsWorking(false);
    setBackendAccountErrorMessage(L10n::localizedString("auth.error.signInExpired"));
}

void AccountModel::signInWithNativeApple() {
    // The direct build always signs in with Apple through the browser.
    if (m_build.isDirectDistribution) {
        signInToBackend(SupabaseOAuthProvider::apple);
        return;
    }
    DiagnosticLog::auth().info("oauth sign-in started provider=apple route=native");
    setBackendAccountIsWorking(true);
    setBackendAccountErrorMessage(std::nullopt);
    m_analytics.track(AnalyticsEvent(
        "auth_started", AnalyticsInputs{{"provider", "apple"}, {"route", kNativeRoute}}));
    // The client answers on the main queue.
    m_services.appleSignIn.signIn(
        [self = QPointer<AccountModel>(this)](Result<NativeAppleSignInCredential> result) {
            if (self)
                self->continueNativeAppleSignIn(std::move(result));
        });
}

void AccountModel::continueNativeAppleSignIn(Result<NativeAppleSignInCredential> credential) {
    if (!credential.ok()) {
        failNativeAppleSignIn(credential.error());
        return;
    }
    // The id-token grant goes over the network and into the keyring.
    m_services.worker.post([client = &m_services.authClient, queue = &m_mainQueue,
                            self = QPointer<AccountModel>(this),
                            credential = std::move(*credential)] {
        auto account = accountOf(client->signInWithApple(credential));
        queue->post([self, account = std::move(account), email = credential.email,
                     name = credential.displayName] {
            if (self)
                self->finishNativeAppleSignIn(account, email, name);
        });
    });
}

void AccountModel::finishNativeAppleSignIn(const Result<SupabaseSessionChange>& account,
                                           const std::optional<std::string>& fallbackEmail,
                                           const std::optional<std::string>& fallbackDisplayName) {
    if (!account.ok()) {
        failNativeAppleSignIn(account.error());
        return;
    }
    completeSignIn(*account, fallbackEmail, fallbackDisplayName);
    DiagnosticLog::auth().info(concat("oauth sign-in completed provider=apple route=native userID=",
                                      orNone(account->userID)));
    m_analytics.track(AnalyticsEvent(
        "auth_completed", AnalyticsInputs{{"provider", "apple"}, {"route", kNativeRoute}}));
    setBackendAccountIsWorking(false);
}

void AccountModel::failNativeAppleSignIn(const Error& error) {
    using Kind = NativeAppleSignInError::Kind;
    const auto native = NativeAppleSignInError::from(error);
    if (native && native->kind == Kind::cancelled) {
        setBackendAccountErrorMessage(std::nullopt);
        DiagnosticLog::auth().info("oauth sign-in cancelled provider=apple route=native");
        m_analytics.track(AnalyticsEvent(
            "auth_cancelled", AnalyticsInputs{{"provider", "apple"}, {"route", kNativeRoute}}));
        setBackendAccountIsWorking(false);
        return;
    }
    // The system could not authorise (on Linux it never can): the browser takes over, and its
    // launch ends the progress.
    if (native &&
        (native->kind == Kind::authorizationFailed || native->kind == Kind::missingIdentityToken)) {
        startAppleBrowserOAuthFallbackAfterNativeFailure(failureReason(error));
        return;
    }
    const std::string reason = failureReason(error);
    setBackendAccountErrorMessage(error.localizedDescription);
    DiagnosticLog::auth().error(
        concat("oauth sign-in failed provider=apple route=native reason=", reason));
    m_analytics.track(AnalyticsEvent(
        "auth_failed",
        AnalyticsInputs{{"provider", "apple"}, {"route", kNativeRoute}, {"reason", reason}}));
    setBackendAccountIsWorking(false);
}

void AccountModel::startAppleBrowserOAuthFallbackAfterNativeFailure(const std::string& reason) {
    setBackendAccountErrorMessage(std::nullopt);
    const SupabaseOAuthBrowserSupport support =
        m_services.browserSignIn.defaultBrowserWebAuthenticationSessionSupport();
    const std::string route = routeFor(support);
    DiagnosticLog::auth().error(
        concat("oauth fallback started provider=apple from=native to=", route, " reason=", reason,
               " browser=", orUnknown(support.browserName),
               " browserBundle=", orUnknown(support.browserDesktopId),
               " browserSupportsWebAuth=", support.supportsWebAuthenticationSession));
    m_analytics.track(AnalyticsEvent(
        "auth_fallback_started",
        AnalyticsInputs{{"provider", "apple"},
                        {"from_route", kNativeRoute},
                        {"to_route", route},
                        {"reason", reason},
                        {"browser", support.browserName},
                        {"browser_bundle", support.browserDesktopId},
                        {"browser_supports_web_auth", support.supportsWebAuthenticationSession}}));
    startOAuth(SupabaseOAuthProvider::apple,
               SupabaseOAuthLaunchPlan{support.supportsWebAuthenticationSession},
               concat(route, kFallbackSuffix));
}

// Any program can open a "tavren:" URL, so only the callback of a sign-in this process started
// and still waits for is taken (the browser sign-in checks host, path and the pending attempt);
// anything else is dropped without touching the account. The URL itself is never logged.
void AccountModel::handleAuthCallback(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || std::string_view(url).substr(0, colon) != kCallbackScheme)
        return;
    DiagnosticLog::auth().info(concat("oauth callback received scheme=", kCallbackScheme));
    BrowserSignIn* browser = &m_services.browserSignIn;
    auto claimed = browser->claimCallback(url);
    if (const auto* refusal = std::get_if<CallbackRefusal>(&claimed)) {
        DiagnosticLog::auth().info(concat("oauth callback ignored reason=", rawValue(*refusal)));
        // A callback after the attempt's lifetime ended it: the dialog says so at once.
        if (*refusal == CallbackRefusal::expired)
            expireBrowserSignIn();
        return;
    }
    m_waitingBrowserSignIn.reset();
    // The code exchange goes over the network: show progress until it ends.
    setBackendAccountIsWorking(true);
    m_services.worker.post([browser, queue = &m_mainQueue, self = QPointer<AccountModel>(this),
                            callback = std::get<ClaimedCallback>(std::move(claimed))] {
        auto account = accountOf(browser->completeCallback(callback));
        queue->post([self, account = std::move(account)] {
            if (self)
                self->finishAuthCallback(account);
        });
    });
}

void AccountModel::finishAuthCallback(const Result<SupabaseSessionChange>& account) {
    if (!account.ok()) {
        const std::string reason = failureReason(account.error());
        setBackendAccountErrorMessage(account.error().localizedDescription);
        DiagnosticLog::auth().error(concat("oauth callback failed reason=", reason));
        m_analytics.track(AnalyticsEvent("auth_failed", AnalyticsInputs{{"reason", reason}}));
    } else {
        completeSignIn(*account, std::nullopt, std::nullopt);
        DiagnosticLog::auth().info(
            concat("oauth callback completed userID=", orNone(account->userID),
                   " hasEmail=", account->email.has_value()));
        m_analytics.track(AnalyticsEvent("auth_completed"));
    }
    setBackendAccountIsWorking(false);
}

// What every successful sign-in does before it reports itself.
void AccountModel::completeSignIn(const SupabaseSessionChange& account,
                                  const std::optional<std::string>& fallbackEmail,
                                  const std::optional<std::string>& fallbackDisplayName) {
    setBackendAccount(account, fallbackEmail, fallbackDisplayName);
    m_waitingBrowserSignIn.reset();
    setBackendAccountErrorMessage(std::nullopt);
    setSignInDialogIsShown(false);
    publishField(*this, m_authSuccessNotificationID, std::optional<std::string>(makeUuid()),
                 &AccountModel::authSuccessNotificationIDChanged);
}

} // namespace tavren
