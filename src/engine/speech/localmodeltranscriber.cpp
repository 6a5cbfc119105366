#include "engine/speech/localmodeltranscriber.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/modelerrors.h"
#include "engine/speech/speechmodelcatalog.h"

namespace tavren {

LocalModelTranscriber::LocalModelTranscriber(DictationModelKind model,
                                             std::shared_ptr<SpeechEngine> engine)
    : m_model(model), m_engine(std::move(engine)),
      m_executor(std::string(speechModel(model).engineName)) {}

LocalModelTranscriber::~LocalModelTranscriber() = default;

bool LocalModelTranscriber::isAvailable() const {
    return BundledModelLocator::installedPath(m_model).has_value();
}

bool LocalModelTranscriber::loadedFileUnchanged() const {
    return !m_loadedIdentity || fileIdentity(m_loadedFile) == m_loadedIdentity;
}

Result<std::shared_ptr<SpeechRecognizer>> LocalModelTranscriber::loadRecognizer() {
    const std::string_view name = speechModel(m_model).engineName;
    const Logger& log = DiagnosticLog::transcription();
    if (m_recognizer) {
        // One stat per use: the Models page calls a file put in place Ready at once, so the
        // model in memory must not outlive the file it came from.
        if (loadedFileUnchanged())
            return m_recognizer;
        log.notice(concat("loaded ", name, " model file changed: loading it again"));
        // Released first: two copies of a large model need not fit in memory at once.
        m_recognizer.reset();
        m_warm = false;
    }
    log.info(concat("loading ", name, " model"));
    const auto folder = BundledModelLocator::existingDirectory(
        m_model, BundledModelLocator::installedPath(m_model));
    if (!folder || !BundledModelLocator::passesModelCheck(m_model, *folder)) {
        log.error(concat("loading ", name, " model failed reason=model_missing"));
        return noBundledModelError();
    }
    const std::filesystem::path file = BundledModelLocator::modelFile(m_model, *folder);
    // Taken before the load: a file replaced while it loads is loaded again at the next use.
    const std::optional<FileIdentity> loadedIdentity = fileIdentity(file);
    auto loaded = m_engine->load(file);
    if (!loaded) {
        Error error = loaded.error();
        error.model = m_model;
        return error;
    }
    m_recognizer = *loaded;
    m_loadedFile = file;
    m_loadedIdentity = loadedIdentity;
    log.info(concat("loading ", name, " model completed path=", folder->filename().string()));
    return m_recognizer;
}

Result<std::string>
LocalModelTranscriber::transcribe(const std::filesystem::path& audioFile, std::stop_token stop,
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

Status LocalModelTranscriber::preload(std::stop_token warmUpStop) {
    const auto loaded = loadRecognizer();
    if (!loaded)
        return loaded.error();
    if (!m_warm)
        m_warm = warmUpRecognizer(**loaded, speechModel(m_model).engineName, warmUpStop);
    return {};
}

void LocalModelTranscriber::unload() {
    DiagnosticLog::transcription().info(concat("unloading ", speechModel(m_model).engineName,
                                               " model loaded=", m_recognizer != nullptr));
    m_recognizer.reset();
    m_warm = false;
}

} // namespace tavren
