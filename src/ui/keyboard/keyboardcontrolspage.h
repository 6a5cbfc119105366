#pragma once

#include "ui/keyboard/shortcutcapturedialog.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tavren {

class DictationControl;
class PageHeader;
class PlaceholderTextEditor;
class RoundedSettingsCard;
class SettingsModel;
class SettingsScrollView;
class SettingsToggleRow;
class ShortcutConfigurationRow;
class SymbolView;

// The Keyboard controls page: the selected-text tip, one row per shortcut configuration with add
// and remove, the Escape switch and a field to try the keys in. It keeps no copy of the
// configurations: rows are kept by configuration id, updated in place on every settings change,
// and every change goes to the settings model. Main thread.
class KeyboardControlsPage final : public QWidget {
    Q_OBJECT

public:
    KeyboardControlsPage(SettingsModel& settings, DictationControl& dictation,
                         QWidget* parent = nullptr);
    ~KeyboardControlsPage() override;

    // The rows in list order.
    std::vector<ShortcutConfigurationRow*> rows() const;
    QAbstractButton* addButton() const { return m_add; }
    RoundedSettingsCard* rowsCard() const { return m_rowsCard; }
    SettingsToggleRow* escapeRow() const { return m_escape; }
    PlaceholderTextEditor* tryEditor() const { return m_tryEditor; }
    SettingsScrollView* scrollView() const { return m_scroll; }
    // The capture dialog while it is open, and the configuration it records for.
    ShortcutCaptureDialog* captureDialog() const { return m_captureDialog; }
    const std::optional<std::string>& recorderTarget() const { return m_recorderTarget; }

    // Opens the capture dialog for a configuration (a row's "record a shortcut").
    void recordShortcut(const std::string& configurationId);

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void tintAddButton();
    void retranslate();
    void showSettings();
    void syncRows();

    SettingsModel& m_settings;
    DictationControl& m_dictation;

    SettingsScrollView* m_scroll = nullptr;
    PageHeader* m_header = nullptr;
    QLabel* m_tipTitle = nullptr;
    QLabel* m_tipMessage = nullptr;
    QLabel* m_activationTitle = nullptr;
    QAbstractButton* m_add = nullptr;
    RoundedSettingsCard* m_rowsCard = nullptr;
    std::map<std::string, ShortcutConfigurationRow*> m_rows;
    std::vector<std::string> m_order;
    QLabel* m_description = nullptr;
    SettingsToggleRow* m_escape = nullptr;
    QLabel* m_tryTitle = nullptr;
    QLabel* m_hint = nullptr;
    PlaceholderTextEditor* m_tryEditor = nullptr;
    QPointer<ShortcutCaptureDialog> m_captureDialog;
    std::optional<std::string> m_recorderTarget;
};

} // namespace tavren
