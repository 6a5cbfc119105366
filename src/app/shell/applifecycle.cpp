#include "app/shell/applifecycle.h"

#include "app/account/accountmodel.h"
#include "app/appmodel.h"
#include "app/dictation/dictationcontrol.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/defaultsstore.h"
#include "core/diagnosticlog.h"
#include "core/linuxkeymap.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "platform/clipboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace tavren {

namespace {

std::uint64_t flagsFromQt(Qt::KeyboardModifiers modifiers) {
    // Qt calls the Super key Meta.
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= kModifierShift;
    if (modifiers & Qt::ControlModifier)
        flags |= kModifierCtrl;
    if (modifiers & Qt::MetaModifier)
        flags |= kModifierSuper;
    if (modifiers & Qt::AltModifier)
        flags |= kModifierAlt;
    return flags;
}

std::string valueOrUnknown(const std::string& value) {
    return value.empty() ? "unknown" : value;
}

} // namespace

AppLifecycle::AppLifecycle(AppLifecycleServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_keyFilter(*this) {
    if (!m_services.quit)
        m_services.quit = [] { QCoreApplication::quit(); };
}

AppLifecycle::~AppLifecycle() {
    removeLocalShortcutEventFilter();
}

AnalyticsInputs AppLifecycle::launchAnalyticsProperties(bool signedIn) const {
    const SettingsModel& settings = m_services.model->settings();
    const auto& configurations = settings.settings().shortcutConfigurations;
    std::int64_t aiActions = 0;
    for (const auto& configuration : configurations) {
        if (configuration.action.kind() != ShortcutAction::Kind::dictate)
            ++aiActions;
    }
    const bool direct = m_services.build.isDirectDistribution;
    return AnalyticsInputs{
        {"app_version", valueOrUnknown(m_services.appVersion)},
        {"build_number", valueOrUnknown(m_services.buildNumber)},
        {"build_flavor", m_services.build.flavor},
        {"distribution_channel", direct ? "direct" : "appstore"},
        {"sandbox_expected", !direct},
        {"has_completed_onboarding", settings.hasCompletedOnboarding()},
        {"signed_in", signedIn},
        {"dictation_model", std::string(rawValue(settings.settings().dictationModel))},
        {"shortcut_configuration_count", static_cast<std::int64_t>(configurations.size())},
        {"ai_action_count", aiActions},
    };
}

void AppLifecycle::launch() {
    AppModel& model = *m_services.model;
    const SettingsModel& settingsModel = model.settings();
    const AppSettings& settings = settingsModel.settings();
    if (m_services.configureAnalytics)
        m_services.configureAnalytics();

    const bool signedIn = m_services.hasStoredSession && m_services.hasStoredSession();
    const AnalyticsInputs properties = launchAnalyticsProperties(signedIn);
    const bool direct = m_services.build.isDirectDistribution;
    std::int64_t aiShortcuts = 0;
    for (const auto& configuration : settings.shortcutConfigurations) {
        if (configuration.action.kind() != ShortcutAction::Kind::dictate)
            ++aiShortcuts;
    }
    DiagnosticLog::app().info(
        concat("app launch version=", valueOrUnknown(m_services.appVersion),
               " build=", valueOrUnknown(m_services.buildNumber),
               " flavor=", m_services.build.flavor, " channel=", direct ? "direct" : "appstore",
               " sandbox=", !direct, " onboarding=", settingsModel.hasCompletedOnboarding(),
               " signedIn=", signedIn, " model=", rawValue(settings.dictationModel),
               " shortcuts=", static_cast<std::int64_t>(settings.shortcutConfigurations.size()),
               " aiShortcuts=", aiShortcuts));

    DefaultsStore* defaults = m_services.defaults;
    if (defaults && !defaults->boolValue(kFirstLaunchTrackedKey).value_or(false)) {
        DiagnosticLog::app().info("app first launch tracked");
        m_services.analytics->track(AnalyticsEvent("app_first_launched", properties));
        (void)defaults->setValue(kFirstLaunchTrackedKey, true);
    }
    m_services.analytics->track(AnalyticsEvent("app_launched", properties));

    model.start();

    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        refreshPermissions();
                });
    }
    installLocalShortcutEventFilter();
}

