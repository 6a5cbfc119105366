#pragma once

#include "app/dictation/shortcutgestureengine.h"
#include "core/manualscheduler.h"
#include "core/text.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavren {

// The application model and coordinator as far as the gestures see them. It records what the
// engine asks for with the time (microseconds after the script's start) and moves the phase the
// way the coordinator does: listening while recording, a pipeline of kPipelineSeconds after
// a stop, idle (or a failure, when `endsInFailure`) and the end-of-run reset after it. Like the
// recorder, it lets silence end a recording only while the silence stop is on: not in hold mode,
// and in automatic mode only once the engine has turned it on; like dictation control, it takes a
// chord after voice as a stop whose text is kept in History. Like the coordinator, it keeps one
// early recording at a time, which a start takes over and a cancellation closes; what happens to it
// is written to `early`.
class FakeGestureHost final : public ShortcutGestureHost {
public:
    // How long the stand-in pipeline takes from the stop to idle.
    static constexpr double kPipelineSeconds = 1.0;

    FakeGestureHost(ManualClock& clock, ManualScheduler& scheduler)
        : m_clock(clock), m_scheduler(scheduler), m_baseUptime(clock.uptime()) {}

    void attach(ShortcutGestureEngine& engine) { m_engine = &engine; }

    const std::vector<ShortcutConfiguration>& shortcutConfigurations() const override {
        return configurations;
    }
    DictationPhase::Kind dictationPhase() const override { return phase; }
    bool isRecorderRunning() const override { return recorderRunning; }
    std::string activeHUDTraceID() const override { return traceID; }
    void setActiveEffectiveTriggerMode(std::string_view mode) override { effective = mode; }
    void setSilenceStopEnabled(bool enabled) override {
        if (recorderRunning)
            silenceStopEnabled = enabled;
    }

    void beginEarlyRecording() override {
        if (earlyRecording || recorderRunning ||
            (phase != DictationPhase::Kind::idle && phase != DictationPhase::Kind::failed))
            return;
        earlyRecording = true;
        recordEarly("early");
    }
    void discardEarlyRecording() override { endEarlyRecording("discard"); }
    void shortcutBlockedByCapture() override { record("blocked by capture"); }
    void shortcutBlockedByBusyRun() override { record("blocked by busy run"); }
    void deferShownFailure() override {
        if (phase == DictationPhase::Kind::failed)
            record("failure deferred");
    }

    bool startDictation(const ShortcutConfiguration& configuration) override {
        traceID = makeUuid();
        effective = initialEffectiveTriggerMode(configuration.triggerMode);
        if (refuseStarts) {
            record("refused " + configuration.id);
            phase = DictationPhase::Kind::failed; // the permission prompt
            m_engine->resetPendingShortcutGestureState();
            return false;
        }
        if (selectionPresent && configuration.action.kind() != ShortcutAction::Kind::dictate) {
            m_engine->setActiveRecordingShortcutConfigurationID(std::nullopt);
            endEarlyRecording("discard");
            record("text " + configuration.id);
            beginRun(DictationPhase::Kind::processingAction, false);
            finishPipelineLater();
            return true;
        }
        m_engine->setActiveRecordingShortcutConfigurationID(configuration.id);
        endEarlyRecording("adopt");
        record("start " + configuration.id);
        beginRun(DictationPhase::Kind::listening, true);
        silenceStopEnabled = configuration.triggerMode != DictationTriggerMode::hold &&
                             configuration.triggerMode != DictationTriggerMode::automatic;
        return true;
    }

    void stopAndCommit() override { stop("stop"); }

    // Like dictation control: before voice (or early), a cancellation of whatever run is under
    // way, if any; after it, a stop that keeps the text from the target.
    void handleChordedRun(bool early) override {
        if (phase == DictationPhase::Kind::idle)
            return;
        if (!early && recorderRunning && heardVoice) {
            m_engine->setActiveRecordingShortcutConfigurationID(std::nullopt);
            stop("chord keep");
            return;
        }
        record("chord cancel");
        endEarlyRecording("discard");
        m_engine->resetPendingShortcutGestureState();
        ++m_run;
        recorderRunning = false;
        endRun();
    }

    // The status menu's start/stop item.
    void toggleFromMenu() {
        if (recorderRunning) {
            m_engine->setActiveRecordingShortcutConfigurationID(std::nullopt);
            stop("menu stop");
            return;
        }
        traceID = makeUuid();
        effective = kEffectiveToggle;
        m_engine->setActiveRecordingShortcutConfigurationID(std::nullopt);
        endEarlyRecording("adopt");
        record("menu start");
        beginRun(DictationPhase::Kind::listening, true);
        silenceStopEnabled = true;
    }
    // The recorder heard silence long enough to stop, if it may.
    void silence() {
        if (!recorderRunning || silenceStopEnabled)
            stop("silence");
    }
    // The recorder ended the recording by itself, in any mode.
    void recorderStop() { stop("recorder stop"); }
    // The recorder heard the user speak.
    void voice() { heardVoice = true; }
    // Escape or the HUD's close button.
    void cancel() {
        record("cancel");
        endEarlyRecording("discard");
        m_engine->resetPendingShortcutGestureState();
        ++m_run;
        recorderRunning = false;
        endRun();
    }

    std::vector<ShortcutConfiguration> configurations;
    DictationPhase::Kind phase = DictationPhase::Kind::idle;
    bool recorderRunning = false;
    bool silenceStopEnabled = false;
    bool heardVoice = false;
    bool refuseStarts = false;
    bool selectionPresent = false;
    // The run under way ends in a failure (its paste was not read, say), not in idle.
    bool endsInFailure = false;
    std::string effective = "toggle";
    std::string traceID = makeUuid();
    std::vector<std::string> actions;
    // The early recording: "early" when it began, then "adopt" when a start took it over or
    // "discard" when it was closed.
    bool earlyRecording = false;
    std::vector<std::string> earlyLog;

private:
    void recordEarly(const std::string& what) {
        const auto at = std::llround((m_clock.uptime() - m_baseUptime) * 1e6);
        earlyLog.push_back(concat(what, " @", at));
    }
    void endEarlyRecording(const char* how) {
        if (!earlyRecording)
            return;
        earlyRecording = false;
        recordEarly(how);
    }
    void record(const std::string& what) {
        const auto at = std::llround((m_clock.uptime() - m_baseUptime) * 1e6);
        actions.push_back(concat(what, " @", at));
    }
    void beginRun(DictationPhase::Kind runPhase, bool recording) {
        ++m_run;
        phase = runPhase;
        recorderRunning = recording;
        heardVoice = false;
    }
    void stop(const char* how) {
        record(concat(how, " ", effective));
        if (!recorderRunning)
            return;
        recorderRunning = false;
        phase = DictationPhase::Kind::transcribing;
        m_engine->recordingDidStop();
        finishPipelineLater();
    }
    void finishPipelineLater() {
        m_scheduler.postAfter(kPipelineSeconds, [this, run = m_run] {
            if (run == m_run)
                endRun();
        });
    }
    void endRun() {
        phase = std::exchange(endsInFailure, false) ? DictationPhase::Kind::failed
                                                    : DictationPhase::Kind::idle;
        m_engine->runDidEnd();
    }

    ManualClock& m_clock;
    ManualScheduler& m_scheduler;
    double m_baseUptime;
    ShortcutGestureEngine* m_engine = nullptr;
    std::uint64_t m_run = 0;
};

} // namespace tavren
