#include "core/defaultsstore.h"
#include "core/l10ntable.h"
#include "ui/general/featureflagrows.h"
#include "ui/general/generalsettingslogic.h"
#include "ui/general/permissionrows.h"

#include <gtest/gtest.h>

namespace tavren {
namespace {

using Item = MicrophoneMenuItem;
using Kind = MicrophoneMenuItem::Kind;

class GeneralSettingsLogicTest : public ::testing::Test {
protected:
    EnglishTable english;
};

TEST_F(GeneralSettingsLogicTest, BlockOrderFollowsTheBuildAndThePermissionPosition) {
    using B = GeneralSettingsBlock;
    struct Case {
        bool permissionsAtTop;
        bool developer;
        std::vector<GeneralSettingsBlockPlacement> blocks;
    };
    const Case cases[] = {
        {false,
         false,
         {{B::interface, 24},
          {B::behavior, 24},
          {B::microphone, 24},
          {B::audioFeedback, 24},
          {B::permissions, 24}}},
        {false,
         true,
         {{B::interface, 24},
          {B::behavior, 24},
          {B::microphone, 24},
          {B::audioFeedback, 24},
          {B::developer, 24},
          {B::permissions, 24}}},
        {true,
         false,
         {{B::permissions, 18},
          {B::interface, 24},
          {B::behavior, 24},
          {B::microphone, 24},
          {B::audioFeedback, 24}}},
        {true,
         true,
         {{B::permissions, 18},
          {B::interface, 24},
          {B::behavior, 24},
          {B::microphone, 24},
          {B::audioFeedback, 24},
          {B::developer, 24}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "top=" << c.permissionsAtTop << " dev=" << c.developer);
        EXPECT_EQ(generalSettingsBlocks(c.permissionsAtTop, c.developer), c.blocks);
    }
}

TEST_F(GeneralSettingsLogicTest, MicrophoneMenu) {
    const AudioInputDevice builtIn{"alsa_input.builtin", 1, "Built-in Microphone", true};
    const AudioInputDevice headset{"alsa_input.usb", 2, "Headset", false};
    const AudioInputDevice twinA{"alsa_input.twin-a", 3, "USB Mic", false};
    const AudioInputDevice twinB{"alsa_input.twin-b", 4, "USB Mic", false};
    const Item divider{Kind::divider, "", std::nullopt, false, false};
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        std::vector<AudioInputDevice> devices;
        std::string label;
        bool unavailable;
        std::vector<Item> items;
    };
    const Case cases[] = {
        {"no devices",
         std::nullopt,
         {},
         "System default",
         false,
         {{Kind::systemDefault, "System default", std::nullopt, true, true},
          {Kind::noDevices, "No microphones found", std::nullopt, false, false}}},
        {"nothing selected: only the first item is checked, the default device is flagged",
         std::nullopt,
         {builtIn, headset},
         "System default",
         false,
         {{Kind::systemDefault, "System default", std::nullopt, true, true},
          divider,
          {Kind::device, "Built-in Microphone (default)", builtIn.id, false, true},
          {Kind::device, "Headset", headset.id, false, true}}},
        {"the default device chosen explicitly shows its plain name",
         builtIn.id,
         {builtIn, headset},
         "Built-in Microphone",
         false,
         {{Kind::systemDefault, "System default", std::nullopt, false, true},
          divider,
          {Kind::device, "Built-in Microphone (default)", builtIn.id, true, true},
          {Kind::device, "Headset", headset.id, false, true}}},
        {"a stale id is unavailable and checks nothing",
         std::string("alsa_input.gone"),
         {builtIn, headset},
         "Microphone unavailable",
         true,
         {{Kind::systemDefault, "System default", std::nullopt, false, true},
          divider,
          {Kind::device, "Built-in Microphone (default)", builtIn.id, false, true},
          {Kind::device, "Headset", headset.id, false, true}}},
        {"a stale id without any device",
         std::string("alsa_input.gone"),
         {},
         "Microphone unavailable",
         true,
         {{Kind::systemDefault, "System default", std::nullopt, false, true},
          {Kind::noDevices, "No microphones found", std::nullopt, false, false}}},
        {"equal names are told apart by id",
         twinB.id,
         {twinA, twinB},
         "USB Mic",
         false,
         {{Kind::systemDefault, "System default", std::nullopt, false, true},
          divider,
          {Kind::device, "USB Mic", twinA.id, false, true},
          {Kind::device, "USB Mic", twinB.id, true, true}}},
        {"ids compare exactly",
         std::string("ALSA_INPUT.USB"),
         {headset},
         "Microphone unavailable",
         true,
         {{Kind::systemDefault, "System default", std::nullopt, false, true},
          divider,
          {Kind::device, "Headset", headset.id, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MicrophoneMenu menu = microphoneMenu(c.selected, c.devices);
        EXPECT_EQ(menu.label, c.label);
        EXPECT_EQ(menu.selectionIsUnavailable, c.unavailable);
        EXPECT_EQ(menu.items, c.items);
    }
}

TEST_F(GeneralSettingsLogicTest, ChoosingAMicrophoneStoresItsIdOrNone) {
    AppSettings settings;
    settings.selectedInputDeviceUID = "alsa_input.usb";
    EXPECT_EQ(choosingMicrophone(settings, std::nullopt).selectedInputDeviceUID, std::nullopt);
    EXPECT_EQ(choosingMicrophone(settings, "alsa_input.x").selectedInputDeviceUID, "alsa_input.x");
    // Choosing the chosen one assigns an unchanged value.
    EXPECT_EQ(choosingMicrophone(settings, "alsa_input.usb"), settings);
}

TEST_F(GeneralSettingsLogicTest, SoundRowPreviews) {
    struct Case {
        const char* name;
        bool playing;
        SoundEffectChoice current;
        std::function<SoundRowEffect(const AppSettings&)> gesture;
        bool playingAfter;
        SoundEffectChoice choiceAfter;
        std::optional<SoundEffectChoice> preview;
    };
    using C = SoundEffectChoice;
    const Case cases[] = {
        {"switching on previews the current sound once", false, C::sound2,
         [](const AppSettings& s) { return switchingSoundEffects(s, true); }, true, C::sound2,
         C::sound2},
        {"switching off previews nothing", true, C::sound3,
         [](const AppSettings& s) { return switchingSoundEffects(s, false); }, false, C::sound3,
         std::nullopt},
        {"choosing another sound stores and previews it", true, C::sound1,
         [](const AppSettings& s) { return choosingSoundEffect(s, C::sound3); }, true, C::sound3,
         C::sound3},
        {"choosing the same sound previews it again", true, C::sound2,
         [](const AppSettings& s) { return choosingSoundEffect(s, C::sound2); }, true, C::sound2,
         C::sound2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.playSoundEffects = c.playing;
        settings.soundEffectChoice = c.current;
        const SoundRowEffect effect = c.gesture(settings);
        EXPECT_EQ(effect.settings.playSoundEffects, c.playingAfter);
        EXPECT_EQ(effect.settings.soundEffectChoice, c.choiceAfter);
        EXPECT_EQ(effect.preview, c.preview);
        AppSettings untouched = effect.settings;
        untouched.playSoundEffects = settings.playSoundEffects;
        untouched.soundEffectChoice = settings.soundEffectChoice;
        EXPECT_EQ(untouched, settings) << "nothing else changes";
    }
}

TEST_F(GeneralSettingsLogicTest, MuteRowStates) {
    struct Case {
        bool stored;
        bool available;
        MuteRowState state;
    };
    const std::string help = "setting.muteWhileRecordingUnavailableHelp";
    const Case cases[] = {
        {true, true, {true, true, std::nullopt}},
        {false, true, {false, true, std::nullopt}},
        {true, false, {false, false, help}},
        {false, false, {false, false, help}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored=" << c.stored << " available=" << c.available);
        EXPECT_EQ(muteRowState(c.stored, AudioOutputMuteAvailability{"Speakers", c.available}),
                  c.state);
    }
}

TEST_F(GeneralSettingsLogicTest, PermissionStatusLooks) {
    using S = PermissionStatus;
    using C = PermissionStatusColor;
    using A = PermissionButtonAction;
    struct Case {
        PermissionStatus status;
        PermissionStatusLook look;
    };
    const Case cases[] = {
        {S::allowed, {"checkmark.circle.fill", C::green, "button.open", A::openSettings}},
        {S::denied, {"exclamationmark.triangle.fill", C::orange, "button.open", A::openSettings}},
        {S::notDetermined, {"circle.dotted", C::orange, "button.allow", A::request}},
        {S::restricted,
         {"exclamationmark.triangle.fill", C::orange, "button.open", A::openSettings}},
        {S::unknown, {"circle.dotted", C::orange, "button.allow", A::request}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.status));
        EXPECT_EQ(permissionStatusLook(c.status), c.look);
    }
    EXPECT_EQ(permissionKindLook(PermissionKind::microphone),
              (PermissionKindLook{"mic.fill", "permission.microphone"}));
    EXPECT_EQ(permissionKindLook(PermissionKind::keyboardAccess),
              (PermissionKindLook{"keyboard", "permission.inputMonitoring"}));
    EXPECT_EQ(permissionKindLook(PermissionKind::accessibility),
              (PermissionKindLook{"keyboard.badge.eye", "permission.accessibility"}));
}

TEST_F(GeneralSettingsLogicTest, PermissionsCard) {
    using K = PermissionKind;
    using S = PermissionStatus;
    const std::vector<K> store = requiredPermissionKinds(false);
    const std::vector<K> direct = requiredPermissionKinds(true);
    const PermissionSnapshot allAllowed{S::allowed, S::allowed, S::allowed};
    struct Case {
        const char* name;
        std::vector<K> required;
        PermissionSnapshot snapshot;
        PermissionsCard card;
    };
    const Case cases[] = {
        {"store build, all allowed",
         store,
         allAllowed,
         {false, {{K::microphone, S::allowed, true}, {K::accessibility, S::allowed, false}}}},
        {"store build ignores a missing input monitoring",
         store,
         {S::allowed, S::denied, S::allowed},
         {false, {{K::microphone, S::allowed, true}, {K::accessibility, S::allowed, false}}}},
        {"direct build without input monitoring",
         direct,
         {S::allowed, S::notDetermined, S::allowed},
         {true,
          {{K::microphone, S::allowed, true},
           {K::keyboardAccess, S::notDetermined, true},
           {K::accessibility, S::allowed, false}}}},
        {"direct build, microphone unknown",
         direct,
         {S::unknown, S::allowed, S::restricted},
         {true,
          {{K::microphone, S::unknown, true},
           {K::keyboardAccess, S::allowed, true},
           {K::accessibility, S::restricted, false}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(permissionsCard(c.required, c.snapshot), c.card);
    }
}

TEST_F(GeneralSettingsLogicTest, FeatureFlagRowsFollowTheOverridesUntilReset) {
    MemoryDefaultsStore defaults;
    const AppFeatureFlag flag = AppFeatureFlag::showTutorialOnSideMenu;
    struct Step {
        const char* name;
        std::function<void()> act;
        bool isOn;
        bool isOverride;
        std::string stateLine;
    };
    const Step steps[] = {
        {"no override: the default", [] {}, false, false, "Default: Off"},
        {"turned on",
         [&] { ASSERT_TRUE(defaults.setValue(featureFlagOverrideKey(flag), true).ok()); }, true,
         true, "Override: On"},
        {"turned off again: still an override",
         [&] { ASSERT_TRUE(defaults.setValue(featureFlagOverrideKey(flag), false).ok()); }, false,
         true, "Override: Off"},
        {"reset", [&] { ASSERT_TRUE(defaults.removeValue(featureFlagOverrideKey(flag)).ok()); },
         false, false, "Default: Off"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        const std::vector<FeatureFlagRow> rows = featureFlagRows(defaults);
        ASSERT_EQ(rows.size(), allFeatureFlags().size());
        const FeatureFlagRow& row = rows.front();
        EXPECT_EQ(row.flag, flag);
        EXPECT_EQ(row.title, "Show tutorial in the sidebar");
        EXPECT_EQ(row.isOn, step.isOn);
        EXPECT_EQ(row.stateIsOverride, step.isOverride);
        EXPECT_EQ(row.resetIsEnabled, step.isOverride);
        EXPECT_EQ(row.stateLine, step.stateLine);
        EXPECT_TRUE(row.showDivider);
        EXPECT_FALSE(rows.back().showDivider) << "the last flag's row has no divider";
        EXPECT_FALSE(rows.back().stateIsOverride) << "other flags are untouched";
    }
}

} // namespace
} // namespace tavren
