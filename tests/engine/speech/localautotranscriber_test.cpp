// The recogniser choice and its fallbacks, with scripted engines.
#include "core/manualscheduler.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/fakespeechengine.h"
#include "engine/speech/localautotranscriber.h"
#include "engine/speech/transcribertestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

namespace tavren {
namespace {

namespace fs = std::filesystem;
using test::FakeSpeechEngine;

constexpr auto kWhisperModel = DictationModelKind::whisperTiny;
constexpr auto kParakeetModel = DictationModelKind::parakeetV3;

const Error kParakeetFailure =
    Error::make("SpeechModelError", "recognitionFailed", "Parakeet broke.");
const Error kWhisperFailure = Error::make("SpeechModelError", "loadFailed", "Whisper broke.");

enum class ParakeetOutcome { notInstalled, text, blank, loadFails, recognitionFails };

struct FallbackCase {
    const char* name;
    DictationModelKind requested;
    bool whisperShipped;
    ParakeetOutcome parakeet;
    std::string expectedText; // when expectedCode is empty
    std::string expectedCode;
    std::vector<std::string> expectedLog; // after the "transcription requested ..." line
};

class FallbackTableTest : public ::testing::TestWithParam<FallbackCase> {
protected:
    void SetUp() override { LogRing::shared().clear(); }
    test::ModelTree tree;
};

TEST_P(FallbackTableTest, followsTheTable) {
    const FallbackCase& c = GetParam();
    if (c.whisperShipped)
        tree.shipWhisper();
    if (c.parakeet != ParakeetOutcome::notInstalled)
        tree.addParakeet("parakeet-tdt-0.6b-v3");
    auto whisper =
        std::make_shared<FakeSpeechEngine>(FakeSpeechEngine::Script{.text = " whisper text\n"});
    FakeSpeechEngine::Script parakeetScript;
    parakeetScript.text = c.parakeet == ParakeetOutcome::blank ? " \n\t " : "\tparakeet text ";
    if (c.parakeet == ParakeetOutcome::loadFails)
        parakeetScript.loadError = kParakeetFailure;
    if (c.parakeet == ParakeetOutcome::recognitionFails)
        parakeetScript.recognitionError = kParakeetFailure;
    auto parakeet = std::make_shared<FakeSpeechEngine>(parakeetScript);
    LocalAutoTranscriber transcriber({{kWhisperModel, whisper}, {kParakeetModel, parakeet}});
    const fs::path audio = tree.root() / "recording.wav";
    test::writeFile(audio, test::makeWav({48000, 2, 3}, test::tone(0.5, 48000, 2)));

    const auto result = test::transcribeAndWait(transcriber, audio, c.requested);

    if (c.expectedCode.empty()) {
        ASSERT_TRUE(result.ok()) << result.error().code;
        EXPECT_EQ(*result, c.expectedText);
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, c.expectedCode);
    }
    const auto log = test::transcriptionLog(true);
    std::vector<std::string> decisions;
    for (const auto& line : log) {
        if (line.find(" transcription ") != std::string::npos)
            decisions.push_back(line);
    }
    ASSERT_FALSE(decisions.empty());
    const std::string requested =
        c.requested == DictationModelKind::parakeetV3 ? "parakeetV3" : "whisperTiny";
    EXPECT_EQ(decisions.front(),
              "info transcription requested model=" + requested + " audioFile=recording.wav");
    EXPECT_EQ(std::vector<std::string>(decisions.begin() + 1, decisions.end()), c.expectedLog);
    // The check a start makes before recording agrees: yes exactly when the request went on to
    // use a model.
    const bool usedAModel = std::any_of(decisions.begin(), decisions.end(), [](const auto& line) {
        return line.find("transcription using model=") != std::string::npos;
    });
    EXPECT_EQ(transcriber.hasUsableModel(c.requested), usedAModel);
    // A Whisper request never touches Parakeet.
    if (c.requested == DictationModelKind::whisperTiny) {
        EXPECT_EQ(parakeet->loads(), 0);
    }
}

const std::string kUsingWhisperFallback =
    "info transcription using model=whisper_tiny reason=fallback_available";
const std::string kNoModel = "error transcription failed reason=no_available_model";
const std::string kParakeetFailed = "error transcription parakeet failed reason=Parakeet broke.";
const std::string kFallingBack =
    "error transcription falling back from=parakeet_v3 to=whisper_tiny";

INSTANTIATE_TEST_SUITE_P(
    Fallback, FallbackTableTest,
    ::testing::Values(
        FallbackCase{"whisperPresent",
                     DictationModelKind::whisperTiny,
                     true,
                     ParakeetOutcome::text,
                     "whisper text",
                     "",
                     {"info transcription using model=whisper_tiny reason=requested_available"}},
        FallbackCase{"whisperMissingEvenWithParakeet",
                     DictationModelKind::whisperTiny,
                     false,
                     ParakeetOutcome::text,
                     "",
                     "noBundledModel",
                     {"error transcription requested model=whisper_tiny unavailable", kNoModel}},
        FallbackCase{"parakeetAnswers",
                     DictationModelKind::parakeetV3,
                     true,
                     ParakeetOutcome::text,
                     "parakeet text",
                     "",
                     {"info transcription using model=parakeet_v3 reason=requested_available"}},
        FallbackCase{
            "parakeetMissingWhisperPresent",
            DictationModelKind::parakeetV3,
            true,
            ParakeetOutcome::notInstalled,
            "whisper text",
            "",
            {"error transcription requested model=parakeet_v3 unavailable", kUsingWhisperFallback}},
        FallbackCase{"nothingInstalled",
                     DictationModelKind::parakeetV3,
                     false,
                     ParakeetOutcome::notInstalled,
                     "",
                     "noBundledModel",
                     {"error transcription requested model=parakeet_v3 unavailable", kNoModel}},
        FallbackCase{"parakeetRecognitionFails",
                     DictationModelKind::parakeetV3,
                     true,
                     ParakeetOutcome::recognitionFails,
                     "whisper text",
                     "",
                     {"info transcription using model=parakeet_v3 reason=requested_available",
                      kParakeetFailed, kFallingBack, kUsingWhisperFallback}},
        FallbackCase{"parakeetLoadFails",
                     DictationModelKind::parakeetV3,
                     true,
                     ParakeetOutcome::loadFails,
                     "whisper text",
                     "",
                     {"info transcription using model=parakeet_v3 reason=requested_available",
                      kParakeetFailed, kFallingBack, kUsingWhisperFallback}},
        FallbackCase{"parakeetFailsWhisperMissing",
                     DictationModelKind::parakeetV3,
                     false,
                     ParakeetOutcome::recognitionFails,
                     "",
                     "recognitionFailed",
                     {"info transcription using model=parakeet_v3 reason=requested_available",
                      kParakeetFailed}},
        FallbackCase{"parakeetBlankWhisperPresent",
                     DictationModelKind::parakeetV3,
                     true,
                     ParakeetOutcome::blank,
                     "whisper text",
                     "",
                     {"info transcription using model=parakeet_v3 reason=requested_available",
                      kUsingWhisperFallback}},
        FallbackCase{
            "parakeetBlankWhisperMissing",
            DictationModelKind::parakeetV3,
            false,
            ParakeetOutcome::blank,
            "",
            "noBundledModel",
            {"info transcription using model=parakeet_v3 reason=requested_available", kNoModel}}),
    [](const auto& test) { return std::string(test.param.name); });

class LocalAutoTranscriberTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogRing::shared().clear();
        tree.shipWhisper();
        tree.addParakeet("parakeet-tdt-0.6b-v3");
        test::writeFile(audio, test::makeWav({16000, 1, 1}, test::tone(0.5, 16000, 1)));
    }
    test::ModelTree tree;
    fs::path audio = tree.root() / "recording.wav";
    std::shared_ptr<FakeSpeechEngine> whisper =
        std::make_shared<FakeSpeechEngine>(FakeSpeechEngine::Script{.text = ""});
    std::shared_ptr<FakeSpeechEngine> parakeet = std::make_shared<FakeSpeechEngine>();
    LocalAutoTranscriber transcriber{{{kWhisperModel, whisper}, {kParakeetModel, parakeet}}};
};

