#include "core/appsettings.h"

#include "core/diagnosticlog.h"
#include "core/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tavren;
using nlohmann::json;
using M = DictationTriggerMode;

namespace {

const char* const kRightAlt =
    R"({"keyCode":61,"modifiers":524288,"isModifierOnly":true,"displayName":"Right Option"})";
const char* const kRightShift =
    R"({"keyCode":60,"modifiers":131072,"isModifierOnly":true,"displayName":"Right Shift"})";

const char* const kBooleanKeys[] = {
    "restoreClipboard",
    "launchAtLogin",
    "showInDock",
    "showInStatusBar",
    "useEscapeToCancelRecording",
    "playSoundEffects",
    "muteWhileRecording",
    "pauseMediaWhileRecording",
    "trimAudioSilence",
    "copyDictatedTextToClipboard",
    "addSpacingAroundDictatedText",
    "automaticUpdateChecks",
    "localOnlyMode",
};

AppBuild directBuild() {
    return AppBuild{"direct_release", true};
}
AppBuild storeBuild() {
    return AppBuild{"appstore", false};
}

AppSettings testDefaults() {
    return AppSettings::makeDefaults(directBuild(), "builtin-mic");
}

Result<AppSettings> decode(const std::string& text) {
    return AppSettingsStore::decode(text, testDefaults());
}

bool logged(std::string_view fragment) {
    for (const auto& record : LogRing::shared().all())
        if (record.category == "Diagnostics.Settings" &&
            record.message.find(fragment) != std::string::npos)
            return true;
    return false;
}

// A store whose writes fail, as a read-only or full disk would make them.
class FailingDefaultsStore final : public DefaultsStore {
public:
    std::optional<DefaultsValue> value(std::string_view key) const override {
        return m_memory.value(key);
    }
    bool contains(std::string_view key) const override { return m_memory.contains(key); }
    Status setValue(std::string_view, DefaultsValue) override {
        return Error::make("DefaultsError", "writeFailed", "disk full");
    }
    Status removeValue(std::string_view) override {
        return Error::make("DefaultsError", "writeFailed", "disk full");
    }
    MemoryDefaultsStore m_memory;
};

TEST(AppSettings, Defaults) {
    const auto settings = testDefaults();
    EXPECT_EQ(settings.shortcutConfigurations, AppSettings::defaultShortcutConfigurations());
    EXPECT_EQ(settings.dictationModel, DictationModelKind::whisperTiny);
    EXPECT_EQ(settings.appearance, AppAppearance::system);
    EXPECT_EQ(settings.language, AppLanguage::system);
    EXPECT_EQ(settings.selectedInputDeviceUID, "builtin-mic");
    EXPECT_EQ(settings.autoStopAfterSilence, 1.1);
    EXPECT_EQ(settings.silenceThreshold, 0.12);
    EXPECT_TRUE(settings.launchAtLogin);
    EXPECT_EQ(settings.soundEffectChoice, SoundEffectChoice::sound1);
    EXPECT_FALSE(settings.pauseMediaWhileRecording);
    EXPECT_FALSE(AppSettings::makeDefaults(storeBuild(), std::nullopt).launchAtLogin);
    EXPECT_FALSE(AppSettings::makeDefaults(storeBuild(), std::nullopt).selectedInputDeviceUID);
    const auto shortcuts = settings.shortcuts();
    EXPECT_EQ(shortcuts, (std::vector<KeyboardShortcut>{KeyboardShortcut::rightCtrl(),
                                                        KeyboardShortcut::rightCtrl(),
                                                        KeyboardShortcut::rightAlt()}));
}

TEST(AppSettings, EmptyOrNullDocumentsDecodeToTheDefaults) {
    EXPECT_EQ(decode("{}").value(), testDefaults());
    EXPECT_EQ(decode(R"({"shortcutConfigurations":[]})").value(), testDefaults());

    // Null takes the default everywhere, except that a null microphone means none.
    json allNull = json::object();
    const json defaults = encodeAppSettings(testDefaults());
    for (const auto& [key, value] : defaults.items())
        allNull[key] = nullptr;
    for (const char* legacy : {"shortcut", "shortcuts", "triggerMode"})
        allNull[legacy] = nullptr;
    auto expected = testDefaults();
    expected.selectedInputDeviceUID = std::nullopt;
    EXPECT_EQ(decode(allNull.dump()).value(), expected);
}

TEST(AppSettings, MicrophoneNullDiffersFromAbsent) {
    EXPECT_EQ(decode(R"({"selectedInputDeviceUID":null})")->selectedInputDeviceUID, std::nullopt);
    EXPECT_EQ(decode(R"({})")->selectedInputDeviceUID, "builtin-mic");
    EXPECT_EQ(decode(R"({"selectedInputDeviceUID":"usb-1"})")->selectedInputDeviceUID, "usb-1");
    auto none = testDefaults();
    none.selectedInputDeviceUID = std::nullopt;
    auto encoded = AppSettingsStore::encode(none).value();
    EXPECT_TRUE(json::parse(encoded).at("selectedInputDeviceUID").is_null());
    EXPECT_EQ(decode(encoded)->selectedInputDeviceUID, std::nullopt);
}

TEST(AppSettings, WrongTypesAndUnknownRawValuesMakeTheDocumentUndecodable) {
    std::vector<std::string> cases = {
        "[]",
        "\"settings\"",
        "{not json",
        "",
        R"({"shortcutConfigurations":{}})",
        R"({"shortcutConfigurations":[5]})",
        R"({"shortcutConfigurations":[{"triggerMode":"hold"}]})",
        R"({"shortcuts":"Right Option"})",
        R"({"shortcuts":[{"keyCode":61}]})",
        R"({"shortcut":5})",
        R"({"triggerMode":"sometimes"})",
        R"({"triggerMode":2})",
        R"({"dictationModel":"whisperLarge"})",
        R"({"dictationModel":"WhisperTiny"})",
        R"({"appearance":"blue"})",
        R"({"language":"klingon"})",
        R"({"selectedInputDeviceUID":5})",
        R"({"autoStopAfterSilence":"1.1"})",
        R"({"autoStopAfterSilence":true})",
        R"({"silenceThreshold":[0.1]})",
        R"({"soundEffectChoice":"sound4"})",
    };
    for (const char* key : kBooleanKeys) {
        cases.push_back(json{{key, "true"}}.dump());
        cases.push_back(json{{key, 1}}.dump());
    }
    for (const auto& text : cases) {
        auto result = decode(text);
        EXPECT_FALSE(result.ok()) << text;
        if (!result.ok()) {
            EXPECT_EQ(result.error().typeName, "AppSettingsError");
            EXPECT_FALSE(result.error().localizedDescription.empty());
        }
    }
    // The legacy trigger mode is read, and checked, even when the configurations win.
    EXPECT_FALSE(
        decode(std::string(R"({"triggerMode":"x","shortcutConfigurations":[{"shortcut":)") +
               kRightAlt + "}]}")
            .ok());
    // A malformed legacy list is never read when the configurations win.
    EXPECT_TRUE(decode(std::string(R"({"shortcuts":5,"shortcutConfigurations":[{"shortcut":)") +
                       kRightAlt + "}]}")
                    .ok());
}

TEST(AppSettings, EveryFieldIsRead) {
    json document = json::parse(R"({
        "dictationModel":"parakeetV3","appearance":"dark","language":"german",
        "selectedInputDeviceUID":"usb-7","autoStopAfterSilence":2,"silenceThreshold":0.5,
        "soundEffectChoice":"sound3","unknownKey":{"kept":"ignored"}})");
    for (const char* key : kBooleanKeys)
        document[key] = !encodeAppSettings(testDefaults())[key].get<bool>();
    auto settings = decode(document.dump()).value();
    EXPECT_EQ(settings.dictationModel, DictationModelKind::parakeetV3);
    EXPECT_EQ(settings.appearance, AppAppearance::dark);
    EXPECT_EQ(settings.language, AppLanguage::german);
    EXPECT_EQ(settings.selectedInputDeviceUID, "usb-7");
    EXPECT_EQ(settings.autoStopAfterSilence, 2.0);
    EXPECT_EQ(settings.silenceThreshold, 0.5);
    EXPECT_EQ(settings.soundEffectChoice, SoundEffectChoice::sound3);
    // Every Boolean flipped: written back, each differs from the default.
    auto encoded = encodeAppSettings(settings);
    auto defaults = encodeAppSettings(testDefaults());
    for (const char* key : kBooleanKeys)
        EXPECT_NE(encoded[key], defaults[key]) << key;
}

