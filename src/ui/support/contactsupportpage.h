#pragma once

#include "ui/support/supportpagelogic.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QBoxLayout;
class QCheckBox;
class QLabel;

namespace tavren {

class PageHeader;
class PlaceholderTextEditor;
class Scheduler;
class SymbolView;

// A plain link with a symbol and a text; the whole row is the hit area.
class ContactLink final : public QAbstractButton {
public:
    ContactLink(std::string_view symbol, QWidget* parent = nullptr);
    void setSymbol(std::string_view symbol);
    const std::string& symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
};

// The accent-coloured send button, dimmed with a busy mark while a send runs.
class SendMessageButton final : public QAbstractButton {
public:
    explicit SendMessageButton(QWidget* parent = nullptr);
    void setWorking(bool working);
    bool isWorking() const { return m_working; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    bool m_working = false;
    int m_spinTimer = 0;
    int m_spinStep = 0;
};

// The Contact support page: the attach-logs check box, the message, copying the address,
// saving the report and sending. Every effect goes through the actions the host gives it
// (the support composer with the model's report inputs). A build without a support address
// says so instead of offering a send that can only fail. Main thread.
class ContactSupportPage final : public QWidget {
    Q_OBJECT

public:
    ContactSupportPage(SupportPageController::Actions actions,
                       std::optional<std::string> supportAddress, Scheduler& mainQueue,
                       QWidget* parent = nullptr);
    ~ContactSupportPage() override;

    void retranslate();
    // The page's state back to its start: empty message, box on, no marker, no error.
    void reset();

    SupportPageController& controller() { return *m_controller; }
    QCheckBox* attachLogsBox() const { return m_attachLogs; }
    PlaceholderTextEditor* messageEditor() const { return m_editor; }
    ContactLink* copyAddressLink() const { return m_copy; }
    ContactLink* saveLogsLink() const { return m_saveLogs; }
    SendMessageButton* sendButton() const { return m_send; }
    QLabel* unavailableNote() const { return m_unavailable; }
    // Shown once a save wrote the report: where it went.
    QLabel* savedReportNote() const { return m_savedReport; }
    QMessageBox* errorAlert() const { return m_alert; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void makeController();
    // Links and the send button side by side while they fit the page, else the button below.
    void arrangeActions();
    void render();

    SupportPageController::Actions m_actions;
    std::optional<std::string> m_supportAddress;
    Scheduler& m_mainQueue;
    std::unique_ptr<SupportPageController> m_controller;
    bool m_resetOnShow = false;
    PageHeader* m_header;
    QCheckBox* m_attachLogs;
    QLabel* m_attachLogsSubtitle;
    QLabel* m_messageTitle;
    PlaceholderTextEditor* m_editor;
    ContactLink* m_copy;
    ContactLink* m_saveLogs;
    SendMessageButton* m_send;
    QLabel* m_unavailable;
    QLabel* m_savedReport;
    QBoxLayout* m_actionLine;
    QPointer<QMessageBox> m_alert;
};

} // namespace tavren
