#include "ui/keyboard/keyboardcontrolspage.h"

#include "app/settings/settingsmodel.h"
#include "core/l10n.h"
#include "ui/keyboard/shortcutcapturedialog.h"
#include "ui/keyboard/shortcutconfigurationrow.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/kitpalette.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/placeholdertexteditor.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"
#include "ui/kit/symbolicons.h"
#include "ui/kit/taborder.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavren {

using ui::localized;

namespace {

// A rounded rectangle in the accent colour behind its content, optionally outlined.
class AccentPlate final : public QWidget {
public:
    AccentPlate(double radius, double fill, double stroke, QWidget* parent)
        : QWidget(parent), m_radius(radius), m_fill(fill), m_stroke(stroke) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = SurfaceStyle::accent(palette());
        painter.setBrush(SurfaceStyle::withOpacity(accent, m_fill));
        painter.setPen(m_stroke > 0 ? QPen(SurfaceStyle::withOpacity(accent, m_stroke), 1)
                                    : QPen(Qt::NoPen));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    double m_radius;
    double m_fill;
    double m_stroke;
};

// A wrapping label that asks for the width of its text on one line: it wraps only where its
// row is narrower than that, not at the proportions a wrapping label prefers (a short sentence
// squeezed onto four lines in a narrow box).
class OneLineFirstLabel final : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override {
        QTextDocument document;
        document.setDefaultFont(font());
        document.setDocumentMargin(0);
        if (textFormat() == Qt::PlainText)
            document.setPlainText(text());
        else
            document.setHtml(text());
        const QMargins margins = contentsMargins();
        // Rounded up, and a pixel to spare: the label's own layout of the line must not wrap.
        const int width =
            int(std::ceil(document.idealWidth())) + 1 + margins.left() + margins.right();
        return {width, heightForWidth(width)};
    }
};

QLabel* titleLabel(QWidget* parent) {
    return SettingsKit::plainLabel(15, QFont::Bold, parent);
}

} // namespace

KeyboardControlsPage::KeyboardControlsPage(SettingsModel& settings, DictationControl& dictation,
                                           QWidget* parent)
    : QWidget(parent), m_settings(settings), m_dictation(dictation) {
    setObjectName(QStringLiteral("keyboardControls"));
    build();
    retranslate();
    showSettings();
    connect(&m_settings, &SettingsModel::settingsChanged, this,
            &KeyboardControlsPage::showSettings);
    connect(&m_settings, &SettingsModel::localizationRevisionChanged, this,
            &KeyboardControlsPage::retranslate);
}

KeyboardControlsPage::~KeyboardControlsPage() = default;