TEST(AppSettings, OlderStoredShapesMigrate) {
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::pair<std::uint16_t, M>> expected; // key code and mode of each
    } cases[] = {
        {"single shortcut with hold",
         std::string(R"({"shortcut":)") + kRightShift + R"(,"triggerMode":"hold"})",
         {{60, M::hold}}},
        {"single shortcut, no mode",
         std::string(R"({"shortcut":)") + kRightShift + "}",
         {{60, M::automatic}}},
        {"two shortcuts",
         std::string(R"({"shortcuts":[)") + kRightShift + "," + kRightAlt + "]}",
         {{60, M::automatic}, {61, M::automatic}}},
        {"the same shortcut twice",
         std::string(R"({"shortcuts":[)") + kRightShift + "," + kRightShift + "]}",
         {{60, M::automatic}}},
        {"empty list falls through to the single shortcut",
         std::string(R"({"shortcuts":[],"shortcutConfigurations":[],"shortcut":)") + kRightShift +
             "}",
         {{60, M::automatic}}},
        {"configurations win",
         std::string(R"({"shortcut":)") + kRightShift + R"(,"shortcuts":[)" + kRightShift +
             R"(],"shortcutConfigurations":[{"shortcut":)" + kRightAlt +
             R"(,"triggerMode":"toggle"}]})",
         {{61, M::toggle}}},
        {"unusable legacy shortcut gives the defaults",
         R"({"shortcut":{"keyCode":0,"modifiers":0,"isModifierOnly":false,"displayName":"A"}})",
         {{54, M::automatic}, {54, M::doubleTap}, {61, M::doubleTap}}},
    };
    for (const auto& c : cases) {
        auto settings = decode(c.document);
        ASSERT_TRUE(settings.ok()) << c.name;
        const auto& list = settings->shortcutConfigurations;
        ASSERT_EQ(list.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].shortcut.keyCode, c.expected[i].first) << c.name;
            EXPECT_EQ(list[i].triggerMode, c.expected[i].second) << c.name;
            if (c.expected.size() != 3) {
                EXPECT_EQ(list[i].action, ShortcutAction::dictate()) << c.name;
            }
        }
        // Written back in the current shape only.
        auto encoded = encodeAppSettings(*settings);
        EXPECT_FALSE(encoded.contains("shortcut"));
        EXPECT_FALSE(encoded.contains("shortcuts"));
        EXPECT_FALSE(encoded.contains("triggerMode"));
    }
    // Migrated configurations get new ids on every read.
    const auto legacy = std::string(R"({"shortcut":)") + kRightShift + "}";
    EXPECT_NE(decode(legacy)->shortcutConfigurations[0].id,
              decode(legacy)->shortcutConfigurations[0].id);
}

