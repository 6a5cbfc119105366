#pragma once

#include "platform/autostart.h"

#include <optional>

namespace tavren {

// An autostart entry in memory. Registering makes it enabled and unregistering not registered,
// unless the test has set an error, which the next calls return without changing anything.
class FakeAutostart final : public Autostart {
public:
    AutostartStatus status() const override {
        ++m_statusReads;
        return m_status;
    }
    Status registerEntry() override {
        ++m_registerCalls;
        if (m_error)
            return *m_error;
        m_status = AutostartStatus::enabled;
        m_startsThisProgram = true;
        return {};
    }
    Status unregisterEntry() override {
        ++m_unregisterCalls;
        if (m_error)
            return *m_error;
        m_status = AutostartStatus::notRegistered;
        return {};
    }
    bool startsThisProgram() const override { return m_startsThisProgram; }

    void setStatus(AutostartStatus status) { m_status = status; }
    // An entry written by another copy of the program; registering makes it this one's.
    void setStartsAnotherProgram() { m_startsThisProgram = false; }
    void setError(std::optional<Error> error) { m_error = std::move(error); }
    int registerCalls() const { return m_registerCalls; }
    int unregisterCalls() const { return m_unregisterCalls; }
    int statusReads() const { return m_statusReads; }

private:
    AutostartStatus m_status = AutostartStatus::notRegistered;
    std::optional<Error> m_error;
    bool m_startsThisProgram = true;
    int m_registerCalls = 0;
    int m_unregisterCalls = 0;
    mutable int m_statusReads = 0;
};

} // namespace tavren
