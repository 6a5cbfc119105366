#include "ui/hud/dictationhudview.h"

#include "app/hud/dictationhudviewmodel.h"
#include "core/clock.h"
#include "core/l10n.h"
#include "ui/hud/hudwaveform.h"
#include "ui/hud/hudwidgets.h"
#include "ui/kit/symbolicons.h"
#include "ui/kit/uianimation.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <functional>

namespace tavren {

namespace {

constexpr int kPaddingX = 16;
constexpr int kPaddingY = 11;
constexpr int kIconSize = 40;
constexpr int kColumnX = kPaddingX + kIconSize + 12;
constexpr int kColumnWidth = 234;
constexpr int kLowerRowHeight = 22;
constexpr int kCornerRadius = 18;
constexpr double kNameFadeSeconds = 0.14;
constexpr double kCloseFadeSeconds = 0.16;

QFont pixelFont(int pixels, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QColor statusColor(DictationHUDViewModel::StatusDot dot, const HudColors& colors) {
    using Dot = DictationHUDViewModel::StatusDot;
    switch (dot) {
    case Dot::secondary:
        return colors.secondary;
    case Dot::green:
        return colors.green;
    case Dot::orange:
        return colors.orange;
    case Dot::purple:
        return colors.purple;
    case Dot::blue:
        return colors.blue;
    case Dot::red:
        return colors.red;
    }
    return colors.secondary;
}

QVariantAnimation* makeAnimation(QObject* parent, double& value, QWidget* target,
                                 std::function<void()> apply) {
    auto* animation = new QVariantAnimation(parent);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(animation, &QVariantAnimation::valueChanged, target,
                     [&value, apply](const QVariant& v) {
                         value = v.toDouble();
                         apply();
                     });
    return animation;
}

void runAnimation(QVariantAnimation* animation, double& value, double target, double seconds,
                  const std::function<void()>& apply) {
    animation->stop();
    const int ms = ui::animationMilliseconds(seconds);
    if (ms <= 0) {
        value = target;
        apply();
        return;
    }
    animation->setStartValue(value);
    animation->setEndValue(target);
    animation->setDuration(ms);
    animation->start();
}

// Whether an eased value still has to be sent toward `target`.
bool needsMove(const QVariantAnimation* animation, double value, double target) {
    if (animation->state() == QAbstractAnimation::Running)
        return animation->endValue().toDouble() != target;
    return value != target;
}

} // namespace

DictationHUDView::DictationHUDView(DictationHUDViewModel& model, const HudColors& colors,
                                   QWidget* parent)
    : QWidget(parent), m_model(model), m_colors(colors), m_drawnDot(model.statusDot()),
      m_title(new QLabel(this)), m_actionStatus(new ElidedLabel(Qt::ElideMiddle, this)),
      m_targetName(new ElidedLabel(Qt::ElideRight, this)), m_waveform(new WaveformView(this)),
      m_processingWave(new ProcessingWaveformProgressView(this)),
      m_failureMessage(new ElidedLabel(Qt::ElideRight, this)),
      m_failureButton(new FailureActionButton(this)), m_closeButton(new HudCloseButton(this)),
      m_frameTimer(new QTimer(this)) {
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);

    m_title->setObjectName("hudTitle");
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(pixelFont(13, QFont::DemiBold));
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_actionStatus->setObjectName("hudActionStatus");
    m_actionStatus->setFont(pixelFont(10, QFont::DemiBold));
    m_targetName->setObjectName("hudTargetName");
    m_targetName->setFont(pixelFont(11, QFont::Medium));
    m_failureMessage->setObjectName("hudFailureMessage");
    m_failureMessage->setFont(pixelFont(11, QFont::Medium));
    m_failureMessage->setMaximumLines(kMaxMessageLines);
    // The panel never takes the focus, so its window is never active: show tooltips anyway.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    m_failureButton->setObjectName("hudFailureButton");
    m_closeButton->setObjectName("hudCloseButton");
    m_waveform->setObjectName("hudWaveform");
    m_processingWave->setObjectName("hudProcessingWave");

    connect(m_failureButton, &QAbstractButton::clicked, this,
            [this] { m_model.runFailureAction(); });
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { m_model.runDismiss(); });
    connect(&m_model, &DictationHUDViewModel::changed, this, &DictationHUDView::sync);

