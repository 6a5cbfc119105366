#include "app/hud/dictationhudviewmodel.h"

#include "core/l10n.h"

namespace tavren {

using Kind = DictationPhase::Kind;

DictationHUDViewModel::DictationHUDViewModel(QObject* parent)
    : QObject(parent), m_targetAppName(L10n::localizedString("hud.currentApp")) {}

void DictationHUDViewModel::setPhase(DictationPhase phase) {
    m_phase = std::move(phase);
    emit changed();
}

void DictationHUDViewModel::setTargetAppName(std::string name) {
    m_targetAppName = std::move(name);
    emit changed();
}

void DictationHUDViewModel::setTargetAppIcon(std::optional<std::string> icon) {
    m_targetAppIcon = std::move(icon);
    emit changed();
}

void DictationHUDViewModel::setAudioLevel(double level) {
    m_audioLevel = level;
    emit changed();
}

void DictationHUDViewModel::setTranscript(std::string transcript) {
    m_transcript = std::move(transcript);
    emit changed();
}

void DictationHUDViewModel::setActionStatusText(std::optional<std::string> text) {
    m_actionStatusText = std::move(text);
    emit changed();
}

void DictationHUDViewModel::setFailureTitleText(std::optional<std::string> text) {
    m_failureTitleText = std::move(text);
    emit changed();
}

void DictationHUDViewModel::setFailureActionTitle(std::optional<std::string> text) {
    m_failureActionTitle = std::move(text);
    emit changed();
}

void DictationHUDViewModel::setIsDismissible(bool dismissible) {
    m_isDismissible = dismissible;
    emit changed();
}

std::string DictationHUDViewModel::titleText() const {
    if (m_failureTitleText)
        return *m_failureTitleText;
    if (m_failureActionTitle)
        return L10n::localizedString("hud.authRequiredTitle");
    return m_phase.title();
}

DictationHUDViewModel::StatusDot DictationHUDViewModel::statusDot() const {
    switch (m_phase.kind()) {
    case Kind::idle:
        return StatusDot::secondary;
    case Kind::listening:
        return StatusDot::green;
    case Kind::transcribing:
        return StatusDot::orange;
    case Kind::processingAction:
        return StatusDot::purple;
    case Kind::inserting:
        return StatusDot::blue;
    case Kind::failed:
        // The dot stays neutral like the title.
        return m_phase.isNeutralFailure() ? StatusDot::secondary : StatusDot::red;
    }
    return StatusDot::secondary;
}

DictationHUDViewModel::LowerRow DictationHUDViewModel::lowerRow() const {
    switch (m_phase.kind()) {
    case Kind::transcribing:
        return LowerRow::transcribingWave;
    case Kind::processingAction:
        return LowerRow::processingWave;
    case Kind::failed:
        return LowerRow::failure;
    case Kind::idle:
    case Kind::listening:
    case Kind::inserting:
        break;
    }
    return LowerRow::waveform;
}

bool DictationHUDViewModel::waveformIsActive() const {
    return m_phase.kind() == Kind::listening && m_audioLevel > kWaveformActiveLevelThreshold;
}

bool DictationHUDViewModel::showsActionStatus() const {
    const Kind kind = m_phase.kind();
    return m_actionStatusText && (kind == Kind::listening || kind == Kind::transcribing ||
                                  kind == Kind::processingAction);
}

std::string DictationHUDViewModel::accessibleDescription() const {
    return m_phase.isFailed() ? m_phase.message() : std::string();
}

void DictationHUDViewModel::runFailureAction() const {
    if (onFailureAction)
        onFailureAction();
}

void DictationHUDViewModel::runDismiss() const {
    if (onDismiss)
        onDismiss();
}

} // namespace tavren
