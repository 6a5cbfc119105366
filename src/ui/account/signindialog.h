#pragma once

#include "ui/account/accountpageslogic.h"

#include <QAbstractButton>
#include <QDialog>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QTimer;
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

// The small card the main window shows for a moment after a sign-in: on the window's material
// with a soft shadow, it grows in from 0.92 while fading in and shrinks to 0.96 while fading out;
// its check mark grows in once it is shown. It is drawn whole by itself, so scale and fade take
// the card, its mark and its title together.
class AuthSuccessToast final : public QWidget {
public:
    static constexpr int kWidth = 360;
    // Room around the card for its shadow (blur 24, 12 down): the widget is this much larger on
    // every side, so centring the widget centres the card.
    static constexpr int kShadowMargin = 36;

    explicit AuthSuccessToast(QWidget* parent = nullptr);
    void retranslate();
    // Shows the card with its entrance (and the check mark's), or takes it away with its exit;
    // the widget is hidden once the exit has run.
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    // Jumps to the end of the running animations (pictures, tests).
    void finishAnimation();
    double checkmarkProgress() const { return m_progress; }
    // How the card is drawn now: its scale about its centre and its opacity.
    double drawnScale() const;
    double drawnOpacity() const { return m_presence; }
    QRect cardRect() const;
    const QString& title() const { return m_title; }
    // The title as drawn (cut when it does not fit).
    QString drawnTitle() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startCheckmark();

    QString m_title;
    bool m_shown = false;
    QVariantAnimation* m_presenceAnimation;
    QVariantAnimation* m_checkmark;
    QTimer* m_checkmarkDelay;
    double m_presence = 0; // 0: away (transparent), 1: fully shown
    double m_progress = 0; // 0: hidden (scale 0.45, transparent), 1: shown
    QImage m_shadow;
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
