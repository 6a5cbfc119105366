#include "engine/audio/recordingeffectscontroller.h"

#include "core/diagnosticlog.h"
#include "core/manualscheduler.h"
#include "platform/fake/fakeaudiobackend.h"
#include "platform/fake/fakemediacontroller.h"
#include "platform/fake/fakesoundplayer.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

using namespace tavren;

namespace {

const std::filesystem::path kSounds = "/sounds";

class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogRing::shared().clear();
        m_audio.addSink("speaker", "Speakers", false, true);
        m_player.addSound(kSounds / "Sound1.wav", 0.5);
        m_player.addSound(kSounds / "Sound2.wav", 0.01);
        m_player.addSound(kSounds / "Sound3.wav", 0.1);
    }

    // The workers are the main queue here: what the controller asks of the server and the
    // players runs when the test runs the queue, in the order asked.
    RecordingEffectsController& controller(bool direct = true) {
        if (!m_controller)
            m_controller = std::make_unique<RecordingEffectsController>(
                m_player, m_audio, &m_media, m_scheduler, m_scheduler, m_scheduler, m_clock, direct,
                kSounds);
        return *m_controller;
    }

    bool muted() { return m_audio.sinkMute("speaker").value_or(false); }
    void run() { m_scheduler.runPending(); }

    ManualClock m_clock;
    ManualScheduler m_scheduler{m_clock};
    FakeAudioBackend m_audio;
    FakeMediaController m_media;
    FakeSoundPlayer m_player;
    std::unique_ptr<RecordingEffectsController> m_controller;
};

RecordingEffectsSettings settings(bool sound, SoundEffectChoice choice, bool mute, bool pause) {
    return {sound, choice, mute, pause};
}

// ---- start sound ----

TEST_F(EffectsTest, PlaysTheChosenSoundAtItsVolume) {
    controller().recordingWillStart(settings(true, SoundEffectChoice::sound3, false, false));
    run();
    ASSERT_EQ(m_player.played().size(), 1u);
    EXPECT_EQ(m_player.played()[0].file, kSounds / "Sound3.wav");
    EXPECT_DOUBLE_EQ(m_player.played()[0].volume, 0.65);
    EXPECT_LE(m_player.played()[0].deadline, RecordingEffectsController::kSoundDeadline);
    EXPECT_TRUE(test::loggedAnywhere("sound played choice=sound3 duration=0.100000"));
    controller().recordingWillStart(settings(false, SoundEffectChoice::sound3, false, false));
    run();
    EXPECT_EQ(m_player.played().size(), 1u);
}

// The recorder hears the start sound; it learns when the sound ends so as not to take it for voice.
TEST_F(EffectsTest, TellsWhenTheStartSoundEnds) {
    EXPECT_EQ(controller().startSoundEndUptime(), 0);
    const double playedAt = m_clock.uptime();
    controller().recordingWillStart(settings(true, SoundEffectChoice::sound3, false, false));
    EXPECT_DOUBLE_EQ(controller().startSoundEndUptime(), playedAt + 0.1);
    run(); // the server took it at once
    EXPECT_DOUBLE_EQ(controller().startSoundEndUptime(), playedAt + 0.1);
    m_clock.advance(0.1);
    EXPECT_EQ(controller().startSoundEndUptime(), 0); // over
    controller().recordingWillStart(settings(false, SoundEffectChoice::sound3, false, false));
    EXPECT_EQ(controller().startSoundEndUptime(), 0); // sounds off
}

// A run taken back at once (a key chord on the shortcut's key) cuts its start sound off, and only
// while it still plays.
TEST_F(EffectsTest, TheStartSoundIsCutOffOnlyWhileItPlays) {
    controller().recordingWillStart(settings(true, SoundEffectChoice::sound1, false, false));
    run();
    const int stops = m_player.stops();
    m_clock.advance(0.2);
    controller().stopStartSound();
    run();
    EXPECT_EQ(m_player.stops(), stops + 1);
    EXPECT_FALSE(m_player.isPlaying());

    controller().recordingWillStart(settings(true, SoundEffectChoice::sound3, false, false));
    run();
    const int later = m_player.stops();
    m_clock.advance(0.2);
    controller().stopStartSound();
    run();
    EXPECT_EQ(m_player.stops(), later);
}

