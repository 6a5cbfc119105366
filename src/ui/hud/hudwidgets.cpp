#include "ui/hud/hudwidgets.h"

#include "ui/kit/symbolicons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tavren {

namespace {

constexpr int kRowHeight = 22;
constexpr int kCapsuleHeight = 18;
constexpr int kCapsuleGap = 4;

QFont pixelFont(int pixels, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), m_mode(mode) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QString elidedAtWord(const QString& text, const QFontMetrics& metrics, int width) {
    const QString ellipsis(QChar(0x2026));
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // The longest run of whole words that fits with the ellipsis.
    qsizetype end = text.size();
    while ((end = text.lastIndexOf(QLatin1Char(' '), end - 1)) > 0) {
        const QString words = text.left(end).trimmed();
        if (!words.isEmpty() && metrics.horizontalAdvance(words + ellipsis) <= width)
            return words + ellipsis;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QStringList wrappedAtWord(const QString& text, const QFontMetrics& metrics, int width,
                          int maxLines) {
    QStringList lines;
    QString rest = text.simplified();
    while (!rest.isEmpty()) {
        if (static_cast<int>(lines.size()) + 1 >= maxLines ||
            metrics.horizontalAdvance(rest) <= width) {
            lines.append(elidedAtWord(rest, metrics, width));
            break;
        }
        // The most that fits up to a place where a line may end: after a space, or between two
        // ideographs, which Chinese and Japanese write without spaces. A first word too long for
        // the line is cut there.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, rest);
        qsizetype end = 0;
        for (qsizetype next = finder.toNextBoundary(); next > 0 && next < rest.size();
             next = finder.toNextBoundary()) {
            if (metrics.horizontalAdvance(rest.left(next).trimmed()) > width)
                break;
            end = next;
        }
        const QString head = rest.left(end).trimmed();
        if (head.isEmpty()) {
            lines.append(elidedAtWord(rest, metrics, width));
            break;
        }
        lines.append(head);
        rest = rest.mid(end).trimmed();
    }
    return lines;
}

void ElidedLabel::setMaximumLines(int lines) {
    m_maximumLines = std::max(1, lines);
    update();
}

int ElidedLabel::linesNeeded(int width) const {
    if (m_mode != Qt::ElideRight)
        return 1;
    return std::max(
        1, static_cast<int>(wrappedAtWord(m_text, fontMetrics(), width, m_maximumLines).size()));
}

QString ElidedLabel::shownText() const {
    if (m_mode != Qt::ElideRight)
        return fontMetrics().elidedText(m_text, m_mode, width());
    return wrappedAtWord(m_text, fontMetrics(), width(), m_maximumLines).join(QLatin1Char('\n'));
}

void ElidedLabel::setOpacity(double opacity) {
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

int ElidedLabel::idealWidth() const {
    return fontMetrics().horizontalAdvance(m_text) + 1;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setFont(font());
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

FailureActionButton::FailureActionButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void FailureActionButton::setTexts(const QString& message, const QString& actionTitle) {
    if (message == m_message && actionTitle == m_actionTitle)
        return;
    m_message = message;
    m_actionTitle = actionTitle;
    setAccessibleName(actionTitle);
    // The row shows the message cut to its width; assistive technology reads all of it.
    setAccessibleDescription(message);
    update();
}

QFont FailureActionButton::messageFont() {
    return pixelFont(11, QFont::Medium);
}

int FailureActionButton::capsuleWidth() const {
    return QFontMetrics(pixelFont(11, QFont::DemiBold)).horizontalAdvance(m_actionTitle) + 16;
}

bool FailureActionButton::capsuleBelow() const {
    const int beside = std::max(0, width() - capsuleWidth() - 8);
    return wrappedAtWord(m_message, QFontMetrics(messageFont()), beside, 3).size() > 2;
}

int FailureActionButton::neededHeight(int maxLines) const {
    const QFontMetrics metrics(messageFont());
    const int lines = static_cast<int>(
        wrappedAtWord(m_message, metrics, messageWidth(), std::max(1, maxLines)).size());
    if (capsuleBelow())
        return lines * metrics.lineSpacing() + kCapsuleGap + kCapsuleHeight;
    return std::max(kRowHeight, lines * metrics.lineSpacing());
}

int FailureActionButton::messageWidth() const {
    return capsuleBelow() ? width() : std::max(0, width() - capsuleWidth() - 8);
}

int FailureActionButton::messageHeight() const {
    return capsuleBelow() ? std::max(0, height() - kCapsuleGap - kCapsuleHeight) : height();
}

QString FailureActionButton::shownMessage() const {
    const QFontMetrics metrics(messageFont());
    const int lines = std::max(1, messageHeight() / metrics.lineSpacing());
    return wrappedAtWord(m_message, metrics, messageWidth(), lines).join(QLatin1Char('\n'));
}

void FailureActionButton::setColors(const QColor& secondary, const QColor& accent) {
    m_secondary = secondary;
    m_accent = accent;
    update();
}

void FailureActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont actionFont = pixelFont(11, QFont::DemiBold);
    const double capsuleTop =
        capsuleBelow() ? height() - kCapsuleHeight : (height() - kCapsuleHeight) / 2.0;
    const QRectF capsule(width() - capsuleWidth(), capsuleTop, capsuleWidth(), kCapsuleHeight);

    QColor fill = m_accent;
    fill.setAlphaF(0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, 9, 9);
    painter.setFont(actionFont);
    painter.setPen(m_accent);
    painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, m_actionTitle);

    painter.setFont(messageFont());
    painter.setPen(m_secondary);
    painter.drawText(QRect(0, 0, messageWidth(), messageHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                     shownMessage());
}

HudCloseButton::HudCloseButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(kSize, kSize);
    setFocusPolicy(Qt::NoFocus);
    setProgress(0);
}

void HudCloseButton::setColors(const QColor& material, const QColor& symbol) {
    m_material = material;
    m_symbol = symbol;
    update();
}

void HudCloseButton::setProgress(double progress) {
    m_progress = progress;
    setAttribute(Qt::WA_TransparentForMouseEvents, progress <= 0);
    update();
}

void HudCloseButton::paintEvent(QPaintEvent*) {
    if (m_progress <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_progress);
    const double scale = 0.84 + 0.16 * m_progress;
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    painter.translate(-width() / 2.0, -height() / 2.0);

    const QRectF circle = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.setBrush(m_material);
    painter.setPen(QPen(QColor(255, 255, 255, 46), 0.5));
    painter.drawEllipse(circle);
    const QPixmap mark = SymbolIcons::tinted("xmark", QSize(8, 8), devicePixelRatioF(), m_symbol);
    painter.drawPixmap(QPointF((width() - 8) / 2.0, (height() - 8) / 2.0), mark);
}

} // namespace tavren
