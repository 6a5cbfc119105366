#pragma once

#include "platform/mailcomposer.h"
#include "platform/xdg/handoffprocess.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace tavren {

class Scheduler;

// xdg-email, found on PATH, started with an argument list (never through a shell): every field
// reaches the mail application unchanged, whatever it contains. Its exit status says whether
// the mail application took the draft: xdg-email fails when the desktop has no mail handler.
class XdgEmailComposer final : public MailComposer {
public:
    // A mail application xdg-email runs in the foreground has taken the draft when it is still
    // running after this long.
    static constexpr double kHandOffBoundSeconds = 5;

    // Starts a program with arguments and answers how it took the job, on the main thread.
    using Launcher = std::function<void(const QString& program, const QStringList& arguments,
                                        std::function<void(HandOffOutcome)> done)>;

    // Starts xdg-email and waits for its answer on the main thread's event loop, the bound
    // timed by `mainQueue`.
    explicit XdgEmailComposer(Scheduler& mainQueue);
    explicit XdgEmailComposer(Launcher launcher);

    void compose(const MailDraft& draft, Completion done) override;

    // The arguments after the program name, in the order xdg-email expects them.
    static QStringList arguments(const MailDraft& draft);

private:
    Launcher m_launcher;
};

} // namespace tavren