void AppLifecycle::refreshPermissions() {
    // On a later turn of the loop, as an activation handler should not do model work inline.
    QTimer::singleShot(0, this, [this] {
        m_services.model->permissions().refreshPermissions();
        m_services.model->permissions().refreshInputDevices();
    });
}

// Every step is bounded on its own, so that a coordinator or a clipboard that never answers
// cannot hold the quit: the whole takes at most kPendingWorkLimit + kHandOverLimit (plus the
// safety margins) after the first request.
void AppLifecycle::requestTermination() {
    switch (m_quitStage) {
    case QuitStage::none:
        break;
    case QuitStage::pendingWork:
    case QuitStage::handOver: {
        // A second request: what is pending ends the same way, at once. Never an end of the
        // loop in the middle of a paste, which would leave the user's old clipboard under it.
        const bool handingOver = m_quitStage == QuitStage::handOver;
        m_quitStage = QuitStage::hurried;
        DiagnosticLog::app().info("app quit requested again");
        if (handingOver) {
            // The hand-off under way keeps its own limit (a later caller joins it): the loop
            // ends at the short one, giving the selections up itself.
            after(kHurriedHandOverLimit, [this] { quitOnce(); });
            if (m_services.clipboard)
                m_services.clipboard->handOverToManager(
                    kHurriedHandOverLimit, [self = QPointer<AppLifecycle>(this)](bool) {
                        if (self)
                            self->quitOnce();
                    });
            return;
        }
        if (!m_services.finishPending) {
            handOverClipboard(kHurriedHandOverLimit);
            return;
        }
        finishPendingWork(0);
        return;
    }
    case QuitStage::hurried:
        endLoop();
        return;
    }
    m_terminationIsInProgress = true;
    dismissBlockingDialogs();
    if (!m_services.finishPending && !m_services.clipboard) {
        // Nothing to wait for: a second request ends the loop at once.
        m_quitStage = QuitStage::hurried;
        QTimer::singleShot(0, this, [this] { quitOnce(); });
        return;
    }
    m_quitStage = QuitStage::pendingWork;
    if (!m_services.finishPending) {
        QTimer::singleShot(0, this, [this] { pendingWorkEnded(); });
        return;
    }
    DiagnosticLog::app().info("app quit waits for pending work");
    finishPendingWork(kPendingWorkLimit);
}

void AppLifecycle::finishPendingWork(double limit) {
    // A little past the dictation's own limit: its answer, not the bound, should end the wait.
    after(limit + 0.5, [this] { pendingWorkEnded(); });
    m_services.finishPending(limit, [self = QPointer<AppLifecycle>(this)] {
        QTimer::singleShot(0, [self] {
            if (self)
                self->pendingWorkEnded();
        });
    });
}

void AppLifecycle::pendingWorkEnded() {
    handOverClipboard(m_quitStage == QuitStage::hurried ? kHurriedHandOverLimit : kHandOverLimit);
}

// Handed over by us, within a bound: Qt's X11 plugin would otherwise do it after the loop has
// ended, waiting 5 s for a slow clipboard manager.
void AppLifecycle::handOverClipboard(double limit) {
    if (std::exchange(m_handOverStarted, true))
        return;
    if (m_quitStage == QuitStage::pendingWork)
        m_quitStage = QuitStage::handOver;
    if (!m_services.clipboard) {
        quitOnce();
        return;
    }
    after(limit + 0.5, [this] { quitOnce(); });
    DiagnosticLog::app().info("app quit hands the clipboard over");
    m_services.clipboard->handOverToManager(
        limit, [self = QPointer<AppLifecycle>(this)](bool kept) {
            DiagnosticLog::app().info(concat("app quit clipboard handed over kept=", kept));
            if (self)
                self->quitOnce();
        });
}

void AppLifecycle::quitOnce() {
    if (!std::exchange(m_quitCalled, true))
        endLoop();
}

// Whichever request or bound ends the loop, the selections are given up first: a hand-over
// still under way (a manager that never answers, a later request that cut its wait short)
// would otherwise leave them to Qt's X11 plugin, which waits 5 s for the manager at exit.
void AppLifecycle::endLoop() {
    if (m_services.clipboard)
        m_services.clipboard->giveUpSelectionsNow();
    m_services.quit();
}

