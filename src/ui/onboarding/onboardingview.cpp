#include "ui/onboarding/onboardingview.h"

#include "app/appmodel.h"
#include "app/models/modellibrary.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/defaultsstore.h"
#include "core/l10n.h"
#include "ui/keyboard/shortcutcapturedialog.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/kitstyle.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/placeholdertexteditor.h"
#include "ui/kit/popupappearance.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/taborder.h"
#include "ui/onboarding/onboardingappmodelhost.h"
#include "ui/onboarding/onboardingstepviews.h"
#include "ui/onboarding/onboardingwidgets.h"

#include <QFrame>
#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavren {

using ui::localized;

namespace {

constexpr int kContentMaxWidth = 760;

} // namespace

OnboardingView::OnboardingView(AppModel& model, OnboardingViewEnvironment environment,
                               QWidget* parent)
    : QWidget(parent), m_model(model), m_environment(std::move(environment)) {
    setObjectName(QStringLiteral("onboardingView"));
    DefaultsStore* progress = m_environment.progress;
    if (!progress) {
        m_ownProgress = std::make_unique<MemoryDefaultsStore>();
        progress = m_ownProgress.get();
    }
    m_host = std::make_unique<OnboardingAppModelHost>(model, m_environment.track, [this] {
        if (m_environment.onFinish)
            m_environment.onFinish();
    });
    m_flow = std::make_unique<OnboardingFlow>(*m_host, *progress, m_environment.build);
    build();
    m_flow->setChangedCallback([this] { render(); });

    connect(&model.permissions(), &PermissionsModel::permissionsChanged, this,
            &OnboardingView::render);
    connect(&model.modelLibrary(), &ModelLibrary::dictationModelDownloadStatesChanged, this,
            &OnboardingView::render);
    connect(&model.settings(), &SettingsModel::settingsChanged, this, &OnboardingView::render);
    connect(&model.settings(), &SettingsModel::localizationRevisionChanged, this,
            &OnboardingView::retranslate);
    render();
}

OnboardingView::~OnboardingView() {
    // Dialogs closing with the view must not call into a flow that is gone.
    if (m_skipConfirmation)
        m_skipConfirmation->disconnect(this);
    if (m_captureDialog)
        m_captureDialog->disconnect(this);
}

