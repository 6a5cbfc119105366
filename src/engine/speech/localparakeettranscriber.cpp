#include "engine/speech/localparakeettranscriber.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/modelerrors.h"

namespace tavren {

LocalParakeetTranscriber::LocalParakeetTranscriber(std::shared_ptr<SpeechEngine> engine)
    : m_engine(std::move(engine)) {}

LocalParakeetTranscriber::~LocalParakeetTranscriber() = default;

bool LocalParakeetTranscriber::isAvailable() const {
    const auto folder =
        BundledModelLocator::existingDirectory(BundledModelLocator::parakeetV3Path());
    return folder && BundledModelLocator::passesParakeetModelCheck(*folder);
}

Result<std::shared_ptr<SpeechRecognizer>> LocalParakeetTranscriber::loadManager() {
    if (m_manager)
        return m_manager;
    const Logger& log = DiagnosticLog::transcription();
    log.info("loading parakeet model");
    const auto folder =
        BundledModelLocator::existingDirectory(BundledModelLocator::parakeetV3Path());
    if (!folder || !BundledModelLocator::passesParakeetModelCheck(*folder)) {
        log.error("loading parakeet model failed reason=model_missing");
        return noBundledModelError();
    }
    auto loaded = m_engine->load(BundledModelLocator::parakeetModelFile(*folder));
    if (!loaded)
        return loaded.error();
    m_manager = *loaded;
    log.info(concat("loading parakeet model completed path=", folder->filename().string()));
    return m_manager;
}

Result<std::string>
LocalParakeetTranscriber::transcribe(const std::filesystem::path& audioFile, std::stop_token stop,
                                     std::shared_ptr<const std::vector<float>> speechSamples) {
    if (stop.stop_requested())
        return Error::cancellation();
    auto manager = loadManager();
    if (!manager)
        return manager.error();
    if (stop.stop_requested())
        return Error::cancellation();
    m_warm = true;
    return transcribeRecording(**manager, audioFile, speechSamples.get(), stop);
}

void LocalParakeetTranscriber::preload(std::stop_token warmUpStop) {
    const auto loaded = loadManager();
    if (loaded && !m_warm)
        m_warm = warmUpRecognizer(**loaded, "parakeet", warmUpStop);
}

void LocalParakeetTranscriber::unload() {
    DiagnosticLog::transcription().info(
        concat("unloading parakeet model loaded=", m_manager != nullptr));
    m_manager.reset();
    m_warm = false;
}

} // namespace tavren
