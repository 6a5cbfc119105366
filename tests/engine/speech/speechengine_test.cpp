// The whisper.cpp engines and the recognisers on generated random-weight models: the text is
// arbitrary, the behaviour around it is what is tested.
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/enginesupport.h"
#include "engine/speech/localautotranscriber.h"
#include "engine/speech/speechengine.h"
#include "engine/speech/transcribertestsupport.h"
#include "engine/speech/wavreader.h"

#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <ggml.h>
#include <gtest/gtest.h>

#include <atomic>

#include <map>
#include <optional>

#include <cctype>
#include <cstring>
#include <fstream>
#include <thread>

namespace tavren {
namespace {

namespace fs = std::filesystem;

bool isTrimmed(const std::string& text) {
    return text.empty() || (!std::isspace(static_cast<unsigned char>(text.front())) &&
                            !std::isspace(static_cast<unsigned char>(text.back())));
}

struct EngineCase {
    const char* name;
    std::shared_ptr<SpeechEngine> (*make)(bool);
    fs::path (*model)();
};

class SpeechEngineTest : public ::testing::TestWithParam<EngineCase> {};

TEST(SpeechThreadCount, LeavesACoreToTheAppFromThreeCpusUp) {
    struct Case {
        int cpus;
        std::optional<int> forced;
        int threads;
    } const cases[] = {
        {1, std::nullopt, 1},
        {2, std::nullopt, 2},
        {3, std::nullopt, 2},
        {8, std::nullopt, 7},
        {0, std::nullopt, 1},
        {8, 3, 3},
        {2, 4, 4},
        {8, 0, 7},
        {8, -2, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(speechThreadCount(c.cpus, c.forced), c.threads)
            << c.cpus << " cpus, forced " << c.forced.value_or(0);
}

TEST(SpeechThreadWaitPlan, RestartsOnceWithShortSpinsUnlessTheUserChose) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Environment environment;
        bool restart;
        std::vector<std::pair<std::string, std::string>> set;
        std::vector<std::string> unset;
    } const cases[] = {
        {"first run",
         {},
         true,
         {{"GOMP_SPINCOUNT", kSpeechThreadSpinCount}, {"TAVREN_SPEECH_WAIT_SET", "1"}},
         {}},
        // The second run hides the setting from the programs it starts.
        {"restarted",
         {{"GOMP_SPINCOUNT", kSpeechThreadSpinCount}, {"TAVREN_SPEECH_WAIT_SET", "1"}},
         false,
         {},
         {"TAVREN_SPEECH_WAIT_SET", "GOMP_SPINCOUNT"}},
        {"user's spin count", {{"GOMP_SPINCOUNT", "50000"}}, false, {}, {}},
        {"user's wait policy", {{"OMP_WAIT_POLICY", "active"}}, false, {}, {}},
        {"empty wait policy", {{"OMP_WAIT_POLICY", ""}}, false, {}, {}},
    };
    for (const Case& c : cases) {
        const SpeechThreadWaitPlan plan = speechThreadWaitPlan([&](const char* name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(plan.restart, c.restart) << c.name;
        EXPECT_EQ(plan.set, c.set) << c.name;
        EXPECT_EQ(plan.unset, c.unset) << c.name;
    }
}

TEST_P(SpeechEngineTest, transcribesSpeechAndClipsOfAnyLength) {
    const auto& c = GetParam();
    auto engine = c.make(true);
    auto recognizer = engine->load(c.model());
    ASSERT_TRUE(recognizer.ok()) << recognizer.error().code;

    test::ModelTree tree;
    const fs::path speech = tree.root() / "speech.wav";
    ASSERT_TRUE(test::speak("the quick brown fox jumps over the lazy dog", speech));
    const auto samples = WavReader::readSpeechSamples(speech);
    ASSERT_TRUE(samples.ok());

    const std::vector<std::vector<float>> inputs = {
        *samples,
        {},                           // nothing recorded
        std::vector<float>(10, 0.1f), // under one 10 ms frame
        test::tone(65.0, 16000, 1),   // longer than one 30 s piece, twice
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.size());
        const auto text = (*recognizer)->transcribe(input, {});
        ASSERT_TRUE(text.ok()) << text.error().code;
    }
}

TEST_P(SpeechEngineTest, stopEndsARunningRecognition) {
    const auto& c = GetParam();
    auto recognizer = c.make(true)->load(c.model());
    ASSERT_TRUE(recognizer.ok());
    // Twenty minutes of audio keeps the engine busy far longer than the stop takes to arrive.
    const auto input = test::tone(1200.0, 16000, 1, 220.0);
    std::stop_source stop;
    Result<std::string> result = std::string();
    std::thread worker([&] { result = (*recognizer)->transcribe(input, stop.get_token()); });
    stop.request_stop();
    worker.join();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancellation());

    // The recogniser stays usable.
    EXPECT_TRUE((*recognizer)->transcribe(test::tone(1.0, 16000, 1), {}).ok());
}

// The engines' encoders are single graphs of thousands of nodes: a stop (a release during the
// warm-up) must end one between nodes, not after the whole graph. A graph of counting nodes,
// computed on a CPU backend made as the engines make theirs, asks for the stop at its third node.
TEST(SpeechEngineComputation, aStopEndsAGraphBetweenItsNodes) {
    struct Case {
        const char* name;
        bool scoped; // computed inside a ComputationStopScope
        bool stops;  // the third node requests the stop
        int nodesRun;
        ggml_status status;
    } const cases[] = {
        {"no stop", true, false, 40, GGML_STATUS_SUCCESS},
        {"stop inside the scope", true, true, 3, GGML_STATUS_ABORTED},
        {"stop outside any scope", false, true, 40, GGML_STATUS_SUCCESS},
    };
    struct Counter {
        std::atomic<int> nodes{0};
        std::stop_source* stopAtThird = nullptr;
    };
    const auto countingNode = [](ggml_tensor* dst, const ggml_tensor* a, int ith, int, void* data) {
        auto& counter = *static_cast<Counter*>(data);
        if (ith == 0 && ++counter.nodes == 3 && counter.stopAtThird != nullptr)
            counter.stopAtThird->request_stop();
        std::memcpy(dst->data, a->data, ggml_nbytes(a));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ggml_backend_t backend = ggml_backend_init_by_type(GGML_BACKEND_DEVICE_TYPE_CPU, nullptr);
        ASSERT_NE(backend, nullptr);
        ggml_init_params params{16 * 1024 * 1024, nullptr, false};
        ggml_context* context = ggml_init(params);
        ASSERT_NE(context, nullptr);
        Counter counter;
        std::stop_source stop;
        if (c.stops)
            counter.stopAtThird = &stop;
        ggml_tensor* node = ggml_new_tensor_1d(context, GGML_TYPE_F32, 16);
        std::memset(node->data, 0, ggml_nbytes(node));
        for (int i = 0; i < 40; ++i)
            node = ggml_map_custom1(context, node, countingNode, 1, &counter);
        ggml_cgraph* graph = ggml_new_graph(context);
        ggml_build_forward_expand(graph, node);

        ggml_status status = GGML_STATUS_FAILED;
        if (c.scoped) {
            const engine_detail::ComputationStopScope scope(stop.get_token());
            status = ggml_backend_graph_compute(backend, graph);
        } else {
            status = ggml_backend_graph_compute(backend, graph);
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(counter.nodes.load(), c.nodesRun);
        ggml_free(context);
        ggml_backend_free(backend);
    }
}

// The engines report a computation we stopped (a warm-up cut short by the transcription it was
// preparing) as an error of theirs ("failed to encode"). Only the stop of the computing thread
// makes it none: such a line stays below Error, so it never reaches stderr.
TEST(SpeechEngineLog, AnErrorOfAStoppedComputationIsNoError) {
    struct Case {
        const char* name;
        bool scoped;
        bool stopped;
        LogLevel level;
    } const cases[] = {
        {"outside any computation", false, false, LogLevel::Error},
        {"computation running", true, false, LogLevel::Error},
        {"computation stopped", true, true, LogLevel::Notice},
    };
    engine_detail::prepareSpeechEngines();
    ggml_log_callback log = nullptr;
    void* userData = nullptr;
    ggml_log_get(&log, &userData);
    ASSERT_NE(log, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        std::stop_source stop;
        if (c.stopped)
            stop.request_stop();
        const std::string line = std::string("whisper_full_with_state: failed to encode ") + c.name;
        if (c.scoped) {
            const engine_detail::ComputationStopScope scope(stop.get_token());
            log(GGML_LOG_LEVEL_ERROR, (line + "\n").c_str(), userData);
        } else {
            log(GGML_LOG_LEVEL_ERROR, (line + "\n").c_str(), userData);
        }
        std::optional<LogLevel> logged;
        for (const LogRecord& record : LogRing::shared().all())
            if (record.message == line)
                logged = record.level;
        EXPECT_EQ(logged, c.level);
    }
}

TEST_P(SpeechEngineTest, unsupportedCpuIsAClearError) {
    const auto& c = GetParam();
    const auto recognizer = c.make(false)->load(c.model());
    ASSERT_FALSE(recognizer.ok());
    EXPECT_EQ(recognizer.error().code, "cpuUnsupported");
    EXPECT_FALSE(recognizer.error().localizedDescription.empty());
}

TEST_P(SpeechEngineTest, damagedFilesAreRefusedBeforeTheEngineSeesThem) {
    const auto& c = GetParam();
    test::ModelTree tree;
    const fs::path damaged = tree.root() / "damaged.bin";
    fs::copy_file(c.model(), damaged);
    fs::resize_file(damaged, fs::file_size(damaged) / 2);
    const auto recognizer = c.make(true)->load(damaged);
    ASSERT_FALSE(recognizer.ok());
    EXPECT_EQ(recognizer.error().code, "damagedModel");
}

// At quit a load still reading its model gives up instead of holding the process up: the same
// file loads again once loads are allowed.
TEST_P(SpeechEngineTest, anAbandonedLoadFailsAndTheNextLoadWorks) {
    const auto& c = GetParam();
    setSpeechModelLoadsAbandoned(true);
    const auto abandoned = c.make(true)->load(c.model());
    setSpeechModelLoadsAbandoned(false);
    ASSERT_FALSE(abandoned.ok());
    EXPECT_EQ(abandoned.error().code, "loadFailed");
    const auto loaded = c.make(true)->load(c.model());
    ASSERT_TRUE(loaded.ok()) << loaded.error().code;
}

INSTANTIATE_TEST_SUITE_P(
    Engines, SpeechEngineTest,
    ::testing::Values(EngineCase{"whisper", [](bool cpu) { return makeWhisperEngine(cpu); },
                                 test::whisperTestModel},
                      EngineCase{"parakeet", [](bool cpu) { return makeParakeetEngine(cpu); },
                                 test::parakeetTestModel}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SpeechEngineTest, parakeetTestModelProducesText) {
    // The generated model must emit tokens, or the fallback on empty text would hide every
    // Parakeet path behind Whisper in the tests below.
    auto recognizer = makeParakeetEngine(true)->load(test::parakeetTestModel());
    ASSERT_TRUE(recognizer.ok());
    const auto text = (*recognizer)->transcribe(test::tone(3.0, 16000, 1, 300.0), {});
    ASSERT_TRUE(text.ok());
    EXPECT_FALSE(trimmed(*text).empty());
}

TEST(SpeechEngineTest, parakeetDecodesLongRecordingsPieceByPieceIntoOneText) {
    auto recognizer = makeParakeetEngine(true)->load(test::parakeetTestModel());
    ASSERT_TRUE(recognizer.ok());
    const auto shortText = (*recognizer)->transcribe(test::tone(20.0, 16000, 1, 300.0), {});
    // Three pieces of about 22 s: every piece adds its text.
    const auto longText = (*recognizer)->transcribe(test::tone(65.0, 16000, 1, 300.0), {});
    ASSERT_TRUE(shortText.ok());
    ASSERT_TRUE(longText.ok());
    EXPECT_GT(longText->size(), 2 * shortText->size());
}

class RealRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogRing::shared().clear();
        ASSERT_TRUE(test::speak("hello from the test", audio));
    }
    test::ModelTree tree;
    fs::path audio = tree.root() / "speech.wav";
};

TEST_F(RealRecognizerTest, parakeetLoadsOnceAndReloadsAfterUnload) {
    tree.shipWhisper(test::whisperTestModel());
    tree.addParakeet("parakeet-tdt-0.6b-v3", false, test::parakeetTestModel());
    LocalAutoTranscriber transcriber;
    for (int i = 0; i < 2; ++i) {
        const auto text =
            test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3);
        ASSERT_TRUE(text.ok()) << text.error().code;
        EXPECT_FALSE(text->empty());
        EXPECT_TRUE(isTrimmed(*text)) << *text;
    }
    test::InlineScheduler queue;
    std::promise<void> unloaded;
    transcriber.unload(DictationModelKind::parakeetV3, queue, [&] { unloaded.set_value(); });
    unloaded.get_future().wait();
    ASSERT_TRUE(test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3).ok());

