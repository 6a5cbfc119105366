#pragma once

#include <QAbstractButton>

#include <string>
#include <string_view>

namespace tavren {

// One choice of the text-style and translation-language pickers: a symbol, a title, an optional
// second line and code badge, and the checkmark of the current choice. The whole row is the
// button.
class PickerRow final : public QAbstractButton {
    Q_OBJECT

public:
    PickerRow(std::string_view symbol, int minimumHeight, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& detail, const QString& badge);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    const QString& titleText() const { return m_title; }
    const QString& detailText() const { return m_detail; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    int m_minimumHeight;
    QString m_title;
    QString m_detail;
    QString m_badge;
    bool m_selected = false;
};

} // namespace tavren
