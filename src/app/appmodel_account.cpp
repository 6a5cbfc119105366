// The account state the model reads at construction and start.

#include "app/appmodel.h"

namespace tavren {

void AppModel::readStoredAuthSession() {
    // The keyring may be locked or slow: the probe reads it off the main thread, never
    // prompting, and answers on the main queue. Until then the account reads as signed out.
    if (!m_services.authSession)
        return;
    m_services.authSession->readStoredSession([self = QPointer<AppModel>(this)](bool hasSession) {
        if (self)
            self->publish(self->m_backendAccountIsSignedIn, hasSession,
                          &AppModel::backendAccountIsSignedInChanged);
    });
}

void AppModel::restoreAnalyticsIdentity() {}

} // namespace tavren
