#pragma once

#include "platform/clipboard.h"
#include "platform/selectionownerprobe.h"

#include <functional>
#include <optional>
#include <vector>

namespace tavren {

// Reads a desktop selection without blocking its caller: on a thread of its own, under one
// deadline for the whole read (the owner is asked for its targets and then for each of them).
// An owner that has not given everything by then leaves the selection unreadable, which is no
// empty selection; so does a selection larger than the reader keeps, since part of it put back
// would replace the whole.
class SelectionReader {
public:
    using Selection = SelectionOwnerProbe::Selection;
    // What a read found.
    struct Result {
        // The selection's one item (none when nobody owns it), or nothing when it was not read
        // whole in time.
        std::optional<std::vector<ClipboardItem>> items;
        // Why `items` is nothing; meaningless when it holds items.
        ClipboardUnreadable unreadable = ClipboardUnreadable::noAnswer;
    };
    using Finished = std::function<void(Result)>;
    using Done = std::function<void(std::optional<std::vector<ClipboardItem>>)>;

    virtual ~SelectionReader() = default;

    // Starts a read and returns at once. `finished` runs once, on the reader's thread, at most
    // `deadlineSeconds` after the call; never once the reader is being destroyed.
    virtual void read(Selection selection, double deadlineSeconds, Finished finished) = 0;
    // The same for a caller that needs no reason.
    void read(Selection selection, double deadlineSeconds, Done done) {
        read(selection, deadlineSeconds,
             Finished([done = std::move(done)](Result result) { done(std::move(result.items)); }));
    }
};

} // namespace tavren
