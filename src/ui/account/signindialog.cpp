#include "ui/account/signindialog.h"

#include "core/l10n.h"
#include "ui/kit/brandiconview.h"
#include "ui/kit/elidedtext.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/kitpalette.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"
#include "ui/kit/symbolicons.h"
#include "ui/kit/uianimation.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tavren {

using ui::localized;

namespace {

QColor rgb(double r, double g, double b, double alpha = 1.0) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(alpha));
}

bool isDark(const QWidget& widget) {
    return SurfaceStyle::isDark(widget.palette());
}

// The working capsule: a small busy bar and the text on a faint capsule.
class WorkingCapsule final : public QWidget {
public:
    explicit WorkingCapsule(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = SettingsKit::secondary(palette());
        fill.setAlphaF(0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF box = QRectF(rect());
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

} // namespace

// --- GoogleGMark -----------------------------------------------------------------------------

GoogleGMark::GoogleGMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TranslucentBackground);
}

double GoogleGMark::strokeWidth(QSizeF size) {
    return 0.18 * std::min(size.width(), size.height());
}

double GoogleGMark::ringRadius(QSizeF size) {
    return (size.width() - strokeWidth(size)) / 2;
}

void GoogleGMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = QSizeF(this->size());
    const double m = strokeWidth(size);
    const double r = ringRadius(size);
    const QPointF centre(size.width() / 2, size.height() / 2);
    const QRectF ring(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    struct Arc {
        QColor colour;
        double from;
        double to;
    };
    const Arc arcs[] = {
        {rgb(0.259, 0.522, 0.957), -42, 45},
        {rgb(0.984, 0.737, 0.020), 45, 138},
        {rgb(0.918, 0.263, 0.208), 138, 218},
        {rgb(0.204, 0.659, 0.325), 218, 318},
    };
    // Angles grow clockwise on screen (y down); Qt's arcs grow counter-clockwise, so negate.
    for (const Arc& arc : arcs) {
        QPainterPath path;
        path.arcMoveTo(ring, -arc.from);
        path.arcTo(ring, -arc.from, -(arc.to - arc.from));
        painter.strokePath(path, QPen(arc.colour, m, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    }
    QPainterPath bar;
    bar.moveTo(0.53 * size.width(), size.height() / 2);
    bar.lineTo(0.92 * size.width(), size.height() / 2);
    painter.strokePath(bar, QPen(arcs[0].colour, m, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

// --- ProviderSignInButton --------------------------------------------------------------------

ProviderSignInButton::ProviderSignInButton(Provider provider, QWidget* parent)
    : QAbstractButton(parent), m_provider(provider) {
    setFixedHeight(KitFont::pixels(44));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    if (provider == Provider::google) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(12);
        row->addWidget(new GoogleGMark(this));
        row->addStretch(1);
        row->addSpacing(18);
    }
}

QSize ProviderSignInButton::sizeHint() const {
    return {QFontMetrics(SettingsKit::font(14, QFont::Medium)).horizontalAdvance(text()) + 100,
            KitFont::pixels(44)};
}

void ProviderSignInButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(*this);
    if (!isEnabled())
        painter.setOpacity(0.55);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill;
    QColor stroke;
    QColor textColour;
    if (m_provider == Provider::google) {
        fill = dark ? rgb(0.075, 0.075, 0.078) : Qt::white;
        stroke = dark ? rgb(0.557, 0.568, 0.561) : rgb(0.455, 0.467, 0.459);
        textColour = dark ? rgb(0.89, 0.89, 0.89) : rgb(0.122, 0.122, 0.122);
    } else {
        // White on dark windows, black on light ones.
        fill = dark ? Qt::white : Qt::black;
        stroke = fill;
        textColour = dark ? Qt::black : Qt::white;
    }
    if (isDown())
        fill = fill.lightness() > 128 ? fill.darker(108) : fill.lighter(130);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 10, 10);
    if (hasFocus()) {
        painter.setPen(QPen(SurfaceStyle::accent(palette()), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
    }

    const QFont font = SettingsKit::font(14, QFont::Medium);
    painter.setFont(font);
    painter.setPen(textColour);
    // The text centred between two equal 18-wide side elements.
    const QRectF textBox = QRectF(rect()).adjusted(16 + 18 + 12, 0, -(16 + 18 + 12), 0);
    const QString shown =
        QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textBox.width()));
    ui::showWholeTextOnHover(*this, text(), shown);
    painter.drawText(textBox, Qt::AlignCenter, shown);
    if (m_provider == Provider::apple)
        paintAppleMark(painter, QRectF(16, (height() - 18) / 2.0, 18, 18), textColour);
}

void ProviderSignInButton::paintAppleMark(QPainter& painter, const QRectF& box,
                                          const QColor& colour) const {
    // An apple drawn from circles: the body with a bite out of its right side, and a leaf.
    const double w = box.width();
    const double x = box.x();
    const double y = box.y();
    QPainterPath body;
    body.addEllipse(QRectF(x + 0.06 * w, y + 0.26 * w, 0.5 * w, 0.7 * w));
    body.addEllipse(QRectF(x + 0.40 * w, y + 0.26 * w, 0.5 * w, 0.7 * w));
    body.setFillRule(Qt::WindingFill);
    QPainterPath bite;
    bite.addEllipse(QRectF(x + 0.72 * w, y + 0.38 * w, 0.34 * w, 0.34 * w));
    QPainterPath top;
    top.addEllipse(QRectF(x + 0.40 * w, y + 0.16 * w, 0.2 * w, 0.16 * w));
    body = body.simplified().subtracted(bite).subtracted(top);
    QPainterPath leaf;
    leaf.moveTo(x + 0.50 * w, y + 0.24 * w);
    leaf.cubicTo(x + 0.48 * w, y + 0.10 * w, x + 0.58 * w, y + 0.02 * w, x + 0.70 * w, y);
    leaf.cubicTo(x + 0.72 * w, y + 0.14 * w, x + 0.62 * w, y + 0.22 * w, x + 0.50 * w,
                 y + 0.24 * w);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(body);
    painter.drawPath(leaf);
}

// --- AuthSuccessToast ------------------------------------------------------------------------

namespace {

constexpr int kToastCardHeight = 13 + 34 + 13;
constexpr double kToastCornerRadius = 18;
constexpr double kToastShadowBlur = 24;
constexpr double kToastShadowOffset = 12;

QFont toastTitleFont() {
    return SettingsKit::font(14, QFont::Bold);
}

} // namespace

AuthSuccessToast::AuthSuccessToast(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authSuccessToast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());

    m_presenceAnimation = new QVariantAnimation(this);
    // Close to the critically damped springs of 0.26 s in and 0.22 s out.
    m_presenceAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_presenceAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                m_presence = value.toDouble();
                update();
            });
    connect(m_presenceAnimation, &QVariantAnimation::finished, this, [this] {
        if (!m_shown)
            hide();
    });

    m_checkmark = new QVariantAnimation(this);
    m_checkmark->setStartValue(0.0);
    m_checkmark->setEndValue(1.0);
    // A slightly springy growth, as an under-damped spring would give.
    m_checkmark->setEasingCurve(QEasingCurve::OutBack);
    connect(m_checkmark, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    // A short pause first, so the card is drawn before its mark grows.
    m_checkmarkDelay = new QTimer(this);
    m_checkmarkDelay->setSingleShot(true);
    connect(m_checkmarkDelay, &QTimer::timeout, m_checkmark, [this] { m_checkmark->start(); });
    hide();
    retranslate();
}

