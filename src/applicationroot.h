#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tavren {

class AppLifecycle;

// The composition root: makes every service of the running application once, on the real
// desktop backends, and hands each to its users through their constructors. The process-wide
// instances (the history store, the focused-application lookup, the analytics environment) are
// installed from here and removed again before their objects go. Main thread.
class ApplicationRoot final : public QObject {
    Q_OBJECT

public:
    ApplicationRoot();
    ~ApplicationRoot() override;

    // Runs the launch sequence and shows the main window.
    void launch();
    // After the event loop: the termination steps, then the analytics end while the HTTP
    // client still lives.
    void terminate();

    AppLifecycle& lifecycle();

private:
    struct Services;
    std::unique_ptr<Services> m_services;
};

} // namespace tavren
