#include "platform/fake/fakemailcomposer.h"

namespace tavren {

Status FakeMailComposer::compose(const MailDraft& draft) {
    ++m_attempts;
    switch (m_mode) {
    case Mode::unavailable:
        return Error::make("MailComposerError", std::string(kMailComposerUnavailable),
                           "No e-mail composer");
    case Mode::launchFails:
        return Error::make("MailComposerError", std::string(kMailComposerLaunchFailed),
                           "The e-mail composer could not be started");
    case Mode::available:
        break;
    }
    m_composed.push_back(draft);
    return Status::success();
}

} // namespace tavren
