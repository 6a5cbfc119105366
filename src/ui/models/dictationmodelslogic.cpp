#include "ui/models/dictationmodelslogic.h"

#include "app/models/modellibrary.h"
#include "core/l10n.h"

#include <algorithm>

namespace tavren {

std::string dictationModelKey(DictationModelKind kind, std::string_view suffix) {
    return speechModelTextKey(kind, suffix);
}

std::string dictationModelSubtitleKey(DictationModelKind kind, ModelFileCondition condition,
                                      bool inDataFolder) {
    if (!speechModel(kind).isShipped())
        return dictationModelKey(kind, "subtitle");
    if (condition != ModelFileCondition::usable)
        return dictationModelKey(kind, "subtitleMissing");
    return dictationModelKey(kind, inDataFolder ? "subtitleInDataFolder" : "subtitle");
}

std::string dictationModelDetailKey(DictationModelKind kind, ModelFileCondition condition,
                                    bool inDataFolder) {
    switch (condition) {
    case ModelFileCondition::damaged:
        return "dictationModels.detailDamaged";
    case ModelFileCondition::unreadable:
        return "dictationModels.detailUnreadable";
    case ModelFileCondition::beingWritten:
        return "dictationModels.detailBeingWritten";
    case ModelFileCondition::missing:
        if (speechModel(kind).isShipped())
            return dictationModelKey(kind, "detailMissing");
        break;
    case ModelFileCondition::usable:
        // The shipped model's own text says it came with Tavren: not of a copy the user made.
        if (speechModel(kind).isShipped() && inDataFolder)
            return dictationModelKey(kind, "detailInDataFolder");
        break;
    }
    return dictationModelKey(kind, "detail");
}

std::string_view dictationModelSymbol(DictationModelKind kind) {
    return speechModel(kind).symbol;
}

DictationModelRowControls dictationModelRowControls(DictationModelKind kind,
                                                    ModelFileCondition condition, bool isSelected,
                                                    const DictationModelDownloadState& state,
                                                    bool deletableFilesExist,
                                                    const std::string& manualInstallFile) {
    using Kind = DictationModelDownloadState::Kind;
    const bool installed = condition == ModelFileCondition::usable;
    DictationModelRowControls controls;
    if (speechModel(kind).isShipped() && !installed)
        controls.manualInstallFile = manualInstallFile;
    switch (state.kind) {
    case Kind::downloading:
        controls.layout = DictationModelRowControls::Layout::progress;
        controls.progress = std::clamp(state.progress, 0.0, 1.0);
        controls.message = state.message;
        controls.showsCancel = true;
        return controls;
    case Kind::failed:
        controls.layout = DictationModelRowControls::Layout::failure;
        controls.message = state.message;
        return controls;
    case Kind::idle:
        break;
    }
    using Action = DictationModelRowControls::Action;
    controls.action = !installed ? Action::download : isSelected ? Action::usingNow : Action::use;
    // Of a shipped model only a damaged copy goes: an installed one is never deleted.
    controls.showsDelete =
        deletableFilesExist && (speechModel(kind).isDownloadable() || !installed);
    return controls;
}

CurrentModelStatus currentModelStatus(ModelFileCondition condition) {
    switch (condition) {
    case ModelFileCondition::usable:
        return {"modelStatus.ready", "checkmark.circle.fill", true};
    case ModelFileCondition::damaged:
        return {"modelStatus.damaged", "exclamationmark.triangle.fill", false};
    case ModelFileCondition::unreadable:
        return {"modelStatus.unreadable", "exclamationmark.triangle.fill", false};
    case ModelFileCondition::beingWritten:
        return {"modelStatus.beingWritten", "arrow.down.circle.fill", false};
    case ModelFileCondition::missing:
        break;
    }
    return {"modelStatus.missing", "exclamationmark.triangle.fill", false};
}

ModelDeleteConfirmation modelDeleteConfirmation(DictationModelKind kind) {
    const std::string title = L10n::localizedString(dictationModelKey(kind, "title"));
    return {L10n::localizedString("deleteModel.confirmTitle"),
            L10n::formattedString("deleteModel.confirmMessage", {title}),
            L10n::localizedString("button.delete"), L10n::localizedString("button.cancel")};
}

void confirmModelDeletion(DictationModelKind kind, const ModelDeleteAsker& ask,
                          std::function<void(DictationModelKind)> deleteModel) {
    ask(modelDeleteConfirmation(kind),
        [kind, deleteModel = std::move(deleteModel)](ModelDeleteAnswer answer) {
            if (answer == ModelDeleteAnswer::confirmed)
                deleteModel(kind);
        });
}

} // namespace tavren
