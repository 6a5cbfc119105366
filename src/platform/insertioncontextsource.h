#pragma once

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavren {

// The text just before the point where typed or pasted text goes in the focused element: the
// start of the selection when text is selected, else the caret.
class InsertionContextSource {
public:
    using Completion = std::function<void(Result<std::string>)>;
    virtual ~InsertionContextSource() = default;

    // Reads up to `maxCharacters` characters before the insertion point of the focused text
    // element of process `targetPid`, without blocking the caller; empty at the start of the
    // text. `completion` runs exactly once on the main thread, within `timeoutSeconds`. An
    // "unavailable" error when there is no accessibility bus, no focused element with text and a
    // caret, or no answer in time.
    virtual void readTextBeforeInsertionPoint(std::int64_t targetPid, int maxCharacters,
                                              double timeoutSeconds, Completion completion) = 0;
};

} // namespace tavren
