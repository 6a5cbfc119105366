#include "ui/window/mainwindow.h"

#include "app/account/accountmodel.h"
#include "app/appmodel.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/defaultsstore.h"
#include "core/l10n.h"
#include "core/oauthprovider.h"
#include "ui/account/accountsettingspage.h"
#include "ui/account/signindialog.h"
#include "ui/general/generalsettingspage.h"
#include "ui/history/historypage.h"
#include "ui/keyboard/keyboardcontrolspage.h"
#include "ui/kit/accessiblescrollarea.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/kitpalette.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/paddedpushbutton.h"
#include "ui/kit/surfacestyle.h"
#include "ui/models/dictationmodelspage.h"
#include "ui/onboarding/onboardingview.h"
#include "ui/support/contactsupportpage.h"
#include "ui/window/pageregistry.h"
#include "ui/window/settingscommand.h"
#include "ui/window/sidebar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren {

using ui::localized;

QPalette MainWindow::paletteFor(AppAppearance appearance, const QPalette& desktopPalette) {
    switch (appearance) {
    case AppAppearance::light:
        return SurfaceStyle::isDark(desktopPalette) ? KitPalette::windowPalette(false)
                                                    : desktopPalette;
    case AppAppearance::dark:
        return SurfaceStyle::isDark(desktopPalette) ? desktopPalette
                                                    : KitPalette::windowPalette(true);
    case AppAppearance::system:
        break;
    }
    return desktopPalette;
}

MainWindow::MainWindow(AppModel& model, MainWindowEnvironment environment, QWidget* parent)
    : QWidget(parent), m_model(model), m_settings(model.settings()),
      m_permissions(model.permissions()), m_account(model.account()),
      m_environment(std::move(environment)), m_desktopPalette(QApplication::palette()) {
    m_state = std::make_unique<MainWindowState>(
        m_settings.shouldShowOnboarding(), *m_environment.mainQueue,
        MainWindowState::Hooks{
            [this](SettingsSection section) {
                if (m_environment.track)
                    m_environment.track(AnalyticsEvent(
                        "settings_section_viewed",
                        AnalyticsInputs{{"section", std::string(rawValue(section))}}));
            },
            [this] { render(); }});
    installAccessibleScrollAreas();
    setObjectName(QStringLiteral("tavrenMainWindow"));
    // The sidebar grows with a larger desktop font; the pages keep their room beside it.
    const int sidebarGrowth = KitFont::pixels(SidebarView::kWidth) - SidebarView::kWidth;
    setMinimumSize(kMinimumWidth + sidebarGrowth, kMinimumHeight);
    resize(kDefaultWidth + sidebarGrowth, kDefaultHeight);
    build();
    installSettingsCommand(*this, m_settings);
    installQuitCommand();

    connect(&m_settings, &SettingsModel::settingsChanged, this, &MainWindow::applyAppearance);
    connect(&m_settings, &SettingsModel::localizationRevisionChanged, this,
            &MainWindow::retranslate);
    connect(&m_settings, &SettingsModel::featureFlagRevisionChanged, this,
            &MainWindow::updateSections);
    for (auto signal : {&AccountModel::backendAccountEmailChanged,
                        &AccountModel::backendAccountDisplayNameChanged,
                        &AccountModel::backendAccountIsSignedInChanged})
        connect(&m_account, signal, this, &MainWindow::updateAccountButton);
    connect(&m_account, &AccountModel::backendAccountIsSignedInChanged, this,
            &MainWindow::updateSignInDialogStatus);
    connect(&m_account, &AccountModel::authSuccessNotificationIDChanged, this,
            [this] { m_state->authSuccessNotified(m_account.authSuccessNotificationID()); });
    connect(&m_settings, &SettingsModel::settingsSaveProblemChanged, this,
            &MainWindow::updateSettingsSaveNotice);
    connect(&m_settings, &SettingsModel::openGeneralSettingsRequested, this, [this](bool scroll) {
        m_state->openGeneralRequested(
            scroll, m_permissions.permissionsShouldBeShownAtTopInGeneralSettings());
    });
    connect(&m_settings, &SettingsModel::openDictationModelsRequested, this,
            [this] { m_state->select(SettingsSection::dictationModels); });
    connect(&m_account, &AccountModel::signInDialogIsShownChanged, this,
            &MainWindow::updateSignInDialog);
    connect(&m_account, &AccountModel::backendAccountIsWorkingChanged, this,
            &MainWindow::updateSignInDialogStatus);
    connect(&m_account, &AccountModel::backendAccountErrorMessageChanged, this,
            &MainWindow::updateSignInDialogStatus);

    applyAppearance();
    retranslate();
    render();
}

