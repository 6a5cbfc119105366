#include "ui/keyboard/shortcutconfigurationrow.h"

#include "app/settingsmodel.h"
#include "core/l10n.h"
#include "ui/keyboard/keyboardcontrolslogic.h"
#include "ui/keyboard/stylepickerdialog.h"
#include "ui/keyboard/translationlanguagepickerdialog.h"
#include "ui/settingskit.h"
#include "ui/surfacestyle.h"
#include "ui/symbolicons.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren {

namespace {

QString localized(std::string_view key) {
    return QString::fromStdString(L10n::localizedString(key));
}

// Menu titles are shown as typed: an "&" in a key name must not become a mnemonic.
QString menuText(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Only the current entry is checkable, so the menu draws its checkmark and nothing beside the
// others, and assistive technology reads it as checked.
void markChecked(QAction* action, bool checked) {
    if (!checked)
        return;
    action->setCheckable(true);
    action->setChecked(true);
}

constexpr int kActivationWidth = 165;
constexpr int kTriggerModeWidth = 175;
constexpr int kActionWidth = 235;

} // namespace

ShortcutConfigurationRow::ShortcutConfigurationRow(SettingsModel& settings,
                                                   std::string configurationId, int rowHeight,
                                                   QWidget* parent)
    : QWidget(parent), m_settings(settings), m_id(std::move(configurationId)) {
    build(rowHeight);
    refresh();
    connect(&m_settings, &SettingsModel::settingsChanged, this, &ShortcutConfigurationRow::refresh);
    connect(&m_settings, &SettingsModel::localizationRevisionChanged, this,
            &ShortcutConfigurationRow::refresh);
}

ShortcutConfigurationRow::~ShortcutConfigurationRow() = default;

void ShortcutConfigurationRow::build(int rowHeight) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* line = new QWidget(this);
    line->setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(SettingsKit::kRowInset, 0, SettingsKit::kRowInset, 0);
    layout->setSpacing(12);

    m_activation = new PullDownButton(Qt::ElideRight, kActivationWidth, line);
    m_activation->setObjectName(QStringLiteral("activationShortcutMenu"));
    m_activation->setFixedWidth(kActivationWidth);
    m_activationMenu = new QMenu(m_activation);
    m_activation->setMenu(m_activationMenu);
    layout->addWidget(m_activation);

    m_triggerMode = new PullDownButton(Qt::ElideRight, kTriggerModeWidth, line);
    m_triggerMode->setObjectName(QStringLiteral("triggerModeMenu"));
    m_triggerMode->setFixedWidth(kTriggerModeWidth);
    m_triggerModeMenu = new QMenu(m_triggerMode);
    m_triggerMode->setMenu(m_triggerModeMenu);
    layout->addWidget(m_triggerMode);
    layout->addStretch(1);

    // The action label: the sparkles of a text action right before the title, both at the end.
    auto* actionSlot = new QWidget(line);
    actionSlot->setFixedWidth(kActionWidth);
    auto* actionLayout = new QHBoxLayout(actionSlot);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(6);
    actionLayout->addStretch(1);
    m_actionSparkles = new SymbolView("sparkles", 11, actionSlot);
    m_actionSparkles->setTint(SymbolView::Tint::fixed, SurfaceStyle::accent(palette()));
    actionLayout->addWidget(m_actionSparkles);
    m_action = new PullDownButton(Qt::ElideMiddle, kActionWidth - 20, actionSlot);
    m_action->setObjectName(QStringLiteral("shortcutActionMenu"));
    m_actionMenu = new QMenu(m_action);
    m_action->setMenu(m_actionMenu);
    actionLayout->addWidget(m_action);
    layout->addWidget(actionSlot);

