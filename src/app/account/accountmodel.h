#pragma once

#include "account/supabasesessionstore.h"
#include "core/appbuild.h"
#include "core/result.h"

#include <QObject>

#include <optional>
#include <string>
#include <string_view>

namespace tavren {

class AppAnalytics;
class AuthSessionProbe;
class BrowserSignIn;
class DefaultsStore;
class NativeAppleSignInClient;
class Scheduler;
class SupabaseAuthClient;
struct NativeAppleSignInCredential;
struct SignInAttempt;
enum class SupabaseOAuthProvider;

// The account's collaborators. The keyring and the backend block, so the account model calls
// the session store and the grants only on `worker` (a serial worker: a sign-out queued behind
// a sign-in runs after it); the browser and Apple sign-ins are started on the main thread.
struct AccountServices {
    AuthSessionProbe& storedSession;
    SupabaseSessionStore& sessionStore;
    SupabaseAuthClient& authClient;
    BrowserSignIn& browserSignIn;
    NativeAppleSignInClient& appleSignIn;
    Scheduler& worker;
};

// The backend account: whether it is signed in (following the keyring's session), the e-mail
// and name hints kept for the next launch, the sign-in dialog, the sign-in flows and sign-out.
// No token ever reaches this model, only the account's id, e-mail and name. Main thread.
class AccountModel final : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view kAccountEmailHintKey = "tavren.backendAccountEmailHint.v1";
    static constexpr std::string_view kAccountDisplayNameHintKey =
        "tavren.backendAccountDisplayNameHint.v1";

    // Reads the hints, watches the session store and asks for the stored session without
    // waiting for it; until it answers the account reads as signed out.
    AccountModel(AccountServices services, DefaultsStore& defaults, AppAnalytics& analytics,
                 Scheduler& mainQueue, AppBuild build, QObject* parent = nullptr);
    ~AccountModel() override;
    AccountModel(const AccountModel&) = delete;
    AccountModel& operator=(const AccountModel&) = delete;

    // The launch step: the analytics identity follows the stored session once it is known.
    void start();

    // --- State ----------------------------------------------------------------------------
    const std::optional<std::string>& backendAccountEmail() const { return m_backendAccountEmail; }
    const std::optional<std::string>& backendAccountDisplayName() const {
        return m_backendAccountDisplayName;
    }
    bool backendAccountIsSignedIn() const { return m_backendAccountIsSignedIn; }
    // The user id of the session the account follows; none while signed out or unknown.
    const std::optional<std::string>& backendAccountUserID() const {
        return m_backendAccountUserID;
    }
    bool backendAccountIsWorking() const { return m_backendAccountIsWorking; }
    const std::optional<std::string>& backendAccountErrorMessage() const {
        return m_backendAccountErrorMessage;
    }
    // A new id (a UUID) after every successful sign-in; the window shows a notice for each.
    const std::optional<std::string>& authSuccessNotificationID() const {
        return m_authSuccessNotificationID;
    }
    // The display name, else the e-mail address, trimmed; none when both are blank. It does not
    // look at the signed-in flag.
    std::optional<std::string> backendAccountTitle() const;
    // Signed in: the e-mail as stored, else "account.signedInSubtitle"; signed out:
    // "account.sidebarSignedOut".
    std::string backendAccountSubtitle() const;

    // --- The sign-in dialog ---------------------------------------------------------------
    bool signInDialogIsShown() const { return m_signInDialogIsShown; }
    void setSignInDialogIsShown(bool presented);
    // Opens the sign-in dialog without an error, whether or not a sign-in runs.
    void presentBackendSignIn();