void OnboardingView::build() {
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* headerArea = new QWidget(this);
    auto* headerGrid = new QGridLayout(headerArea);
    headerGrid->setContentsMargins(0, 0, 0, 0);
    m_header = new OnboardingProgressHeader(headerArea);
    headerGrid->addWidget(m_header, 0, 0);
    // The skip button floats over the header's top-trailing corner.
    auto* skipBox = new QWidget(headerArea);
    auto* skipLayout = new QVBoxLayout(skipBox);
    skipLayout->setContentsMargins(0, 22, 28, 0);
    m_skip = new QPushButton(skipBox);
    m_skip->setObjectName(QStringLiteral("onboardingSkip"));
    m_skip->setAutoDefault(false);
    m_skip->setCursor(Qt::PointingHandCursor);
    m_skip->setFont(SettingsKit::font(12, QFont::DemiBold));
    m_skip->setFixedHeight(KitFont::pixels(26));
    const QColor control = palette().color(QPalette::Base);
    const QColor separator = palette().color(QPalette::Mid);
    // The focus ring is the capsule's own border: a style sheet draws the stock ring on the
    // text's box, across the first and last letters. The thicker border takes its room from the
    // padding, so the text stays put.
    m_skip->setStyleSheet(
        QStringLiteral("QPushButton { border-radius: 13px; padding: 0 12px; color: %1; "
                       "background: %2; border: 1px solid %3; outline: none; }"
                       "QPushButton:focus { border: 2px solid %4; padding: 0 11px; }")
            .arg(SettingsKit::secondary(palette()).name(QColor::HexArgb),
                 SurfaceStyle::withOpacity(control, 0.7).name(QColor::HexArgb),
                 SurfaceStyle::withOpacity(separator, 0.22).name(QColor::HexArgb),
                 SurfaceStyle::withOpacity(SurfaceStyle::accent(palette()), KitStyle::kFocusOpacity)
                     .name(QColor::HexArgb)));
    skipLayout->addWidget(m_skip);
    headerGrid->addWidget(skipBox, 0, 0, Qt::AlignTop | Qt::AlignRight);
    column->addWidget(headerArea);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("onboardingScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(m_scroll);
    page->setAutoFillBackground(false);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(32, 44, 32, 94);
    m_content = new QWidget(page);
    m_content->setMaximumWidth(kContentMaxWidth);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_contentColumn = new QVBoxLayout(m_content);
    m_contentColumn->setContentsMargins(0, 0, 0, 0);
    m_contentColumn->addStretch(1); // the step's page sits at the top
    // Up to its maximum width the page takes the room; what is left stays equal on both sides.
    pageRow->addStretch(1);
    pageRow->addWidget(m_content, 1000);
    pageRow->addStretch(1);
    m_scroll->setWidget(page);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    m_footer = new OnboardingFooter(this);
    m_footer->setObjectName(QStringLiteral("onboardingFooter"));
    connect(m_footer, &OnboardingFooter::backPressed, this, [this] {
        m_flow->goBack();
        stepShown();
    });
    connect(m_footer, &OnboardingFooter::primaryPressed, this, [this] {
        const OnboardingStep before = m_flow->step();
        m_flow->handlePrimaryAction();
        if (!m_flow->hasEnded() && m_flow->step() != before)
            stepShown();
    });
    connect(m_skip, &QPushButton::clicked, this, [this] { m_flow->skipPressed(); });
    retranslate();
}

void OnboardingView::retranslate() {
    m_skip->setText(localized("onboarding.skipSetup"));
    m_skip->setAccessibleName(m_skip->text());
    m_scroll->setAccessibleName(localized("section.onboarding"));
    m_footer->retranslate();
    m_builtStep.reset(); // step pages take their texts when built
    render();
    if (m_skipConfirmation) {
        m_skipConfirmation->setText(localized("onboarding.skipAlert.title"));
        m_skipConfirmation->setInformativeText(localized("onboarding.skipAlert.message"));
    }
}

void OnboardingView::render() {
    if (m_flow->hasEnded())
        return;
    m_header->setStep(m_flow->stepNumber(), m_flow->stepCount());
    m_skip->setVisible(m_flow->showsSkipButton());
    const OnboardingPrimaryButton primary = m_flow->primaryButton();
    m_footer->setValues(m_flow->canGoBack(), localized(primary.titleKey), primary.symbol,
                        primary.isDisabled, m_flow->isCompact());
    if (m_builtStep != m_flow->step())
        rebuildStep();
    updateStep();
    placeFooter();
    if (m_flow->isShowingSkipConfirmation() && !m_skipConfirmation)
        presentSkipConfirmation();
    if (m_flow->shortcutRecorderTarget() && !m_captureDialog)
        presentCapture();
}

void OnboardingView::rebuildStep() {
    if (m_stepView) {
        m_contentColumn->removeWidget(m_stepView);
        m_stepView->hide();
        m_stepView->deleteLater(); // a press on it may still be running
        m_stepView = nullptr;
    }
    const OnboardingStep step = m_flow->step();
    m_builtStep = step;
    const bool compact = step == OnboardingStep::tryShortcut;
    m_content->parentWidget()->layout()->setContentsMargins(32, compact ? 26 : 44, 32,
                                                            compact ? 74 : 94);
    if (const auto kind = permissionKind(step)) {
        auto* view = new OnboardingPermissionStepView(*kind, m_content);
        const PermissionKind k = *kind;
        connect(view, &OnboardingPermissionStepView::permissionPressed, this,
                [this, k] { m_flow->pressPermissionButton(k); });
        connect(view, &OnboardingPermissionStepView::restartPressed, this,
                [this, k] { m_flow->pressRestartButton(k); });
        m_stepView = view;
    } else if (step == OnboardingStep::model) {
        auto* view = new OnboardingModelStepView(m_content);
        connect(view, &OnboardingModelStepView::retryPressed, this, [this] {
            m_flow->startModelDownloadIfNeeded(OnboardingModelDownloadTrigger::manual);
        });
        connect(view, &OnboardingModelStepView::cancelPressed, this,
                [this] { m_flow->cancelModelDownload(); });
        m_stepView = view;
    } else {
        auto* view = new OnboardingTryStepView(m_model.settings(), m_content);
        view->setText(QString::fromStdString(m_flow->testText()));
        connect(view, &OnboardingTryStepView::textEdited, this,
                [this](const QString& text) { m_flow->setTestText(text.toStdString()); });
        connect(view, &OnboardingTryStepView::recordPressed, this,
                [this](const std::string& id) { m_flow->recordShortcutPressed(id); });
        connect(view, &OnboardingTryStepView::addPressed, this,
                [this] { m_flow->addShortcutPressed(); });
        connect(view->banner(), &OnboardingModelBanner::downloadPressed, this,
                [this] { m_flow->modelBannerDownloadPressed(); });
        m_stepView = view;
    }
    m_contentColumn->insertWidget(0, m_stepView);
    m_scroll->verticalScrollBar()->setValue(0);
    // The page is made after the footer: Tab reads the skip button, the page, then the footer.
    ui::chainTabOrder(nullptr, {m_skip, m_stepView, m_footer});
}

void OnboardingView::updateStep() {
    const PermissionSnapshot permissions = m_model.permissions().permissions();
    if (auto* view = qobject_cast<OnboardingPermissionStepView*>(m_stepView)) {
        view->show(onboardingPermissionPage(view->kind(), permissions.status(view->kind()),
                                            m_environment.build, m_environment.hasX11Display));
        return;
    }
    const bool installed = m_host->isOfferedModelInstalled();
    const auto download = m_host->offeredModelDownloadState();
    const bool builtIn = m_model.modelLibrary().isDictationModelInstalled(shippedSpeechModel().id);
    if (auto* view = qobject_cast<OnboardingModelStepView*>(m_stepView)) {
        view->show(onboardingModelRow(installed, download, m_flow->modelDownloadStopped()),
                   onboardingModelNoteKey(builtIn));
        return;
    }
    if (auto* view = qobject_cast<OnboardingTryStepView*>(m_stepView)) {
        view->banner()->show(onboardingBanner(installed, download, builtIn));
        const SettingsModel& settings = m_model.settings();
        view->setConfigurations(settings.settings().shortcutConfigurations,
                                settings.canAddShortcutConfiguration());
    }
}

// What a step's page does each time it comes on screen.
void OnboardingView::stepShown() {
    if (m_flow->hasEnded())
        return;
    switch (m_flow->step()) {
    case OnboardingStep::microphone:
    case OnboardingStep::keyboardAccess:
    case OnboardingStep::accessibility:
        m_model.permissions().refreshPermissions();
        break;
    case OnboardingStep::model:
        m_flow->modelStepShown();
        break;
    case OnboardingStep::tryShortcut:
        m_flow->modelBannerShown();
        break;
    }
    render();
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_flow->hasEnded())
        return;
    m_flow->shown();
    stepShown();
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFooter();
}

