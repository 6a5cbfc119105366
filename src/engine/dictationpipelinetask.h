#pragma once

#include "core/clock.h"
#include "core/settingsenums.h"
#include "core/shortcutaction.h"
#include "engine/dictationcoordinator.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

namespace tavren {

// One run's pipeline: what it was started with, its cancellation, and the recording it owns.
// The recording is deleted exactly once: when the pipeline ends, or, should the pipeline never
// get to its end (the coordinator went away with work in flight), when the last step holding
// the task is dropped.
struct DictationCoordinator::PipelineTask {
    std::string runID;
    ShortcutAction action;
    std::optional<std::filesystem::path> recording; // none for a selected-text run
    // The recording as the recogniser takes it, when the recorder made it while recording.
    std::shared_ptr<const std::vector<float>> speechSamples;
    std::stop_source stop;
    // Whether the field the run started in hides its text.
    std::shared_ptr<RunField> field;

    // Recorded runs.
    DictationModelKind model = DictationModelKind::whisperTiny;
    WallTime transcriptionStart{};
    std::string cleanedText;
    std::int64_t transcriptionMilliseconds = 0;
    // Selected-text runs.
    std::string selectedText;

    PipelineTask(std::string id, ShortcutAction runAction,
                 std::optional<std::filesystem::path> file)
        : runID(std::move(id)), action(std::move(runAction)), recording(std::move(file)) {}
    ~PipelineTask() { deleteRecording(); }
    PipelineTask(const PipelineTask&) = delete;
    PipelineTask& operator=(const PipelineTask&) = delete;

    bool isCancelled() const { return stop.stop_requested(); }
    void cancel() { stop.request_stop(); }
    // A failure to delete is ignored.
    void deleteRecording() {
        if (!recording)
            return;
        std::error_code ignored;
        std::filesystem::remove(*recording, ignored);
        recording.reset();
    }
};

} // namespace tavren
