#pragma once

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

// What the accessibility tree says about one element around the focus.
struct SelectionCandidate {
    // The text of each non-empty selected range, in range order.
    std::vector<std::string> selectedTexts;
    // Whether some selected range is one character or longer, even when its text is unreadable.
    bool hasNonEmptySelectionRange = false;

    bool operator==(const SelectionCandidate&) const = default;
};

// The focused element and its neighbours in collection order: the element itself, its selected
// children, then its children; at most kMaxCandidates, no element twice.
struct FocusedSelection {
    static constexpr std::size_t kMaxCandidates = 32;
    std::vector<SelectionCandidate> candidates;

    bool operator==(const FocusedSelection&) const = default;
};

// The focused application's selection through the accessibility bus.
class SelectedTextSource {
public:
    using Completion = std::function<void(Result<FocusedSelection>)>;
    virtual ~SelectedTextSource() = default;

    // Reads the focused element's selection without blocking the caller; `completion` runs
    // exactly once on the main thread, within `timeoutSeconds` even when an application hangs.
    // `targetPid`, when given, limits the search to that process. An "unavailable" error when
    // there is no accessibility bus, no focused element, or the time ran out.
    virtual void readFocusedSelection(std::optional<std::int64_t> targetPid, double timeoutSeconds,
                                      Completion completion) = 0;
};

} // namespace tavren
