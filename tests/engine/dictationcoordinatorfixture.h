#pragma once

// The coordinator over the engine's fakes, run by hand on a manual clock: every report lands in
// one trace, and the fakes are reachable for the test.

#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/manualscheduler.h"
#include "engine/dictationcoordinator.h"
#include "engine/fakedictationcollaborators.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavren::test {

using Trace = std::vector<std::string>;

inline std::string levelText(double level) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", level);
    return buffer;
}

inline std::string phaseText(const DictationPhase& phase) {
    auto text = "phase:" + std::string(name(phase));
    if (phase.isFailed())
        text += ":" + phase.message();
    return text;
}

inline const ShortcutAction kTranslate = ShortcutAction::translate(TranslationLanguage("de"));

inline TextActionResult backendResult(std::string text) {
    return {std::move(text), TextActionProvider::groq, TextActionRoute::backend, "v3", 840};
}

class DictationCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        DictationCollaborators parts;
        auto recorder =
            std::make_unique<FakeRecorder>(m_log, m_dir.path().toStdString(), m_recordings);
        auto transcriber = std::make_unique<FakeTranscriber>(m_log);
        auto textActions = std::make_unique<FakeTextActions>(m_log);
        auto inserter = std::make_unique<FakeInserter>(m_log);
        auto targets = std::make_unique<FakeTargetLookup>();
        m_recorder = recorder.get();
        m_transcriber = transcriber.get();
        m_textActions = textActions.get();
        m_inserter = inserter.get();
        m_targets = targets.get();
        parts.recorder = std::move(recorder);
        parts.transcriber = std::move(transcriber);
        parts.textActions = std::move(textActions);
        parts.inserter = std::move(inserter);
        auto effects = std::make_unique<FakeEffects>(m_log);
        m_effects = effects.get();
        parts.effects = std::move(effects);
        parts.targetLookup = std::move(targets);
        m_coordinator = std::make_unique<DictationCoordinator>([this] { return m_settings; },
                                                               std::move(parts), m_queue, m_clock);
        installCallbacks(*m_coordinator);
    }

    void TearDown() override {
        m_coordinator.reset();
        m_queue.runAll();
        expectRecordingsGone();
    }

    void installCallbacks(DictationCoordinator& coordinator) {
        coordinator.onPhaseChange = [this](const DictationPhase& phase) {
            m_phases.push_back(phase);
            m_trace.push_back(phaseText(phase));
        };
        coordinator.onTargetChange = [this](const AppInfo& app) {
            m_trace.push_back("target:" + app.name);
        };
        coordinator.onTranscriptChange = [this](const std::string& text) {
            m_trace.push_back("transcript:" + text);
        };
        coordinator.onAudioLevelChange = [this](double level) {
            m_trace.push_back("level:" + levelText(level));
        };
        coordinator.onHistoryEntry = [this](const DictationHistoryEntry& entry,
                                            const DictationPerformanceMetrics& metrics) {
            m_history.emplace_back(entry, metrics);
            m_trace.push_back("history:" + entry.originalText + "->" + entry.finalText);
        };
        coordinator.onFinishInsertion = [this](const std::string& text) {
            m_trace.push_back("inserted:" + text);
        };
    }

    void expectRecordingsGone() {
        for (const auto& file : m_recordings)
            EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }

    // Reports since the last call.
    Trace takeTrace() { return std::exchange(m_trace, {}); }

    // Starts, stops and lets the pipeline ask for the transcript.
    void recordAndStop(const ShortcutAction& action = ShortcutAction::dictate()) {
        m_coordinator->start(DictationTriggerMode::toggle, action);
        m_coordinator->stopAndCommit();
        m_queue.runPending();
        ASSERT_FALSE(m_transcriber->requests.empty());
    }

    void transcribe(Result<std::string> text) {
        m_transcriber->requests.back().answer(std::move(text));
        m_queue.runPending();
    }

    // Answers every reading of the run's field asked so far, then lets the answers arrive.
    void answerFieldReadings(const FieldReadout& readout) {
        for (auto& answer : std::exchange(m_inserter->startFieldAnswers, {}))
            answer(readout);
        m_queue.runPending();
    }

    void answerTextAction(DictationTextActions::Outcome outcome) {
        ASSERT_FALSE(m_textActions->requests.empty());
        m_textActions->requests.back().answer(std::move(outcome));
        m_queue.runPending();
    }

    QTemporaryDir m_dir;
    std::vector<std::filesystem::path> m_recordings;
    ManualClock m_clock;
    ManualScheduler m_queue{m_clock};
    AppSettings m_settings;
    test::CallLog m_log;
    FakeRecorder* m_recorder = nullptr;
    FakeTranscriber* m_transcriber = nullptr;
    FakeTextActions* m_textActions = nullptr;
    FakeInserter* m_inserter = nullptr;
    FakeTargetLookup* m_targets = nullptr;
    FakeEffects* m_effects = nullptr;
    std::unique_ptr<DictationCoordinator> m_coordinator;

    Trace m_trace;
    std::vector<DictationPhase> m_phases;
    std::vector<std::pair<DictationHistoryEntry, DictationPerformanceMetrics>> m_history;
};

} // namespace tavren::test
