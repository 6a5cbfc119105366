#include "ui/models/dictationmodelslogic.h"

#include "app/models/modellibrary.h"
#include "core/l10n.h"

#include <algorithm>

namespace tavren {

std::string dictationModelKey(DictationModelKind kind, std::string_view suffix) {
    return speechModelTextKey(kind, suffix);
}

std::string dictationModelDetailKey(DictationModelKind kind, bool isInstalled) {
    const bool shippedMissing = speechModel(kind).isShipped() && !isInstalled;
    return dictationModelKey(kind, shippedMissing ? "detailMissing" : "detail");
}

std::string_view dictationModelSymbol(DictationModelKind kind) {
    return speechModel(kind).symbol;
}

DictationModelRowControls dictationModelRowControls(DictationModelKind kind, bool isInstalled,
                                                    bool isSelected,
                                                    const DictationModelDownloadState& state,
                                                    bool downloadedFoldersExist,
                                                    const std::string& manualInstallFile) {
    using Kind = DictationModelDownloadState::Kind;
    const bool shippedMissing = speechModel(kind).isShipped() && !isInstalled;
    DictationModelRowControls controls;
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
        if (shippedMissing)
            controls.manualInstallFile = manualInstallFile;
        return controls;
    case Kind::idle:
        break;
    }
    using Action = DictationModelRowControls::Action;
    controls.action = !isInstalled ? Action::download : isSelected ? Action::usingNow : Action::use;
    controls.showsDelete = speechModel(kind).isDownloadable() && downloadedFoldersExist;
    return controls;
}

CurrentModelStatus currentModelStatus(bool isInstalled) {
    if (isInstalled)
        return {"modelStatus.ready", "checkmark.circle.fill", true};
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
