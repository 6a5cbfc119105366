#include "engine/desktop/keyeventtranslator.h"

#include "core/keyboardshortcut.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tavren;

namespace {

using Type = ShortcutKeyEvent::Type;

// Keys are matched by their place on the keyboard (X keycode = evdev + 8), whatever the layout
// makes of them: X keycode 108 is Right Alt also where it types as AltGr (ISO_Level3_Shift on a
// German or French layout). Keycode 92 is the level-3 key such layouts add with no key on any
// keyboard (what a lookup of ISO_Level3_Shift by symbol finds first): it is no shortcut key.
struct TranslationCase {
    const char* name;
    std::vector<std::uint32_t> held; // X keycodes already down
    RawKeyEvent event;
    std::optional<ShortcutKeyEvent> expected;
};

const TranslationCase kTranslations[] = {
    {"RightAltIsRightAltOnEveryLayout",
     {},
     {108, true, 1},
     {{Type::flagsChanged, 61, kModifierAlt, 1}}},
    {"RightAltReleaseClearsItsFlag", {108}, {108, false, 2}, {{Type::flagsChanged, 61, 0, 2}}},
    {"TheLevelThreeKeyOfNoKeyboardIsNothing", {}, {92, true, 1}, std::nullopt},
    {"ALetterWithAltGrCarriesAlt", {108}, {24, true, 3}, {{Type::keyDown, 12, kModifierAlt, 3}}},
    {"RightCtrlIsCtrl", {}, {105, true, 1}, {{Type::flagsChanged, 54, kModifierCtrl, 1}}},
    {"KeyRepeatIsNothing", {45}, {45, true, 2}, std::nullopt},
    {"AnUnmappedKeyIsNothing", {}, {255, true, 1}, std::nullopt},
};

class KeyEventTranslatorTest : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(KeyEventTranslatorTest, TranslatesByThePlaceOfTheKey) {
    KeyEventTranslator translator;
    translator.reset(GetParam().held, false);
    EXPECT_EQ(translator.translate(GetParam().event), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyEventTranslatorTest, ::testing::ValuesIn(kTranslations),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
