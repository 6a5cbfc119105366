#include "engine/audio/audioinputdevice.h"

#include "core/l10n.h"
#include "platform/fake/fakeaudiobackend.h"

#include <gtest/gtest.h>

using namespace tavren;

namespace {

AudioSourceInfo source(std::string name, std::string description, std::uint32_t index,
                       bool builtIn = false, std::uint32_t channels = 1) {
    return {std::move(name), std::move(description), index, channels, 48000, builtIn};
}

std::vector<std::string> ids(const std::vector<AudioInputDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& device : devices)
        out.push_back(device.id);
    return out;
}

TEST(AudioInputDeviceCenterTest, ListsTheDefaultFirstThenByNameIgnoringCase) {
    FakeAudioBackend backend;
    backend.setSources({source("c", "zebra Mic", 1), source("a", "Alpha", 2),
                        source("d", "USB Headset", 3), source("b", "beta", 4),
                        source("e", "alpha", 5)});
    backend.setDefaultSource("d");
    AudioInputDeviceCenter center(backend);
    const auto devices = center.inputDevices();
    // "Alpha" and "alpha" compare equal and keep the server's order.
    EXPECT_EQ(ids(devices), (std::vector<std::string>{"d", "a", "e", "b", "c"}));
    EXPECT_TRUE(devices[0].isSystemDefault);
    EXPECT_EQ(devices[0].audioDeviceID, 3u);
    for (std::size_t i = 1; i < devices.size(); ++i)
        EXPECT_FALSE(devices[i].isSystemDefault);
}

TEST(AudioInputDeviceCenterTest, SkipsDevicesWithoutInputAndNamesTheNameless) {
    FakeAudioBackend backend;
    backend.setSources({source("out_only", "Output", 1, false, 0), source("nameless", "", 2)});
    AudioInputDeviceCenter center(backend);
    const auto devices = center.inputDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, "nameless");
    EXPECT_EQ(devices[0].name, L10n::localizedString("microphone.unknown"));
    EXPECT_NE(devices[0].name, "microphone.unknown");
}

TEST(AudioInputDeviceCenterTest, WithoutADefaultNoDeviceIsMarkedAndNoneIsTheDefault) {
    FakeAudioBackend backend;
    backend.setSources({source("a", "A", 1)});
    AudioInputDeviceCenter center(backend);
    EXPECT_FALSE(center.inputDevices()[0].isSystemDefault);
    EXPECT_FALSE(center.systemDefaultInputDevice());
    // A default that is not a capture device (an output's monitor) is no microphone either.
    backend.setDefaultSource("speaker.monitor");
    EXPECT_FALSE(center.systemDefaultInputDevice());
    backend.setDefaultSource("a");
    ASSERT_TRUE(center.systemDefaultInputDevice());
    EXPECT_EQ(center.systemDefaultInputDevice()->id, "a");
    EXPECT_TRUE(center.systemDefaultInputDevice()->isSystemDefault);
}

TEST(AudioInputDeviceCenterTest, FindsADeviceByItsExactIdOnlyWhileItIsThere) {
    FakeAudioBackend backend;
    backend.setSources({source("usb-mic", "USB", 1)});
    AudioInputDeviceCenter center(backend);
    EXPECT_TRUE(center.device("usb-mic"));
    EXPECT_FALSE(center.device("USB-MIC"));
    backend.setSources({});
    EXPECT_FALSE(center.device("usb-mic"));
    backend.setSources({source("usb-mic", "USB", 1)});
    backend.setReachable(false);
    EXPECT_FALSE(center.device("usb-mic"));
    EXPECT_TRUE(center.inputDevices().empty());
}

struct BuiltInCase {
    const char* name;
    std::vector<AudioSourceInfo> sources;
    std::optional<std::string> expected;
};

class BuiltInDeviceTest : public ::testing::TestWithParam<BuiltInCase> {};

TEST_P(BuiltInDeviceTest, PrefersTheMachinesMicrophone) {
    FakeAudioBackend backend;
    backend.setSources(GetParam().sources);
    AudioInputDeviceCenter center(backend);
    const auto device = center.builtInInputDevice();
    EXPECT_EQ(device ? std::optional<std::string>(device->id) : std::nullopt, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, BuiltInDeviceTest,
    ::testing::Values(
        BuiltInCase{"NamedBothWinsWhereverItStands",
                    {source("line", "A Line In", 1, true),
                     source("mic", "Internal Microphone", 2, true),
                     source("mbp", "MacBook Pro Microphone", 3, true)},
                    "mbp"},
        BuiltInCase{
            "MicrophoneInTheName",
            {source("line", "A Line In", 1, true), source("mic", "Internal microphone", 2, true)},
            "mic"},
        BuiltInCase{"FirstBuiltInInListOrder",
                    {source("z", "Zeta Analog Stereo", 1, true),
                     source("usb", "USB Microphone", 2, false),
                     source("b", "Built-in Audio Analog Stereo", 3, true)},
                    "b"},
        BuiltInCase{"NoneBuiltIn", {source("usb", "USB Microphone", 1, false)}, std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
