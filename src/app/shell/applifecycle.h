#pragma once

#include "app/shell/localkeyfilter.h"
#include "core/analyticsevent.h"
#include "core/appbuild.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QKeyEvent;
class QWindow;

namespace tavren {

class AppAnalytics;
class AppModel;
class Clipboard;
class DefaultsStore;
class Scheduler;

// What the lifecycle works with, made by the composition root (or a test).
struct AppLifecycleServices {
    AppModel* model = nullptr;
    AppAnalytics* analytics = nullptr;
    // Sets up the analytics destinations (once per process).
    std::function<void()> configureAnalytics;
    DefaultsStore* defaults = nullptr;
    AppBuild build;
    std::string appVersion;  // empty: "unknown"
    std::string buildNumber; // empty: "unknown"
    // Whether a sign-in session is stored; bounded, a keyring that does not answer is "no".
    std::function<bool()> hasStoredSession;
    // Whether the desktop reports a modifier key (stored key code) as held; optional.
    std::function<bool(std::uint16_t)> modifierKeyIsDown;
    // Hands a "tavren:" URL to sign-in; optional.
    std::function<void(const QString&)> handleAuthCallback;
    // Ends the event loop (default: QCoreApplication::quit()).
    std::function<void()> quit;
    // Lets what a dictation still has pending (a run being transcribed, a History entry waiting
    // for its field's answer, a paste waiting for its target's read) end within `limit` seconds
    // while the event loop runs; `done` runs once on the main thread by then. Optional.
    std::function<void(double limit, std::function<void()> done)> finishPending;
    // Handed to a clipboard manager once that wait has ended, before the event loop ends, so
    // that the toolkit has nothing left to hand over (and wait for) at exit. Optional.
    Clipboard* clipboard = nullptr;
    // Runs the bounds of those waits (default: a Qt timer).
    Scheduler* mainQueue = nullptr;
};

// The application's start-up and termination, and the filter that keeps the configured
// shortcuts out of the application's own windows. Holds no dictation logic: every effect goes
// through the application model. Main thread.
class AppLifecycle final : public QObject, private LocalKeyFilterHost {
    Q_OBJECT

public:
    static constexpr std::string_view kFirstLaunchTrackedKey =
        "tavren.analytics.firstLaunchTracked.v1";
    // How long a quit waits for what a dictation has pending (finishPending): the words being
    // transcribed (a fraction of a second with the shipped model), then their paste, which
    // waits up to 4 s for a busy target's read; a session ending gives its programs a few
    // seconds.
    static constexpr double kPendingWorkLimit = 5.0;
    // How long the clipboard's hand-off to a clipboard manager may take after that: a manager
    // answers in milliseconds, and with the pending work the whole quit stays near 7 s (a
    // logout allows about 10). Qt's own hand-off at exit would wait 5 s for a slow manager.
    static constexpr double kHandOverLimit = 1.5;
    // The same after a second request, which ends the pending work at once.
    static constexpr double kHurriedHandOverLimit = 0.3;

    explicit AppLifecycle(AppLifecycleServices services, QObject* parent = nullptr);
    ~AppLifecycle() override;

    // The launch sequence: analytics, the launch line and events, the model's start, the
    // activation observer and the key filter.
    void launch();
    // A quit request (menu, signal, the model's restart): the first one closes blocking dialogs,
    // lets what a dictation has pending end (at most kPendingWorkLimit), then hands the
    // clipboard to a clipboard manager (at most kHandOverLimit), and lets the event loop end on
    // the next turn after that. A second request ends the same way, sooner: the pending work is
    // asked to end at once (limit 0) and the hand-off is short (kHurriedHandOverLimit). A later
    // one ends the loop at once. Whatever ends the loop gives the selections up first, so that
    // Qt's own hand-off at exit never waits for a manager.
    void requestTermination();
    bool terminationIsInProgress() const { return m_terminationIsInProgress; }
    // After the event loop has ended: removes the filter, reports, flushes and stops the model.
    void finishTermination();
    // Another start of the application: shows the main window.
    void activate();
    // A URL given to the application; only the "tavren" scheme (case-sensitive) is taken.
    void openUrl(const QString& url);

    // The ten launch properties sent with both launch events.
    AnalyticsInputs launchAnalyticsProperties(bool signedIn) const;

    // The key filter's decision for one event (exposed for tests).
    bool deliversLocalKeyEvent(const LocalKeyEvent& event) { return m_keyFilter.handle(event); }
    bool keyFilterIsInstalled() const { return m_keyFilterIsInstalled; }

    // A Qt key event in the stored key vocabulary; none for keys we do not map.
    static std::optional<LocalKeyEvent> translate(const QKeyEvent& event, bool reachesPresentedUI);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // LocalKeyFilterHost
    std::vector<KeyboardShortcut> shortcutsForLocalEventSuppression() const override;
    bool shortcutCaptureIsActive() const override;
    bool useEscapeToCancelRecording() const override;
    bool dictationIsIdle() const override;
    void cancelDictationFlow(const std::string& source) override;
    bool modifierKeyIsDown(std::uint16_t keyCode) const override;

    // The quit's steps after the first request.
    // Asks the dictation to finish what is pending within `limit`, then hands the clipboard over.
    void finishPendingWork(double limit);
    void pendingWorkEnded();
    void handOverClipboard(double limit);
    void quitOnce();
    void endLoop();
    // Runs `job` after `seconds` on the main queue, or a Qt timer without one.
    void after(double seconds, std::function<void()> job);

    void installLocalShortcutEventFilter();
    void removeLocalShortcutEventFilter();
    void refreshPermissions();
    void dismissBlockingDialogs();
    static bool eventShouldReachPresentedUI(const QWindow* window);

    AppLifecycleServices m_services;
    LocalKeyFilter m_keyFilter;
    bool m_terminationIsInProgress = false;
    enum class QuitStage { none, pendingWork, handOver, hurried };
    QuitStage m_quitStage = QuitStage::none;
    bool m_handOverStarted = false;
    bool m_quitCalled = false;
    bool m_keyFilterIsInstalled = false;
    bool m_didTerminate = false;
};

} // namespace tavren
