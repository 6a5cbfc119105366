#pragma once

#include "platform/insertioncontextsource.h"
#include "platform/selectedtextsource.h"

#include <memory>

namespace tavren {

class Scheduler;

// SelectedTextSource over the AT-SPI 2 accessibility bus, spoken to directly with QtDBus on a
// private connection. libatspi is not used: it opens peer connections to some toolkits' processes
// on the default GLib main context, which Qt's main loop dispatches, so a read on any other thread
// would share one libdbus connection between two threads and deadlock. The blocking calls run on
// one worker thread; the answer comes back on the main queue, or the timeout does, whichever is
// first: an application that hangs costs the caller no more than the timeout. Each call also
// carries a short D-Bus timeout and the whole walk a deadline, so the worker itself recovers.
// Once the source is destroyed, no answer reaches its queue. The same walk finds the text before
// the caret of the focused element, and after it.
class AtspiSelectedTextSource final : public SelectedTextSource, public InsertionContextSource {
public:
    // Most elements visited while looking for the focused one.
    static constexpr int kMaxVisitedElements = 4000;

    explicit AtspiSelectedTextSource(Scheduler& mainQueue);
    ~AtspiSelectedTextSource() override;
    AtspiSelectedTextSource(const AtspiSelectedTextSource&) = delete;
    AtspiSelectedTextSource& operator=(const AtspiSelectedTextSource&) = delete;

    // Only the application whose process is `targetPid` is read; without a target process
    // there is nothing to read ("unavailable").
    void readFocusedSelection(std::optional<std::int64_t> targetPid, double timeoutSeconds,
                              SelectedTextSource::Completion completion) override;
    // A reading that did not answer in time ends in "noAnswer": at the timeout, or when a call
    // of its walk timed out (the application is stopped or busy).
    void readInsertionContext(std::int64_t targetPid, int maxCharacters, double timeoutSeconds,
                              InsertionContextSource::Completion completion) override;
    // Connects to the accessibility bus (starting its launcher if need be) on the worker.
    void warmUp() override;

    // What the worker's answers need of the source; it outlives the source while they run.
    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace tavren
