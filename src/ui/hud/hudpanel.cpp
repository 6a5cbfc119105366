#include "ui/hud/hudpanel.h"

#include "app/hud/dictationhudviewmodel.h"
#include "ui/hud/dictationhudview.h"
#include "ui/hud/hudpalette.h"
#include "ui/kit/uianimation.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>
#include <vector>

namespace tavren {

namespace {

constexpr int kMargin = HudPanel::kShadowMargin;
constexpr double kCornerRadius = 18;
// A shadow like a floating panel's: soft, a little below the panel, darker on a dark look.
constexpr double kShadowBlur = 6;
constexpr double kShadowOffsetY = 5;
constexpr double kLightShadowOpacity = 0.24;
constexpr double kDarkShadowOpacity = 0.5;

QRect wholeRect(const QRectF& frame) {
    const auto whole = [](double v) { return static_cast<int>(std::trunc(v)); };
    return {whole(frame.x()), whole(frame.y()), whole(frame.width()), whole(frame.height())};
}

// The panel's place in the window, and its rounded shape, for a panel `height` high.
QRectF panelRect(int height) {
    return {static_cast<double>(kMargin), static_cast<double>(kMargin),
            static_cast<double>(DictationHUDView::kWidth), static_cast<double>(height)};
}

QPainterPath panelShape(int height) {
    QPainterPath shape;
    shape.addRoundedRect(panelRect(height), kCornerRadius, kCornerRadius);
    return shape;
}

// One pass of a moving average over `count` values `step` apart, `radius` on each side.
void boxBlurLine(uchar* first, int count, int step, int radius, std::vector<int>& line) {
    line.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        line[static_cast<std::size_t>(i)] = first[i * step];
    const int window = 2 * radius + 1;
    int sum = 0;
    for (int i = 0; i <= radius && i < count; ++i)
        sum += line[static_cast<std::size_t>(i)];
    for (int i = 0; i < count; ++i) {
        first[i * step] = static_cast<uchar>(sum / window);
        if (i - radius >= 0)
            sum -= line[static_cast<std::size_t>(i - radius)];
        if (i + radius + 1 < count)
            sum += line[static_cast<std::size_t>(i + radius + 1)];
    }
}

// Three box blurs each way: close to a Gaussian blur with a deviation of `radius`.
void blurAlpha(QImage& alpha, int radius) {
    std::vector<int> line;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < alpha.height(); ++y)
            boxBlurLine(alpha.scanLine(y), alpha.width(), 1, radius, line);
        for (int x = 0; x < alpha.width(); ++x)
            boxBlurLine(alpha.bits() + x, alpha.height(), static_cast<int>(alpha.bytesPerLine()),
                        radius, line);
    }
}

} // namespace

HudPanel::HudPanel(DictationHUDViewModel& model, std::function<bool()> compositing,
                   InputArea inputArea)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint |
                           Qt::NoDropShadowWindowHint),
      m_model(model), m_compositing(std::move(compositing)), m_inputArea(std::move(inputArea)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setObjectName("hudPanel");
    setWindowTitle(QStringLiteral("Tavren HUD"));
    setFixedSize(DictationHUDView::kWidth + 2 * kMargin, DictationHUDView::kHeight + 2 * kMargin);
    updateWindowShape();
    rebuildView();
    // Assistive technology reads the title from the view and the message from the window.
    connect(&m_model, &DictationHUDViewModel::changed, this, &HudPanel::updateDescription);
    updateDescription();
}

HudPanel::~HudPanel() = default;

std::function<std::unique_ptr<HudPanelSurface>(DictationHUDViewModel&)>
HudPanel::factory(std::function<bool()> compositing, InputArea inputArea) {
    return [compositing = std::move(compositing), inputArea = std::move(inputArea)](
               DictationHUDViewModel& model) -> std::unique_ptr<HudPanelSurface> {
        return std::make_unique<HudPanel>(model, compositing, inputArea);
    };
}

