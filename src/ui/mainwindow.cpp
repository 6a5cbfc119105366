#include "ui/mainwindow.h"

#include "app/accountmodel.h"
#include "app/appmodel.h"
#include "app/permissionsmodel.h"
#include "app/settingsmodel.h"
#include "core/defaultsstore.h"
#include "core/l10n.h"
#include "core/oauthprovider.h"
#include "engine/bundledmodellocator.h"
#include "ui/generalsettingspage.h"
#include "ui/history/historypage.h"
#include "ui/models/dictationmodelspage.h"
#include "ui/settingscommand.h"
#include "ui/sidebar.h"
#include "ui/surfacestyle.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace tavren {

namespace {

QString localized(std::string_view key) {
    return QString::fromStdString(L10n::localizedString(key));
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont pageTitleFont() {
    QFont font;
    font.setPixelSize(24);
    font.setWeight(QFont::Bold);
    return font;
}

QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x1f, 0x1f, 0x22);
    const QColor base(0x2a, 0x2a, 0x2e);
    const QColor text(0xf2, 0xf2, 0xf5);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window.lighter(115));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, base);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Mid, QColor(0x5a, 0x5a, 0x60));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xfd));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7a, 0x7a, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7a, 0x7a, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7a, 0x7a, 0x80));
    return palette;
}

QPalette lightPalette() {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = fusion ? fusion->standardPalette() : QPalette(Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x6c, 0xf5));
    return palette;
}

} // namespace