TEST(AppSettings, RoundTripsAreByteStable) {
    const auto first = AppSettingsStore::encode(testDefaults()).value();
    const auto second = AppSettingsStore::encode(decode(first).value()).value();
    EXPECT_EQ(first, second);
    EXPECT_EQ(decode(first).value(), testDefaults());

    auto changed = testDefaults();
    changed.shortcutConfigurations.push_back(
        {makeUuid(), KeyboardShortcut::fromKeyDownEvent(40, kModifierCtrl, {55}), M::hold,
         ShortcutAction::translate(TranslationLanguage("pt-BR"))});
    changed.autoStopAfterSilence = 0.1 + 0.2; // not exactly representable as written
    changed.language = AppLanguage::chineseTraditional;
    changed.selectedInputDeviceUID = "alsa_input.usb-Ünïcode";
    auto decoded = decode(AppSettingsStore::encode(changed).value()).value();
    EXPECT_EQ(decoded, changed);
    EXPECT_EQ(decoded.shortcutConfigurations.back().shortcut.displayName, "Left ⌘ + K");

    // Invalid or conflicting configurations come back normalised.
    auto conflicting = testDefaults();
    conflicting.shortcutConfigurations.push_back(
        {makeUuid(), KeyboardShortcut::rightCtrl(), M::toggle, ShortcutAction::dictate()});
    EXPECT_EQ(decode(AppSettingsStore::encode(conflicting).value()).value(), testDefaults());
}

