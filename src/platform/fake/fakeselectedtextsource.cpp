#include "platform/fake/fakeselectedtextsource.h"

namespace tavren {

Error FakeSelectedTextSource::unavailable() {
    return Error::make("SelectedTextSourceError", "unavailable", "No accessible focus");
}

void FakeSelectedTextSource::readFocusedSelection(std::optional<std::int64_t> targetPid,
                                                  double timeoutSeconds, Completion completion) {
    m_pids.push_back(targetPid);
    if (m_hangs) {
        m_mainQueue.postAfter(timeoutSeconds,
                              [completion = std::move(completion)] { completion(unavailable()); });
        return;
    }
    m_mainQueue.post(
        [completion = std::move(completion), result = m_result] { completion(result); });
}

} // namespace tavren
