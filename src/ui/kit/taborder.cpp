#include "ui/kit/taborder.h"

#include <QWidget>

namespace tavren::ui {

QWidget* chainTabOrder(QWidget* previous, const std::vector<QWidget*>& groups) {
    for (QWidget* group : groups) {
        if (!group)
            continue;
        QList<QWidget*> widgets{group};
        widgets += group->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            if (!(widget->focusPolicy() & Qt::TabFocus) || widget->window() != group->window())
                continue;
            if (previous)
                QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
    return previous;
}

} // namespace tavren::ui