    const auto log = test::transcriptionLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "loading parakeet model"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "unloading parakeet model loaded=true"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "loading whisper model"), 0);
}

TEST_F(RealRecognizerTest, whisperAnswersAndStaysLoaded) {
    tree.shipWhisper(test::whisperTestModel());
    LocalAutoTranscriber transcriber;
    for (int i = 0; i < 2; ++i) {
        const auto text =
            test::transcribeAndWait(transcriber, audio, DictationModelKind::whisperTiny);
        ASSERT_TRUE(text.ok()) << text.error().code;
        EXPECT_TRUE(isTrimmed(*text)) << *text;
    }
    const auto log = test::transcriptionLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "loading whisper model"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "loading whisper model completed path=openai_whisper-tiny"),
              1);
}

TEST_F(RealRecognizerTest, damagedParakeetModelFallsBackToWhisper) {
    tree.shipWhisper(test::whisperTestModel());
    // A damaged file counts as no Parakeet model at all, before anything loads, whether its
    // header or its tail is damaged: the request falls back without loading it.
    struct Damage {
        const char* name;
        fs::path source;
        std::uintmax_t keepBytes; // 0: whole file
        bool seenWhenLoading;
    };
    const auto parakeetSize = fs::file_size(test::parakeetTestModel());
    const Damage damages[] = {
        {"headerCut", test::parakeetTestModel(), 40, false},
        {"tailCut", test::parakeetTestModel(), parakeetSize - 64, false},
        {"whisperFileInItsPlace", test::whisperTestModel(), 0, false},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        LogRing::shared().clear();
        const fs::path folder = tree.addParakeet("parakeet-tdt-0.6b-v3", false, damage.source);
        if (damage.keepBytes > 0)
            fs::resize_file(folder / "ggml-parakeet-tdt-0.6b-v3-q8_0.bin", damage.keepBytes);
        LocalAutoTranscriber transcriber;
        const auto text =
            test::transcribeAndWait(transcriber, audio, DictationModelKind::parakeetV3);
        ASSERT_TRUE(text.ok()) << text.error().code;
        const auto log = test::transcriptionLog();
        const auto has = [&log](const char* line) {
            return std::find(log.begin(), log.end(), line) != log.end();
        };
        EXPECT_EQ(has("transcription falling back from=parakeet_v3 to=whisper_tiny"),
                  damage.seenWhenLoading);
        EXPECT_EQ(has("transcription requested model=parakeet_v3 unavailable"),
                  !damage.seenWhenLoading);
        EXPECT_EQ(has("loading parakeet model"), damage.seenWhenLoading);
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "transcription using model=whisper_tiny reason=fallback_available"),
                  log.end());
    }
}

