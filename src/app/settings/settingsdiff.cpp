#include "app/settings/settingsdiff.h"

namespace tavren {

namespace {

std::optional<SettingChange> boolChange(SettingField field, const char* setting, bool previous,
                                        bool current) {
    if (previous == current)
        return std::nullopt;
    return SettingChange{field, setting, current};
}

std::optional<SettingChange> doubleChange(SettingField field, const char* setting, double previous,
                                          double current) {
    if (previous == current)
        return std::nullopt;
    return SettingChange{field, setting, current};
}

template <typename E>
std::optional<SettingChange> enumChange(SettingField field, const char* setting, E previous,
                                        E current) {
    if (previous == current)
        return std::nullopt;
    return SettingChange{field, setting, std::string(rawValue(current))};
}

} // namespace

const std::vector<SettingField>& settingFieldsInOrder() {
    static const std::vector<SettingField> fields = {
        SettingField::launchAtLogin,
        SettingField::showInTaskbar,
        SettingField::showInTray,
        SettingField::shortcutConfigurations,
        SettingField::language,
        SettingField::appearance,
        SettingField::dictationModel,
        SettingField::selectedInputDevice,
        SettingField::autoStopAfterSilence,
        SettingField::silenceThreshold,
        SettingField::restoreClipboard,
        SettingField::useEscapeToCancelRecording,
        SettingField::playSoundEffects,
        SettingField::soundEffectChoice,
        SettingField::muteWhileRecording,
        SettingField::pauseMediaWhileRecording,
        SettingField::trimAudioSilence,
        SettingField::copyDictatedTextToClipboard,
        SettingField::addSpacingAroundDictatedText,
        SettingField::automaticUpdateChecks,
        SettingField::localOnlyMode,
    };
    return fields;
}

std::optional<SettingChange> settingChange(SettingField field, const AppSettings& p,
                                           const AppSettings& c) {
    using F = SettingField;
    switch (field) {
    case F::launchAtLogin:
        return boolChange(field, "launch_at_login", p.launchAtLogin, c.launchAtLogin);
    case F::showInTaskbar:
        return boolChange(field, "show_in_dock", p.showInTaskbar, c.showInTaskbar);
    case F::showInTray:
        return boolChange(field, "show_in_status_bar", p.showInTray, c.showInTray);
    case F::shortcutConfigurations:
        if (p.shortcutConfigurations == c.shortcutConfigurations)
            return std::nullopt;
        return SettingChange{field, {}, false};
    case F::language:
        return enumChange(field, "language", p.language, c.language);
    case F::appearance:
        return enumChange(field, "appearance", p.appearance, c.appearance);
    case F::dictationModel:
        return enumChange(field, "dictation_model", p.dictationModel, c.dictationModel);
    case F::selectedInputDevice:
        if (p.selectedInputDeviceUID == c.selectedInputDeviceUID)
            return std::nullopt;
        return SettingChange{field, "microphone_source",
                             std::string(c.selectedInputDeviceUID ? "custom" : "system_default")};
    case F::autoStopAfterSilence:
        return doubleChange(field, "auto_stop_after_silence", p.autoStopAfterSilence,
                            c.autoStopAfterSilence);
    case F::silenceThreshold:
        return doubleChange(field, "silence_threshold", p.silenceThreshold, c.silenceThreshold);
    case F::restoreClipboard:
        return boolChange(field, "restore_clipboard", p.restoreClipboard, c.restoreClipboard);
    case F::useEscapeToCancelRecording:
        return boolChange(field, "use_escape_to_cancel_recording", p.useEscapeToCancelRecording,
                          c.useEscapeToCancelRecording);
    case F::playSoundEffects:
        return boolChange(field, "play_sound_effects", p.playSoundEffects, c.playSoundEffects);
    case F::soundEffectChoice:
        return enumChange(field, "sound_effect_choice", p.soundEffectChoice, c.soundEffectChoice);
    case F::muteWhileRecording:
        return boolChange(field, "mute_while_recording", p.muteWhileRecording,
                          c.muteWhileRecording);
    case F::pauseMediaWhileRecording:
        return boolChange(field, "pause_media_while_recording", p.pauseMediaWhileRecording,
                          c.pauseMediaWhileRecording);
    case F::trimAudioSilence:
        return boolChange(field, "trim_audio_silence", p.trimAudioSilence, c.trimAudioSilence);
    case F::copyDictatedTextToClipboard:
        return boolChange(field, "copy_dictated_text_to_clipboard", p.copyDictatedTextToClipboard,
                          c.copyDictatedTextToClipboard);
    case F::addSpacingAroundDictatedText:
        return boolChange(field, "add_spacing_around_dictated_text", p.addSpacingAroundDictatedText,
                          c.addSpacingAroundDictatedText);
    case F::automaticUpdateChecks:
        return boolChange(field, "automatic_update_checks", p.automaticUpdateChecks,
                          c.automaticUpdateChecks);
    case F::localOnlyMode:
        return boolChange(field, "local_only_mode", p.localOnlyMode, c.localOnlyMode);
    }
    return std::nullopt;
}

std::vector<SettingChange> settingChanges(const AppSettings& previous, const AppSettings& current) {
    std::vector<SettingChange> changes;
    for (SettingField field : settingFieldsInOrder()) {
        if (auto change = settingChange(field, previous, current))
            changes.push_back(std::move(*change));
    }
    return changes;
}

} // namespace tavren
