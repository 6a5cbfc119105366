#pragma once

namespace tavren {

// Whether the owner of a desktop selection answers at all, asked with a deadline of our own. A
// toolkit's selection read (Qt's) waits up to five seconds for the owner; on the main thread a
// client that never answers would freeze the HUD and the Escape key for that long.
class SelectionOwnerProbe {
public:
    enum class Selection { clipboard, primary };
    enum class Owner {
        none,    // no client owns the selection: it is empty
        answers, // the owner answered in time (or there is nothing to ask: the toolkit's own
                 // read decides)
        silent,  // the owner did not answer in time
    };

    virtual ~SelectionOwnerProbe() = default;

    // Blocks for at most `timeoutSeconds`. The owner must be another client, or a thread of
    // this process that is not waiting on the caller: the caller's own event loop cannot
    // answer while it waits here.
    virtual Owner probe(Selection selection, double timeoutSeconds) = 0;
};

} // namespace tavren
