#pragma once

#include "core/result.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tavren {

// Where the speech models live and which folder holds a usable one. The only place that builds
// model paths. Stateless: every answer is computed afresh from the file system, from any
// thread. Nothing here creates a folder.
//
// Folders: the models folder is <data dir>/Models. The downloaded Parakeet model lives in
// Models/Parakeet/parakeet-tdt-0.6b-v3 (older name: ...-coreml); the shipped models in the
// resources' Models/Whisper/openai_whisper-tiny and Models/Parakeet/parakeet-tdt-0.6b-v3. The
// Whisper model is also looked for in Models/Whisper/openai_whisper-tiny of the data dir, where
// the models page downloads it (or the user puts it by hand) when the resources lack it.
struct BundledModelLocator {
    static constexpr std::string_view kWhisperModelFileName = "ggml-tiny.bin";
    static constexpr std::string_view kParakeetModelFileName = "ggml-parakeet-tdt-0.6b-v3-q8_0.bin";
    static constexpr std::string_view kParakeetFolderName = "parakeet-tdt-0.6b-v3";
    static constexpr std::string_view kLegacyParakeetFolderName = "parakeet-tdt-0.6b-v3-coreml";
    static constexpr std::string_view kWhisperFolderName = "openai_whisper-tiny";

    // The Whisper folder to load from: the shipped folder when it holds the model, else the
    // downloaded folder when that does, else the shipped folder (none without a resource
    // folder), which `modelExists` then reports as missing.
    static std::optional<std::filesystem::path> whisperTinyPath();
    // The shipped Whisper folder; none without a resource folder. Existence is not tested.
    static std::optional<std::filesystem::path> shippedWhisperTinyPath();
    // Models/Whisper/openai_whisper-tiny in the data dir. Existence is not tested.
    static std::filesystem::path downloadedWhisperTinyPath();
    // Models/Whisper: where the model download places its "openai_whisper-tiny" folder.
    static std::filesystem::path whisperDownloadDestinationPath();
    // The first Parakeet candidate that passes the Parakeet model check: the downloaded
    // folder, the older downloaded folder, the shipped folder, the older shipped folder.
    static std::optional<std::filesystem::path> parakeetV3Path();
    // The downloaded Parakeet folders that exist now, without duplicates, newer name first.
    static std::vector<std::filesystem::path> downloadedParakeetV3ExistingPaths();
    // Removes every downloaded Parakeet folder in order; stops at the first failure (folders
    // removed before it stay removed) with a "FileError" whose text names no path.
    static Status deleteDownloadedParakeetV3();
    // The folder itself, else its "parakeet-tdt-0.6b-v3" sibling, whichever is a folder.
    static std::optional<std::filesystem::path>
    existingDirectory(const std::optional<std::filesystem::path>& folder);
    // True when `folder` is a folder holding the Whisper model file.
    static bool modelExists(const std::optional<std::filesystem::path>& folder);
    static std::optional<std::filesystem::path> bundledParakeetV3Path();
    static std::optional<std::filesystem::path> legacyBundledParakeetV3Path();

    // <data dir>/Models.
    static std::filesystem::path dataModelsPath();
    // Models/Parakeet: where the model download places its "parakeet-tdt-0.6b-v3" folder.
    static std::filesystem::path parakeetDownloadDestinationPath();
    // The Parakeet model check: the "parakeet-tdt-0.6b-v3" folder inside the parent of
    // `folder` (`folder` itself when it has that name) holds a non-empty model file.
    static bool passesParakeetModelCheck(const std::filesystem::path& folder);
    // The model file that the check of `folder` inspects, which is the one to load.
    static std::filesystem::path parakeetModelFile(const std::filesystem::path& folder);
    static std::filesystem::path whisperModelFile(const std::filesystem::path& folder);
};

} // namespace tavren
