#pragma once

#include "core/settingsenums.h"
#include "ui/models/dictationmodelslogic.h"

#include <QWidget>

#include <functional>
#include <map>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavren {

class ModelLibrary;
class PageHeader;
class SelectableWrappedText;
class SettingsModel;
class SettingsScrollView;
class SettingsSectionBlock;
class SymbolView;
class TruncatingLabel;

// What the Dictation models page needs besides its models.
struct DictationModelsPageEnvironment {
    // Asks before deleting; none: a warning dialog, modal to the application.
    ModelDeleteAsker askDeletion;
};

// The rounded tile with a model's symbol: filled with the accent colour when selected.
class DictationModelIcon final : public QWidget {
public:
    DictationModelIcon(DictationModelKind kind, QWidget* parent = nullptr);
    void setKind(DictationModelKind kind);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DictationModelKind m_kind;
    bool m_selected = false;
};

// One model: icon, title with the "current" badge, description, detail and the trailing
// controls of its state.
class DictationModelRow final : public QWidget {
    Q_OBJECT

public:
    DictationModelRow(DictationModelKind kind, bool showDivider, QWidget* parent = nullptr);
    DictationModelKind kind() const { return m_kind; }
    // `condition` and `inDataFolder` (the installed copy is the user's, not Tavren's own) word
    // the description and the detail line.
    void setState(bool isSelected, const DictationModelRowControls& controls,
                  ModelFileCondition condition = ModelFileCondition::usable,
                  bool inDataFolder = false);
    void retranslate();
    const DictationModelRowControls& controls() const { return m_controls; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* openFolderButton() const { return m_openFolder; }
    SelectableWrappedText* manualInstallText() const { return m_manualText; }
    QLabel* subtitleText() const { return m_subtitle; }
    QLabel* detailText() const { return m_detail; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* currentBadge() const { return m_badge; }
    QString messageText() const;

signals:
    void useRequested(DictationModelKind kind);
    void downloadRequested(DictationModelKind kind);
    void cancelRequested(DictationModelKind kind);
    void deleteRequested(DictationModelKind kind);
    void openFolderRequested(DictationModelKind kind);

private:
    void updateTexts();

    DictationModelKind m_kind;
    DictationModelRowControls m_controls;
    bool m_selected = false;
    ModelFileCondition m_condition = ModelFileCondition::usable;
    bool m_inDataFolder = false;
    DictationModelIcon* m_icon;
    QLabel* m_title;
    QLabel* m_badge;
    QLabel* m_subtitle;
    QLabel* m_detail;
    QWidget* m_progressBox;
    QProgressBar* m_progress;
    TruncatingLabel* m_progressMessage;
    QPushButton* m_cancel;
    QWidget* m_failureBox;
    TruncatingLabel* m_failureMessage;
    QPushButton* m_retry;
    QWidget* m_buttonBox;
    QPushButton* m_action;
    QPushButton* m_delete;
    QWidget* m_manualBox;
    SelectableWrappedText* m_manualText;
    QPushButton* m_openFolder;
};

// The Dictation models page: the current model and the two models with their download, use and
// delete controls. It keeps no state: every value comes from the models, every change goes to
// them, and a download runs in the model library whether the page shows or not. Main thread.
class DictationModelsPage final : public QWidget {
    Q_OBJECT

public:
    DictationModelsPage(ModelLibrary& models, SettingsModel& settings,
                        DictationModelsPageEnvironment environment, QWidget* parent = nullptr);
    ~DictationModelsPage() override;

    SettingsScrollView* scrollView() const { return m_scroll; }
    DictationModelRow* row(DictationModelKind kind) const;
    QLabel* currentTitle() const { return m_currentTitle; }
    QLabel* currentStatus() const { return m_currentStatusText; }
    // Asks and deletes on confirmation (the Delete button).
    void requestDeletion(DictationModelKind kind);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void render();
    void retranslate();

    ModelLibrary& m_models;
    SettingsModel& m_settings;
    DictationModelsPageEnvironment m_environment;

    SettingsScrollView* m_scroll = nullptr;
    PageHeader* m_header = nullptr;
    DictationModelIcon* m_currentIcon = nullptr;
    QLabel* m_currentCaption = nullptr;
    QLabel* m_currentTitle = nullptr;
    QLabel* m_currentSubtitle = nullptr;
    SymbolView* m_currentStatusSymbol = nullptr;
    QLabel* m_currentStatusText = nullptr;
    SettingsSectionBlock* m_available = nullptr;
    std::map<DictationModelKind, DictationModelRow*> m_rows;
    bool m_watching = false;
};

} // namespace tavren
