#pragma once

// Helpers shared by the integration tests that run inside scripts/desktop-session.sh.

#include "core/diagnosticlog.h"
#include "support/logcapture.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace tavren::test {

inline std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Runs the event loop until `done` holds; false when `timeoutMs` passes first.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(5);
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        loop.exec();
    }
    return true;
}

struct ToolResult {
    bool ok = false;
    QByteArray output;
};

inline ToolResult runTool(const QString& program, const QStringList& arguments,
                          int timeoutMs = 30000) {
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(5000))
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    result.output = process.readAllStandardOutput();
    return result;
}

// Whether a record stream of `pid` is open on the sound server now: the recorder runs, or the
// microphone permission probe has its short look (so a start is better awaited in the log).
inline bool recordsFrom(std::int64_t pid) {
    const ToolResult sources = runTool("pactl", {"list", "source-outputs"});
    const QByteArray owner = "application.process.id = \"" + QByteArray::number(pid) + "\"";
    return sources.ok && sources.output.contains(owner);
}

// The visible top-level windows of `pid`, read with xdotool (with and without a window
// manager).
inline QStringList visibleWindowsOf(std::int64_t pid) {
    const ToolResult search =
        runTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    return QString::fromLatin1(search.output).split('\n', Qt::SkipEmptyParts);
}

} // namespace tavren::test
