#include "platform/qt/processrelauncher.h"

#include "core/l10n.h"

#include <QCoreApplication>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <limits>
#include <thread>
#include <unistd.h>

namespace tavren {

namespace {

bool processExists(std::int64_t pid) {
    // EPERM: the process exists but belongs to someone else (the pid was reused).
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

ProcessRelauncher::ProcessRelauncher(QString executable)
    : m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath()
                                        : std::move(executable)) {}

std::int64_t ProcessRelauncher::processId() const {
    return static_cast<std::int64_t>(::getpid());
}

QStringList ProcessRelauncher::arguments(std::int64_t pid) {
    return {QString::fromUtf8(kWaitOption.data(), static_cast<qsizetype>(kWaitOption.size())),
            QString::number(pid)};
}

Status ProcessRelauncher::scheduleRelaunch() {
    QProcess process;
    process.setProgram(m_executable);
    process.setArguments(arguments(processId()));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (m_executable.isEmpty() || !process.startDetached())
        return Error::make("RelaunchError", "launchFailed",
                           L10n::formattedString(l10nKey("error.relaunchFailed"),
                                                 {process.errorString().toStdString()}));
    return {};
}

std::optional<std::int64_t> ProcessRelauncher::predecessorPid(const QStringList& arguments) {
    const QString option =
        QString::fromUtf8(kWaitOption.data(), static_cast<qsizetype>(kWaitOption.size()));
    const qsizetype at = arguments.indexOf(option);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    const QString& text = arguments.at(at + 1);
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong pid = text.toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return static_cast<std::int64_t>(pid);
}

bool ProcessRelauncher::waitForPredecessor(const QStringList& arguments, double limitSeconds) {
    const auto pid = predecessorPid(arguments);
    if (!pid || *pid == static_cast<std::int64_t>(::getpid()))
        return true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (processExists(*pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(kPollInterval));
    }
    return true;
}

} // namespace tavren
