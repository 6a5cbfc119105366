#include "app/statusbarcontroller.h"

#include "core/diagnosticlog.h"
#include "core/l10n.h"

#include <QCoreApplication>

namespace tavren {

StatusBarController::StatusBarController(StatusItemFactory factory, std::function<void()> terminate,
                                         QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_terminate(std::move(terminate)) {
    if (!m_terminate)
        m_terminate = [] { QCoreApplication::quit(); };
}

StatusBarController::~StatusBarController() = default;

void StatusBarController::setModel(StatusMenuTarget* model) {
    m_model = model;
    auto* object = dynamic_cast<QObject*>(model);
    m_modelIsObject = object != nullptr;
    m_modelObject = object;
}

StatusMenuTarget* StatusBarController::model() const {
    if (m_modelIsObject && !m_modelObject)
        return nullptr;
    return m_model;
}

void StatusBarController::update(bool isVisible, bool isRecording) {
    if (!isVisible) {
        m_statusItem.reset();
        return;
    }
    if (!m_statusItem) {
        m_statusItem = m_factory(*this);
        if (!m_statusItem->trayHostAvailable())
            DiagnosticLog::app().notice(
                "status item shown without a system tray host; it appears once one starts");
    }
    m_statusItem->setIcon(isRecording ? "waveform.circle.fill" : "waveform.circle",
                          L10n::localizedString("app.name"));
    m_statusItem->setMenuTitles({
        L10n::localizedString(isRecording ? "status.stopDictation" : "status.startDictation"),
        L10n::localizedString("status.openTavren"),
        L10n::localizedString("status.refreshPermissions"),
        L10n::localizedString("status.quitTavren"),
    });
}

void StatusBarController::toggleDictation() {
    if (StatusMenuTarget* target = model())
        target->toggleDictationFromMenu();
}

void StatusBarController::openTavren() {
    if (StatusMenuTarget* target = model())
        target->showSettingsWindow();
}

void StatusBarController::refreshPermissions() {
    if (StatusMenuTarget* target = model())
        target->refreshPermissions();
}

void StatusBarController::quitTavren() {
    m_terminate();
}

} // namespace tavren
