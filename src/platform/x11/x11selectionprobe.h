#pragma once

#include <memory>

namespace tavren {

// Whether the owner of an X selection answers at all, asked with a deadline of our own. A
// toolkit's selection read (Qt's) waits up to five seconds for the owner; on the main thread a
// client that never answers would freeze the HUD and the Escape key for that long. One private
// X connection; use it from one thread.
class X11SelectionProbe {
public:
    enum class Selection { clipboard, primary };
    enum class Owner {
        none,    // no client owns the selection: it is empty
        answers, // the owner answered a request for its targets in time (or there is no display
                 // to ask: the toolkit's own read decides)
        silent,  // the owner did not answer in time
    };

    // `displayName` null: the DISPLAY of the environment.
    explicit X11SelectionProbe(const char* displayName = nullptr);
    ~X11SelectionProbe();
    X11SelectionProbe(const X11SelectionProbe&) = delete;
    X11SelectionProbe& operator=(const X11SelectionProbe&) = delete;

    // Blocks for at most `timeoutSeconds`. The owner must be another client, or a thread of
    // this process that is not waiting on the caller: the caller's own event loop cannot
    // answer while it waits here.
    Owner probe(Selection selection, double timeoutSeconds);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
