#include "ui/window/permissionhelpdialog.h"

#include "app/permissions/permissionhelp.h"
#include "ui/kit/popupappearance.h"

#include <QMessageBox>

namespace tavren {

QMessageBox* presentPermissionHelp(PermissionKind kind, QWidget* owner) {
    const PermissionHelp help = PermissionHelp::forKind(kind);
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdString(help.title),
                                QString::fromStdString(help.body), QMessageBox::NoButton,
                                owner ? owner->window() : nullptr);
    box->setObjectName(QStringLiteral("permissionHelpDialog"));
    // Texts from outside never reach it, but the help is text, not markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    ui::followOwnerAppearance(box);
    box->show();
    return box;
}

} // namespace tavren
