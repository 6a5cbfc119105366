#include "engine/desktop/permissioncenter.h"

#include "platform/permissionprobe.h"

#include <utility>

namespace tavren {

PermissionCenter::PermissionCenter(PermissionProbe& probe, Scheduler& mainQueue, HelpPresenter help,
                                   bool isDirectDistribution)
    : m_probe(probe), m_mainQueue(mainQueue), m_help(std::move(help)),
      m_isDirectDistribution(isDirectDistribution) {}

PermissionSnapshot PermissionCenter::snapshot() const {
    PermissionSnapshot snapshot;
    snapshot.microphone = m_probe.microphone();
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
