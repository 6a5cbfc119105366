#pragma once

#include "app/appmodelservices.h"

#include <QPointer>

#include <functional>

class QWidget;

namespace tavren {

// The application's presence on the desktop as the model drives it: the main window, whether
// it is listed in the task bar, and the way out. Main thread.
class DesktopShell final : public AppShell {
public:
    // `terminate` runs the application's ordinary quit path.
    explicit DesktopShell(std::function<void()> terminate);

    // The window the shell brings forward; set once it exists.
    void setMainWindow(QWidget* window);

    // A window left out of the task bar is a utility window, which task bars skip.
    void setShowsInTaskbar(bool shows) override;
    void activate() override;
    bool bringMainWindowToFront() override;
    void reopenMainWindow() override;
    void terminate() override;

    bool showsInTaskbar() const { return m_showsInTaskbar; }

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_terminate;
    bool m_showsInTaskbar = true;
};

} // namespace tavren