MainWindow::~MainWindow() = default;

void MainWindow::build() {
    setAutoFillBackground(true);
    m_faces = new QStackedLayout(this);
    m_faces->setStackingMode(QStackedLayout::StackOne);

    // The onboarding face: the first-run flow fills the whole window. The flow itself is made
    // each time the face is selected, so it starts from the saved progress.
    m_onboardingFace = new QWidget(this);
    m_onboardingFace->setObjectName(QStringLiteral("onboardingFace"));
    auto* faceLayout = new QVBoxLayout(m_onboardingFace);
    faceLayout->setContentsMargins(0, 0, 0, 0);
    m_faces->addWidget(m_onboardingFace);

    m_shell = new QWidget(this);
    auto* row = new QHBoxLayout(m_shell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* sidebarHolder = new QWidget(m_shell);
    auto* holderLayout = new QVBoxLayout(sidebarHolder);
    holderLayout->setContentsMargins(12, 12, 12, 12);
    m_sidebar = new SidebarView(m_environment.build.isDirectDistribution, sidebarHolder);
    auto* shadow = new QGraphicsDropShadowEffect(m_sidebar);
    shadow->setColor(KitPalette::forAppearance(false).sidebarShadow);
    shadow->setBlurRadius(22);
    shadow->setOffset(8, 0);
    m_sidebar->setGraphicsEffect(shadow);
    holderLayout->addWidget(m_sidebar);
    // Where the tray menu would offer it: a desktop without a tray host has no other way out.
    m_quitButton = new PaddedPushButton(sidebarHolder);
    m_quitButton->setObjectName(QStringLiteral("quitButton"));
    m_quitButton->setCursor(Qt::PointingHandCursor);
    holderLayout->addWidget(m_quitButton, 0, Qt::AlignLeft);
    connect(m_quitButton, &QPushButton::clicked, this, &MainWindow::quit);
    row->addWidget(sidebarHolder);
    m_pages = new QStackedWidget(m_shell);
    row->addWidget(m_pages, 1);
    sidebarHolder->raise();

    const PageContext context{m_model, m_environment, m_pages};
    for (const PageRow& page : pageRows()) {
        if (!page.makePage)
            continue;
        QWidget* widget = page.makePage(context);
        m_pages->addWidget(widget);
        m_pageWidgets[page.section] = widget;
    }
    m_pageWidgets[SettingsSection::onboarding] = m_onboardingFace;
    m_faces->addWidget(m_shell);

    connect(m_sidebar, &SidebarView::sectionClicked, this,
            [this](SettingsSection section) { m_state->select(section); });
    connect(m_sidebar, &SidebarView::accountClicked, this, [this] {
        if (m_account.backendAccountIsSignedIn())
            m_state->select(SettingsSection::account);
        else if (m_environment.presentSignIn)
            m_environment.presentSignIn();
    });

    m_toast = new AuthSuccessToast(this);
    m_toast->hide();

    updateSections();
    updateAccountButton();
}

QWidget* MainWindow::pageWidget(SettingsSection section) const {
    const auto it = m_pageWidgets.find(section);
    return it == m_pageWidgets.end() ? nullptr : it->second;
}

GeneralSettingsPage* MainWindow::generalPage() const {
    return qobject_cast<GeneralSettingsPage*>(pageWidget(SettingsSection::general));
}

KeyboardControlsPage* MainWindow::keyboardPage() const {
    return qobject_cast<KeyboardControlsPage*>(pageWidget(SettingsSection::keyboardControls));
}

DictationModelsPage* MainWindow::dictationModelsPage() const {
    return qobject_cast<DictationModelsPage*>(pageWidget(SettingsSection::dictationModels));
}

HistoryPage* MainWindow::historyPage() const {
    return qobject_cast<HistoryPage*>(pageWidget(SettingsSection::history));
}

AccountSettingsPage* MainWindow::accountPage() const {
    return qobject_cast<AccountSettingsPage*>(pageWidget(SettingsSection::account));
}

ContactSupportPage* MainWindow::contactPage() const {
    return qobject_cast<ContactSupportPage*>(pageWidget(SettingsSection::contact));
}

bool MainWindow::showsOnboardingFace() const {
    return m_faces->currentWidget() == m_onboardingFace;
}

void MainWindow::render() {
    const SettingsSection section = m_state->selectedSection();
    updateOnboardingView();
    if (m_state->showsOnboardingFace()) {
        m_faces->setCurrentWidget(m_onboardingFace);
    } else {
        m_faces->setCurrentWidget(m_shell);
        if (QWidget* page = pageWidget(section))
            m_pages->setCurrentWidget(page);
    }
    m_sidebar->setSelectedSection(section);
    if (GeneralSettingsPage* general = generalPage())
        general->setPermissionsScrollRequest(m_state->permissionsScrollRequest());
    updateAccountButton();
    // The toast brings its own entrance and exit.
    m_toast->setShown(m_state->authSuccessToastIsVisible());
    if (m_toast->isShown()) {
        placeToast();
        m_toast->raise();
    }
}

OnboardingView* MainWindow::onboardingView() const {
    return m_onboardingView;
}

void MainWindow::updateOnboardingView() {
    if (!m_state->showsOnboardingFace()) {
        // Later: the end of the flow runs inside the flow's own handlers.
        if (m_onboardingView)
            m_onboardingView->deleteLater();
        m_onboardingView = nullptr;
        return;
    }
    if (m_onboardingView)
        return;
    OnboardingViewEnvironment environment;
    environment.build = m_environment.build;
    environment.progress = m_environment.onboardingProgress;
    environment.track = m_environment.track;
    environment.hasX11Display = m_environment.hasX11Display;
    environment.onFinish = [this] {
        m_settings.completeOnboarding();
        m_state->onboardingFinished();
    };
    m_onboardingView = new OnboardingView(m_model, std::move(environment), m_onboardingFace);
    m_onboardingFace->layout()->addWidget(m_onboardingView);
}

void MainWindow::applyAppearance() {
    const AppAppearance appearance = m_settings.settings().appearance;
    if (m_appliedAppearance == appearance)
        return;
    m_appliedAppearance = appearance;
    const QPalette palette = paletteFor(appearance, m_desktopPalette);
    setPalette(palette);
    if (m_signInDialog)
        m_signInDialog->setPalette(palette);
}

void MainWindow::retranslate() {
    setWindowTitle(localized("app.name"));
    m_quitButton->setText(localized("status.quitTavren"));
    m_quitButton->setAccessibleName(m_quitButton->text());
    m_quitCommand->setText(localized("status.quitTavren"));
    m_toast->retranslate();
    if (m_signInDialog)
        m_signInDialog->retranslate();
    m_sidebar->retranslate();
    m_sidebar->setSelectedSection(m_state->selectedSection());
    updateAccountButton();
}

void MainWindow::updateSections() {
    const bool tutorial =
        m_environment.defaults &&
        AppFeatureFlags::boolValue(*m_environment.defaults, AppFeatureFlag::showTutorialOnSideMenu);
    m_sidebar->setSections(
        visibleSidebarSections(m_settings.developerSettingsAreAvailable(), tutorial));
    m_sidebar->setSelectedSection(m_state->selectedSection());
}

void MainWindow::updateAccountButton() {
    const auto title =
        backendAccountTitle(m_account.backendAccountDisplayName(), m_account.backendAccountEmail());
    const std::string subtitle = backendAccountSubtitle(m_account.backendAccountIsSignedIn(),
                                                        m_account.backendAccountEmail());
    m_sidebar->setAccountContent(
        sidebarAccountButtonContent(title, subtitle, m_account.backendAccountIsSignedIn(),
                                    m_state->selectedSection() == SettingsSection::account));
}

void MainWindow::updateSignInDialog() {
    if (!m_account.signInDialogIsShown()) {
        if (m_signInDialog)
            m_signInDialog->close();
        return;
    }
    if (const QWidget* const dialog = m_signInDialog.data(); dialog && dialog->isVisible())
        return;
    if (!m_signInDialog) {
        SignInDialog::Actions actions;
        actions.signInWithGoogle = [this] {
            m_account.signInToBackend(SupabaseOAuthProvider::google);
        };
        actions.signInWithApple = [this] { m_account.signInWithNativeApple(); };
        // Opening goes through presentBackendSignIn(), which already clears the earlier error.
        actions.dismiss = [this] { m_account.setSignInDialogIsShown(false); };
        auto* dialog = new SignInDialog(std::move(actions), this);
        dialog->setPalette(palette());
        m_signInDialog = dialog;
    }
    updateSignInDialogStatus();
    m_signInDialog->present();
}

void MainWindow::updateSignInDialogStatus() {
    if (!m_signInDialog)
        return;
    m_signInDialog->setAccountState(m_account.backendAccountIsSignedIn(),
                                    m_account.backendAccountIsWorking(),
                                    m_account.backendAccountErrorMessage());
}

void MainWindow::placeToast() {
    m_toast->adjustSize();
    // Centred over the page area, above everything else.
    const QRect pages = m_pages->geometry().translated(m_shell->pos());
    m_toast->move(pages.center().x() - m_toast->width() / 2,
                  pages.center().y() - m_toast->height() / 2);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_state->appeared(m_settings.shouldShowOnboarding());
    m_permissions.refreshPermissions();
    if (auto problem = m_settings.settingsReadProblem();
        problem && m_state->settingsProblemNoticeIsDue())
        showSettingsProblemNotice(*problem);
    updateSettingsSaveNotice();
}

QString MainWindow::settingsProblemText(const DefaultsReadProblem& problem) {
    const std::string file = problem.file.string();
    switch (problem.kind) {
    case DefaultsReadProblem::Kind::unreadable:
        return QString::fromStdString(L10n::formattedString("settingsProblem.unreadable", {file}));
    case DefaultsReadProblem::Kind::undecodable:
        return QString::fromStdString(
            L10n::formattedString("settingsProblem.undecodable", {problem.keptUnder}));
    case DefaultsReadProblem::Kind::movedAside:
        break;
    }
    return QString::fromStdString(L10n::formattedString("settingsProblem.movedAside", {file}));
}

// A settings notice: non-modal, plain text that can be selected and copied (the path), and one
// Close button.
QMessageBox* MainWindow::openSettingsNotice(const char* titleKey, const QString& text,
                                            const QString& objectName) {
    auto* notice = new QMessageBox(QMessageBox::Warning, localized(titleKey), text,
                                   QMessageBox::NoButton, this);
    notice->setObjectName(objectName);
    notice->setTextFormat(Qt::PlainText);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::NonModal);
    notice->setPalette(palette());
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* close = notice->addButton(localized("button.close"), QMessageBox::AcceptRole);
    close->setAccessibleName(close->text());
    notice->setDefaultButton(close);
    notice->setEscapeButton(close);
    notice->show();
    return notice;
}

