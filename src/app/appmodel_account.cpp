// The account state: the start-up restore, the store's changes, the sheet, the account hints and
// sign-out. The sign-in flows are in appmodel_signin.cpp.

#include "app/appmodel.h"

#include "core/defaultsstore.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/text.h"

namespace tavren {

namespace {

std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    auto result = trimmed(*text);
    return result.empty() ? std::nullopt : std::optional<std::string>(std::move(result));
}

void storeHint(DefaultsStore& defaults, std::string_view key,
               const std::optional<std::string>& value) {
    // A hint is a convenience for the next launch: a failed write costs nothing now.
    if (value && !value->empty())
        static_cast<void>(defaults.setValue(key, *value));
    else
        static_cast<void>(defaults.removeValue(key));
}

} // namespace

// One read of the keyring serves both the signed-in flag and, once start() asks, the analytics
// identity. The keyring may be locked or slow: the probe reads it off the main thread and
// answers on the main queue; until then the account reads as signed out.
void AppModel::readStoredAuthSession() {
    if (!m_services.authSession) {
        m_storedAuthSessionAtStart = SupabaseSessionChange{};
        return;
    }
    m_services.authSession->readStoredSession(
        [self = QPointer<AppModel>(this)](const SupabaseSessionChange& stored) {
            if (self)
                self->receiveStoredAuthSession(stored);
        });
}

void AppModel::receiveStoredAuthSession(const SupabaseSessionChange& stored) {
    m_storedAuthSessionAtStart = stored;
    if (m_analyticsIdentityRestoreRequested)
        applyRestoredAuthSession();
    else if (!m_sessionStoreChangedSinceRead)
        publish(m_backendAccountIsSignedIn, stored.signedIn,
                &AppModel::backendAccountIsSignedInChanged);
}

void AppModel::restoreAnalyticsIdentity() {
    m_analyticsIdentityRestoreRequested = true;
    if (m_storedAuthSessionAtStart)
        applyRestoredAuthSession();
}

void AppModel::applyRestoredAuthSession() {
    const SupabaseSessionChange stored = *m_storedAuthSessionAtStart;
    m_storedAuthSessionAtStart.reset();
    // A sign-in or sign-out since the read has set the account itself.
    if (m_sessionStoreChangedSinceRead)
        return;
    if (!stored.signedIn) {
        publish(m_backendAccountIsSignedIn, false, &AppModel::backendAccountIsSignedInChanged);
        return;
    }
    publish(m_backendAccountIsSignedIn, true, &AppModel::backendAccountIsSignedInChanged);
    if (!m_backendAccountEmail && !m_backendAccountDisplayName)
        setBackendAccountEmail(stored.email, stored.displayName);
    m_services.analytics->identify(stored.userID, AnalyticsInputs{{"signed_in", true}});
}

// The session also changes outside the model: a renewal the service refuses for good deletes it
// on the text-action path. The flag follows the store, so the account never shows signed in
// without a session (nor the reverse).
void AppModel::observeSessionStore() {
    SupabaseSessionStore* store = m_services.account.sessionStore;
    if (!store)
        return;
    // The observer runs on the thread that changed the store; it only hops to the main queue.
    m_sessionStoreObserverId =
        store->addObserver([self = QPointer<AppModel>(this),
                            queue = m_services.mainQueue](const SupabaseSessionChange& change) {
            queue->post([self, change] {
                if (self)
                    self->handleSessionStoreChange(change);
            });
        });
}

void AppModel::handleSessionStoreChange(const SupabaseSessionChange& change) {
    m_sessionStoreChangedSinceRead = true;
    publish(m_backendAccountIsSignedIn, change.signedIn,
            &AppModel::backendAccountIsSignedInChanged);
}

std::optional<std::string> AppModel::backendAccountTitle() const {
    if (auto name = trimmedNonEmpty(m_backendAccountDisplayName))
        return name;
    return trimmedNonEmpty(m_backendAccountEmail);
}

std::string AppModel::backendAccountSubtitle() const {
    if (!m_backendAccountIsSignedIn)
        return L10n::localizedString("account.sidebarSignedOut");
    if (m_backendAccountEmail)
        return *m_backendAccountEmail;
    return L10n::localizedString("account.signedInSubtitle");
}

void AppModel::presentBackendSignIn() {
    setBackendAccountErrorMessage(std::nullopt);
    DiagnosticLog::auth().info(concat("auth sheet shown signedIn=", m_backendAccountIsSignedIn));
    m_services.analytics->track(AnalyticsEvent("auth_sheet_shown"));
    setAuthSheetIsPresented(true);
}

void AppModel::setBackendAccount(const SupabaseSessionChange& account,
                                 const std::optional<std::string>& fallbackEmail,
                                 const std::optional<std::string>& fallbackDisplayName) {
    publish(m_backendAccountIsSignedIn, true, &AppModel::backendAccountIsSignedInChanged);
    m_services.analytics->identify(account.userID, AnalyticsInputs{{"signed_in", true}});
    setBackendAccountEmail(account.email ? account.email : fallbackEmail,
                           account.displayName ? account.displayName : fallbackDisplayName);
}

void AppModel::setBackendAccountEmail(const std::optional<std::string>& email,
                                      const std::optional<std::string>& displayName) {
    publish(m_backendAccountEmail, email, &AppModel::backendAccountEmailChanged);
    publish(m_backendAccountDisplayName, displayName, &AppModel::backendAccountDisplayNameChanged);
    storeHint(*m_services.defaults, kAccountEmailHintKey, email);
    storeHint(*m_services.defaults, kAccountDisplayNameHintKey, displayName);
}

void AppModel::setBackendAccountIsWorking(bool working) {
    publish(m_backendAccountIsWorking, working, &AppModel::backendAccountIsWorkingChanged);
}

void AppModel::setBackendAccountErrorMessage(std::optional<std::string> message) {
    publish(m_backendAccountErrorMessage, std::move(message),
            &AppModel::backendAccountErrorMessageChanged);
}

// The keyring is asked on the account worker; the account changes only once the session is
// really gone. A keyring that refuses the removal keeps the session (it would come back at the
// next start), so the account stays signed in and the keyring's error is shown instead.
void AppModel::signOutFromBackend() {
    SupabaseSessionStore* store = m_services.account.sessionStore;
    Scheduler* worker = m_services.account.worker;
    if (!store || !worker) {
        DiagnosticLog::auth().info("sign out started userID=none");
        finishSignOut(Status::success());
        return;
    }
    worker->post([store, queue = m_services.mainQueue, self = QPointer<AppModel>(this)] {
        const auto session = store->load();
        DiagnosticLog::auth().info(concat("sign out started userID=",
                                          session && session->userID ? *session->userID : "none"));
        Status removed = store->remove();
        queue->post([self, removed = std::move(removed)] {
            if (self)
                self->finishSignOut(removed);
        });
    });
}

void AppModel::finishSignOut(const Status& removed) {
    if (!removed.ok()) {
        DiagnosticLog::auth().error(
            concat("sign out failed reason=", removed.error().analyticsReason()));
        setBackendAccountErrorMessage(removed.error().localizedDescription);
        return;
    }
    publish(m_backendAccountIsSignedIn, false, &AppModel::backendAccountIsSignedInChanged);
    setBackendAccountEmail(std::nullopt, std::nullopt);
    setBackendAccountErrorMessage(std::nullopt);
    m_services.analytics->reset();
    m_services.analytics->track(AnalyticsEvent("auth_signed_out"));
    DiagnosticLog::auth().info("sign out completed");
}

} // namespace tavren
