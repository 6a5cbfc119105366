#pragma once

#include "platform/mailcomposer.h"

#include <vector>

namespace tavren {

// Records every draft it accepts. Can play a desktop without xdg-email ("unavailable") or one
// whose composer fails to start ("launchFailed"); a refused draft is not recorded.
class FakeMailComposer final : public MailComposer {
public:
    enum class Mode { available, unavailable, launchFails };

    Status compose(const MailDraft& draft) override;

    void setMode(Mode mode) { m_mode = mode; }
    const std::vector<MailDraft>& composed() const { return m_composed; }
    int attempts() const { return m_attempts; }

private:
    Mode m_mode = Mode::available;
    std::vector<MailDraft> m_composed;
    int m_attempts = 0;
};

} // namespace tavren
