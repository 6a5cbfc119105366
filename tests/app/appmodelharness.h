#pragma once

// The application's area models on fakes: every collaborator is a fake or a real logic class over
// a fake backend, time moves only by hand, and nothing touches the desktop.

#include "account/applesignin.h"
#include "account/browsersignin.h"
#include "account/scriptedappleauthorization.h"
#include "account/supabaseauthclient.h"
#include "account/supabasesessionstore.h"
#include "app/account/accountmodel.h"
#include "app/appmodel.h"
#include "app/appmodelservices.h"
#include "app/dictation/dictationcontrol.h"
#include "app/history/historymodel.h"
#include "app/hud/hudstatemapper.h"
#include "app/models/modellibrary.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/appsettings.h"
#include "core/defaultsstore.h"
#include "core/mainthreadstallmonitor.h"
#include "core/manualscheduler.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/audiooutputdevice.h"
#include "engine/desktop/globalshortcutmonitor.h"
#include "engine/desktop/permissioncenter.h"
#include "engine/dictationcoordinator.h"
#include "engine/fakedictationcollaborators.h"
#include "platform/fake/fakeaudiobackend.h"
#include "platform/fake/fakeautostart.h"
#include "platform/fake/fakehttpclient.h"
#include "platform/fake/fakekeyeventsource.h"
#include "platform/fake/fakepermissionprobe.h"
#include "platform/fake/fakerelauncher.h"
#include "platform/fake/fakesecretstore.h"
#include "platform/fake/fakeurlopener.h"

#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren::test {

class RecordingAnalytics final : public AppAnalytics {
public:
    void track(AnalyticsEvent event) override {
        calls.push_back("track " + event.name);
        events.push_back(std::move(event));
    }
    void identify(std::optional<std::string> userId, const AnalyticsInputs& properties) override {
        calls.push_back("identify " + userId.value_or("none"));
        identified.push_back(std::move(userId));
        identifiedProperties.push_back(AnalyticsEvent::sanitized(properties));
    }
    void reset() override {
        calls.push_back("reset");
        ++resets;
    }
    void flush() override { ++flushes; }

    std::vector<std::string> names() const;
    std::vector<AnalyticsEvent> named(const std::string& name) const;
    void clear() {
        events.clear();
        calls.clear();
    }

    std::vector<AnalyticsEvent> events;
    std::vector<std::string> calls; // track, identify and reset in the order made
    std::vector<std::optional<std::string>> identified;
    std::vector<AnalyticsProperties> identifiedProperties; // with each identify, in order
    int resets = 0;
    int flushes = 0;
};

class FakeShell final : public AppShell {
public:
    void setShowsInTaskbar(bool shows) override { taskbar.push_back(shows); }
    void activate() override { ++activations; }
    bool bringMainWindowToFront() override {
        ++fronts;
        return hasMainWindow;
    }
    void reopenMainWindow() override { ++reopens; }
    void terminate() override { ++terminations; }

    std::vector<bool> taskbar; // every setShowsInTaskbar call
    bool hasMainWindow = true;
    int activations = 0;
    int fronts = 0;
    int reopens = 0;
    int terminations = 0;
};

class FakeHud final : public HudPresenter {
public:
    void hide() override { ++hides; }
    void present(const HudState& state) override { presented.push_back(state); }
    int hides = 0;
    std::vector<HudState> presented; // every state shown, in order
};

class FakeTrayIcon final : public TrayIconPresenter {
public:
    struct Update {
        bool isVisible;
        bool isRecording;
        bool operator==(const Update&) const = default;
    };
    void update(bool isVisible, bool isRecording) override {
        updates.push_back({isVisible, isRecording});
    }
    std::vector<Update> updates;
};

