#include "engine/speech/bundledmodellocator.h"

#include "core/l10n.h"
#include "core/paths.h"

#include <cstring>
#include <set>

namespace tavren {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> resourceModelsFolder() {
    const fs::path resources = Paths::resourcesDir();
    std::error_code ec;
    if (resources.empty() || !fs::is_directory(resources, ec))
        return std::nullopt;
    return resources / "Models";
}

bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

} // namespace

fs::path BundledModelLocator::dataModelsPath() {
    return Paths::dataDir() / "Models";
}

fs::path BundledModelLocator::parakeetDownloadDestinationPath() {
    return dataModelsPath() / "Parakeet";
}

fs::path BundledModelLocator::whisperDownloadDestinationPath() {
    return dataModelsPath() / "Whisper";
}

fs::path BundledModelLocator::downloadedWhisperTinyPath() {
    return whisperDownloadDestinationPath() / kWhisperFolderName;
}

std::optional<fs::path> BundledModelLocator::shippedWhisperTinyPath() {
    if (auto models = resourceModelsFolder())
        return *models / "Whisper" / kWhisperFolderName;
    return std::nullopt;
}

std::optional<fs::path> BundledModelLocator::whisperTinyPath() {
    const std::optional<fs::path> shipped = shippedWhisperTinyPath();
    if (modelExists(shipped))
        return shipped;
    if (const fs::path downloaded = downloadedWhisperTinyPath(); modelExists(downloaded))
        return downloaded;
    return shipped;
}

std::optional<fs::path> BundledModelLocator::bundledParakeetV3Path() {
    if (auto models = resourceModelsFolder())
        return *models / "Parakeet" / kParakeetFolderName;
    return std::nullopt;
}

std::optional<fs::path> BundledModelLocator::legacyBundledParakeetV3Path() {
    if (auto models = resourceModelsFolder())
        return *models / "Parakeet" / kLegacyParakeetFolderName;
    return std::nullopt;
}

fs::path BundledModelLocator::parakeetModelFile(const fs::path& folder) {
    const fs::path checked = folder.filename() == kParakeetFolderName
                                 ? folder
                                 : folder.parent_path() / kParakeetFolderName;
    return checked / kParakeetModelFileName;
}

fs::path BundledModelLocator::whisperModelFile(const fs::path& folder) {
    return folder / kWhisperModelFileName;
}

bool BundledModelLocator::passesParakeetModelCheck(const fs::path& folder) {
    const fs::path file = parakeetModelFile(folder);
    std::error_code ec;
    const auto size = fs::is_regular_file(file, ec) ? fs::file_size(file, ec) : 0;
    return !ec && size > 0;
}

std::optional<fs::path> BundledModelLocator::parakeetV3Path() {
    const fs::path downloads = parakeetDownloadDestinationPath();
    const std::optional<fs::path> candidates[] = {
        downloads / kParakeetFolderName,
        downloads / kLegacyParakeetFolderName,
        bundledParakeetV3Path(),
        legacyBundledParakeetV3Path(),
    };
    for (const auto& candidate : candidates) {
        if (candidate && passesParakeetModelCheck(*candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path>
BundledModelLocator::existingDirectory(const std::optional<fs::path>& folder) {
    if (!folder)
        return std::nullopt;
    if (isFolder(*folder))
        return folder;
    fs::path sibling = folder->parent_path() / kParakeetFolderName;
    if (isFolder(sibling))
        return sibling;
    return std::nullopt;
}

std::vector<fs::path> BundledModelLocator::downloadedParakeetV3ExistingPaths() {
    const fs::path downloads = parakeetDownloadDestinationPath();
    std::vector<fs::path> found;
    std::set<std::string> seen;
    for (const auto& name : {kParakeetFolderName, kLegacyParakeetFolderName}) {
        if (auto folder = existingDirectory(downloads / name)) {
            if (seen.insert(folder->lexically_normal().string()).second)
                found.push_back(*folder);
        }
    }
    return found;
}

Status BundledModelLocator::deleteDownloadedParakeetV3() {
    for (const auto& folder : downloadedParakeetV3ExistingPaths()) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (ec) {
            return Error::make("FileError", "removeFailed",
                               L10n::formattedString("modelFiles.removeFailed", {ec.message()}));
        }
    }
    return {};
}

bool BundledModelLocator::modelExists(const std::optional<fs::path>& folder) {
    if (!folder || !isFolder(*folder))
        return false;
    std::error_code ec;
    return fs::is_regular_file(whisperModelFile(*folder), ec);
}

} // namespace tavren
