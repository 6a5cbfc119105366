#include "ui/kit/settingskit.h"

#include "ui/kit/elidedtext.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/kitpalette.h"
#include "ui/kit/kitstyle.h"
#include "ui/kit/popupappearance.h"
#include "ui/kit/settingsswitch.h"
#include "ui/kit/symbolicons.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavren {

namespace {

QString elided(const QFont& font, const QString& text, Qt::TextElideMode mode, int width) {
    return QFontMetrics(font).elidedText(text, mode, std::max(width, 0));
}

// The button row's line: the whole 44-high rectangle answers clicks.
class RowLineButton final : public QAbstractButton {
public:
    RowLineButton() {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!isDown() && !underMouse() && !hasFocus())
            return;
        QPainter painter(this);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        KitStyle::paintStateShade(painter, box, 9, palette(), underMouse(), isDown(), {0.04, 0.08});
        if (hasFocus())
            KitStyle::paintFocusRing(painter, box, 9, palette());
    }
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

} // namespace

// --- SettingsRow ------------------------------------------------------------------------------

SettingsRow::SettingsRow(std::string_view icon, QWidget* parent)
    : SettingsRow(icon, new QWidget, parent) {}

SettingsRow::SettingsRow(std::string_view icon, QWidget* line, QWidget* parent) : QWidget(parent) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_line = line;
    m_line->setParent(this);
    m_line->setFixedHeight(KitFont::pixels(SettingsKit::kRowHeight));
    m_lineLayout = new QHBoxLayout(m_line);
    m_lineLayout->setContentsMargins(SettingsKit::kRowInset, 0, SettingsKit::kRowInset, 0);
    m_lineLayout->setSpacing(SettingsKit::kRowSpacing);
    m_icon = new SymbolView(icon, 15, m_line);
    m_icon->setFixedWidth(SettingsKit::kIconColumn);
    m_lineLayout->addWidget(m_icon);
    m_title = SettingsKit::plainLabel(14, QFont::Medium, m_line);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_lineLayout->addWidget(m_title);
    m_lineLayout->addStretch(1);
    m_column->addWidget(m_line);
    m_divider = new InsetDivider(this);
    m_divider->hide();
    m_column->addWidget(m_divider);
}

void SettingsRow::setTitle(const QString& title) {
    m_title->setText(title);
    titleChanged(title);
}

QString SettingsRow::title() const {
    return m_title->text();
}

void SettingsRow::setShowDivider(bool show) {
    m_divider->setVisible(show);
}

bool SettingsRow::showsDivider() const {
    return !m_divider->isHidden();
}

void SettingsRow::addTrailing(QWidget* widget) {
    m_lineLayout->addWidget(widget, 0, Qt::AlignVCenter);
}

// --- SettingsToggleRow ------------------------------------------------------------------------

SettingsToggleRow::SettingsToggleRow(std::string_view icon, QWidget* parent)
    : SettingsRow(icon, parent) {
    m_switch = new SettingsSwitch(line());
    addTrailing(m_switch);
    // Toggled, not clicked: assistive technology turns a switch with toggle(), which clicks
    // nothing. Values the row is given are set with the signal blocked.
    connect(m_switch, &QAbstractButton::toggled, this, &SettingsToggleRow::toggled);
}

void SettingsToggleRow::setOn(bool on) {
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(on);
}

bool SettingsToggleRow::isOn() const {
    return m_switch->isChecked();
}

void SettingsToggleRow::setRowEnabled(bool enabled) {
    m_enabled = enabled;
    m_switch->setEnabled(enabled);
    if (enabled) {
        line()->setGraphicsEffect(nullptr);
        return;
    }
    auto* fade = new QGraphicsOpacityEffect(line());
    fade->setOpacity(SettingsKit::kDisabledRowOpacity);
    line()->setGraphicsEffect(fade);
}

void SettingsToggleRow::setHelpText(const QString& help) {
    // On the line, not the switch: a disabled switch still explains itself on hover.
    line()->setToolTip(help);
    m_switch->setAccessibleDescription(help);
}

void SettingsToggleRow::titleChanged(const QString& title) {
    m_switch->setAccessibleName(title);
}

// --- SettingsInfoRow --------------------------------------------------------------------------

SettingsInfoRow::SettingsInfoRow(std::string_view icon, QWidget* parent)
    : SettingsRow(icon, parent) {
    m_value = new TruncatingLabel(Qt::ElideRight, line());
    m_value->setFont(SettingsKit::font(13, QFont::Medium));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setForegroundRole(QPalette::PlaceholderText);
    addTrailing(m_value);
    lineLayout()->setStretchFactor(m_value, 0);
}

