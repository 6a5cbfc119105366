// Model selection, download and deletion, in the application model where the rest of the
// application takes part and on the model library alone where it does not: the download runs for
// real against a loopback hub on a worker of its own, the model files live in a temporary data
// folder.
#include "app/appmodelharness.h"
#include "app/models/modelsfixture.h"
#include "core/l10ntable.h"
#include "core/serialexecutor.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/hubdownloader.h"
#include "platform/curl/curlhttpclient.h"
#include "platform/fake/fakeurlopener.h"
#include "support/analyticsproperty.h"
#include "support/loopbackserver.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <type_traits>

namespace tavren::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kParakeet = DictationModelKind::parakeetV3;
constexpr auto kWhisper = DictationModelKind::whisperTiny;
constexpr std::string_view kRequestedKey = "tavren.parakeetDownloadRequested.v1";
constexpr std::string_view kProgressKey = "tavren.parakeetDownloadProgress.v1";

std::string sha256Hex(const std::string& data) {
    return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// A hub that offers the Parakeet file of the pinned revision.
class FakeHub {
public:
    // Whole generated models, so that the files pass the model check once downloaded (the
    // Parakeet one is some 220 kB: the tests below cut and hold its answer part way).
    FakeHub() {
        const auto parakeet = modelFileBytes(DictationModelKind::parakeetV3);
        const auto whisperModel = modelFileBytes(DictationModelKind::whisperTiny);
        body.assign(parakeet.begin(), parakeet.end());
        const HubModelSpec spec = HubModelSpec::of(DictationModelKind::parakeetV3);
        const std::string file = spec.files.at(0);
        server.respond("GET", "/api/models/" + spec.repository + "/tree/" + spec.revision, 200,
                       R"([{"type":"file","path":")" + file + R"(","size":)" +
                           std::to_string(body.size()) + R"(,"lfs":{"oid":")" + sha256Hex(body) +
                           R"(","size":)" + std::to_string(body.size()) + "}}]");
        m_filePath = "/" + spec.repository + "/resolve/" + spec.revision + "/" + file;
        serve();

        const HubModelSpec whisper = HubModelSpec::of(DictationModelKind::whisperTiny);
        whisperBody.assign(whisperModel.begin(), whisperModel.end());
        server.respond(
            "GET", "/api/models/" + whisper.repository + "/tree/" + whisper.revision, 200,
            R"([{"type":"file","path":"README.md","size":3},{"type":"file","path":")" +
                whisper.files.at(0) + R"(","size":)" + std::to_string(whisperBody.size()) +
                R"(,"lfs":{"oid":")" + sha256Hex(whisperBody) + R"(","size":)" +
                std::to_string(whisperBody.size()) + "}}]");
        whisperFilePath =
            "/" + whisper.repository + "/resolve/" + whisper.revision + "/" + whisper.files.at(0);
        server.respond("GET", whisperFilePath, 200, whisperBody);
    }

    // Serves the file with ranges; `cutAfter` > 0 drops the first answer after that many bytes,
    // `hangAfter` > 0 sends that many bytes and then nothing until the server stops.
    void serve(std::size_t cutAfter = 0, std::size_t hangAfter = 0) {
        server.on("GET", m_filePath,
                  [this, cutAfter, hangAfter](const httplib::Request&, httplib::Response& res) {
                      const bool cut = cutAfter > 0 && m_answers++ == 0;
                      res.set_content_provider(
                          body.size(), "application/octet-stream",
                          [this, cut, cutAfter, hangAfter](std::size_t offset, std::size_t length,
                                                           httplib::DataSink& sink) {
                              if (cut && offset >= cutAfter)
                                  return false;
                              if (hangAfter > 0 && offset >= hangAfter) {
                                  server.holdUntilStopped(std::chrono::seconds(20));
                                  return false;
                              }
                              std::size_t n = std::min<std::size_t>(length, 16384);
                              if (cut)
                                  n = std::min(n, cutAfter - offset);
                              if (hangAfter > 0)
                                  n = std::min(n, hangAfter - offset);
                              sink.write(body.data() + offset, n);
                              return true;
                          });
                  });
    }

    std::vector<RecordedRequest> fileRequests() const {
        std::vector<RecordedRequest> out;
        for (const auto& request : server.requests()) {
            if (request.path == m_filePath)
                out.push_back(request);
        }
        return out;
    }

    std::string body;
    std::string whisperBody;
    std::string whisperFilePath;
    LoopbackServer server;

private:
    std::string m_filePath;
    std::atomic<int> m_answers{0};
};

