#include "ui/support/supportpagelogic.h"

#include "core/l10n.h"
#include "core/scheduler.h"

namespace tavren {

namespace {

Error unavailableError() {
    return Error::make("SupportContactError", "supportAddressUnavailable",
                       L10n::localizedString("contact.supportAddressUnavailable"));
}

} // namespace

SupportPageController::SupportPageController(Actions actions, Scheduler& mainQueue)
    : m_actions(std::move(actions)), m_mainQueue(mainQueue) {}

SupportPageController::~SupportPageController() = default;

void SupportPageController::changed() {
    if (m_onChange)
        m_onChange();
}

void SupportPageController::fail(const Error& error) {
    m_errorMessage = error.localizedDescription;
    changed();
}

void SupportPageController::setMessage(std::string message) {
    m_message = std::move(message);
}

void SupportPageController::setAttachesLogs(bool attaches) {
    if (m_attachesLogs == attaches)
        return;
    m_attachesLogs = attaches;
    changed();
}

void SupportPageController::dismissError() {
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    changed();
}

void SupportPageController::send() {
    if (m_sendIsWorking)
        return;
    m_sendIsWorking = true;
    changed();
    m_mainQueue.post(guarded(m_alive, [this, message = m_message, attaches = m_attachesLogs] {
        const auto finish = [this, alive = std::weak_ptr<int>(m_alive)](const Status& sent) {
            if (!alive.lock())
                return;
            if (!sent)
                m_errorMessage = sent.error().localizedDescription;
            m_sendIsWorking = false;
            changed();
        };
        // No send action is a build that cannot send: a failure, never a made-up success.
        if (m_actions.send)
            m_actions.send(message, attaches, finish);
        else
            finish(unavailableError());
    }));
}

void SupportPageController::copyAddress() {
    const Status copied =
        m_actions.copyAddress ? m_actions.copyAddress() : Status(unavailableError());
    if (!copied) {
        // The marker would claim a copy that did not happen; say why instead.
        fail(copied.error());
        return;
    }
    m_emailWasCopied = true;
    changed();
    m_mainQueue.postAfter(kCopiedMarkerSeconds, guarded(m_alive, [this] {
                              m_emailWasCopied = false;
                              changed();
                          }));
}

void SupportPageController::saveLogs() {
    if (!m_actions.saveLogs) {
        fail(unavailableError());
        return;
    }
    m_actions.saveLogs(
        [this, alive = std::weak_ptr<int>(m_alive)](const Error& error) {
            if (!alive.lock())
                return;
            m_savedReportPath.reset();
            fail(error);
        },
        [this, alive = std::weak_ptr<int>(m_alive)](const std::string& path) {
            if (!alive.lock())
                return;
            m_savedReportPath = path;
            changed();
        });
}

} // namespace tavren