void OnboardingView::placeFooter() {
    const int height = m_footer->sizeHint().height();
    m_footer->setGeometry(0, this->height() - height, width(), height);
    m_footer->raise();
}

void OnboardingView::presentSkipConfirmation() {
    auto* box =
        new QMessageBox(QMessageBox::Question, localized("app.name"),
                        localized("onboarding.skipAlert.title"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("onboardingSkipConfirmation"));
    ui::followOwnerAppearance(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(localized("onboarding.skipAlert.message"));
    QPushButton* cancel = box->addButton(localized("button.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("onboardingSkipCancel"));
    cancel->setAccessibleName(cancel->text());
    QPushButton* skip =
        box->addButton(localized("onboarding.skipAlert.skip"), QMessageBox::DestructiveRole);
    skip->setObjectName(QStringLiteral("onboardingSkipConfirm"));
    skip->setAccessibleName(skip->text());
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, skip] {
        if (box->clickedButton() == skip)
            m_flow->skipConfirmed();
        else
            m_flow->skipCancelled();
    });
    m_skipConfirmation = box;
    box->open();
}

ShortcutCaptureDialog* OnboardingView::captureDialog() const {
    return m_captureDialog;
}

void OnboardingView::presentCapture() {
    auto* dialog = new ShortcutCaptureDialog(m_model.dictation(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_captureDialog = dialog;
    auto saved = std::make_shared<std::optional<KeyboardShortcut>>();
    connect(dialog, &ShortcutCaptureDialog::captured, this,
            [saved](const KeyboardShortcut& shortcut) { *saved = shortcut; });
    connect(dialog, &QDialog::finished, this,
            [this, saved] { m_flow->shortcutCaptureEnded(*saved); });
    dialog->open();
}

} // namespace tavren