// The library through the whole application model, whose settings keep the selection, whose HUD
// shows the failures and whose coordinator records and unloads; or the library alone.
template <typename Area> class ModelsTest : public ::testing::Test {
protected:
    static constexpr bool kWholeModel = std::is_same_v<Area, AppModelHarness>;

    void SetUp() override {
        ASSERT_TRUE(hub.server.isListening());
        tree.shipWhisper();
        makeModel();
    }

    void TearDown() override {
        hub.server.stop();
        harness.model.reset();
        worker.drain(); // a download stopped at the end still reports to the analytics
    }

    // A model on the shared defaults, as after a relaunch.
    void makeModel(bool withDownloader = true) {
        HubDownloader* const hubDownloader = withDownloader ? &downloader : nullptr;
        Scheduler* const downloads = withDownloader ? &worker : nullptr;
        if constexpr (kWholeModel) {
            harness.model.reset();
            AppModelServices services = harness.services();
            services.modelDownloader = hubDownloader;
            services.modelDownloads = downloads;
            harness.model = std::make_unique<AppModel>(services);
            harness.model->start();
            harness.mainQueue.runPending();
        } else {
            harness.startedLibrary(hubDownloader, downloads);
        }
        harness.analytics.clear();
        QObject::connect(&library(), &ModelLibrary::dictationModelDownloadStatesChanged,
                         [this] { recordState(); });
        states.clear();
    }

    AppModel& model() requires kWholeModel { return *harness.model; }
    ModelLibrary& library() {
        if constexpr (kWholeModel)
            return harness.model->modelLibrary();
        else
            return harness.library();
    }

    void recordState() {
        const auto& all = library().dictationModelDownloadStates();
        const auto found = all.find(kParakeet);
        states.push_back(found == all.end() ? DictationModelDownloadState::idle() : found->second);
        persisted.push_back(harness.defaults.doubleValue(kProgressKey));
    }

    std::optional<DictationModelDownloadState> parakeetState() { return stateOf(kParakeet); }

    std::optional<DictationModelDownloadState> stateOf(DictationModelKind kind) {
        const auto& all = library().dictationModelDownloadStates();
        const auto found = all.find(kind);
        if (found == all.end())
            return std::nullopt;
        return found->second;
    }

    // The download needs nothing of the main thread: once its worker is idle, its reports and
    // its end wait in the main queue.
    void finishDownload() {
        worker.drain();
        harness.mainQueue.runPending();
    }

    fs::path downloadedFolder() const {
        return tree.dataModels() / "Parakeet" / BundledModelLocator::kParakeetFolderName;
    }
    fs::path downloadedFile() const {
        return downloadedFolder() / BundledModelLocator::kParakeetModelFileName;
    }
    fs::path partFile() const {
        return downloadedFolder() /
               (std::string(BundledModelLocator::kParakeetModelFileName) + ".part");
    }
    std::uintmax_t partSize() const {
        std::error_code ec;
        const auto size = fs::file_size(partFile(), ec);
        return ec ? 0 : size;
    }
    // Runs the main queue until the download has written `bytes` into its part.
    void waitForPart(std::uintmax_t bytes) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (partSize() < bytes && std::chrono::steady_clock::now() < limit) {
            harness.mainQueue.waitUntilDue(std::chrono::milliseconds(200));
            harness.mainQueue.runPending();
        }
        ASSERT_EQ(partSize(), bytes);
    }

    std::vector<std::string> eventNames() const { return harness.analytics.names(); }

    ModelTree tree;
    EnglishTable english;
    FakeHub hub;
    CurlHttpClient http;
    HubDownloader downloader{http, {hub.server.baseUrl(), 5, 1}};
    SerialExecutor worker{"model-download"};
    Area harness; // the whole model or the library's fixture
    std::vector<DictationModelDownloadState> states;
    std::vector<std::optional<double>> persisted;
};

using AppModelModelsTest = ModelsTest<AppModelHarness>;
using ModelLibraryTest = ModelsTest<ModelsFixture>;

TEST_F(AppModelModelsTest, ADownloadShowsItsProgressThenSelectsTheModel) {
    model().modelLibrary().downloadDictationModel(kParakeet);
    EXPECT_EQ(parakeetState(), DictationModelDownloadState::downloading(
                                   0, L10n::localizedString("download.preparing")));
    EXPECT_EQ(harness.defaults.boolValue(kRequestedKey), true);
    EXPECT_EQ(eventNames(), std::vector<std::string>{"dictation_model_download_started"});

    finishDownload();
    EXPECT_FALSE(parakeetState());
    EXPECT_TRUE(fs::exists(downloadedFile()));
    EXPECT_EQ(model().settings().settings().dictationModel, kParakeet);
    EXPECT_EQ(harness.storedSettings().dictationModel, kParakeet);
    EXPECT_FALSE(harness.defaults.contains(kRequestedKey));
    EXPECT_FALSE(harness.defaults.contains(kProgressKey));
    EXPECT_EQ(harness.analytics.named("dictation_model_download_completed").size(), 1u);

    // The shown figure only grows, stops at the download share, and was persisted on the way.
    ASSERT_GE(states.size(), 3u);
    double last = 0;
    bool sawFiles = false;
    for (std::size_t i = 0; i + 1 < states.size(); ++i) {
        ASSERT_EQ(states[i].kind, DictationModelDownloadState::Kind::downloading);
        EXPECT_GE(states[i].progress, last);
        last = states[i].progress;
        sawFiles |=
            states[i].message == L10n::formattedString("download.downloadingFiles", {"0", "1"});
    }
    EXPECT_DOUBLE_EQ(last, 0.72);
    EXPECT_TRUE(sawFiles);
    EXPECT_GE(persisted[states.size() - 2].value_or(0), 0.71);
}

