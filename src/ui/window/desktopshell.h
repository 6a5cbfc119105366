#pragma once

#include "app/appmodelservices.h"

#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace tavren {

// The application's presence on the desktop as the model drives it: the main window, whether
// it is listed in the task bar, and the way out. Main thread.
class DesktopShell final : public AppShell {
public:
    // Lists a shown window in task bars or leaves it out (its native id, whether it shows).
    using TaskbarHint = std::function<void(unsigned long long window, bool shows)>;

    // `terminate` runs the application's ordinary quit path; `taskbarHint`, when given, sets the
    // window's task bar state when it changes and each time the window is shown.
    explicit DesktopShell(std::function<void()> terminate, TaskbarHint taskbarHint = {});
    ~DesktopShell() override;

    // The window the shell brings forward; set once it exists.
    void setMainWindow(QWidget* window);

    // Changes only the window's task bar hint; the window itself is neither made again nor
    // shown again.
    void setShowsInTaskbar(bool shows) override;
    void activate() override;
    bool bringMainWindowToFront() override;
    void reopenMainWindow() override;
    void terminate() override;

    bool showsInTaskbar() const { return m_showsInTaskbar; }

private:
    void applyTaskbarHint();

    class ShowWatcher;
    QPointer<QWidget> m_window;
    std::function<void()> m_terminate;
    TaskbarHint m_taskbarHint;
    std::unique_ptr<ShowWatcher> m_showWatcher;
    bool m_showsInTaskbar = true;
};

} // namespace tavren
