#pragma once

#include "core/error.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// The dictation engine's own errors. They travel as tavren::Error with the type name
// "DictationError" and the case name as code, so callers tell them apart without comparing
// translated texts.
enum class DictationError {
    microphoneUnavailable,
    selectedMicrophoneUnavailable,
    recorderUnavailable,
    noBundledModel,
    // The capture stopped delivering during a recording (the sound server stopped or went away,
    // the device dropped out): what it captured before is kept, the rest was not heard.
    microphoneStopped,
    // Never raised: a recording without audio ends the run quietly.
    emptyAudio,
};

inline constexpr std::string_view kDictationErrorTypeName = "DictationError";

std::string_view rawValue(DictationError error);
std::optional<DictationError> dictationErrorFromRaw(std::string_view raw);
// "dictationError.<case>".
std::string descriptionKey(DictationError error);
// The localised text of its key, in the current interface language.
std::string errorDescription(DictationError error);
Error toError(DictationError error);
// The case an Error carries, when it is a DictationError.
std::optional<DictationError> dictationErrorFrom(const Error& error);
// The microphone could not be opened: no sound server answers, or the chosen device is gone or
// does not start. The HUD tells it and the next run tries again, so it is logged as a notice.
bool isMicrophoneUnavailable(const Error& error);

} // namespace tavren
