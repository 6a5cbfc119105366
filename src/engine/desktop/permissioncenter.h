#pragma once

#include "core/permission.h"
#include "core/scheduler.h"

#include <functional>

namespace tavren {

class PermissionProbe;

// Reads and requests the three permissions dictation needs. On this desktop nothing prompts:
// a request shows our permission help for the kind and completes as the system prompt would,
// so callers take their new snapshot at the same moments. Main thread.
class PermissionCenter {
public:
    // Shows the permission help for a kind; true when it could be shown.
    using HelpPresenter = std::function<bool(PermissionKind)>;

    // Seconds after an keyboard access or Accessibility request before its completion runs,
    // leaving the user time to act on the help.
    static constexpr double kRequestCompletionDelay = 1.2;

    PermissionCenter(PermissionProbe& probe, Scheduler& mainQueue, HelpPresenter help,
                     bool isDirectDistribution);

    // Never prompts. In the store build keyboard access always reads `allowed`.
    PermissionSnapshot snapshot() const;
    // `completion` always runs later on the main queue, never inside this call.
    void request(PermissionKind kind, std::function<void()> completion);
    // Shows the permission help for `kind`; true when it was shown.
    bool openSettings(PermissionKind kind);

private:
    PermissionProbe& m_probe;
    Scheduler& m_mainQueue;
    HelpPresenter m_help;
    bool m_isDirectDistribution;
};

} // namespace tavren