// Another engine's file in Whisper's place, or one whose tail is cut, is no Whisper model: it is
// refused before it loads, with the text that says the model is damaged.
TEST_F(RealRecognizerTest, aDamagedWhisperModelIsRefusedBeforeItLoads) {
    const auto whisperSize = fs::file_size(test::whisperTestModel());
    struct Damage {
        const char* name;
        fs::path source;
        std::uintmax_t keepBytes; // 0: whole file
    };
    const Damage damages[] = {
        {"parakeetFileInItsPlace", test::parakeetTestModel(), 0},
        {"tailCut", test::whisperTestModel(), whisperSize - 64},
        {"headerOnly", test::whisperTestModel(), 256},
    };
    const fs::path file = tree.resourceModels() / "Whisper" / "openai_whisper-tiny" /
                          BundledModelLocator::kWhisperModelFileName;
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        LogRing::shared().clear();
        tree.shipWhisper(damage.source);
        if (damage.keepBytes > 0)
            fs::resize_file(file, damage.keepBytes);
        LocalAutoTranscriber transcriber;
        EXPECT_FALSE(transcriber.hasUsableModel(DictationModelKind::whisperTiny));
        const auto text =
            test::transcribeAndWait(transcriber, audio, DictationModelKind::whisperTiny);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().code, "noBundledModel");
        EXPECT_EQ(text.error().localizedDescription,
                  L10n::localizedString("dictationError.modelDamaged"));
        const auto log = test::transcriptionLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), "loading whisper model"), 0);
    }
}

} // namespace
} // namespace tavren
