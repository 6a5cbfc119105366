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
    // The selection's one item (none when nobody owns it), or nothing when it was not read
    // whole in time.
    using Done = std::function<void(std::optional<std::vector<ClipboardItem>>)>;

    virtual ~SelectionReader() = default;

    // Starts a read and returns at once. `done` runs once, on the reader's thread, at most
    // `deadlineSeconds` after the call; never once the reader is being destroyed.
    virtual void read(Selection selection, double deadlineSeconds, Done done) = 0;
};

} // namespace tavren