QSize AuthSuccessToast::sizeHint() const {
    return {kWidth + 2 * kShadowMargin, kToastCardHeight + 2 * kShadowMargin};
}

void AuthSuccessToast::retranslate() {
    m_title = localized("account.authSuccessTitle");
    setAccessibleName(m_title);
    update();
}

void AuthSuccessToast::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    m_presenceAnimation->stop();
    const double seconds = shown ? 0.26 : 0.22;
    m_presenceAnimation->setStartValue(m_presence);
    m_presenceAnimation->setEndValue(shown ? 1.0 : 0.0);
    m_presenceAnimation->setDuration(ui::animationMilliseconds(seconds));
    if (shown) {
        if (!isVisible()) {
            m_presence = 0;
            m_presenceAnimation->setStartValue(0.0);
            startCheckmark();
        }
        show();
    }
    if (m_presenceAnimation->duration() <= 0) {
        m_presence = shown ? 1.0 : 0.0;
        if (!shown)
            hide();
        update();
        return;
    }
    m_presenceAnimation->start();
}

void AuthSuccessToast::startCheckmark() {
    m_checkmark->stop();
    m_checkmarkDelay->stop();
    m_progress = 0;
    m_checkmark->setDuration(ui::animationMilliseconds(0.42));
    const int delay = ui::animationMilliseconds(0.08);
    if (m_checkmark->duration() <= 0) {
        m_progress = 1;
        return;
    }
    m_checkmarkDelay->start(delay);
}

void AuthSuccessToast::finishAnimation() {
    m_checkmarkDelay->stop();
    m_checkmark->stop();
    m_presenceAnimation->stop();
    m_progress = 1;
    m_presence = m_shown ? 1.0 : 0.0;
    if (!m_shown)
        hide();
    update();
}

double AuthSuccessToast::drawnScale() const {
    // In from 0.92, out to 0.96.
    return m_shown ? 0.92 + 0.08 * m_presence : 0.96 + 0.04 * m_presence;
}