class AppSettingsStoreFixture : public ::testing::Test {
protected:
    AppSettingsStore makeStore(DefaultsStore& store, AppBuild build = directBuild()) {
        return AppSettingsStore(
            store,
            [this] {
                ++deviceLookups;
                return std::optional<std::string>("builtin-mic");
            },
            build, clock);
    }
    MemoryDefaultsStore defaults;
    ManualClock clock;
    int deviceLookups = 0;
};

TEST_F(AppSettingsStoreFixture, LoadAndSave) {
    auto store = makeStore(defaults);
    EXPECT_EQ(store.load(), testDefaults());
    EXPECT_EQ(&store.defaults(), &store.defaults());
    store.load();
    EXPECT_EQ(deviceLookups, 1);

    auto settings = testDefaults();
    settings.pauseMediaWhileRecording = true;
    settings.selectedInputDeviceUID = std::nullopt;
    ASSERT_TRUE(store.save(settings).ok());
    ASSERT_TRUE(defaults.bytesValue(AppSettingsStore::kDefaultsKey));
    EXPECT_EQ(makeStore(defaults).load(), settings);

    EXPECT_FALSE(makeStore(defaults, storeBuild()).defaults().launchAtLogin);
    ASSERT_TRUE(defaults.setValue(AppSettingsStore::kDefaultsKey, Bytes{"{}"}).ok());
    EXPECT_FALSE(makeStore(defaults, storeBuild()).load().launchAtLogin);
    EXPECT_TRUE(makeStore(defaults, directBuild()).load().launchAtLogin);
}

TEST_F(AppSettingsStoreFixture, UnreadableDataIsKeptAsideAndLogged) {
    struct Case {
        const char* name;
        DefaultsValue stored;
    } cases[] = {
        {"wrong raw value", Bytes{R"({"dictationModel":"whisperLarge","showInDock":false})"}},
        {"not JSON", Bytes{"\x01\x02 garbage"}},
        {"not data", std::string(R"({"showInDock":false})")},
    };
    for (const auto& c : cases) {
        clock.advance(1);
        ASSERT_TRUE(defaults.setValue(AppSettingsStore::kDefaultsKey, c.stored).ok());
        auto store = makeStore(defaults);
        EXPECT_EQ(store.load(), testDefaults()) << c.name;

        const auto copyKey =
            std::string(AppSettingsStore::kUnreadableCopyKeyPrefix) + formatIso8601(clock.now());
        EXPECT_EQ(defaults.value(copyKey), c.stored) << c.name;
        EXPECT_TRUE(logged(copyKey)) << c.name;

        // Saving replaces the unreadable document but not the copy.
        ASSERT_TRUE(store.save(store.load()).ok());
        EXPECT_EQ(defaults.value(copyKey), c.stored) << c.name;
        EXPECT_EQ(makeStore(defaults).load(), testDefaults());
    }
}

TEST_F(AppSettingsStoreFixture, FailedSavesAreLoggedAndReported) {
    FailingDefaultsStore failing;
    auto store = makeStore(failing);
    auto status = store.save(testDefaults());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().localizedDescription, "disk full");
    EXPECT_TRUE(logged("settings save failed: disk full"));

    // Text that cannot be encoded leaves the stored document in place.
    auto good = testDefaults();
    good.showInTaskbar = false;
    ASSERT_TRUE(makeStore(defaults).save(good).ok());
    auto bad = testDefaults();
    bad.selectedInputDeviceUID = std::string("mic\xff\xfe");
    EXPECT_FALSE(makeStore(defaults).save(bad).ok());
    EXPECT_TRUE(logged("settings save failed: encoding"));
    EXPECT_EQ(makeStore(defaults).load(), good);
}

TEST_F(AppSettingsStoreFixture, AConfigurationWithoutIdGetsAFreshIdUntilSaved) {
    const auto document =
        std::string(R"({"shortcutConfigurations":[{"shortcut":)") + kRightAlt + "}]}";
    ASSERT_TRUE(defaults.setValue(AppSettingsStore::kDefaultsKey, Bytes{document}).ok());
    auto store = makeStore(defaults);
    const auto first = store.load();
    EXPECT_NE(first.shortcutConfigurations[0].id, store.load().shortcutConfigurations[0].id);
    ASSERT_TRUE(store.save(first).ok());
    EXPECT_EQ(store.load(), first);
}

} // namespace