// prepare() loads what a request would use, and a run cancelled afterwards keeps it loaded.
TEST(LocalAutoTranscriberPrepare, loadsTheRecogniserARequestWouldUse) {
    struct Case {
        const char* name;
        DictationModelKind requested;
        bool whisperShipped;
        bool parakeetInstalled;
        int whisperLoads;
        int parakeetLoads;
    } const cases[] = {
        {"whisper", DictationModelKind::whisperTiny, true, true, 1, 0},
        {"parakeet", DictationModelKind::parakeetV3, true, true, 0, 1},
        {"parakeet missing, whisper instead", DictationModelKind::parakeetV3, true, false, 1, 0},
        {"nothing installed", DictationModelKind::parakeetV3, false, false, 0, 0},
        {"whisper missing", DictationModelKind::whisperTiny, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        test::ModelTree tree;
        if (c.whisperShipped)
            tree.shipWhisper();
        if (c.parakeetInstalled)
            tree.addParakeet("parakeet-tdt-0.6b-v3");
        auto whisper = std::make_shared<FakeSpeechEngine>();
        auto parakeet = std::make_shared<FakeSpeechEngine>();
        LocalAutoTranscriber transcriber({{kWhisperModel, whisper}, {kParakeetModel, parakeet}});

        transcriber.prepare(c.requested);
        std::stop_source cancelled;
        cancelled.request_stop();
        // Requests run in order: this one waits for the load, then ends as cancelled.
        const auto result = test::transcribeAndWait(transcriber, tree.root() / "none.wav",
                                                    c.requested, cancelled.get_token());
        EXPECT_TRUE(!result.ok() && result.error().isCancellation()) << c.name;
        EXPECT_EQ(whisper->loads(), c.whisperLoads) << c.name;
        EXPECT_EQ(parakeet->loads(), c.parakeetLoads) << c.name;
        EXPECT_EQ(transcriber.transcriber(kWhisperModel).isLoaded(), c.whisperLoads == 1) << c.name;
        EXPECT_EQ(transcriber.transcriber(kParakeetModel).isLoaded(), c.parakeetLoads == 1)
            << c.name;
    }
}

// A load that fails where the request would fail too is reported at once, with the error the
// request would give, naming the model that did not load (the shipped one when it failed after
// the requested one); one the request would fall back from is not, and the fallback is loaded.
TEST(LocalAutoTranscriberPrepare, reportsAFailedLoadTheRequestWouldNotGetPast) {
    struct Case {
        const char* name;
        DictationModelKind requested;
        bool whisperShipped;
        bool whisperFails;
        bool parakeetFails;
        std::optional<std::string> reported; // the error's code and model
    } const cases[] = {
        {"whisper loads", kWhisperModel, true, false, false, std::nullopt},
        {"whisper fails", kWhisperModel, true, true, false, "loadFailed whisperTiny"},
        {"parakeet fails, whisper instead", kParakeetModel, true, false, true, std::nullopt},
        {"parakeet fails, no whisper", kParakeetModel, false, false, true,
         "recognitionFailed parakeetV3"},
        {"both fail", kParakeetModel, true, true, true, "loadFailed whisperTiny"},
    };
    const auto described = [](const Error& error) {
        return error.code + " " +
               (error.model ? std::string(rawValue(*error.model)) : std::string("none"));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ModelTree tree;
        if (c.whisperShipped)
            tree.shipWhisper();
        tree.addParakeet("parakeet-tdt-0.6b-v3");
        auto whisper = std::make_shared<FakeSpeechEngine>(
            c.whisperFails ? FakeSpeechEngine::Script{.loadError = kWhisperFailure}
                           : FakeSpeechEngine::Script{});
        auto parakeet = std::make_shared<FakeSpeechEngine>(
            c.parakeetFails ? FakeSpeechEngine::Script{.loadError = kParakeetFailure}
                            : FakeSpeechEngine::Script{});
        LocalAutoTranscriber transcriber({{kWhisperModel, whisper}, {kParakeetModel, parakeet}});
        ManualClock clock;
        ManualScheduler queue(clock);
        std::vector<std::string> reports;
        transcriber.prepare(c.requested, &queue, [&reports, &described](const Error& error) {
            reports.push_back(described(error));
        });
        // Requests run in order: this one waits for the prepare, then fails as it said.
        const fs::path audio = tree.root() / "recording.wav";
        test::writeFile(audio, test::makeWav({16000, 1, 1}, test::tone(0.5, 16000, 1)));
        const auto result = test::transcribeAndWait(transcriber, audio, c.requested);
        queue.runAll();
        EXPECT_EQ(reports,
                  c.reported ? std::vector<std::string>{*c.reported} : std::vector<std::string>{});
        EXPECT_EQ(result.ok() ? std::optional<std::string>() : described(result.error()),
                  c.reported);
        if (c.requested == kParakeetModel && c.parakeetFails && c.whisperShipped &&
            !c.whisperFails) {
            EXPECT_TRUE(transcriber.transcriber(kWhisperModel).isLoaded());
        }
    }
}

TEST_F(LocalAutoTranscriberTest, prepareReturnsWhileTheModelLoadsAndTheRequestUsesIt) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> loading;
    whisper->setScript({.text = "hello", .onLoad = [&loading, released] {
                            loading.set_value();
                            released.wait();
                        }});
    transcriber.prepare(DictationModelKind::whisperTiny); // returns with the load blocked
    loading.get_future().wait();
    EXPECT_FALSE(transcriber.transcriber(kWhisperModel).isLoaded());
    release.set_value();
    whisper->setScript({.text = "hello"});
    EXPECT_EQ(
        test::transcribeAndWait(transcriber, audio, DictationModelKind::whisperTiny).valueOr(""),
        "hello");
    EXPECT_EQ(whisper->loads(), 1);
    EXPECT_EQ(whisper->recognitions(), 1);
}

