#include "ui/keyboard/shortcutcapturedialog.h"

#include "app/dictation/dictationcontrol.h"
#include "core/l10n.h"
#include "ui/kit/elidedtext.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/kitpalette.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/paddedpushbutton.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren {

using ui::localized;

// The box that shows the chord being held, outlined in red while the chord is refused.
class ShortcutPreviewBox final : public QWidget {
public:
    explicit ShortcutPreviewBox(QWidget* parent) : QWidget(parent) {
        setFixedHeight(56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont font = SettingsKit::font(18, QFont::DemiBold);
        font.setStyleHint(QFont::SansSerif);
        setFont(font);
    }
    void set(const QString& text, bool refused) {
        m_text = text;
        m_refused = refused;
        setAccessibleName(text);
        update();
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        SurfaceStyle::paint(painter, box, 12,
                            SurfaceStyle::card(AppSurfaceProminence::strong, palette(),
                                               SurfaceStyle::isDark(palette())));
        QColor outline = m_refused ? SettingsKit::warningRed() : KitPalette::of(palette()).grey;
        outline.setAlphaF(m_refused ? 0.86f : 0.22f);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 12, 12);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        // A chord too long for one line wraps between its keys; only one too long for two lines
        // is elided.
        const QRect area = rect().adjusted(10, 0, -10, 0);
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        const QRect wrapped = fontMetrics().boundingRect(area, flags, m_text);
        const bool fits = wrapped.width() <= area.width() && wrapped.height() <= area.height();
        const QString shown =
            fits ? m_text : fontMetrics().elidedText(m_text, Qt::ElideMiddle, area.width());
        ui::showWholeTextOnHover(*this, m_text, shown);
        if (fits)
            painter.drawText(area, flags, m_text);
        else
            painter.drawText(area, Qt::AlignCenter, shown);
    }

private:
    QString m_text;
    bool m_refused = false;
};

ShortcutCaptureDialog::ShortcutCaptureDialog(DictationControl& dictation, QWidget* parent)
    : QDialog(parent), m_dictation(dictation) {
    setObjectName(QStringLiteral("shortcutCaptureDialog"));
    setModal(true);
    // A dialog is its own window: it takes the page's appearance explicitly.
    if (parent) {
        setAttribute(Qt::WA_WindowPropagation);
        setPalette(parent->palette());
    }
    build();
    retranslate();
    render();
}

ShortcutCaptureDialog::~ShortcutCaptureDialog() {
    endCapture();
}

void ShortcutCaptureDialog::build() {
    setFixedWidth(KitFont::pixels(380));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* symbol = new SymbolView("keyboard", 30, this);
    symbol->setTint(SymbolView::Tint::accent);
    header->addWidget(symbol, 0, Qt::AlignHCenter);
    m_title = SettingsKit::plainLabel(17, QFont::Bold, this);
    m_title->setAlignment(Qt::AlignHCenter);
    header->addWidget(m_title);
    m_subtitle = SettingsKit::plainLabel(13, QFont::Medium, this);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_subtitle);
    column->addLayout(header);

    auto* previewColumn = new QVBoxLayout;
    previewColumn->setSpacing(10);
    m_preview = new ShortcutPreviewBox(this);
    m_preview->setObjectName(QStringLiteral("shortcutPreview"));
    previewColumn->addWidget(m_preview);
    m_message = SettingsKit::plainLabel(12, QFont::Medium, this);
    m_message->setObjectName(QStringLiteral("shortcutValidationMessage"));
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    QPalette red = m_message->palette();
    red.setColor(QPalette::WindowText, SettingsKit::warningRed());
    m_message->setPalette(red);
    previewColumn->addWidget(m_message);
    column->addLayout(previewColumn);

    auto* buttons = new QHBoxLayout;
    m_cancel = new PaddedPushButton(this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    m_confirm = new PaddedPushButton(this);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &ShortcutCaptureDialog::confirm);
}

void ShortcutCaptureDialog::retranslate() {
    setWindowTitle(localized("shortcut.listeningTitle"));
    setAccessibleName(localized("shortcut.listeningTitle"));
    m_title->setText(localized("shortcut.listeningTitle"));
    m_subtitle->setText(localized("shortcut.listeningSubtitle"));
    m_cancel->setText(localized("button.cancel"));
    m_cancel->setAccessibleName(m_cancel->text());
    m_confirm->setText(localized("button.confirm"));
    m_confirm->setAccessibleName(m_confirm->text());
}

void ShortcutCaptureDialog::render() {
    const auto& preview = m_machine.previewText();
    const auto messageKey = m_machine.validationMessageKey();
    m_preview->set(preview ? QString::fromStdString(*preview) : localized("shortcut.waiting"),
                   messageKey.has_value());
    m_message->setText(messageKey ? localized(*messageKey) : QString());
    m_message->setVisible(messageKey.has_value());
    m_confirm->setEnabled(m_machine.capturedShortcut().has_value());
}

QString ShortcutCaptureDialog::shownPreview() const {
    return m_preview->text();
}

QString ShortcutCaptureDialog::shownMessage() const {
    return m_message->isVisible() ? m_message->text() : QString();
}

void ShortcutCaptureDialog::beginCapture() {
    if (m_captureActive)
        return;
    m_captureActive = true;
    m_dictation.setShortcutCaptureHasKeyboard(isActiveWindow());
    m_dictation.beginShortcutCapture();
    qApp->installEventFilter(this);
}

void ShortcutCaptureDialog::endCapture() {
    if (!m_captureActive)
        return;
    m_captureActive = false;
    qApp->removeEventFilter(this);
    m_dictation.endShortcutCapture();
}

void ShortcutCaptureDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    beginCapture();
}

void ShortcutCaptureDialog::hideEvent(QHideEvent* event) {
    endCapture();
    QDialog::hideEvent(event);
}

// Consuming the event where it first arrives (the window) keeps it from every widget, so each
// key reaches the machine once.
bool ShortcutCaptureDialog::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (watched == this)
            m_dictation.setShortcutCaptureHasKeyboard(true);
        return QDialog::eventFilter(watched, event);
    case QEvent::WindowDeactivate:
        // Keys released while another window has the keyboard never come back here.
        if (watched == this) {
            m_dictation.setShortcutCaptureHasKeyboard(false);
            m_machine.focusLost();
            render();
        }
        return QDialog::eventFilter(watched, event);
    case QEvent::ShortcutOverride:
        // Accepting the override keeps every Qt shortcut from firing; the key press that follows
        // is consumed below.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        using Type = ShortcutCaptureMachine::KeyEvent::Type;
        const Type type = event->type() == QEvent::KeyPress ? Type::press : Type::release;
        // X reports auto-repeat as release and press pairs; only the presses count.
        if (type == Type::release && key->isAutoRepeat())
            return true;
        const auto outcome = m_machine.handle({type, key->nativeScanCode(), key->isAutoRepeat()});
        render();
        if (outcome == ShortcutCaptureMachine::Outcome::close)
            reject();
        return true;
    }
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void ShortcutCaptureDialog::confirm() {
    const std::optional<KeyboardShortcut> shortcut = m_machine.capturedShortcut();
    if (!shortcut)
        return;
    emit captured(*shortcut);
    accept();
}

} // namespace tavren
