#include "applicationroot.h"

#include "account/applesignin.h"
#include "account/backendtextactionclient.h"
#include "account/browsersignin.h"
#include "account/diagnosticreport.h"
#include "account/supabaseauthclient.h"
#include "account/supabasesessionstore.h"
#include "account/supportcontactcomposer.h"
#include "account/textactionprocessor.h"
#include "app/account/accountmodel.h"
#include "app/account/keyringauthsessionprobe.h"
#include "app/appmodel.h"
#include "app/dictation/dictationcontrol.h"
#include "app/hud/dictationhudcontroller.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "app/shell/applifecycle.h"
#include "app/tray/traycontroller.h"
#include "core/analytics.h"
#include "core/appbuild.h"
#include "core/appinfo.h"
#include "core/appsettings.h"
#include "core/clock.h"
#include "core/defaultsstore.h"
#include "core/desktopentry.h"
#include "core/diagnosticlog.h"
#include "core/dictationhistorystore.h"
#include "core/linuxkeymap.h"
#include "core/mainqueue.h"
#include "core/mainthreadstallmonitor.h"
#include "core/paths.h"
#include "core/serialexecutor.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/audiooutputdevice.h"
#include "engine/audio/localaudiorecorder.h"
#include "engine/audio/recordingeffectscontroller.h"
#include "engine/desktop/globalshortcutmonitor.h"
#include "engine/desktop/permissioncenter.h"
#include "engine/desktop/selectedtextreader.h"
#include "engine/desktop/textinserter.h"
#include "engine/dictationadapters.h"
#include "engine/dictationcoordinator.h"
#include "engine/speech/hubdownloader.h"
#include "engine/speech/localautotranscriber.h"
#include "engine/speech/speechengine.h"
#include "platform/appleauthorizationprovider.h"
#include "platform/atspi/atspiselectedtextsource.h"
#include "platform/curl/curlhttpclient.h"
#include "platform/dbus/dbusdesktoplockstate.h"
#include "platform/dbus/mprismediacontroller.h"
#include "platform/desktoplockstate.h"
#include "platform/pulse/pulseaudiobackend.h"
#include "platform/pulse/pulsesoundplayer.h"
#include "platform/qt/processrelauncher.h"
#include "platform/qt/qtfolderpicker.h"
#include "platform/qtclipboard/qtclipboard.h"
#include "platform/secret/libsecretsecretstore.h"
#include "platform/x11/x11keyeventsource.h"
#include "platform/x11/x11keysynthesizer.h"
#include "platform/x11/x11permissionprobe.h"
#include "platform/x11/x11screenwatch.h"
#include "platform/x11/x11selectionprobe.h"
#include "platform/x11/x11selectionreader.h"
#include "platform/x11/x11taskbarhint.h"
#include "platform/x11/x11windowsystem.h"
#include "platform/xdg/xdgautostart.h"
#include "platform/xdg/xdgemailcomposer.h"
#include "platform/xdg/xdgurlopener.h"
#include "ui/hud/hudpanel.h"
#include "ui/tray/ownkeyboardholders.h"
#include "ui/tray/qttrayicon.h"
#include "ui/window/desktopshell.h"
#include "ui/window/mainwindow.h"
#include "ui/window/permissionhelpdialog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <type_traits>

namespace tavren {

namespace {

// The model's analytics go to the process-wide facade.
class FacadeAnalytics final : public AppAnalytics {
public:
    void track(AnalyticsEvent event) override { Analytics::shared().track(std::move(event)); }
    void identify(std::optional<std::string> userId, const AnalyticsInputs& properties) override {
        Analytics::shared().identify(std::move(userId), properties);
    }
    void reset() override { Analytics::shared().reset(); }
    void flush() override { Analytics::shared().flush(); }
};

// The status menu's commands, carried out by the area models.
class ModelStatusMenu final : public TrayMenuTarget {
public:
    explicit ModelStatusMenu(AppModel& model) : m_model(model) {}
    void toggleDictationFromMenu() override { m_model.dictation().toggleDictationFromMenu(); }
    void showSettingsWindow() override { m_model.settings().showSettingsWindow(); }
    void refreshPermissions() override { m_model.permissions().refreshPermissions(); }

private:
    AppModel& m_model;
};

constexpr auto kStoredSessionWait = std::chrono::milliseconds(1500);

// The resource-id base of Qt's own X connection, the one that makes our windows; 0 when the
// application runs on no X server.
std::uint32_t toolkitX11ClientBase() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    const xcb_setup_t* setup = connection ? xcb_get_setup(connection) : nullptr;
    return setup ? setup->resource_id_base : 0;
}

} // namespace

