#include "ui/keyboard/pickersupport.h"

#include "core/l10n.h"
#include "ui/paddedpushbutton.h"
#include "ui/settingskit.h"
#include "ui/surfacestyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace tavren::pickersupport {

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

QString localized(std::string_view key) {
    return QString::fromStdString(L10n::localizedString(key));
}

QString countText(std::string_view formatKey, int count) {
    const QLocale locale(QString::fromStdString(localeIdentifier(L10n::language())));
    return QString::fromStdString(
        L10n::formattedString(formatKey, {locale.toString(count).toStdString()}));
}

void addHeader(QVBoxLayout* column, std::string_view symbol, std::string_view titleKey,
               std::string_view subtitleKey, QWidget* parent) {
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    auto* icon = new SymbolView(symbol, 18, parent);
    icon->setTint(SymbolView::Tint::fixed, SurfaceStyle::accent(parent->palette()));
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
