#pragma once

#include "app/models/dictationmodeldownloadstate.h"
#include "app/models/modellibrary.h"
#include "core/settingsenums.h"

#include <functional>
#include <string>
#include <string_view>

// What the Dictation models page decides without drawing anything: the controls at the end of a
// model row, the current model's status and the delete confirmation. The widgets only render
// these.

namespace tavren {

// The l10n keys of a model kind: the catalog's "<text key prefix>.<suffix>".
std::string dictationModelKey(DictationModelKind kind, std::string_view suffix);
// The l10n keys of a model's description and detail line, which must not promise a model that
// is missing or damaged, nor call a copy in the user's data folder (`inDataFolder`: downloaded
// or put there by hand) one that ships with Tavren.
std::string dictationModelSubtitleKey(DictationModelKind kind, ModelFileCondition condition,
                                      bool inDataFolder = false);
std::string dictationModelDetailKey(DictationModelKind kind, ModelFileCondition condition,
                                    bool inDataFolder = false);
// The symbol of a model's icon.
std::string_view dictationModelSymbol(DictationModelKind kind);

// The controls at the end of a model row.
struct DictationModelRowControls {
    enum class Layout { progress, failure, buttons };
    // Exactly one of these while at rest.
    enum class Action { none, use, download, usingNow };

    Layout layout = Layout::buttons;
    double progress = 0; // progress: 0 to 1
    std::string message; // progress or failure: the model's text
    Action action = Action::none;
    bool showsDelete = false;
    bool showsCancel = false; // progress: the download can be stopped
    // A shipped model that is missing or damaged, whatever its download does: the file the
    // user can put in place by hand, shown with a button that opens its folder.
    std::string manualInstallFile;

    bool operator==(const DictationModelRowControls&) const = default;
};

// A download (with Cancel) or a failure replaces the buttons (so nothing can be deleted while
// downloading); at rest: Use, Download (a missing or damaged model) or the inert Using, and
// Delete while there are files to delete (`deletableFilesExist`: a downloadable model's
// downloaded folders, a damaged copy of the shipped one). A shipped model that is not usable
// also names `manualInstallFile`, where the user can put the model by hand.
DictationModelRowControls dictationModelRowControls(DictationModelKind kind,
                                                    ModelFileCondition condition, bool isSelected,
                                                    const DictationModelDownloadState& state,
                                                    bool deletableFilesExist,
                                                    const std::string& manualInstallFile = {});

// The status of the current-model card: ready, missing, damaged, unreadable or being copied.
struct CurrentModelStatus {
    std::string_view textKey;
    std::string_view symbol;
    bool isReady = false;
    bool operator==(const CurrentModelStatus&) const = default;
};
CurrentModelStatus currentModelStatus(ModelFileCondition condition);

// The question asked before a downloaded model is deleted; the first button deletes.
struct ModelDeleteConfirmation {
    std::string title;
    std::string message;
    std::string confirmButton;
    std::string cancelButton;
};
ModelDeleteConfirmation modelDeleteConfirmation(DictationModelKind kind);

enum class ModelDeleteAnswer { confirmed, cancelled, dismissed };

// Shows the question and later answers through the callback (once; never is allowed too).
using ModelDeleteAsker = std::function<void(const ModelDeleteConfirmation&,
                                            std::function<void(ModelDeleteAnswer)> answer)>;

// Asks, then deletes only on an explicit confirmation; cancelling or closing the dialog changes
// nothing.
void confirmModelDeletion(DictationModelKind kind, const ModelDeleteAsker& ask,
                          std::function<void(DictationModelKind)> deleteModel);

} // namespace tavren
