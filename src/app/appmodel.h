#pragma once

#include "app/appmodelservices.h"
#include "app/dictationmodeldownload.h"
#include "app/dictationmodeldownloadstate.h"
#include "app/lengthbucket.h"
#include "app/shortcutgestureengine.h"
#include "core/appinfo.h"
#include "core/appsettings.h"
#include "core/clock.h"
#include "core/dictationhistoryentry.h"
#include "core/keyboardshortcut.h"
#include "core/permission.h"
#include "core/scheduler.h"
#include "core/shortcutaction.h"
#include "core/textinputsource.h"
#include "engine/audioinputdevice.h"
#include "engine/audiooutputdevice.h"
#include "engine/dictationphase.h"
#include "engine/globalshortcutmonitor.h"
#include "engine/selectedtextreader.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavren {

class Logger;
struct NativeAppleSignInCredential;
enum class SupabaseOAuthProvider;

// The one object that holds the application's observable state and wires the collaborators
// together. Views read its state (each field has a change signal) and call its methods for
// every effect on shared state; the coordinator reports to it through callbacks and the
// shortcut monitor through the delegate interface. Main thread.
//
// Members are split by area: appmodel.cpp (state, start, stop, timers), appmodel_settings.cpp,
// appmodel_configurations.cpp, appmodel_lifecycle.cpp, appmodel_shortcutbridge.cpp,
// appmodel_permissions.cpp, appmodel_history.cpp, appmodel_models.cpp, appmodel_dictation.cpp,
// appmodel_outcomes.cpp, appmodel_hud.cpp, appmodel_account.cpp, appmodel_signin.cpp.
class AppModel final : public QObject,
                       public GlobalShortcutMonitorDelegate,
                       public ShortcutGestureHost {
    Q_OBJECT

public:
    static constexpr double kPermissionRefreshInterval = 1.0;
    static constexpr int kHistoryPageSize = 25;
    static constexpr int kMaximumLoadedHistoryEntries = 250;
    static constexpr std::string_view kOnboardingCompletedKey = "tavren.onboardingCompleted.v1";
    static constexpr std::string_view kInputMonitoringRestartPendingKey =
        "tavren.inputMonitoringRestartPending.v1";
    static constexpr std::string_view kAccountEmailHintKey = "tavren.backendAccountEmailHint.v1";
    static constexpr std::string_view kAccountDisplayNameHintKey =
        "tavren.backendAccountDisplayNameHint.v1";

    // Loads the settings and the stored flags and takes a permission snapshot. Shows and
    // starts nothing: that is start()'s work.
    explicit AppModel(AppModelServices services, QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // The application's instance, installed by the composition root.
    static AppModel& shared();
    static bool hasShared();
    static void setShared(AppModel* model);

    // Called once after launch and once at termination.
    void start();
    void stop();

    // --- Published state ------------------------------------------------------------------
    const AppSettings& settings() const { return m_settings; }
    // Every preference change goes through here: normalises, saves, keeps the language and
    // the shortcut monitor in step, and applies and reports each changed behaviour.
    void setSettings(AppSettings settings);
    const PermissionSnapshot& permissions() const { return m_permissions; }
    bool permissionsShouldStayProminentInGeneralSettings() const {
        return m_permissionsShouldStayProminentInGeneralSettings;
    }
    const DictationPhase& phase() const { return m_phase; }
    const AppInfo& targetApp() const { return m_targetApp; }
    const std::string& partialTranscript() const { return m_partialTranscript; }
    double audioLevel() const { return m_audioLevel; }
    bool shortcutMonitorIsRunning() const { return m_shortcutMonitorIsRunning; }
    const std::vector<std::string>& recentInsertions() const { return m_recentInsertions; }
    const std::vector<DictationHistoryEntry>& historyEntries() const { return m_historyEntries; }
    bool historyIsLoading() const { return m_historyIsLoading; }
    bool historyCanLoadMore() const { return m_historyCanLoadMore; }
    const std::optional<std::string>& historyErrorMessage() const { return m_historyErrorMessage; }
    const std::map<DictationModelKind, DictationModelDownloadState>&
    dictationModelDownloadStates() const {
        return m_dictationModelDownloadStates;
    }
    std::int64_t localizationRevision() const { return m_localizationRevision; }
    const std::vector<AudioInputDevice>& inputDevices() const { return m_inputDevices; }
    const AudioOutputMuteAvailability& outputMuteAvailability() const {
        return m_outputMuteAvailability;
    }
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    const std::optional<std::string>& backendAccountEmail() const { return m_backendAccountEmail; }
    const std::optional<std::string>& backendAccountDisplayName() const {
        return m_backendAccountDisplayName;
    }
    bool backendAccountIsSignedIn() const { return m_backendAccountIsSignedIn; }
    bool backendAccountIsWorking() const { return m_backendAccountIsWorking; }
    const std::optional<std::string>& backendAccountErrorMessage() const {
        return m_backendAccountErrorMessage;
    }
    const std::optional<std::string>& authSuccessNotificationID() const {
        return m_authSuccessNotificationID;
    }
    std::int64_t featureFlagRevision() const { return m_featureFlagRevision; }
    bool authSheetIsPresented() const { return m_authSheetIsPresented; }
    void setAuthSheetIsPresented(bool presented);

    // --- Account and sign-in ----------------------------------------------------------------
    // The display name, else the e-mail address, trimmed; none when both are blank. It does not
    // look at the signed-in flag.
    std::optional<std::string> backendAccountTitle() const;
    // Signed in: the e-mail as stored, else "account.signedInSubtitle"; signed out:
    // "account.sidebarSignedOut".
    std::string backendAccountSubtitle() const;
    // Opens the sign-in sheet without an error, whether or not a sign-in runs.
    void presentBackendSignIn();
    // Removes the stored session (off the main thread), then shows the account signed out. When
    // the keyring refuses, the account stays signed in and the keyring's error is shown.
    void signOutFromBackend();
    // Browser sign-in in the default browser; it finishes when the callback URL arrives.
    void signInToBackend(SupabaseOAuthProvider provider);
    // The sheet's Apple button: the browser in the direct build, else native Sign in with Apple,
    // falling back to the browser when the system's authorisation fails.
    void signInWithNativeApple();
    // A URL handed to the application: only a "tavren" URL (exact scheme) is looked at, and only
    // the callback of a sign-in this process started is taken.
    void handleAuthCallback(const std::string& url);

    // True while the phase is listening or transcribing (drives the status item only).
    bool isRecording() const;

    // Set by the shortcut capture sheet while it records a shortcut.
    bool shortcutCaptureIsActive() const { return m_gestureEngine.shortcutCaptureIsActive(); }
    void setShortcutCaptureIsActive(bool active) {
        m_gestureEngine.setShortcutCaptureIsActive(active);
    }

    // --- Restart, onboarding flag, developer flags ------------------------------------------
    void restartApplication(const std::string& source);
    bool isRestartInProgress() const { return m_restartIsInProgress; }
    void completeOnboarding();
    bool shouldShowOnboarding() const;
    bool developerSettingsAreAvailable() const;
    void setBoolFeatureFlag(AppFeatureFlag flag, bool value);
    void resetFeatureFlag(AppFeatureFlag flag);
    // Shows our permission help for a kind (in place of the privacy settings) and reports it.
    void openSettings(PermissionKind kind, const std::string& source);

    // --- Shortcut configurations ------------------------------------------------------------
    bool canAddShortcutConfiguration() const;
    void addShortcutConfiguration();
    void updateShortcutConfiguration(const std::string& id, const KeyboardShortcut& shortcut);
    void updateShortcutConfigurationTriggerMode(const std::string& id,
                                                DictationTriggerMode triggerMode);
    bool hasAvailableTriggerMode(const KeyboardShortcut& shortcut,
                                 const std::string& replacingId) const;
    void removeShortcutConfiguration(const std::string& id);

    // --- Permissions, input devices, windows ------------------------------------------------
    void refreshPermissions();
    void requestPermission(PermissionKind kind, const std::string& source);
    bool permissionsShouldBeShownAtTopInGeneralSettings() const;
    void refreshInputDevices();
    void showSettingsWindow();
    void showGeneralSettingsWindow(bool scrollToPermissions);
    void presentGeneralSettingsFromHUD();

    // --- History ----------------------------------------------------------------------------
    void loadHistory(bool reset);
    void loadMoreHistoryIfNeeded(const DictationHistoryEntry& current, const std::string& source);
    void copyHistoryText(const std::string& text, const std::string& source,
                         const std::optional<std::string>& action);
    void saveHistoryEntry(const DictationHistoryEntry& entry);
    void pruneHistoryIfNeeded();

    // --- Dictation models -------------------------------------------------------------------
    bool isDictationModelInstalled(DictationModelKind kind) const;
    void refreshDictationModels();
    void useDictationModel(DictationModelKind kind);
    void downloadDictationModel(DictationModelKind kind);
    void resumeDictationModelDownloadIfNeeded(DictationModelKind kind);
    void deleteDictationModel(DictationModelKind kind);

    // --- Dictation control (gesture engine, start, HUD) -------------------------------------
    void shortcutPressed(const KeyboardShortcut& shortcut, double eventUptime);
    void shortcutReleased(const KeyboardShortcut& shortcut, double eventUptime);
    // Starts a dictation, or an action on the focused application's selection, after checking
    // the permissions that kind of run needs. No configuration: the dictate action; no mode:
    // the configuration's, else toggle. False when refused (or another selection read is under
    // way); for a translate or style action the run begins once the selection has been read.
    bool startDictation(const std::optional<ShortcutConfiguration>& configuration,
                        std::optional<DictationTriggerMode> triggerMode);
    // The status menu's start/stop item. Does nothing while a run is past recording.
    void toggleDictationFromMenu();
    void cancelDictationFlow(const std::string& source);
    // The HUD's close button.
    void dismissHUD();
    void updateHUD();
    ShortcutGestureEngine& gestureEngine() { return m_gestureEngine; }
    const std::optional<std::string>& activeRecordingShortcutConfigurationID() const {
        return m_gestureEngine.activeRecordingShortcutConfigurationID();
    }
    const ShortcutAction& activeAction() const { return m_activeAction; }
    DictationTriggerMode activeTriggerMode() const { return m_activeTriggerMode; }
    const std::string& activeEffectiveTriggerMode() const { return m_activeEffectiveTriggerMode; }
    TextInputSource activeInputSource() const { return m_activeInputSource; }
    const std::optional<WallTime>& activeDictationStartedAt() const {
        return m_activeDictationStartedAt;
    }
    std::int64_t hudUpdateSequence() const { return m_hudUpdateSequence; }

    // --- Gesture engine host ----------------------------------------------------------------
    const std::vector<ShortcutConfiguration>& shortcutConfigurations() const override {
        return m_settings.shortcutConfigurations;
    }
    DictationPhase::Kind dictationPhase() const override { return m_phase.kind(); }
    bool isRecorderRunning() const override;
    bool startDictation(const ShortcutConfiguration& configuration) override;
    void stopAndCommit() override;
    void setActiveEffectiveTriggerMode(std::string_view mode) override {
        m_activeEffectiveTriggerMode = std::string(mode);
    }
    std::string activeHUDTraceID() const override { return m_activeHUDTraceID; }

    // --- Shortcut monitor delegate (re-dispatched to the main queue) ------------------------
    void globalShortcutDidPress(const KeyboardShortcut& shortcut, double eventUptime) override;
    void globalShortcutDidRelease(const KeyboardShortcut& shortcut, double eventUptime) override;
    void globalShortcutDidCancelRecording() override;
    void globalShortcutMonitorDidChangeRunningState(bool isRunning) override;

    // The model's "HUD" log category.
    static const Logger& hudLogger();
    // The length label analytics send in place of a text's length.
    static std::string lengthBucket(std::string_view text) { return tavren::lengthBucket(text); }

signals:
    void settingsChanged();
    void permissionsChanged();
    void permissionsShouldStayProminentInGeneralSettingsChanged();
    void phaseChanged();
    void targetAppChanged();
    void partialTranscriptChanged();
    void audioLevelChanged();
    void shortcutMonitorIsRunningChanged();
    void recentInsertionsChanged();
    void historyEntriesChanged();
    void historyIsLoadingChanged();
    void historyCanLoadMoreChanged();
    void historyErrorMessageChanged();
    void dictationModelDownloadStatesChanged();
    void localizationRevisionChanged();
    void inputDevicesChanged();
    void outputMuteAvailabilityChanged();
    void hasCompletedOnboardingChanged();
    void backendAccountEmailChanged();
    void backendAccountDisplayNameChanged();
    void backendAccountIsSignedInChanged();
    void backendAccountIsWorkingChanged();
    void backendAccountErrorMessageChanged();
    void authSuccessNotificationIDChanged();
    void featureFlagRevisionChanged();
    void authSheetIsPresentedChanged();
    // The main window selects the General page and, when asked, scrolls to the permissions.
    void openGeneralSettingsRequested(bool scrollToPermissions);

private:
    // Publishes a field: assigns and signals when the value changed.
    template <typename T, typename U>
    void publish(T& field, U&& value, void (AppModel::*changed)()) {
        if (field == value)
            return;
        field = std::forward<U>(value);
        emit(this->*changed)();
    }

    // appmodel.cpp
    DictationCoordinator& coordinator();
    void configureCoordinatorCallbacks();
    void startPermissionRefreshTimer();
    void armPermissionRefreshTimer(std::uint64_t generation);
    void stopPermissionRefreshTimer();
    void startOutputDeviceMonitoring();
    void setPhase(DictationPhase phase);
    void updateStatusItem();
    bool requiredPermissionMissing(const PermissionSnapshot& snapshot) const;

    // appmodel_settings.cpp
    void observeSettingsChange(const AppSettings& previous);
    void applyBehaviorChanges(const AppSettings& previous);
    void applyPresentationSettings();
    void applyLaunchAtLoginDefaultIfNeeded();
    void updateLaunchAtLogin(bool enabled, bool previousValue);
    void trackSettingChange(const std::string& setting, const AnalyticsValue& value);
    void trackShortcutConfigurationChanges(const std::vector<ShortcutConfiguration>& previous,
                                           const std::vector<ShortcutConfiguration>& current);

    // appmodel_configurations.cpp
    void assignShortcutConfigurations(std::vector<ShortcutConfiguration> configurations);

    // appmodel_lifecycle.cpp
    Status scheduleRelaunchAfterTermination();

    // appmodel_shortcutbridge.cpp
    void permissionRefreshTimerFired();

    // appmodel_permissions.cpp
    void updatePermissionHUD(const PermissionSnapshot& snapshot);

    // appmodel_history.cpp
    void insertSavedHistoryEntry(const DictationHistoryEntry& entry);

    // appmodel_models.cpp
    void selectDictationModel(DictationModelKind kind);
    DictationModelDownloadState dictationModelDownloadState(DictationModelKind kind) const;
    void setDictationModelDownloadState(DictationModelKind kind, DictationModelDownloadState state);
    void removeDictationModelDownloadState(DictationModelKind kind);
    void startParakeetDownload();
    void finishParakeetDownload(std::uint64_t run, const std::optional<Error>& failure);
    void updateDictationModelDownloadProgress(DictationModelKind kind,
                                              const HubDownloadProgress& report);
    double normalizedDictationModelDownloadProgress(DictationModelKind kind,
                                                    const HubDownloadProgress& report) const;
    void persistDictationModelDownloadProgress(DictationModelKind kind, double progress);
    double currentDictationModelDownloadProgress(DictationModelKind kind) const;
    double restoredDictationModelDownloadProgress(DictationModelKind kind) const;
    void clearPersistedParakeetDownloadState();

    // appmodel_dictation.cpp: starts, the permission preflight and the gesture state.
    bool continueStart(const std::optional<ShortcutConfiguration>& configuration,
                       const std::optional<SelectedTextInput>& candidate,
                       std::int64_t permissionsMs, double preflightBegan);
    bool blockPermissionStart(const std::vector<PermissionKind>& missing);
    bool startSelectedTextAction(const SelectedTextInput& input, std::int64_t permissionsMs,
                                 double preflightBegan);
    void beginHUDRun();
    void resetShortcutGestureState();
    void resetPendingShortcutGestureState();

    // appmodel_outcomes.cpp: the coordinator's callbacks and the run's analytics.
    void handlePhaseChange(const DictationPhase& phase);
    void handleTargetChange(const AppInfo& target);
    void handleTranscriptChange(const std::string& transcript);
    void handleAudioLevelChange(double level);
    void handleHistoryEntry(const DictationHistoryEntry& entry,
                            const DictationPerformanceMetrics& metrics);
    void handleFinishInsertion(const std::string& text);
    void resetFailureAfterDelay();
    std::optional<double> secondsSinceRunStarted() const;
    void trackDictationFailure(const std::string& errorCode, const std::string& stage,
                               std::optional<double> duration, bool originalInserted,
                               std::optional<DictationTriggerMode> triggerMode,
                               std::optional<std::string> effectiveTriggerMode);

    // appmodel_hud.cpp
    void presentPermissionHUD(const std::vector<PermissionKind>& missing, bool force);
    void presentBackendSignInFromHUD();

    // appmodel_account.cpp
    void readStoredAuthSession();
    void receiveStoredAuthSession(const SupabaseSessionChange& stored);
    void restoreAnalyticsIdentity();
    void applyRestoredAuthSession();
    void observeSessionStore();
    void handleSessionStoreChange(const SupabaseSessionChange& change);
    void finishSignOut(const Status& removed);
    void setBackendAccount(const SupabaseSessionChange& account,
                           const std::optional<std::string>& fallbackEmail,
                           const std::optional<std::string>& fallbackDisplayName);
    void setBackendAccountEmail(const std::optional<std::string>& email,
                                const std::optional<std::string>& displayName);
    void setBackendAccountIsWorking(bool working);
    void setBackendAccountErrorMessage(std::optional<std::string> message);

    // appmodel_signin.cpp
    // Where a browser sign-in runs. There is no web authentication session on this desktop, so
    // the default browser's support check never offers one and the flag stays false.
    struct SupabaseOAuthLaunchPlan {
        bool usesWebAuthenticationSession = false;
    };
    void startOAuth(SupabaseOAuthProvider provider, SupabaseOAuthLaunchPlan launchPlan,
                    const std::string& completionRoute);
    void startAppleBrowserOAuthFallbackAfterNativeFailure(const std::string& reason);
    void continueNativeAppleSignIn(Result<NativeAppleSignInCredential> credential);
    void finishNativeAppleSignIn(const Result<SupabaseSessionChange>& account,
                                 const std::optional<std::string>& fallbackEmail,
                                 const std::optional<std::string>& fallbackDisplayName);
    void failNativeAppleSignIn(const Error& error);
    void finishAuthCallback(const Result<SupabaseSessionChange>& account);
    void completeSignIn(const SupabaseSessionChange& account,
                        const std::optional<std::string>& fallbackEmail,
                        const std::optional<std::string>& fallbackDisplayName);

    AppModelServices m_services;

    // Published state, in declaration order.
    AppSettings m_settings;
    PermissionSnapshot m_permissions;
    bool m_permissionsShouldStayProminentInGeneralSettings = false;
    DictationPhase m_phase;
    AppInfo m_targetApp;
    std::string m_partialTranscript;
    double m_audioLevel = 0;
    bool m_shortcutMonitorIsRunning = false;
    std::vector<std::string> m_recentInsertions;
    std::vector<DictationHistoryEntry> m_historyEntries;
    bool m_historyIsLoading = false;
    bool m_historyCanLoadMore = false;
    std::optional<std::string> m_historyErrorMessage;
    std::map<DictationModelKind, DictationModelDownloadState> m_dictationModelDownloadStates;
    std::int64_t m_localizationRevision = 0;
    std::vector<AudioInputDevice> m_inputDevices;
    AudioOutputMuteAvailability m_outputMuteAvailability;
    bool m_hasCompletedOnboarding = false;
    std::optional<std::string> m_backendAccountEmail;
    std::optional<std::string> m_backendAccountDisplayName;
    bool m_backendAccountIsSignedIn = false;
    bool m_backendAccountIsWorking = false;
    std::optional<std::string> m_backendAccountErrorMessage;
    std::optional<std::string> m_authSuccessNotificationID; // a UUID
    std::int64_t m_featureFlagRevision = 0;
    bool m_authSheetIsPresented = false;

    // Account: the start-up read of the stored session and the store's observer.
    std::optional<SupabaseSessionChange> m_storedAuthSessionAtStart; // answered, not yet applied
    bool m_analyticsIdentityRestoreRequested = false;
    bool m_sessionStoreChangedSinceRead = false; // the store said more recently than the read
    int m_sessionStoreObserverId = 0;

    // Plain state.
    TaskHandle m_permissionRefreshTimer;
    std::uint64_t m_permissionTimerGeneration = 0;
    bool m_isApplyingSettingsInternally = false;
    bool m_restartIsInProgress = false;
    // The gesture state (keys down, waiting taps and holds, the active configuration).
    ShortcutGestureEngine m_gestureEngine{*this, *m_services.clock, *m_services.mainQueue};
    bool m_selectionReadPending = false; // a translate or style start waits for the selection
    ShortcutAction m_activeAction;
    std::optional<std::string> m_lastPresentedPermissionHUDSignature;
    std::optional<std::string> m_dismissedPermissionHUDSignature;
    std::optional<PermissionSnapshot> m_lastTrackedPermissions;
    std::optional<WallTime> m_activeDictationStartedAt;
    DictationTriggerMode m_activeTriggerMode = DictationTriggerMode::toggle;
    std::string m_activeEffectiveTriggerMode = "toggle";
    TextInputSource m_activeInputSource = TextInputSource::dictation;
    std::string m_activeHUDTraceID;
    std::int64_t m_hudUpdateSequence = 0;
    double m_lastHUDUpdateLogUptime = 0;
    double m_lastHUDAudioLevelLogUptime = 0;
    double m_lastHUDAudioLevelUpdateUptime = 0;
    std::map<DictationModelKind, int> m_dictationModelDownloadLogBuckets;
    std::map<DictationModelKind, int> m_dictationModelDownloadProgressPersistBuckets;
    DictationModelDownloadRun m_parakeetDownload;
    int m_historyLinesCovered = 0; // newest lines of the history file the list has gone past
    std::unique_ptr<DictationCoordinator> m_coordinator; // made on first use
    bool m_started = false;
};

} // namespace tavren
