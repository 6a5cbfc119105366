#include "ui/general/generalsettingsrows.h"

#include "core/l10n.h"
#include "ui/general/permissionrows.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/paddedpushbutton.h"
#include "ui/kit/settingsswitch.h"
#include "ui/kit/symbolicons.h"

#include <QHBoxLayout>
#include <QMenu>

namespace tavren {

using ui::localized;

QColor permissionStatusColor(PermissionStatusColor color) {
    switch (color) {
    case PermissionStatusColor::green:
        return SettingsKit::successGreen();
    case PermissionStatusColor::orange:
        break;
    }
    return SettingsKit::attentionOrange();
}

// --- MicrophoneSettingsRow --------------------------------------------------------------------

MicrophoneSettingsRow::MicrophoneSettingsRow(QWidget* parent) : SettingsRow("mic", parent) {
    m_button = new PullDownButton(Qt::ElideMiddle, kMaximumLabelWidth, line());
    m_menu = new QMenu(m_button);
    m_menu->setObjectName(QStringLiteral("microphoneMenu"));
    m_button->setMenu(m_menu);
    addTrailing(m_button);
}

void MicrophoneSettingsRow::setMenu(const MicrophoneMenu& menu) {
    m_button->setShownText(QString::fromStdString(menu.label));
    m_button->setAccessibleDescription(QString::fromStdString(menu.label));
    m_menu->clear();
    for (const MicrophoneMenuItem& item : menu.items) {
        if (item.kind == MicrophoneMenuItem::Kind::divider) {
            m_menu->addSeparator();
            continue;
        }
        // Device names are outside text: QMenu shows action texts as plain text, but "&" would
        // still become a mnemonic.
        QString title = QString::fromStdString(item.title);
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = m_menu->addAction(title);
        action->setEnabled(item.isEnabled);
        if (item.isChecked)
            action->setIcon(SymbolIcons::icon("checkmark"));
        if (item.kind == MicrophoneMenuItem::Kind::noDevices)
            continue;
        const std::optional<std::string> id = item.deviceId;
        connect(action, &QAction::triggered, this, [this, id] { emit chosen(id); });
    }
}

void MicrophoneSettingsRow::titleChanged(const QString& title) {
    m_button->setAccessibleName(title);
}

// --- SoundEffectSettingsRow -------------------------------------------------------------------

SoundEffectSettingsRow::SoundEffectSettingsRow(QWidget* parent)
    : SettingsRow("music.note", parent) {
    m_button = new PullDownButton(Qt::ElideRight, 200, line());
    m_button->setInsetSurface(true);
    m_menu = new QMenu(m_button);
    m_menu->setObjectName(QStringLiteral("soundEffectMenu"));
    m_button->setMenu(m_menu);
    addTrailing(m_button);
    m_switch = new SettingsSwitch(line());
    addTrailing(m_switch);
    // Toggled, not clicked: assistive technology turns a switch with toggle().
    connect(m_switch, &QAbstractButton::toggled, this, &SoundEffectSettingsRow::switched);
    rebuildMenu();
}

void SoundEffectSettingsRow::setState(bool playSoundEffects, SoundEffectChoice choice) {
    {
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(playSoundEffects);
    }
    m_button->setVisible(playSoundEffects);
    if (m_choice != choice) {
        m_choice = choice;
        rebuildMenu();
    }
}

void SoundEffectSettingsRow::retranslate() {
    rebuildMenu();
}

void SoundEffectSettingsRow::rebuildMenu() {
    m_button->setShownText(QString::fromStdString(tavren::title(m_choice)));
    m_button->setAccessibleDescription(m_button->shownText());
    m_menu->clear();
    for (SoundEffectChoice choice : allSoundEffectChoices()) {
        QAction* action = m_menu->addAction(QString::fromStdString(tavren::title(choice)));
        if (choice == m_choice)
            action->setIcon(SymbolIcons::icon("checkmark"));
        connect(action, &QAction::triggered, this, [this, choice] { emit chosen(choice); });
    }
}

void SoundEffectSettingsRow::titleChanged(const QString& title) {
    m_switch->setAccessibleName(title);
    m_button->setAccessibleName(title);
}

// --- PermissionSettingsRow --------------------------------------------------------------------

PermissionSettingsRow::PermissionSettingsRow(PermissionKind kind, QWidget* parent)
    : SettingsRow(permissionKindLook(kind).symbol, parent), m_kind(kind) {
    m_statusSymbol = new SymbolView("circle.dotted", 12, line());
    m_statusSymbol->setFixedWidth(16);
    addTrailing(m_statusSymbol);
    m_button = new PaddedPushButton(line());
    m_button->setAutoDefault(false);
    m_button->setFont(SettingsKit::font(11, QFont::Normal));
    addTrailing(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] { emit pressed(m_kind, m_status); });
    setStatus(PermissionStatus::unknown);
    retranslate();
}

void PermissionSettingsRow::setStatus(PermissionStatus status) {
    m_status = status;
    const PermissionStatusLook look = permissionStatusLook(status);
    m_statusSymbol->setSymbol(look.symbol);
    m_statusSymbol->setTint(SymbolView::Tint::fixed, permissionStatusColor(look.color));
    m_button->setText(localized(look.buttonTitleKey));
    m_statusSymbol->setAccessibleName(QString::fromStdString(tavren::title(status)));
    retranslate();
}

void PermissionSettingsRow::retranslate() {
    const QString kindTitle = localized(permissionKindLook(m_kind).titleKey);
    setTitle(kindTitle);
    m_button->setText(localized(permissionStatusLook(m_status).buttonTitleKey));
    // The button's own text, and the permission and its status to tell the rows apart.
    m_button->setAccessibleName(m_button->text());
    m_button->setAccessibleDescription(kindTitle + QStringLiteral(": ") +
                                       QString::fromStdString(tavren::title(m_status)));
}

// --- PermissionsWarningRow --------------------------------------------------------------------

PermissionsWarningRow::PermissionsWarningRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(SettingsKit::kRowInset, 12, SettingsKit::kRowInset, 12);
    row->setSpacing(SettingsKit::kRowSpacing);
    auto* symbol = new SymbolView("exclamationmark.triangle.fill", 15, this);
    symbol->setTint(SymbolView::Tint::fixed, SettingsKit::warningRed());
    symbol->setFixedSize(SettingsKit::kIconColumn, 18);
    row->addWidget(symbol, 0, Qt::AlignTop);
    m_text = SettingsKit::plainLabel(13, QFont::DemiBold, this);
    m_text->setWordWrap(true);
    QPalette colors = m_text->palette();
    colors.setColor(QPalette::WindowText, SettingsKit::warningRed());
    m_text->setPalette(colors);
    row->addWidget(m_text, 1, Qt::AlignTop);
    retranslate();
}

void PermissionsWarningRow::retranslate() {
    m_text->setText(localized("permissions.warning"));
}

} // namespace tavren
