#include "ui/kit/brandiconview.h"

#include "core/paths.h"
#include "ui/kit/symbolicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <memory>

namespace tavren {
namespace {

// The logo read once per process; none when the file is missing or unreadable.
QSvgRenderer* brandImage() {
    static std::unique_ptr<QSvgRenderer> image = []() -> std::unique_ptr<QSvgRenderer> {
        const auto path = Paths::resourcesDir() / "icons" / "app.tavren.Tavren.svg";
        auto renderer = std::make_unique<QSvgRenderer>(QString::fromStdString(path.string()));
        if (!renderer->isValid())
            return nullptr;
        return renderer;
    }();
    return image.get();
}

} // namespace

BrandIconView::BrandIconView(QWidget* parent) : QWidget(parent) {
    setFixedSize(30, 30);
}

void BrandIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(clip);
    if (QSvgRenderer* image = brandImage()) {
        image->render(&painter, QRectF(rect()));
        return;
    }
    painter.fillPath(clip, palette().color(QPalette::WindowText));
    SymbolIcons::drawCentered(painter, "waveform", QRectF(rect()), 15,
                              palette().color(QPalette::Window), devicePixelRatioF());
}

} // namespace tavren
