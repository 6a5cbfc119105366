#include "app/tray/traycontroller.h"

#include "core/diagnosticlog.h"
#include "core/l10n.h"

#include <QCoreApplication>

namespace tavren {

TrayController::TrayController(TrayIconFactory factory, std::function<void()> terminate,
                               QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_terminate(std::move(terminate)) {
    if (!m_terminate)
        m_terminate = [] { QCoreApplication::quit(); };
}

TrayController::~TrayController() = default;

void TrayController::setModel(TrayMenuTarget* model) {
    m_model = model;
    auto* object = dynamic_cast<QObject*>(model);
    m_modelIsObject = object != nullptr;
    m_modelObject = object;
}

TrayMenuTarget* TrayController::model() const {
    if (m_modelIsObject && !m_modelObject)
        return nullptr;
    return m_model;
}

void TrayController::update(bool isVisible, bool isRecording) {
    if (!isVisible) {
        m_trayIcon.reset();
        return;
    }
    if (!m_trayIcon) {
        m_trayIcon = m_factory(*this);
        if (!m_trayIcon->trayHostAvailable())
            DiagnosticLog::app().notice(
                "status item shown without a system tray host; it appears once one starts");
    }
    m_trayIcon->setIcon(isRecording ? "waveform.circle.fill" : "waveform.circle",
                        L10n::localizedString("app.name"));
    m_trayIcon->setMenuTitles({
        L10n::localizedString(isRecording ? "status.stopDictation" : "status.startDictation"),
        L10n::localizedString("status.openTavren"),
        L10n::localizedString("status.refreshPermissions"),
        L10n::localizedString("status.quitTavren"),
    });
}

void TrayController::toggleDictation() {
    if (TrayMenuTarget* target = model())
        target->toggleDictationFromMenu();
}

void TrayController::openTavren() {
    if (TrayMenuTarget* target = model())
        target->showSettingsWindow();
}

void TrayController::refreshPermissions() {
    if (TrayMenuTarget* target = model())
        target->refreshPermissions();
}

void TrayController::quitTavren() {
    m_terminate();
}

} // namespace tavren