QRectF HudPanel::frame() const {
    return QRectF(geometry()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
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
    setGeometry(windowRect(frame));
}

double HudPanel::panelHeight() const {
    return m_view ? m_view->height() : DictationHUDView::kHeight;
}

QRect HudPanel::windowRect(const QRectF& panelFrame) const {
    // At the frame's bottom edge with the panel's own height: a frame computed before the panel
    // grew (a running animation's) still puts its bottom where it was meant to be.
    const QRect whole = wholeRect(panelFrame);
    const int height = static_cast<int>(panelHeight());
    return QRect(whole.x(), whole.y() + whole.height() - height, whole.width(), height)
        .adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

void HudPanel::fitToView() {
    const QSize wanted =
        QSize(DictationHUDView::kWidth, static_cast<int>(panelHeight())) + QSize(2, 2) * kMargin;
    if (wanted == size())
        return;
    // Taller or shorter by the top edge: a placed panel keeps its bottom.
    const QRect old = geometry();
    setFixedSize(wanted);
    setGeometry(old.x(), old.y() + old.height() - wanted.height(), wanted.width(), wanted.height());
    m_shadow = QPixmap();
    applyWindowShape();
    update();
}

void HudPanel::updateDescription() {
    // Setting the description announces it to assistive technology, even unchanged: only a new
    // message is set, not each of the many changes a second (the level) while listening.
    const QString description = QString::fromStdString(m_model.accessibleDescription());
    if (description == accessibleDescription())
        return;
    setAccessibleDescription(description);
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
    // A compositing manager may have started or stopped since the panel was last shown.
    updateWindowShape();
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
        setGeometry(windowRect(frame));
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
    move->setStartValue(this->frame());
    move->setEndValue(frame);
    move->setDuration(ms);
    move->setEasingCurve(curve);
    connect(move, &QVariantAnimation::valueChanged, this, [this, generation](const QVariant& v) {
        if (m_frameOwner == generation)
            setGeometry(windowRect(v.toRectF()));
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
    m_shadow = QPixmap();
    update();
    if (m_view)
        m_view->setColors(HudColors::forLook(showsDark(), QApplication::palette()));
}

void HudPanel::rebuildView() {
    const bool animating = m_view && m_view->isAnimating();
    delete m_view;
    m_view = new DictationHUDView(m_model, HudColors::forLook(showsDark(), QApplication::palette()),
                                  this);
    m_view->move(kMargin, kMargin);
    m_view->setOpaque(m_cutToPanelShape);
    m_view->show();
    m_view->setAnimating(animating);
    connect(m_view, &DictationHUDView::heightChanged, this, &HudPanel::fitToView);
    fitToView();
}

void HudPanel::changeEvent(QEvent* event) {
    // "system" follows the desktop's palette as it changes.
    if (event->type() == QEvent::PaletteChange && m_appearance == AppAppearance::system && m_view) {
        m_view->setColors(HudColors::forLook(showsDark(), QApplication::palette()));
        m_shadow = QPixmap();
        update();
    }
    QWidget::changeEvent(event);
}

void HudPanel::updateWindowShape() {
    m_cutToPanelShape = !(m_compositing && m_compositing());
    if (m_view)
        m_view->setOpaque(m_cutToPanelShape);
    applyWindowShape();
}

void HudPanel::applyWindowShape() {
    // From the event loop: Qt's connection has then made the window on the X server.
    if (m_inputArea)
        QTimer::singleShot(0, this, &HudPanel::applyInputArea);
    if (!m_cutToPanelShape) {
        clearMask();
        return;
    }
    setMask(QRegion(panelShape(static_cast<int>(panelHeight())).toFillPolygon().toPolygon()));
}

void HudPanel::applyInputArea() {
    // A window cut to the panel takes input where it shows.
    m_inputArea(winId(),
                m_cutToPanelShape
                    ? std::nullopt
                    : std::optional<QRect>(panelRect(static_cast<int>(panelHeight())).toRect()));
}

const QPixmap& HudPanel::shadow(qreal dpr) {
    if (!m_shadow.isNull() && m_shadow.devicePixelRatio() == dpr)
        return m_shadow;
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    QImage alpha(pixels, QImage::Format_Alpha8);
    alpha.fill(Qt::transparent);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        painter.translate(0, kShadowOffsetY);
        painter.fillPath(panelShape(static_cast<int>(panelHeight())), Qt::black);
    }
    blurAlpha(alpha, std::max(1, static_cast<int>(std::lround(kShadowBlur * dpr))));

    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    QColor color(Qt::black);
    color.setAlphaF(static_cast<float>(showsDark() ? kDarkShadowOpacity : kLightShadowOpacity));
    shadow.fill(color);
    {
        QPainter painter(&shadow);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, alpha);
        // The panel's material is not quite opaque: nothing of the shadow under it.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        painter.fillPath(panelShape(static_cast<int>(panelHeight())), Qt::black);
    }
    m_shadow = QPixmap::fromImage(shadow);
    m_shadow.setDevicePixelRatio(dpr);
    return m_shadow;
}

void HudPanel::paintEvent(QPaintEvent* event) {
    static_cast<void>(event);
    QPainter painter(this);
    // The device really painted on: the window's backing store, or an image a caller renders
    // into at its own pixel ratio.
    const QPaintDevice* target =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const qreal dpr = target ? target->devicePixelRatio() : devicePixelRatioF();
    if (m_cutToPanelShape)
        return; // the shape cuts the shadow's margin away
    painter.drawPixmap(QPointF(0, 0), shadow(dpr));
}

} // namespace tavren
