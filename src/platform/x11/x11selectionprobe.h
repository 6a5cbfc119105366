#pragma once

#include "platform/selectionownerprobe.h"

#include <memory>

namespace tavren {

// The selection owner probe on X11: one private X connection, which asks the owner for its
// targets. Use it from one thread.
class X11SelectionProbe final : public SelectionOwnerProbe {
public:
    // `displayName` null: the DISPLAY of the environment.
    explicit X11SelectionProbe(const char* displayName = nullptr);
    ~X11SelectionProbe() override;
    X11SelectionProbe(const X11SelectionProbe&) = delete;
    X11SelectionProbe& operator=(const X11SelectionProbe&) = delete;

    Owner probe(Selection selection, double timeoutSeconds) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