void AppLifecycle::after(double seconds, std::function<void()> job) {
    auto guardedJob = [self = QPointer<AppLifecycle>(this), job = std::move(job)] {
        if (self)
            job();
    };
    if (m_services.mainQueue)
        m_services.mainQueue->postAfter(seconds, std::move(guardedJob));
    else
        QTimer::singleShot(static_cast<int>(seconds * 1000), this, std::move(guardedJob));
}

void AppLifecycle::dismissBlockingDialogs() {
    m_services.model->account().setSignInDialogIsShown(false);
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->modality() != Qt::NonModal)
            window->close();
    }
}

void AppLifecycle::finishTermination() {
    if (m_didTerminate)
        return;
    m_didTerminate = true;
    removeLocalShortcutEventFilter();
    DiagnosticLog::app().info("app terminate");
    m_services.analytics->track(AnalyticsEvent("app_terminated"));
    m_services.analytics->flush();
    m_services.model->stop();
}

void AppLifecycle::activate() {
    m_services.model->settings().showSettingsWindow();
}

void AppLifecycle::openUrl(const QString& url) {
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0 || url.left(colon) != QLatin1String("tavren"))
        return;
    if (m_services.handleAuthCallback)
        m_services.handleAuthCallback(url);
}

// --- Key filter --------------------------------------------------------------------------

void AppLifecycle::installLocalShortcutEventFilter() {
    if (m_keyFilterIsInstalled || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_keyFilterIsInstalled = true;
}

void AppLifecycle::removeLocalShortcutEventFilter() {
    if (m_keyFilterIsInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_keyFilterIsInstalled = false;
    m_keyFilter.reset();
}

bool AppLifecycle::eventShouldReachPresentedUI(const QWindow* window) {
    if (QGuiApplication::modalWindow())
        return true;
    if (!window)
        return false;
    // Popup menus, combo box lists, dialogs and their tooltips keep every key they get.
    switch (window->type()) {
    case Qt::Popup:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::ToolTip:
        return true;
    default:
        return window->transientParent() != nullptr;
    }
}

std::optional<LocalKeyEvent> AppLifecycle::translate(const QKeyEvent& event,
                                                     bool reachesPresentedUI) {
    const auto keyCode = LinuxKeyMap::keyCodeFromXKeycode(event.nativeScanCode());
    if (!keyCode)
        return std::nullopt;
    LocalKeyEvent local;
    local.keyCode = *keyCode;
    local.flags = flagsFromQt(event.modifiers());
    local.reachesPresentedUI = reachesPresentedUI;
    const bool press = event.type() == QEvent::KeyPress;
    if (const auto modifier = ModifierKey::fromKeyCode(*keyCode)) {
        // Qt reports the modifiers held before a modifier key's own change.
        local.type = LocalKeyEvent::Type::modifiersChanged;
        local.flags = press ? (local.flags | modifier->flag) : (local.flags & ~modifier->flag);
        return local;
    }
    local.type = press ? LocalKeyEvent::Type::keyDown : LocalKeyEvent::Type::keyUp;
    return local;
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // Key events reach a window first and then its widgets: decide once, at the window.
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window)
        return false;
    const auto local =
        translate(*static_cast<QKeyEvent*>(event), eventShouldReachPresentedUI(window));
    if (!local)
        return false;
    return !m_keyFilter.handle(*local);
}

std::vector<KeyboardShortcut> AppLifecycle::shortcutsForLocalEventSuppression() const {
    std::vector<KeyboardShortcut> shortcuts;
    for (const auto& configuration : m_services.model->settings().settings().shortcutConfigurations)
        shortcuts.push_back(configuration.shortcut);
    return shortcuts;
}

bool AppLifecycle::shortcutCaptureIsActive() const {
    return m_services.model->dictation().shortcutCaptureIsActive();
}

bool AppLifecycle::useEscapeToCancelRecording() const {
    return m_services.model->settings().settings().useEscapeToCancelRecording;
}

bool AppLifecycle::dictationIsIdle() const {
    return m_services.model->dictation().phase().kind() == DictationPhase::Kind::idle;
}

void AppLifecycle::cancelDictationFlow(const std::string& source) {
    m_services.model->dictation().cancelDictationFlow(source);
}

bool AppLifecycle::modifierKeyIsDown(std::uint16_t keyCode) const {
    return m_services.modifierKeyIsDown && m_services.modifierKeyIsDown(keyCode);
}

} // namespace tavren