void SettingsInfoRow::setValue(const QString& value) {
    m_value->setText(value);
    m_value->setAccessibleName(value);
}

// --- SettingsButtonRow ------------------------------------------------------------------------

SettingsButtonRow::SettingsButtonRow(std::string_view icon, QWidget* parent)
    : SettingsRow(icon, new RowLineButton, parent) {
    m_button = static_cast<QAbstractButton*>(line());
    m_value = new TruncatingLabel(Qt::ElideRight, line());
    m_value->setFont(SettingsKit::font(13, QFont::Medium));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setForegroundRole(QPalette::PlaceholderText);
    m_value->setAttribute(Qt::WA_TransparentForMouseEvents);
    addTrailing(m_value);
    auto* chevron = new SymbolView("chevron.right", 11, line());
    chevron->setTint(SymbolView::Tint::tertiary);
    chevron->setFixedWidth(12);
    addTrailing(chevron);
    connect(m_button, &QAbstractButton::clicked, this, &SettingsButtonRow::clicked);
}

void SettingsButtonRow::setValue(const QString& value) {
    m_value->setText(value);
    m_button->setAccessibleDescription(value);
}

void SettingsButtonRow::titleChanged(const QString& title) {
    m_button->setAccessibleName(title);
}

// --- SettingsPicker ---------------------------------------------------------------------------

SettingsPicker::SettingsPicker(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setFixedWidth(KitFont::pixels(SettingsKit::kMenuWidth));
    setFont(SettingsKit::font(13, QFont::Normal));
    setFocusPolicy(Qt::StrongFocus);
    // The open list is a window of its own: it takes the picker's appearance.
    ui::followOwnerAppearance(view()->window());
}

void SettingsPicker::showPopup() {
    // The open list shows every title whole.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 24);
    // Its items are drawn with the list's own colours over the application's menu colours: the
    // list sets them all, so the picker's appearance reaches every item.
    view()->setPalette(ui::explicitPalette(palette()));
    QComboBox::showPopup();
}

int SettingsPicker::titleWidth() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()
               ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
               .width() -
           2;
}

void SettingsPicker::fitTitles() {
    const int usual = KitFont::pixels(SettingsKit::kMenuWidth);
    // The exact advance, rounded up: the elision compares the unrounded width, so a title as wide
    // as the rounded one would still lose its last letters.
    const QFontMetricsF metrics(font());
    int longest = 0;
    for (int index = 0; index < count(); ++index)
        longest = std::max(longest,
                           static_cast<int>(std::ceil(metrics.horizontalAdvance(itemText(index)))));
    // The frame and the arrow take the same room at any width.
    const int chrome = width() - titleWidth();
    setFixedWidth(std::max(usual, longest + chrome));
}

bool SettingsPicker::event(QEvent* event) {
    const bool handled = QComboBox::event(event);
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::FontChange:
        fitTitles();
        break;
    default:
        break;
    }
    return handled;
}

QString SettingsPicker::drawnText() const {
    return elided(font(), currentText(), Qt::ElideRight, titleWidth());
}

void SettingsPicker::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QString whole = option.currentText;
    option.currentText = drawnText();
    ui::showWholeTextOnHover(*this, whole, option.currentText);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// --- SettingsMenuRow --------------------------------------------------------------------------

SettingsMenuRow::SettingsMenuRow(std::string_view icon, QWidget* parent)
    : SettingsRow(icon, parent) {
    m_picker = new SettingsPicker(line());
    addTrailing(m_picker);
    // On this desktop a combo box's accessible name is its current text; the row's title names
    // it through the label relation.
    titleLabel()->setBuddy(m_picker);
    connect(m_picker, &QComboBox::activated, this, &SettingsMenuRow::chosen);
}

void SettingsMenuRow::setOptions(const QStringList& titles) {
    const QSignalBlocker quiet(m_picker);
    const int selected = m_picker->currentIndex();
    m_picker->clear();
    m_picker->addItems(titles);
    m_picker->setCurrentIndex(std::min(selected, static_cast<int>(titles.size()) - 1));
    m_picker->fitTitles();
}

void SettingsMenuRow::setSelectedIndex(int index) {
    const QSignalBlocker quiet(m_picker);
    m_picker->setCurrentIndex(index);
}

int SettingsMenuRow::selectedIndex() const {
    return m_picker->currentIndex();
}

void SettingsMenuRow::titleChanged(const QString& title) {
    m_picker->setAccessibleName(title);
    // The open list takes the focus: a screen reader names it like the picker.
    m_picker->view()->setAccessibleName(title);
}

