#pragma once

#include "core/analyticsevent.h"
#include "core/appbuild.h"
#include "ui/onboarding/onboardingflow.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tavren {

class AppModel;
class DefaultsStore;
class OnboardingAppModelHost;
class OnboardingFooter;
class OnboardingModelStepView;
class OnboardingPermissionStepView;
class OnboardingProgressHeader;
class OnboardingTryStepView;
class ShortcutCaptureDialog;

struct OnboardingViewEnvironment {
    AppBuild build;
    DefaultsStore* progress = nullptr; // the saved progress; none: kept for this flow only
    std::function<void(AnalyticsEvent)> track;
    // The flow ended (finished or skipped) with its progress cleared.
    std::function<void()> onFinish;
    // Whether the session has an X display at all (no: a native Wayland or headless session).
    bool hasX11Display = true;
};

// The first-run flow in place of the window's sidebar and pages: the progress header with the
// skip button, the current step's page in a scroll area and the footer over its bottom edge.
// It renders the flow model and forwards every press to it; a new instance starts from the
// saved progress. Main thread.
class OnboardingView final : public QWidget {
    Q_OBJECT

public:
    OnboardingView(AppModel& model, OnboardingViewEnvironment environment,
                   QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingFlow& flow() { return *m_flow; }
    OnboardingFooter* footer() const { return m_footer; }
    QPushButton* skipButton() const { return m_skip; }
    QWidget* stepView() const { return m_stepView; }
    QMessageBox* skipConfirmation() const { return m_skipConfirmation; }
    ShortcutCaptureDialog* captureDialog() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void render();
    void rebuildStep();
    void updateStep();
    void stepShown();
    void retranslate();
    void presentSkipConfirmation();
    void presentCapture();
    void placeFooter();

    AppModel& m_model;
    OnboardingViewEnvironment m_environment;
    std::unique_ptr<DefaultsStore> m_ownProgress;
    std::unique_ptr<OnboardingAppModelHost> m_host;
    std::unique_ptr<OnboardingFlow> m_flow;

    OnboardingProgressHeader* m_header = nullptr;
    QPushButton* m_skip = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
    QWidget* m_stepView = nullptr;
    std::optional<OnboardingStep> m_builtStep;
    OnboardingFooter* m_footer = nullptr;
    QPointer<QMessageBox> m_skipConfirmation;
    QPointer<ShortcutCaptureDialog> m_captureDialog;
};

} // namespace tavren
