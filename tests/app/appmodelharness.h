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
#include "app/areafakes.h"
#include "app/dictation/dictationcontrol.h"
#include "app/dictation/fakecoordinatorparts.h"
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
#include "platform/fake/fakescreenlockprobe.h"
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

// The whole application model; its coordinator is made of the engine's fakes.
struct AppModelHarness : FakeCoordinatorParts {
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

    FakeShell shell;
    FakeHud hud;
    FakeTrayIcon trayIcon;
    FakeAutostart autostart;
    FakeRelauncher relauncher;
    FakeAuthSessionProbe authSession;
    FakeScreenLockProbe screenLock;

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
