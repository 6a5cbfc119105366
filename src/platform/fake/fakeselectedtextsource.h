#pragma once

#include "core/scheduler.h"
#include "platform/selectedtextsource.h"

namespace tavren {

// Answers with a scripted selection (or error) on the main queue, as the real source does.
// setHangs(true) plays an application that never answers: the completion comes with the
// "unavailable" error once the timeout has passed.
class FakeSelectedTextSource final : public SelectedTextSource {
public:
    explicit FakeSelectedTextSource(Scheduler& mainQueue) : m_mainQueue(mainQueue) {}

    void readFocusedSelection(std::optional<std::int64_t> targetPid, double timeoutSeconds,
                              Completion completion) override;

    void setResult(Result<FocusedSelection> result) { m_result = std::move(result); }
    void setHangs(bool hangs) { m_hangs = hangs; }
    const std::vector<std::optional<std::int64_t>>& requestedPids() const { return m_pids; }

    static Error unavailable();

private:
    Scheduler& m_mainQueue;
    Result<FocusedSelection> m_result = unavailable();
    bool m_hangs = false;
    std::vector<std::optional<std::int64_t>> m_pids;
};

} // namespace tavren