    m_nameAnimation = makeAnimation(this, m_nameOpacity, this,
                                    [this] { m_targetName->setOpacity(m_nameOpacity); });
    m_closeAnimation = makeAnimation(this, m_closeProgress, this,
                                     [this] { m_closeButton->setProgress(m_closeProgress); });

    m_frameTimer->setInterval(static_cast<int>(1000 / hudwave::kFramesPerSecond));
    connect(m_frameTimer, &QTimer::timeout, this, &DictationHUDView::frameTick);

    applyColors();
    sync();
}

DictationHUDView::~DictationHUDView() = default;

void DictationHUDView::setColors(const HudColors& colors) {
    m_colors = colors;
    applyColors();
    sync();
}

void DictationHUDView::applyColors() {
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, m_colors.primaryText);
    m_title->setPalette(palette);
    m_actionStatus->setColor(m_colors.accent);
    m_targetName->setColor(m_colors.secondary);
    m_failureMessage->setColor(m_colors.secondary);
    m_failureButton->setColors(m_colors.secondary, m_colors.accent);
    m_closeButton->setColors(m_colors.closeButtonFill, m_colors.secondary);
    m_waveform->setColors(DictationHUDPalette::listeningWaveColors(m_colors), m_colors.secondary);
    invalidateBackground();
}

void DictationHUDView::setOpaque(bool opaque) {
    if (opaque == m_opaque)
        return;
    m_opaque = opaque;
    invalidateBackground();
}

void DictationHUDView::setAnimating(bool animating) {
    m_animating = animating;
    if (animating)
        setFrameTime(hudwave::referenceTime(std::chrono::system_clock::now()));
    updateFrameTimer();
}

bool DictationHUDView::isFrameTimerRunning() const {
    return m_frameTimer->isActive();
}

void DictationHUDView::updateFrameTimer() {
    const bool moving = (m_processingWave->isVisibleTo(this)) ||
                        (m_waveform->isVisibleTo(this) && m_waveform->movesWithTime());
    const bool run = m_animating && moving;
    if (run == m_frameTimer->isActive())
        return;
    if (run) {
        setFrameTime(hudwave::referenceTime(std::chrono::system_clock::now()));
        m_frameTimer->start();
    } else {
        m_frameTimer->stop();
    }
}

void DictationHUDView::frameTick() {
    setFrameTime(hudwave::referenceTime(std::chrono::system_clock::now()));
    // A waveform that has eased back to still stops the timer until the model moves it again.
    updateFrameTimer();
}

void DictationHUDView::setFrameTime(double t) {
    m_waveform->setTime(t);
    m_processingWave->setTime(t);
}

QIcon DictationHUDView::targetIcon() const {
    const std::optional<std::string>& icon = m_model.targetAppIcon();
    if (!icon || icon->empty())
        return {};
    const QString name = qs(*icon);
    if (QFileInfo(name).isAbsolute())
        return QFileInfo::exists(name) ? QIcon(name) : QIcon();
    return QIcon::fromTheme(name);
}

void DictationHUDView::sync() {
    using Row = DictationHUDViewModel::LowerRow;
    if (m_loadedIconName != m_model.targetAppIcon()) {
        m_loadedIconName = m_model.targetAppIcon();
        m_targetIcon = targetIcon();
        invalidateBackground();
    }
    if (m_drawnDot != m_model.statusDot()) {
        m_drawnDot = m_model.statusDot();
        invalidateBackground();
    }
    m_title->setText(qs(m_model.titleText()));
    const bool showsStatus = m_model.showsActionStatus();
    m_actionStatus->setVisible(showsStatus);
    m_actionStatus->setText(qs(m_model.actionStatusText().value_or(std::string())));
    m_targetName->setVisible(m_model.showsTargetName());
    m_targetName->setText(qs(m_model.targetAppName()));

    const Row row = m_model.lowerRow();
    m_waveform->setVisible(row == Row::waveform);
    m_waveform->setLevel(m_model.audioLevel());
    m_waveform->setActive(m_model.waveformIsActive());
    m_processingWave->setVisible(row == Row::transcribingWave || row == Row::processingWave);
    if (row == Row::processingWave) {
        m_processingWave->setColors(DictationHUDPalette::processingWaveColors(m_colors));
        m_processingWave->setOpacities(0.32, 0.62);
    } else {
        m_processingWave->setColors(DictationHUDPalette::listeningWaveColors(m_colors));
        m_processingWave->setOpacities(0.36, 0.56);
    }
    const QString message = qs(m_model.phase().message());
    m_failureButton->setVisible(m_model.showsFailureButton());
    m_failureButton->setTexts(message, qs(m_model.failureActionTitle().value_or(std::string())));
    m_failureMessage->setVisible(row == Row::failure && !m_model.showsFailureButton());
    m_failureMessage->setText(message);

    m_closeButton->setVisible(m_model.isDismissible());
    m_closeButton->setToolTip(qs(L10n::localizedString("button.close")));
    m_closeButton->setAccessibleName(qs(L10n::localizedString("button.close")));
    animateHover();
    layoutChildren();
    // The children repaint what changed in them; this view repaints only a new background.
    updateFrameTimer();
}

