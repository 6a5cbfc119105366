#include "ui/keyboard/shortcutconfigurationrow.h"

#include "app/settings/settingsmodel.h"
#include "core/l10n.h"
#include "ui/keyboard/keyboardcontrolslogic.h"
#include "ui/keyboard/stylepickerdialog.h"
#include "ui/keyboard/translationlanguagepickerdialog.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"
#include "ui/kit/symbolicons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren {

using ui::localized;

namespace {

// Menu titles are shown as typed: an "&" in a key name must not become a mnemonic.
QString menuText(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Only the current entry is checkable, so the menu draws its checkmark and nothing beside the
// others, and assistive technology reads it as checked.
void markChecked(QAction* action, bool checked) {
    action->setCheckable(checked);
    action->setChecked(checked);
}

// A shortcut entry's title; one this desktop can never detect says so.
QString activationEntryText(const ActivationMenuItem& item) {
    const std::string name = item.shortcut ? item.shortcut->localizedCompactDisplayName() : "";
    if (!item.isUnavailable)
        return menuText(name);
    return menuText(L10n::formattedString("shortcut.undetectableFormat", {name}));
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
    buildMenus();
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
    m_activation->setMinimumTextScale(0.7);
    m_activationMenu = new QMenu(m_activation);
    // An unavailable entry explains itself on hover too.
    m_activationMenu->setToolTipsVisible(true);
    m_activation->setMenu(m_activationMenu);
    layout->addWidget(m_activation);

    m_triggerMode = new PullDownButton(Qt::ElideRight, kTriggerModeWidth, line);
    m_triggerMode->setObjectName(QStringLiteral("triggerModeMenu"));
    m_triggerMode->setFixedWidth(kTriggerModeWidth);
    m_triggerMode->setMinimumTextScale(0.7);
    m_triggerModeMenu = new QMenu(m_triggerMode);
    m_triggerMode->setMenu(m_triggerModeMenu);
    layout->addWidget(m_triggerMode);
    layout->addStretch(1);

    // The action menu and the remove button: at the end of the line while the row is wide
    // enough, else on a line of their own below.
    m_tail = new QWidget(line);
    auto* tailLayout = new QHBoxLayout(m_tail);
    tailLayout->setContentsMargins(0, 0, 0, 0);
    tailLayout->setSpacing(12);

    // The action label: the sparkles of a text action right before the title, both at the end.
    auto* actionSlot = new QWidget(m_tail);
    actionSlot->setFixedWidth(kActionWidth);
    auto* actionLayout = new QHBoxLayout(actionSlot);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(6);
    actionLayout->addStretch(1);
    m_actionSparkles = new SymbolView("sparkles", 11, actionSlot);
    m_actionSparkles->setTint(SymbolView::Tint::accent);
    actionLayout->addWidget(m_actionSparkles);
    m_action = new PullDownButton(Qt::ElideMiddle, kActionWidth - 20, actionSlot);
    m_action->setObjectName(QStringLiteral("shortcutActionMenu"));
    m_action->setMinimumTextScale(0.75);
    m_actionMenu = new QMenu(m_action);
    m_action->setMenu(m_actionMenu);
    actionLayout->addWidget(m_action);
    tailLayout->addWidget(actionSlot);

    // The slot keeps its room when the button is hidden, so a lone row's menus stay in place.
    auto* removeSlot = new QWidget(m_tail);
    removeSlot->setFixedSize(22, 22);
    auto* remove = new QToolButton(removeSlot);
    remove->setObjectName(QStringLiteral("removeConfigurationButton"));
    remove->setAutoRaise(true);
    remove->setFixedSize(22, 22);
    remove->setIconSize(QSize(16, 16));
    remove->setCursor(Qt::PointingHandCursor);
    m_remove = remove;
    tintRemoveButton();
    tailLayout->addWidget(removeSlot);
    layout->addWidget(m_tail);
    column->addWidget(line);
    m_line = line;

    m_wrapLine = new QWidget(this);
    m_wrapLine->setFixedHeight(rowHeight);
    auto* wrapLayout = new QHBoxLayout(m_wrapLine);
    wrapLayout->setContentsMargins(SettingsKit::kRowInset, 0, SettingsKit::kRowInset, 0);
    wrapLayout->addStretch(1);
    m_wrapLine->hide();
    column->addWidget(m_wrapLine);

    // The row asks only for the room of its wrapped form; it wraps below the width of one line.
    m_singleLineWidth = layout->minimumSize().width();
    const int inset = 2 * SettingsKit::kRowInset;
    line->setMinimumWidth(std::max(inset + kActivationWidth + layout->spacing() + kTriggerModeWidth,
                                   inset + m_tail->minimumSizeHint().width()));

    m_divider = new InsetDivider(this, SettingsKit::kRowInset);
    column->addWidget(m_divider);

    connect(m_remove, &QAbstractButton::clicked, this, [this] {
        // The id, not a copy of the configuration: the model decides with what it holds now.
        m_settings.removeShortcutConfiguration(m_id);
    });
}

void ShortcutConfigurationRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wrapped = width() < m_singleLineWidth;
    if (wrapped == isWrapped())
        return;
    auto* from = static_cast<QHBoxLayout*>((wrapped ? m_line : m_wrapLine)->layout());
    auto* to = static_cast<QHBoxLayout*>((wrapped ? m_wrapLine : m_line)->layout());
    from->removeWidget(m_tail);
    m_tail->setParent(wrapped ? m_wrapLine : m_line);
    to->addWidget(m_tail);
    m_tail->show();
    m_wrapLine->setVisible(wrapped);
}

bool ShortcutConfigurationRow::isWrapped() const {
    return m_tail->parentWidget() == m_wrapLine;
}

void ShortcutConfigurationRow::tintRemoveButton() {
    m_remove->setIcon(SymbolIcons::tinted("minus.circle", QSize(16, 16), devicePixelRatioF(),
                                          SettingsKit::secondary(palette())));
}

void ShortcutConfigurationRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon is a picture in the old colours: a change of appearance draws it anew.
    if (event->type() == QEvent::PaletteChange && m_remove)
        tintRemoveButton();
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
            for (QAction* action : menu->actions())
                action->setEnabled(false);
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

