#pragma once

#include "core/appbuild.h"

#include <QDialog>

#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tavren {

class DefaultsStore;
class RoundedSettingsCard;
class SettingsModel;
class SettingsSwitch;

// The developer dialog that overrides the feature flags of this installation or returns them to
// their defaults. It shows the stored overrides and calls the settings model; Escape and the
// close button close it.
class FeatureFlagsDialog final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 560;

    FeatureFlagsDialog(SettingsModel& settings, const DefaultsStore& defaults,
                       QWidget* parent = nullptr);

    // One flag's controls, for tests and assistive technology.
    struct FlagControls {
        AppFeatureFlag flag;
        SettingsSwitch* toggle = nullptr;
        QAbstractButton* reset = nullptr;
        QLabel* stateLine = nullptr;
    };
    const std::vector<FlagControls>& flagControls() const { return m_controls; }
    QAbstractButton* closeButton() const { return m_close; }

private:
    void rebuild();
    void retranslate();

    SettingsModel& m_settings;
    const DefaultsStore& m_defaults;
    QLabel* m_title;
    QLabel* m_subtitle;
    QAbstractButton* m_close;
    RoundedSettingsCard* m_card;
    std::vector<FlagControls> m_controls;
};

} // namespace tavren
