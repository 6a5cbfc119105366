#pragma once

#include <QMargins>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace tavren {

// A multi-line plain-text editor on the input surface that shows a placeholder while it holds
// no characters at all (spaces count as text). Its height is fixed; longer text scrolls inside.
class PlaceholderTextEditor final : public QWidget {
    Q_OBJECT

public:
    PlaceholderTextEditor(int height, QMargins textInset, QWidget* parent = nullptr);

    // Writes the caller's text into the editor only when it differs, so typing is not disturbed.
    void setText(const QString& text);
    QString text() const;
    void setPlaceholder(const QString& placeholder);
    bool placeholderIsShown() const;
    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* placeholderLabel() const { return m_placeholder; }

signals:
    // Every edit, at once.
    void textEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePlaceholder();

    QPlainTextEdit* m_editor;
    QLabel* m_placeholder;
    QMargins m_textInset;
};

} // namespace tavren
