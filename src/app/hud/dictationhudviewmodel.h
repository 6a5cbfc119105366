#pragma once

#include "engine/dictationphase.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace tavren {

// What the HUD view renders. The HUD controller owns it and writes it; every write of a
// property emits changed(), so writers compare first (the controller does). Derived values live
// here too, so the view only maps them onto widgets. Main thread; no widgets.
class DictationHUDViewModel final : public QObject {
    Q_OBJECT

public:
    enum class StatusDot { secondary, green, orange, purple, blue, red };
    enum class LowerRow { waveform, transcribingWave, processingWave, failure };
    // Above this level the listening waveform moves.
    static constexpr double kWaveformActiveLevelThreshold = 0.04;

    explicit DictationHUDViewModel(QObject* parent = nullptr);

    const DictationPhase& phase() const { return m_phase; }
    void setPhase(DictationPhase phase);
    const std::string& targetAppName() const { return m_targetAppName; }
    void setTargetAppName(std::string name);
    // A theme icon name or an absolute file path; none shows the text-cursor symbol.
    const std::optional<std::string>& targetAppIcon() const { return m_targetAppIcon; }
    void setTargetAppIcon(std::optional<std::string> icon);
    double audioLevel() const { return m_audioLevel; }
    void setAudioLevel(double level);
    const std::string& transcript() const { return m_transcript; }
    void setTranscript(std::string transcript);
    const std::optional<std::string>& actionStatusText() const { return m_actionStatusText; }
    void setActionStatusText(std::optional<std::string> text);
    const std::optional<std::string>& failureTitleText() const { return m_failureTitleText; }
    void setFailureTitleText(std::optional<std::string> text);
    const std::optional<std::string>& failureActionTitle() const { return m_failureActionTitle; }
    void setFailureActionTitle(std::optional<std::string> text);
    bool isDismissible() const { return m_isDismissible; }
    void setIsDismissible(bool dismissible);

    // Not observed: the buttons read them when pressed.
    std::function<void()> onFailureAction;
    std::function<void()> onDismiss;

    // --- Derived values -------------------------------------------------------------------
    // The failure title, else the sign-in title when an action is offered, else the phase's.
    std::string titleText() const;
    StatusDot statusDot() const;
    LowerRow lowerRow() const;
    // The live waveform moves only while listening above the level threshold.
    bool waveformIsActive() const;
    bool showsTargetName() const { return !m_phase.isFailed(); }
    bool showsActionStatus() const;
    bool showsFailureButton() const { return m_phase.isFailed() && m_failureActionTitle; }
    // What assistive technology reads after the title: a failure's whole message (why it
    // failed, or what became of the words); empty in every other phase.
    std::string accessibleDescription() const;

    void runFailureAction() const;
    void runDismiss() const;

signals:
    void changed();

private:
    DictationPhase m_phase;
    std::string m_targetAppName;
    std::optional<std::string> m_targetAppIcon;
    double m_audioLevel = 0;
    std::string m_transcript;
    std::optional<std::string> m_actionStatusText;
    std::optional<std::string> m_failureTitleText;
    std::optional<std::string> m_failureActionTitle;
    bool m_isDismissible = false;
};

} // namespace tavren