TEST_F(EffectsTest, AMissingSoundBeeps) {
    FakeSoundPlayer empty;
    RecordingEffectsController effects(empty, m_audio, &m_media, m_scheduler, m_scheduler,
                                       m_scheduler, m_clock, true, kSounds);
    effects.preview(SoundEffectChoice::sound2);
    run();
    EXPECT_EQ(empty.beeps(), 1);
    EXPECT_TRUE(test::loggedAnywhere("sound fallback beep choice=sound2"));
}

TEST_F(EffectsTest, PreviewAndActionSound) {
    controller().preview(SoundEffectChoice::sound2);
    run();
    controller().playShortcutActionSoundIfNeeded(
        settings(false, SoundEffectChoice::sound1, false, false));
    controller().playShortcutActionSoundIfNeeded(
        settings(true, SoundEffectChoice::sound1, false, false));
    run();
    ASSERT_EQ(m_player.played().size(), 2u);
    EXPECT_EQ(m_player.played()[1].file, kSounds / "Sound1.wav");
    EXPECT_TRUE(test::loggedAnywhere("sound preview choice=sound2"));
    EXPECT_TRUE(test::loggedAnywhere("shortcut action sound requested choice=sound1"));
}

// A sound asked for while the one before has not reached the server yet takes its place: the
// earlier one is never heard after it.
TEST_F(EffectsTest, ASoundNotYetPlayedGivesWayToTheNext) {
    controller().preview(SoundEffectChoice::sound2);
    controller().preview(SoundEffectChoice::sound3);
    run();
    ASSERT_EQ(m_player.played().size(), 1u);
    EXPECT_EQ(m_player.played()[0].file, kSounds / "Sound3.wav");
    m_scheduler.advance(1);
    EXPECT_FALSE(test::loggedAnywhere("sound not played"));
}

// ---- output mute ----

struct MuteDelayCase {
    const char* name;
    bool playSound;
    SoundEffectChoice choice;
    bool soundMissing;
    double expectedDelay; // seconds after recordingDidStart
};

class MuteDelayTest : public EffectsTest, public ::testing::WithParamInterface<MuteDelayCase> {};

TEST_P(MuteDelayTest, MutesWhenTheStartSoundEnds) {
    const MuteDelayCase& c = GetParam();
    FakeSoundPlayer empty;
    RecordingEffectsController effects(c.soundMissing ? empty : m_player, m_audio, &m_media,
                                       m_scheduler, m_scheduler, m_scheduler, m_clock, true,
                                       kSounds);
    const auto s = settings(c.playSound, c.choice, true, false);
    effects.recordingWillStart(s);
    effects.recordingDidStart(s);
    run();
    if (c.expectedDelay == 0) {
        EXPECT_TRUE(muted());
    } else {
        EXPECT_FALSE(muted());
        EXPECT_NEAR(m_scheduler.nextDueIn(), c.expectedDelay, 1e-9);
        m_scheduler.advance(c.expectedDelay);
        EXPECT_TRUE(muted());
    }
    EXPECT_TRUE(test::loggedAnywhere("Mute while recording using direct output silence"));
    effects.recordingDidFinish(s, false);
    run();
    EXPECT_FALSE(muted());
}