// --- PullDownButton ---------------------------------------------------------------------------

PullDownButton::PullDownButton(Qt::TextElideMode elide, int maximumWidth, QWidget* parent)
    : QAbstractButton(parent), m_elide(elide), m_maximumWidth(KitFont::pixels(maximumWidth)) {
    setFont(SettingsKit::font(13, QFont::Medium));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &PullDownButton::openMenu);
}

void PullDownButton::setInsetSurface(bool surface) {
    m_insetSurface = surface;
    updateGeometry();
    update();
}

void PullDownButton::setMenu(QMenu* menu) {
    m_menu = menu;
    if (!m_menu)
        return;
    // A menu without an owner would have nobody to take its appearance from.
    if (!m_menu->parentWidget())
        m_menu->setParent(this, m_menu->windowFlags());
    ui::followOwnerAppearance(m_menu);
}

void PullDownButton::setShownText(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

int PullDownButton::chromeWidth() const {
    const int padding = m_insetSurface ? 9 : kPadding;
    return 2 * padding + kIndicatorGap + kIndicatorWidth;
}

QRect PullDownButton::textRect() const {
    const int padding = m_insetSurface ? 9 : kPadding;
    const int room = std::max(0, std::min(width(), m_maximumWidth) - chromeWidth());
    // Text and mark sit together at the trailing edge.
    const int right = width() - padding - kIndicatorWidth - kIndicatorGap;
    return {right - room, 0, room, height()};
}

QRect PullDownButton::indicatorRect() const {
    const int padding = m_insetSurface ? 9 : kPadding;
    return {width() - padding - kIndicatorWidth, (height() - 5) / 2, kIndicatorWidth, 5};
}

void PullDownButton::setMinimumTextScale(double scale) {
    m_minimumTextScale = std::clamp(scale, 0.5, 1.0);
    update();
}

QFont PullDownButton::drawnFont() const {
    QFont shown = font();
    const int room = textRect().width();
    const int full = font().pixelSize();
    // The floor is a share of the designed size: a larger desktop font may still set a long text
    // as small as the default font would, rather than cut it.
    const int smallest = static_cast<int>(std::ceil(full / KitFont::scale() * m_minimumTextScale));
    for (int size = full; size >= smallest && size > 0; --size) {
        shown.setPixelSize(size);
        if (QFontMetrics(shown).horizontalAdvance(m_text) <= room)
            return shown;
    }
    return shown;
}

QString PullDownButton::drawnText() const {
    return elided(drawnFont(), m_text, m_elide, textRect().width());
}

QSize PullDownButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int wanted = metrics.horizontalAdvance(m_text) + 2 + chromeWidth();
    return {std::min(wanted, m_maximumWidth), std::max(metrics.height(), KitFont::pixels(26))};
}

void PullDownButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void PullDownButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void PullDownButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_insetSurface) {
        const SurfaceLook look =
            SurfaceStyle::card(AppSurfaceProminence::inset, colors, SurfaceStyle::isDark(colors));
        SurfaceStyle::paint(painter, box, 7, look);
    }
    if (isEnabled())
        KitStyle::paintStateShade(painter, box, 7, colors, m_hovered, isDown(), {0.055, 0.1});
    if (hasFocus())
        KitStyle::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 7, colors);
    const QColor text = isEnabled() ? colors.color(QPalette::WindowText)
                                    : colors.color(QPalette::Disabled, QPalette::WindowText);
    painter.setPen(text);
    painter.setFont(drawnFont());
    const QString shown = drawnText();
    ui::showWholeTextOnHover(*this, m_text, shown);
    painter.drawText(textRect(), Qt::AlignRight | Qt::AlignVCenter, shown);

    // The menu mark: a small downward chevron in the secondary colour.
    const QRectF mark = QRectF(indicatorRect());
    QPainterPath chevron;
    chevron.moveTo(mark.left() + 0.5, mark.top() + 0.5);
    chevron.lineTo(mark.center().x(), mark.bottom() - 0.5);
    chevron.lineTo(mark.right() - 0.5, mark.top() + 0.5);
    painter.setPen(
        QPen(isEnabled() ? SettingsKit::secondary(colors) : SettingsKit::tertiary(colors), 1.6,
             Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
}

void PullDownButton::openMenu() {
    if (!m_menu)
        return;
    const QPoint below = mapToGlobal(QPoint(width() - m_menu->sizeHint().width(), height() + 2));
    m_menu->popup(below);
}

} // namespace tavren