void DictationHUDView::layoutChildren() {
    // The target's name takes its own width up to half the header; the title wraps in the rest.
    int nameWidth = 0;
    if (m_model.showsTargetName())
        nameWidth = std::min(m_targetName->idealWidth(), (kColumnWidth - 8) / 2);
    const int titleWidth = nameWidth > 0 ? kColumnWidth - 8 - nameWidth : kColumnWidth;
    const int titleHeight = m_title->heightForWidth(titleWidth);
    const int statusHeight = m_actionStatus->fontMetrics().height();
    int titleBlock = titleHeight;
    if (m_model.showsActionStatus())
        titleBlock += 1 + statusHeight;
    const int nameHeight = m_targetName->fontMetrics().height();
    const int header = std::max(titleBlock, nameWidth > 0 ? nameHeight : 0);
    // A failure message takes the lines it needs, up to kMaxMessageLines: the view grows taller
    // for them rather than cut the text.
    m_failureButton->resize(kColumnWidth, m_failureButton->height());
    int lowerHeight = kLowerRowHeight;
    if (m_model.lowerRow() == DictationHUDViewModel::LowerRow::failure) {
        const int lineSpacing = QFontMetrics(FailureActionButton::messageFont()).lineSpacing();
        lowerHeight = m_model.showsFailureButton()
                          ? m_failureButton->neededHeight(kMaxMessageLines)
                          : std::max(kLowerRowHeight,
                                     m_failureMessage->linesNeeded(kColumnWidth) * lineSpacing);
    }
    const int content = header + 4 + lowerHeight;
    const int viewHeight = std::max(kHeight, content + 2 * kPaddingY);
    if (viewHeight != height()) {
        setFixedSize(kWidth, viewHeight);
        invalidateBackground();
        emit heightChanged();
    }
    const int top = kPaddingY + (viewHeight - 2 * kPaddingY - content) / 2;

    m_title->setGeometry(kColumnX, top, titleWidth, titleHeight);
    // Below a one-line title the status line is clear of the target's name: the whole column.
    const int statusWidth = titleHeight >= nameHeight ? kColumnWidth : titleWidth;
    m_actionStatus->setGeometry(kColumnX, top + titleHeight + 1, statusWidth, statusHeight);
    m_targetName->setGeometry(kColumnX + kColumnWidth - nameWidth, top, nameWidth, nameHeight);
    const int lowerTop = top + header + 4;
    const int waveTop = lowerTop + (kLowerRowHeight - WaveformView::kPaintHeight) / 2;
    m_waveform->move(kColumnX, waveTop);
    m_processingWave->move(kColumnX, waveTop);
    m_failureMessage->setGeometry(kColumnX, lowerTop, kColumnWidth, lowerHeight);
    m_failureButton->setGeometry(kColumnX, lowerTop, kColumnWidth, lowerHeight);
    m_closeButton->move(kWidth - 6 - HudCloseButton::kSize, 6);
    updateToolTip();
}

