// The model's side of the shortcut monitor and the permission timer's tick. Every report of the
// monitor goes through the main queue, also when it already came on the main thread, so presses
// and releases keep their order and the queueing delay shows in the log.

#include "app/appmodel.h"
#include "core/diagnosticlog.h"
#include "core/text.h"

namespace tavren {

namespace {

std::int64_t delayMilliseconds(double from, double to) {
    return static_cast<std::int64_t>((to - from) * 1000.0);
}

} // namespace

const Logger& AppModel::hudLogger() {
    static const Logger logger("HUD");
    return logger;
}

void AppModel::globalShortcutDidPress(const KeyboardShortcut& shortcut, double eventUptime) {
    const double calledAt = m_services.clock->uptime();
    m_services.mainQueue->post(guarded(this, [this, shortcut, eventUptime, calledAt] {
        hudLogger().info(
            concat("shortcut delegate press received shortcut=", shortcut.displayName,
                   " mainQueueDelayMs=", delayMilliseconds(calledAt, m_services.clock->uptime())));
        shortcutPressed(shortcut, eventUptime);
    }));
}

void AppModel::globalShortcutDidRelease(const KeyboardShortcut& shortcut, double eventUptime) {
    const double calledAt = m_services.clock->uptime();
    m_services.mainQueue->post(guarded(this, [this, shortcut, eventUptime, calledAt] {
        hudLogger().info(
            concat("shortcut delegate release received shortcut=", shortcut.displayName,
                   " mainQueueDelayMs=", delayMilliseconds(calledAt, m_services.clock->uptime())));
        shortcutReleased(shortcut, eventUptime);
    }));
}

void AppModel::globalShortcutDidCancelRecording() {
    const double calledAt = m_services.clock->uptime();
    m_services.mainQueue->post(guarded(this, [this, calledAt] {
        hudLogger().info(concat("shortcut delegate cancel received mainQueueDelayMs=",
                                delayMilliseconds(calledAt, m_services.clock->uptime())));
        if (shortcutCaptureIsActive() || !m_settings.useEscapeToCancelRecording ||
            m_phase.kind() == DictationPhase::Kind::idle)
            return;
        cancelDictationFlow("escape");
    }));
}

void AppModel::globalShortcutMonitorDidChangeRunningState(bool isRunning) {
    m_services.mainQueue->post(guarded(this, [this, isRunning] {
        m_shortcutMonitorIsRunning = isRunning;
        emit shortcutMonitorIsRunningChanged();
    }));
}

void AppModel::permissionRefreshTimerFired() {
    refreshPermissions();
}

} // namespace tavren
