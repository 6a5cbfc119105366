#pragma once

// A coordinator factory over the engine's fakes: the recorder writes into a temporary folder,
// every part logs its calls into one list, and the parts of the coordinator made last stay
// reachable for the test.

#include "app/appmodelservices.h"
#include "core/appsettings.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "engine/dictationcoordinator.h"
#include "engine/fakedictationcollaborators.h"

#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tavren::test {

struct FakeCoordinatorParts {
    DictationCoordinatorFactory coordinatorFactory(Scheduler& mainQueue, const Clock& clock) {
        return [this, &mainQueue, &clock](std::function<AppSettings()> provider) {
            ++coordinatorsMade;
            settingsProvider = provider;
            DictationCollaborators parts;
            auto recorderPart = std::make_unique<FakeRecorder>(
                coordinatorLog, recordingDir.path().toStdString(), recordings);
            recorder = recorderPart.get();
            parts.recorder = std::move(recorderPart);
            auto transcriberPart = std::make_unique<FakeTranscriber>(coordinatorLog);
            transcriber = transcriberPart.get();
            parts.transcriber = std::move(transcriberPart);
            auto textActionsPart = std::make_unique<FakeTextActions>(coordinatorLog);
            textActionsPart->available = textActionsAvailable;
            parts.textActions = std::move(textActionsPart);
            auto inserterPart = std::make_unique<FakeInserter>(coordinatorLog);
            inserter = inserterPart.get();
            parts.inserter = std::move(inserterPart);
            parts.effects = std::make_unique<FakeEffects>(coordinatorLog);
            parts.targetLookup = std::make_unique<FakeTargetLookup>();
            auto made = std::make_unique<DictationCoordinator>(std::move(provider),
                                                               std::move(parts), mainQueue, clock);
            coordinator = made.get();
            return made;
        };
    }

    QTemporaryDir recordingDir;
    CallLog coordinatorLog;
    std::vector<std::filesystem::path> recordings;
    DictationCoordinator* coordinator = nullptr; // owned by dictation control once it exists
    FakeRecorder* recorder = nullptr;            // owned by the coordinator
    FakeInserter* inserter = nullptr;
    FakeTranscriber* transcriber = nullptr; // owned by the coordinator
    int coordinatorsMade = 0;
    // Whether the coordinators made from now on have a text-action service.
    bool textActionsAvailable = true;
    // The last settings provider handed to a coordinator.
    std::function<AppSettings()> settingsProvider;
};

} // namespace tavren::test
