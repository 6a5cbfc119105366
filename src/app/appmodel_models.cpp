// The speech models: which is installed and selected, and the download of the Parakeet model.

#include "app/appmodel.h"

namespace tavren {

bool AppModel::isDictationModelInstalled(DictationModelKind kind) const {
    return kind == DictationModelKind::whisperTiny;
}

void AppModel::refreshDictationModels() {
    if (m_settings.dictationModel != DictationModelKind::whisperTiny &&
        !isDictationModelInstalled(m_settings.dictationModel)) {
        AppSettings updated = m_settings;
        updated.dictationModel = DictationModelKind::whisperTiny;
        setSettings(std::move(updated));
    }
}

void AppModel::useDictationModel(DictationModelKind kind) {
    if (!isDictationModelInstalled(kind) || m_settings.dictationModel == kind)
        return;
    AppSettings updated = m_settings;
    updated.dictationModel = kind;
    setSettings(std::move(updated));
}

void AppModel::downloadDictationModel(DictationModelKind kind) {
    static_cast<void>(kind);
}

void AppModel::resumeDictationModelDownloadIfNeeded(DictationModelKind kind) {
    static_cast<void>(kind);
}

void AppModel::deleteDictationModel(DictationModelKind kind) {
    static_cast<void>(kind);
}

} // namespace tavren
