#pragma once

#include "account/backendtextactionclient.h"
#include "account/textactionresult.h"
#include "core/analyticsevent.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/shortcutaction.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace tavren {

class Logger;
class SerialExecutor;

// Applies a shortcut's action to a text: plain dictation passes it through; translate and style
// go to the backend. Writes the outcome's log lines and reports exactly one analytics event per
// request (none for a cancellation). Runs requests on its own worker and keeps no state
// between calls.
class TextActionProcessor {
public:
    using Outcome = Result<TextActionResult, TextActionFailure>;
    using TrackEvent = std::function<void(AnalyticsEvent)>;

    // `track` defaults to the shared analytics facade. With `worker` null the processor makes
    // its own SerialExecutor; a test passes a ManualScheduler and runs the jobs itself.
    explicit TextActionProcessor(std::unique_ptr<BackendTextActionClient> client,
                                 TrackEvent track = {}, const Clock& clock = SystemClock::shared(),
                                 Scheduler* worker = nullptr);
    ~TextActionProcessor();
    TextActionProcessor(const TextActionProcessor&) = delete;
    TextActionProcessor& operator=(const TextActionProcessor&) = delete;

    // Runs the action on the processor's worker and calls `done` on `resultQueue` exactly once
    // with the outcome, unless the processor is destroyed first. A stop request (before or
    // during the request, or after the answer) ends in a cancellation, never in a failure.
    void process(std::string text, ShortcutAction action, std::stop_token stop,
                 Scheduler& resultQueue, std::function<void(Outcome)> done);

    // The same, blocking on the calling thread.
    Outcome processNow(const std::string& text, const ShortcutAction& action,
                       std::stop_token stop = {});

    BackendTextActionClient& backendClient() { return *m_client; }
    // Whether translate and style requests have somewhere to go: false in a build without a
    // backend, where every one fails before anything is sent.
    bool hasService() const { return m_client->endpoint().has_value(); }

private:
    void trackActionCompleted(const ShortcutAction& action, const std::string& inputText,
                              const TextActionResult& result, std::int64_t durationMilliseconds);
    void trackActionFailed(const ShortcutAction& action, const std::string& inputText,
                           const TextActionFailure& failure, WallTime startedAt);

    std::unique_ptr<BackendTextActionClient> m_client;
    TrackEvent m_track;
    const Clock& m_clock;
    std::unique_ptr<Logger> m_logger; // "TextAction"
    std::unique_ptr<SerialExecutor> m_ownExecutor;
    Scheduler* m_worker;
};

} // namespace tavren
