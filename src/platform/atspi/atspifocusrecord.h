#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace tavren {

// The focus each application on the accessibility bus last reported through its focus events
// (object:state-changed:focused), or a search last found, by the application's unique bus
// name: the focused element is then known without searching the application's tree, and named
// even while the application is too busy to answer. The events arrive on the main thread (the
// worker that reads the record has no event loop); the worker adds what its searches find.
class AtspiFocusRecord {
public:
    AtspiFocusRecord();
    ~AtspiFocusRecord();
    AtspiFocusRecord(const AtspiFocusRecord&) = delete;
    AtspiFocusRecord& operator=(const AtspiFocusRecord&) = delete;

    // Listens for the focus events on the named connection, just made to the accessibility bus,
    // and asks the registry for them (applications send them only once a listener has asked;
    // waits at most a second for the registry). What was kept from an earlier connection is
    // forgotten. Without an application object (no main loop to receive on) nothing is kept.
    void listen(const QString& connectionName);

    // `path` of application `service` now has the focus, or has lost it.
    void focusChanged(const QString& service, const QString& path, bool focused);
    // The object path of the application's focused element, as last told; none when unknown.
    std::optional<QString> lastFocused(const QString& service) const;

private:
    static constexpr qsizetype kMaxApplications = 256;
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_focused;
    std::unique_ptr<QObject> m_listener;
};

} // namespace tavren