// Samples made while recording go to the recogniser as they are, for the requested model and for
// the fallback alike: the file is not read (here it does not even exist).
TEST_F(LocalAutoTranscriberTest, samplesMadeWhileRecordingAreRecognisedWithoutReadingTheFile) {
    const auto samples = std::make_shared<const std::vector<float>>(
        std::vector<float>{0.25f, -0.5f, 0.125f, 0.0f, 0.75f});
    whisper->setScript({.text = " whisper "});
    parakeet->setScript({.text = " "}); // blank: falls back to Whisper
    for (const DictationModelKind model :
         {DictationModelKind::whisperTiny, DictationModelKind::parakeetV3}) {
        LogRing::shared().clear();
        const auto text =
            test::transcribeAndWait(transcriber, tree.root() / "gone.wav", model, {}, samples);
        ASSERT_TRUE(text.ok()) << text.error().code;
        EXPECT_EQ(*text, "whisper");
        EXPECT_EQ(whisper->lastSamples(), *samples);
        if (model == DictationModelKind::parakeetV3) {
            EXPECT_EQ(parakeet->lastSamples(), *samples);
        }
        const auto log = test::transcriptionLog();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.find("recognition timings samples=5 ") != std::string::npos &&
                   line.find(" source=capture") != std::string::npos;
        }));
    }
}