void MainWindow::showSettingsProblemNotice(const DefaultsReadProblem& problem) {
    m_settingsProblemNotice =
        openSettingsNotice("settingsProblem.title", settingsProblemText(problem),
                           QStringLiteral("settingsProblemNotice"));
}

QString MainWindow::settingsSaveProblemText(const DefaultsWriteProblem& problem) {
    return QString::fromStdString(
        L10n::formattedString("settingsSaveProblem.body", {problem.file.string(), problem.reason}));
}

// Said when a write first fails, or when the window next shows, and not again until a write
// has succeeded: every change the user makes meanwhile fails the same way.
void MainWindow::updateSettingsSaveNotice() {
    const std::optional<DefaultsWriteProblem>& problem = m_settings.settingsSaveProblem();
    if (!problem) {
        m_state->settingsSaveRecovered();
        if (m_settingsSaveNotice)
            m_settingsSaveNotice->close();
        return;
    }
    if (m_settingsSaveNotice) {
        m_settingsSaveNotice->setText(settingsSaveProblemText(*problem));
        return;
    }
    if (isVisible() && m_state->settingsSaveNoticeIsDue())
        showSettingsSaveNotice(*problem);
}

void MainWindow::showSettingsSaveNotice(const DefaultsWriteProblem& problem) {
    m_settingsSaveNotice =
        openSettingsNotice("settingsSaveProblem.title", settingsSaveProblemText(problem),
                           QStringLiteral("settingsSaveNotice"));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Quitting closes every window; a notice shown then would be a new window that stops the quit.
    if (m_environment.isQuitting && m_environment.isQuitting())
        return;
    const bool trayIconIsShown = m_environment.trayIconIsShown && m_environment.trayIconIsShown();
    if (m_state->closeNoticeIsDue(trayIconIsShown))
        showCloseNotice();
}

