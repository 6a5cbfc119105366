#include "ui/support/contactsupportpage.h"

#include "core/l10n.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/placeholdertexteditor.h"
#include "ui/kit/popupappearance.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"
#include "ui/kit/symbolicons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cmath>

namespace tavren {

using ui::localized;

namespace {

constexpr int kEditorMinimumHeight = 230;

} // namespace

// --- ContactLink -----------------------------------------------------------------------------

ContactLink::ContactLink(std::string_view symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(SettingsKit::font(14, QFont::Medium));
}

void ContactLink::setSymbol(std::string_view symbol) {
    m_symbol = symbol;
    update();
}

QSize ContactLink::sizeHint() const {
    return {18 + 11 + QFontMetrics(font()).horizontalAdvance(text()) + 2,
            std::max(20, QFontMetrics(font()).height())};
}

void ContactLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = SettingsKit::secondary(palette());
    if (isDown())
        colour = SettingsKit::primary(palette());
    const qreal dpr = devicePixelRatioF();
    const QPixmap icon = SymbolIcons::tinted(m_symbol, QSize(13, 13), dpr, colour);
    painter.drawPixmap(QPointF((18 - 13) / 2.0, (height() - 13) / 2.0), icon);
    painter.setPen(colour);
    painter.setFont(font());
    QFont shown = font();
    shown.setUnderline(hasFocus() || underMouse());
    painter.setFont(shown);
    painter.drawText(QRect(18 + 11, 0, width() - 29, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

// --- SendMessageButton -----------------------------------------------------------------------

SendMessageButton::SendMessageButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("contactSend"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(SettingsKit::font(15, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SendMessageButton::setWorking(bool working) {
    if (m_working == working)
        return;
    m_working = working;
    setEnabled(!working);
    if (working && !m_spinTimer)
        m_spinTimer = startTimer(80);
    if (!working && m_spinTimer) {
        killTimer(m_spinTimer);
        m_spinTimer = 0;
    }
    update();
}

QSize SendMessageButton::sizeHint() const {
    const int width = 20 + 16 + 10 + QFontMetrics(font()).horizontalAdvance(text()) + 20;
    // Room below for the accent shadow.
    return {std::max(166, width) + 8, 44 + 16};
}

void SendMessageButton::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_spinTimer)
        return QAbstractButton::timerEvent(event);
    m_spinStep = (m_spinStep + 1) % 12;
    update();
}

void SendMessageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(4, 0, width() - 8, 44);
    const QColor accent = SurfaceStyle::accent(palette());
    SurfaceLook look;
    look.fill = accent;
    look.fill.setAlphaF(m_working ? 0.78f : 1.0f);
    if (isDown())
        look.fill = look.fill.darker(112);
    look.shadow = accent;
    look.shadow.setAlphaF(m_working ? 0.14f : 0.24f);
    look.shadowRadius = 18;
    look.shadowOffsetY = 8;
    SurfaceStyle::paint(painter, body, 13, look);
    if (hasFocus()) {
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body.adjusted(2.5, 2.5, -2.5, -2.5), 11, 11);
    }

    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const double contentWidth = 16 + 10 + textWidth;
    const double left = body.x() + std::max(20.0, (body.width() - contentWidth) / 2);
    const QRectF mark(left, body.center().y() - 8, 16, 16);
    painter.setPen(Qt::NoPen);
    if (m_working) {
        // A small spinner: twelve spokes, the current one brightest.
        for (int i = 0; i < 12; ++i) {
            QColor spoke = Qt::white;
            spoke.setAlphaF(float(0.25 + 0.75 * ((i + 12 - m_spinStep) % 12) / 11.0));
            painter.save();
            painter.translate(mark.center());
            painter.rotate(i * 30);
            painter.setBrush(spoke);
            painter.drawRoundedRect(QRectF(-1, -7, 2, 4), 1, 1);
            painter.restore();
        }
    } else {
        // A paper plane.
        QPainterPath plane;
        plane.moveTo(mark.left(), mark.top() + 7);
        plane.lineTo(mark.right(), mark.top());
        plane.lineTo(mark.left() + 10, mark.bottom());
        plane.lineTo(mark.left() + 7, mark.top() + 9);
        plane.closeSubpath();
        painter.setBrush(Qt::white);
        painter.drawPath(plane);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(QRectF(mark.right() + 10, body.top(), textWidth + 2, body.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- ContactSupportPage ----------------------------------------------------------------------

ContactSupportPage::ContactSupportPage(SupportPageController::Actions actions,
                                       std::optional<std::string> supportAddress,
                                       Scheduler& mainQueue, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)), m_supportAddress(std::move(supportAddress)),
      m_mainQueue(mainQueue) {
    setObjectName(QStringLiteral("contact"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new SettingsScrollView(this);
    layout->addWidget(scroll);
    QWidget* content = scroll->content();
    QVBoxLayout* column = scroll->contentLayout();

    m_header = new PageHeader(content);
    scroll->addContent(m_header);

    // The check box with its two-line label; the subtitle wraps and keeps its full height.
    auto* attach = new QWidget(content);
    auto* attachRow = new QHBoxLayout(attach);
    attachRow->setContentsMargins(0, 0, 0, 0);
    attachRow->setSpacing(8);
    m_attachLogs = new QCheckBox(attach);
    m_attachLogs->setObjectName(QStringLiteral("contactAttachLogs"));
    m_attachLogs->setFont(SettingsKit::font(14, QFont::Medium));
    attachRow->addWidget(m_attachLogs, 0, Qt::AlignTop);
    m_attachLogsSubtitle = SettingsKit::plainLabel(12, QFont::Medium, attach);
    m_attachLogsSubtitle->setObjectName(QStringLiteral("contactAttachLogsSubtitle"));
    m_attachLogsSubtitle->setWordWrap(true);
    m_attachLogsSubtitle->setForegroundRole(QPalette::PlaceholderText);
    // The subtitle is part of the box's label: a click on it turns the box like one on its title.
    m_attachLogsSubtitle->installEventFilter(this);
    auto* attachTexts = new QVBoxLayout();
    attachTexts->setSpacing(2);
    attachTexts->addWidget(m_attachLogs);
    attachTexts->addWidget(m_attachLogsSubtitle);
    attachRow->addLayout(attachTexts, 1);
    column->insertSpacing(column->count() - 1, 8 - SettingsKit::kPageSpacing);
    scroll->addContent(attach);

    auto* messageBlock = new QWidget(content);
    auto* messageColumn = new QVBoxLayout(messageBlock);
    messageColumn->setContentsMargins(0, 0, 0, 0);
    messageColumn->setSpacing(10);
    m_messageTitle = SettingsKit::plainLabel(14, QFont::Medium, messageBlock);
    m_messageTitle->setForegroundRole(QPalette::PlaceholderText);
    messageColumn->addWidget(m_messageTitle);
    m_editor =
        new PlaceholderTextEditor(kEditorMinimumHeight, QMargins(16, 15, 16, 15), messageBlock);
    m_editor->setObjectName(QStringLiteral("contactMessage"));
    m_editor->editor()->setFont(SettingsKit::font(14, QFont::Normal));
    m_messageTitle->setBuddy(m_editor->editor());
    messageColumn->addWidget(m_editor);
    column->insertSpacing(column->count() - 1, 26 - SettingsKit::kPageSpacing);
    scroll->addContent(messageBlock);

    // The actions and the saved report's note below them share a block: the note's own gap goes
    // with it when it is hidden, so the page never ends short of the actions' bottom edge.
    auto* bottom = new QWidget(content);
    auto* bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    bottomColumn->setSpacing(10);
    auto* actionRow = new QWidget(bottom);
    auto* actionLine = new QHBoxLayout(actionRow);
    m_actionLine = actionLine;
    actionLine->setContentsMargins(0, 0, 0, 0);
    actionLine->setSpacing(18);
    auto* links = new QVBoxLayout();
    links->setSpacing(10);
    m_copy = new ContactLink("envelope", actionRow);
    m_copy->setObjectName(QStringLiteral("contactCopyAddress"));
    links->addWidget(m_copy);
    m_saveLogs = new ContactLink("ladybug", actionRow);
    m_saveLogs->setObjectName(QStringLiteral("contactSaveLogs"));
    links->addWidget(m_saveLogs);
    actionLine->addLayout(links);
    actionLine->addSpacing(20);
    actionLine->addStretch(1);
    m_unavailable = SettingsKit::plainLabel(13, QFont::Medium, actionRow);
    m_unavailable->setObjectName(QStringLiteral("contactUnavailable"));
    m_unavailable->setWordWrap(true);
    m_unavailable->setForegroundRole(QPalette::PlaceholderText);
    m_unavailable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    actionLine->addWidget(m_unavailable, 1);
    m_send = new SendMessageButton(actionRow);
    actionLine->addWidget(m_send, 0, Qt::AlignTop);
    bottomColumn->addWidget(actionRow);

    m_savedReport = SettingsKit::plainLabel(12, QFont::Medium, bottom);
    m_savedReport->setObjectName(QStringLiteral("contactSavedReport"));
    m_savedReport->setWordWrap(true);
    m_savedReport->setForegroundRole(QPalette::PlaceholderText);
    m_savedReport->hide();
    bottomColumn->addWidget(m_savedReport);
    column->insertSpacing(column->count() - 1, 28 - SettingsKit::kPageSpacing);
    scroll->addContent(bottom);

    // Without an address there is nothing to send to or copy; saving the report still works.
    const bool hasAddress = m_supportAddress.has_value() && m_actions.send;
    m_copy->setVisible(hasAddress);
    m_send->setVisible(hasAddress);
    m_unavailable->setVisible(!hasAddress);

    connect(m_attachLogs, &QCheckBox::toggled, this,
            [this](bool on) { m_controller->setAttachesLogs(on); });
    connect(m_editor, &PlaceholderTextEditor::textEdited, this,
            [this](const QString& text) { m_controller->setMessage(text.toStdString()); });
    connect(m_send, &QAbstractButton::clicked, this, [this] { m_controller->send(); });
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_controller->copyAddress(); });
    connect(m_saveLogs, &QAbstractButton::clicked, this, [this] { m_controller->saveLogs(); });

    makeController();
    retranslate();
}

ContactSupportPage::~ContactSupportPage() = default;

void ContactSupportPage::makeController() {
    m_controller = std::make_unique<SupportPageController>(m_actions, m_mainQueue);
    m_controller->setOnChange([this] { render(); });
}

void ContactSupportPage::reset() {
    if (m_alert)
        m_alert->close();
    makeController();
    m_editor->setText(QString());
    render();
}

void ContactSupportPage::retranslate() {
    m_header->setTexts(localized("contact.title"), localized("contact.subtitle"));
    m_attachLogs->setText(localized("contact.attachLogs"));
    m_attachLogs->setAccessibleName(m_attachLogs->text());
    m_attachLogsSubtitle->setText(localized("contact.attachLogsSubtitle"));
    m_attachLogs->setAccessibleDescription(m_attachLogsSubtitle->text());
    m_messageTitle->setText(localized("contact.messageTitle"));
    m_editor->setPlaceholder(localized("contact.messagePlaceholder"));
    m_editor->editor()->setAccessibleName(m_messageTitle->text());
    m_saveLogs->setText(localized("contact.sendLogs"));
    m_saveLogs->setAccessibleName(m_saveLogs->text());
    m_send->setText(localized("contact.sendMessage"));
    m_send->setAccessibleName(m_send->text());
    m_unavailable->setText(localized("contact.supportAddressUnavailable"));
    m_unavailable->setAccessibleName(m_unavailable->text());
    render();
}

void ContactSupportPage::render() {
    const SupportPageController& page = *m_controller;
    if (m_attachLogs->isChecked() != page.attachesLogs())
        m_attachLogs->setChecked(page.attachesLogs());
    m_copy->setSymbol(page.emailWasCopied() ? "checkmark" : "envelope");
    m_copy->setText(page.emailWasCopied()
                        ? localized("contact.emailCopied")
                        : QString::fromStdString(L10n::formattedString(
                              "contact.emailFormat", {m_supportAddress.value_or("")})));
    m_copy->setAccessibleName(m_copy->text());
    m_copy->updateGeometry();
    m_send->setWorking(page.sendIsWorking());

    m_savedReport->setVisible(page.savedReportPath().has_value());
    if (const auto& path = page.savedReportPath()) {
        const std::string said = L10n::formattedString("contact.reportSaved", {*path});
        // A long path wraps after any of its slashes instead of widening the page.
        QString shown = QString::fromStdString(said);
        shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
        m_savedReport->setText(shown);
        m_savedReport->setToolTip(QString::fromStdString(*path));
        m_savedReport->setAccessibleName(QString::fromStdString(said));
    }

    if (page.errorMessage() && !m_alert) {
        auto* alert = new QMessageBox(QMessageBox::Warning, localized("contact.errorTitle"),
                                      QString(), QMessageBox::NoButton, this);
        alert->setObjectName(QStringLiteral("contactErrorAlert"));
        ui::followOwnerAppearance(alert);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->setTextFormat(Qt::PlainText);
        QPushButton* close = alert->addButton(localized("button.close"), QMessageBox::RejectRole);
        close->setAccessibleName(close->text());
        alert->setEscapeButton(close);
        // Dismissed in any way, the alert clears the error.
        connect(alert, &QMessageBox::finished, this, [this] {
            if (m_controller)
                m_controller->dismissError();
        });
        m_alert = alert;
        alert->setText(QString::fromStdString(*page.errorMessage()));
        alert->open();
    } else if (page.errorMessage() && m_alert) {
        m_alert->setText(QString::fromStdString(*page.errorMessage()));
    } else if (!page.errorMessage() && m_alert) {
        m_alert->close();
    }
}

void ContactSupportPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeActions();
}

void ContactSupportPage::arrangeActions() {
    // With a larger desktop font (or a long translation) the links and the button need more room
    // than a narrow window gives: the button then goes below the links instead of out of view.
    const int room = width() - 2 * SettingsKit::kPageMarginSide;
    m_actionLine->setDirection(QBoxLayout::LeftToRight);
    const int wanted = m_actionLine->sizeHint().width();
    if (wanted > room)
        m_actionLine->setDirection(QBoxLayout::TopToBottom);
}

void ContactSupportPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    arrangeActions();
    if (m_resetOnShow && !event->spontaneous()) {
        m_resetOnShow = false;
        reset();
    }
}

void ContactSupportPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The editor's style sheet stops the window's palette at its door: hand its text colours on.
    if (event->type() == QEvent::PaletteChange) {
        QPalette colours = m_editor->editor()->palette();
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            colours.setColor(group, QPalette::Text, palette().color(group, QPalette::Text));
        m_editor->editor()->setPalette(colours);
    }
}

bool ContactSupportPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_attachLogsSubtitle && m_attachLogs->isEnabled()) {
        // Pressed and released over the subtitle with the primary button, as a click on a label.
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton)
                return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* release = static_cast<QMouseEvent*>(event);
            if (release->button() == Qt::LeftButton &&
                m_attachLogsSubtitle->rect().contains(release->position().toPoint())) {
                m_attachLogs->setFocus(Qt::MouseFocusReason);
                m_attachLogs->click();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContactSupportPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Another page was chosen: the page comes back from its start values.
    if (!event->spontaneous())
        m_resetOnShow = true;
}

} // namespace tavren