TEST_F(AppModelModelsTest, AFailedDownloadWaitsForTheUserAndResumesAfterARelaunch) {
    hub.serve(hub.body.size() / 2); // the first answer breaks off at half the file
    model().modelLibrary().downloadDictationModel(kParakeet);
    finishDownload();
    ASSERT_TRUE(parakeetState());
    EXPECT_EQ(parakeetState()->kind, DictationModelDownloadState::Kind::failed);
    EXPECT_FALSE(parakeetState()->message.empty());
    const auto failed = harness.analytics.named("dictation_model_download_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(property(failed[0], "reason"), AnalyticsValue(std::string("<absent>")));
    EXPECT_EQ(harness.defaults.boolValue(kRequestedKey), true);
    const double saved = harness.defaults.doubleValue(kProgressKey).value_or(0);
    EXPECT_NEAR(saved, 0.36, 0.01);

    // Showing the models page again does not retry behind the user's back.
    model().modelLibrary().resumeDictationModelDownloadIfNeeded(kParakeet);
    EXPECT_EQ(hub.fileRequests().size(), 1u);

    // After a relaunch the page resumes from the saved figure and the saved bytes.
    makeModel();
    model().modelLibrary().resumeDictationModelDownloadIfNeeded(kParakeet);
    ASSERT_TRUE(parakeetState());
    EXPECT_DOUBLE_EQ(parakeetState()->progress, saved);
    finishDownload();
    EXPECT_FALSE(parakeetState());
    EXPECT_EQ(model().settings().settings().dictationModel, kParakeet);
    const auto requests = hub.fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(hub.body.size() / 2) + "-");
    EXPECT_FALSE(harness.defaults.contains(kRequestedKey));
}

