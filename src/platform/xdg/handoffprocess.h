#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tavren {

class Scheduler;

// How a desktop hand-off tool (xdg-open, xdg-email) took its job.
enum class HandOffOutcome {
    succeeded,      // it ended with status 0
    stillRunning,   // it still ran when the bound passed: it started its handler and waits on it
    failedToStart,  // it could not be started at all
    exitedWithError // it ended with a non-zero status, or was killed by a signal
};

// Starts a hand-off tool with an argument list (no shell) and learns, without blocking the
// thread, whether it took the job: its exit status once it ends, or stillRunning when it has not
// ended `boundSeconds` after the start (xdg-open may run a browser in the foreground for hours).
// The tool is never killed: after the bound it runs on and is reaped when it ends. Its input and
// output are the null device. `done` runs exactly once, on the calling thread (which must run a
// Qt event loop), never before start() returns; `bound` times the bound.
void startHandOff(const QString& program, const QStringList& arguments, Scheduler& bound,
                  double boundSeconds, std::function<void(HandOffOutcome outcome)> done);

} // namespace tavren
