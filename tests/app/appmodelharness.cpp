#include "app/appmodelharness.h"

namespace tavren::test {

std::vector<std::string> RecordingAnalytics::names() const {
    std::vector<std::string> result;
    for (const AnalyticsEvent& event : events)
        result.push_back(event.name);
    return result;
}

std::vector<AnalyticsEvent> RecordingAnalytics::named(const std::string& name) const {
    std::vector<AnalyticsEvent> result;
    for (const AnalyticsEvent& event : events) {
        if (event.name == name)
            result.push_back(event);
    }
    return result;
}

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
        .makeCoordinator =
            [this](std::function<AppSettings()> provider) {
                ++coordinatorsMade;
                settingsProvider = provider;
                DictationCollaborators parts;
                auto recorderPart = std::make_unique<FakeRecorder>(
                    coordinatorLog, recordingDir.path().toStdString(), recordings);
                recorder = recorderPart.get();
                parts.recorder = std::move(recorderPart);
                auto transcriberPart = std::make_unique<FakeTranscriber>(coordinatorLog);
                transcriber = transcriberPart.get();
                parts.transcriber = std::move(transcriberPart);
                parts.textActions = std::make_unique<FakeTextActions>(coordinatorLog);
                auto inserterPart = std::make_unique<FakeInserter>(coordinatorLog);
                inserter = inserterPart.get();
                parts.inserter = std::move(inserterPart);
                parts.effects = std::make_unique<FakeEffects>(coordinatorLog);
                parts.targetLookup = std::make_unique<FakeTargetLookup>();
                auto made = std::make_unique<DictationCoordinator>(
                    std::move(provider), std::move(parts), mainQueue, clock);
                coordinator = made.get();
                return made;
            },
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
