#pragma once

// The history model alone: a manual clock and main queue, recorded analytics, and the store and
// the clipboard the test hands in (none: the model has neither).

#include "app/areafakes.h"
#include "app/history/historymodel.h"
#include "core/manualscheduler.h"

#include <memory>

namespace tavren::test {

struct HistoryFixture {
    // The model as the application starts it: its first prune waits in the main queue.
    HistoryModel& startedModel(DictationHistoryStore* store, Clipboard* clipboard) {
        model = std::make_unique<HistoryModel>(clock, mainQueue, analytics, store, clipboard);
        mainQueue.post(
            guarded(model.get(), [history = model.get()] { history->pruneHistoryIfNeeded(); }));
        mainQueue.runPending();
        return *model;
    }
    HistoryModel& history() { return *model; }

    ManualClock clock;
    ManualScheduler mainQueue{clock};
    RecordingAnalytics analytics;
    std::unique_ptr<HistoryModel> model;
};

} // namespace tavren::test