void KeyboardControlsPage::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scroll = new SettingsScrollView(this);
    column->addWidget(m_scroll);
    QWidget* content = m_scroll->content();

    // Header block: the title and the tip about acting on selected text.
    auto* headerBlock = new QWidget(content);
    auto* headerColumn = new QVBoxLayout(headerBlock);
    headerColumn->setContentsMargins(0, 0, 0, 10);
    headerColumn->setSpacing(14);
    m_header = new PageHeader(headerBlock);
    headerColumn->addWidget(m_header);
    auto* tip = new AccentPlate(8, 0.075, 0.14, headerBlock);
    tip->setObjectName(QStringLiteral("selectedTextTip"));
    auto* tipLine = new QHBoxLayout(tip);
    tipLine->setContentsMargins(12, 10, 12, 10);
    tipLine->setSpacing(10);
    auto* badge = new AccentPlate(7, 0.1, 0, tip);
    badge->setFixedSize(24, 24);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    auto* badgeSymbol = new SymbolView("textformat", 12, badge);
    badgeSymbol->setTint(SymbolView::Tint::accent);
    badgeLayout->addWidget(badgeSymbol, 0, Qt::AlignCenter);
    tipLine->addWidget(badge, 0, Qt::AlignTop);
    auto* tipTexts = new QVBoxLayout;
    tipTexts->setSpacing(3);
    m_tipTitle = SettingsKit::plainLabel(12, QFont::Bold, tip);
    m_tipMessage = SettingsKit::plainLabel(12, QFont::Medium, tip);
    m_tipMessage->setWordWrap(true);
    m_tipMessage->setForegroundRole(QPalette::PlaceholderText);
    tipTexts->addWidget(m_tipTitle);
    tipTexts->addWidget(m_tipMessage);
    tipLine->addLayout(tipTexts, 1);
    headerColumn->addWidget(tip);
    m_scroll->addContent(headerBlock);

    // Shortcuts block.
    auto* shortcuts = new QWidget(content);
    auto* shortcutsColumn = new QVBoxLayout(shortcuts);
    shortcutsColumn->setContentsMargins(0, 0, 0, 0);
    shortcutsColumn->setSpacing(14);
    auto* titleLine = new QHBoxLayout;
    titleLine->setContentsMargins(10, 0, 10, 0);
    m_activationTitle = titleLabel(shortcuts);
    titleLine->addWidget(m_activationTitle);
    titleLine->addStretch(1);
    auto* add = new QToolButton(shortcuts);
    add->setObjectName(QStringLiteral("addConfigurationButton"));
    add->setAutoRaise(true);
    add->setFixedSize(24, 24);
    add->setIconSize(QSize(15, 15));
    add->setCursor(Qt::PointingHandCursor);
    m_add = add;
    titleLine->addWidget(m_add);
    shortcutsColumn->addLayout(titleLine);
    m_rowsCard = new RoundedSettingsCard(shortcuts);
    m_rowsCard->setObjectName(QStringLiteral("configurationRows"));
    shortcutsColumn->addWidget(m_rowsCard);
    m_description = SettingsKit::plainLabel(12, QFont::Medium, shortcuts);
    m_description->setWordWrap(true);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    m_description->setContentsMargins(10, 0, 10, 0);
    shortcutsColumn->addWidget(m_description);
    auto* escapeCard = new RoundedSettingsCard(shortcuts);
    m_escape = new SettingsToggleRow("arrow.counterclockwise", escapeCard);
    m_escape->setShowDivider(false);
    escapeCard->addRow(m_escape);
    shortcutsColumn->addWidget(escapeCard);
    m_scroll->addContent(shortcuts);

    // The try area.
    m_tryTitle = titleLabel(content);
    m_tryTitle->setContentsMargins(10, 18, 10, 0);
    m_scroll->addContent(m_tryTitle);
    auto* tryCard = new RoundedSettingsCard(content);
    auto* tryContent = new QWidget(tryCard);
    auto* tryColumn = new QVBoxLayout(tryContent);
    tryColumn->setContentsMargins(12, 12, 12, 12);
    tryColumn->setSpacing(12);
    auto* pill = new AccentPlate(8, 0.12, 0, tryContent);
    // One line of 32 while the page is wide enough for it; on a narrower one the hint wraps
    // within the width there is and the pill grows.
    pill->setMinimumHeight(KitFont::pixels(32));
    auto* pillLine = new QHBoxLayout(pill);
    pillLine->setContentsMargins(11, 4, 11, 4);
    pillLine->setSpacing(6);
    auto* hand = new SymbolView("hand.tap.fill", 13, pill);
    hand->setTint(SymbolView::Tint::accent);
    pillLine->addWidget(hand);
    m_hint = new OneLineFirstLabel(pill);
    m_hint->setObjectName(QStringLiteral("tryHint"));
    m_hint->setTextFormat(Qt::RichText);
    m_hint->setFont(SettingsKit::font(13, QFont::Medium));
    m_hint->setWordWrap(true);
    pillLine->addWidget(m_hint, 1);
    auto* pillRow = new QHBoxLayout;
    pillRow->addWidget(pill);
    pillRow->addStretch(1);
    tryColumn->addLayout(pillRow);
    tryColumn->addWidget(new InsetDivider(tryContent, 0));
    m_tryEditor = new PlaceholderTextEditor(116, QMargins(14, 8, 14, 8), tryContent);
    m_tryEditor->setObjectName(QStringLiteral("tryYourKeys"));
    tryColumn->addWidget(m_tryEditor);
    tryCard->addRow(tryContent);
    m_scroll->addContent(tryCard);

    connect(m_add, &QAbstractButton::clicked, this,
            [this] { m_settings.addShortcutConfiguration(); });
    connect(m_escape, &SettingsToggleRow::toggled, this, [this](bool on) {
        AppSettings settings = m_settings.settings();
        settings.useEscapeToCancelRecording = on;
        m_settings.setSettings(std::move(settings));
    });
}

void KeyboardControlsPage::retranslate() {
    m_header->setTexts(localized("keyboard.title"), localized("keyboard.subtitle"));
    m_tipTitle->setText(localized("keyboard.selectedTextTipTitle"));
    m_tipMessage->setText(localized("keyboard.selectedTextTipMessage"));
    m_activationTitle->setText(localized("keyboard.activationKeys"));
    m_add->setToolTip(localized("shortcut.addShortcut"));
    m_add->setAccessibleName(m_add->toolTip());
    m_description->setText(localized("keyboard.activationDescription"));
    m_escape->setTitle(localized("setting.useEscapeToCancel"));
    m_tryTitle->setText(localized("keyboard.tryYourKeys"));
    // The two texts joined with nothing between them; only the first is bold.
    m_hint->setText(QStringLiteral("<b>%1</b>%2")
                        .arg(localized("keyboard.click").toHtmlEscaped(),
                             localized("keyboard.clickSuffix").toHtmlEscaped()));
    m_tryEditor->setPlaceholder(localized("keyboard.testSampleText"));
    m_tryEditor->editor()->setAccessibleName(localized("keyboard.tryYourKeys"));
}