TEST_F(AppModelModelsTest, AModelThatFailsTheCheckAfterTheDownloadIsAFailure) {
    model().modelLibrary().downloadDictationModel(kParakeet);
    worker.drain();
    fs::remove(downloadedFile()); // gone before the model looks
    harness.mainQueue.runPending();
    EXPECT_EQ(parakeetState(), DictationModelDownloadState::failed(
                                   L10n::localizedString("download.modelVerificationFailed")));
    const auto failed = harness.analytics.named("dictation_model_download_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(property(failed[0], "reason"), AnalyticsValue(std::string("verification_failed")));
    EXPECT_EQ(harness.defaults.boolValue(kRequestedKey), true);
    EXPECT_EQ(model().settings().settings().dictationModel, kWhisper);
}

TEST_F(AppModelModelsTest, RequestsThatNeedNoDownloadAreSkipped) {
    // A second request while the first runs.
    model().modelLibrary().downloadDictationModel(kParakeet);
    model().modelLibrary().downloadDictationModel(kParakeet);
    finishDownload();
    ASSERT_EQ(harness.analytics.named("dictation_model_download_skipped").size(), 1u);
    EXPECT_EQ(property(harness.analytics.named("dictation_model_download_skipped")[0], "reason"),
              AnalyticsValue(std::string("already_downloading")));
    EXPECT_EQ(hub.fileRequests().size(), 1u);

    // The model is there now: a request selects it and downloads nothing.
    AppSettings whisper = model().settings().settings();
    whisper.dictationModel = kWhisper;
    model().settings().setSettings(whisper);
    harness.defaults.setValue(kRequestedKey, true).ok();
    harness.analytics.clear();
    model().modelLibrary().downloadDictationModel(kParakeet);
    EXPECT_EQ(model().settings().settings().dictationModel, kParakeet);
    EXPECT_FALSE(harness.defaults.contains(kRequestedKey));
    const auto skipped = harness.analytics.named("dictation_model_download_skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(property(skipped[0], "reason"), AnalyticsValue(std::string("already_installed")));
    EXPECT_EQ(hub.fileRequests().size(), 1u);
}

TEST_F(ModelLibraryTest, ResumingStartsFromWhatWasSavedOrIsOnDisk) {
    struct Case {
        const char* what;
        std::optional<bool> requested;
        std::optional<double> savedProgress;
        bool emptyFolder;
        bool starts;
        double startsAt;
        bool damagedFile = false; // a finished file that fails the model check
    };
    const Case cases[] = {
        {"nothing asked", std::nullopt, std::nullopt, false, false, 0},
        {"asked before", true, std::nullopt, false, true, 0},
        {"progress saved", std::nullopt, 0.4, false, true, 0.4},
        {"progress above 1", true, 1.7, false, true, 1},
        {"a folder from an earlier try", std::nullopt, std::nullopt, true, true, 0},
        // Damaged is no download cut short: the row offers Delete and Download instead.
        {"a damaged file", std::nullopt, std::nullopt, true, false, 0, true},
        {"a damaged file, asked before", true, std::nullopt, true, true, 0.72, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(downloadedFolder());
        harness.defaults.removeValue(kRequestedKey).ok();
        harness.defaults.removeValue(kProgressKey).ok();
        if (c.requested)
            harness.defaults.setValue(kRequestedKey, *c.requested).ok();
        if (c.savedProgress)
            harness.defaults.setValue(kProgressKey, *c.savedProgress).ok();
        if (c.emptyFolder)
            fs::create_directories(downloadedFolder());
        if (c.damagedFile)
            writeFile(downloadedFile(), modelFileBytes(kWhisper));
        // Without a downloader the download fails at once, after it has started.
        makeModel(false);
        library().resumeDictationModelDownloadIfNeeded(kParakeet);
        EXPECT_EQ(harness.analytics.named("dictation_model_download_started").size(),
                  c.starts ? 1u : 0u);
        if (c.starts) {
            EXPECT_DOUBLE_EQ(parakeetState().value().progress, c.startsAt);
        }
        harness.mainQueue.runPending();
    }
}

// What is there of each model, and what Delete may remove: a downloaded model's folders, of the
// shipped model only a damaged copy in the data folder, never the resources.
TEST_F(AppModelModelsTest, ADamagedModelIsNeitherInstalledNorMissingAndItsOwnCopyCanGo) {
    using Condition = ModelFileCondition;
    const fs::path shipped = tree.resourceModels() / "Whisper" /
                             BundledModelLocator::kWhisperFolderName /
                             BundledModelLocator::kWhisperModelFileName;
    const fs::path inData = ModelLibrary::manualModelFile(kWhisper);
    const std::vector<std::uint8_t> good = modelFileBytes(kWhisper);
    const std::vector<std::uint8_t> empty;
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* shipped; // null: none
        const std::vector<std::uint8_t>* inData;  // null: none
        Condition condition;
        bool deletable;
    };
    const Case cases[] = {
        {"shipped", &good, nullptr, Condition::usable, false},
        {"nowhere", nullptr, nullptr, Condition::missing, false},
        {"empty in the data folder", nullptr, &empty, Condition::damaged, true},
        {"damaged shipped file", &empty, nullptr, Condition::damaged, false},
        {"good copy in the data folder", nullptr, &good, Condition::usable, false},
        {"damaged shipped, good copy", &empty, &good, Condition::usable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tree.resourceModels());
        fs::remove_all(tree.dataModels());
        if (c.shipped) {
            fs::create_directories(shipped.parent_path());
            writeFile(shipped, *c.shipped);
        }
        if (c.inData) {
            fs::create_directories(inData.parent_path());
            writeFile(inData, *c.inData);
        }
        ModelLibrary& models = library();
        EXPECT_EQ(models.dictationModelCondition(kWhisper), c.condition);
        EXPECT_EQ(models.isDictationModelInstalled(kWhisper), c.condition == Condition::usable);
        EXPECT_EQ(models.hasDeletableFiles(kWhisper), c.deletable);
        models.deleteDictationModel(kWhisper);
        EXPECT_EQ(fs::exists(inData), c.inData && !c.deletable);
        EXPECT_EQ(fs::exists(shipped), c.shipped != nullptr);
        EXPECT_EQ(harness.analytics.named("dictation_model_deleted").size(), c.deletable ? 1u : 0u);
        harness.analytics.clear();
    }
}

// A model copied in by hand: while the file grows it is neither ready nor called damaged; once
// its size and time have held still for the settle time a file that still fails is damaged, and
// a whole one is ready at once.
TEST_F(ModelLibraryTest, ACopyInProgressIsBeingWrittenUntilItHoldsStill) {
    using Condition = ModelFileCondition;
    fs::remove_all(tree.resourceModels());
    makeModel(false);
    int announced = 0;
    QObject::connect(&library(), &ModelLibrary::installedModelsChanged, [&] { ++announced; });
    const fs::path file = ModelLibrary::manualModelFile(kWhisper);
    fs::create_directories(file.parent_path());
    const std::vector<std::uint8_t> whole = modelFileBytes(kWhisper);
    constexpr double kSettle = ModelLibrary::kModelFileSettleSeconds;
    struct Step {
        const char* what;
        std::size_t bytes; // what the file holds now; 0: unchanged
        double then;       // seconds that pass after the look
        Condition during;  // right after the look
        Condition after;   // once the time has passed
        int announcements; // of installedModelsChanged while the time passed
    };
    const Step steps[] = {
        {"the header arrives", 60, kSettle - 0.5, Condition::beingWritten, Condition::beingWritten,
         0},
        {"half the file", whole.size() / 2, kSettle - 0.1, Condition::beingWritten,
         Condition::beingWritten, 0},
        {"the copy stalls", 0, 0.2, Condition::beingWritten, Condition::damaged, 1},
        {"it goes on", whole.size() - 1, kSettle + 0.1, Condition::beingWritten, Condition::damaged,
         1},
        {"the copy ends", whole.size(), kSettle + 0.1, Condition::usable, Condition::usable, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.bytes > 0)
            writeFile(file, {whole.begin(), whole.begin() + static_cast<long>(step.bytes)});
        library().refreshDictationModels();
        EXPECT_EQ(library().dictationModelCondition(kWhisper), step.during);
        EXPECT_EQ(library().isDictationModelInstalled(kWhisper), step.during == Condition::usable);
        announced = 0;
        harness.mainQueue.advance(step.then);
        EXPECT_EQ(library().dictationModelCondition(kWhisper), step.after);
        EXPECT_EQ(announced, step.announcements);
    }
    // Nothing is left to watch: no check stays queued.
    EXPECT_EQ(harness.mainQueue.pendingCount(), 0u);
}

// The shipped model's own text says that it comes with Tavren: only of the copy in the
// resources, never of one in the user's data folder.
TEST_F(ModelLibraryTest, ACopyInTheDataFolderIsToldApartFromTheShippedOne) {
    const fs::path inData = ModelLibrary::manualModelFile(kWhisper);
    struct Case {
        const char* name;
        bool shipped;
        bool inData;
        bool expected;
    };
    const Case cases[] = {
        {"shipped only", true, false, false},
        {"in the data folder only", false, true, true},
        {"both: the shipped one is used", true, true, false},
        {"neither", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tree.resourceModels());
        fs::remove_all(tree.dataModels());
        if (c.shipped)
            tree.shipWhisper();
        if (c.inData) {
            fs::create_directories(inData.parent_path());
            writeFile(inData, modelFileBytes(kWhisper));
        }
        EXPECT_EQ(library().isDictationModelInDataFolder(kWhisper), c.expected);
    }
    EXPECT_FALSE(library().isDictationModelInDataFolder(kParakeet));
    tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
    EXPECT_TRUE(library().isDictationModelInDataFolder(kParakeet));
}

TEST_F(AppModelModelsTest, AModelFoundInstalledResolvesAPendingRequest) {
    tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
    harness.defaults.setValue(kRequestedKey, true).ok();
    harness.defaults.setValue(kProgressKey, 0.5).ok();
    model().modelLibrary().resumeDictationModelDownloadIfNeeded(kParakeet);
    EXPECT_EQ(model().settings().settings().dictationModel, kParakeet);
    EXPECT_FALSE(harness.defaults.contains(kRequestedKey));
    EXPECT_FALSE(harness.defaults.contains(kProgressKey));
    EXPECT_TRUE(harness.analytics.named("dictation_model_download_started").empty());
}

TEST_F(ModelLibraryTest, TheShippedWhisperModelIsNeverDownloadedOrDeleted) {
    tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
    harness.defaults.setValue(kRequestedKey, true).ok();
    library().downloadDictationModel(kWhisper);
    library().resumeDictationModelDownloadIfNeeded(kWhisper);
    library().deleteDictationModel(kWhisper);
    harness.mainQueue.runPending();
    EXPECT_TRUE(harness.analytics.events.empty());
    EXPECT_TRUE(library().dictationModelDownloadStates().empty());
    EXPECT_TRUE(harness.defaults.contains(kRequestedKey));
    EXPECT_TRUE(fs::exists(downloadedFile()));
}

TEST_F(AppModelModelsTest, OnlyAnInstalledModelCanBeSelected) {
    model().modelLibrary().useDictationModel(kParakeet);
    EXPECT_EQ(model().settings().settings().dictationModel, kWhisper);
    EXPECT_TRUE(harness.analytics.events.empty());

    tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
    model().modelLibrary().useDictationModel(kParakeet);
    EXPECT_EQ(model().settings().settings().dictationModel, kParakeet);
    EXPECT_EQ(harness.analytics.named("dictation_model_selected").size(), 1u);

    // Removed behind the application's back: the next refresh falls back to Whisper.
    fs::remove_all(downloadedFolder());
    model().modelLibrary().refreshDictationModels();
    EXPECT_EQ(model().settings().settings().dictationModel, kWhisper);
}

TEST_F(AppModelModelsTest, DeletingRemovesTheDownloadedModelUnlessTheMicrophoneRecords) {
    tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
    model().modelLibrary().useDictationModel(kParakeet);
    harness.analytics.clear();

    ASSERT_TRUE(harness.recorder
                    ->start(model().settings().settings(), DictationTriggerMode::toggle, {}, {}, {})
                    .ok());
    model().modelLibrary().deleteDictationModel(kParakeet);
    EXPECT_TRUE(fs::exists(downloadedFile()));
    EXPECT_EQ(model().dictation().phase(), DictationPhase::failed(L10n::localizedString(
                                               "error.stopRecordingBeforeDeletingModel")));
    harness.recorder->cancel();

    model().modelLibrary().deleteDictationModel(kParakeet);
    EXPECT_FALSE(fs::exists(downloadedFolder()));
    EXPECT_EQ(model().settings().settings().dictationModel, kWhisper);
    EXPECT_EQ(harness.analytics.named("dictation_model_deleted").size(), 1u);
    EXPECT_EQ(std::count(harness.coordinatorLog.calls.begin(), harness.coordinatorLog.calls.end(),
                         "transcriber.unload parakeetV3"),
              1);
}

TEST_F(AppModelModelsTest, AShippedParakeetModelIsNotDeleted) {
    const fs::path shipped =
        tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName), true);
    model().modelLibrary().useDictationModel(kParakeet);
    model().modelLibrary().deleteDictationModel(kParakeet);
    EXPECT_TRUE(fs::exists(shipped));
    EXPECT_EQ(model().settings().settings().dictationModel, kParakeet);
    EXPECT_TRUE(harness.analytics.named("dictation_model_deleted").empty());
}

