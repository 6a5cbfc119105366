#pragma once

#include "core/analyticsproperties.h"
#include "core/appsettings.h"

#include <optional>
#include <string>
#include <vector>

namespace tavren {

// The settings whose changes the model applies and reports, in the order it handles them.
enum class SettingField {
    launchAtLogin,
    showInTaskbar,
    showInTray,
    shortcutConfigurations,
    language,
    appearance,
    dictationModel,
    selectedInputDevice,
    autoStopAfterSilence,
    silenceThreshold,
    restoreClipboard,
    useEscapeToCancelRecording,
    playSoundEffects,
    soundEffectChoice,
    muteWhileRecording,
    pauseMediaWhileRecording,
    trimAudioSilence,
    copyDictatedTextToClipboard,
    addSpacingAroundDictatedText,
    automaticUpdateChecks,
    localOnlyMode,
};

// One changed setting as analytics name it. The configurations have no name or value: they are
// reported by their own events.
struct SettingChange {
    SettingField field;
    std::string setting; // "launch_at_login", ...; empty for the configurations
    AnalyticsValue value = false;

    bool operator==(const SettingChange&) const = default;
};

const std::vector<SettingField>& settingFieldsInOrder();

// The change of one field between two values, or nothing when it is equal. Numbers compare
// exactly; the microphone is reported as "custom" or "system_default", never by its id.
std::optional<SettingChange> settingChange(SettingField field, const AppSettings& previous,
                                           const AppSettings& current);

// Every changed field, in order.
std::vector<SettingChange> settingChanges(const AppSettings& previous, const AppSettings& current);

} // namespace tavren
