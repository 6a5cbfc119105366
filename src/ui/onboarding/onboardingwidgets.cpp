#include "ui/onboarding/onboardingwidgets.h"

#include "core/l10n.h"
#include "ui/kit/kitpalette.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"
#include "ui/kit/symbolicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavren {

using ui::localized;

namespace {

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

} // namespace

namespace OnboardingColors {

QColor accent(const QPalette& palette) {
    return SurfaceStyle::accent(palette);
}

QColor green(const QPalette& palette) {
    return KitPalette::of(palette).textGreen;
}

QColor orange(const QPalette& palette) {
    return KitPalette::of(palette).textOrange;
}

QColor tint(OnboardingTint tint, const QPalette& palette) {
    switch (tint) {
    case OnboardingTint::secondary:
        return SettingsKit::secondary(palette);
    case OnboardingTint::accent:
        return accent(palette);
    case OnboardingTint::green:
        return green(palette);
    case OnboardingTint::orange:
        break;
    }
    return orange(palette);
}

} // namespace OnboardingColors

// --- Hero icon ----------------------------------------------------------------------------------

OnboardingHeroIcon::OnboardingHeroIcon(std::string_view symbol, int size, int iconSize,
                                       int cornerRadius, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_iconSize(iconSize), m_cornerRadius(cornerRadius) {
    setFixedSize(size, size);
    setAccessibleName(QString());
}

void OnboardingHeroIcon::setSymbol(std::string_view symbol) {
    m_symbol = std::string(symbol);
    update();
}

void OnboardingHeroIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_tint.isValid() ? m_tint : OnboardingColors::accent(palette());
    fillRounded(painter, rect(), m_cornerRadius, SurfaceStyle::withOpacity(tint, 0.12));
    const QSize size(m_iconSize, m_iconSize);
    const QPixmap symbol = SymbolIcons::tinted(m_symbol, size, devicePixelRatioF(), tint);
    painter.drawPixmap(QRect(QPoint((width() - m_iconSize) / 2, (height() - m_iconSize) / 2), size),
                       symbol);
}

// --- Progress header ----------------------------------------------------------------------------

OnboardingProgressDots::OnboardingProgressDots(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OnboardingProgressDots::setDots(std::vector<OnboardingDot> dots) {
    m_dots = std::move(dots);
    updateGeometry();
    update();
}

QSize OnboardingProgressDots::sizeHint() const {
    const int count = static_cast<int>(m_dots.size());
    return {count * kDotFrame + std::max(0, count - 1) * kSpacing, kDotFrame};
}

void OnboardingProgressDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = OnboardingColors::accent(palette());
    QColor separator = palette().color(QPalette::Mid);
    const int total = sizeHint().width();
    int x = (width() - total) / 2;
    const int y = (height() - kDotFrame) / 2;
    for (OnboardingDot dot : m_dots) {
        const QPointF centre(x + kDotFrame / 2.0, y + kDotFrame / 2.0);
        painter.setPen(Qt::NoPen);
        switch (dot) {
        case OnboardingDot::completed:
            painter.setBrush(accent);
            painter.drawEllipse(centre, 4, 4);
            break;
        case OnboardingDot::pending:
            painter.setBrush(SurfaceStyle::withOpacity(separator, 0.55));
            painter.drawEllipse(centre, 4, 4);
            break;
        case OnboardingDot::current:
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(accent, 3));
            painter.drawEllipse(centre, 8.5, 8.5);
            painter.setPen(Qt::NoPen);
            painter.setBrush(SurfaceStyle::withOpacity(accent, 0.14));
            painter.drawEllipse(centre, 5, 5);
            break;
        }
        x += kDotFrame + kSpacing;
    }
}

OnboardingProgressHeader::OnboardingProgressHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(100);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(13);
    column->addStretch(1);
    m_line = SettingsKit::plainLabel(16, QFont::Bold, this);
    m_line->setObjectName(QStringLiteral("onboardingStepLine"));
    m_line->setAlignment(Qt::AlignCenter);
    column->addWidget(m_line);
    m_dots = new OnboardingProgressDots(this);
    m_dots->setObjectName(QStringLiteral("onboardingProgressDots"));
    column->addWidget(m_dots);
    column->addStretch(1);
}

void OnboardingProgressHeader::setStep(int stepNumber, int stepCount) {
    m_line->setText(QString::fromStdString(
        L10n::formattedString(l10nKey("onboarding.stepFormat"),
                              {std::to_string(stepNumber), std::to_string(stepCount)})));
    m_dots->setDots(onboardingDots(stepNumber, stepCount));
    m_dots->setAccessibleName(localized("onboarding.progressName"));
    m_dots->setAccessibleDescription(m_line->text());
}

// --- Footer -------------------------------------------------------------------------------------

OnboardingFooter::OnboardingFooter(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(32, 22, 32, 22);
    m_back = onboardingButton(false, true, this);
    m_back->setObjectName(QStringLiteral("onboardingBack"));
    row->addWidget(m_back);
    row->addStretch(1);
    m_primary = onboardingButton(true, true, this);
    m_primary->setObjectName(QStringLiteral("onboardingPrimary"));
    row->addWidget(m_primary);
    connect(m_back, &QPushButton::clicked, this, &OnboardingFooter::backPressed);
    connect(m_primary, &QPushButton::clicked, this, &OnboardingFooter::primaryPressed);
    retranslate();
}

