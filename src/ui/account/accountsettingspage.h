#pragma once

#include "ui/account/accountpageslogic.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QPushButton;

namespace tavren {

class AccountModel;
class PageHeader;
class SettingsSectionBlock;
class TruncatingLabel;

// The Account page: whether the user is signed in, with name and e-mail, and the button that
// opens the sign-in dialog or signs out after a confirmation. It stores nothing: it follows the
// account model and calls its operations. A sign-out the keyring refuses leaves the account
// signed in; the page then shows the keyring's error in an alert. Main thread.
class AccountSettingsPage final : public QWidget {
    Q_OBJECT

public:
    // In a build without accounts the page shows its header alone.
    AccountSettingsPage(AccountModel& account, bool accountsOffered, QWidget* parent = nullptr);

    void retranslate();

    const std::optional<AccountRowContent>& row() const { return m_row; }
    QPushButton* actionButton() const { return m_button; }
    TruncatingLabel* titleLabel() const { return m_title; }
    TruncatingLabel* subtitleLabel() const { return m_subtitle; }
    SettingsSectionBlock* section() const { return m_section; }
    // The sign-out confirmation while it is up.
    QMessageBox* signOutConfirmation() const { return m_confirmation; }
    // The alert with the error of a refused sign-out while it is up.
    QMessageBox* signOutFailure() const { return m_failure; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void render();
    void buttonClicked();
    void errorMessageChanged();

    AccountModel& m_account;
    bool m_accountsOffered;
    bool m_signOutRequested = false; // until the model says how it ended
    std::optional<AccountRowContent> m_row;
    PageHeader* m_header;
    SettingsSectionBlock* m_section = nullptr;
    TruncatingLabel* m_title = nullptr;
    TruncatingLabel* m_subtitle = nullptr;
    QPushButton* m_button = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_failure;
};

} // namespace tavren
