#pragma once

#include "app/permissions/permissionsmodel.h"
#include "core/appsettings.h"

#include <optional>
#include <string>
#include <vector>

// What the General page decides without drawing anything: the order of its blocks, the
// microphone menu, the sound row's effects and the mute row. The widgets only render these.

namespace tavren {

// The blocks of the General page below its header.
enum class GeneralSettingsBlock {
    permissions,
    interface,
    behavior,
    microphone,
    audioFeedback,
    developer
};

struct GeneralSettingsBlockPlacement {
    GeneralSettingsBlock block;
    double topPadding = 0; // as requested; the section block caps it
    bool operator==(const GeneralSettingsBlockPlacement&) const = default;
};

// Permissions first (18 above) while they must stay prominent, else last; the developer block
// only in builds that offer developer settings, right after audio feedback.
std::vector<GeneralSettingsBlockPlacement> generalSettingsBlocks(bool permissionsAtTop,
                                                                 bool developerSettingsAvailable);

// --- Microphone ---------------------------------------------------------------------------------

struct MicrophoneMenuItem {
    enum class Kind { systemDefault, divider, device, noDevices };
    Kind kind = Kind::systemDefault;
    std::string title;
    std::optional<std::string> deviceId; // for devices: what choosing it stores
    bool isChecked = false;
    bool isEnabled = true; // the "no devices" line is inert
    bool operator==(const MicrophoneMenuItem&) const = default;
};

struct MicrophoneMenu {
    // The label: the system default's title, the chosen device's plain name, or "unavailable"
    // when the stored id matches no present device.
    std::string label;
    bool selectionIsUnavailable = false;
    std::vector<MicrophoneMenuItem> items;
};

// Ids are compared as exact strings; devices keep the model's order, and two devices with one
// name stay two items told apart by their ids.
MicrophoneMenu microphoneMenu(const std::optional<std::string>& selectedDeviceId,
                              const std::vector<AudioInputDevice>& devices);

// The settings after choosing an item of the microphone menu.
AppSettings choosingMicrophone(AppSettings settings, const std::optional<std::string>& deviceId);

// --- Sound effects ------------------------------------------------------------------------------

// What a gesture on the sound row does: the settings to assign (possibly unchanged) and the
// sound to preview, if any.
struct SoundRowEffect {
    AppSettings settings;
    std::optional<SoundEffectChoice> preview;
};

// Turning the sounds on previews the current sound once; turning them off previews nothing.
SoundRowEffect switchingSoundEffects(AppSettings settings, bool on);
// Choosing a sound previews it, also when it already is the chosen one.
SoundRowEffect choosingSoundEffect(AppSettings settings, SoundEffectChoice choice);

// --- Mute while recording -----------------------------------------------------------------------

struct MuteRowState {
    bool isOn = false;
    bool isEnabled = false;
    std::optional<std::string> helpTextKey;
    bool operator==(const MuteRowState&) const = default;
};

// An output without a settable mute shows the switch off and disabled, with help; the stored
// value is kept and shows again once such an output is the default.
MuteRowState muteRowState(bool muteWhileRecording, const AudioOutputMuteAvailability& availability);

} // namespace tavren
