#include "ui/account/accountsettingspage.h"

#include "app/account/accountmodel.h"
#include "core/l10n.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/paddedpushbutton.h"
#include "ui/kit/popupappearance.h"
#include "ui/kit/settingskit.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren {

using ui::localized;

namespace {

QString shown(const PageText& text) {
    return text.isKey ? localized(text.value) : QString::fromStdString(text.value);
}

} // namespace

AccountSettingsPage::AccountSettingsPage(AccountModel& account, bool accountsOffered,
                                         QWidget* parent)
    : QWidget(parent), m_account(account), m_accountsOffered(accountsOffered) {
    setObjectName(QStringLiteral("account"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new SettingsScrollView(this);
    layout->addWidget(scroll);
    m_header = new PageHeader(scroll->content());
    scroll->addContent(m_header);

    if (accountsOffered) {
        m_section = new SettingsSectionBlock(18, scroll->content());
        auto* row = new QWidget(m_section);
        row->setObjectName(QStringLiteral("accountRow"));
        row->setFixedHeight(56);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(SettingsKit::kRowInset, 0, SettingsKit::kRowInset, 0);
        line->setSpacing(13);
        auto* icon = new SymbolView("person.crop.circle", 15, row);
        icon->setFixedWidth(SettingsKit::kIconColumn);
        line->addWidget(icon);
        // Title and subtitle stacked 2 apart and centred together: the row's extra height
        // goes above and below the pair, never between them.
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addStretch(1);
        m_title = new TruncatingLabel(Qt::ElideRight, row);
        m_title->setObjectName(QStringLiteral("accountTitle"));
        m_title->setFont(SettingsKit::font(14, QFont::Medium));
        texts->addWidget(m_title);
        m_subtitle = new TruncatingLabel(Qt::ElideMiddle, row);
        m_subtitle->setObjectName(QStringLiteral("accountSubtitle"));
        m_subtitle->setFont(SettingsKit::font(12, QFont::Medium));
        m_subtitle->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(m_subtitle);
        texts->addStretch(1);
        line->addLayout(texts, 1);
        m_button = new PaddedPushButton(row);
        m_button->setObjectName(QStringLiteral("accountAction"));
        m_button->setAutoDefault(false);
        m_button->setFont(SettingsKit::font(12, QFont::Medium));
        line->addWidget(m_button);
        m_section->addRow(row);
        scroll->addContent(m_section);
        connect(m_button, &QPushButton::clicked, this, &AccountSettingsPage::buttonClicked);
    }
    scroll->contentLayout()->addStretch(1);

    for (auto signal : {&AccountModel::backendAccountEmailChanged,
                        &AccountModel::backendAccountDisplayNameChanged,
                        &AccountModel::backendAccountIsSignedInChanged})
        connect(&m_account, signal, this, &AccountSettingsPage::render);
    connect(&m_account, &AccountModel::backendAccountIsSignedInChanged, this, [this] {
        if (!m_account.backendAccountIsSignedIn())
            m_signOutRequested = false;
    });
    connect(&m_account, &AccountModel::backendAccountErrorMessageChanged, this,
            &AccountSettingsPage::errorMessageChanged);
    retranslate();
}

void AccountSettingsPage::retranslate() {
    m_header->setTexts(localized("account.title"), localized("account.subtitle"));
    if (m_section)
        m_section->setTitle(localized("section.account"));
    render();
}

void AccountSettingsPage::render() {
    m_row = accountRowContent(m_accountsOffered, m_account.backendAccountIsSignedIn(),
                              m_account.backendAccountTitle(), m_account.backendAccountEmail());
    if (!m_row || !m_button)
        return;
    m_title->setText(shown(m_row->title));
    m_title->setAccessibleName(m_title->text());
    m_subtitle->setText(shown(m_row->subtitle));
    m_subtitle->setAccessibleName(m_subtitle->text());
    m_button->setText(localized(m_row->buttonKey));
    m_button->setAccessibleName(m_button->text());
    QPalette palette = this->palette();
    if (m_row->buttonIsDestructive)
        palette.setColor(QPalette::ButtonText, SettingsKit::destructiveRed());
    m_button->setPalette(palette);
}

void AccountSettingsPage::buttonClicked() {
    if (!m_row)
        return;
    if (m_row->action == AccountRowAction::signIn) {
        m_account.presentBackendSignIn();
        return;
    }
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, localized("signOut.confirmTitle"),
                                localized("signOut.confirmMessage"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("signOutConfirmation"));
    ui::followOwnerAppearance(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    QPushButton* cancel = box->addButton(localized("button.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("signOutCancel"));
    cancel->setAccessibleName(cancel->text());
    QPushButton* signOut =
        box->addButton(localized("button.signOut"), QMessageBox::DestructiveRole);
    signOut->setObjectName(QStringLiteral("signOutConfirm"));
    signOut->setAccessibleName(signOut->text());
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, signOut](QAbstractButton* button) {
        if (button != signOut)
            return;
        m_signOutRequested = true;
        m_account.signOutFromBackend();
    });
    m_confirmation = box;
    box->open();
}

// The model reports a refused sign-out only through its error message (the sign-in dialog clears
// it whenever it opens), so the page shows it when it follows a sign-out asked for here.
void AccountSettingsPage::errorMessageChanged() {
    const auto& message = m_account.backendAccountErrorMessage();
    if (!m_signOutRequested || !message || !m_account.backendAccountIsSignedIn())
        return;
    m_signOutRequested = false;
    if (m_failure)
        m_failure->close();
    auto* box = new QMessageBox(QMessageBox::Warning, localized("signOut.failedTitle"),
                                QString::fromStdString(*message), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("signOutFailure"));
    ui::followOwnerAppearance(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    QPushButton* close = box->addButton(localized("button.close"), QMessageBox::RejectRole);
    close->setObjectName(QStringLiteral("signOutFailureClose"));
    close->setAccessibleName(close->text());
    box->setEscapeButton(close);
    m_failure = box;
    box->open();
}

void AccountSettingsPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Each new appearance of the page starts with the confirmation hidden.
    if (m_confirmation && !event->spontaneous())
        m_confirmation->close();
}

} // namespace tavren