    // The slot keeps its room when the button is hidden, so a lone row's menus stay in place.
    auto* removeSlot = new QWidget(line);
    removeSlot->setFixedSize(22, 22);
    auto* remove = new QToolButton(removeSlot);
    remove->setObjectName(QStringLiteral("removeConfigurationButton"));
    remove->setAutoRaise(true);
    remove->setFixedSize(22, 22);
    remove->setIconSize(QSize(16, 16));
    remove->setIcon(SymbolIcons::tinted("minus.circle", QSize(16, 16), devicePixelRatioF(),
                                        SettingsKit::secondary(palette())));
    remove->setCursor(Qt::PointingHandCursor);
    m_remove = remove;
    layout->addWidget(removeSlot);
    column->addWidget(line);

    m_divider = new InsetDivider(this, SettingsKit::kRowInset);
    column->addWidget(m_divider);

    connect(m_remove, &QAbstractButton::clicked, this, [this] {
        // The id, not a copy of the configuration: the model decides with what it holds now.
        m_settings.removeShortcutConfiguration(m_id);
    });
}

std::optional<ShortcutConfiguration> ShortcutConfigurationRow::configuration() const {
    const auto& all = m_settings.settings().shortcutConfigurations;
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const ShortcutConfiguration& c) { return c.id == m_id; });
    if (it == all.end())
        return std::nullopt;
    return *it;
}

bool ShortcutConfigurationRow::showsDivider() const {
    return !m_divider->isHidden();
}

void ShortcutConfigurationRow::refresh() {
    const std::optional<ShortcutConfiguration> configuration = this->configuration();
    if (!configuration) {
        // Removed under us: nothing here may act on it any more.
        for (QMenu* menu : {m_activationMenu, m_triggerModeMenu, m_actionMenu}) {
            menu->close();
            menu->clear();
        }
        if (m_stylePicker)
            m_stylePicker->reject();
        if (m_languagePicker)
            m_languagePicker->reject();
        setEnabled(false);
        return;
    }
    const auto& all = m_settings.settings().shortcutConfigurations;

    m_activation->setShownText(
        QString::fromStdString(configuration->shortcut.localizedCompactDisplayName()));
    m_activation->setAccessibleName(localized("shortcut.activationShortcut"));
    m_activation->setAccessibleDescription(m_activation->shownText());
    m_activation->setToolTip(m_activation->shownText());
    m_triggerMode->setShownText(QString::fromStdString(title(configuration->triggerMode)));
    m_triggerMode->setAccessibleName(localized("shortcut.triggerMode"));
    m_triggerMode->setAccessibleDescription(m_triggerMode->shownText());
    m_action->setShownText(QString::fromStdString(configuration->action.menuTitle()));
    m_action->setAccessibleName(localized("shortcut.action"));
    m_action->setAccessibleDescription(m_action->shownText());
    m_action->setToolTip(m_action->shownText());
    m_actionSparkles->setVisible(configuration->action.kind() != ShortcutAction::Kind::dictate);

    const bool canRemove = rowCanRemove(all);
    m_remove->setVisible(canRemove);
    m_remove->setToolTip(localized("shortcut.removeConfiguration"));
    m_remove->setAccessibleName(m_remove->toolTip());
    m_divider->setVisible(rowShowsDivider(all, m_id));

    fillActivationMenu(*configuration, all);
    fillTriggerModeMenu(*configuration, all);
    fillActionMenu(*configuration);
}

void ShortcutConfigurationRow::fillActivationMenu(const ShortcutConfiguration& configuration,
                                                  const std::vector<ShortcutConfiguration>& all) {
    m_activationMenu->clear();
    for (const ActivationMenuItem& item : activationMenuItems(configuration, all)) {
        using Kind = ActivationMenuItem::Kind;
        switch (item.kind) {
        case Kind::divider:
            m_activationMenu->addSeparator();
            break;
        case Kind::preset: {
            QAction* action =
                m_activationMenu->addAction(menuText(item.shortcut->localizedCompactDisplayName()));
            action->setEnabled(item.isEnabled);
            markChecked(action, item.isChecked);
            const KeyboardShortcut shortcut = *item.shortcut;
            connect(action, &QAction::triggered, this, [this, shortcut] {
                if (this->configuration())
                    m_settings.updateShortcutConfiguration(m_id, shortcut);
            });
            break;
        }
        case Kind::custom: {
            // The shortcut it already has: choosing it keeps the configuration as it is.
            QAction* action =
                m_activationMenu->addAction(menuText(item.shortcut->localizedCompactDisplayName()));
            markChecked(action, true);
            break;
        }
        case Kind::recordShortcut: {
            QAction* action = m_activationMenu->addAction(localized("shortcut.recordShortcut"));
            action->setObjectName(QStringLiteral("recordShortcut"));
            connect(action, &QAction::triggered, this, [this] {
                if (this->configuration())
                    emit recordShortcutRequested(m_id);
            });
            break;
        }
        }
    }
}

