#pragma once

#include <cstdint>

namespace tavren {

// Counts the user's key and pointer button presses other than those of a watched shortcut (its
// key only with its own modifiers), so that a later step can tell whether the user touched
// anything since it last looked (the inserter trusts its memory of the last insertion only while
// the count is unchanged). Key repeat and our own synthetic chords do not count; the user's
// presses while a chord is posted do. Main thread.
class UserInputCounter {
public:
    void note() { ++m_count; }
    std::uint64_t count() const { return m_count; }

private:
    std::uint64_t m_count = 0;
};

} // namespace tavren
