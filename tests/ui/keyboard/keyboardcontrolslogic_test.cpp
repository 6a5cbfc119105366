#include "core/appsettings.h"
#include "core/l10ntable.h"
#include "core/linuxkeymap.h"
#include "ui/keyboard/keyboardcontrolslogic.h"

#include <QCollator>
#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tavren {
namespace {

using Mode = DictationTriggerMode;

ShortcutConfiguration config(std::string id, KeyboardShortcut shortcut, Mode mode) {
    return {std::move(id), std::move(shortcut), mode, ShortcutAction::dictate()};
}

std::vector<bool> enabledModes(const ShortcutConfiguration& configuration,
                               const ConfigurationList& all) {
    std::vector<bool> enabled;
    for (const TriggerModeMenuItem& item : triggerModeMenuItems(configuration, all))
        enabled.push_back(item.isEnabled);
    return enabled;
}

std::optional<bool> presetEnabled(const ShortcutConfiguration& configuration,
                                  const ConfigurationList& all, const KeyboardShortcut& preset) {
    for (const ActivationMenuItem& item : activationMenuItems(configuration, all)) {
        if (item.kind == ActivationMenuItem::Kind::preset && item.shortcut == preset)
            return item.isEnabled;
    }
    return std::nullopt;
}

class KeyboardControlsLogicTest : public ::testing::Test {
protected:
    EnglishTable english;
};

// --- Rows and menus -----------------------------------------------------------------------------

TEST_F(KeyboardControlsLogicTest, RowsShowRemoveAndDividerByListSize) {
    const auto a = config("A", KeyboardShortcut::rightCtrl(), Mode::automatic);
    const auto b = config("B", KeyboardShortcut::rightAlt(), Mode::automatic);
    const auto c = config("C", KeyboardShortcut::rightShift(), Mode::automatic);
    EXPECT_FALSE(rowCanRemove({a}));
    EXPECT_FALSE(rowShowsDivider({a}, "A"));
    EXPECT_TRUE(rowCanRemove({a, b, c}));
    EXPECT_TRUE(rowShowsDivider({a, b, c}, "A"));
    EXPECT_TRUE(rowShowsDivider({a, b, c}, "B"));
    EXPECT_FALSE(rowShowsDivider({a, b, c}, "C"));
}

TEST_F(KeyboardControlsLogicTest, TriggerModeMenuEnablesOnlyConflictFreeModes) {
    const auto& defaults = AppSettings::defaultShortcutConfigurations();
    const KeyboardShortcut rc = KeyboardShortcut::rightCtrl();
    struct Case {
        const char* name;
        ConfigurationList all;
        std::size_t row;
        std::vector<bool> enabled; // automatic, toggle, hold, double tap
    };
    const Case cases[] = {
        {"default first row", defaults, 0, {true, true, true, false}},
        {"default second row", defaults, 1, {false, false, false, true}},
        {"default third row", defaults, 2, {true, true, true, true}},
        {"other automatic, this double tap",
         {config("X", rc, Mode::automatic), config("Y", rc, Mode::doubleTap)},
         1,
         {false, false, false, true}},
        {"other automatic, this toggle would be refused; current mode stays enabled",
         {config("X", rc, Mode::automatic), config("Y", rc, Mode::toggle)},
         1,
         {false, true, false, true}},
        {"other toggle",
         {config("X", rc, Mode::toggle), config("Y", rc, Mode::hold)},
         1,
         {false, false, true, true}},
        {"other on another shortcut takes nothing",
         {config("X", KeyboardShortcut::rightAlt(), Mode::automatic), config("Y", rc, Mode::hold)},
         1,
         {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(enabledModes(c.all[c.row], c.all), c.enabled);
        const auto items = triggerModeMenuItems(c.all[c.row], c.all);
        const auto checked = std::count_if(items.begin(), items.end(),
                                           [](const auto& item) { return item.isChecked; });
        EXPECT_EQ(checked, 1);
    }
}

TEST_F(KeyboardControlsLogicTest, ActivationMenuEnablesPresetsWithAFreeMode) {
    const auto& defaults = AppSettings::defaultShortcutConfigurations();
    const KeyboardShortcut rc = KeyboardShortcut::rightCtrl();
    const KeyboardShortcut ra = KeyboardShortcut::rightAlt();
    struct Case {
        const char* name;
        ConfigurationList all;
        std::size_t row;
        KeyboardShortcut preset;
        bool enabled;
    };
    const Case cases[] = {
        {"default third row: Right Ctrl is full", defaults, 2, rc, false},
        {"default first row: its own shortcut", defaults, 0, rc, true},
        {"default first row: Right Alt has automatic free", defaults, 0, ra, true},
        {"two others on Right Alt, automatic and double tap",
         {config("X", ra, Mode::automatic), config("Y", ra, Mode::doubleTap),
          config("Z", rc, Mode::automatic)},
         2,
         ra,
         false},
        {"hold still free on Right Ctrl",
         {config("1", rc, Mode::toggle), config("2", rc, Mode::doubleTap),
          config("3", ra, Mode::hold), config("4", ra, Mode::toggle)},
         3,
         rc,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(presetEnabled(c.all[c.row], c.all, c.preset), c.enabled);
    }
}

TEST_F(KeyboardControlsLogicTest, ActivationMenuListsARecordedShortcutAfterThePresets) {
    using K = ActivationMenuItem::Kind;
    const KeyboardShortcut ctrlShiftK = KeyboardShortcut::fromKeyDownEvent(
        40, kModifierCtrl | kModifierShift, {kKeyCodeLeftCtrl, kKeyCodeLeftShift});
    struct Case {
        const char* name;
        KeyboardShortcut shortcut;
        std::vector<K> tail; // the entries after the presets
        int checkedPresets;
    };
    const Case cases[] = {
        {"preset", KeyboardShortcut::rightAlt(), {K::divider, K::recordShortcut}, 1},
        {"recorded", ctrlShiftK, {K::divider, K::custom, K::divider, K::recordShortcut}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto only = config("A", c.shortcut, Mode::automatic);
        const auto items = activationMenuItems(only, {only});
        const std::size_t presets = KeyboardShortcutPreset::all().size();
        ASSERT_EQ(items.size(), presets + c.tail.size());
        std::vector<K> tail;
        for (std::size_t i = presets; i < items.size(); ++i)
            tail.push_back(items[i].kind);
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(std::count_if(items.begin(), items.begin() + std::ptrdiff_t(presets),
                                [](const auto& item) { return item.isChecked; }),
                  c.checkedPresets);
        for (const auto& item : items) {
            if (item.kind == K::custom) {
                EXPECT_TRUE(item.isChecked);
                EXPECT_EQ(item.shortcut, c.shortcut);
            }
        }
    }
}

// Fn never reaches an X11 desktop: its preset is unavailable and disabled whatever the other
// configurations, even for the configuration that already has it; every other preset is
// available.
TEST_F(KeyboardControlsLogicTest, TheFnPresetIsUnavailable) {
    using K = ActivationMenuItem::Kind;
    const KeyboardShortcut fnA =
        KeyboardShortcut::fromKeyDownEvent(0, kModifierFn | kModifierCtrl, {kKeyCodeLeftCtrl});
    struct Case {
        const char* name;
        KeyboardShortcut shortcut;
        bool canBeDetected;
    };
    const Case shortcuts[] = {
        {"Fn alone", KeyboardShortcut::fn(), false},
        {"a key with Fn held", fnA, false},
        {"Right Ctrl", KeyboardShortcut::rightCtrl(), true},
        {"Ctrl+Shift+K",
         KeyboardShortcut::fromKeyDownEvent(40, kModifierCtrl | kModifierShift,
                                            {kKeyCodeLeftCtrl, kKeyCodeLeftShift}),
         true},
    };
    for (const Case& c : shortcuts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canBeDetected(c.shortcut), c.canBeDetected);
    }
    for (const KeyboardShortcut& own : {KeyboardShortcut::rightAlt(), KeyboardShortcut::fn()}) {
        SCOPED_TRACE(own.displayName);
        const auto only = config("A", own, Mode::automatic);
        for (const ActivationMenuItem& item : activationMenuItems(only, {only})) {
            if (item.kind != K::preset)
                continue;
            const bool isFn = *item.shortcut == KeyboardShortcut::fn();
            SCOPED_TRACE(item.shortcut->displayName);
            EXPECT_EQ(item.isUnavailable, isFn);
            EXPECT_EQ(item.isEnabled, !isFn);
            EXPECT_EQ(item.isChecked, *item.shortcut == own);
        }
    }
}

TEST_F(KeyboardControlsLogicTest, ActionMenuTitlesFollowTheAction) {
    struct Case {
        ShortcutAction action;
        bool dictateChecked;
        std::string_view translateKey;
        std::string_view styleKey;
    };
    const Case cases[] = {
        {ShortcutAction::dictate(), true, "action.translate", "action.style"},
        {ShortcutAction::translate(TranslationLanguage("de")), false,
         "action.changeTranslationLanguage", "action.style"},
        {ShortcutAction::style(TextStyle::pirate), false, "action.translate", "action.changeStyle"},
    };
    for (const Case& c : cases) {
        const auto items = actionMenuItems(c.action);
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].isChecked, c.dictateChecked);
        EXPECT_EQ(items[1].kind, ActionMenuItem::Kind::divider);
        EXPECT_EQ(items[2].titleKey, c.translateKey);
        EXPECT_EQ(items[3].titleKey, c.styleKey);
        EXPECT_FALSE(items[2].isChecked);
        EXPECT_FALSE(items[3].isChecked);
    }
}

// --- Capture machine ----------------------------------------------------------------------------

// X keycodes (evdev + 8) of a PC keyboard.
constexpr std::uint32_t xEsc = 9, xReturn = 36, xLeftCtrl = 37, xJ = 44, xK = 45, xA = 38, xE = 26,
                        xLeftShift = 50, xLeftAlt = 64, xCapsLock = 66, xF5 = 71, xRightCtrl = 105,
                        xPrint = 107, xAltGr = 108, xMenu = 135;

struct Step {
    char what; // 'p' press, 'r' release, 'a' auto-repeated press
    std::uint32_t key;
};

struct Result {
    ShortcutCaptureMachine::Outcome lastOutcome = ShortcutCaptureMachine::Outcome::recorded;
    std::optional<KeyboardShortcut> captured;
    std::optional<std::string_view> message;
    bool hasPreview = false;
    bool holding = false;
};

Result play(const std::vector<Step>& steps) {
    ShortcutCaptureMachine machine;
    Result result;
    for (const Step& step : steps) {
        using T = ShortcutCaptureMachine::KeyEvent::Type;
        result.lastOutcome =
            machine.handle({step.what == 'r' ? T::release : T::press, step.key, step.what == 'a'});
    }
    result.captured = machine.capturedShortcut();
    result.message = machine.validationMessageKey();
    result.hasPreview = machine.previewText().has_value();
    result.holding = machine.isHoldingKeys();
    return result;
}

TEST_F(KeyboardControlsLogicTest, CaptureMachineRecordsChordsFromXKeycodes) {
    using O = ShortcutCaptureMachine::Outcome;
    const std::string_view needsModifier = "shortcut.validationRequiresModifier";
    const std::string_view noCode = "shortcut.keyHasNoCode";
    const KeyboardShortcut altShift(0, kModifierAlt | kModifierShift, true, "");
    const KeyboardShortcut ctrlShiftK = KeyboardShortcut::fromKeyDownEvent(
        40, kModifierCtrl | kModifierShift, {kKeyCodeLeftCtrl, kKeyCodeLeftShift});
    const KeyboardShortcut ctrlK =
        KeyboardShortcut::fromKeyDownEvent(40, kModifierCtrl, {kKeyCodeLeftCtrl});
    const KeyboardShortcut ctrlJ =
        KeyboardShortcut::fromKeyDownEvent(38, kModifierCtrl, {kKeyCodeLeftCtrl});
    const KeyboardShortcut f5 = KeyboardShortcut::fromKeyDownEvent(96, 0, {});
    const KeyboardShortcut altGrE =
        KeyboardShortcut::fromKeyDownEvent(14, kModifierAlt, {kKeyCodeRightAlt});
    const KeyboardShortcut leftCtrl = *KeyboardShortcut::fromModifierEvent(kKeyCodeLeftCtrl);

    struct Case {
        const char* name;
        std::vector<Step> steps;
        O outcome;
        std::optional<KeyboardShortcut> captured;
        std::optional<std::string_view> message;
        bool hasPreview;
    };
    const Case cases[] = {
        {"Right Ctrl alone",
         {{'p', xRightCtrl}, {'r', xRightCtrl}},
         O::recorded,
         KeyboardShortcut::rightCtrl(),
         {},
         true},
        {"Left Alt + Left Shift",
         {{'p', xLeftAlt}, {'p', xLeftShift}, {'r', xLeftShift}, {'r', xLeftAlt}},
         O::recorded,
         altShift,
         {},
         true},
        {"the first modifier released first",
         {{'p', xLeftAlt}, {'p', xLeftShift}, {'r', xLeftAlt}, {'r', xLeftShift}},
         O::recorded,
         altShift,
         {},
         true},
        {"Ctrl+Shift+K",
         {{'p', xLeftCtrl},
          {'p', xLeftShift},
          {'p', xK},
          {'r', xK},
          {'r', xLeftShift},
          {'r', xLeftCtrl}},
         O::recorded,
         ctrlShiftK,
         {},
         true},
        {"modifier released before the key",
         {{'p', xLeftCtrl}, {'p', xK}, {'r', xLeftCtrl}, {'r', xK}},
         O::recorded,
         ctrlK,
         {},
         true},
        {"auto-repeat of the key",
         {{'p', xLeftCtrl}, {'p', xK}, {'a', xK}, {'a', xK}, {'r', xK}, {'r', xLeftCtrl}},
         O::recorded,
         ctrlK,
         {},
         true},
        {"the last key pressed wins",
         {{'p', xLeftCtrl}, {'p', xK}, {'r', xK}, {'p', xJ}, {'r', xJ}, {'r', xLeftCtrl}},
         O::recorded,
         ctrlJ,
         {},
         true},
        {"F5 alone", {{'p', xF5}, {'r', xF5}}, O::recorded, f5, {}, true},
        {"a letter alone", {{'p', xA}, {'r', xA}}, O::recorded, {}, needsModifier, true},
        {"Return alone is recorded, not pressed",
         {{'p', xReturn}, {'r', xReturn}},
         O::recorded,
         {},
         needsModifier,
         true},
        {"still held: invalid at once", {{'p', xA}}, O::recorded, {}, needsModifier, true},
        {"Caps Lock alone", {{'p', xCapsLock}, {'r', xCapsLock}}, O::recorded, {}, {}, false},
        {"Caps Lock is no modifier",
         {{'p', xCapsLock}, {'p', xA}, {'r', xA}, {'r', xCapsLock}},
         O::recorded,
         {},
         needsModifier,
         true},
        {"AltGr alone",
         {{'p', xAltGr}, {'r', xAltGr}},
         O::recorded,
         KeyboardShortcut::rightAlt(),
         {},
         true},
        {"AltGr+E",
         {{'p', xAltGr}, {'p', xE}, {'r', xE}, {'r', xAltGr}},
         O::recorded,
         altGrE,
         {},
         true},
        {"a key with no stored code",
         {{'p', xPrint}, {'r', xPrint}},
         O::recorded,
         {},
         noCode,
         false},
        {"Ctrl with a key with no stored code",
         {{'p', xLeftCtrl}, {'p', xMenu}, {'r', xMenu}, {'r', xLeftCtrl}},
         O::recorded,
         {},
         noCode,
         true},
        {"both Ctrl keys: releasing one is a release",
         {{'p', xRightCtrl}, {'p', xLeftCtrl}, {'r', xLeftCtrl}, {'r', xRightCtrl}},
         O::recorded,
         leftCtrl,
         {},
         true},
        {"Escape alone closes, as in every dialog", {{'p', xEsc}}, O::close, {}, {}, false},
        {"Escape while Ctrl is held closes",
         {{'p', xLeftCtrl}, {'p', xEsc}},
         O::close,
         {},
         {},
         true},
        {"Escape after a chord closes",
         {{'p', xLeftCtrl}, {'p', xK}, {'r', xK}, {'r', xLeftCtrl}, {'p', xEsc}},
         O::close,
         ctrlK,
         {},
         true},
        {"a new gesture clears a rejected one",
         {{'p', xA}, {'r', xA}, {'p', xF5}, {'r', xF5}},
         O::recorded,
         f5,
         {},
         true},
        {"a release of a key pressed before the dialog opened",
         {{'r', xK}},
         O::recorded,
         {},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = play(c.steps);
        EXPECT_EQ(result.lastOutcome, c.outcome);
        EXPECT_EQ(result.captured, c.captured);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.hasPreview, c.hasPreview);
    }
}

TEST_F(KeyboardControlsLogicTest, CaptureMachineAcceptsEveryFunctionKeyAlone) {
    // F1 to F20 in stored key codes; F13 to F20 sit at X keycodes 191 to 198.
    const std::uint16_t codes[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                   103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    for (std::uint16_t code : codes) {
        SCOPED_TRACE(code);
        const auto x = LinuxKeyMap::xKeycodeFromKeyCode(code);
        ASSERT_TRUE(x.has_value());
        const Result result = play({{'p', *x}, {'r', *x}});
        ASSERT_TRUE(result.captured.has_value());
        EXPECT_EQ(result.captured->keyCode, code);
        EXPECT_EQ(result.captured->modifiers, 0u);
    }
    EXPECT_EQ(LinuxKeyMap::xKeycodeFromKeyCode(105), 191u);
    EXPECT_EQ(LinuxKeyMap::xKeycodeFromKeyCode(90), 198u);
}

TEST_F(KeyboardControlsLogicTest, FnHasNoXKeycodeSoItCannotBeRecorded) {
    EXPECT_FALSE(LinuxKeyMap::xKeycodeFromKeyCode(kKeyCodeFn).has_value());
    // Out of the X keycode range: the machine refuses it like any key without a stored code.
    const Result result = play({{'p', 4}, {'r', 4}});
    EXPECT_FALSE(result.captured.has_value());
    EXPECT_EQ(result.message, "shortcut.keyHasNoCode");
}

// --- Pickers ------------------------------------------------------------------------------------

std::vector<std::string> codes(const std::vector<TranslationLanguage>& languages) {
    std::vector<std::string> result;
    for (const auto& language : languages)
        result.push_back(language.code());
    return result;
}

bool contains(const std::vector<TranslationLanguage>& languages, std::string_view code) {
    return std::any_of(languages.begin(), languages.end(),
                       [&](const auto& language) { return language.code() == code; });
}

TEST_F(KeyboardControlsLogicTest, StylePickerListsEveryStyleOnce) {
    std::map<TextStyle, int> seen;
    std::vector<std::size_t> sizes;
    for (const StylePickerSection& section : stylePickerSections()) {
        sizes.push_back(section.styles.size());
        for (TextStyle style : section.styles)
            ++seen[style];
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 6, 5}));
    EXPECT_EQ(seen.size(), allTextStyles().size());
    for (const auto& [style, count] : seen)
        EXPECT_EQ(count, 1) << rawValue(style);
}

TEST_F(KeyboardControlsLogicTest, BlankQueryListsEnglishFirstThenAllInNameOrder) {
    for (const char* query : {"", "   ", " \n\t "}) {
        for (const char* locale : {"en", "de", "ja"}) {
            SCOPED_TRACE(std::string(locale) + " '" + query + "'");
            const auto visible = visibleTranslationLanguages(query, locale);
            ASSERT_EQ(visible.size(), 197u);
            EXPECT_EQ(visible.front().code(), "en");
            QCollator collator{QLocale(QString::fromLatin1(locale))};
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            for (std::size_t i = 2; i < visible.size(); ++i) {
                const auto a = QString::fromStdString(visible[i - 1].localizedName(locale));
                const auto b = QString::fromStdString(visible[i].localizedName(locale));
                EXPECT_LE(collator.compare(a, b), 0) << a.toStdString() << " / " << b.toStdString();
            }
        }
    }
}

TEST_F(KeyboardControlsLogicTest, SearchMatchesInterfaceNameEnglishNameAndCode) {
    struct Case {
        const char* name;
        const char* query;
        const char* locale;
        std::vector<std::string> mustContain;
        std::vector<std::string> mustLack;
    };
    const Case cases[] = {
        {"interface name", "deutsch", "de", {"de"}, {"fr"}},
        {"English name under a German interface", "german", "de", {"de"}, {"fr"}},
        {"code only", "pt-BR", "en", {"pt-BR"}, {"pt", "pt-PT"}},
        {"letter case ignored", "FRENCH", "en", {"fr"}, {}},
        {"outer spaces ignored", "  French \n", "en", {"fr"}, {}},
        {"inner spaces kept", "Fr ench", "en", {}, {"fr"}},
        {"no English special place", "sh", "en", {"en"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto visible = visibleTranslationLanguages(c.query, c.locale);
        for (const auto& code : c.mustContain)
            EXPECT_TRUE(contains(visible, code)) << code;
        for (const auto& code : c.mustLack)
            EXPECT_FALSE(contains(visible, code)) << code;
    }
    EXPECT_TRUE(visibleTranslationLanguages("zzqxzzq", "en").empty());
    // With a query English is just one match in name order ("Danish" and "Dutch" come first).
    const auto sh = codes(visibleTranslationLanguages("sh", "en"));
    EXPECT_NE(sh.front(), "en");
}

TEST_F(KeyboardControlsLogicTest, EqualNamesKeepTheSupportedOrder) {
    // Whatever the locale data calls equal, the sort is stable against the supported order.
    const auto& all = TranslationLanguage::allCases();
    const auto position = [&](const TranslationLanguage& language) {
        return std::find(all.begin(), all.end(), language) - all.begin();
    };
    for (const char* locale : {"en", "de", "zh-Hans"}) {
        const auto visible = visibleTranslationLanguages("", locale);
        QCollator collator{QLocale(QString::fromLatin1(locale))};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        for (std::size_t i = 2; i < visible.size(); ++i) {
            const auto a = QString::fromStdString(visible[i - 1].localizedName(locale));
            const auto b = QString::fromStdString(visible[i].localizedName(locale));
            if (collator.compare(a, b) == 0) {
                EXPECT_LT(position(visible[i - 1]), position(visible[i])) << a.toStdString();
            }
        }
    }
}

TEST_F(KeyboardControlsLogicTest, EnglishNameLineOnlyWhenNamesDifferBeyondCase) {
    EXPECT_FALSE(showsEnglishName("French", "French"));
    EXPECT_FALSE(showsEnglishName("français", "Français"));
    EXPECT_TRUE(showsEnglishName("Deutsch", "German"));
}

} // namespace
} // namespace tavren
