// The account state: the start-up restore, the store's changes, the dialog, the account hints
// and sign-out. The sign-in flows are in accountmodel_signin.cpp.

#include "app/account/accountmodel.h"

#include "app/appmodelservices.h"
#include "app/modelfield.h"
#include "core/defaultsstore.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/scheduler.h"
#include "core/text.h"

#include <QPointer>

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

AccountModel::AccountModel(AccountServices services, DefaultsStore& defaults,
                           AppAnalytics& analytics, Scheduler& mainQueue, AppBuild build,
                           QObject* parent)
    : QObject(parent), m_services(services), m_defaults(defaults), m_analytics(analytics),
      m_mainQueue(mainQueue), m_build(std::move(build)),
      m_backendAccountEmail(defaults.stringValue(kAccountEmailHintKey)),
      m_backendAccountDisplayName(defaults.stringValue(kAccountDisplayNameHintKey)) {
    observeSessionStore();
    readStoredAuthSession();
}

AccountModel::~AccountModel() {
    if (m_sessionStoreObserverId != 0)
        m_services.sessionStore.removeObserver(m_sessionStoreObserverId);
}

// One read of the keyring serves both the signed-in flag and, once start() asks, the analytics
// identity. The keyring may be locked or slow: the probe reads it off the main thread and
// answers on the main queue; until then the account reads as signed out.
void AccountModel::readStoredAuthSession() {
    m_services.storedSession.readStoredSession(
        [self = QPointer<AccountModel>(this)](const SupabaseSessionChange& stored) {
            if (self)
                self->receiveStoredAuthSession(stored);
        });
}

void AccountModel::receiveStoredAuthSession(const SupabaseSessionChange& stored) {
    m_storedAuthSessionAtStart = stored;
    if (m_analyticsIdentityRestoreRequested)
        applyRestoredAuthSession();
    else if (!m_sessionStoreChangedSinceRead) {
        m_backendAccountUserID = stored.signedIn ? stored.userID : std::nullopt;
        publishField(*this, m_backendAccountIsSignedIn, stored.signedIn,
                     &AccountModel::backendAccountIsSignedInChanged);
    }
}

void AccountModel::start() {
    m_analyticsIdentityRestoreRequested = true;
    if (m_storedAuthSessionAtStart)
        applyRestoredAuthSession();
}

void AccountModel::applyRestoredAuthSession() {
    const SupabaseSessionChange stored = *m_storedAuthSessionAtStart;
    m_storedAuthSessionAtStart.reset();
    // A sign-in or sign-out since the read has set the account itself.
    if (m_sessionStoreChangedSinceRead)
        return;
    m_backendAccountUserID = stored.signedIn ? stored.userID : std::nullopt;
    if (!stored.signedIn) {
        publishField(*this, m_backendAccountIsSignedIn, false,
                     &AccountModel::backendAccountIsSignedInChanged);
        return;
    }
    publishField(*this, m_backendAccountIsSignedIn, true,
                 &AccountModel::backendAccountIsSignedInChanged);
    if (!m_backendAccountEmail && !m_backendAccountDisplayName)
        setBackendAccountEmail(stored.email, stored.displayName);
    m_analytics.identify(stored.userID, AnalyticsInputs{{"signed_in", true}});
}

// The session also changes outside the model: a renewal the service refuses for good deletes it
// on the text-action path. The flag follows the store, so the account never shows signed in
// without a session (nor the reverse).
void AccountModel::observeSessionStore() {
    // The observer runs on the thread that changed the store; it only hops to the main queue.
    m_sessionStoreObserverId = m_services.sessionStore.addObserver(
        [self = QPointer<AccountModel>(this),
         queue = &m_mainQueue](const SupabaseSessionChange& change) {
            queue->post([self, change] {
                if (self)
                    self->handleSessionStoreChange(change);
            });
        });
}

