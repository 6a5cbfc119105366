// The settings window: shown with a task bar entry only where the setting asks for one.
#include "app/settings/settingsfixture.h"
#include "core/l10ntable.h"

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

TEST(SettingsModelWindowTest, ShowingTheWindowAddsATaskbarEntryOnlyWhenTheSettingAsks) {
    struct Case {
        bool showInTaskbar;
        bool hasMainWindow;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(testing::Message() << c.showInTaskbar << c.hasMainWindow);
        EnglishTable english;
        SettingsFixture fixture;
        AppSettings stored = fixture.settingsStore.defaults();
        stored.showInTaskbar = c.showInTaskbar;
        fixture.storeSettings(stored);
        SettingsModel& settings = fixture.startedSettings();
        fixture.shell.taskbar.clear();
        fixture.shell.hasMainWindow = c.hasMainWindow;

        settings.showSettingsWindow();
        EXPECT_EQ(fixture.shell.taskbar,
                  c.showInTaskbar ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(fixture.shell.activations, 1);
        EXPECT_EQ(fixture.shell.reopens, c.hasMainWindow ? 0 : 1);
        fixture.settingsModel.reset();
    }
}

} // namespace
} // namespace tavren::test
