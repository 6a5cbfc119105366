#pragma once

#include "core/permission.h"
#include "core/settingsenums.h"
#include "ui/general/generalsettingslogic.h"
#include "ui/general/permissionrows.h"
#include "ui/kit/settingskit.h"

#include <QPushButton>

#include <functional>
#include <optional>
#include <string>

class QMenu;

namespace tavren {

class SettingsSwitch;

// The General page's own rows on the kit's anatomy. Each shows a value it is given and reports
// the user's gestures; the page turns those into model calls.

// The microphone: a pull-down whose label is the chosen device (or "unavailable").
class MicrophoneSettingsRow final : public SettingsRow {
    Q_OBJECT

public:
    static constexpr int kMaximumLabelWidth = 300;

    explicit MicrophoneSettingsRow(QWidget* parent = nullptr);
    void setMenu(const MicrophoneMenu& menu);
    PullDownButton* pullDown() const { return m_button; }
    QMenu* menu() const { return m_menu; }

signals:
    // An item was chosen: a device id, or none for the system default.
    void chosen(const std::optional<std::string>& deviceId);

protected:
    void titleChanged(const QString& title) override;

private:
    PullDownButton* m_button;
    QMenu* m_menu;
};

// Sound effects on and off, and while on, the choice of the sound.
class SoundEffectSettingsRow final : public SettingsRow {
    Q_OBJECT

public:
    explicit SoundEffectSettingsRow(QWidget* parent = nullptr);
    void setState(bool playSoundEffects, SoundEffectChoice choice);
    // Re-reads the choices' titles.
    void retranslate();
    SettingsSwitch* toggle() const { return m_switch; }
    PullDownButton* pullDown() const { return m_button; }
    QMenu* menu() const { return m_menu; }

signals:
    void switched(bool on);
    void chosen(SoundEffectChoice choice);

protected:
    void titleChanged(const QString& title) override;

private:
    void rebuildMenu();

    PullDownButton* m_button;
    QMenu* m_menu;
    SettingsSwitch* m_switch;
    SoundEffectChoice m_choice = SoundEffectChoice::sound1;
};

// One permission: its kind, the status as a coloured symbol, and a small button that asks for
// it or explains how to grant it.
class PermissionSettingsRow final : public SettingsRow {
    Q_OBJECT

public:
    PermissionSettingsRow(PermissionKind kind, QWidget* parent = nullptr);
    void setStatus(PermissionStatus status);
    void retranslate();
    PermissionKind kind() const { return m_kind; }
    PermissionStatus status() const { return m_status; }
    QPushButton* button() const { return m_button; }
    SymbolView* statusSymbol() const { return m_statusSymbol; }

signals:
    void pressed(PermissionKind kind, PermissionStatus status);

private:
    PermissionKind m_kind;
    PermissionStatus m_status = PermissionStatus::unknown;
    SymbolView* m_statusSymbol;
    QPushButton* m_button;
};

// The red line at the top of the permissions card while something is missing; the text wraps.
class PermissionsWarningRow final : public QWidget {
public:
    explicit PermissionsWarningRow(QWidget* parent = nullptr);
    void retranslate();
    QLabel* text() const { return m_text; }

private:
    QLabel* m_text;
};

QColor permissionStatusColor(PermissionStatusColor color);

} // namespace tavren
