#include "ui/tray/ownkeyboardholders.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace tavren {

bool ownWindowHoldsKeyboard() {
    if (QApplication::activePopupWidget())
        return true;
    const QWindow* focus = QGuiApplication::focusWindow();
    if (!focus || focus->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        return false;
    const Qt::WindowType type = focus->type();
    return type == Qt::Window || type == Qt::Dialog;
}

void closeOwnMenus() {
    // Closing a popup makes its parent popup the active one; a popup that refuses to close
    // ends the loop.
    for (QWidget* popup = QApplication::activePopupWidget(); popup;) {
        popup->close();
        QWidget* next = QApplication::activePopupWidget();
        if (next == popup)
            break;
        popup = next;
    }
}

} // namespace tavren
