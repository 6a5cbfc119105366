#pragma once

// The model library alone: the defaults in memory, recorded analytics, a manual clock and main
// queue, and a host that records what the library asks of the rest of the application.

#include "app/areafakes.h"
#include "app/models/modellibrary.h"
#include "core/defaultsstore.h"
#include "core/manualscheduler.h"

#include <memory>
#include <string>
#include <vector>

namespace tavren::test {

class FakeModelLibraryHost final : public ModelLibraryHost {
public:
    DictationModelKind selectedDictationModel() const override { return selected; }
    void selectDictationModel(DictationModelKind kind) override { selected = kind; }
    bool isRecording() override { return recording; }
    void unloadDictationModel(DictationModelKind kind) override { unloaded.push_back(kind); }
    void showModelFailure(const std::string& message) override { failures.push_back(message); }

    DictationModelKind selected = DictationModelKind::whisperTiny; // the settings' default
    bool recording = false;
    std::vector<DictationModelKind> unloaded;
    std::vector<std::string> failures;
};

struct ModelsFixture {
    ~ModelsFixture() { model.reset(); }

    // The library as the application starts it: it looks for the installed models at once.
    // `downloader` and `downloads` may be null: a download then fails at once.
    ModelLibrary& startedLibrary(HubDownloader* downloader, Scheduler* downloads) {
        model.reset();
        model = std::make_unique<ModelLibrary>(host, defaults, analytics, mainQueue, downloader,
                                               downloads);
        model->refreshDictationModels();
        mainQueue.runPending();
        return *model;
    }
    ModelLibrary& library() { return *model; }

    ManualClock clock;
    ManualScheduler mainQueue{clock};
    MemoryDefaultsStore defaults;
    RecordingAnalytics analytics;
    FakeModelLibraryHost host;
    std::unique_ptr<ModelLibrary> model;
};

} // namespace tavren::test
