// Which key grabs freeze the keyboard at each press, and how such a press is answered, over the
// modifier map of a standard PC keyboard (the one Xvfb and most desktops load).
#include "platform/x11/keygrabrules.h"

#include <gtest/gtest.h>

using namespace tavren;

namespace {

constexpr unsigned kShift = 1u << 0;
constexpr unsigned kLock = 1u << 1;
constexpr unsigned kControl = 1u << 2;
constexpr unsigned kMod1 = 1u << 3;
constexpr unsigned kMod2 = 1u << 4;
constexpr unsigned kMod4 = 1u << 6;
constexpr unsigned kMod5 = 1u << 7;

constexpr std::uint32_t kLeftCtrl = 37, kRightCtrl = 105, kLeftShift = 50, kRightShift = 62;
constexpr std::uint32_t kLeftAlt = 64, kRightAlt = 108, kLeftSuper = 133, kRightSuper = 134;
constexpr std::uint32_t kK = 45, kV = 55, kF9 = 75, kNumLock = 77;
// The keymap's virtual modifier carriers: <LVL3>, <MDSW>, <ALT>, <META>, <SUPR>, <HYPR>.
constexpr std::uint32_t kLvl3 = 92, kMdsw = 203, kAlt = 204, kMeta = 205, kSupr = 206, kHypr = 207;

ModifierTable pcKeyboard() {
    ModifierTable table;
    table.bits = {{kLeftShift, kShift},   {kRightShift, kShift}, {kLeftCtrl, kControl},
                  {kRightCtrl, kControl}, {kLeftAlt, kMod1},     {kRightAlt, kMod1},
                  {kAlt, kMod1},          {kMeta, kMod1},        {kNumLock, kMod2},
                  {kLeftSuper, kMod4},    {kRightSuper, kMod4},  {kSupr, kMod4},
                  {kHypr, kMod4},         {kLvl3, kMod5},        {kMdsw, kMod5}};
    table.virtualKeys = {kLvl3, kMdsw, kAlt, kMeta, kSupr, kHypr};
    table.numLockBit = kMod2;
    return table;
}

struct CheckCase {
    const char* name;
    KeyGrab grab;
    bool checked;
};

class GrabCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(GrabCheckTest, OnlyARealKeySharingTheBitMakesAGrabChecked) {
    EXPECT_EQ(grabNeedsCheck(pcKeyboard(), GetParam().grab), GetParam().checked);
}

INSTANTIATE_TEST_SUITE_P(
    Grabs, GrabCheckTest,
    ::testing::Values(
        // The virtual Meta and Super keys share Mod1 and Mod4 with Alt and Super, but no
        // keyboard presses them: an ordinary Alt+K or Super+K is taken without checks.
        CheckCase{"EitherAltK", {kK, {{kLeftAlt, kRightAlt}}}, false},
        CheckCase{"EitherSuperK", {kK, {{kLeftSuper, kRightSuper}}}, false},
        CheckCase{
            "EitherCtrlShiftK", {kK, {{kLeftCtrl, kRightCtrl}, {kLeftShift, kRightShift}}}, false},
        CheckCase{"AKeyAlone", {kF9, {}}, false},
        // One side of a pair: the other side is a real key with the same bit.
        CheckCase{"RightCtrlK", {kK, {{kRightCtrl}}}, true},
        CheckCase{"RightAltK", {kK, {{kRightAlt}}}, true},
        CheckCase{"LeftSuperK", {kK, {{kLeftSuper}}}, true},
        CheckCase{
            "EitherCtrlWithRightShiftK", {kK, {{kLeftCtrl, kRightCtrl}, {kRightShift}}}, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(KeyGrabRulesTest, VirtualModifierCarriersAreKnownByTheirXkbNames) {
    for (std::string_view name :
         {std::string_view("ALT\0", 4), std::string_view("META"), std::string_view("SUPR"),
          std::string_view("HYPR"), std::string_view("LVL3"), std::string_view("MDSW")})
        EXPECT_TRUE(isVirtualModifierKeyName(name)) << name;
    for (std::string_view name : {"LALT", "RALT", "LCTL", "RCTL", "LWIN", "AC01", ""})
        EXPECT_FALSE(isVirtualModifierKeyName(name)) << name;
}

TEST(KeyGrabRulesTest, AGrabStandsForEachKeyOfEachGroupWithAnyLock) {
    const auto states = grabStates(pcKeyboard(), {kK, {{kLeftCtrl, kRightCtrl}, {kRightShift}}});
    const std::vector<unsigned> expected{kControl | kShift, kControl | kShift | kLock,
                                         kControl | kShift | kMod2,
                                         kControl | kShift | kLock | kMod2};
    EXPECT_EQ(states, expected);
    // A modifier key the map does not know cannot be grabbed.
    EXPECT_TRUE(grabStates(pcKeyboard(), {kK, {{250}}}).empty());
}

struct AnswerCase {
    const char* name;
    unsigned state;
    std::vector<std::uint32_t> held;
    PressAnswer expected;
};

class PressAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(PressAnswerTest, ACheckedPressIsOursOnlyWithTheNamedKeysHeld) {
    const auto table = pcKeyboard();
    const KeyGrab rightCtrlK{kK, {{kRightCtrl}}};
    const std::vector<PlacedKeyGrab> grabs{
        {rightCtrlK, grabStates(table, rightCtrlK), grabNeedsCheck(table, rightCtrlK)}};
    const auto& c = GetParam();
    EXPECT_EQ(answerPress(grabs, kK, c.state, [&c] { return c.held; }), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, PressAnswerTest,
    ::testing::Values(
        AnswerCase{"RightCtrl", kControl, {kRightCtrl, kK}, PressAnswer::keep},
        AnswerCase{"LeftCtrlIsReplayed", kControl, {kLeftCtrl, kK}, PressAnswer::replay},
        AnswerCase{"LocksDoNotMatter", kControl | kLock | kMod2, {kRightCtrl}, PressAnswer::keep},
        // The layout group bits (0x2000) of the state take no part.
        AnswerCase{"GroupBitsDoNotMatter", kControl | 0x2000u, {kLeftCtrl}, PressAnswer::replay},
        // No grab of ours stands for the state: nothing of ours froze it.
        AnswerCase{"AnotherState", kControl | kShift, {kLeftCtrl}, PressAnswer::keep}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(KeyGrabRulesTest, AnUncheckedGrabKeepsItsPressWithoutReadingTheKeys) {
    const auto table = pcKeyboard();
    const KeyGrab eitherAltK{kK, {{kLeftAlt, kRightAlt}}};
    const std::vector<PlacedKeyGrab> grabs{
        {eitherAltK, grabStates(table, eitherAltK), grabNeedsCheck(table, eitherAltK)}};
    int reads = 0;
    EXPECT_EQ(answerPress(grabs, kK, kMod1,
                          [&reads] {
                              ++reads;
                              return std::vector<std::uint32_t>{};
                          }),
              PressAnswer::keep);
    EXPECT_EQ(reads, 0);
}

TEST(KeyGrabRulesTest, OnlyAGrabOnAKeyOfTheChordIsLiftedForIt) {
    const std::vector<std::uint32_t> paste{kLeftCtrl, kV};
    EXPECT_TRUE(chordCanMatch({{kV, {{kRightCtrl}}}, {}, true}, paste));
    EXPECT_FALSE(chordCanMatch({{kK, {{kRightCtrl}}}, {}, true}, paste));
    EXPECT_FALSE(chordCanMatch({{kF9, {}}, {}, false}, paste));
}

} // namespace
