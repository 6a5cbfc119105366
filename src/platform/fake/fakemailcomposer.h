#pragma once

#include "platform/mailcomposer.h"

#include <utility>
#include <vector>

namespace tavren {

// Records every draft it accepts. Can play a desktop without xdg-email ("unavailable") or one
// whose composer fails to start or says it failed ("launchFailed"); a refused draft is not
// recorded. It answers at once, unless told to hold its answers for the test to give.
class FakeMailComposer final : public MailComposer {
public:
    enum class Mode { available, unavailable, launchFails };

    void compose(const MailDraft& draft, Completion done) override;

    // While holding, compose() keeps its answer until answerHeld() gives it.
    void setHoldsAnswers(bool holds) { m_holds = holds; }
    std::size_t heldAnswers() const { return m_held.size(); }
    // Answers the oldest held compose() as the mode says now.
    void answerHeld();

    void setMode(Mode mode) { m_mode = mode; }
    const std::vector<MailDraft>& composed() const { return m_composed; }
    int attempts() const { return m_attempts; }

private:
    Status answer(const MailDraft& draft);

    Mode m_mode = Mode::available;
    bool m_holds = false;
    std::vector<std::pair<MailDraft, Completion>> m_held;
    std::vector<MailDraft> m_composed;
    int m_attempts = 0;
};

} // namespace tavren
