#pragma once

#include "core/scheduler.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class QObject;

namespace tavren {

// The applications' own reports that an element's text changed (object:text-changed:insert and
// :delete), heard on the private connection to the accessibility bus and handed to whoever
// follows that element. The reports arrive on the main thread (the worker that makes the
// connection has no event loop); subscriptions are made and ended there too.
class AtspiTextChanges {
public:
    using Heard = std::function<void()>;

    AtspiTextChanges();
    ~AtspiTextChanges();
    AtspiTextChanges(const AtspiTextChanges&) = delete;
    AtspiTextChanges& operator=(const AtspiTextChanges&) = delete;

    // Listens for the reports on the named connection, just made to the accessibility bus, and
    // asks the registry for them (applications send them only once a listener has asked; waits
    // at most a second for the registry). Returns false, and hears nothing, where the registry
    // refused or did not answer, or there is no application object to receive on.
    bool listen(const QString& connectionName);
    // Whether the last listen() was taken. Any thread.
    [[nodiscard]] bool listening() const { return m_listening.load(); }

    // `heard` runs on the main thread at each report of element `path` of the application whose
    // unique bus name is `service`, until unsubscribe(). Returns the subscription's number.
    [[nodiscard]] std::uint64_t subscribe(const QString& service, const QString& path, Heard heard);
    void unsubscribe(std::uint64_t subscription);

    // The last reading of element `path` of application `service` found the insertion point
    // inside `parts`, objects of the same application embedded in it (the paragraph of a rich
    // editor that holds the caret): from now on their reports count as the element's, until a
    // later reading of the element tells other parts (or none). Any thread.
    void readInside(const QString& service, const QString& path, const QStringList& parts);

    // Element `path` of application `service` reported that its text changed.
    void changed(const QString& service, const QString& path);

private:
    // Readings of elements with parts kept at most; more are of elements long gone.
    static constexpr std::size_t kMaxElementsWithParts = 64;
    struct Subscription {
        QString service;
        QString path;
        Heard heard;
    };
    std::mutex m_mutex;
    std::map<std::uint64_t, Subscription> m_subscriptions;
    // The parts of each element, by its application's name and its path.
    std::map<std::pair<QString, QString>, QStringList> m_parts;
    std::uint64_t m_nextSubscription = 0;
    std::atomic<bool> m_listening{false};
    std::unique_ptr<QObject> m_listener;
};

// The text-change watches of one source, on the main thread: each tells once whether its
// element's text changed, by the element's report, at its timeout, or as end() says; `done` never
// runs after cancel() or once the object is gone.
class AtspiTextChangeWatches {
public:
    using Done = std::function<void(bool changed)>;

    AtspiTextChangeWatches(Scheduler& mainQueue, AtspiTextChanges& changes);
    ~AtspiTextChangeWatches();
    AtspiTextChangeWatches(const AtspiTextChangeWatches&) = delete;
    AtspiTextChangeWatches& operator=(const AtspiTextChangeWatches&) = delete;

    // Follows `element` (its application's unique bus name and its object path, joined by a
    // space) for `timeoutSeconds`. An element not of that form reports nothing: false, on a later
    // turn of the main queue. Returns the watch's number, never 0.
    [[nodiscard]] std::uint64_t watch(const std::string& element, double timeoutSeconds, Done done);
    // Ends the watch with `changed`; nothing when it has ended already.
    void end(std::uint64_t watch, bool changed);
    // Ends the watch without an answer.
    void cancel(std::uint64_t watch);

private:
    struct Watch {
        std::uint64_t subscription = 0;
        TaskHandle timeout;
        Done done;
    };
    Scheduler& m_mainQueue;
    AtspiTextChanges& m_changes;
    std::map<std::uint64_t, Watch> m_watches;
    std::uint64_t m_nextWatch = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
