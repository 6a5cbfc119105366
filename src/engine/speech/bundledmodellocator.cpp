#include "engine/speech/bundledmodellocator.h"

#include "core/l10n.h"
#include "core/paths.h"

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

// The current name, then the older names, in `family`.
void appendNames(std::vector<fs::path>& out, const fs::path& family, const SpeechModelRow& row) {
    out.push_back(family / row.folderName);
    for (const std::string_view legacy : row.legacyFolderNames)
        out.push_back(family / legacy);
}

} // namespace

fs::path BundledModelLocator::dataModelsPath() {
    return Paths::dataDir() / "Models";
}

fs::path BundledModelLocator::downloadDestinationPath(DictationModelKind model) {
    return dataModelsPath() / speechModel(model).familyFolder;
}

fs::path BundledModelLocator::downloadedPath(DictationModelKind model) {
    return downloadDestinationPath(model) / speechModel(model).folderName;
}

std::optional<fs::path> BundledModelLocator::shippedPath(DictationModelKind model) {
    const SpeechModelRow& row = speechModel(model);
    if (auto models = resourceModelsFolder())
        return *models / row.familyFolder / row.folderName;
    return std::nullopt;
}

std::vector<fs::path> BundledModelLocator::candidatePaths(DictationModelKind model) {
    const SpeechModelRow& row = speechModel(model);
    std::vector<fs::path> candidates;
    const std::optional<fs::path> resources = resourceModelsFolder();
    if (row.isShipped() && resources)
        appendNames(candidates, *resources / row.familyFolder, row);
    appendNames(candidates, downloadDestinationPath(model), row);
    if (!row.isShipped() && resources)
        appendNames(candidates, *resources / row.familyFolder, row);
    return candidates;
}

fs::path BundledModelLocator::modelFile(DictationModelKind model, const fs::path& folder) {
    const SpeechModelRow& row = speechModel(model);
    const fs::path checked =
        folder.filename() == row.folderName ? folder : folder.parent_path() / row.folderName;
    return checked / row.modelFileName;
}

ModelFileCondition BundledModelLocator::fileCondition(DictationModelKind model,
                                                      const fs::path& folder) {
    return speechModel(model).fileCondition(modelFile(model, folder));
}

bool BundledModelLocator::passesModelCheck(DictationModelKind model, const fs::path& folder) {
    return fileCondition(model, folder) == ModelFileCondition::usable;
}

std::optional<fs::path> BundledModelLocator::installedPath(DictationModelKind model) {
    for (const fs::path& candidate : candidatePaths(model)) {
        if (passesModelCheck(model, candidate))
            return candidate;
    }
    return std::nullopt;
}

ModelFileCondition BundledModelLocator::condition(DictationModelKind model) {
    std::optional<ModelFileCondition> found;
    for (const fs::path& candidate : candidatePaths(model)) {
        const ModelFileCondition condition = fileCondition(model, candidate);
        if (condition == ModelFileCondition::usable)
            return condition;
        if (condition != ModelFileCondition::missing && !found)
            found = condition;
    }
    return found.value_or(ModelFileCondition::missing);
}

std::optional<fs::path> BundledModelLocator::damagedPath(DictationModelKind model) {
    std::optional<fs::path> damaged;
    for (const fs::path& candidate : candidatePaths(model)) {
        switch (fileCondition(model, candidate)) {
        case ModelFileCondition::usable:
            return std::nullopt;
        case ModelFileCondition::damaged:
            if (!damaged)
                damaged = candidate;
            break;
        case ModelFileCondition::missing:
        case ModelFileCondition::unreadable:
        case ModelFileCondition::beingWritten:
            break;
        }
    }
    return damaged;
}

std::optional<fs::path>
BundledModelLocator::existingDirectory(DictationModelKind model,
                                       const std::optional<fs::path>& folder) {
    if (!folder)
        return std::nullopt;
    if (isFolder(*folder))
        return folder;
    fs::path sibling = folder->parent_path() / speechModel(model).folderName;
    if (isFolder(sibling))
        return sibling;
    return std::nullopt;
}

std::vector<fs::path> BundledModelLocator::downloadedExistingPaths(DictationModelKind model) {
    std::vector<fs::path> names;
    appendNames(names, downloadDestinationPath(model), speechModel(model));
    std::vector<fs::path> found;
    std::set<std::string> seen;
    for (const fs::path& name : names) {
        if (auto folder = existingDirectory(model, name)) {
            if (seen.insert(folder->lexically_normal().string()).second)
                found.push_back(*folder);
        }
    }
    return found;
}

Status BundledModelLocator::deleteDownloaded(DictationModelKind model) {
    for (const auto& folder : downloadedExistingPaths(model)) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (ec) {
            return Error::make("FileError", "removeFailed",
                               L10n::formattedString("modelFiles.removeFailed", {ec.message()}));
        }
    }
    return {};
}

} // namespace tavren
