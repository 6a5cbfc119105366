#pragma once

#include "core/diagnosticlog.h"
#include "core/scheduler.h"
#include "engine/speech/localautotranscriber.h"

#include <future>
#include <string>
#include <vector>

namespace tavren::test {

// Runs posted jobs at once on the posting thread: completions arrive on the worker.
class InlineScheduler final : public Scheduler {
public:
    TaskHandle post(Job job) override {
        job();
        return {};
    }
    TaskHandle postAfter(double, Job job) override { return post(std::move(job)); }
};

// The asynchronous API, waited for.
inline Result<std::string>
transcribeAndWait(LocalAutoTranscriber& transcriber, const std::filesystem::path& audio,
                  DictationModelKind model, std::stop_token stop = {},
                  std::shared_ptr<const std::vector<float>> speechSamples = {}) {
    static InlineScheduler inlineQueue;
    std::promise<Result<std::string>> promise;
    auto future = promise.get_future();
    transcriber.transcribe(
        audio, model, stop, inlineQueue,
        [&promise](Result<std::string> result) { promise.set_value(result); },
        std::move(speechSamples));
    return future.get();
}

// The transcription log lines written since the last clear, with their levels.
inline std::vector<std::string> transcriptionLog(bool withLevel = false) {
    std::vector<std::string> lines;
    for (const auto& record : LogRing::shared().all()) {
        if (record.category != "Diagnostics.Transcription")
            continue;
        lines.push_back(withLevel ? std::string(logLevelName(record.level)) + " " + record.message
                                  : record.message);
    }
    return lines;
}

} // namespace tavren::test
