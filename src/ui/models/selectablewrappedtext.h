#pragma once

#include <QTextEdit>

#include <memory>

class QTextDocument;

namespace tavren {

// Plain text the user can select and copy, shown as a secondary word-wrapped label is: lines
// break at spaces and, within a word wider than a line (a deep path), anywhere. The breaks are
// the layout's alone, so what is copied is the text as it is, and the widget reads no clipboard
// or selection of any program. It is as tall as its text at its width, on no background of its
// own, in the placeholder colour, and takes the focus only when clicked, as a selectable label.
class SelectableWrappedText final : public QTextEdit {
    Q_OBJECT

public:
    explicit SelectableWrappedText(QWidget* parent = nullptr);
    ~SelectableWrappedText() override;

    // Shows `text` as plain text; the same text again keeps what the user has selected.
    void setShownText(const QString& text);
    const QString& shownText() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void followPalette();

    QString m_text;
    // The text laid out at the widths the layout asks about, apart from the one shown.
    std::unique_ptr<QTextDocument> m_measure;
};

} // namespace tavren