    updateActivationMenu(*configuration, all);
    updateTriggerModeMenu(*configuration, all);
    updateActionMenu(*configuration);
}

void ShortcutConfigurationRow::buildMenus() {
    for (const KeyboardShortcutPreset& preset : KeyboardShortcutPreset::all()) {
        QAction* action = m_activationMenu->addAction(QString());
        const KeyboardShortcut shortcut = preset.shortcut;
        connect(action, &QAction::triggered, this, [this, shortcut] {
            if (this->configuration())
                m_settings.updateShortcutConfiguration(m_id, shortcut);
        });
        m_presetActions.push_back(action);
    }
    // A recorded shortcut: the one it already has, so choosing it keeps the configuration.
    m_customSeparator = m_activationMenu->addSeparator();
    m_customAction = m_activationMenu->addAction(QString());
    m_activationMenu->addSeparator();
    m_recordAction = m_activationMenu->addAction(QString());
    m_recordAction->setObjectName(QStringLiteral("recordShortcut"));
    connect(m_recordAction, &QAction::triggered, this, [this] {
        if (this->configuration())
            emit recordShortcutRequested(m_id);
    });

    for (DictationTriggerMode mode : allDictationTriggerModes()) {
        QAction* action = m_triggerModeMenu->addAction(QString());
        connect(action, &QAction::triggered, this, [this, mode] {
            if (this->configuration())
                m_settings.updateShortcutConfigurationTriggerMode(m_id, mode);
        });
        m_modeActions.push_back(action);
    }

    // The entries and their order come from the action list; each kind says what choosing it
    // does, so a new kind cannot be left out of the menu without the compiler saying so.
    for (const ActionMenuItem& item : actionMenuItems(ShortcutAction::dictate())) {
        using Kind = ActionMenuItem::Kind;
        if (item.kind == Kind::divider) {
            m_actionMenu->addSeparator();
            m_actionMenuActions.push_back(nullptr);
            continue;
        }
        QAction* action = item.symbol.empty()
                              ? m_actionMenu->addAction(QString())
                              : m_actionMenu->addAction(SymbolIcons::icon(item.symbol), QString());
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
        m_actionMenuActions.push_back(action);
    }
}

void ShortcutConfigurationRow::updateActivationMenu(const ShortcutConfiguration& configuration,
                                                    const std::vector<ShortcutConfiguration>& all) {
    std::size_t preset = 0;
    for (const ActivationMenuItem& item : activationMenuItems(configuration, all)) {
        using Kind = ActivationMenuItem::Kind;
        if (item.kind == Kind::preset && preset < m_presetActions.size()) {
            QAction* action = m_presetActions[preset++];
            action->setText(activationEntryText(item));
            action->setToolTip(item.isUnavailable ? action->text() : QString());
            action->setEnabled(item.isEnabled);
            markChecked(action, item.isChecked);
        }
        if (item.kind == Kind::custom) {
            m_customAction->setText(activationEntryText(item));
            m_customAction->setToolTip(item.isUnavailable ? m_customAction->text() : QString());
        }
    }
    const bool recorded = std::none_of(
        KeyboardShortcutPreset::all().begin(), KeyboardShortcutPreset::all().end(),
        [&](const KeyboardShortcutPreset& p) { return p.shortcut == configuration.shortcut; });
    m_customSeparator->setVisible(recorded);
    m_customAction->setVisible(recorded);
    m_customAction->setEnabled(true);
    markChecked(m_customAction, true);
    m_recordAction->setEnabled(true);
    m_recordAction->setText(localized("shortcut.recordShortcut"));
}

void ShortcutConfigurationRow::updateTriggerModeMenu(
    const ShortcutConfiguration& configuration, const std::vector<ShortcutConfiguration>& all) {
    const auto items = triggerModeMenuItems(configuration, all);
    for (std::size_t i = 0; i < items.size() && i < m_modeActions.size(); ++i) {
        m_modeActions[i]->setText(QString::fromStdString(title(items[i].mode)));
        m_modeActions[i]->setEnabled(items[i].isEnabled);
        markChecked(m_modeActions[i], items[i].isChecked);
    }
}

void ShortcutConfigurationRow::updateActionMenu(const ShortcutConfiguration& configuration) {
    const std::vector<ActionMenuItem> items = actionMenuItems(configuration.action);
    for (std::size_t i = 0; i < items.size() && i < m_actionMenuActions.size(); ++i) {
        QAction* action = m_actionMenuActions[i];
        if (!action)
            continue;
        action->setText(localized(items[i].titleKey));
        action->setEnabled(true);
        markChecked(action, items[i].isChecked);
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
    const auto isOpen = [](const QWidget* picker) { return picker && picker->isVisible(); };
    return isOpen(m_stylePicker.data()) || isOpen(m_languagePicker.data());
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
