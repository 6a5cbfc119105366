#include "engine/audio/dictationerror.h"

#include "core/l10n.h"

#include <array>

namespace tavren {

namespace {

struct Entry {
    DictationError error;
    std::string_view raw;
    std::string_view key;
};

constexpr std::array<Entry, 6> kEntries = {{
    {DictationError::microphoneUnavailable, "microphoneUnavailable",
     l10nKey("dictationError.microphoneUnavailable")},
    {DictationError::selectedMicrophoneUnavailable, "selectedMicrophoneUnavailable",
     l10nKey("dictationError.selectedMicrophoneUnavailable")},
    {DictationError::recorderUnavailable, "recorderUnavailable",
     l10nKey("dictationError.recorderUnavailable")},
    {DictationError::noBundledModel, "noBundledModel", l10nKey("dictationError.noBundledModel")},
    {DictationError::microphoneStopped, "microphoneStopped",
     l10nKey("dictationError.microphoneStopped")},
    {DictationError::emptyAudio, "emptyAudio", l10nKey("dictationError.emptyAudio")},
}};

const Entry& entryFor(DictationError error) {
    for (const auto& entry : kEntries) {
        if (entry.error == error)
            return entry;
    }
    return kEntries[2];
}

} // namespace

std::string_view rawValue(DictationError error) {
    return entryFor(error).raw;
}

std::optional<DictationError> dictationErrorFromRaw(std::string_view raw) {
    for (const auto& entry : kEntries) {
        if (entry.raw == raw)
            return entry.error;
    }
    return std::nullopt;
}

std::string descriptionKey(DictationError error) {
    return std::string(entryFor(error).key);
}

std::string errorDescription(DictationError error) {
    return L10n::localizedString(descriptionKey(error));
}

Error toError(DictationError error) {
    return Error::make(std::string(kDictationErrorTypeName), std::string(rawValue(error)),
                       errorDescription(error));
}

std::optional<DictationError> dictationErrorFrom(const Error& error) {
    if (error.typeName != kDictationErrorTypeName)
        return std::nullopt;
    return dictationErrorFromRaw(error.code);
}

bool isMicrophoneUnavailable(const Error& error) {
    const auto kind = dictationErrorFrom(error);
    return kind == DictationError::microphoneUnavailable ||
           kind == DictationError::selectedMicrophoneUnavailable ||
           kind == DictationError::recorderUnavailable;
}

} // namespace tavren
