#pragma once

#include "platform/mailcomposer.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace tavren {

// xdg-email, found on PATH, started with an argument list (never through a shell): every field
// reaches the mail application unchanged, whatever it contains.
class XdgEmailComposer final : public MailComposer {
public:
    // Starts a program with arguments; false when it could not be started.
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;

    // Starts xdg-email detached.
    XdgEmailComposer();
    explicit XdgEmailComposer(Starter starter);

    Status compose(const MailDraft& draft) override;

    // The arguments after the program name, in the order xdg-email expects them.
    static QStringList arguments(const MailDraft& draft);

private:
    Starter m_starter;
};

} // namespace tavren
