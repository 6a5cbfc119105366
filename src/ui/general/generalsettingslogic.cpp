#include "ui/general/generalsettingslogic.h"

#include "core/l10n.h"

namespace tavren {

std::vector<GeneralSettingsBlockPlacement> generalSettingsBlocks(bool permissionsAtTop,
                                                                 bool developerSettingsAvailable) {
    using B = GeneralSettingsBlock;
    std::vector<GeneralSettingsBlockPlacement> blocks;
    if (permissionsAtTop)
        blocks.push_back({B::permissions, 18});
    for (B block : {B::interface, B::behavior, B::microphone, B::audioFeedback})
        blocks.push_back({block, 24});
    if (developerSettingsAvailable)
        blocks.push_back({B::developer, 24});
    if (!permissionsAtTop)
        blocks.push_back({B::permissions, 24});
    return blocks;
}

MicrophoneMenu microphoneMenu(const std::optional<std::string>& selectedDeviceId,
                              const std::vector<AudioInputDevice>& devices) {
    using Kind = MicrophoneMenuItem::Kind;
    MicrophoneMenu menu;
    const std::string systemDefault = L10n::localizedString("microphone.useSystemDefault");
    if (!selectedDeviceId) {
        menu.label = systemDefault;
    } else {
        menu.label = L10n::localizedString("microphone.unavailableSelection");
        menu.selectionIsUnavailable = true;
        for (const AudioInputDevice& device : devices) {
            if (device.id == *selectedDeviceId) {
                menu.label = device.name;
                menu.selectionIsUnavailable = false;
                break;
            }
        }
    }
    menu.items.push_back(
        {Kind::systemDefault, systemDefault, std::nullopt, !selectedDeviceId.has_value(), true});
    if (devices.empty()) {
        menu.items.push_back({Kind::noDevices, L10n::localizedString("microphone.noInputDevices"),
                              std::nullopt, false, false});
        return menu;
    }
    menu.items.push_back({Kind::divider, {}, std::nullopt, false, false});
    for (const AudioInputDevice& device : devices) {
        std::string title =
            device.isSystemDefault
                ? L10n::formattedString("microphone.deviceSystemDefaultFormat", {device.name})
                : device.name;
        menu.items.push_back(
            {Kind::device, std::move(title), device.id, selectedDeviceId == device.id, true});
    }
    return menu;
}

AppSettings choosingMicrophone(AppSettings settings, const std::optional<std::string>& deviceId) {
    settings.selectedInputDeviceUID = deviceId;
    return settings;
}

SoundRowEffect switchingSoundEffects(AppSettings settings, bool on) {
    settings.playSoundEffects = on;
    SoundRowEffect effect{std::move(settings), std::nullopt};
    if (on)
        effect.preview = effect.settings.soundEffectChoice;
    return effect;
}

SoundRowEffect choosingSoundEffect(AppSettings settings, SoundEffectChoice choice) {
    settings.soundEffectChoice = choice;
    return {std::move(settings), choice};
}

MuteRowState muteRowState(bool muteWhileRecording,
                          const AudioOutputMuteAvailability& availability) {
    if (availability.isAvailable)
        return {muteWhileRecording, true, std::nullopt};
    return {false, false, std::string(l10nKey("setting.muteWhileRecordingUnavailableHelp"))};
}

} // namespace tavren
