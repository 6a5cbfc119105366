#pragma once

#include <QAbstractButton>
#include <QStringList>

#include <string>
#include <string_view>

namespace tavren {

// One choice of the text-style and translation-language pickers: a symbol, a title, an optional
// detail below it (wrapped onto at most two lines, the second cut at its end) and code badge,
// and the checkmark of the current choice. The row grows with its detail's lines; the whole row
// is the button.
class PickerRow final : public QAbstractButton {
    Q_OBJECT

public:
    PickerRow(std::string_view symbol, int minimumHeight, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& detail, const QString& badge);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    const QString& titleText() const { return m_title; }
    const QString& detailText() const { return m_detail; }
    // The detail's lines as drawn at the row's present width.
    QStringList shownDetailLines() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The room the title and detail get in a row `width` wide.
    int textWidth(int width) const;
    int badgeWidth() const;
    QStringList detailLines(int textWidth) const;
    // Keeps the row at least as tall as its lines at its width, once it has one: a change of
    // text or selection under an open list asks its layout for the room.
    void refreshHeight();

    std::string m_symbol;
    int m_minimumHeight;
    QString m_title;
    QString m_detail;
    QString m_badge;
    bool m_selected = false;
    bool m_laidOut = false;
};

} // namespace tavren
