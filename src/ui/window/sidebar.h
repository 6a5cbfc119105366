#pragma once

#include "ui/kit/settingssection.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tavren {

// One page row: symbol and title, highlighted when selected; the whole row is clickable.
class SidebarRow final : public QAbstractButton {
    Q_OBJECT

public:
    SidebarRow(SettingsSection section, QWidget* parent = nullptr);
    SettingsSection section() const { return m_section; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The title as drawn at the current width: elided when it does not fit.
    QString drawnTitle() const;
    QSize sizeHint() const override { return {224, 38}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kTextLeft = 11 + 22 + 12; // after the symbol

    SettingsSection m_section;
    bool m_selected = false;
};

// The account button at the sidebar's foot.
class SidebarAccountButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SidebarAccountButton(QWidget* parent = nullptr);
    void setContent(SidebarAccountButtonContent content);
    const SidebarAccountButtonContent& content() const { return m_content; }
    // The title and the subtitle as drawn at the current width: elided when they do not fit.
    QString drawnTitle() const;
    QString drawnSubtitle() const;
    QSize sizeHint() const override { return {224, 46}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kTextLeft = 10 + 28 + 10; // after the badge
    int textWidth() const { return width() - kTextLeft - 10; }

    SidebarAccountButtonContent m_content;
};

// The floating sidebar: the brand header, one row a visible page and, in the direct build, the
// account button. It shows what it is given and reports clicks; the window decides.
class SidebarView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 246;

    explicit SidebarView(bool showsAccountButton, QWidget* parent = nullptr);

    // Rebuilds the rows (a change of the visible pages or of the language).
    void setSections(const std::vector<SettingsSection>& sections);
    void setSelectedSection(SettingsSection section);
    void setAccountContent(const SidebarAccountButtonContent& content);
    void retranslate();

    const std::vector<SidebarRow*>& rows() const { return m_rows; }
    SidebarAccountButton* accountButton() const { return m_accountButton; }

signals:
    void sectionClicked(SettingsSection section);
    void accountClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_appName;
    QVBoxLayout* m_rowsLayout;
    std::vector<SidebarRow*> m_rows;
    SidebarAccountButton* m_accountButton = nullptr;
    SettingsSection m_selected = SettingsSection::general;
};

} // namespace tavren
