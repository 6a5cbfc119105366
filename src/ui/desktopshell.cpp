#include "ui/desktopshell.h"

#include <QWidget>

namespace tavren {

DesktopShell::DesktopShell(std::function<void()> terminate) : m_terminate(std::move(terminate)) {}

void DesktopShell::setMainWindow(QWidget* window) {
    m_window = window;
    if (m_window)
        m_window->setWindowFlag(Qt::Tool, !m_showsInTaskbar);
}

void DesktopShell::setShowsInTaskbar(bool shows) {
    m_showsInTaskbar = shows;
    if (!m_window || m_window->windowFlags().testFlag(Qt::Tool) == !shows)
        return;
    // Changing the window type takes a new native window: show it again when it was visible.
    const bool wasVisible = m_window->isVisible();
    m_window->setWindowFlag(Qt::Tool, !shows);
    if (wasVisible)
        m_window->show();
}

void DesktopShell::activate() {
    if (m_window && m_window->isVisible())
        m_window->activateWindow();
}

bool DesktopShell::bringMainWindowToFront() {
    if (!m_window)
        return false;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}

void DesktopShell::reopenMainWindow() {
    bringMainWindowToFront();
}

void DesktopShell::terminate() {
    if (m_terminate)
        m_terminate();
}

} // namespace tavren
