// The whole dictation engine on the virtual desktop: speech played into the virtual microphone is
// recorded, recognised with a generated Whisper model, pasted into a real X client and written
// to the history file once; the recording is gone afterwards. Run inside
// scripts/desktop-session.sh; waits are bounded and only for outside effects.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"

#include "account/accesstokenprovider.h"
#include "account/textactionprocessor.h"
#include "core/appsettings.h"
#include "core/defaultsstore.h"
#include "core/desktopentry.h"
#include "core/dictationhistorystore.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/localaudiorecorder.h"
#include "engine/audio/recordingeffectscontroller.h"
#include "engine/desktop/textinserter.h"
#include "engine/dictationadapters.h"
#include "engine/dictationcoordinator.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/localautotranscriber.h"
#include "platform/fake/fakehttpclient.h"
#include "platform/fake/fakesoundplayer.h"
#include "platform/pulse/pulseaudiobackend.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <fstream>

using namespace tavren;
using namespace tavren::test;

namespace {

// Passes every request on and keeps what the recogniser said, for the failure messages.
class ListeningTranscriber final : public DictationTranscriber {
public:
    ListeningTranscriber(std::unique_ptr<DictationTranscriber> inner,
                         std::vector<std::string>& heard)
        : m_inner(std::move(inner)), m_heard(heard) {}
    void transcribe(const std::filesystem::path& file,
                    std::shared_ptr<const std::vector<float>> samples, DictationModelKind model,
                    std::stop_token stop, Scheduler& queue, Completion done) override {
        m_inner->transcribe(file, std::move(samples), model, stop, queue,
                            [this, done = std::move(done)](Result<std::string> text) {
                                m_heard.push_back(text.ok() ? *text : "error " + text.error().code);
                                done(std::move(text));
                            });
    }
    void unload(DictationModelKind model, Scheduler& queue) override {
        m_inner->unload(model, queue);
    }
    bool hasUsableModel(DictationModelKind model) const override {
        return m_inner->hasUsableModel(model);
    }

private:
    std::unique_ptr<DictationTranscriber> m_inner;
    std::vector<std::string>& m_heard;
};

class DictationEngineIntegrationTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(env("TAVREN_TEST_MIC").empty()) << "run inside the desktop session";
        ASSERT_TRUE(m_dir.isValid());
        // The generated Parakeet model says something for any sound (the generated Whisper
        // model may end at once); the shipped Whisper model stays as the fallback.
        m_models.shipWhisper(whisperTestModel());
        m_models.addParakeet("parakeet-tdt-0.6b-v3", false, parakeetTestModel());
        ASSERT_TRUE(m_speech.say());
        std::filesystem::create_directories(recordings());
    }

    std::filesystem::path recordings() const {
        return std::filesystem::path(m_dir.path().toStdString()) / "recordings";
    }

    QTemporaryDir m_dir;
    ModelTree m_models;
    Speech m_speech;
};

TEST_F(DictationEngineIntegrationTest, SpeechIsPastedIntoTheFocusedFieldAndRecordedOnce) {
    TextField field;
    ASSERT_TRUE(waitForFocusedField(field));

    auto entries = std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{});
    FocusedAppLookup lookup(&windows, entries);
    FocusedAppLookup::setShared(&lookup);

    PulseAudioBackend audio;
    AudioInputDeviceCenter devices(audio);
    FakeSoundPlayer player;
    FakeHttpClient http;
    SignedOutAccessTokenProvider tokens;

    DictationCollaborators parts;
    parts.recorder = std::make_unique<LocalRecorderAdapter>(std::make_unique<LocalAudioRecorder>(
        audio, devices, mainQueue, SystemClock::shared(), recordings()));
    std::vector<std::string> heard;
    parts.transcriber = std::make_unique<ListeningTranscriber>(
        std::make_unique<LocalTranscriberAdapter>(std::make_unique<LocalAutoTranscriber>()), heard);
    parts.textActions =
        std::make_unique<TextActionProcessorAdapter>(std::make_unique<TextActionProcessor>(
            std::make_unique<BackendTextActionClient>(http, tokens, std::nullopt),
            [](AnalyticsEvent) {}));
    parts.inserter = std::make_unique<TextInserterAdapter>(
        std::make_unique<TextInserter>(clipboard, synthesizer, &windows, mainQueue));
    parts.effects =
        std::make_unique<RecordingEffectsAdapter>(std::make_unique<RecordingEffectsController>(
            player, audio, nullptr, mainQueue, mainQueue, mainQueue, SystemClock::shared(), false,
            m_models.root()));
    parts.targetLookup = std::make_unique<FocusedAppTargetLookup>();

    AppSettings settings;
    settings.selectedInputDeviceUID = env("TAVREN_TEST_MIC");
    settings.playSoundEffects = false;
    settings.dictationModel = DictationModelKind::parakeetV3;
    settings.autoStopAfterSilence = 30; // the test stops the recording itself
    DictationCoordinator coordinator([&] { return settings; }, std::move(parts), mainQueue,
                                     SystemClock::shared());

    MemoryDefaultsStore defaults;
    const auto historyFile = std::filesystem::path(m_dir.path().toStdString()) / "History.jsonl";
    DictationHistoryStore history(historyFile, defaults);
    int saved = 0;
    std::vector<DictationPhase> phases;
    std::vector<std::string> inserted;
    std::string target;
    double loudest = 0;
    coordinator.onPhaseChange = [&](const DictationPhase& phase) { phases.push_back(phase); };
    coordinator.onTargetChange = [&](const AppInfo& app) { target = app.name; };
    coordinator.onAudioLevelChange = [&](double level) { loudest = std::max(loudest, level); };
    coordinator.onFinishInsertion = [&](const std::string& text) { inserted.push_back(text); };
    coordinator.onHistoryEntry = [&](const DictationHistoryEntry& entry,
                                     const DictationPerformanceMetrics&) {
        history.append(entry, mainQueue, [&](Status status) { saved += status.ok() ? 1 : -100; });
    };

    coordinator.start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    ASSERT_TRUE(coordinator.recorder().isRunning());
    ASSERT_TRUE(m_speech.play());
    ASSERT_TRUE(pumpUntil([&] { return loudest > 0.3; })) << "the speech never arrived";
    coordinator.stopAndCommit();

    const auto settled = [&] {
        return !phases.empty() &&
               (phases.back() == DictationPhase::idle() || phases.back().isFailed()) &&
               phases.size() > 2;
    };
    ASSERT_TRUE(pumpUntil(settled, std::chrono::seconds(60)));
    ASSERT_FALSE(phases.back().isFailed()) << phases.back().message();
    ASSERT_EQ(heard.size(), 1u);
    ASSERT_EQ(inserted.size(), 1u) << "the recogniser said \"" << heard[0] << "\"";
    EXPECT_TRUE(pumpUntil([&] { return field.text() == QString::fromStdString(inserted[0]); }))
        << field.text().toStdString() << " != " << inserted[0];
    EXPECT_TRUE(pumpUntil([&] { return saved == 1; }));

    std::ifstream file(historyFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    const auto entry = decodeHistoryLine(lines[0]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->finalText, inserted[0]);
    EXPECT_EQ(entry->targetAppName, target);
    EXPECT_EQ(entry->dictationModel, DictationModelKind::parakeetV3);
    EXPECT_TRUE(std::filesystem::is_empty(recordings()));

    FocusedAppLookup::setShared(nullptr);
}

} // namespace

// The clipboard needs the GUI application.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
