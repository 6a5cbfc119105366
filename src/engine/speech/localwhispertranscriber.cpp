#include "engine/speech/localwhispertranscriber.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/modelerrors.h"

namespace tavren {

LocalWhisperTranscriber::LocalWhisperTranscriber(std::shared_ptr<SpeechEngine> engine)
    : m_engine(std::move(engine)) {}

LocalWhisperTranscriber::~LocalWhisperTranscriber() = default;

Result<std::shared_ptr<SpeechRecognizer>> LocalWhisperTranscriber::loadRecognizer() {
    if (m_recognizer)
        return m_recognizer;
    const Logger& log = DiagnosticLog::transcription();
    log.info("loading whisper model");
    const auto folder = BundledModelLocator::whisperTinyPath();
    if (!folder || !BundledModelLocator::modelExists(folder)) {
        log.error("loading whisper model failed reason=model_missing");
        return noBundledModelError();
    }
    auto loaded = m_engine->load(BundledModelLocator::whisperModelFile(*folder));
    if (!loaded)
        return loaded.error();
    m_recognizer = *loaded;
    log.info(concat("loading whisper model completed path=", folder->filename().string()));
    return m_recognizer;
}

Result<std::string>
LocalWhisperTranscriber::transcribe(const std::filesystem::path& audioFile, std::stop_token stop,
                                    std::shared_ptr<const std::vector<float>> speechSamples) {
    if (stop.stop_requested())
        return Error::cancellation();
    auto recognizer = loadRecognizer();
    if (!recognizer)
        return recognizer.error();
    if (stop.stop_requested())
        return Error::cancellation();
    m_warm = true;
    return transcribeRecording(**recognizer, audioFile, speechSamples.get(), stop);
}

void LocalWhisperTranscriber::preload(std::stop_token warmUpStop) {
    const auto loaded = loadRecognizer();
    if (loaded && !m_warm)
        m_warm = warmUpRecognizer(**loaded, "whisper", warmUpStop);
}

} // namespace tavren
