#include "ui/window/desktopshell.h"

#include <QEvent>
#include <QWidget>

namespace tavren {

// Applies the task bar state each time the window is shown: the window manager drops a window's
// state when it is withdrawn, and the window's own state is what it reads when it maps it again.
class DesktopShell::ShowWatcher final : public QObject {
public:
    explicit ShowWatcher(DesktopShell& shell) : m_shell(shell) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == m_shell.m_window)
            m_shell.applyTaskbarHint();
        return false;
    }

private:
    DesktopShell& m_shell;
};

DesktopShell::DesktopShell(std::function<void()> terminate, TaskbarHint taskbarHint)
    : m_terminate(std::move(terminate)), m_taskbarHint(std::move(taskbarHint)),
      m_showWatcher(std::make_unique<ShowWatcher>(*this)) {}

DesktopShell::~DesktopShell() {
    if (m_window)
        m_window->removeEventFilter(m_showWatcher.get());
}

void DesktopShell::setMainWindow(QWidget* window) {
    if (m_window)
        m_window->removeEventFilter(m_showWatcher.get());
    m_window = window;
    if (m_window)
        m_window->installEventFilter(m_showWatcher.get());
}

void DesktopShell::applyTaskbarHint() {
    const QWidget* const window = m_window.data();
    if (m_taskbarHint && window && window->internalWinId() != 0)
        m_taskbarHint(window->internalWinId(), m_showsInTaskbar);
}

void DesktopShell::setShowsInTaskbar(bool shows) {
    // Only the hint changes: the window keeps its native window, its place and its page.
    m_showsInTaskbar = shows;
    if (const QWidget* const window = m_window.data(); window && window->isVisible())
        applyTaskbarHint();
}

void DesktopShell::activate() {
    if (QWidget* const window = m_window.data(); window && window->isVisible())
        window->activateWindow();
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
