#include "ui/kit/popupappearance.h"

#include <QPalette>
#include <QWidget>

namespace tavren::ui {

void followOwnerAppearance(QWidget* popup) {
    if (!popup)
        return;
    popup->setAttribute(Qt::WA_WindowPropagation);
    // An empty palette sets nothing of its own: the popup resolves its colours again, now from
    // its parent, and keeps doing so when the parent's palette changes.
    popup->setPalette(QPalette());
}

QPalette explicitPalette(const QPalette& palette) {
    QPalette copy;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = static_cast<QPalette::ColorGroup>(group);
            const auto r = static_cast<QPalette::ColorRole>(role);
            copy.setBrush(g, r, palette.brush(g, r));
        }
    }
    return copy;
}

} // namespace tavren::ui