void ShortcutConfigurationRow::fillTriggerModeMenu(const ShortcutConfiguration& configuration,
                                                   const std::vector<ShortcutConfiguration>& all) {
    m_triggerModeMenu->clear();
    for (const TriggerModeMenuItem& item : triggerModeMenuItems(configuration, all)) {
        QAction* action = m_triggerModeMenu->addAction(QString::fromStdString(title(item.mode)));
        action->setEnabled(item.isEnabled);
        markChecked(action, item.isChecked);
        const DictationTriggerMode mode = item.mode;
        connect(action, &QAction::triggered, this, [this, mode] {
            if (this->configuration())
                m_settings.updateShortcutConfigurationTriggerMode(m_id, mode);
        });
    }
}

void ShortcutConfigurationRow::fillActionMenu(const ShortcutConfiguration& configuration) {
    m_actionMenu->clear();
    for (const ActionMenuItem& item : actionMenuItems(configuration.action)) {
        using Kind = ActionMenuItem::Kind;
        if (item.kind == Kind::divider) {
            m_actionMenu->addSeparator();
            continue;
        }
        QAction* action = m_actionMenu->addAction(localized(item.titleKey));
        action->setObjectName(
            QString::fromLatin1(item.titleKey.data(), qsizetype(item.titleKey.size())));
        if (!item.symbol.empty())
            action->setIcon(SymbolIcons::icon(item.symbol));
        markChecked(action, item.isChecked);
        switch (item.kind) {
        case Kind::dictate:
            connect(action, &QAction::triggered, this,
                    [this] { assignAction(ShortcutAction::dictate()); });
            break;
        case Kind::translate:
            connect(action, &QAction::triggered, this,
                    &ShortcutConfigurationRow::presentLanguagePicker);
            break;
        case Kind::style:
            connect(action, &QAction::triggered, this,
                    &ShortcutConfigurationRow::presentStylePicker);
            break;
        case Kind::divider:
            break;
        }
    }
}

void ShortcutConfigurationRow::assignAction(const ShortcutAction& action) {
    AppSettings settings = m_settings.settings();
    auto& all = settings.shortcutConfigurations;
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const ShortcutConfiguration& c) { return c.id == m_id; });
    if (it == all.end())
        return;
    it->action = action;
    m_settings.setSettings(std::move(settings));
}

bool ShortcutConfigurationRow::pickerIsOpen() const {
    // A closed picker is deleted on the next turn of the event loop; until then it is not open.
    return (m_stylePicker && m_stylePicker->isVisible()) ||
           (m_languagePicker && m_languagePicker->isVisible());
}

void ShortcutConfigurationRow::presentStylePicker() {
    const std::optional<ShortcutConfiguration> configuration = this->configuration();
    if (!configuration || pickerIsOpen())
        return;
    m_stylePicker = new StylePickerDialog(configuration->action, this);
    m_stylePicker->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_stylePicker, &StylePickerDialog::chosen, this,
            &ShortcutConfigurationRow::assignAction);
    m_stylePicker->open();
}

void ShortcutConfigurationRow::presentLanguagePicker() {
    const std::optional<ShortcutConfiguration> configuration = this->configuration();
    if (!configuration || pickerIsOpen())
        return;
    m_languagePicker = new TranslationLanguagePickerDialog(configuration->action, this);
    m_languagePicker->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_languagePicker, &TranslationLanguagePickerDialog::chosen, this,
            &ShortcutConfigurationRow::assignAction);
    m_languagePicker->open();
}

} // namespace tavren