QRect AuthSuccessToast::cardRect() const {
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

QString AuthSuccessToast::drawnTitle() const {
    const int room = kWidth - (15 + 34 + 13) - 15;
    return QFontMetrics(toastTitleFont()).elidedText(m_title, Qt::ElideRight, room);
}

void AuthSuccessToast::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void AuthSuccessToast::paintEvent(QPaintEvent*) {
    if (m_presence <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(std::clamp(m_presence, 0.0, 1.0));
    const QRectF card = QRectF(cardRect());
    const double scale = drawnScale();
    painter.translate(card.center());
    painter.scale(scale, scale);
    painter.translate(-card.center());

    const qreal dpr = devicePixelRatioF();
    if (m_shadow.isNull() || !qFuzzyCompare(m_shadow.devicePixelRatio(), dpr))
        m_shadow =
            SurfaceStyle::softShadow(card.size(), kToastCornerRadius,
                                     QColor::fromRgbF(0, 0, 0, 0.18f), kToastShadowBlur, dpr);
    painter.drawImage(card.topLeft() -
                          QPointF(kToastShadowBlur, kToastShadowBlur - kToastShadowOffset),
                      m_shadow);

    // The window's material: its background colour, nearly opaque.
    const bool dark = isDark(*this);
    const QPalette& colours = palette();
    SurfaceLook look;
    look.fill = dark ? colours.color(QPalette::Window).lighter(118) : colours.color(QPalette::Base);
    look.fill.setAlphaF(0.97f);
    look.stroke = SettingsKit::successGreen();
    look.stroke.setAlphaF(0.38f);
    look.lineWidth = 1;
    SurfaceStyle::paint(painter, card.adjusted(0.5, 0.5, -0.5, -0.5), kToastCornerRadius, look);

    const QRectF badge(card.left() + 15, card.center().y() - 17, 34, 34);
    QColor fill = SettingsKit::successGreen();
    fill.setAlphaF(0.15f);
    QColor ring = SettingsKit::successGreen();
    ring.setAlphaF(0.28f);
    painter.setPen(QPen(ring, 1));
    painter.setBrush(fill);
    painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));

    painter.setFont(toastTitleFont());
    painter.setPen(colours.color(QPalette::WindowText));
    const QRectF title(badge.right() + 13, card.top(), card.right() - 15 - badge.right() - 13,
                       card.height());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, drawnTitle());

    const double markScale = 0.45 + 0.55 * m_progress;
    painter.save();
    painter.setOpacity(painter.opacity() * std::clamp(m_progress, 0.0, 1.0));
    painter.translate(badge.center());
    painter.scale(markScale, markScale);
    QPainterPath check;
    check.moveTo(-5.5, 0.5);
    check.lineTo(-1.8, 4.2);
    check.lineTo(5.8, -4.4);
    painter.strokePath(
        check, QPen(SettingsKit::successGreen(), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.restore();
}

// --- SignInDialog ----------------------------------------------------------------------------

SignInDialog::SignInDialog(Actions actions, QWidget* parent)
    : QDialog(parent), m_actions(std::move(actions)), m_logic({[this] {
                                                                   if (m_actions.clearError)
                                                                       m_actions.clearError();
                                                               },
                                                               [this] {
                                                                   if (m_actions.dismiss)
                                                                       m_actions.dismiss();
                                                               }}) {
    setObjectName(QStringLiteral("signInDialog"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(KitFont::pixels(430), KitFont::pixels(374));
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 18);
    column->setSpacing(0);

    auto* topBar = new QHBoxLayout();
    topBar->setContentsMargins(12, 0, 12, 0);
    topBar->addStretch(1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("signInClose"));
    close->setAutoRaise(true);
    close->setFixedSize(28, 28);
    close->setIconSize(QSize(18, 18));
    close->setCursor(Qt::PointingHandCursor);
    m_close = close;
    topBar->addWidget(close);
    column->addLayout(topBar);
    connect(close, &QToolButton::clicked, this, &SignInDialog::reject);

    auto* body = new QVBoxLayout();
    body->setContentsMargins(30, 2, 30, 0);
    body->setSpacing(18);
    auto* logo = new BrandIconView(this);
    logo->setFixedSize(52, 52);
    auto* logoShadow = new QGraphicsDropShadowEffect(logo);
    logoShadow->setColor(KitPalette::forAppearance(false).logoShadow);
    logoShadow->setBlurRadius(16);
    logoShadow->setOffset(0, 3);
    logo->setGraphicsEffect(logoShadow);
    body->addWidget(logo, 0, Qt::AlignHCenter);

    auto* heading = new QVBoxLayout();
    heading->setSpacing(7);
    m_title = SettingsKit::plainLabel(21, QFont::Bold, this);
    m_title->setObjectName(QStringLiteral("signInTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    heading->addWidget(m_title);
    m_subtitle = SettingsKit::plainLabel(13, QFont::Medium, this);
    m_subtitle->setObjectName(QStringLiteral("signInSubtitle"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    heading->addWidget(m_subtitle);
    body->addLayout(heading);

    auto* providers = new QVBoxLayout();
    providers->setSpacing(10);
    auto* card = new RoundedSettingsCard(this);
    card->rows()->setContentsMargins(12, 12, 12, 12);
    card->rows()->setSpacing(10);
    m_google = new ProviderSignInButton(ProviderSignInButton::Provider::google, card);
    m_google->setObjectName(QStringLiteral("signInGoogle"));
    card->addRow(m_google);
    m_apple = new ProviderSignInButton(ProviderSignInButton::Provider::apple, card);
    m_apple->setObjectName(QStringLiteral("signInApple"));
    card->addRow(m_apple);
    providers->addWidget(card);
    connect(m_google, &QAbstractButton::clicked, this, [this] {
        if (m_actions.signInWithGoogle)
            m_actions.signInWithGoogle();
    });
    connect(m_apple, &QAbstractButton::clicked, this, [this] {
        if (m_actions.signInWithApple)
            m_actions.signInWithApple();
    });

    // The status line keeps its 28 points whether it shows something or not.
    auto* status = new QWidget(this);
    status->setFixedHeight(KitFont::pixels(28));
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    m_workingCapsule = new WorkingCapsule(status);
    m_workingCapsule->setObjectName(QStringLiteral("signInWorking"));
    m_workingCapsule->setFixedHeight(KitFont::pixels(24));
    auto* capsuleRow = new QHBoxLayout(m_workingCapsule);
    capsuleRow->setContentsMargins(10, 0, 10, 0);
    capsuleRow->setSpacing(8);
    auto* busy = new QProgressBar(m_workingCapsule);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(28, 6);
    capsuleRow->addWidget(busy);
    m_workingText = SettingsKit::plainLabel(12, QFont::Medium, m_workingCapsule);
    m_workingText->setObjectName(QStringLiteral("signInWorkingText"));
    m_workingText->setForegroundRole(QPalette::PlaceholderText);
    capsuleRow->addWidget(m_workingText);
    statusLayout->addWidget(m_workingCapsule, 0, Qt::AlignCenter);
    m_error = SettingsKit::plainLabel(12, QFont::Medium, status);
    m_error->setObjectName(QStringLiteral("signInError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, SettingsKit::destructiveRed());
    m_error->setPalette(errorPalette);
    statusLayout->addWidget(m_error, 1);
    providers->addWidget(status);
    body->addLayout(providers);
    column->addLayout(body);
    column->addStretch(1);

    retranslate();
    recolour();
    render();
}

void SignInDialog::setAccountState(bool signedIn, bool working,
                                   const std::optional<std::string>& error) {
    m_signedIn = signedIn;
    m_working = working;
    m_errorMessage = error;
    render();
    if (m_logic.signedInChanged(signedIn))
        QDialog::reject();
}

void SignInDialog::present() {
    m_logic.shown(m_signedIn);
    open();
}

void SignInDialog::reject() {
    // The close button, Escape and the window's close box.
    const bool wasShown = m_logic.isShown();
    QDialog::reject();
    if (wasShown)
        m_logic.closeRequested();
}

void SignInDialog::retranslate() {
    setWindowTitle(localized("account.signInTitle"));
    m_title->setText(localized("account.signInTitle"));
    m_subtitle->setText(localized("account.signInSubtitle"));
    m_google->setText(localized("button.continueWithGoogle"));
    m_google->setAccessibleName(m_google->text());
    m_apple->setText(localized("button.continueWithApple"));
    m_apple->setAccessibleName(m_apple->text());
    m_close->setToolTip(localized("button.cancel"));
    m_close->setAccessibleName(localized("button.close"));
    m_workingText->setText(localized("account.signingIn"));
    m_workingCapsule->setAccessibleName(m_workingText->text());
    m_error->setAccessibleName(m_error->text());
}

void SignInDialog::render() {
    m_status = signInStatus(m_working, m_errorMessage);
    m_google->setEnabled(!m_working);
    m_apple->setEnabled(!m_working);
    m_workingCapsule->setVisible(m_status == SignInStatus::working);
    m_error->setText(m_status == SignInStatus::error ? QString::fromStdString(*m_errorMessage)
                                                     : QString());
    m_error->setAccessibleName(m_error->text());
    m_error->setVisible(m_status == SignInStatus::error);
}

void SignInDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void SignInDialog::recolour() {
    m_close->setIcon(
        QIcon(SymbolIcons::tinted("xmark.circle.fill", QSize(18, 18), devicePixelRatioF(),
                                  SettingsKit::secondary(palette()))));
    update();
}

} // namespace tavren