// Members are declared in the order they are made; they are destroyed in reverse.
struct ApplicationRoot::Services {
    QObject mainQueueContext;
    MainQueue mainQueue{&mainQueueContext};
    SystemClock& clock = SystemClock::shared();
    AppBuild build = AppBuild::current();

    JsonFileDefaultsStore defaults{JsonFileDefaultsStore::defaultFile()};
    CurlHttpClient http;
    FacadeAnalytics analytics;

    SerialExecutor background{"app.tavren.main-thread-stall-monitor"};

    PulseAudioBackend audio;
    AudioInputDeviceCenter inputDevices{audio};
    // Opens the recorder's capture streams: a sound server that is slow or hung never holds the
    // main thread.
    SerialExecutor audioOpener{"app.tavren.audio-open"};
    AudioOutputDeviceCenter outputDevices{audio};
    AudioOutputDeviceMonitor outputDeviceMonitor{audio, mainQueue};
    AppSettingsStore settingsStore{defaults,
                                   [this]() -> std::optional<std::string> {
                                       if (auto device = inputDevices.builtInInputDevice())
                                           return device->id;
                                       return std::nullopt;
                                   },
                                   build, clock};
    MprisMediaController media;
    // On the application's own sound server connection: Qt's sound effects wait up to 30 s on
    // the main thread for a server that hangs.
    PulseSoundPlayer soundPlayer{audio};
    // The recording effects' calls that may wait: the sounds and the output mute on the sound
    // server, and the media players. Made after what their jobs use; drained at the end so that
    // a mute is undone and paused players resumed before the process goes.
    SerialExecutor soundServerCalls{"app.tavren.sound-server"};
    SerialExecutor mediaCalls{"app.tavren.media"};
    // One per process: the coordinator's start sounds and the settings page's preview share it,
    // so a new sound stops the one playing.
    RecordingEffectsController effects{soundPlayer,
                                       audio,
                                       &media,
                                       mainQueue,
                                       soundServerCalls,
                                       mediaCalls,
                                       clock,
                                       build.isDirectDistribution,
                                       Paths::resourcesDir() / "Sounds"};