void MainWindow::installQuitCommand() {
    // Ctrl+Q, as in every Linux application; the text is set with the others.
    m_quitCommand = new QAction(this);
    m_quitCommand->setObjectName(QStringLiteral("quitCommand"));
    m_quitCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitCommand->setShortcutContext(Qt::WindowShortcut);
    connect(m_quitCommand, &QAction::triggered, this, &MainWindow::quit);
    addAction(m_quitCommand);
}

void MainWindow::quit() {
    if (m_environment.quit)
        m_environment.quit();
}

void MainWindow::showCloseNotice() {
    // A child of the hidden window, so it goes with the window; not modal, it blocks nothing.
    auto* notice = new QMessageBox(QMessageBox::Information, localized("closeNotice.title"),
                                   localized("closeNotice.body"), QMessageBox::NoButton, this);
    notice->setObjectName(QStringLiteral("closeNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::NonModal);
    notice->setPalette(palette());
    QPushButton* quitButton =
        notice->addButton(localized("status.quitTavren"), QMessageBox::DestructiveRole);
    QPushButton* keepButton =
        notice->addButton(localized("closeNotice.keepRunning"), QMessageBox::AcceptRole);
    for (QPushButton* button : {quitButton, keepButton})
        button->setAccessibleName(button->text());
    notice->setDefaultButton(keepButton);
    // Without an escape button a message box ignores Escape and the title bar's close button.
    notice->setEscapeButton(keepButton);
    connect(quitButton, &QPushButton::clicked, this, &MainWindow::quit);
    m_closeNotice = notice;
    notice->show();
}

MainWindowPlacement MainWindow::placement(QSize preferred, const QRect& available) {
    const QRect room = available.adjusted(0, kTitleBarAllowance, 0, 0);
    const QSize size = preferred.boundedTo(room.size()).expandedTo(QSize(1, 1));
    const int x = available.left() + std::max(0, (available.width() - size.width()) / 2);
    const int y = available.top() +
                  std::max(0, (available.height() - size.height() - kTitleBarAllowance) / 2);
    return {QPoint(x, y), size};
}

void MainWindow::placeOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const MainWindowPlacement where =
        placement(QSize(kDefaultWidth, kDefaultHeight), screen->availableGeometry());
    // A screen smaller than the usual minimum still shows the whole window; the pages scroll.
    setMinimumSize(minimumSize().boundedTo(where.size));
    resize(where.size);
    move(where.framePosition);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_toast->isVisible())
        placeToast();
}

} // namespace tavren
