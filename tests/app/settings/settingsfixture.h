#pragma once

// The settings model alone: the settings stored in memory, recorded analytics, autostart and the
// shell faked, and a manual clock and main queue.

#include "app/areafakes.h"
#include "app/settings/settingsmodel.h"
#include "core/appsettings.h"
#include "core/defaultsstore.h"
#include "core/manualscheduler.h"
#include "platform/fake/fakeautostart.h"

#include <memory>
#include <optional>
#include <string>

namespace tavren::test {

struct SettingsFixture {
    explicit SettingsFixture(AppBuild appBuild = directBuild()) : build(std::move(appBuild)) {}
    virtual ~SettingsFixture() = default;
    SettingsFixture(const SettingsFixture&) = delete;
    SettingsFixture& operator=(const SettingsFixture&) = delete;

    // Stores settings as a previous run would have left them (before the model is made).
    void storeSettings(const AppSettings& settings) {
        static_cast<void>(settingsStore.save(settings));
    }
    // The settings stored under "tavren.settings.v1" right now.
    AppSettings storedSettings() {
        AppSettingsStore reader(
            defaults, [] { return std::optional<std::string>(); }, build, clock);
        return reader.load();
    }
    SettingsModel& makeSettings() {
        settingsModel = std::make_unique<SettingsModel>(settingsStore, defaults, analytics,
                                                        autostart, shell, mainQueue, build);
        return *settingsModel;
    }
    SettingsModel& startedSettings() {
        SettingsModel& result = makeSettings();
        result.start();
        mainQueue.runPending();
        return result;
    }
    SettingsModel& settings() { return *settingsModel; }

    AppBuild build;
    ManualClock clock;
    ManualScheduler mainQueue{clock};
    MemoryDefaultsStore defaults;
    AppSettingsStore settingsStore{defaults, [] { return std::optional<std::string>(); }, build,
                                   clock};
    RecordingAnalytics analytics;
    FakeAutostart autostart;
    FakeShell shell;
    std::unique_ptr<SettingsModel> settingsModel;
};

} // namespace tavren::test