    // Follows the popups, the focus and the screen saver: the keyboard checks before each chord
    // and the press at a locked screen read it.
    X11ScreenWatch screenWatch{clock};
    // The desktop's own word on its lock first (GNOME's lock screen shows no locker window), the
    // screen watch's reading where the desktop tells nothing (a bare window manager).
    DBusDesktopLockState desktopLock{clock};
    DesktopFirstScreenLockProbe screenLock{desktopLock, screenWatch};
    X11KeyEventSource keySource{clock, {}, &screenWatch.windowAges()};
    X11KeySynthesizer keySynthesizer{
        &keySource, {}, {.toolkitClient = toolkitX11ClientBase(), .watch = &screenWatch}};
    X11WindowSystem windows;
    X11PermissionProbe permissionProbe{&audio};
    QtClipboard clipboard{QGuiApplication::platformName() == QLatin1String("xcb")
                              ? std::make_unique<X11SelectionProbe>()
                              : nullptr,
                          QGuiApplication::platformName() == QLatin1String("xcb")
                              ? std::make_unique<X11SelectionReader>()
                              : nullptr};
    AtspiSelectedTextSource accessibility{mainQueue};
    FocusedAppLookup focusedApps{
        &windows, std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::defaultApplicationDirs())};

    // Asks the probe whether a microphone answers: the check every second and before every
    // dictation never waits on the sound server. Made after the probe its jobs use.
    SerialExecutor permissionChecks{"app.tavren.permission-check"};
    // The help belongs to the main window and takes its appearance.
    PermissionCenter permissionCenter{permissionProbe, mainQueue,
                                      [this](PermissionKind kind) {
                                          presentPermissionHelp(kind, window.get());
                                          return true;
                                      },
                                      build.isDirectDistribution, &permissionChecks};
    GlobalShortcutMonitor shortcutMonitor{keySource, clock, mainQueue};
    MainThreadStallMonitor stallMonitor{background, mainQueue, clock};

    LibsecretSecretStore secrets;
    SupabaseSessionStore sessionStore{secrets};
    SupabaseAuthClient authClient{
        http, sessionStore, SupabaseBackendConfig::fromBuildInfo(RunBuildInfo::shared()), clock};
    XdgUrlOpener urlOpener{mainQueue};
    BrowserSignIn browserSignIn{authClient, urlOpener};
    XdgEmailComposer mailComposer{mainQueue};
    QtFolderPicker folderPicker;
    SupportContactComposer support{
        {.mail = mailComposer,
         .urls = urlOpener,
         .clipboard = clipboard,
         .folders = folderPicker,
         .build = RunBuildInfo::shared(),
         .clock = clock,
         .logs = LogRing::shared(),
         .tempDir = Paths::privateTempDir(),
         .pid = static_cast<std::int64_t>(QCoreApplication::applicationPid())}};
    UnavailableAppleAuthorizationProvider appleAuthorization;
    NativeAppleSignInClient appleSignIn{appleAuthorization, mainQueue};
    // The model's keyring reads and writes, sign-in grants and sign-out, one at a time and in
    // order. Made after what its jobs use, so a job still running at the end stops before they go.
    SerialExecutor accountWorker{"app.tavren.account"};
    KeyringAuthSessionProbe authSessionProbe{sessionStore, accountWorker, mainQueue};
    DictationHistoryStore historyStore{DictationHistoryStore::defaultFile(), defaults};
    HubDownloader modelDownloader{http};
    // Made after the downloader its jobs use: a download still running at quit (asked to stop
    // when the model goes) is joined before the downloader is destroyed.
    SerialExecutor modelDownloads{"app.tavren.model-download"};
    SelectedTextReader selectionReader{accessibility,
                                       clipboard,
                                       keySynthesizer,
                                       &windows,
                                       mainQueue,
                                       clock,
                                       [](const std::optional<std::string>& excluding) {
                                           return AppInfo::focusedTarget(excluding);
                                       }};

    std::unique_ptr<AppLifecycle> lifecycle;
    X11TaskbarHint taskbarHint;
    DesktopShell shell{[this] { lifecycle->requestTermination(); },
                       [this](unsigned long long windowId, bool shows) {
                           // A refused hint leaves the window type's own effect; nothing to undo.
                           static_cast<void>(taskbarHint.setSkipsTaskbar(windowId, !shows));
                       }};
    XdgAutostart autostart{XdgAutostart::defaultEntryFile(),
                           QCoreApplication::applicationFilePath().toStdString()};
    ProcessRelauncher relauncher;
    DictationHUDController hud{
        HudPanel::factory(
            [this] { return windows.hasCompositingManager(); },
            [this](WId hudWindow, std::optional<QRect> area) {
                const auto shape = area ? std::optional<WindowArea>(WindowArea{
                                              area->x(), area->y(), area->width(), area->height()})
                                        : std::nullopt;
                if (const Status set = windows.setInputArea(hudWindow, shape); !set)
                    DiagnosticLog::app().error("hud input area not set reason=" + set.error().code);
            }),
        clock, mainQueue};
    TrayController statusBar{QtTrayIcon::factory(), [this] { lifecycle->requestTermination(); }};

    std::unique_ptr<AppModel> model;
    std::unique_ptr<ModelStatusMenu> trayMenu;
    std::unique_ptr<MainWindow> window;

    std::unique_ptr<DictationCoordinator>
    makeCoordinator(DictationCoordinator::SettingsProvider provider) {
        DictationCollaborators parts;
        parts.recorder =
            std::make_unique<LocalRecorderAdapter>(std::make_unique<LocalAudioRecorder>(
                audio, inputDevices, mainQueue, clock, std::filesystem::path{}, &audioOpener));
        parts.transcriber =
            std::make_unique<LocalTranscriberAdapter>(std::make_unique<LocalAutoTranscriber>());
        parts.textActions = std::make_unique<TextActionProcessorAdapter>(
            std::make_unique<TextActionProcessor>(std::make_unique<BackendTextActionClient>(
                http, authClient,
                BackendTextActionClient::configuredBaseUrl(RunBuildInfo::shared()), clock)));
        auto inserter =
            std::make_unique<TextInserter>(clipboard, keySynthesizer, &windows, mainQueue,
                                           &accessibility, &shortcutMonitor.userInput());
        inserter->setOwnWindows({ownWindowHoldsKeyboard, closeOwnMenus});
        parts.inserter = std::make_unique<TextInserterAdapter>(std::move(inserter));
        parts.effects = std::make_unique<RecordingEffectsAdapter>(effects);
        parts.targetLookup = std::make_unique<FocusedAppTargetLookup>();
        return std::make_unique<DictationCoordinator>(std::move(provider), std::move(parts),
                                                      mainQueue, clock);
    }

    AppModelServices modelServices() {
        return AppModelServices{
            .clock = clock,
            .mainQueue = mainQueue,
            .defaults = defaults,
            .settingsStore = settingsStore,
            .build = build,
            .analytics = analytics,
            .permissionCenter = permissionCenter,
            .shortcutMonitor = shortcutMonitor,
            .inputDevices = inputDevices,
            .outputDevices = outputDevices,
            .outputDeviceMonitor = outputDeviceMonitor,
            .stallMonitor = stallMonitor,
            .makeCoordinator =
                [this](std::function<AppSettings()> provider) {
                    return makeCoordinator(std::move(provider));
                },
            .shell = shell,
            .hud = hud,
            .trayIcon = statusBar,
            .autostart = autostart,
            .relauncher = relauncher,
            .account = AccountServices{.storedSession = authSessionProbe,
                                       .sessionStore = sessionStore,
                                       .authClient = authClient,
                                       .browserSignIn = browserSignIn,
                                       .appleSignIn = appleSignIn,
                                       .worker = accountWorker},
            .historyStore = &historyStore,
            .clipboard = &clipboard,
            .modelDownloader = &modelDownloader,
            .modelDownloads = &modelDownloads,
            .readFocusedSelection =
                [this](const std::optional<std::string>& excluding,
                       SelectedTextReader::Completion completion) {
                    selectionReader.readFocusedSelection(excluding, std::move(completion));
                },
            .support = &support,
            .urls = &urlOpener,
            .screenLock = &screenLock,
        };
    }

    // Whether a session is stored, asked off the main thread and not waited for past a bound:
    // a keyring that does not answer must not hold up the start.
    bool hasStoredSession() {
        auto answer = std::make_shared<std::promise<bool>>();
        auto result = answer->get_future();
        accountWorker.post(
            [answer, store = &sessionStore] { answer->set_value(store->load().has_value()); });
        if (result.wait_for(kStoredSessionWait) != std::future_status::ready)
            return false;
        return result.get();
    }

    bool modifierKeyIsDown(std::uint16_t keyCode) {
        const auto xKeycode = LinuxKeyMap::xKeycodeFromKeyCode(keyCode);
        const auto pressed = keySource.pressedKeys();
        if (!xKeycode || !pressed)
            return false;
        return std::find(pressed->begin(), pressed->end(), *xKeycode) != pressed->end();
    }
};

