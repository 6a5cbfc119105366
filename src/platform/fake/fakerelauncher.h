#pragma once

#include "platform/relauncher.h"

#include <optional>

namespace tavren {

// Starts nothing; counts the requests. With an error set, every request fails with it.
class FakeRelauncher final : public Relauncher {
public:
    std::int64_t processId() const override { return m_pid; }
    Status scheduleRelaunch() override {
        ++m_requests;
        if (m_error)
            return *m_error;
        ++m_scheduled;
        return {};
    }

    void setProcessId(std::int64_t pid) { m_pid = pid; }
    void setError(std::optional<Error> error) { m_error = std::move(error); }
    int requests() const { return m_requests; }
    int scheduled() const { return m_scheduled; }

private:
    std::int64_t m_pid = 4242;
    std::optional<Error> m_error;
    int m_requests = 0;
    int m_scheduled = 0;
};

} // namespace tavren
