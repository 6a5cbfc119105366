#pragma once

#include "core/appsettings.h"
#include "core/settingfields.h"
#include "core/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace tavren::test {

// The case after `value` in `cases`, wrapping around.
template <typename E> E nextCase(const std::vector<E>& cases, E value) {
    const auto found = std::find(cases.begin(), cases.end(), value);
    const auto next = found == cases.end() ? cases.begin() : found + 1;
    return next == cases.end() ? cases.front() : *next;
}

// A value in which every setting differs from `defaults`, so each field can be told apart from
// every other. Extend it with each new member of AppSettings.
inline AppSettings everySettingChanged(const AppSettings& defaults) {
    AppSettings s = defaults;
    s.shortcutConfigurations = AppSettings::normalizedShortcutConfigurations(
        {{makeUuid(), KeyboardShortcut::rightShift(), DictationTriggerMode::hold,
          ShortcutAction::style(TextStyle::pirate)}});
    s.dictationModel = nextCase(allDictationModelKinds(), defaults.dictationModel);
    s.appearance = nextCase(allAppAppearances(), defaults.appearance);
    s.language = nextCase(allAppLanguages(), defaults.language);
    s.selectedInputDeviceUID = "usb-7";
    s.autoStopAfterSilence = defaults.autoStopAfterSilence + 0.25;
    s.silenceThreshold = defaults.silenceThreshold + 0.25;
    s.soundEffectChoice = nextCase(allSoundEffectChoices(), defaults.soundEffectChoice);
    for (bool AppSettings::*flag :
         {&AppSettings::restoreClipboard, &AppSettings::launchAtLogin, &AppSettings::showInTaskbar,
          &AppSettings::showInTray, &AppSettings::useEscapeToCancelRecording,
          &AppSettings::playSoundEffects, &AppSettings::muteWhileRecording,
          &AppSettings::pauseMediaWhileRecording, &AppSettings::trimAudioSilence,
          &AppSettings::copyDictatedTextToClipboard, &AppSettings::addSpacingAroundDictatedText,
          &AppSettings::automaticUpdateChecks, &AppSettings::localOnlyMode})
        s.*flag = !(defaults.*flag);
    return s;
}

// `base` with the one setting of `field` taken from `source`, carried by the stored form: the
// field's key in the encoded `source`, read back by the field alone.
inline AppSettings withSetting(const AppSettings& base, const AppSettings& source,
                               const SettingField& field) {
    const std::string key(field.key);
    const nlohmann::json document = {{key, encodeAppSettings(source).at(key)}};
    AppSettings result = base;
    field.decode(document, base, result);
    return result;
}

} // namespace tavren::test
