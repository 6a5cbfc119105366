#include "app/tray/trayfixture.h"

#include "core/diagnosticlog.h"
#include "core/l10n.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavren {
namespace {

using test::FakeModel;
using test::ItemLog;

class TrayControllerTest : public ::testing::Test, public test::TrayFixture {};

TEST_F(TrayControllerTest, IconAndFirstEntryFollowTheRecordingState) {
    struct Case {
        bool recording;
        const char* symbol;
        const char* firstTitle;
    } const cases[] = {
        {false, "waveform.circle", "status.startDictation"},
        {true, "waveform.circle.fill", "status.stopDictation"},
        {false, "waveform.circle", "status.startDictation"},
    };
    for (const Case& c : cases) {
        controller.update(true, c.recording);
        EXPECT_EQ(log.symbol, c.symbol);
        EXPECT_EQ(log.titles[0], L10n::localizedString(c.firstTitle));
    }
    EXPECT_EQ(log.accessibleName, L10n::localizedString("app.name"));
    EXPECT_EQ(log.titles[1], L10n::localizedString("status.openTavren"));
    EXPECT_EQ(log.titles[2], L10n::localizedString("status.refreshPermissions"));
    EXPECT_EQ(log.titles[3], L10n::localizedString("status.quitTavren"));
    // One item throughout, its texts set again on every call.
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.titleUpdates, 3);
}

TEST_F(TrayControllerTest, TheSettingAddsAndRemovesTheItem) {
    controller.update(false, false);
    EXPECT_EQ(log.created, 0);
    controller.update(true, true);
    EXPECT_TRUE(controller.hasItem());
    controller.update(false, true);
    EXPECT_FALSE(controller.hasItem());
    EXPECT_EQ(log.destroyed, 1);
    controller.update(true, true);
    EXPECT_EQ(log.created, 2);
    EXPECT_EQ(log.symbol, "waveform.circle.fill");
    EXPECT_EQ(log.titles[0], L10n::localizedString("status.stopDictation"));
}

TEST_F(TrayControllerTest, MenuActionsReachTheModelWhileItLives) {
    auto model = std::make_unique<FakeModel>();
    controller.setModel(model.get());
    controller.toggleDictation();
    controller.openTavren();
    controller.refreshPermissions();
    EXPECT_EQ(model->calls, (std::vector<std::string>{"toggle", "show", "refresh"}));

    model.reset();
    controller.toggleDictation();
    controller.openTavren();
    controller.refreshPermissions();
    controller.quitTavren();
    EXPECT_EQ(terminations, 1);
}

TEST_F(TrayControllerTest, QuitWorksWithoutAModel) {
    controller.quitTavren();
    EXPECT_EQ(terminations, 1);
}

TEST_F(TrayControllerTest, AMissingTrayHostIsLoggedAndTheItemKept) {
    log.trayHost = false;
    controller.update(true, false);
    EXPECT_TRUE(controller.hasItem());
    bool logged = false;
    for (const LogRecord& record : LogRing::shared().all())
        logged |= record.message.find("without a system tray host") != std::string::npos;
    EXPECT_TRUE(logged);
}

// The main window offers its own way out only while the tray offers none.
TEST_F(TrayControllerTest, ShownInTheTrayOnlyWithTheSettingAndATrayHost) {
    struct Case {
        const char* name;
        bool setting;
        bool trayHost;
        bool shown;
    };
    const Case cases[] = {
        {"setting on, tray host", true, true, true},
        {"setting on, no tray host", true, false, false},
        {"setting off, tray host", false, true, false},
        {"setting off, no tray host", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.trayHost = c.trayHost;
        controller.update(c.setting, false);
        EXPECT_EQ(controller.isShownInTray(), c.shown);
        controller.update(false, false);
    }
}

} // namespace
} // namespace tavren
