#pragma once

#include "core/settingsenums.h"
#include "engine/speech/modelfilecheck.h"
#include "engine/speech/speechengine.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tavren {

// Whether a model comes with the application or is fetched from the hub on request. A shipped
// model is the fallback of every request and is never deleted; a downloadable one can be
// downloaded, resumed after a relaunch and deleted again.
enum class SpeechModelOrigin { shipped, downloadable };

// Everything the application knows about one speech model. The rest of the code asks the
// catalog for these facts instead of naming a model: a new model is its DictationModelKind
// value, one row here, and one engine traits type with its factory (see ggmlspeechengine.h).
struct SpeechModelRow {
    DictationModelKind id;
    // Makes the engine that loads `modelFileName`; `cpuSupported` as for makeWhisperEngine.
    std::shared_ptr<SpeechEngine> (*makeEngine)(bool cpuSupported);
    // The check of the model file: every header and tensor record, no weights (see
    // modelfilecheck.h).
    ModelFileCondition (*fileCondition)(const std::filesystem::path& file);
    // The engine's name in log lines and the name of its worker thread ("whisper").
    std::string_view engineName;
    // The model's name in the transcription log lines ("whisper_tiny").
    std::string_view logName;

    // Models/<familyFolder>/<folderName>/<modelFileName>, in the data folder and the resources.
    std::string_view familyFolder;
    std::string_view folderName;
    // Older names of the folder: still found, listed and deleted, never written.
    std::span<const std::string_view> legacyFolderNames;
    std::string_view modelFileName;
    SpeechModelOrigin origin;

    // The hub repository and the revision its files are fetched at.
    std::string_view hubRepository;
    std::string_view hubRevision;

    // Stored defaults of a downloadable model's download: asked for, and the progress reached
    // (so that a relaunch resumes it). Empty for a shipped model.
    std::string_view downloadRequestedKey;
    std::string_view downloadProgressKey;

    // The l10n keys are "<textKeyPrefix>.title", ".subtitle", ".detail" (and ".subtitleMissing"
    // and ".detailMissing" for a shipped model that is missing).
    std::string_view textKeyPrefix;
    // The symbol of the model's icon.
    std::string_view symbol;

    bool isShipped() const { return origin == SpeechModelOrigin::shipped; }
    bool isDownloadable() const { return origin == SpeechModelOrigin::downloadable; }
};

namespace speech_catalog_detail {
inline constexpr std::string_view kParakeetLegacyFolders[] = {"parakeet-tdt-0.6b-v3-coreml"};
} // namespace speech_catalog_detail

// The rows in the order the models page lists them.
inline constexpr SpeechModelRow kSpeechModelCatalog[] = {
    {
        .id = DictationModelKind::whisperTiny,
        .makeEngine = makeWhisperEngine,
        .fileCondition = whisperModelFileCondition,
        .engineName = "whisper",
        .logName = "whisper_tiny",
        .familyFolder = "Whisper",
        .folderName = "openai_whisper-tiny",
        .legacyFolderNames = {},
        .modelFileName = "ggml-tiny.bin",
        .origin = SpeechModelOrigin::shipped,
        .hubRepository = "ggerganov/whisper.cpp",
        .hubRevision = "main",
        .downloadRequestedKey = {},
        .downloadProgressKey = {},
        .textKeyPrefix = "dictationModel.whisperTiny",
        .symbol = "waveform",
    },
    {
        .id = DictationModelKind::parakeetV3,
        .makeEngine = makeParakeetEngine,
        .fileCondition = parakeetModelFileCondition,
        .engineName = "parakeet",
        .logName = "parakeet_v3",
        .familyFolder = "Parakeet",
        .folderName = "parakeet-tdt-0.6b-v3",
        .legacyFolderNames = speech_catalog_detail::kParakeetLegacyFolders,
        .modelFileName = "ggml-parakeet-tdt-0.6b-v3-q8_0.bin",
        .origin = SpeechModelOrigin::downloadable,
        .hubRepository = "ggml-org/parakeet-GGUF",
        .hubRevision = "35156454d1a39de06863303dd209fd2bed6ee079",
        .downloadRequestedKey = "tavren.parakeetDownloadRequested.v1",
        .downloadProgressKey = "tavren.parakeetDownloadProgress.v1",
        .textKeyPrefix = "dictationModel.parakeetV3",
        .symbol = "cpu",
    },
};

// Every model, in the catalog's order.
constexpr std::span<const SpeechModelRow> speechModels() {
    return kSpeechModelCatalog;
}

// The row of `id`. Every DictationModelKind has one (the catalog test checks it).
constexpr const SpeechModelRow& speechModel(DictationModelKind id) {
    for (const SpeechModelRow& row : kSpeechModelCatalog) {
        if (row.id == id)
            return row;
    }
    return kSpeechModelCatalog[0];
}

// The shipped model: what every request falls back to, and the selection when a chosen model
// goes away.
constexpr const SpeechModelRow& shippedSpeechModel() {
    for (const SpeechModelRow& row : kSpeechModelCatalog) {
        if (row.isShipped())
            return row;
    }
    return kSpeechModelCatalog[0];
}

// The downloadable model that first-run setup offers: the first downloadable row.
constexpr const SpeechModelRow& offeredSpeechModel() {
    for (const SpeechModelRow& row : kSpeechModelCatalog) {
        if (row.isDownloadable())
            return row;
    }
    return kSpeechModelCatalog[0];
}

// The l10n key "<textKeyPrefix>.<suffix>" of a model.
std::string speechModelTextKey(DictationModelKind id, std::string_view suffix);

} // namespace tavren