TEST_F(ModelLibraryTest, AFolderThatCannotBeRemovedShowsTheFailure) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root from removing the folder";
    tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
    fs::permissions(downloadedFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    library().deleteDictationModel(kParakeet);
    fs::permissions(downloadedFolder(), fs::perms::owner_all);
    ASSERT_TRUE(parakeetState());
    EXPECT_EQ(parakeetState()->kind, DictationModelDownloadState::Kind::failed);
    EXPECT_EQ(harness.analytics.named("dictation_model_delete_failed").size(), 1u);
}

// Deleting while the download writes into the folder: the download is stopped first and the
// folder removed once it has ended, so nothing is written into a removed folder and no failure
// is reported for a download the user threw away.
TEST_F(AppModelModelsTest, DeletingDuringADownloadStopsItFirst) {
    hub.serve(0, 64 * 1024);
    model().modelLibrary().downloadDictationModel(kParakeet);
    const fs::path part =
        downloadedFolder() / (std::string(BundledModelLocator::kParakeetModelFileName) + ".part");
    const auto partSize = [&] {
        std::error_code ec;
        const auto size = fs::file_size(part, ec);
        return ec ? 0 : size;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The worker reports progress into the main queue after each write it makes.
    while (partSize() < 64 * 1024 && std::chrono::steady_clock::now() < limit) {
        harness.mainQueue.waitUntilDue(std::chrono::milliseconds(200));
        harness.mainQueue.runPending();
    }
    ASSERT_EQ(partSize(), 64u * 1024);

    model().modelLibrary().deleteDictationModel(kParakeet);
    EXPECT_TRUE(fs::exists(downloadedFolder())); // not while the download still writes
    finishDownload();
    EXPECT_FALSE(fs::exists(downloadedFolder()));
    EXPECT_FALSE(parakeetState());
    EXPECT_EQ(harness.analytics.named("dictation_model_deleted").size(), 1u);
    EXPECT_TRUE(harness.analytics.named("dictation_model_download_failed").empty());
    EXPECT_FALSE(harness.defaults.contains(kRequestedKey));
    EXPECT_FALSE(harness.defaults.contains(kProgressKey));

    // The next download starts afresh.
    hub.serve();
    model().modelLibrary().downloadDictationModel(kParakeet);
    finishDownload();
    EXPECT_EQ(model().settings().settings().dictationModel, kParakeet);
}

// A quit while the download writes: the model goes first (asking the download to stop), then its
// worker is joined, as the composition root tears them down. What arrived stays in the ".part"
// file and the next launch asks the hub only for the rest.
TEST_F(AppModelModelsTest, AQuitDuringADownloadKeepsThePartForTheNextLaunch) {
    hub.serve(0, 64 * 1024);
    model().modelLibrary().downloadDictationModel(kParakeet);
    const fs::path part =
        downloadedFolder() / (std::string(BundledModelLocator::kParakeetModelFileName) + ".part");
    const auto partSize = [&] {
        std::error_code ec;
        const auto size = fs::file_size(part, ec);
        return ec ? 0 : size;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The worker reports progress into the main queue after each write it makes.
    while (partSize() < 64 * 1024 && std::chrono::steady_clock::now() < limit) {
        harness.mainQueue.waitUntilDue(std::chrono::milliseconds(200));
        harness.mainQueue.runPending();
    }
    ASSERT_EQ(partSize(), 64u * 1024);

    harness.model.reset();
    worker.drain();
    harness.mainQueue.runPending();
    EXPECT_EQ(partSize(), 64u * 1024);
    EXPECT_EQ(harness.defaults.boolValue(kRequestedKey), true);

    hub.serve();
    makeModel();
    model().modelLibrary().resumeDictationModelDownloadIfNeeded(kParakeet);
    finishDownload();
    EXPECT_FALSE(parakeetState());
    EXPECT_TRUE(fs::exists(downloadedFile()));
    EXPECT_EQ(model().settings().settings().dictationModel, kParakeet);
    const auto requests = hub.fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=65536-");
}

TEST_F(AppModelModelsTest, AMissingWhisperModelIsDownloadedIntoTheDataFolder) {
    fs::remove_all(tree.resourceModels() / "Whisper");
    ModelLibrary& library = model().modelLibrary();
    ASSERT_FALSE(library.isDictationModelInstalled(kWhisper));

    // A failed download shows its failure; the file put in place by hand then clears it.
    hub.server.respond("GET", hub.whisperFilePath, 404, "gone");
    library.downloadDictationModel(kWhisper);
    finishDownload();
    ASSERT_TRUE(stateOf(kWhisper));
    EXPECT_EQ(stateOf(kWhisper)->kind, DictationModelDownloadState::Kind::failed);
    EXPECT_FALSE(fs::exists(tree.dataModels() / "Whisper")); // nothing half made is left
    const fs::path manual = ModelLibrary::manualModelFile(DictationModelKind::whisperTiny);
    EXPECT_EQ(manual, tree.dataModels() / "Whisper" / "openai_whisper-tiny" / "ggml-tiny.bin");
    fs::create_directories(manual.parent_path());
    test::writeFile(manual, modelFileBytes(kWhisper));
    library.refreshDictationModels();
    EXPECT_FALSE(stateOf(kWhisper));
    EXPECT_TRUE(library.isDictationModelInstalled(kWhisper));

    // From the hub, with the progress shown on the Whisper row.
    fs::remove_all(tree.dataModels() / "Whisper");
    hub.server.respond("GET", hub.whisperFilePath, 200, hub.whisperBody);
    harness.analytics.clear();
    library.downloadDictationModel(kWhisper);
    EXPECT_EQ(stateOf(kWhisper)->kind, DictationModelDownloadState::Kind::downloading);
    finishDownload();
    EXPECT_FALSE(stateOf(kWhisper));
    EXPECT_TRUE(library.isDictationModelInstalled(kWhisper));
    std::ifstream in(manual, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), hub.whisperBody);
    EXPECT_EQ(harness.analytics.names(),
              (std::vector<std::string>{"dictation_model_download_started",
                                        "dictation_model_download_completed"}));
    EXPECT_EQ(model().settings().settings().dictationModel, kWhisper);
    EXPECT_FALSE(harness.defaults.contains(kRequestedKey)); // the Parakeet keys are not its own
}

TEST_F(ModelLibraryTest, TheWhisperFolderOpensForAModelPutThereByHand) {
    FakeUrlOpener opener;
    library().setUrlOpener(&opener);
    library().openModelFolder(DictationModelKind::whisperTiny);
    const fs::path folder =
        ModelLibrary::manualModelFile(DictationModelKind::whisperTiny).parent_path();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(opener.opened(), std::vector<std::string>{"file://" + folder.string()});
    EXPECT_FALSE(stateOf(kWhisper));

    // A folder that cannot be opened says so on the Whisper row, with its path: the opener's
    // own text speaks of a web browser.
    opener.setFailure(
        Error::make("UrlOpenerError", "launchFailed", "Tavren could not open the web browser."));
    library().openModelFolder(DictationModelKind::whisperTiny);
    ASSERT_TRUE(stateOf(kWhisper));
    ASSERT_EQ(stateOf(kWhisper)->kind, DictationModelDownloadState::Kind::failed);
    const std::string message = stateOf(kWhisper)->message;
    EXPECT_EQ(message, "The folder could not be opened. It is here: " + folder.string());
    EXPECT_EQ(message.find("browser"), std::string::npos);
}

// A model that did not load shows the message on its row until something may have mended it:
// its file changes, the user asks for it again, or another model is chosen.
TEST_F(ModelLibraryTest, AFailedLoadShowsOnTheRowUntilTheModelChanges) {
    const std::string message = "The speech model could not be loaded.";
    struct Case {
        const char* what;
        std::function<void()> then;
        bool marked; // afterwards
    };
    const Case cases[] = {
        {"a look at the same file", [&] { library().refreshDictationModels(); }, true},
        {"a download of it", [&] { library().downloadDictationModel(kParakeet); }, false},
        {"another model is chosen", [&] { library().useDictationModel(kWhisper); }, false},
        {"the same model is chosen", [&] { library().useDictationModel(kParakeet); }, true},
        // Last: the changed file is not ready until it holds still.
        {"the file changes",
         [&] {
             std::ofstream(downloadedFile(), std::ios::binary | std::ios::app).put('\0');
             library().refreshDictationModels();
         },
         false},
    };
    tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        library().useDictationModel(kParakeet);
        library().showLoadFailure(kParakeet, message);
        ASSERT_TRUE(parakeetState());
        EXPECT_EQ(*parakeetState(), DictationModelDownloadState::failed(message));
        c.then();
        EXPECT_EQ(parakeetState().has_value(), c.marked);
        EXPECT_FALSE(stateOf(kWhisper));
        library().useDictationModel(kWhisper); // clears the mark for the next case
    }

    // The shipped model's mark is no failed download that its presence would mend.
    library().showLoadFailure(kWhisper, message);
    library().refreshDictationModels();
    ASSERT_TRUE(stateOf(kWhisper));
    EXPECT_EQ(stateOf(kWhisper)->message, message);
}