// The warm-up after the load runs once, and a request made meanwhile ends it instead of waiting.
TEST_F(LocalAutoTranscriberTest, prepareWarmsUpOnceAndARequestStopsTheWarmUp) {
    std::promise<void> warming;
    whisper->setScript({.text = "hello", .onWarmUp = [&warming](std::stop_token stop) {
                            warming.set_value();
                            std::mutex mutex;
                            std::condition_variable_any stopped;
                            std::unique_lock lock(mutex);
                            stopped.wait(lock, stop, [] { return false; });
                        }});
    transcriber.prepare(DictationModelKind::whisperTiny);
    transcriber.prepare(DictationModelKind::whisperTiny);
    warming.get_future().wait();
    EXPECT_EQ(
        test::transcribeAndWait(transcriber, audio, DictationModelKind::whisperTiny).valueOr(""),
        "hello");
    // A run has warmed the model: later recordings do not warm it again.
    transcriber.prepare(DictationModelKind::whisperTiny);
    EXPECT_EQ(
        test::transcribeAndWait(transcriber, audio, DictationModelKind::whisperTiny).valueOr(""),
        "hello");
    EXPECT_EQ(whisper->warmUps(), 1);
    EXPECT_EQ(whisper->loads(), 1);
}

// Quitting while the loaded model warms up ends the warm-up: the transcriber's destruction does
// not wait for it to run its course. The fake warm-up runs until it is stopped, or gives up after
// far longer than a destruction may take, noting which it was.
TEST(LocalAutoTranscriberQuit, destructionStopsAWarmUpInProgress) {
    for (const auto model : {DictationModelKind::whisperTiny, DictationModelKind::parakeetV3}) {
        SCOPED_TRACE(model == DictationModelKind::whisperTiny ? "whisper" : "parakeet");
        test::ModelTree tree;
        tree.shipWhisper();
        tree.addParakeet("parakeet-tdt-0.6b-v3");
        std::promise<void> warming;
        std::atomic<bool> stopped{false};
        const FakeSpeechEngine::Script script{
            .onWarmUp = [&warming, &stopped](std::stop_token stop) {
                warming.set_value();
                std::mutex mutex;
                std::condition_variable_any wake;
                std::unique_lock lock(mutex);
                wake.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; });
                stopped = stop.stop_requested();
            }};
        auto whisper = std::make_shared<FakeSpeechEngine>(script);
        auto parakeet = std::make_shared<FakeSpeechEngine>(script);
        {
            LocalAutoTranscriber transcriber(
                {{kWhisperModel, whisper}, {kParakeetModel, parakeet}});
            transcriber.prepare(model);
            warming.get_future().wait();
        }
        EXPECT_TRUE(stopped);
        EXPECT_EQ(whisper->warmUps() + parakeet->warmUps(), 1);
    }
}

