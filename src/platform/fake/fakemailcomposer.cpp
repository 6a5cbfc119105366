#include "platform/fake/fakemailcomposer.h"

namespace tavren {

void FakeMailComposer::compose(const MailDraft& draft, Completion done) {
    ++m_attempts;
    if (m_holds) {
        m_held.emplace_back(draft, std::move(done));
        return;
    }
    done(answer(draft));
}

void FakeMailComposer::answerHeld() {
    if (m_held.empty())
        return;
    auto [draft, done] = std::move(m_held.front());
    m_held.erase(m_held.begin());
    done(answer(draft));
}

Status FakeMailComposer::answer(const MailDraft& draft) {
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
