#pragma once

#include "platform/relauncher.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace tavren {

// Relaunches by starting our own executable again, detached, with an argument list (no shell):
// "--relaunch-after-pid <pid>". The new instance calls waitForPredecessor() first thing, which
// holds it back until the old process has ended, for a bounded time.
class ProcessRelauncher final : public Relauncher {
public:
    static constexpr std::string_view kWaitOption = "--relaunch-after-pid";
    static constexpr double kPollInterval = 0.1;
    // Termination flushes analytics within its own bound; past this the new instance goes on.
    static constexpr double kPredecessorWaitLimit = 15.0;

    // `executable` defaults to the running program (QCoreApplication::applicationFilePath()).
    explicit ProcessRelauncher(QString executable = {});

    std::int64_t processId() const override;
    // Fails (nothing started) when the program cannot be started; output is discarded.
    Status scheduleRelaunch() override;

    static QStringList arguments(std::int64_t pid);
    // The pid given with the wait option: a positive decimal number and nothing else. Nothing
    // when the option is absent or malformed.
    static std::optional<std::int64_t> predecessorPid(const QStringList& arguments);
    // Waits while the predecessor named in `arguments` still runs, checking every 0.1 s, at
    // most `limitSeconds`. False when it was still running at the limit; true otherwise (also
    // when no wait was asked for).
    static bool waitForPredecessor(const QStringList& arguments,
                                   double limitSeconds = kPredecessorWaitLimit);

private:
    QString m_executable;
};

} // namespace tavren
