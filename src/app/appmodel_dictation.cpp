// The coordinator's reports and the dictation control entry points: each report is published
// and refreshes the HUD and the status item.

#include "app/appmodel.h"
#include "core/diagnosticlog.h"
#include "core/text.h"

namespace tavren {

namespace {
constexpr std::size_t kRecentInsertionLimit = 5;
} // namespace

void AppModel::handlePhaseChange(const DictationPhase& phase) {
    setPhase(phase);
    if (phase.kind() == DictationPhase::Kind::idle || phase.isFailed()) {
        m_activeRecordingShortcutConfigurationID.reset();
        m_automaticShortcutPressUptimes.clear();
        m_doubleTapFirstPressDates.clear();
        m_pendingSingleTapShortcutActions.clear();
        m_pressedShortcuts.clear();
        m_activeDictationStartedAt.reset();
    }
    updateHUD();
    updateStatusItem();
}

void AppModel::handleTargetChange(const AppInfo& target) {
    if (!(m_targetApp == target) || m_targetApp.icon != target.icon) {
        m_targetApp = target;
        emit targetAppChanged();
    }
    updateHUD();
}

void AppModel::handleTranscriptChange(const std::string& transcript) {
    publish(m_partialTranscript, transcript, &AppModel::partialTranscriptChanged);
    updateHUD();
}

void AppModel::handleAudioLevelChange(double level) {
    publish(m_audioLevel, level, &AppModel::audioLevelChanged);
    updateHUD();
}

void AppModel::handleHistoryEntry(const DictationHistoryEntry& entry,
                                  const DictationPerformanceMetrics& metrics) {
    static_cast<void>(metrics);
    m_services.mainQueue->post(guarded(this, [this, entry] { saveHistoryEntry(entry); }));
}

void AppModel::handleFinishInsertion(const std::string& text) {
    m_recentInsertions.insert(m_recentInsertions.begin(), text);
    if (m_recentInsertions.size() > kRecentInsertionLimit)
        m_recentInsertions.resize(kRecentInsertionLimit);
    emit recentInsertionsChanged();
}

void AppModel::shortcutPressed(const KeyboardShortcut& shortcut, double eventUptime) {
    static_cast<void>(eventUptime);
    if (!m_shortcutCaptureIsActive)
        m_pressedShortcuts.insert(shortcut);
}

void AppModel::shortcutReleased(const KeyboardShortcut& shortcut, double eventUptime) {
    static_cast<void>(eventUptime);
    if (!m_shortcutCaptureIsActive)
        m_pressedShortcuts.erase(shortcut);
}

void AppModel::cancelDictationFlow(const std::string& source) {
    hudLogger().info(concat("dictation cancel flow requested trace=", m_activeHUDTraceID,
                            " source=", source, " phase=", name(m_phase),
                            " coordinatorRecording=", coordinator().recorder().isRunning()));
    resetShortcutGestureState();
    coordinator().cancel();
}

void AppModel::resetShortcutGestureState() {
    m_automaticShortcutPressUptimes.clear();
    m_doubleTapFirstPressDates.clear();
    m_pendingSingleTapShortcutActions.clear();
    m_pendingHoldShortcutActions.clear();
    m_pendingModifierPrefixPresses.clear();
    m_pressedShortcuts.clear();
}

void AppModel::updateHUD() {
    if (m_phase.kind() == DictationPhase::Kind::idle)
        m_services.hud->hide();
}

} // namespace tavren