QPalette MainWindow::paletteFor(AppAppearance appearance, const QPalette& desktopPalette) {
    switch (appearance) {
    case AppAppearance::light:
        return SurfaceStyle::isDark(desktopPalette) ? lightPalette() : desktopPalette;
    case AppAppearance::dark:
        return SurfaceStyle::isDark(desktopPalette) ? desktopPalette : darkPalette();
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
    setObjectName(QStringLiteral("tavrenMainWindow"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kDefaultWidth, kDefaultHeight);
    build();
    installSettingsCommand(*this, m_settings);

    connect(&m_settings, &SettingsModel::settingsChanged, this, &MainWindow::applyAppearance);
    connect(&m_settings, &SettingsModel::localizationRevisionChanged, this,
            &MainWindow::retranslate);
    connect(&m_settings, &SettingsModel::featureFlagRevisionChanged, this,
            &MainWindow::updateSections);
    for (auto signal : {&AccountModel::backendAccountEmailChanged,
                        &AccountModel::backendAccountDisplayNameChanged,
                        &AccountModel::backendAccountIsSignedInChanged})
        connect(&m_account, signal, this, &MainWindow::updateAccountButton);
    connect(&m_account, &AccountModel::authSuccessNotificationIDChanged, this,
            [this] { m_state->authSuccessNotified(m_account.authSuccessNotificationID()); });
    connect(&m_settings, &SettingsModel::openGeneralSettingsRequested, this, [this](bool scroll) {
        m_state->openGeneralRequested(
            scroll, m_permissions.permissionsShouldBeShownAtTopInGeneralSettings());
    });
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

    // The onboarding face: the first-run flow fills the whole window.
    m_onboardingFace = new QWidget(this);
    {
        auto* column = new QVBoxLayout(m_onboardingFace);
        column->setAlignment(Qt::AlignCenter);
        auto* title = plainLabel(m_onboardingFace);
        title->setFont(pageTitleFont());
        title->setAlignment(Qt::AlignCenter);
        m_titledWidgets[title] = SettingsSection::onboarding;
        column->addWidget(title);
        auto* skip = new QPushButton(m_onboardingFace);
        skip->setObjectName(QStringLiteral("onboardingSkip"));
        column->addWidget(skip, 0, Qt::AlignCenter);
        connect(skip, &QPushButton::clicked, this, [this] {
            m_settings.completeOnboarding();
            m_state->onboardingFinished();
        });
    }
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
    shadow->setColor(QColor(0, 0, 0, 26));
    shadow->setBlurRadius(22);
    shadow->setOffset(8, 0);
    m_sidebar->setGraphicsEffect(shadow);
    holderLayout->addWidget(m_sidebar);
    row->addWidget(sidebarHolder);
    m_pages = new QStackedWidget(m_shell);
    row->addWidget(m_pages, 1);
    sidebarHolder->raise();

    GeneralSettingsPageEnvironment general;
    general.build = m_environment.build;
    general.defaults = m_environment.defaults;
    general.mainQueue = m_environment.mainQueue;
    general.previewSound = m_environment.previewSound;
    m_generalPage = new GeneralSettingsPage(m_settings, m_permissions, std::move(general), m_pages);
    m_pages->addWidget(m_generalPage);
    m_pageWidgets[SettingsSection::general] = m_generalPage;

    DictationModelsPageEnvironment models;
    models.downloadedParakeetFolders = [] {
        return BundledModelLocator::downloadedParakeetV3ExistingURLs();
    };
    m_modelsPage =
        new DictationModelsPage(m_model.modelLibrary(), m_settings, std::move(models), m_pages);
    m_pages->addWidget(m_modelsPage);
    m_pageWidgets[SettingsSection::dictationModels] = m_modelsPage;

    HistoryPageEnvironment history;
    history.defaults = m_environment.defaults;
    history.mainQueue = m_environment.mainQueue;
    m_historyPage = new HistoryPage(m_model.history(), &m_settings, history, m_pages);
    m_pages->addWidget(m_historyPage);
    m_pageWidgets[SettingsSection::history] = m_historyPage;

    // Pages other changes build show their title until then.
    for (SettingsSection section : allSettingsSections()) {
        if (section == SettingsSection::onboarding || m_pageWidgets.count(section))
            continue;
        auto* page = new QWidget(m_pages);
        page->setObjectName(QString::fromLatin1(rawValue(section).data(),
                                                static_cast<qsizetype>(rawValue(section).size())));
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(30, 24, 30, 40);
        auto* title = plainLabel(page);
        title->setFont(pageTitleFont());
        m_titledWidgets[title] = section;
        column->addWidget(title);
        column->addStretch(1);
        m_pages->addWidget(page);
        m_pageWidgets[section] = page;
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

    m_toast = plainLabel(this);
    m_toast->setObjectName(QStringLiteral("authSuccessToast"));
    m_toast->setAlignment(Qt::AlignCenter);
    m_toast->setFixedWidth(360);
    m_toast->setMargin(14);
    m_toast->hide();

    updateSections();
    updateAccountButton();
}

QWidget* MainWindow::pageWidget(SettingsSection section) const {
    const auto it = m_pageWidgets.find(section);
    return it == m_pageWidgets.end() ? nullptr : it->second;
}

bool MainWindow::showsOnboardingFace() const {
    return m_faces->currentWidget() == m_onboardingFace;
}

void MainWindow::render() {
    const SettingsSection section = m_state->selectedSection();
    if (m_state->showsOnboardingFace()) {
        m_faces->setCurrentWidget(m_onboardingFace);
    } else {
        m_faces->setCurrentWidget(m_shell);
        if (QWidget* page = pageWidget(section))
            m_pages->setCurrentWidget(page);
    }
    m_sidebar->setSelectedSection(section);
    m_generalPage->setPermissionsScrollRequest(m_state->permissionsScrollRequest());
    updateAccountButton();
    m_toast->setVisible(m_state->authSuccessToastIsVisible());
    if (m_toast->isVisible()) {
        placeToast();
        m_toast->raise();
    }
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
    const bool dark = SurfaceStyle::isDark(palette);
    const SurfaceLook look = SurfaceStyle::card(AppSurfaceProminence::strong, palette, dark);
    m_toast->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; "
                                          "border-radius: 12px; }")
                               .arg(palette.color(QPalette::Base).name(QColor::HexArgb),
                                    look.stroke.name(QColor::HexArgb)));
}

void MainWindow::retranslate() {
    setWindowTitle(localized("app.name"));
    for (auto& [widget, section] : m_titledWidgets)
        static_cast<QLabel*>(widget)->setText(QString::fromStdString(title(section)));
    if (auto* skip = m_onboardingFace->findChild<QPushButton*>(QStringLiteral("onboardingSkip")))
        skip->setText(localized("onboarding.skip"));
    m_toast->setText(localized("account.signedIn"));
    m_sidebar->retranslate();
    m_sidebar->setSelectedSection(m_state->selectedSection());
    updateAccountButton();
    retranslateSignInDialog();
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
    if (m_signInDialog)
        return;
    // The dialog only shows the model's sign-in state and calls its operations.
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("signInDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setPalette(palette());
    dialog->setFixedWidth(430);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(30, 12, 30, 18);
    column->setSpacing(14);

    auto* close = new QPushButton(dialog);
    close->setObjectName(QStringLiteral("signInClose"));
    close->setAutoDefault(false);
    column->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);

    auto* title = plainLabel(dialog);
    title->setObjectName(QStringLiteral("signInTitle"));
    QFont titleFont;
    titleFont.setPixelSize(21);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* subtitle = plainLabel(dialog);
    subtitle->setObjectName(QStringLiteral("signInSubtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(subtitle);

    auto* google = new QPushButton(dialog);
    google->setObjectName(QStringLiteral("signInGoogle"));
    google->setAutoDefault(false);
    google->setMinimumHeight(44);
    column->addWidget(google);
    connect(google, &QPushButton::clicked, this,
            [this] { m_account.signInToBackend(SupabaseOAuthProvider::google); });
    auto* apple = new QPushButton(dialog);
    apple->setObjectName(QStringLiteral("signInApple"));
    apple->setAutoDefault(false);
    apple->setMinimumHeight(44);
    column->addWidget(apple);
    connect(apple, &QPushButton::clicked, this, [this] { m_account.signInWithNativeApple(); });

    // The status line: progress while a sign-in runs, else the last failure (plain text: a
    // server's message is shown as it came).
    auto* working = new QWidget(dialog);
    working->setObjectName(QStringLiteral("signInWorking"));
    auto* workingRow = new QHBoxLayout(working);
    workingRow->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar(working);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(56, 10);
    workingRow->addStretch(1);
    workingRow->addWidget(progress);
    auto* workingText = plainLabel(working);
    workingText->setObjectName(QStringLiteral("signInWorkingText"));
    workingRow->addWidget(workingText);
    workingRow->addStretch(1);
    column->addWidget(working);
    auto* error = plainLabel(dialog);
    error->setObjectName(QStringLiteral("signInError"));
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    QPalette errorPalette = error->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    error->setPalette(errorPalette);
    column->addWidget(error);

    connect(dialog, &QDialog::finished, this, [this] { m_account.setSignInDialogIsShown(false); });
    m_signInDialog = dialog;
    retranslateSignInDialog();
    updateSignInDialogStatus();
    dialog->open();
}

void MainWindow::retranslateSignInDialog() {
    if (!m_signInDialog)
        return;
    QDialog* dialog = m_signInDialog;
    dialog->setWindowTitle(localized("app.name"));
    const std::pair<const char*, std::string_view> texts[] = {
        {"signInClose", l10nKey("button.close")},
        {"signInTitle", l10nKey("account.signInTitle")},
        {"signInSubtitle", l10nKey("account.signInSubtitle")},
        {"signInGoogle", l10nKey("button.continueWithGoogle")},
        {"signInApple", l10nKey("button.continueWithApple")},
        {"signInWorkingText", l10nKey("account.signingIn")},
    };
    for (const auto& [name, key] : texts) {
        QWidget* widget = dialog->findChild<QWidget*>(QString::fromLatin1(name));
        if (auto* button = qobject_cast<QPushButton*>(widget))
            button->setText(localized(key));
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(localized(key));
    }
}

void MainWindow::updateSignInDialogStatus() {
    if (!m_signInDialog)
        return;
    QDialog* dialog = m_signInDialog;
    const bool working = m_account.backendAccountIsWorking();
    const auto& message = m_account.backendAccountErrorMessage();
    for (const char* name : {"signInGoogle", "signInApple"}) {
        if (auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(name)))
            button->setEnabled(!working);
    }
    if (auto* progress = dialog->findChild<QWidget*>(QStringLiteral("signInWorking")))
        progress->setVisible(working);
    if (auto* error = dialog->findChild<QLabel*>(QStringLiteral("signInError"))) {
        error->setText(message ? QString::fromStdString(*message) : QString());
        error->setVisible(!working && message.has_value());
    }
}

void MainWindow::placeToast() {
    m_toast->adjustSize();
    m_toast->move((width() - m_toast->width()) / 2, 24);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_state->appeared(m_settings.shouldShowOnboarding());
    m_permissions.refreshPermissions();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_toast->isVisible())
        placeToast();
}

} // namespace tavren
