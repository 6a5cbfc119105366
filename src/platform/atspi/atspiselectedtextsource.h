#pragma once

#include "platform/selectedtextsource.h"

#include <memory>

namespace tavren {

class Scheduler;

// SelectedTextSource over AT-SPI 2 (libatspi). libatspi is not thread-safe and its calls block,
// so every call runs on one worker thread that owns the library, with the library's D-Bus
// connection moved to a main context of that thread (Qt's main loop never dispatches it). The
// answer comes back on the main queue, or the timeout does, whichever is first: an application
// that hangs costs the caller no more than the timeout. Each call also carries a short D-Bus
// timeout so the worker itself recovers.
class AtspiSelectedTextSource final : public SelectedTextSource {
public:
    // Most elements visited while looking for the focused one.
    static constexpr int kMaxVisitedElements = 4000;

    explicit AtspiSelectedTextSource(Scheduler& mainQueue);
    ~AtspiSelectedTextSource() override;
    AtspiSelectedTextSource(const AtspiSelectedTextSource&) = delete;
    AtspiSelectedTextSource& operator=(const AtspiSelectedTextSource&) = delete;

    void readFocusedSelection(std::optional<std::int64_t> targetPid, double timeoutSeconds,
                              Completion completion) override;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace tavren
