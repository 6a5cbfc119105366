#include "app/appmodelharness.h"

namespace tavren::test {

AppModelHarness::AppModelHarness(AppBuild appBuild) : build(std::move(appBuild)) {
    probe.setMicrophone(PermissionStatus::allowed);
    probe.setKeyboardAccess(PermissionStatus::allowed);
    probe.setAccessibility(PermissionStatus::allowed);
}

AppModelHarness::~AppModelHarness() {
    model.reset();
    coordinator = nullptr;
}

void AppModelHarness::storeSettings(const AppSettings& settings) {
    static_cast<void>(settingsStore.save(settings));
}

AppSettings AppModelHarness::storedSettings() {
    AppSettingsStore reader(
        defaults, [] { return std::optional<std::string>(); }, build, clock);
    return reader.load();
}

AppModelServices AppModelHarness::services() {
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
        .outputDeviceMonitor = outputMonitor,
        .stallMonitor = stallMonitor,
        .makeCoordinator = coordinatorFactory(mainQueue, clock),
        .shell = shell,
        .hud = hud,
        .trayIcon = trayIcon,
        .autostart = autostart,
        .relauncher = relauncher,
        .account = AccountServices{.storedSession = authSession,
                                   .sessionStore = sessionStore,
                                   .authClient = authClient,
                                   .browserSignIn = browserSignIn,
                                   .appleSignIn = appleSignIn,
                                   .worker = accountWorker},
        .historyStore = nullptr,
        .clipboard = nullptr,
        .modelDownloader = nullptr,
        .modelDownloads = nullptr,
        .readFocusedSelection = {},
        .support = support,
        .screenLock = &screenLock,
    };
}

AppModel& AppModelHarness::makeModel() {
    model = std::make_unique<AppModel>(services());
    return *model;
}

AppModel& AppModelHarness::startedModel() {
    AppModel& result = makeModel();
    result.start();
    mainQueue.runPending();
    return result;
}

} // namespace tavren::test
