#pragma once

#include "ui/onboarding/onboardingsteplogic.h"

#include <QColor>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QVBoxLayout;

// The small views every onboarding page is built from. They keep no state beyond what they are
// given and call nothing: the flow's view passes every value and connects every button.

namespace tavren {

namespace OnboardingColors {
QColor accent(const QPalette& palette);
QColor green(const QPalette& palette);
QColor orange(const QPalette& palette);
QColor tint(OnboardingTint tint, const QPalette& palette);
} // namespace OnboardingColors

// A symbol in the accent colour on a tinted rounded square.
class OnboardingHeroIcon final : public QWidget {
public:
    OnboardingHeroIcon(std::string_view symbol, int size, int iconSize, int cornerRadius,
                       QWidget* parent = nullptr);
    void setSymbol(std::string_view symbol);
    void setTint(QColor tint) {
        m_tint = tint;
        update();
    } // invalid: the accent colour

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    int m_iconSize, m_cornerRadius;
    QColor m_tint;
};

// One dot per step; the current one a ring. Its accessible name is the step line.
class OnboardingProgressDots final : public QWidget {
public:
    static constexpr int kDotFrame = 20;
    static constexpr int kSpacing = 18;
    explicit OnboardingProgressDots(QWidget* parent = nullptr);
    void setDots(std::vector<OnboardingDot> dots);
    const std::vector<OnboardingDot>& dots() const { return m_dots; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<OnboardingDot> m_dots;
};

// The step line above the dots, 100 high.
class OnboardingProgressHeader final : public QWidget {
public:
    explicit OnboardingProgressHeader(QWidget* parent = nullptr);
    void setStep(int stepNumber, int stepCount);
    QLabel* stepLine() const { return m_line; }
    OnboardingProgressDots* dots() const { return m_dots; }

private:
    QLabel* m_line;
    OnboardingProgressDots* m_dots;
};

// Back at the leading edge (when it may go back), the primary button at the trailing edge.
class OnboardingFooter final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingFooter(QWidget* parent = nullptr);
    void setValues(bool canGoBack, const QString& primaryTitle, std::string_view primarySymbol,
                   bool isPrimaryDisabled, bool isCompact);
    void retranslate();
    QPushButton* backButton() const { return m_back; }
    QPushButton* primaryButton() const { return m_primary; }

signals:
    void backPressed();
    void primaryPressed();

private:
    QPushButton* m_back;
    QPushButton* m_primary;
};

// A capsule-like label on a tinted rounded rectangle: the allowed pill, "current model", the
// hint pill.
class OnboardingPill final : public QWidget {
public:
    OnboardingPill(std::string_view symbol, int pixelSize, QFont::Weight weight, int height,
                   int padding, int cornerRadius, QWidget* parent = nullptr);
    void setText(const QString& text); // rich text only from our own tables
    void setTint(QColor tint, double fillOpacity);
    QLabel* label() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_icon = nullptr;
    QLabel* m_text;
    std::string m_symbol;
    int m_iconSize;
    int m_cornerRadius;
    QColor m_tint;
    double m_fillOpacity = 0.12;
};

// A card with a surface of the kit (strong or accent prominence) or a custom fill and stroke.
class OnboardingCard final : public QWidget {
public:
    OnboardingCard(int cornerRadius, QWidget* parent = nullptr);
    void setProminence(int prominence); // AppSurfaceProminence as int: keeps the header light
    void setCustomSurface(QColor fill, QColor stroke);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_cornerRadius;
    int m_prominence = 1;
    QColor m_fill, m_stroke;
};

// Numbered instruction lines on the accent card.
class OnboardingInstructionCard final : public QWidget {
public:
    explicit OnboardingInstructionCard(QWidget* parent = nullptr);
    void setInstructions(const std::vector<QString>& lines);

private:
    OnboardingCard* m_card;
    QVBoxLayout* m_rows;
};

// A push button in the prominent (accent-filled) or plain bordered style, with a symbol.
QPushButton* onboardingButton(bool prominent, bool large, QWidget* parent);
void setButtonSymbol(QPushButton* button, std::string_view symbol, QColor tint);

} // namespace tavren
