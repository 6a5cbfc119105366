// The first run of the tavren executable in a fresh home, driven as assistive technology drives
// it: onboarding shows, the permission steps report the desktop's facilities as allowed, the
// model step downloads a generated Parakeet model from a loopback hub, the try step's own field
// receives a real dictation (espeak-ng into the virtual microphone, the default shortcut held),
// Finish shows the General page and the next start skips onboarding. A second run quits in the
// middle of the download and resumes it on the next start. Run inside scripts/desktop-session.sh
// with its window manager; waits are bounded and only for outside effects.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/loopbackmodelhub.h"
#include "integration/support/storedsettings.h"
#include "integration/support/tavrenprocess.h"
#include "integration/support/texts.h"

#include "app/settings/settingsmodel.h"
#include "core/l10n.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/hubdownloader.h"

#include <QGuiApplication>
#include <QThread>

#include <filesystem>

// Xlib last: its macros clash with other headers.
#include "integration/support/runningapptest.h"

using namespace tavren;
using namespace tavren::test;

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kUiLimit{15};
constexpr std::chrono::seconds kDownloadLimit{60};

std::string stepLine(int number, int count) {
    return L10n::formattedString("onboarding.stepFormat",
                                 {std::to_string(number), std::to_string(count)});
}

class OnboardingTest : public RunningAppTest {
protected:
    OnboardingTest() : RunningAppTest(AppLanguage::english) {}

    void SetUp() override {
        RunningAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_FALSE(env("TAVREN_TEST_MIC").empty()) << "run inside the desktop session";
        // Only the shipped model; nothing stored: a first start.
        ASSERT_TRUE(m_home.installModel(DictationModelKind::whisperTiny, whisperTestModel()));
        ASSERT_TRUE(hub.server.isListening());
        ASSERT_GT(hub.body.size(), 0u);
    }
    void TearDown() override {
        hub.server.stop();
        RunningAppTest::TearDown();
    }

    TavrenStartOptions options() const {
        return {{},
                {},
                {{"TAVREN_HUB_URL", QString::fromStdString(hub.baseUrl())},
                 {"LANGUAGE", "en"},
                 {"LANG", "en_US.UTF-8"}}};
    }

    fs::path downloadedModel() const {
        return m_home.root() / "data" / "Tavren" / "Models" / "Parakeet" / "parakeet-tdt-0.6b-v3" /
               HubModelSpec::of(DictationModelKind::parakeetV3).files.at(0);
    }

    std::optional<bool> storedOnboardingCompleted() const {
        return storedFlag(m_home, SettingsModel::kOnboardingCompletedKey);
    }

    bool shows(const TavrenProcess& tavren, AtspiRole role, const std::string& name) {
        return static_cast<bool>(waitForNamed(tavren.pid(), {role}, name, kUiLimit));
    }

    // Presses Next and waits for the following step's line.
    bool next(const TavrenProcess& tavren, int following, int count) {
        Accessible button =
            waitForNamed(tavren.pid(), {ATSPI_ROLE_PUSH_BUTTON}, text("button.next"), kUiLimit);
        return button && button.has(ATSPI_STATE_ENABLED) && button.act() &&
               shows(tavren, ATSPI_ROLE_LABEL, stepLine(following, count));
    }

    LoopbackModelHub hub{parakeetTestModel()};
    Pointer pointer;
};