ApplicationRoot::ApplicationRoot() : m_services(std::make_unique<Services>()) {
    Services& s = *m_services;
    Analytics::setSharedEnvironment(AnalyticsEnvironment::standard(s.http, s.defaults));
    DictationHistoryStore::setShared(&s.historyStore);
    FocusedAppLookup::setShared(&s.focusedApps);

    s.model = std::make_unique<AppModel>(s.modelServices());
    s.trayMenu = std::make_unique<ModelStatusMenu>(*s.model);
    s.statusBar.setModel(s.trayMenu.get());

    AppLifecycleServices lifecycleServices;
    lifecycleServices.model = s.model.get();
    lifecycleServices.analytics = &s.analytics;
    lifecycleServices.configureAnalytics = [] { Analytics::shared().configure(); };
    lifecycleServices.defaults = &s.defaults;
    lifecycleServices.build = s.build;
    lifecycleServices.appVersion = QCoreApplication::applicationVersion().toStdString();
    lifecycleServices.buildNumber = SupportDiagnosticsInput::compiledBuildVersion().value_or("");
    lifecycleServices.hasStoredSession = [&s] { return s.hasStoredSession(); };
    lifecycleServices.modifierKeyIsDown = [&s](std::uint16_t code) {
        return s.modifierKeyIsDown(code);
    };
    lifecycleServices.handleAuthCallback = [&s](const QString& url) {
        s.model->account().handleAuthCallback(url.toStdString());
    };
    lifecycleServices.finishPending = [&s](double limit, std::function<void()> done) {
        s.model->dictation().intake().refuseStartsForQuit();
        s.model->dictation().coordinator().finishPending(limit, std::move(done));
    };
    lifecycleServices.clipboard = &s.clipboard;
    lifecycleServices.mainQueue = &s.mainQueue;
    s.lifecycle = std::make_unique<AppLifecycle>(std::move(lifecycleServices));

    MainWindowEnvironment environment;
    environment.build = s.build;
    environment.defaults = &s.defaults;
    environment.onboardingProgress = &s.defaults;
    environment.hasX11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
    environment.mainQueue = &s.mainQueue;
    environment.track = [](AnalyticsEvent event) { Analytics::shared().track(std::move(event)); };
    environment.presentSignIn = [&s] { s.model->account().presentBackendSignIn(); };
    environment.previewSound = [&s](SoundEffectChoice choice) { s.effects.preview(choice); };
    environment.quit = [&s] { s.lifecycle->requestTermination(); };
    environment.trayIconIsShown = [&s] { return s.statusBar.isShownInTray(); };
    environment.isQuitting = [&s] { return s.lifecycle->terminationIsInProgress(); };
    s.window = std::make_unique<MainWindow>(*s.model, std::move(environment));
    s.shell.setMainWindow(s.window.get());
}