QString DictationHUDView::cutTexts() const {
    // Whether a drawn text lost anything. Spaces aside: a line break stands for a space in most
    // languages and for nothing between two ideographs.
    const auto cut = [](const QString& whole, const QString& shown) {
        const auto letters = [](QString text) {
            text.remove(QRegularExpression(QStringLiteral("\\s")));
            return text;
        };
        return letters(shown) != letters(whole);
    };
    QStringList texts;
    if (m_actionStatus->isVisibleTo(this) &&
        cut(m_actionStatus->text(), m_actionStatus->shownText()))
        texts.append(m_actionStatus->text());
    if (m_targetName->isVisibleTo(this) && cut(m_targetName->text(), m_targetName->shownText()))
        texts.append(m_targetName->text());
    if (m_failureMessage->isVisibleTo(this) &&
        cut(m_failureMessage->text(), m_failureMessage->shownText()))
        texts.append(m_failureMessage->text());
    if (m_failureButton->isVisibleTo(this) &&
        cut(m_failureButton->message(), m_failureButton->shownMessage()))
        texts.append(m_failureButton->message());
    return texts.join(QLatin1Char('\n'));
}

void DictationHUDView::updateToolTip() {
    // Every text the panel had to cut, whole, when the pointer rests on it.
    setToolTip(cutTexts());
}

bool DictationHUDView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        setHovering(true);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        setHovering(false);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void DictationHUDView::setHovering(bool hovering) {
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    animateHover();
}

void DictationHUDView::animateHover() {
    const bool revealClose = m_model.isDismissible() && m_isHovering;
    const double nameTarget = revealClose ? 0.0 : 1.0;
    const double closeTarget = m_isHovering ? 1.0 : 0.0;
    if (needsMove(m_nameAnimation, m_nameOpacity, nameTarget))
        runAnimation(m_nameAnimation, m_nameOpacity, nameTarget, kNameFadeSeconds,
                     [this] { m_targetName->setOpacity(m_nameOpacity); });
    if (needsMove(m_closeAnimation, m_closeProgress, closeTarget))
        runAnimation(m_closeAnimation, m_closeProgress, closeTarget, kCloseFadeSeconds,
                     [this] { m_closeButton->setProgress(m_closeProgress); });
}

void DictationHUDView::invalidateBackground() {
    m_background = QPixmap();
    update();
}

const QPixmap& DictationHUDView::background(qreal dpr) {
    if (!m_background.isNull() && m_background.devicePixelRatio() == dpr)
        return m_background;
    m_background = QPixmap(size() * dpr);
    m_background.setDevicePixelRatio(dpr);
    m_background.fill(Qt::transparent);
    QPainter painter(&m_background);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                         kCornerRadius);
    if (m_opaque) {
        QColor opaque = m_colors.material;
        opaque.setAlpha(255);
        painter.fillRect(rect(), opaque);
    }
    painter.fillPath(shape, m_colors.material);
    painter.strokePath(shape, QPen(QColor(255, 255, 255, 61), 1));

    // Icon block: the target's icon (or the text-cursor symbol) with the status dot.
    const QRectF iconRect(kPaddingX, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    QPainterPath iconClip;
    iconClip.addRoundedRect(iconRect, 10, 10);
    painter.save();
    painter.setClipPath(iconClip);
    if (!m_targetIcon.isNull()) {
        const QPixmap icon = m_targetIcon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF());
        const QSizeF size =
            icon.deviceIndependentSize().scaled(iconRect.size(), Qt::KeepAspectRatio);
        const QRectF target(iconRect.center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.drawPixmap(target, icon, QRectF(icon.rect()));
    } else {
        painter.fillRect(iconRect, m_colors.regularMaterial);
        const QPixmap cursor = SymbolIcons::tinted("text.cursor", QSize(22, 22),
                                                   devicePixelRatioF(), m_colors.secondary);
        painter.drawPixmap(iconRect.center() - QPointF(11, 11), cursor);
    }
    painter.restore();

    const QRectF dot(iconRect.right() - 10 + 2, iconRect.bottom() - 10 + 2, 10, 10);
    painter.setBrush(statusColor(m_drawnDot, m_colors));
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
    painter.drawEllipse(dot);
    return m_background;
}

void DictationHUDView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The device really painted on: the window's backing store, or an image a caller renders
    // into at its own pixel ratio.
    const QPaintDevice* target =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const qreal dpr = target ? target->devicePixelRatio() : devicePixelRatioF();
    const QPixmap& cached = background(dpr);
    for (const QRect& rect : event->region()) {
        const QRectF source(QPointF(rect.topLeft()) * dpr, QSizeF(rect.size()) * dpr);
        painter.drawPixmap(QRectF(rect), cached, source);
    }
}

} // namespace tavren
