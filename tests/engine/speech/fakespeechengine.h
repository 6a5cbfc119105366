#pragma once

#include "engine/speech/speechengine.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavren::test {

// A scripted speech engine: load() fails with `loadError` when set, else hands out a
// recogniser that answers every call with `text` (or `recognitionError`). Counts loads and
// recognitions and warm-ups; `onLoad`, `onRecognize` and `onWarmUp` run inside those calls (to
// cancel or hold them mid-way).
class FakeSpeechEngine final : public SpeechEngine {
public:
    struct Script {
        std::optional<Error> loadError;
        std::string text = "fake text";
        std::optional<Error> recognitionError;
        std::function<void()> onLoad;
        std::function<void()> onRecognize;
        std::function<void(std::stop_token)> onWarmUp;
    };

    FakeSpeechEngine();
    explicit FakeSpeechEngine(Script script) : m_script(std::move(script)) {}

    void setScript(Script script) {
        std::lock_guard lock(m_mutex);
        m_script = std::move(script);
    }
    int loads() const { return m_loads; }
    int recognitions() const { return m_recognitions; }
    int warmUps() const { return m_warmUps; }
    std::vector<std::filesystem::path> loadedFiles() const {
        std::lock_guard lock(m_mutex);
        return m_files;
    }
    // The samples of the last recognition.
    std::vector<float> lastSamples() const {
        std::lock_guard lock(m_mutex);
        return m_lastSamples;
    }

    Result<std::shared_ptr<SpeechRecognizer>> load(const std::filesystem::path& file) override {
        Script script;
        {
            std::lock_guard lock(m_mutex);
            script = m_script;
            m_files.push_back(file);
        }
        ++m_loads;
        if (script.onLoad)
            script.onLoad();
        if (script.loadError)
            return *script.loadError;
        return std::shared_ptr<SpeechRecognizer>(std::make_shared<Recognizer>(this));
    }

private:
    class Recognizer final : public SpeechRecognizer {
    public:
        explicit Recognizer(FakeSpeechEngine* engine) : m_engine(engine) {}
        Result<std::string> transcribe(std::span<const float> samples,
                                       std::stop_token stop) override {
            Script script;
            {
                std::lock_guard lock(m_engine->m_mutex);
                script = m_engine->m_script;
                m_engine->m_lastSamples.assign(samples.begin(), samples.end());
            }
            ++m_engine->m_recognitions;
            if (samples.empty())
                return Error::make("FakeSpeechEngine", "noSamples", "no samples");
            if (script.onRecognize)
                script.onRecognize();
            if (stop.stop_requested())
                return Error::cancellation();
            if (script.recognitionError)
                return *script.recognitionError;
            return script.text;
        }

        void warmUp(std::stop_token stop) override {
            std::function<void(std::stop_token)> hook;
            {
                std::lock_guard lock(m_engine->m_mutex);
                hook = m_engine->m_script.onWarmUp;
            }
            ++m_engine->m_warmUps;
            if (hook)
                hook(stop);
        }

    private:
        FakeSpeechEngine* m_engine;
    };

    mutable std::mutex m_mutex;
    Script m_script;
    std::vector<std::filesystem::path> m_files;
    std::vector<float> m_lastSamples;
    std::atomic<int> m_loads{0};
    std::atomic<int> m_recognitions{0};
    std::atomic<int> m_warmUps{0};
};

inline FakeSpeechEngine::FakeSpeechEngine() : FakeSpeechEngine(Script{}) {}

} // namespace tavren::test