// A run that ends because the selected model did not load marks that model's row; a run that
// fails for another reason leaves the rows alone.
TEST_F(AppModelModelsTest, ARunEndedByAModelThatDidNotLoadMarksItsRow) {
    struct Case {
        const char* code;
        bool marked;
    };
    const Case cases[] = {{"loadFailed", true}, {"recognitionFailed", false}};
    tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        model().modelLibrary().useDictationModel(kWhisper);
        model().modelLibrary().useDictationModel(kParakeet);
        harness.coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
        harness.mainQueue.runPending();
        ASSERT_TRUE(harness.transcriber->onLoadFailed);
        harness.transcriber->onLoadFailed(
            Error::make("SpeechModelError", c.code, "The speech model could not be loaded."));
        harness.mainQueue.runPending();
        ASSERT_TRUE(model().dictation().phase().isFailed());
        EXPECT_EQ(parakeetState().has_value(), c.marked);
        if (c.marked) {
            EXPECT_EQ(parakeetState()->message, "The speech model could not be loaded.");
        }
        EXPECT_FALSE(stateOf(kWhisper));
        harness.mainQueue.advance(60); // the failure returns to rest
    }
}

// The row marked is that of the model that did not load: the shipped one when it failed after
// the selected one, the selected one when the failure names no model.
TEST_F(AppModelModelsTest, ARunEndedByAModelThatDidNotLoadMarksTheModelThatFailed) {
    struct Case {
        const char* name;
        DictationModelKind selected;
        std::optional<DictationModelKind> failed; // as the error names it
        DictationModelKind marked;
    };
    const Case cases[] = {
        {"the selected model", kParakeet, kParakeet, kParakeet},
        {"the shipped model after the selected one", kParakeet, kWhisper, kWhisper},
        {"the shipped model selected", kWhisper, kWhisper, kWhisper},
        {"no model named", kParakeet, std::nullopt, kParakeet},
    };
    tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model().modelLibrary().useDictationModel(kWhisper);
        model().modelLibrary().useDictationModel(c.selected);
        harness.coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
        harness.mainQueue.runPending();
        ASSERT_TRUE(harness.transcriber->onLoadFailed);
        Error error =
            Error::make("SpeechModelError", "loadFailed", "The speech model could not be loaded.");
        error.model = c.failed;
        harness.transcriber->onLoadFailed(error);
        harness.mainQueue.runPending();
        ASSERT_TRUE(model().dictation().phase().isFailed());
        for (const DictationModelKind kind : {kWhisper, kParakeet}) {
            SCOPED_TRACE(std::string(rawValue(kind)));
            const auto state = stateOf(kind);
            EXPECT_EQ(state.has_value(), kind == c.marked);
            if (state) {
                EXPECT_EQ(state->message, "The speech model could not be loaded.");
            }
        }
        harness.mainQueue.advance(60); // the failure returns to rest
    }
}

