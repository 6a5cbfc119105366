#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

namespace tavren {

// Turns SIGTERM and SIGINT into a signal on the main thread, so the application quits through
// its ordinary termination path (the handler itself only writes one byte to a pipe).
class UnixSignalWatcher final : public QObject {
    Q_OBJECT

public:
    explicit UnixSignalWatcher(std::initializer_list<int> watched, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    bool isWatching() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readSignals();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tavren