void KeyboardControlsPage::showSettings() {
    m_add->setEnabled(m_settings.canAddShortcutConfiguration());
    tintAddButton();
    m_escape->setOn(m_settings.settings().useEscapeToCancelRecording);
    syncRows();
}

void KeyboardControlsPage::tintAddButton() {
    const QColor tint =
        m_add->isEnabledTo(this) ? SurfaceStyle::accent(palette()) : KitPalette::of(palette()).grey;
    static_cast<QToolButton*>(m_add)->setIcon(
        QIcon(SymbolIcons::tinted("plus", QSize(15, 15), devicePixelRatioF(), tint)));
}

void KeyboardControlsPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon is a picture in the old colours: a change of appearance draws it anew.
    if (event->type() == QEvent::PaletteChange && m_add)
        tintAddButton();
}

void KeyboardControlsPage::syncRows() {
    const auto& configurations = m_settings.settings().shortcutConfigurations;
    std::vector<std::string> order;
    for (const ShortcutConfiguration& configuration : configurations)
        order.push_back(configuration.id);
    if (order == m_order)
        return; // every row updates itself in place

    // Rows of removed configurations go at once: they have already disabled themselves, and
    // deleting later keeps a slot that is running right now (a menu's action) safe.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            m_rowsCard->rows()->removeWidget(it->second);
            it->second->hide();
            it->second->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = 0; index < int(order.size()); ++index) {
        const std::string& id = order[std::size_t(index)];
        ShortcutConfigurationRow*& row = m_rows[id];
        if (!row) {
            row = new ShortcutConfigurationRow(
                m_settings, id, ShortcutConfigurationRow::kPageRowHeight, m_rowsCard);
            connect(row, &ShortcutConfigurationRow::recordShortcutRequested, this,
                    &KeyboardControlsPage::recordShortcut);
        } else {
            m_rowsCard->rows()->removeWidget(row);
        }
        m_rowsCard->rows()->insertWidget(index, row);
    }
    m_order = std::move(order);
    // New rows join the end of the window's Tab chain: put them back where they are shown.
    std::vector<QWidget*> tabGroups{m_add};
    for (const std::string& id : m_order)
        tabGroups.push_back(m_rows[id]);
    tabGroups.push_back(m_escape);
    tabGroups.push_back(m_tryEditor);
    ui::chainTabOrder(nullptr, tabGroups);
    // Lay the card and its ancestors out now, bottom up: after a pop-up menu had been shown, a
    // removed row's layout request was seen to stop on the way up and the card kept its height.
    std::vector<QLayout*> chain;
    for (QWidget* widget = m_rowsCard; widget; widget = widget->parentWidget()) {
        if (widget->layout())
            chain.push_back(widget->layout());
        if (widget == m_scroll->widget())
            break;
    }
    for (QLayout* layout : chain)
        layout->invalidate();
    for (QLayout* layout : chain)
        layout->activate();
}

void KeyboardControlsPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The try text belongs to one visit of the page; it is never stored.
    if (!event->spontaneous())
        m_tryEditor->setText(QString());
}

std::vector<ShortcutConfigurationRow*> KeyboardControlsPage::rows() const {
    std::vector<ShortcutConfigurationRow*> rows;
    for (const std::string& id : m_order)
        rows.push_back(m_rows.at(id));
    return rows;
}

void KeyboardControlsPage::recordShortcut(const std::string& configurationId) {
    if (m_captureDialog)
        return; // one capture at a time
    m_recorderTarget = configurationId;
    auto* dialog = new ShortcutCaptureDialog(m_dictation, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_captureDialog = dialog;
    connect(dialog, &ShortcutCaptureDialog::captured, this,
            [this, id = configurationId](const KeyboardShortcut& shortcut) {
                // The model finds no configuration when it was removed meanwhile.
                m_settings.updateShortcutConfiguration(id, shortcut);
            });
    connect(dialog, &QDialog::finished, this, [this] { m_recorderTarget.reset(); });
    dialog->open();
}

} // namespace tavren