// Cancel stops the transfer at once and keeps what arrived; showing the page (or relaunching)
// does not start it again, the user's next Download resumes it from the part.
TEST_F(AppModelModelsTest, ACancelledDownloadKeepsItsPartAndWaitsForTheUser) {
    hub.serve(0, 64 * 1024);
    ModelLibrary& library = model().modelLibrary();
    library.downloadDictationModel(kParakeet);
    waitForPart(64 * 1024);

    harness.analytics.clear();
    library.cancelDictationModelDownload(kParakeet);
    EXPECT_FALSE(parakeetState()); // Download shows again at once
    finishDownload();
    EXPECT_FALSE(parakeetState()); // the late end of the stopped transfer changes nothing
    EXPECT_EQ(partSize(), 64u * 1024);
    const auto failed = harness.analytics.named("dictation_model_download_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(property(failed[0], "reason"),
              AnalyticsValue(Error::cancellation().analyticsReason()));

    library.resumeDictationModelDownloadIfNeeded(kParakeet);
    makeModel();
    model().modelLibrary().resumeDictationModelDownloadIfNeeded(kParakeet);
    EXPECT_FALSE(parakeetState());
    EXPECT_EQ(hub.fileRequests().size(), 1u);

    hub.serve();
    model().modelLibrary().downloadDictationModel(kParakeet);
    finishDownload();
    EXPECT_EQ(model().settings().settings().dictationModel, kParakeet);
    const auto requests = hub.fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=65536-");
}

// At quit the model goes while its download still runs: the download's end is logged and
// counted all the same.
TEST_F(ModelLibraryTest, ADownloadThatEndsAfterTheModelIsGoneIsStillCounted) {
    hub.serve(0, 64 * 1024);
    library().downloadDictationModel(kParakeet);
    waitForPart(64 * 1024);
    harness.analytics.clear();
    harness.model.reset();
    worker.drain();
    harness.mainQueue.runPending();
    const auto failed = harness.analytics.named("dictation_model_download_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(property(failed[0], "model"), AnalyticsValue(std::string("parakeetV3")));
}

} // namespace
} // namespace tavren::test
