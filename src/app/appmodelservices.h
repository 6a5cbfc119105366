#pragma once

#include "core/analyticsevent.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren {

class DictationCoordinator;
struct AppSettings;
struct HudState;
struct SelectedTextInput;
struct SupabaseSessionChange;

// Makes the dictation coordinator, once, when it is first needed; the provider
// answers with the current settings.
using DictationCoordinatorFactory =
    std::function<std::unique_ptr<DictationCoordinator>(std::function<AppSettings()>)>;

// Reads the focused application's selection
// (SelectedTextReader::readFocusedSelection), leaving out the application named
// by `excluding`; the completion runs later on the main queue.
using FocusedSelectionReader =
    std::function<void(const std::optional<std::string>& excluding,
                       std::function<void(std::optional<SelectedTextInput>)> completion)>;

// Where the area models' analytics go. The application forwards to
// Analytics::shared(); tests record.
class AppAnalytics {
public:
    virtual ~AppAnalytics() = default;
    virtual void track(AnalyticsEvent event) = 0;
    virtual void identify(std::optional<std::string> userId, const AnalyticsInputs& properties) = 0;
    virtual void reset() = 0;
    // Returns once every earlier event has been handed on.
    virtual void flush() = 0;
};

// The application's windows and presence on the desktop, as the models drive
// them. Main thread.
class AppShell {
public:
    virtual ~AppShell() = default;
    // Whether the main window shows in the task bar (AppSettings::showInTaskbar).
    virtual void setShowsInTaskbar(bool shows) = 0;
    // Raises the application over other applications.
    virtual void activate() = 0;
    // Brings the main window (titled by the localised "app.name") to the front;
    // false when there is no such window.
    virtual bool bringMainWindowToFront() = 0;
    // Asks the shell to create the main window again and show it.
    virtual void reopenMainWindow() = 0;
    // Ends the application through its ordinary termination path (which calls
    // AppModel::stop()).
    virtual void terminate() = 0;
};

// The floating HUD, as far as dictation control drives it directly. The HUD's
// own view model and its update step belong to the HUD controller.
class HudPresenter {
public:
    virtual ~HudPresenter() = default;
    // Fades the panel out; nothing when it is hidden.
    virtual void hide() = 0;
    // Applies a state that is not idle (writing only what changed) and shows the
    // panel.
    virtual void present(const HudState& state) { static_cast<void>(state); }
};

// The tray icon and its menu.
class TrayIconPresenter {
public:
    virtual ~TrayIconPresenter() = default;
    // Creates the icon when visible and missing (recording look while recording)
    // and rebuilds its menu in the current language; removes it when not visible.
    // An absent tray host is reported by the presenter, never to the model.
    virtual void update(bool isVisible, bool isRecording) = 0;
};

// The stored sign-in session. Reading it can wait on the keyring (a slow
// daemon, an unlock prompt), so the account model asks once, at construction,
// and goes on without waiting.
class AuthSessionProbe {
public:
    virtual ~AuthSessionProbe() = default;
    // Calls `done` later, on the main queue, with what is stored (no tokens); a
    // keyring that cannot be read counts as no session.
    virtual void readStoredSession(std::function<void(const SupabaseSessionChange&)> done) = 0;
};

} // namespace tavren
