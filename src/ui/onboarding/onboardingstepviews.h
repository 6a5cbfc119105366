#pragma once

#include "core/permission.h"
#include "core/shortcutconfiguration.h"
#include "ui/onboarding/onboardingsteplogic.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The page bodies of the onboarding steps. Each shows what it is given and reports presses; the
// flow's view decides what a press does.

namespace tavren {

class OnboardingCard;
class OnboardingHeroIcon;
class OnboardingInstructionCard;
class OnboardingPill;
class PlaceholderTextEditor;
class SettingsModel;
class ShortcutConfigurationRow;
class TruncatingLabel;

class OnboardingPermissionStepView final : public QWidget {
    Q_OBJECT

public:
    OnboardingPermissionStepView(PermissionKind kind, QWidget* parent = nullptr);
    void show(const OnboardingPermissionPage& page);
    PermissionKind kind() const { return m_kind; }
    QPushButton* permissionButton() const { return m_permission; }
    QPushButton* restartButton() const { return m_restart; }

signals:
    void permissionPressed();
    void restartPressed();

private:
    PermissionKind m_kind;
    OnboardingHeroIcon* m_hero;
    QLabel* m_title;
    QLabel* m_subtitle;
    OnboardingPill* m_allowed;
    OnboardingInstructionCard* m_instructions;
    QPushButton* m_permission;
    QPushButton* m_restart;
    QLabel* m_status;
    OnboardingCard* m_help;
    QString m_helpShown;
};

class OnboardingModelStepView final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingModelStepView(QWidget* parent = nullptr);
    // `noteKey`: the note under the row (`onboardingModelNoteKey`).
    void show(const OnboardingModelRow& row, std::string_view noteKey = "onboarding.model.note");
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* downloadButton() const { return m_download; }
    QLabel* note() const { return m_note; }

signals:
    void retryPressed();
    void cancelPressed();

private:
    QWidget* m_ready;
    QWidget* m_progress;
    QProgressBar* m_bar;
    TruncatingLabel* m_progressText;
    QPushButton* m_cancel;
    QWidget* m_failed;
    TruncatingLabel* m_failure;
    QPushButton* m_retry;
    QPushButton* m_download;
    QLabel* m_note;
};

class OnboardingModelBanner final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingModelBanner(QWidget* parent = nullptr);
    void show(const OnboardingBanner& banner);
    QPushButton* button() const { return m_button; }

signals:
    void downloadPressed();

private:
    OnboardingHeroIcon* m_icon;
    QLabel* m_title;
    QLabel* m_message;
    QPushButton* m_button;
    QWidget* m_progress;
    TruncatingLabel* m_progressText;
    QProgressBar* m_bar;
    OnboardingPill* m_current;
};

class OnboardingTryStepView final : public QWidget {
    Q_OBJECT

public:
    // The rows are the Keyboard controls page's, bound to the settings by configuration id.
    explicit OnboardingTryStepView(SettingsModel& settings, QWidget* parent = nullptr);
    OnboardingModelBanner* banner() const { return m_banner; }
    PlaceholderTextEditor* testField() const { return m_field; }
    // Rows follow the configurations' order; each row keeps itself up to date.
    void setConfigurations(const std::vector<ShortcutConfiguration>& configurations, bool canAdd);
    const std::vector<ShortcutConfigurationRow*>& rows() const { return m_rowWidgets; }
    void setText(const QString& text);

signals:
    void recordPressed(const std::string& id);
    void addPressed();
    void textEdited(const QString& text);

private:
    OnboardingModelBanner* m_banner;
    QPushButton* m_add;
    OnboardingCard* m_rowsCard;
    QVBoxLayout* m_rows;
    PlaceholderTextEditor* m_field;
    SettingsModel& m_settings;
    std::vector<std::string> m_shownIds;
    std::vector<ShortcutConfigurationRow*> m_rowWidgets;
};

} // namespace tavren
