#pragma once

#include "account/supabasesessionstore.h"
#include "app/hudstatemapper.h"
#include "core/analyticsevent.h"
#include "core/appbuild.h"
#include "core/settingsenums.h"
#include "engine/dictationcoordinator.h"
#include "engine/selectedtextreader.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren {

class AppSettingsStore;
class AudioInputDeviceCenter;
class BrowserSignIn;
class NativeAppleSignInClient;
class SupabaseAuthClient;
class AudioOutputDeviceCenter;
class AudioOutputDeviceMonitor;
class Clock;
class DefaultsStore;
class DictationHistoryStore;
class GlobalShortcutMonitor;
class HubDownloader;
class LoginItem;
class MainThreadStallMonitor;
class Pasteboard;
class PermissionCenter;
class Relauncher;
class Scheduler;

// Makes the dictation coordinator, once, when it is first needed; the provider answers with the
// current settings.
using DictationCoordinatorFactory =
    std::function<std::unique_ptr<DictationCoordinator>(std::function<AppSettings()>)>;

// Reads the focused application's selection (SelectedTextReader::readFocusedSelection), leaving
// out the application named by `excluding`; the completion runs later on the main queue.
using FocusedSelectionReader =
    std::function<void(const std::optional<std::string>& excluding,
                       std::function<void(std::optional<SelectedTextInput>)> completion)>;

// Where the model's analytics go. The application forwards to Analytics::shared(); tests record.
class AppAnalytics {
public:
    virtual ~AppAnalytics() = default;
    virtual void track(AnalyticsEvent event) = 0;
    virtual void identify(std::optional<std::string> userId, const AnalyticsInputs& properties) = 0;
    virtual void reset() = 0;
    // Returns once every earlier event has been handed on.
    virtual void flush() = 0;
};

// The application's windows and presence on the desktop, as the model drives them. Main thread.
class AppShell {
public:
    virtual ~AppShell() = default;
    // Whether the main window shows in the task bar (the "Show in Dock" setting).
    virtual void setShowsInTaskbar(bool shows) = 0;
    // Raises the application over other applications.
    virtual void activate() = 0;
    // Brings the main window (titled by the localised "app.name") to the front; false when there
    // is no such window.
    virtual bool bringMainWindowToFront() = 0;
    // Asks the shell to create the main window again and show it.
    virtual void reopenMainWindow() = 0;
    // Ends the application through its ordinary termination path (which calls AppModel::stop()).
    virtual void terminate() = 0;
};

// The floating HUD, as far as the model drives it directly. The HUD's own view model and its
// update step belong to the HUD controller.
class HudPresenter {
public:
    virtual ~HudPresenter() = default;
    // Fades the panel out; nothing when it is hidden.
    virtual void hide() = 0;
    // Applies a state that is not idle (writing only what changed) and shows the panel.
    virtual void present(const HudState& state) { static_cast<void>(state); }
};

// The tray icon and its menu.
class StatusItemPresenter {
public:
    virtual ~StatusItemPresenter() = default;
    // Creates the icon when visible and missing (recording look while recording) and rebuilds
    // its menu in the current language; removes it when not visible. An absent tray host is
    // reported by the presenter, never to the model.
    virtual void update(bool isVisible, bool isRecording) = 0;
};

// The stored sign-in session. Reading it can wait on the keyring (a slow daemon, an unlock
// prompt), so the model asks once, at construction, and goes on without waiting.
class AuthSessionProbe {
public:
    virtual ~AuthSessionProbe() = default;
    // Calls `done` later, on the main queue, with what is stored (no tokens); a keyring that
    // cannot be read counts as no session.
    virtual void readStoredSession(std::function<void(const SupabaseSessionChange&)> done) = 0;
};

// The account's collaborators. The keyring and the backend block, so the model calls the session
// store and the grants only on `worker` (a serial worker: a sign-out queued behind a sign-in
// runs after it); the browser and Apple sign-ins are started on the main thread. Optional:
// without them a sign-in fails with the auth client's "request failed" error and callbacks are
// dropped.
struct AccountServices {
    SupabaseSessionStore* sessionStore = nullptr;
    SupabaseAuthClient* authClient = nullptr;
    BrowserSignIn* browserSignIn = nullptr;
    NativeAppleSignInClient* appleSignIn = nullptr;
    Scheduler* worker = nullptr;
};

// Everything the application model works with, created by the composition root (or a test) and
// outliving the model. Pointers marked optional may be null; the others must be set.
struct AppModelServices {
    const Clock* clock = nullptr;
    Scheduler* mainQueue = nullptr;
    // A background scheduler for the stall monitor's pings and other work off the main thread.
    Scheduler* background = nullptr;

    DefaultsStore* defaults = nullptr;
    AppSettingsStore* settingsStore = nullptr;
    AppBuild build;
    AppAnalytics* analytics = nullptr;

    PermissionCenter* permissionCenter = nullptr;
    GlobalShortcutMonitor* shortcutMonitor = nullptr;
    AudioInputDeviceCenter* inputDevices = nullptr;
    AudioOutputDeviceCenter* outputDevices = nullptr;
    AudioOutputDeviceMonitor* outputDeviceMonitor = nullptr;
    MainThreadStallMonitor* stallMonitor = nullptr;
    // Makes the dictation coordinator, once, when the model first needs it.
    std::function<std::unique_ptr<DictationCoordinator>(DictationCoordinator::SettingsProvider)>
        makeCoordinator;

    AppShell* shell = nullptr;
    HudPresenter* hud = nullptr;
    StatusItemPresenter* statusItem = nullptr;
    LoginItem* loginItem = nullptr;
    Relauncher* relauncher = nullptr;

    AuthSessionProbe* authSession = nullptr;       // optional: none means signed out
    AccountServices account;                       // optional, see AccountServices
    DictationHistoryStore* historyStore = nullptr; // optional
    Pasteboard* pasteboard = nullptr;              // optional: history copies go nowhere
    // The Parakeet download and a worker of its own, which a download blocks for minutes.
    // Optional: without them a download fails at once.
    HubDownloader* modelDownloader = nullptr;
    Scheduler* modelDownloads = nullptr;
    // Reads the focused application's selection (SelectedTextReader::readFocusedSelection),
    // leaving out the application named by `excluding`; the completion runs later on the main
    // queue. Optional: without it a translate or style action always dictates.
    std::function<void(const std::optional<std::string>& excluding,
                       SelectedTextReader::Completion completion)>
        readFocusedSelection;
};

} // namespace tavren
