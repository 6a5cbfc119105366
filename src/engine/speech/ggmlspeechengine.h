#pragma once

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/speech/enginesupport.h"
#include "engine/speech/speechengine.h"
#include "engine/speech/speechmodelcatalog.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

// The engine and recogniser of one model over a whisper.cpp-style C API, shared by the models'
// engines; only their .cpp files include this. Each model gives a small traits type:
//
//   using Context = ...; using State = ...;       // the API's context and per-run state
//   static constexpr DictationModelKind kModel;   // its catalog row
//   static constexpr std::size_t kMinimumSamples; // shorter clips are padded with silence
//   static Status checkFile(const std::filesystem::path& file); // the structural check
//   static Context* initContext(ModelFileReader& file); // CPU only; null on failure
//   static State* initState(Context* context);     // null on failure
//   static void free(Context* context);
//   static void free(State* state);
//   // Decodes `samples` from a clean state, checking `stop` (the engine's abort callback takes
//   // its address); non-zero on failure or when stopped.
//   static int decode(Context* context, State* state, std::span<const float> samples,
//                     std::stop_token& stop);
//   static int segmentCount(State* state);
//   static const char* segmentText(State* state, int index);
namespace tavren::engine_detail {

// A model file as the library's loader reads it. Once loads are abandoned (at quit) it reads no
// more tensor data: a large read keeps its place in the file and returns zeros, and the file
// reports its end at the library's next check between two tensors, once at least one tensor is
// in ("not all tensors loaded"; none at all would pass as an empty test model), so that the
// load fails within milliseconds instead of reading on.
class ModelFileReader {
public:
    explicit ModelFileReader(const char* path) : m_file(std::fopen(path, "rb")) {}
    ~ModelFileReader() {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    ModelFileReader(const ModelFileReader&) = delete;
    ModelFileReader& operator=(const ModelFileReader&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    // The library's loader type (whisper_model_loader, parakeet_model_loader) over this file.
    template <typename Loader> Loader loader() {
        Loader made{};
        made.context = this;
        made.read = [](void* self, void* output, std::size_t size) {
            return static_cast<ModelFileReader*>(self)->read(output, size);
        };
        made.eof = [](void* self) { return static_cast<ModelFileReader*>(self)->atEnd(); };
        made.close = [](void*) {}; // closed by the destructor
        return made;
    }

private:
    // Header fields and names are small reads: they stay real, so nothing is sized from zeros.
    static constexpr std::size_t kBulkRead = 4096;

    std::size_t read(void* output, std::size_t size) {
        if (size >= kBulkRead && speechModelLoadsAbandoned()) {
            std::memset(output, 0, size);
            std::fseek(m_file, static_cast<long>(size), SEEK_CUR);
            return size;
        }
        return std::fread(output, 1, size, m_file);
    }
    // The libraries ask only in their tensor loop, before each tensor.
    bool atEnd() {
        ++m_endChecks;
        return (m_endChecks > 1 && speechModelLoadsAbandoned()) || std::feof(m_file) != 0;
    }

    std::FILE* m_file;
    int m_endChecks = 0;
};

template <typename Traits> class GgmlRecognizer final : public SpeechRecognizer {
public:
    GgmlRecognizer(typename Traits::Context* context, typename Traits::State* state)
        : m_context(context), m_state(state) {}

    void warmUp(std::stop_token stop) override {
        (void)transcribe(std::vector<float>(kWarmUpSamples), stop);
    }

    Result<std::string> transcribe(std::span<const float> samples, std::stop_token stop) override {
        if (stop.stop_requested())
            return Error::cancellation();
        std::vector<float> padded;
        if (samples.size() < Traits::kMinimumSamples) {
            padded.assign(samples.begin(), samples.end());
            padded.resize(Traits::kMinimumSamples, 0.0f);
            samples = padded;
        }
        const ComputationStopScope stopBetweenNodes(stop);
        const int status = Traits::decode(m_context.get(), m_state.get(), samples, stop);
        // An engine stopped by its abort callback may still report success with partial text.
        if (stop.stop_requested())
            return Error::cancellation();
        if (status != 0) {
            DiagnosticLog::transcription().error(concat(speechModel(Traits::kModel).engineName,
                                                        " recognition failed code=", status));
            return speechModelError("recognitionFailed", "speechModel.recognitionFailed");
        }
        std::string text;
        const int segments = Traits::segmentCount(m_state.get());
        for (int i = 0; i < segments; ++i) {
            if (const char* piece = Traits::segmentText(m_state.get(), i))
                text += piece;
        }
        return text;
    }

private:
    struct Free {
        void operator()(typename Traits::Context* context) const { Traits::free(context); }
        void operator()(typename Traits::State* state) const { Traits::free(state); }
    };
    std::unique_ptr<typename Traits::Context, Free> m_context;
    std::unique_ptr<typename Traits::State, Free> m_state;
};

template <typename Traits> class GgmlSpeechEngine final : public SpeechEngine {
public:
    explicit GgmlSpeechEngine(bool cpuSupported) : m_cpuSupported(cpuSupported) {}

    Result<std::shared_ptr<SpeechRecognizer>>
    load(const std::filesystem::path& modelFile) override {
        if (!m_cpuSupported)
            return speechModelError("cpuUnsupported", "speechModel.cpuUnsupported");
        if (auto check = Traits::checkFile(modelFile); !check)
            return check.error();
        prepareSpeechEngines();
        ModelFileReader file(modelFile.c_str());
        typename Traits::Context* context = file.isOpen() ? Traits::initContext(file) : nullptr;
        if (context == nullptr)
            return speechModelError("loadFailed", "speechModel.loadFailed");
        typename Traits::State* state = Traits::initState(context);
        if (state == nullptr) {
            Traits::free(context);
            return speechModelError("loadFailed", "speechModel.loadFailed");
        }
        return std::shared_ptr<SpeechRecognizer>(
            std::make_shared<GgmlRecognizer<Traits>>(context, state));
    }

private:
    bool m_cpuSupported;
};

} // namespace tavren::engine_detail
