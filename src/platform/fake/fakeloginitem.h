#pragma once

#include "platform/loginitem.h"

#include <optional>

namespace tavren {

// A login item in memory. Registering makes it enabled and unregistering not registered, unless
// the test has set an error, which the next calls return without changing anything.
class FakeLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override {
        ++m_statusReads;
        return m_status;
    }
    Status registerItem() override {
        ++m_registerCalls;
        if (m_error)
            return *m_error;
        m_status = LoginItemStatus::enabled;
        return {};
    }
    Status unregisterItem() override {
        ++m_unregisterCalls;
        if (m_error)
            return *m_error;
        m_status = LoginItemStatus::notRegistered;
        return {};
    }

    void setStatus(LoginItemStatus status) { m_status = status; }
    void setError(std::optional<Error> error) { m_error = std::move(error); }
    int registerCalls() const { return m_registerCalls; }
    int unregisterCalls() const { return m_unregisterCalls; }
    int statusReads() const { return m_statusReads; }

private:
    LoginItemStatus m_status = LoginItemStatus::notRegistered;
    std::optional<Error> m_error;
    int m_registerCalls = 0;
    int m_unregisterCalls = 0;
    mutable int m_statusReads = 0;
};

} // namespace tavren
