#include "ui/hudpanel.h"

#include "app/dictationhudviewmodel.h"
#include "ui/dictationhudview.h"
#include "ui/hudpalette.h"
#include "ui/uianimation.h"

#include <QApplication>
#include <QEvent>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QRegion>
#include <QScreen>
#include <QVariantAnimation>

#include <cmath>

namespace tavren {

namespace {

QRect wholeRect(const QRectF& frame) {
    const auto whole = [](double v) { return static_cast<int>(std::trunc(v)); };
    return {whole(frame.x()), whole(frame.y()), whole(frame.width()), whole(frame.height())};
}

} // namespace

HudPanel::HudPanel(DictationHUDViewModel& model)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint |
                           Qt::NoDropShadowWindowHint),
      m_model(model) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setObjectName("hudPanel");
    setWindowTitle(QStringLiteral("Tavren HUD"));
    setFixedSize(DictationHUDView::kWidth, DictationHUDView::kHeight);
    rebuildView();
}

HudPanel::~HudPanel() = default;

std::function<std::unique_ptr<HudPanelSurface>(DictationHUDViewModel&)> HudPanel::factory() {
    return [](DictationHUDViewModel& model) -> std::unique_ptr<HudPanelSurface> {
        return std::make_unique<HudPanel>(model);
    };
}

double HudPanel::alpha() const {
    return windowOpacity();
}

void HudPanel::setAlpha(double alpha) {
    m_alphaOwner = 0;
    setWindowOpacity(alpha);
}

void HudPanel::setFrame(const QRectF& frame) {
    m_frameOwner = 0;
    setGeometry(wholeRect(frame));
}

std::optional<QRectF> HudPanel::screenVisibleFrame() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.isEmpty())
            return std::nullopt;
        screen = screens.first();
    }
    return QRectF(screen->availableGeometry());
}

void HudPanel::orderFront() {
    show();
    raise();
    if (m_view)
        m_view->setAnimating(true);
}

void HudPanel::orderOut() {
    hide();
    if (m_view)
        m_view->setAnimating(false);
}

void HudPanel::animate(double seconds, HudEasing easing, double alpha, const QRectF& frame,
                       std::function<void()> completion) {
    const std::uint64_t generation = ++m_animationGeneration;
    m_alphaOwner = generation;
    m_frameOwner = generation;
    const int ms = ui::animationMilliseconds(seconds);
    if (ms <= 0) {
        setWindowOpacity(alpha);
        setGeometry(wholeRect(frame));
        if (completion)
            completion();
        return;
    }
    const QEasingCurve curve(easing == HudEasing::easeOut ? QEasingCurve::OutQuad
                                                          : QEasingCurve::InOutQuad);
    auto* group = new QParallelAnimationGroup(this);
    auto* fade = new QVariantAnimation(group);
    fade->setStartValue(windowOpacity());
    fade->setEndValue(alpha);
    fade->setDuration(ms);
    fade->setEasingCurve(curve);
    connect(fade, &QVariantAnimation::valueChanged, this, [this, generation](const QVariant& v) {
        if (m_alphaOwner == generation)
            setWindowOpacity(v.toDouble());
    });
    auto* move = new QVariantAnimation(group);
    move->setStartValue(QRectF(geometry()));
    move->setEndValue(frame);
    move->setDuration(ms);
    move->setEasingCurve(curve);
    connect(move, &QVariantAnimation::valueChanged, this, [this, generation](const QVariant& v) {
        if (m_frameOwner == generation)
            setGeometry(wholeRect(v.toRectF()));
    });
    group->addAnimation(fade);
    group->addAnimation(move);
    connect(group, &QAbstractAnimation::finished, this, [completion = std::move(completion)] {
        if (completion)
            completion();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool HudPanel::showsDark() const {
    return appearanceIsDark(m_appearance, QApplication::palette());
}

void HudPanel::setAppearance(AppAppearance appearance) {
    m_appearance = appearance;
    if (m_view)
        m_view->setColors(HudColors::forLook(showsDark(), QApplication::palette()));
}

void HudPanel::rebuildView() {
    const bool animating = m_view && m_view->isAnimating();
    delete m_view;
    m_view = new DictationHUDView(m_model, HudColors::forLook(showsDark(), QApplication::palette()),
                                  this);
    m_view->move(0, 0);
    m_view->show();
    m_view->setAnimating(animating);
}

void HudPanel::changeEvent(QEvent* event) {
    // "system" follows the desktop's palette as it changes.
    if (event->type() == QEvent::PaletteChange && m_appearance == AppAppearance::system && m_view)
        m_view->setColors(HudColors::forLook(showsDark(), QApplication::palette()));
    QWidget::changeEvent(event);
}

void HudPanel::resizeEvent(QResizeEvent* event) {
    // Without a compositing manager the transparent corners would show black: a rounded mask
    // cuts them off whether or not one runs.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 18, 18);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

} // namespace tavren
