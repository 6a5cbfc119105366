#pragma once

#include "core/scheduler.h"
#include "platform/insertioncontextsource.h"

#include <vector>

namespace tavren {

// Answers with a scripted context of the insertion point (or an error) on the main queue, as
// the real source does. setHangs(true) plays an application that never answers: the completion
// comes with the "unavailable" error once the timeout has passed.
class FakeInsertionContextSource final : public InsertionContextSource {
public:
    explicit FakeInsertionContextSource(Scheduler& mainQueue) : m_mainQueue(mainQueue) {}

    void readInsertionContext(std::int64_t targetPid, int /*maxCharacters*/, double timeoutSeconds,
                              Completion completion) override {
        m_pids.push_back(targetPid);
        if (m_hangs) {
            m_mainQueue.postAfter(timeoutSeconds, [completion = std::move(completion)] {
                completion(unavailable());
            });
            return;
        }
        m_mainQueue.post(
            [completion = std::move(completion), result = m_result] { completion(result); });
    }

    void setResult(Result<InsertionContext> result) { m_result = std::move(result); }
    // The text before the insertion point, nothing after it.
    void setBefore(std::string before) { m_result = InsertionContext{std::move(before), {}}; }
    void setHangs(bool hangs) { m_hangs = hangs; }
    const std::vector<std::int64_t>& requestedPids() const { return m_pids; }

    static Error unavailable() {
        return Error::make("InsertionContextSourceError", "unavailable", "No accessible caret");
    }

private:
    Scheduler& m_mainQueue;
    Result<InsertionContext> m_result = unavailable();
    bool m_hangs = false;
    std::vector<std::int64_t> m_pids;
};

} // namespace tavren