TEST_F(LocalAutoTranscriberTest, whisperEmptyTextIsReturnedUnchanged) {
    parakeet->setScript({.text = "   "});
    const auto result = test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, "");
    EXPECT_EQ(whisper->recognitions(), 1);
}

TEST_F(LocalAutoTranscriberTest, whisperErrorNeverFallsBackToParakeet) {
    whisper->setScript({.loadError = kWhisperFailure});
    const auto result =
        test::transcribeAndWait(transcriber, audio, DictationModelKind::whisperTiny);
    ASSERT_FALSE(result.ok());
    Error named = kWhisperFailure;
    named.model = kWhisperModel;
    EXPECT_EQ(result.error(), named);
    EXPECT_EQ(parakeet->loads(), 0);
    // Nothing was stored: the next request loads again.
    whisper->setScript({.text = "ok"});
    EXPECT_EQ(
        test::transcribeAndWait(transcriber, audio, DictationModelKind::whisperTiny).valueOr(""),
        "ok");
    EXPECT_EQ(whisper->loads(), 2);
}

TEST_F(LocalAutoTranscriberTest, cancelledBeforeStartLogsNothing) {
    std::stop_source stop;
    stop.request_stop();
    const auto result = test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3,
                                                stop.get_token());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_TRUE(test::transcriptionLog().empty());
    EXPECT_EQ(parakeet->loads(), 0);
}