TEST_F(OnboardingTest, FirstRunLeadsThroughEveryStepAndIsNotShownAgain) {
    Speech speech;
    ASSERT_TRUE(speech.say());

    TavrenProcess tavren(m_home, options());
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();

    // The desktop has a sound server with a microphone, XInput 2 and XTest: every permission
    // step reads allowed and lets the user go on. The direct release build has five steps.
    const std::pair<std::string_view, int> permissionSteps[] = {
        {"onboarding.microphone.enabled", 1},
        {"onboarding.inputMonitoring.enabled", 2},
        {"onboarding.accessibility.enabled", 3},
    };
    for (const auto& [enabled, number] : permissionSteps) {
        SCOPED_TRACE(std::string(enabled));
        ASSERT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, stepLine(number, 5))) << log();
        ASSERT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text(enabled))) << log();
        ASSERT_TRUE(next(tavren, number + 1, 5)) << log();
    }

    // The model step starts the download by itself and shows the model ready once it is on disk.
    ASSERT_TRUE(
        waitForNamed(tavren.pid(), {ATSPI_ROLE_LABEL}, text("modelStatus.ready"), kDownloadLimit))
        << log();
    EXPECT_TRUE(fs::exists(downloadedModel()));
    EXPECT_EQ(fs::file_size(downloadedModel()), hub.body.size());
    ASSERT_TRUE(next(tavren, 5, 5)) << log();

    // The try step: a dictation with the default shortcut held lands in the step's own field.
    Accessible field =
        waitForNamed(tavren.pid(), {ATSPI_ROLE_TEXT}, text("onboarding.try.fieldName"), kUiLimit);
    ASSERT_TRUE(field) << log();
    pointer.click(field.screenRect().center());
    ASSERT_TRUE(pumpUntil([&] { return field.has(ATSPI_STATE_FOCUSED); }, kUiLimit));
    const auto pressedAt = std::chrono::steady_clock::now();
    injector.key(kXRightCtrl, true);
    ASSERT_TRUE(pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit)) << log();
    ASSERT_TRUE(speech.play());
    QThread::msleep(static_cast<unsigned long>(
        std::max<std::int64_t>(0, (kHoldAtLeast - (std::chrono::steady_clock::now() - pressedAt)) /
                                      std::chrono::milliseconds(1))));
    injector.key(kXRightCtrl, false);
    ASSERT_TRUE(pumpUntil([&] { return !field.contents().empty(); }, kTranscriptionLimit)) << log();

    // Finish: the General page, onboarding stored as done, its progress gone.
    Accessible finish = waitForNamed(tavren.pid(), {ATSPI_ROLE_PUSH_BUTTON},
                                     text("onboarding.finishSetup"), kUiLimit);
    ASSERT_TRUE(finish && finish.act()) << log();
    ASSERT_TRUE(shows(tavren, ATSPI_ROLE_COMBO_BOX, text("setting.appearance")) ||
                shows(tavren, ATSPI_ROLE_LABEL, text("section.behavior")))
        << log();
    EXPECT_TRUE(pumpUntil([&] { return storedOnboardingCompleted() == true; }, kUiLimit));
    EXPECT_TRUE(quitsCleanly(tavren));

    // A second start goes straight to the window's pages.
    TavrenProcess again(m_home, options());
    const auto againLog = [&again] { return again.log().toStdString(); };
    ASSERT_TRUE(again.waitUntilShortcutMonitorRuns()) << againLog();
    EXPECT_TRUE(shows(again, ATSPI_ROLE_LABEL, text("section.behavior"))) << againLog();
    Accessible app = application(again.pid());
    EXPECT_FALSE(findIn(app.get(), [](const Accessible& object) {
        return object.role() == ATSPI_ROLE_LABEL && object.has(ATSPI_STATE_SHOWING) &&
               object.name().find(text("button.next")) == 0;
    }));
    EXPECT_FALSE(findIn(app.get(), [](const Accessible& object) {
        return object.name() == text("onboarding.skipSetup") && object.has(ATSPI_STATE_SHOWING);
    }));
    EXPECT_TRUE(quitsCleanly(again));
}

TEST_F(OnboardingTest, QuittingDuringTheDownloadResumesItOnTheModelStep) {
    hub.setMode(LoopbackModelHub::Mode::trickle);
    {
        TavrenProcess tavren(m_home, options());
        const auto log = [&tavren] { return tavren.log().toStdString(); };
        ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
        ASSERT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, stepLine(1, 5))) << log();
        for (int number = 1; number <= 3; ++number)
            ASSERT_TRUE(next(tavren, number + 1, 5)) << log();
        // Part of the file has arrived: quit in the middle.
        ASSERT_TRUE(pumpUntil([&] { return hub.sent > hub.body.size() / 8; }, kDownloadLimit))
            << log();
        ASSERT_LT(hub.sent.load(), hub.body.size()) << log();
        EXPECT_TRUE(quitsCleanly(tavren));
    }
    EXPECT_FALSE(fs::exists(downloadedModel()));
    ASSERT_EQ(hub.fileRequests().size(), 1u);

    // The next start shows the model step again and asks only for the rest of the file.
    hub.setMode(LoopbackModelHub::Mode::whole);
    TavrenProcess tavren(m_home, options());
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    ASSERT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, stepLine(4, 5))) << log();
    ASSERT_TRUE(
        waitForNamed(tavren.pid(), {ATSPI_ROLE_LABEL}, text("modelStatus.ready"), kDownloadLimit))
        << log();
    const auto requests = hub.fileRequests();
    ASSERT_GE(requests.size(), 2u);
    const std::string range = requests[1].header("range");
    EXPECT_EQ(range.rfind("bytes=", 0), 0u) << range;
    EXPECT_NE(range, "bytes=0-") << range;
    EXPECT_EQ(fs::file_size(downloadedModel()), hub.body.size());
    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