// Holds each read until the test answers it, as a slow keyring would.
class FakeAuthSessionProbe final : public AuthSessionProbe {
public:
    void readStoredSession(std::function<void(const SupabaseSessionChange&)> done) override {
        pending.push_back(std::move(done));
    }
    std::vector<std::function<void(const SupabaseSessionChange&)>> pending;
};

inline constexpr const char* kBackendUrl = "https://backend.example";

inline AppBuild directBuild() {
    return AppBuild{"direct_dev", true};
}
inline AppBuild storeBuild() {
    return AppBuild{"appstore-local", false};
}

struct AppModelHarness {
    explicit AppModelHarness(AppBuild appBuild = directBuild());
    ~AppModelHarness();

    // Stores settings as a previous run would have left them (before makeModel()).
    void storeSettings(const AppSettings& settings);
    // The settings stored under "tavren.settings.v1" right now.
    AppSettings storedSettings();
    AppModel& makeModel();
    AppModel& startedModel();
    AppModelServices services();
    // The area models of the model made last.
    SettingsModel& settings() { return model->settings(); }
    PermissionsModel& permissions() { return model->permissions(); }
    HistoryModel& history() { return model->history(); }
    ModelLibrary& modelLibrary() { return model->modelLibrary(); }
    AccountModel& account() { return model->account(); }
    DictationControl& dictation() { return model->dictation(); }

    AppBuild build;
    ManualClock clock;
    ManualScheduler mainQueue{clock};
    ManualScheduler background{clock};
    MemoryDefaultsStore defaults;
    AppSettingsStore settingsStore{defaults, [] { return std::optional<std::string>(); }, build,
                                   clock};
    RecordingAnalytics analytics;

    FakePermissionProbe probe;
    std::vector<PermissionKind> helpShown;
    PermissionCenter permissionCenter{probe, mainQueue,
                                      [this](PermissionKind kind) {
                                          helpShown.push_back(kind);
                                          return true;
                                      },
                                      build.isDirectDistribution};
    FakeKeyEventSource keySource;
    GlobalShortcutMonitor shortcutMonitor{keySource, clock, mainQueue};
    FakeAudioBackend audio;
    AudioInputDeviceCenter inputDevices{audio};
    AudioOutputDeviceCenter outputDevices{audio};
    AudioOutputDeviceMonitor outputMonitor{audio, mainQueue};
    MainThreadStallMonitor stallMonitor{background, mainQueue, clock};

    QTemporaryDir recordingDir;
    CallLog coordinatorLog;
    std::vector<std::filesystem::path> recordings;
    DictationCoordinator* coordinator = nullptr; // owned by the model once it exists
    FakeRecorder* recorder = nullptr;            // owned by the coordinator
    FakeInserter* inserter = nullptr;
    FakeTranscriber* transcriber = nullptr; // owned by the coordinator
    int coordinatorsMade = 0;
    // The last settings provider handed to a coordinator.
    std::function<AppSettings()> settingsProvider;

    FakeShell shell;
    FakeHud hud;
    FakeTrayIcon trayIcon;
    FakeAutostart autostart;
    FakeRelauncher relauncher;
    FakeAuthSessionProbe authSession;

    // The account: the keyring in memory, the backend scripted, the browser recorded, the Apple
    // dialog scripted, and the account worker run by hand.
    ManualScheduler accountWorker{clock};
    FakeSecretStore secrets;
    SupabaseSessionStore sessionStore{secrets};
    FakeHttpClient http;
    SupabaseAuthClient authClient{http, sessionStore,
                                  SupabaseBackendConfig::make(kBackendUrl, "anon-key"), clock};
    FakeUrlOpener urlOpener;
    BrowserSignIn browserSignIn{authClient, urlOpener};
    ScriptedAppleAuthorization appleAuthorization;
    NativeAppleSignInClient appleSignIn{appleAuthorization, mainQueue};

    SupportContactComposer* support = nullptr; // set before makeModel(); none: cannot send

    std::unique_ptr<AppModel> model;
};

} // namespace tavren::test