    // --- Sign-in and sign-out -------------------------------------------------------------
    // Browser sign-in in the default browser; it finishes when the callback URL arrives.
    void signInToBackend(SupabaseOAuthProvider provider);
    // The dialog's Apple button: the browser in the direct build, else native Sign in with
    // Apple, falling back to the browser when the system's authorisation fails.
    void signInWithNativeApple();
    // A URL handed to the application: only a "tavren" URL (exact scheme) is looked at, and only
    // the callback of a sign-in this process started is taken.
    void handleAuthCallback(const std::string& url);
    // Removes the stored session (off the main thread), then shows the account signed out. When
    // the keyring refuses, the account stays signed in and the keyring's error is shown.
    void signOutFromBackend();

signals:
    void backendAccountEmailChanged();
    void backendAccountDisplayNameChanged();
    void backendAccountIsSignedInChanged();
    void backendAccountIsWorkingChanged();
    void backendAccountErrorMessageChanged();
    void authSuccessNotificationIDChanged();
    void signInDialogIsShownChanged();

private:
    // accountmodel.cpp
    void readStoredAuthSession();
    void receiveStoredAuthSession(const SupabaseSessionChange& stored);
    void applyRestoredAuthSession();
    void observeSessionStore();
    void handleSessionStoreChange(const SupabaseSessionChange& change);
    void finishSignOut(const Status& removed);
    void setBackendAccount(const SupabaseSessionChange& account,
                           const std::optional<std::string>& fallbackEmail,
                           const std::optional<std::string>& fallbackDisplayName);
    void setBackendAccountEmail(const std::optional<std::string>& email,
                                const std::optional<std::string>& displayName);
    void setBackendAccountIsWorking(bool working);
    void setBackendAccountErrorMessage(std::optional<std::string> message);

    // accountmodel_signin.cpp
    // Where a browser sign-in runs. There is no web authentication session on this desktop, so
    // the default browser's support check never offers one and the flag stays false.
    struct SupabaseOAuthLaunchPlan {
        bool usesWebAuthenticationSession = false;
    };
    void startOAuth(SupabaseOAuthProvider provider, SupabaseOAuthLaunchPlan launchPlan,
                    const std::string& completionRoute);
    void finishOAuthLaunch(const Result<SignInAttempt>& opened, SupabaseOAuthProvider provider,
                           const std::string& completionRoute);
    void startAppleBrowserOAuthFallbackAfterNativeFailure(const std::string& reason);
    void continueNativeAppleSignIn(Result<NativeAppleSignInCredential> credential);
    void finishNativeAppleSignIn(const Result<SupabaseSessionChange>& account,
                                 const std::optional<std::string>& fallbackEmail,
                                 const std::optional<std::string>& fallbackDisplayName);
    void failNativeAppleSignIn(const Error& error);
    // Tells the user when a browser sign-in waited too long for its callback; once per attempt.
    void watchBrowserSignInExpiry(const std::string& attemptID, SupabaseOAuthProvider provider,
                                  double delaySeconds);
    void expireBrowserSignIn();
    void finishAuthCallback(const Result<SupabaseSessionChange>& account);
    void completeSignIn(const SupabaseSessionChange& account,
                        const std::optional<std::string>& fallbackEmail,
                        const std::optional<std::string>& fallbackDisplayName);

    AccountServices m_services;
    DefaultsStore& m_defaults;
    AppAnalytics& m_analytics;
    Scheduler& m_mainQueue;
    const AppBuild m_build;

    std::optional<std::string> m_backendAccountEmail;
    std::optional<std::string> m_backendAccountDisplayName;
    bool m_backendAccountIsSignedIn = false;
    std::optional<std::string> m_backendAccountUserID;
    bool m_backendAccountIsWorking = false;
    std::optional<std::string> m_backendAccountErrorMessage;
    std::optional<std::string> m_authSuccessNotificationID; // a UUID
    bool m_signInDialogIsShown = false;
    // The browser sign-in this model opened and still waits for.
    struct WaitingBrowserSignIn {
        std::string attemptID;
        SupabaseOAuthProvider provider;
    };
    std::optional<WaitingBrowserSignIn> m_waitingBrowserSignIn;

    // The start-up read of the stored session and the store's observer.
    std::optional<SupabaseSessionChange> m_storedAuthSessionAtStart; // answered, not yet applied
    bool m_analyticsIdentityRestoreRequested = false;
    bool m_sessionStoreChangedSinceRead = false; // the store said more recently than the read
    int m_sessionStoreObserverId = 0;
};

} // namespace tavren