void AccountModel::handleSessionStoreChange(const SupabaseSessionChange& change) {
    m_sessionStoreChangedSinceRead = true;
    m_backendAccountUserID = change.signedIn ? change.userID : std::nullopt;
    publishField(*this, m_backendAccountIsSignedIn, change.signedIn,
                 &AccountModel::backendAccountIsSignedInChanged);
}

std::optional<std::string> AccountModel::backendAccountTitle() const {
    if (auto name = trimmedNonEmpty(m_backendAccountDisplayName))
        return name;
    return trimmedNonEmpty(m_backendAccountEmail);
}

std::string AccountModel::backendAccountSubtitle() const {
    if (!m_backendAccountIsSignedIn)
        return L10n::localizedString("account.sidebarSignedOut");
    if (m_backendAccountEmail)
        return *m_backendAccountEmail;
    return L10n::localizedString("account.signedInSubtitle");
}

void AccountModel::setSignInDialogIsShown(bool presented) {
    publishField(*this, m_signInDialogIsShown, presented,
                 &AccountModel::signInDialogIsShownChanged);
}

void AccountModel::presentBackendSignIn() {
    setBackendAccountErrorMessage(std::nullopt);
    DiagnosticLog::auth().info(concat("auth sheet shown signedIn=", m_backendAccountIsSignedIn));
    m_analytics.track(AnalyticsEvent("auth_sheet_shown"));
    setSignInDialogIsShown(true);
}

void AccountModel::setBackendAccount(const SupabaseSessionChange& account,
                                     const std::optional<std::string>& fallbackEmail,
                                     const std::optional<std::string>& fallbackDisplayName) {
    m_backendAccountUserID = account.userID;
    publishField(*this, m_backendAccountIsSignedIn, true,
                 &AccountModel::backendAccountIsSignedInChanged);
    m_analytics.identify(account.userID, AnalyticsInputs{{"signed_in", true}});
    setBackendAccountEmail(account.email ? account.email : fallbackEmail,
                           account.displayName ? account.displayName : fallbackDisplayName);
}

void AccountModel::setBackendAccountEmail(const std::optional<std::string>& email,
                                          const std::optional<std::string>& displayName) {
    publishField(*this, m_backendAccountEmail, email, &AccountModel::backendAccountEmailChanged);
    publishField(*this, m_backendAccountDisplayName, displayName,
                 &AccountModel::backendAccountDisplayNameChanged);
    storeHint(m_defaults, kAccountEmailHintKey, email);
    storeHint(m_defaults, kAccountDisplayNameHintKey, displayName);
}

void AccountModel::setBackendAccountIsWorking(bool working) {
    publishField(*this, m_backendAccountIsWorking, working,
                 &AccountModel::backendAccountIsWorkingChanged);
}

void AccountModel::setBackendAccountErrorMessage(std::optional<std::string> message) {
    publishField(*this, m_backendAccountErrorMessage, std::move(message),
                 &AccountModel::backendAccountErrorMessageChanged);
}

// The keyring is asked on the account worker; the account changes only once the session is
// really gone. A keyring that refuses the removal keeps the session (it would come back at the
// next start), so the account stays signed in and the keyring's error is shown instead.
void AccountModel::signOutFromBackend() {
    SupabaseSessionStore* store = &m_services.sessionStore;
    m_services.worker.post([store, queue = &m_mainQueue, self = QPointer<AccountModel>(this)] {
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

void AccountModel::finishSignOut(const Status& removed) {
    if (!removed.ok()) {
        DiagnosticLog::auth().error(
            concat("sign out failed reason=", removed.error().analyticsReason()));
        setBackendAccountErrorMessage(removed.error().localizedDescription);
        return;
    }
    m_backendAccountUserID.reset();
    publishField(*this, m_backendAccountIsSignedIn, false,
                 &AccountModel::backendAccountIsSignedInChanged);
    setBackendAccountEmail(std::nullopt, std::nullopt);
    setBackendAccountErrorMessage(std::nullopt);
    m_analytics.reset();
    m_analytics.track(AnalyticsEvent("auth_signed_out"));
    DiagnosticLog::auth().info("sign out completed");
}

} // namespace tavren