TEST_F(LocalAutoTranscriberTest, cancelledWhileParakeetLoadsRunsNoWhisper) {
    std::stop_source stop;
    parakeet->setScript({.onLoad = [&stop] { stop.request_stop(); }});
    const auto result = test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3,
                                                stop.get_token());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(whisper->loads(), 0);
    EXPECT_EQ(parakeet->recognitions(), 0);
    for (const auto& line : test::transcriptionLog())
        EXPECT_EQ(line.find("failed"), std::string::npos) << line;
}

TEST_F(LocalAutoTranscriberTest, cancelledDuringRecognitionIsPassedOnWithoutFallback) {
    std::stop_source stop;
    parakeet->setScript({.onRecognize = [&stop] { stop.request_stop(); }});
    const auto result = test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3,
                                                stop.get_token());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(whisper->recognitions(), 0);
}

TEST_F(LocalAutoTranscriberTest, loadsOnceThenUnloadsAndReloads) {
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(
            test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3).ok());
    EXPECT_EQ(parakeet->loads(), 1);
    EXPECT_EQ(parakeet->recognitions(), 2);
    EXPECT_EQ(parakeet->loadedFiles().front(), tree.dataModels() / "Parakeet" /
                                                   "parakeet-tdt-0.6b-v3" /
                                                   "ggml-parakeet-tdt-0.6b-v3-q8_0.bin");

    test::InlineScheduler queue;
    std::promise<void> unloaded;
    transcriber.unload(DictationModelKind::parakeetV3, queue, [&] { unloaded.set_value(); });
    unloaded.get_future().wait();
    EXPECT_TRUE(test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3).ok());
    EXPECT_EQ(parakeet->loads(), 2);

    const auto log = test::transcriptionLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "loading parakeet model"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "loading parakeet model completed path=parakeet-tdt-0.6b-v3"),
              2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "unloading parakeet model loaded=true"), 1);
}

TEST_F(LocalAutoTranscriberTest, unloadBeforeAnyLoadAndForWhisper) {
    test::InlineScheduler queue;
    std::promise<void> first;
    std::promise<void> second;
    transcriber.unload(DictationModelKind::whisperTiny, queue, [&] { first.set_value(); });
    transcriber.unload(DictationModelKind::parakeetV3, queue, [&] { second.set_value(); });
    first.get_future().wait();
    second.get_future().wait();
    EXPECT_EQ(test::transcriptionLog(),
              std::vector<std::string>{"unloading parakeet model loaded=false"});
    EXPECT_TRUE(test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3).ok());
    EXPECT_EQ(parakeet->loads(), 1);
}

TEST_F(LocalAutoTranscriberTest, modelRemovedWhileLoadedIsNotUsed) {
    ASSERT_TRUE(test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3).ok());
    fs::remove_all(tree.dataModels() / "Parakeet");
    whisper->setScript({.text = "from whisper"});
    EXPECT_EQ(
        test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3).valueOr(""),
        "from whisper");
    EXPECT_EQ(parakeet->recognitions(), 1);
}

