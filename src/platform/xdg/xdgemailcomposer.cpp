#include "platform/xdg/xdgemailcomposer.h"

#include "core/l10n.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace tavren {

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

XdgEmailComposer::XdgEmailComposer()
    : XdgEmailComposer([](const QString& program, const QStringList& arguments) {
          return QProcess::startDetached(program, arguments);
      }) {}

XdgEmailComposer::XdgEmailComposer(Starter starter) : m_starter(std::move(starter)) {}

QStringList XdgEmailComposer::arguments(const MailDraft& draft) {
    // --utf8: the fields that follow are UTF-8, not the locale's encoding.
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), qs(draft.subject),
                     QStringLiteral("--body"), qs(draft.body)};
    if (draft.attachment)
        args << QStringLiteral("--attach") << QString::fromStdString(draft.attachment->string());
    args << qs(draft.recipient);
    return args;
}

Status XdgEmailComposer::compose(const MailDraft& draft) {
    const auto program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        return Error::make("MailComposerError", std::string(kMailComposerUnavailable),
                           L10n::localizedString("mailComposer.error.unavailable"));
    if (!m_starter(program, arguments(draft)))
        return Error::make("MailComposerError", std::string(kMailComposerLaunchFailed),
                           L10n::localizedString("mailComposer.error.launchFailed"));
    return Status::success();
}

} // namespace tavren
