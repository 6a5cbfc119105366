#pragma once

#include "ui/account/accountpageslogic.h"

#include <QAbstractButton>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QVariantAnimation;

namespace tavren {

// The multicoloured G, drawn by code at any size: four arcs of a ring and the bar.
class GoogleGMark final : public QWidget {
public:
    explicit GoogleGMark(QWidget* parent = nullptr);
    // Stroke width and ring radius for a canvas of that size.
    static double strokeWidth(QSizeF size);
    static double ringRadius(QSizeF size);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A provider button of the sign-in dialog: a 44 high rounded button drawn by us, in the
// provider's colours for the window's light or dark look.
class ProviderSignInButton final : public QAbstractButton {
public:
    enum class Provider { google, apple };
    ProviderSignInButton(Provider provider, QWidget* parent = nullptr);
    Provider provider() const { return m_provider; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintAppleMark(QPainter& painter, const QRectF& box, const QColor& color) const;

    Provider m_provider;
};

// The small card the main window shows for a moment after a sign-in; its check mark grows in
// once, when it is shown.
class AuthSuccessToast final : public QWidget {
public:
    static constexpr int kWidth = 360;
    explicit AuthSuccessToast(QWidget* parent = nullptr);
    void retranslate();
    // Starts the check mark hidden and animates it in.
    void present();
    // Jumps to the end of the animation (pictures, tests).
    void finishAnimation();
    double checkmarkProgress() const { return m_progress; }
    QLabel* titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QVariantAnimation* m_checkmark;
    double m_progress = 0; // 0: hidden (scale 0.45, transparent), 1: shown
};

// The sign-in dialog: close button, logo, title and subtitle, the provider card and the status
// line. It signs in nothing itself; the host hands it the model's state and its operations.
class SignInDialog final : public QDialog {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> signInWithGoogle;
        std::function<void()> signInWithApple;
        std::function<void()> clearError;
        std::function<void()> dismiss; // the model's dialog flag to false
    };

    SignInDialog(Actions actions, QWidget* parent = nullptr);

    // The model's account state, on every change.
    void setAccountState(bool signedIn, bool working, const std::optional<std::string>& error);
    void retranslate();
    // Shows the dialog window-modal; clears the earlier attempt's error.
    void present();

    SignInStatus status() const { return m_status; }
    ProviderSignInButton* googleButton() const { return m_google; }
    ProviderSignInButton* appleButton() const { return m_apple; }
    QAbstractButton* closeButton() const { return m_close; }
    QWidget* workingCapsule() const { return m_workingCapsule; }
    QLabel* errorLabel() const { return m_error; }

protected:
    void reject() override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    void recolour();

    Actions m_actions;
    SignInDialogLogic m_logic;
    bool m_signedIn = false;
    bool m_working = false;
    std::optional<std::string> m_errorMessage;
    SignInStatus m_status = SignInStatus::none;
    QAbstractButton* m_close;
    QLabel* m_title;
    QLabel* m_subtitle;
    ProviderSignInButton* m_google;
    ProviderSignInButton* m_apple;
    QWidget* m_workingCapsule;
    QLabel* m_workingText;
    QLabel* m_error;
};

} // namespace tavren
