// The account state the model reads at construction and start.

#include "app/appmodel.h"

namespace tavren {

void AppModel::readStoredAuthSession() {
    // The keyring may be locked or slow: the probe reads it off the main thread and answers on
    // the main queue. Until then the account reads as signed out.
    if (!m_services.authSession)
        return;
    m_services.authSession->readStoredSession(
        [self = QPointer<AppModel>(this)](const SupabaseSessionChange& stored) {
            if (self)
                self->publish(self->m_backendAccountIsSignedIn, stored.signedIn,
                              &AppModel::backendAccountIsSignedInChanged);
        });
}

void AppModel::restoreAnalyticsIdentity() {}

} // namespace tavren
