#pragma once

#include "core/shortcutconfiguration.h"
#include "ui/keyboard/stylepickerdialog.h"
#include "ui/keyboard/translationlanguagepickerdialog.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QAbstractButton;
class QAction;
class QMenu;

namespace tavren {

class InsetDivider;
class PullDownButton;
class SettingsModel;
class SymbolView;

// The one row of a shortcut configuration (the Keyboard controls page and the onboarding's try
// step): its activation shortcut, trigger mode and action menus and its remove button.
//
// Contract:
// - The row is bound to a configuration id, not to a copy: it re-reads the configuration from
//   the settings model whenever the settings or the interface language change, also while one
//   of its menus or pickers is open (open menus are rebuilt in place).
// - Every choice is handed to the settings model for the configuration of that id at the moment
//   of the choice; when the configuration is gone the choice does nothing and the row disables
//   itself (its owner removes it).
// - Choosing "record a shortcut" emits recordShortcutRequested; presenting the capture dialog
//   and storing its result is the owner's job.
// Main thread.
class ShortcutConfigurationRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPageRowHeight = 48;

    ShortcutConfigurationRow(SettingsModel& settings, std::string configurationId, int rowHeight,
                             QWidget* parent = nullptr);
    ~ShortcutConfigurationRow() override;

    const std::string& configurationId() const { return m_id; }
    // The configuration as the model holds it now; nothing once it was removed.
    std::optional<ShortcutConfiguration> configuration() const;

    PullDownButton* activationButton() const { return m_activation; }
    PullDownButton* triggerModeButton() const { return m_triggerMode; }
    PullDownButton* actionButton() const { return m_action; }
    QMenu* activationMenu() const { return m_activationMenu; }
    QMenu* triggerModeMenu() const { return m_triggerModeMenu; }
    QMenu* actionMenu() const { return m_actionMenu; }
    QAbstractButton* removeButton() const { return m_remove; }
    // Whether the action menu and the remove button sit on a second line (a narrow row).
    bool isWrapped() const;
    bool showsDivider() const;
    StylePickerDialog* stylePicker() const { return m_stylePicker; }
    TranslationLanguagePickerDialog* languagePicker() const { return m_languagePicker; }

    // Opens the pickers as the action menu's entries do.
    void presentStylePicker();
    void presentLanguagePicker();

signals:
    void recordShortcutRequested(const std::string& configurationId);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build(int rowHeight);
    void tintRemoveButton();
    void refresh();
    void buildMenus();
    void updateActivationMenu(const ShortcutConfiguration& configuration,
                              const std::vector<ShortcutConfiguration>& all);
    void updateTriggerModeMenu(const ShortcutConfiguration& configuration,
                               const std::vector<ShortcutConfiguration>& all);
    void updateActionMenu(const ShortcutConfiguration& configuration);
    void assignAction(const ShortcutAction& action);
    bool pickerIsOpen() const;

    SettingsModel& m_settings;
    const std::string m_id;

    QWidget* m_line = nullptr;
    QWidget* m_wrapLine = nullptr;
    QWidget* m_tail = nullptr;
    int m_singleLineWidth = 0;
    PullDownButton* m_activation = nullptr;
    PullDownButton* m_triggerMode = nullptr;
    PullDownButton* m_action = nullptr;
    SymbolView* m_actionSparkles = nullptr;
    QMenu* m_activationMenu = nullptr;
    QMenu* m_triggerModeMenu = nullptr;
    QMenu* m_actionMenu = nullptr;
    // The entries are made once and updated in place: deleting actions that assistive
    // technology may still hold crashed its bridge.
    std::vector<QAction*> m_presetActions;
    QAction* m_customSeparator = nullptr;
    QAction* m_customAction = nullptr;
    QAction* m_recordAction = nullptr;
    std::vector<QAction*> m_modeActions;
    // One per entry of actionMenuItems(), in its order; null for a divider.
    std::vector<QAction*> m_actionMenuActions;
    QAbstractButton* m_remove = nullptr;
    InsetDivider* m_divider = nullptr;
    QPointer<StylePickerDialog> m_stylePicker;
    QPointer<TranslationLanguagePickerDialog> m_languagePicker;
};

} // namespace tavren