INSTANTIATE_TEST_SUITE_P(
    Delays, MuteDelayTest,
    ::testing::Values(
        MuteDelayCase{"LongSoundWaitsAtMost014", true, SoundEffectChoice::sound1, false, 0.14},
        MuteDelayCase{"ShortSoundWaitsItsLength", true, SoundEffectChoice::sound3, false, 0.1},
        MuteDelayCase{"SoundEndingWithin002MutesAtOnce", true, SoundEffectChoice::sound2, false, 0},
        MuteDelayCase{"SoundsOffMuteAtOnce", false, SoundEffectChoice::sound1, false, 0},
        MuteDelayCase{"TheBeepCountsAs015", true, SoundEffectChoice::sound1, true, 0.14}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(EffectsTest, AnOutputAlreadyMutedIsNeitherChangedNorRestored) {
    m_audio.setMuteFromOutside("speaker", true);
    const auto s = settings(false, SoundEffectChoice::sound1, true, false);
    controller().recordingWillStart(s);
    controller().recordingDidStart(s);
    run();
    EXPECT_FALSE(controller().hasPreparedMute());
    controller().recordingDidFinish(s, false);
    run();
    EXPECT_TRUE(muted());
    EXPECT_TRUE(m_audio.muteWrites().empty());
}

TEST_F(EffectsTest, AMuteChangedFromOutsideIsLeftAlone) {
    const auto s = settings(false, SoundEffectChoice::sound1, true, false);
    controller().recordingWillStart(s);
    controller().recordingDidStart(s);
    run();
    ASSERT_TRUE(muted());
    m_audio.setMuteFromOutside("speaker", false); // the user unmutes during the recording
    controller().recordingDidFinish(s, false);
    run();
    EXPECT_FALSE(muted());
    EXPECT_EQ(m_audio.muteWrites().size(), 1u); // only our mute, no restore write
    EXPECT_TRUE(
        test::loggedAnywhere("Mute while recording restore skipped: mute changed externally"));
}

TEST_F(EffectsTest, CancellingBeforeTheDelayedMuteLeavesTheOutputAlone) {
    const auto s = settings(true, SoundEffectChoice::sound1, true, false);
    controller().recordingWillStart(s);
    controller().recordingDidStart(s);
    run();
    ASSERT_TRUE(controller().isMutePending());
    controller().recordingDidFinish(s, true);
    m_scheduler.advance(1);
    EXPECT_FALSE(muted());
    EXPECT_TRUE(m_audio.muteWrites().empty());
}

TEST_F(EffectsTest, ARefusedMuteIsLoggedAndNothingIsRestored) {
    m_audio.setRefuseMuteWrites(true);
    const auto s = settings(false, SoundEffectChoice::sound1, true, false);
    controller().recordingWillStart(s);
    controller().recordingDidStart(s);
    run();
    EXPECT_TRUE(
        test::loggedAnywhere("Mute while recording failed: target output rejected mute writes"));
    m_audio.setRefuseMuteWrites(false);
    controller().recordingDidFinish(s, false);
    run();
    EXPECT_TRUE(m_audio.muteWrites().empty());
}

TEST_F(EffectsTest, NoDefaultOutputPreparesNothing) {
    m_audio.setDefaultSink("");
    const auto s = settings(false, SoundEffectChoice::sound1, true, false);
    controller().recordingWillStart(s);
    controller().recordingDidStart(s);
    run();
    EXPECT_FALSE(controller().hasPreparedMute());
}

// ---- media ----

TEST_F(EffectsTest, PausesOnlyPlayingPlayersAndResumesOnlyThose) {
    m_media.addPlayer(":1.10", PlaybackStatus::playing);
    m_media.addPlayer(":1.11", PlaybackStatus::paused);
    m_media.addPlayer(":1.12", PlaybackStatus::unknown); // did not answer
    const auto s = settings(false, SoundEffectChoice::sound1, false, true);
    controller().recordingWillStart(s);
    run();
    EXPECT_EQ(m_media.status(":1.10"), PlaybackStatus::paused);
    EXPECT_TRUE(controller().shouldResumePausedMedia());
    EXPECT_TRUE(
        test::loggedAnywhere("media pause requested result=media_remote shouldResume=true"));
    controller().recordingDidFinish(s, false);
    run();
    EXPECT_EQ(m_media.commands(), (std::vector<std::string>{"pause :1.10", "play :1.10"}));
    EXPECT_EQ(m_media.status(":1.11"), PlaybackStatus::paused);
    EXPECT_TRUE(test::loggedAnywhere("media resume requested result=media_remote"));
    // Resumed once only.
    controller().recordingDidFinish(s, false);
    run();
    EXPECT_EQ(m_media.commands().size(), 2u);
}

struct MediaCase {
    const char* name;
    bool direct;
    bool pauseSetting;
    std::vector<std::pair<std::string, PlaybackStatus>> players;
    bool reachable;
    std::string pauseResult; // "" when no pause was attempted
    bool shouldResume;
};

class MediaPauseTest : public EffectsTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(MediaPauseTest, DecidesWhatToResume) {
    const MediaCase& c = GetParam();
    for (const auto& [id, status] : c.players)
        m_media.addPlayer(id, status);
    m_media.setRefuses("refuser", true);
    m_media.setReachable(c.reachable);
    const auto s = settings(false, SoundEffectChoice::sound1, false, c.pauseSetting);
    controller(c.direct).recordingWillStart(s);
    run();
    if (c.pauseResult.empty()) {
        EXPECT_FALSE(test::loggedAnywhere("media pause requested"));
    } else {
        EXPECT_TRUE(test::loggedAnywhere("media pause requested result=" + c.pauseResult));
    }
    EXPECT_EQ(controller().shouldResumePausedMedia(), c.shouldResume);
    EXPECT_TRUE(test::loggedAnywhere(std::string("sandbox=") + (c.direct ? "false" : "true")));
    controller().recordingDidFinish(s, false);
    run();
    if (!c.shouldResume) {
        EXPECT_FALSE(test::loggedAnywhere("media resume requested"));
    }
}

using P = PlaybackStatus;
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaPauseTest,
    ::testing::Values(
        MediaCase{"StoreBuildNeverPauses", false, true, {{"a", P::playing}}, true, "", false},
        MediaCase{"SettingOff", true, false, {{"a", P::playing}}, true, "", false},
        MediaCase{"NothingPlaying",
                  true,
                  true,
                  {{"a", P::paused}, {"b", P::stopped}},
                  true,
                  "not_playing",
                  false},
        MediaCase{"NoPlayers", true, true, {}, true, "not_playing", false},
        MediaCase{"UnknownStateIsNotTouched",
                  true,
                  true,
                  {{"a", P::unknown}},
                  true,
                  "not_playing",
                  false},
        MediaCase{"NoSessionBus", true, true, {{"a", P::playing}}, false, "unavailable", false},
        MediaCase{
            "PlayerRefuses", true, true, {{"refuser", P::playing}}, true, "unavailable", false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(EffectsTest, MediaPlayingAgainAtTheEndIsLeftPlaying) {
    m_media.addPlayer("a", PlaybackStatus::playing);
    const auto s = settings(false, SoundEffectChoice::sound1, false, true);
    controller().recordingWillStart(s);
    run();
    m_media.setStatus("a", PlaybackStatus::playing); // the user pressed play meanwhile
    controller().recordingDidFinish(s, false);
    run();
    EXPECT_EQ(m_media.commands(), std::vector<std::string>{"pause a"});
    EXPECT_TRUE(test::loggedAnywhere("media resume requested result=already_playing"));
}

// A run that starts while the previous one was never finished must not leave the output muted
// or the paused player paused for good.
TEST_F(EffectsTest, ANewRunFinishesTheUnfinishedOneFirst) {
    m_media.addPlayer("a", PlaybackStatus::playing);
    const auto s = settings(false, SoundEffectChoice::sound1, true, true);
    controller().recordingWillStart(s);
    controller().recordingDidStart(s);
    run();
    ASSERT_TRUE(muted());
    ASSERT_EQ(m_media.status("a"), PlaybackStatus::paused);

    controller().recordingWillStart(s); // no recordingDidFinish in between
    run();
    // The old run was undone, and the new one paused the player again.
    EXPECT_EQ(m_media.commands(), (std::vector<std::string>{"pause a", "play a", "pause a"}));
    EXPECT_FALSE(muted());
    controller().recordingDidStart(s);
    run();
    EXPECT_TRUE(muted());
    controller().recordingDidFinish(s, false);
    run();
    EXPECT_FALSE(muted());
    EXPECT_EQ(m_media.status("a"), PlaybackStatus::playing);
}

// ---- a sound server or player that hangs ----

// The workers never get to the calls (each is stuck in an earlier one): nothing on the main
// thread waits for them, the start sound is given up at its deadline and reported, and when
// the workers come back to life nothing is played late and whatever was changed is undone.
TEST_F(EffectsTest, NothingWaitsOnAHungSoundServerOrPlayer) {
    ManualClock workerClock;
    ManualScheduler hung(workerClock);
    RecordingEffectsController effects(m_player, m_audio, &m_media, m_scheduler, hung, hung,
                                       m_clock, true, kSounds);
    m_media.addPlayer("a", PlaybackStatus::playing);
    const auto s = settings(true, SoundEffectChoice::sound3, true, true);
    const double startedAt = m_clock.uptime();
    effects.recordingWillStart(s);
    effects.recordingDidStart(s);
    m_scheduler.runPending();
    // Each call came back without asking the server or the players.
    EXPECT_EQ(m_player.playCalls(), 0);
    EXPECT_TRUE(m_media.commands().empty());
    EXPECT_TRUE(m_audio.muteWrites().empty());
    EXPECT_EQ(hung.pendingCount(), 3u); // the pause, the sound, the mute's preparation
    // Until the server answers, the sound counts as playing from when it was asked for.
    EXPECT_DOUBLE_EQ(effects.startSoundEndUptime(), startedAt + 0.1);

    // The deadline tells that the sound did not play.
    EXPECT_FALSE(test::loggedAnywhere("sound not played"));
    m_scheduler.advance(RecordingEffectsController::kSoundDeadline);
    EXPECT_TRUE(test::loggedAnywhere("sound not played choice=sound3 reason=timeout"));
    // The next sound tries again: a notice, which the running app keeps off stderr.
    EXPECT_EQ(test::loggedLevels("sound not played"), std::vector{LogLevel::Notice});
    EXPECT_EQ(effects.startSoundEndUptime(), 0);

    effects.recordingDidFinish(s, false);
    EXPECT_EQ(m_player.playCalls(), 0);
    // Alive again: the sound given up never plays, the mute prepared for a finished run is
    // never applied, and the paused player is resumed.
    hung.runPending();
    m_scheduler.runPending();
    EXPECT_EQ(m_player.playCalls(), 0);
    EXPECT_FALSE(muted());
    EXPECT_TRUE(m_audio.muteWrites().empty());
    EXPECT_EQ(m_media.commands(), (std::vector<std::string>{"pause a", "play a"}));
    EXPECT_EQ(m_media.status("a"), PlaybackStatus::playing);
}

// The server does not take the sound within the deadline the call carries: reported, and the
// output is muted at once since no sound plays.
TEST_F(EffectsTest, ASoundTheServerDidNotTakeIsReportedAndTheMuteWaitsForNothing) {
    m_player.setTimesOut(true);
    const auto s = settings(true, SoundEffectChoice::sound1, true, false);
    controller().recordingWillStart(s);
    controller().recordingDidStart(s);
    run();
    EXPECT_EQ(m_player.playCalls(), 1);
    EXPECT_TRUE(test::loggedAnywhere("sound not played choice=sound1 reason=timeout"));
    EXPECT_EQ(test::loggedLevels("sound not played"), std::vector{LogLevel::Notice});
    EXPECT_EQ(controller().startSoundEndUptime(), 0);
    EXPECT_TRUE(muted());
    EXPECT_FALSE(controller().isMutePending());
    controller().recordingDidFinish(s, false);
    run();
    EXPECT_FALSE(muted());
}

// A mute prepared late still waits for the start sound at most 0.14 s after the recording
// started, not after the answer.
TEST_F(EffectsTest, TheMuteWaitCountsFromTheRecordingsStart) {
    ManualClock workerClock;
    ManualScheduler worker(workerClock);
    RecordingEffectsController effects(m_player, m_audio, &m_media, m_scheduler, worker, worker,
                                       m_clock, true, kSounds);
    const auto s = settings(true, SoundEffectChoice::sound1, true, false);
    effects.recordingWillStart(s);
    worker.runPending(); // the sound plays
    m_scheduler.runPending();
    effects.recordingDidStart(s);
    m_clock.advance(0.1); // the server takes 0.1 s to answer
    worker.runPending();
    m_scheduler.runPending();
    ASSERT_TRUE(effects.isMutePending());
    EXPECT_NEAR(m_scheduler.nextDueIn(), 0.04, 1e-9);
    m_scheduler.advance(0.04);
    worker.runPending();
    EXPECT_TRUE(muted());
}

} // namespace