// A model file replaced while its model is loaded (the Models page calls the new one Ready) is
// loaded again at the next use, whichever way it was replaced; one left alone is not.
TEST(LocalAutoTranscriberReload, aModelFileReplacedWhileLoadedIsLoadedAgain) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        std::function<void(const fs::path& file, const Bytes& model)> change;
        int loads; // after the second run
    };
    const Case cases[] = {
        {"left alone", [](const fs::path&, const Bytes&) {}, 1},
        {"a copy renamed into place, with the same size and time",
         [](const fs::path& file, const Bytes& model) {
             const fs::path copy = file.string() + ".new";
             test::writeFile(copy, model);
             fs::last_write_time(copy, fs::last_write_time(file));
             fs::rename(copy, file);
         },
         2},
        {"written over in place",
         [](const fs::path& file, const Bytes& model) {
             const auto before = fs::last_write_time(file);
             test::writeFile(file, model);
             fs::last_write_time(file, before + std::chrono::seconds(1));
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const DictationModelKind model : {kWhisperModel, kParakeetModel}) {
            SCOPED_TRACE(model == kWhisperModel ? "whisper" : "parakeet");
            test::ModelTree tree;
            tree.shipWhisper();
            const fs::path parakeetFolder = tree.addParakeet("parakeet-tdt-0.6b-v3");
            const fs::path file =
                model == kWhisperModel
                    ? tree.resourceModels() / "Whisper" /
                          std::string(BundledModelLocator::kWhisperFolderName) /
                          std::string(BundledModelLocator::kWhisperModelFileName)
                    : parakeetFolder / std::string(BundledModelLocator::kParakeetModelFileName);
            ASSERT_TRUE(fs::exists(file));
            auto whisper = std::make_shared<FakeSpeechEngine>();
            auto parakeet = std::make_shared<FakeSpeechEngine>();
            LocalAutoTranscriber transcriber(
                {{kWhisperModel, whisper}, {kParakeetModel, parakeet}});
            const fs::path audio = tree.root() / "recording.wav";
            test::writeFile(audio, test::makeWav({16000, 1, 1}, test::tone(0.5, 16000, 1)));
            const FakeSpeechEngine& engine = model == kWhisperModel ? *whisper : *parakeet;

            ASSERT_TRUE(test::transcribeAndWait(transcriber, audio, model).ok());
            c.change(file, test::modelFileBytes(model));
            transcriber.prepare(model); // the loads wait in the queue of requests
            ASSERT_TRUE(test::transcribeAndWait(transcriber, audio, model).ok());
            EXPECT_EQ(engine.loads(), c.loads);
            EXPECT_EQ(engine.recognitions(), 2);
            EXPECT_TRUE(transcriber.transcriber(model).isLoaded());
        }
    }
}

TEST_F(LocalAutoTranscriberTest, unreadableRecordingReportsTheFileError) {
    test::writeFile(audio, {'n', 'o', 'p', 'e'});
    const auto result =
        test::transcribeAndWait(transcriber, audio, DictationModelKind::whisperTiny);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().typeName, "AudioFileError");
}

// The check a start makes before recording reads the model files' headers: a damaged file is
// refused there, not after the whole utterance was recorded.
TEST(LocalAutoTranscriberStartCheck, aDamagedModelFileIsNoUsableModel) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> whisper; // the shipped file
        std::optional<fs::path> parakeet;  // the downloaded file, none: not downloaded
        bool whisperUsable;
        bool parakeetUsable;
    };
    const std::vector<std::uint8_t> good = test::modelFileBytes(kWhisperModel);
    const Case cases[] = {
        {"whisper empty", {}, std::nullopt, false, false},
        {"whisper cut in its header",
         {good.begin(), good.begin() + 20},
         std::nullopt,
         false,
         false},
        {"whisper good", good, std::nullopt, true, true},
        // Parakeet requests fall back to Whisper; with both damaged nothing is usable.
        {"whisper empty, parakeet holds whisper's file",
         {},
         test::whisperTestModel(),
         false,
         false},
        {"whisper empty, parakeet good", {}, test::parakeetTestModel(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ModelTree tree;
        const fs::path folder = tree.resourceModels() / "Whisper" /
                                std::string(BundledModelLocator::kWhisperFolderName);
        fs::create_directories(folder);
        test::writeFile(folder / BundledModelLocator::kWhisperModelFileName, c.whisper);
        if (c.parakeet)
            tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName), false,
                             *c.parakeet);
        auto engine = std::make_shared<FakeSpeechEngine>(FakeSpeechEngine::Script{});
        LocalAutoTranscriber transcriber({{kWhisperModel, engine}, {kParakeetModel, engine}});
        EXPECT_EQ(transcriber.hasUsableModel(kWhisperModel), c.whisperUsable);
        EXPECT_EQ(transcriber.hasUsableModel(kParakeetModel), c.parakeetUsable);
    }
}

} // namespace
} // namespace tavren
