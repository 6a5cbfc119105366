#include "platform/xdg/xdgemailcomposer.h"

#include "core/l10n.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace tavren {

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

XdgEmailComposer::XdgEmailComposer(Scheduler& mainQueue)
    : XdgEmailComposer([&mainQueue](const QString& program, const QStringList& arguments,
                                    std::function<void(HandOffOutcome)> done) {
          startHandOff(program, arguments, mainQueue, kHandOffBoundSeconds, std::move(done));
      }) {}

XdgEmailComposer::XdgEmailComposer(Launcher launcher) : m_launcher(std::move(launcher)) {}

QStringList XdgEmailComposer::arguments(const MailDraft& draft) {
    // --utf8: the fields that follow are UTF-8, not the locale's encoding.
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), qs(draft.subject),
                     QStringLiteral("--body"), qs(draft.body)};
    if (draft.attachment)
        args << QStringLiteral("--attach") << QString::fromStdString(draft.attachment->string());
    args << qs(draft.recipient);
    return args;
}

void XdgEmailComposer::compose(const MailDraft& draft, Completion done) {
    const auto program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        done(Error::make("MailComposerError", std::string(kMailComposerUnavailable),
                         L10n::localizedString("mailComposer.error.unavailable")));
        return;
    }
    m_launcher(program, arguments(draft), [done = std::move(done)](HandOffOutcome outcome) {
        if (outcome == HandOffOutcome::failedToStart || outcome == HandOffOutcome::exitedWithError)
            done(Error::make("MailComposerError", std::string(kMailComposerLaunchFailed),
                             L10n::localizedString("mailComposer.error.launchFailed")));
        else
            done(Status::success());
    });
}

} // namespace tavren
