#include "ui/keyboard/pickersupport.h"

#include "core/l10n.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/paddedpushbutton.h"
#include "ui/kit/popupappearance.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace tavren::pickersupport {

using ui::localized;

namespace {

class Surface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SurfaceStyle::paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12,
                            SurfaceStyle::card(AppSurfaceProminence::strong, palette(),
                                               SurfaceStyle::isDark(palette())));
    }
};

} // namespace

QString countText(std::string_view formatKey, int count) {
    const QLocale locale(QString::fromStdString(localeIdentifier(L10n::language())));
    return QString::fromStdString(
        L10n::formattedString(formatKey, {locale.toString(count).toStdString()}));
}

namespace {

// The symbol and title line and the subtitle below it, added to `column`.
void addHeader(QVBoxLayout* column, std::string_view symbol, std::string_view titleKey,
               std::string_view subtitleKey, QWidget* parent) {
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    auto* icon = new SymbolView(symbol, 18, parent);
    icon->setTint(SymbolView::Tint::accent);
    line->addWidget(icon);
    auto* title = SettingsKit::plainLabel(18, QFont::Bold, parent);
    title->setText(localized(titleKey));
    line->addWidget(title);
    line->addStretch(1);
    header->addLayout(line);
    auto* subtitle = SettingsKit::plainLabel(12, QFont::Medium, parent);
    subtitle->setText(localized(subtitleKey));
    subtitle->setWordWrap(true);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(subtitle);
    column->addLayout(header);
}

} // namespace

QVBoxLayout* setUpDialog(QDialog* dialog, std::string_view symbol, std::string_view titleKey,
                         std::string_view subtitleKey) {
    dialog->setModal(true);
    // A dialog is its own window: it takes the page's appearance.
    ui::followOwnerAppearance(dialog);
    dialog->setFixedWidth(540);
    dialog->setWindowTitle(localized(titleKey));
    dialog->setAccessibleName(dialog->windowTitle());
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    addHeader(column, symbol, titleKey, subtitleKey, dialog);
    return column;
}

QWidget* listSurface(int height, QWidget* parent) {
    auto* surface = new Surface(parent);
    surface->setFixedHeight(height);
    return surface;
}

QScrollArea* rowsScrollArea(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    // The list takes the focus: a screen reader names it by the dialog's title.
    scroll->setAccessibleName(parent->window()->windowTitle());
    return scroll;
}

void addFooter(QVBoxLayout* column, QLabel*& count, QPushButton*& cancel, QDialog* dialog) {
    auto* footer = new QHBoxLayout;
    count = SettingsKit::plainLabel(11, QFont::Medium, dialog);
    count->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(count);
    footer->addStretch(1);
    cancel = new PaddedPushButton(localized("button.cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancel->text());
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    footer->addWidget(cancel);
    column->addLayout(footer);
}

} // namespace tavren::pickersupport
