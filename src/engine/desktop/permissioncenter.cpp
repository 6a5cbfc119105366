#include "engine/desktop/permissioncenter.h"

#include "platform/permissionprobe.h"

#include <mutex>
#include <utility>

namespace tavren {

struct PermissionCenter::MicrophoneAnswer {
    std::mutex mutex;
    PermissionStatus status = PermissionStatus::unknown;
    bool asking = false; // a question is out on the prober
};

PermissionCenter::PermissionCenter(PermissionProbe& probe, Scheduler& mainQueue, HelpPresenter help,
                                   bool isDirectDistribution, Scheduler* prober)
    : m_probe(probe), m_mainQueue(mainQueue), m_help(std::move(help)),
      m_isDirectDistribution(isDirectDistribution), m_prober(prober),
      m_microphone(std::make_shared<MicrophoneAnswer>()) {
    if (m_prober != nullptr)
        m_microphone->status = m_probe.microphone();
}

PermissionStatus PermissionCenter::microphone() const {
    if (m_prober == nullptr)
        return m_probe.microphone();
    std::lock_guard lock(m_microphone->mutex);
    if (!m_microphone->asking) {
        m_microphone->asking = true;
        m_prober->post([answer = m_microphone, &probe = m_probe] {
            const PermissionStatus status = probe.microphone();
            std::lock_guard answered(answer->mutex);
            answer->status = status;
            answer->asking = false;
        });
    }
    return m_microphone->status;
}

PermissionSnapshot PermissionCenter::snapshot() const {
    PermissionSnapshot snapshot;
    snapshot.microphone = microphone();
    snapshot.keyboardAccess =
        m_isDirectDistribution ? m_probe.keyboardAccess() : PermissionStatus::allowed;
    // Accessibility is never reported as refused, only as not yet available.
    const PermissionStatus accessibility = m_probe.accessibility();
    snapshot.accessibility = accessibility == PermissionStatus::allowed
                                 ? PermissionStatus::allowed
                                 : PermissionStatus::notDetermined;
    return snapshot;
}

void PermissionCenter::request(PermissionKind kind, std::function<void()> completion) {
    auto done = [completion = std::move(completion)] {
        if (completion)
            completion();
    };
    if (kind == PermissionKind::keyboardAccess && !m_isDirectDistribution) {
        m_mainQueue.post(std::move(done));
        return;
    }
    // Asking again for something already granted prompts nothing, as on any desktop.
    if (snapshot().status(kind) != PermissionStatus::allowed && m_help)
        m_help(kind);
    if (kind == PermissionKind::microphone)
        m_mainQueue.post(std::move(done));
    else
        m_mainQueue.postAfter(kRequestCompletionDelay, std::move(done));
}

bool PermissionCenter::openSettings(PermissionKind kind) {
    return m_help ? m_help(kind) : false;
}

} // namespace tavren
