#pragma once

#include "core/permission.h"
#include "core/scheduler.h"

#include <functional>
#include <memory>

namespace tavren {

class PermissionProbe;

// Reads and requests the three permissions dictation needs. On this desktop nothing prompts:
// a request shows our permission help for the kind and completes as the system prompt would,
// so callers take their new snapshot at the same moments. Main thread.
//
// The microphone is a question to the sound server, which may hang. With a `prober` (a worker)
// it is asked there, one question at a time, and a snapshot answers at once with the last answer
// (the first is taken when the center is made, before anything could be shown): the check that
// runs every second and before every dictation never waits on the server.
class PermissionCenter {
public:
    // Shows the permission help for a kind; true when it could be shown.
    using HelpPresenter = std::function<bool(PermissionKind)>;

    // Seconds after an keyboard access or Accessibility request before its completion runs,
    // leaving the user time to act on the help.
    static constexpr double kRequestCompletionDelay = 1.2;

    // `prober` must not outlive `probe`; none: the microphone is asked on the calling thread.
    PermissionCenter(PermissionProbe& probe, Scheduler& mainQueue, HelpPresenter help,
                     bool isDirectDistribution, Scheduler* prober = nullptr);

    // Never prompts. In the store build keyboard access always reads `allowed`. With a prober,
    // the microphone is the last answer, and a new question goes out unless one is out already.
    PermissionSnapshot snapshot() const;
    // `completion` always runs later on the main queue, never inside this call.
    void request(PermissionKind kind, std::function<void()> completion);
    // Shows the permission help for `kind`; true when it was shown.
    bool openSettings(PermissionKind kind);

private:
    struct MicrophoneAnswer;
    PermissionStatus microphone() const;

    PermissionProbe& m_probe;
    Scheduler& m_mainQueue;
    HelpPresenter m_help;
    bool m_isDirectDistribution;
    Scheduler* m_prober;
    // Shared with the question out on the prober.
    std::shared_ptr<MicrophoneAnswer> m_microphone;
};

} // namespace tavren