ApplicationRoot::~ApplicationRoot() {
    Services& s = *m_services;
    // The account worker is joined below; a keyring read or write it waits on ends now.
    s.secrets.stopAllCalls();
    s.shell.setMainWindow(nullptr);
    s.window.reset();
    s.statusBar.setModel(nullptr);
    s.model.reset();
    // The run's end has asked for its mute to be undone and its players resumed: that happens
    // before the workers go.
    s.soundServerCalls.drain();
    s.mediaCalls.drain();
    FocusedAppLookup::setShared(nullptr);
    DictationHistoryStore::setShared(nullptr);
}

void ApplicationRoot::launch() {
    // Connected now, the accessibility bus answers the first dictation's reading of its field
    // as fast as any later one.
    m_services->accessibility.warmUp();
    m_services->lifecycle->launch();
    m_services->window->placeOnScreen();
    m_services->window->show();
}

void ApplicationRoot::terminate() {
    m_services->lifecycle->finishTermination();
    // The transcriber's thread is joined below: a model it is still reading (seconds for a large
    // one) gives up now instead of holding the process up.
    setSpeechModelLoadsAbandoned(true);
    // Ends the analytics threads while the HTTP client and the defaults they use still live.
    Analytics::shared().shutdown();
    // While Qt's D-Bus thread still times its calls: a program stopped now cannot hold the exit.
    AtspiSelectedTextSource::stopReadingForExit();
}

AppLifecycle& ApplicationRoot::lifecycle() {
    return *m_services->lifecycle;
}

} // namespace tavren
