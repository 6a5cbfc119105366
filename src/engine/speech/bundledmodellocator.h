#pragma once

#include "core/result.h"
#include "core/settingsenums.h"
#include "engine/speech/speechmodelcatalog.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tavren {

// Where the speech models live and which folder holds a usable one. The only place that builds
// model paths, from the catalog's names. Stateless: every answer is computed afresh from the
// file system, from any thread. Nothing here creates a folder.
//
// Folders: the models folder is <data dir>/Models. A model lives in
// Models/<family folder>/<folder name> (or one of its older names) of the data dir, where the
// models page downloads it (or the user puts it by hand), and of the resources, where it is
// shipped. A shipped model is looked for in the resources first, a downloadable one in the data
// dir first.
struct BundledModelLocator {
    // The names of the two models' files and folders, for code that builds model trees (tests,
    // benchmarks); the catalog holds them.
    static constexpr std::string_view kWhisperModelFileName =
        speechModel(DictationModelKind::whisperTiny).modelFileName;
    static constexpr std::string_view kWhisperFolderName =
        speechModel(DictationModelKind::whisperTiny).folderName;
    static constexpr std::string_view kParakeetModelFileName =
        speechModel(DictationModelKind::parakeetV3).modelFileName;
    static constexpr std::string_view kParakeetFolderName =
        speechModel(DictationModelKind::parakeetV3).folderName;
    static constexpr std::string_view kLegacyParakeetFolderName =
        speechModel(DictationModelKind::parakeetV3).legacyFolderNames[0];

    // <data dir>/Models.
    static std::filesystem::path dataModelsPath();
    // Models/<family> in the data dir: where the model download places the model's folder.
    static std::filesystem::path downloadDestinationPath(DictationModelKind model);
    // The model's folder in the data dir under its current name. Existence is not tested.
    static std::filesystem::path downloadedPath(DictationModelKind model);
    // The model's folder in the resources under its current name; none without a resource
    // folder. Existence is not tested.
    static std::optional<std::filesystem::path> shippedPath(DictationModelKind model);
    // The folders tried, in order: for a shipped model the resources' folder, then the data
    // dir's; for a downloadable one the other way round. Each place gives the current name,
    // then the older names.
    static std::vector<std::filesystem::path> candidatePaths(DictationModelKind model);
    // The first candidate that passes the model check; none: the model is not installed.
    static std::optional<std::filesystem::path> installedPath(DictationModelKind model);
    // The model check: the model file of `folder` (see modelFile) is a whole model of its
    // engine, walked header by header up to its last tensor (an empty file, an interrupted copy,
    // a header alone or another file under the model's name is not).
    static bool passesModelCheck(DictationModelKind model, const std::filesystem::path& folder);
    // What the model check found in `folder`: no file, a damaged one or a usable one.
    static ModelFileCondition fileCondition(DictationModelKind model,
                                            const std::filesystem::path& folder);
    // What the model's candidates hold: usable when one passes the check, else the condition of
    // the first whose file is there (damaged or unreadable), else missing.
    static ModelFileCondition condition(DictationModelKind model);
    // When no candidate passes: the first one whose model file is there but damaged, which
    // only a new copy mends. None when the model is installed or simply missing.
    static std::optional<std::filesystem::path> damagedPath(DictationModelKind model);
    // The model file that the check of `folder` inspects, which is the one to load: in the
    // folder of the current name beside `folder` (`folder` itself when it has that name).
    static std::filesystem::path modelFile(DictationModelKind model,
                                           const std::filesystem::path& folder);
    // The folder itself, else its sibling of the current name, whichever is a folder.
    static std::optional<std::filesystem::path>
    existingDirectory(DictationModelKind model, const std::optional<std::filesystem::path>& folder);
    // The model's folders in the data dir that exist now, without duplicates, current name
    // first.
    static std::vector<std::filesystem::path> downloadedExistingPaths(DictationModelKind model);
    // Removes every downloaded folder of the model in order; stops at the first failure
    // (folders removed before it stay removed) with a "FileError" whose text names no path.
    // Never touches the resources.
    static Status deleteDownloaded(DictationModelKind model);
};

} // namespace tavren
