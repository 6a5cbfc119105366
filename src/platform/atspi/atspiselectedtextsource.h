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
// carries a short D-Bus timeout and the whole reading a deadline, so the worker itself recovers.
// Once the source is destroyed, no answer reaches its queue.
//
// The focused element is asked for, never searched for in a large tree: the applications'
// focus events (object:state-changed:focused, registered with the registry when the connection
// is made) tell each application's focused element, which is then only checked; else the
// application's own search (Collection.GetMatches for the focused state in its active window)
// finds it in one call, whatever the size of the tree and whether or not its parts report
// themselves shown. Only an application with neither (Qt's bridge offers no Collection) has its
// window visited, for at most kMaxVisitedElements elements: a visit that ends there with every
// call answered found nothing focused, an answer like any other. The same reading finds the
// text before the caret of the focused element, and after it; in a rich editor whose text is
// one embedded object per paragraph (Chromium's and Electron's contenteditable editors), the
// text of the paragraph that holds the caret, found through the element's hypertext, or
// "unavailable" where what stands at the caret is an object that cannot be read.
class AtspiSelectedTextSource final : public SelectedTextSource, public InsertionContextSource {
public:
    // Most elements visited while looking for the focused one where the application can tell
    // neither its focus nor search for it.
    static constexpr int kMaxVisitedElements = 1500;

    // `maxVisitedElements` bounds each visit for the focus (tests give a small one, so that a
    // visit that reaches it needs few calls on a loaded machine).
    explicit AtspiSelectedTextSource(Scheduler& mainQueue,
                                     int maxVisitedElements = kMaxVisitedElements);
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
    // A reading that did not answer names the focused element when it was known by then (the
    // application reported it, or found it and then stopped answering).
    void readFocusedElement(std::int64_t targetPid, int maxCharacters, double timeoutSeconds,
                            std::function<void(FocusedElementReading)> completion) override;
    // Told by the element's own object:text-changed report (insert or delete), or by that of
    // the part of it the last reading found the insertion point in (a rich editor's paragraph
    // reports its own change, not the editor's), registered with the registry when the
    // connection is made and matched by the report's sender and path; false at once where the
    // connection or that registration failed.
    std::uint64_t watchTextChange(std::int64_t targetPid, std::string element,
                                  double timeoutSeconds, ChangeWatched done) override;
    void cancelWatch(std::uint64_t watch) override;
    // Connects to the accessibility bus (starting its launcher if need be) on the worker.
    void warmUp() override;
    // Ends the process's worker before the application goes: its blocking calls are timed by
    // Qt's D-Bus thread, which goes with the application, and a call to a program stopped then
    // would never return. The reading under way ends at its next call (waited for at most
    // kStopWait); nothing is read afterwards.
    static void stopReadingForExit();
    static constexpr double kStopWait = 0.5;

    // What the worker's answers need of the source; it outlives the source while they run.
    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace tavren
