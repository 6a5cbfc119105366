#pragma once

#include "core/keyboardshortcut.h"
#include "ui/keyboard/keyboardcontrolslogic.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace tavren {

class DictationControl;
class ShortcutPreviewBox;

// The modal dialog that records one keyboard shortcut (used by the Keyboard controls page and the
// onboarding's try step).
//
// Contract:
// - From its first show until it is hidden or destroyed (whichever comes first), it takes every
//   key event of the application: no Qt shortcut, no default button and no other window sees a
//   key, and the dictation side ignores the keys (DictationControl::beginShortcutCapture /
//   endShortcutCapture, each called exactly once, also when the dialog is destroyed while open).
// - Keys are read as X keycodes (QKeyEvent::nativeScanCode()) through LinuxKeyMap. When the
//   dialog loses the keyboard mid-chord, the keys held are forgotten and the chord is dropped.
// - `captured` is emitted once, when Confirm is clicked with a valid chord; then the dialog
//   accepts. Cancel or Escape rejects without emitting.
// - While it is open without the keyboard (another window is active), a dictation shortcut
//   pressed there tells the user why nothing starts (DictationControl::
//   setShortcutCaptureHasKeyboard follows the dialog's activation).
// Open it with open() (window-modal) or exec(); the caller owns it (deleting it is safe).
class ShortcutCaptureDialog final : public QDialog {
    Q_OBJECT

public:
    ShortcutCaptureDialog(DictationControl& dictation, QWidget* parent = nullptr);
    ~ShortcutCaptureDialog() override;

    const ShortcutCaptureMachine& machine() const { return m_machine; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* confirmButton() const { return m_confirm; }
    QString shownPreview() const;
    QString shownMessage() const;
    bool captureIsActive() const { return m_captureActive; }

signals:
    void captured(const tavren::KeyboardShortcut& shortcut);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void retranslate();
    void render();
    void beginCapture();
    void endCapture();
    void confirm();

    DictationControl& m_dictation;
    ShortcutCaptureMachine m_machine;
    bool m_captureActive = false;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    ShortcutPreviewBox* m_preview = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
};

} // namespace tavren
