#include "platform/xdg/handoffprocess.h"

#include "core/scheduler.h"

#include <QMetaObject>
#include <QProcess>

#include <memory>

namespace tavren {

void startHandOff(const QString& program, const QStringList& arguments, Scheduler& bound,
                  double boundSeconds, std::function<void(HandOffOutcome outcome)> done) {
    // The first answer counts: the exit, a failed start or the bound.
    auto pending = std::make_shared<std::function<void(HandOffOutcome)>>(std::move(done));
    const auto report = [pending](HandOffOutcome outcome) {
        if (!*pending)
            return;
        auto answer = std::move(*pending);
        *pending = nullptr;
        answer(outcome);
    };
    // No parent: destroying a QProcess kills its process, and a tool still running at quit
    // (a browser xdg-open waits on) must keep running. It deletes itself once the tool ended.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return; // a crash also ends in finished()
                         // Queued: an error during start() must not answer before it returns.
                         QMetaObject::invokeMethod(
                             process,
                             [process, report] {
                                 report(HandOffOutcome::failedToStart);
                                 process->deleteLater();
                             },
                             Qt::QueuedConnection);
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, report](int exitCode, QProcess::ExitStatus status) {
                         report(status == QProcess::NormalExit && exitCode == 0
                                    ? HandOffOutcome::succeeded
                                    : HandOffOutcome::exitedWithError);
                         process->deleteLater();
                     });
    process->start();
    bound.postAfter(boundSeconds, [report] { report(HandOffOutcome::stillRunning); });
}

} // namespace tavren
