#include "ui/kit/accessiblescrollarea.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>

namespace tavren {

namespace {

// All of the area's child widgets (viewport, scroll bar holders, corner), hidden ones included,
// so the count does not change with the page's visibility; the base class checks the index.
class ScrollAreaAccessible final : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QWidget* area) : QAccessibleWidget(area, QAccessible::Client) {}
};

QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object) {
    // Only the plain areas: text fields and item views keep their own interfaces, which are
    // offered first under their more derived class names.
    if (className != QLatin1String("QScrollArea") &&
        className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area ? new ScrollAreaAccessible(area) : nullptr;
}

} // namespace

void installAccessibleScrollAreas() {
    static const bool installed = [] {
        // Installed after the widgets' own factory, so it is asked before it.
        QAccessible::installFactory(scrollAreaFactory);
        return true;
    }();
    (void)installed;
}

} // namespace tavren
