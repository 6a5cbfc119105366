#pragma once

#include "platform/selectionreader.h"

#include <cstddef>
#include <memory>

namespace tavren {

// The selection reader on X11: a thread with a private X connection and an unmapped window of
// its own. A read asks the owner for TARGETS, then for every target worth keeping at once, and
// takes data too large for one property in pieces (INCR). Reads run one after the other, each
// under its own deadline counted from the call; a read still waiting when the reader goes ends
// at once without an answer.
class X11SelectionReader final : public SelectionReader {
public:
    // At most this many bytes of one selection are kept, in at most 32 formats out of at most
    // 1024 targets offered; a larger selection is unreadable.
    static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

    // `displayName` null: the DISPLAY of the environment. Without a display every read finds
    // the selection unreadable.
    explicit X11SelectionReader(const char* displayName = nullptr);
    ~X11SelectionReader() override;
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    using SelectionReader::read;
    void read(Selection selection, double deadlineSeconds, Finished finished) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
