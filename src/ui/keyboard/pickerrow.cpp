#include "ui/keyboard/pickerrow.h"

#include "ui/kit/elidedtext.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"
#include "ui/kit/symbolicons.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace tavren {

PickerRow::PickerRow(std::string_view symbol, int minimumHeight, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_minimumHeight(minimumHeight) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PickerRow::setTexts(const QString& title, const QString& detail, const QString& badge) {
    m_title = title;
    m_detail = detail;
    m_badge = badge;
    setAccessibleName(badge.isEmpty() ? title : title + QStringLiteral(" (") + badge + u')');
    setAccessibleDescription(detail);
    updateGeometry();
    refreshHeight();
    update();
}

void PickerRow::setSelected(bool selected) {
    // Not a checkable button: assistive technology would offer "toggle", which never chooses.
    m_selected = selected;
    // The checkmark takes room from the text, which may then need another line.
    updateGeometry();
    refreshHeight();
    update();
}

namespace {

constexpr int kInset = 10;
constexpr int kSymbolColumn = 22;
constexpr int kSpacing = 11;
constexpr int kCheckSize = 17;
constexpr int kVerticalPadding = 8;
constexpr int kLineSpacing = 2;

QFont titleFont() {
    return SettingsKit::font(13, QFont::DemiBold);
}

QFont detailFont() {
    return SettingsKit::font(11, QFont::Medium);
}

QFont badgeFont() {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(KitFont::pixels(11));
    mono.setWeight(QFont::DemiBold);
    return mono;
}

} // namespace

int PickerRow::badgeWidth() const {
    return m_badge.isEmpty() ? 0 : QFontMetrics(badgeFont()).horizontalAdvance(m_badge) + 12;
}

int PickerRow::textWidth(int width) const {
    int right = width - kInset;
    if (m_selected)
        right -= kCheckSize + kSpacing;
    if (!m_badge.isEmpty())
        right -= badgeWidth() + 12;
    return std::max(0, right - (kInset + kSymbolColumn + kSpacing));
}

QStringList PickerRow::detailLines(int textWidth) const {
    if (m_detail.isEmpty() || textWidth <= 0)
        return {};
    const QFont font = detailFont();
    QTextLayout layout(m_detail, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(textWidth);
    layout.endLayout();
    const int end = first.textStart() + first.textLength();
    const QString head = m_detail.left(end).trimmed();
    const QString rest = m_detail.mid(end).trimmed();
    if (rest.isEmpty())
        return {head};
    return {head, QFontMetrics(font).elidedText(rest, Qt::ElideRight, textWidth)};
}

QStringList PickerRow::shownDetailLines() const {
    return detailLines(textWidth(width()));
}

int PickerRow::heightForWidth(int width) const {
    const auto lines = static_cast<int>(detailLines(textWidth(width)).size());
    const int text = QFontMetrics(titleFont()).height() +
                     lines * (QFontMetrics(detailFont()).height() + kLineSpacing);
    return std::max(m_minimumHeight, text + 2 * kVerticalPadding);
}

void PickerRow::refreshHeight() {
    if (m_laidOut)
        setMinimumHeight(heightForWidth(width()));
}

void PickerRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    m_laidOut = true;
    refreshHeight();
}

QSize PickerRow::sizeHint() const {
    constexpr int kWidth = 400;
    return {kWidth, heightForWidth(kWidth)};
}

void PickerRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const QColor accent = SurfaceStyle::accent(colors);
    const QRectF box = QRectF(rect());
    if (m_selected || underMouse() || hasFocus()) {
        QColor fill = m_selected ? accent : colors.color(QPalette::WindowText);
        fill.setAlphaF(m_selected ? 0.12f : 0.05f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 8, 8);
    }

    int x = kInset;
    const int symbolSize = 16;
    const QColor symbolColor = m_selected ? accent : SettingsKit::secondary(colors);
    const QPixmap symbol = SymbolIcons::tinted(m_symbol, QSize(symbolSize, symbolSize),
                                               devicePixelRatioF(), symbolColor);
    painter.drawPixmap(
        QPointF(x + (kSymbolColumn - symbolSize) / 2.0, (height() - symbolSize) / 2.0), symbol);
    x += kSymbolColumn + kSpacing;

    int right = width() - kInset;
    if (m_selected) {
        const QPixmap check = SymbolIcons::tinted(
            "checkmark.circle.fill", QSize(kCheckSize, kCheckSize), devicePixelRatioF(), accent);
        painter.drawPixmap(QPointF(right - kCheckSize, (height() - kCheckSize) / 2.0), check);
        right -= kCheckSize + kSpacing;
    }
    if (!m_badge.isEmpty()) {
        const int badgeWidth = this->badgeWidth();
        const QRectF badge(right - badgeWidth, (height() - 20) / 2.0, badgeWidth, 20);
        QColor capsule = colors.color(QPalette::Window);
        capsule.setAlphaF(0.65f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(capsule);
        painter.drawRoundedRect(badge, 10, 10);
        painter.setFont(badgeFont());
        painter.setPen(SettingsKit::secondary(colors));
        painter.drawText(badge, Qt::AlignCenter, m_badge);
    }

    const int textWidth = this->textWidth(width());
    const QStringList details = detailLines(textWidth);
    const int titleHeight = QFontMetrics(titleFont()).height();
    const int detailHeight = QFontMetrics(detailFont()).height();
    const int blockHeight =
        titleHeight + static_cast<int>(details.size()) * (detailHeight + kLineSpacing);
    int y = (height() - blockHeight) / 2;
    painter.setFont(titleFont());
    painter.setPen(SettingsKit::primary(colors));
    const QString shownTitle =
        QFontMetrics(titleFont()).elidedText(m_title, Qt::ElideRight, textWidth);
    painter.drawText(QRect(x, y, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     shownTitle);
    // The detail's second line may be cut too: the tooltip holds title and detail whole.
    const bool cut = shownTitle != m_title ||
                     details.join(QLatin1Char(' ')).simplified() != m_detail.simplified();
    const QString whole = m_detail.isEmpty() ? m_title : m_title + QLatin1Char('\n') + m_detail;
    ui::showWholeTextOnHover(*this, whole, cut ? QString() : whole);
    y += titleHeight;
    painter.setFont(detailFont());
    painter.setPen(SettingsKit::secondary(colors));
    for (const QString& line : details) {
        y += kLineSpacing;
        painter.drawText(QRect(x, y, textWidth, detailHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += detailHeight;
    }
}

} // namespace tavren