void OnboardingFooter::setValues(bool canGoBack, const QString& primaryTitle,
                                 std::string_view primarySymbol, bool isPrimaryDisabled,
                                 bool isCompact) {
    m_back->setVisible(canGoBack);
    m_primary->setText(primaryTitle);
    m_primary->setAccessibleName(primaryTitle);
    setButtonSymbol(m_primary, primarySymbol, Qt::white);
    m_primary->setEnabled(!isPrimaryDisabled);
    // The window's appearance may have changed since the last call.
    setButtonSymbol(m_back, "chevron.left", SettingsKit::primary(palette()));
    const int vertical = isCompact ? 14 : 22;
    layout()->setContentsMargins(32, vertical, 32, vertical);
}

void OnboardingFooter::retranslate() {
    m_back->setText(localized("button.back"));
    m_back->setAccessibleName(m_back->text());
    setButtonSymbol(m_back, "chevron.left", SettingsKit::primary(palette()));
}

// --- Pills and cards ----------------------------------------------------------------------------

OnboardingPill::OnboardingPill(std::string_view symbol, int pixelSize, QFont::Weight weight,
                               int height, int padding, int cornerRadius, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_iconSize(pixelSize), m_cornerRadius(cornerRadius) {
    setFixedHeight(height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, 0, padding, 0);
    row->setSpacing(6);
    if (!m_symbol.empty()) {
        m_icon = new QLabel(this);
        m_icon->setFixedSize(pixelSize + 2, pixelSize + 2);
        row->addWidget(m_icon);
    }
    m_text = new QLabel(this);
    m_text->setFont(SettingsKit::font(pixelSize, weight));
    row->addWidget(m_text);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void OnboardingPill::setText(const QString& text) {
    m_text->setText(text);
}

void OnboardingPill::setTint(QColor tint, double fillOpacity) {
    m_tint = tint;
    m_fillOpacity = fillOpacity;
    QPalette colors = m_text->palette();
    colors.setColor(QPalette::WindowText, tint);
    m_text->setPalette(colors);
    if (m_icon)
        m_icon->setPixmap(SymbolIcons::tinted(m_symbol, m_icon->size(), devicePixelRatioF(), tint));
    update();
}

void OnboardingPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), m_cornerRadius, SurfaceStyle::withOpacity(m_tint, m_fillOpacity));
}

OnboardingCard::OnboardingCard(int cornerRadius, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius) {}

void OnboardingCard::setProminence(int prominence) {
    m_prominence = prominence;
    update();
}

void OnboardingCard::setCustomSurface(QColor fill, QColor stroke) {
    m_fill = fill;
    m_stroke = stroke;
    update();
}

void OnboardingCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_fill.isValid()) {
        QPainterPath path;
        path.addRoundedRect(area, m_cornerRadius, m_cornerRadius);
        painter.fillPath(path, m_fill);
        painter.setPen(QPen(m_stroke, 1));
        painter.drawPath(path);
        return;
    }
    const auto prominence = static_cast<AppSurfaceProminence>(m_prominence);
    SurfaceStyle::paint(painter, area, m_cornerRadius,
                        SurfaceStyle::card(prominence, palette(), SurfaceStyle::isDark(palette())));
}

OnboardingInstructionCard::OnboardingInstructionCard(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new OnboardingCard(14, this);
    m_card->setProminence(static_cast<int>(AppSurfaceProminence::accent));
    outer->addWidget(m_card);
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(18, 18, 18, 18);
    m_rows->setSpacing(16);
}

void OnboardingInstructionCard::setInstructions(const std::vector<QString>& lines) {
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int number = 1;
    for (const QString& line : lines) {
        auto* row = new QWidget(m_card);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(13);
        auto* badge = SettingsKit::plainLabel(15, QFont::Bold, row);
        badge->setText(QString::number(number++));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(32, 32);
        const QColor accent = OnboardingColors::accent(palette());
        badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; "
                                            "border-radius: 16px; }")
                                 .arg(accent.name()));
        layout->addWidget(badge);
        auto* text = SettingsKit::plainLabel(14, QFont::DemiBold, row);
        text->setText(line);
        text->setWordWrap(true);
        layout->addWidget(text, 1);
        m_rows->addWidget(row);
    }
}

// --- Buttons ------------------------------------------------------------------------------------

QPushButton* onboardingButton(bool prominent, bool large, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setAutoDefault(false);
    button->setMinimumHeight(large ? 34 : 26);
    button->setCursor(Qt::PointingHandCursor);
    if (prominent) {
        const QColor accent = SurfaceStyle::accent(parent ? parent->palette() : QPalette());
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                           "border-radius: 7px; padding: 0 16px; font-weight: 600; }"
                           "QPushButton:hover { background: %2; }"
                           "QPushButton:disabled { background: %3; color: %4; }")
                .arg(accent.name(), accent.darker(110).name(),
                     SurfaceStyle::withOpacity(accent, 0.35).name(QColor::HexArgb),
                     KitPalette::of(parent ? parent->palette() : QPalette())
                         .onAccentDisabled.name(QColor::HexArgb)));
    } else {
        button->setMinimumWidth(large ? 96 : 72);
    }
    return button;
}

void setButtonSymbol(QPushButton* button, std::string_view symbol, QColor tint) {
    const QSize size(14, 14);
    button->setIcon(QIcon(SymbolIcons::tinted(symbol, size, button->devicePixelRatioF(), tint)));
    button->setIconSize(size);
}

} // namespace tavren
