#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QStringList>
#include <QWidget>

// The small painted parts of the HUD view. Texts are drawn as plain text, never as markup.
namespace tavren {

// `text` on one line of `width`: whole when it fits, otherwise cut after its last whole word that
// fits, with an ellipsis; mid-word only when not even the first word fits.
QString elidedAtWord(const QString& text, const QFontMetrics& metrics, int width);

// `text` on at most `maxLines` lines of `width`, broken between words; the last line is cut as
// `elidedAtWord` cuts. One line when the text fits on one.
QStringList wrappedAtWord(const QString& text, const QFontMetrics& metrics, int width,
                          int maxLines);

// One line of text, elided to the widget's width, with its own opacity.
class ElidedLabel final : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(const QColor& color);
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    // The width the whole text needs.
    int idealWidth() const;
    // Up to how many lines the text may take (1 unless set); the lines it takes at its width.
    void setMaximumLines(int lines);
    int linesNeeded(int width) const;
    // The text as drawn, its lines joined with a line break.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
    QString m_text;
    QColor m_color;
    double m_opacity = 1;
    int m_maximumLines = 1;
};

// The failure row with an action: the message on the left, the action's capsule on the right;
// a message that needs more than two lines there takes the whole width, the capsule below it on
// the right. The whole row is the button.
class FailureActionButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit FailureActionButton(QWidget* parent = nullptr);
    void setTexts(const QString& message, const QString& actionTitle);
    void setColors(const QColor& secondary, const QColor& accent);
    QString message() const { return m_message; }
    QString actionTitle() const { return m_actionTitle; }
    // Whether the capsule sits below the message (at the button's width).
    bool capsuleBelow() const;
    // The height the row needs at its width for the message on up to `maxLines` lines.
    int neededHeight(int maxLines) const;
    // The message's room, and the message as drawn (lines joined with a line break): as many
    // lines as the button is high enough for.
    int messageWidth() const;
    QString shownMessage() const;
    static QFont messageFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int capsuleWidth() const;
    int messageHeight() const;

    QString m_message;
    QString m_actionTitle;
    QColor m_secondary;
    QColor m_accent;
};

// The round close button; it fades and grows in with the hover progress and takes clicks only
// while fully meant to be seen (progress above zero and the pointer over the HUD).
class HudCloseButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSize = 16;
    explicit HudCloseButton(QWidget* parent = nullptr);
    void setColors(const QColor& material, const QColor& symbol);
    // 0: hidden and shrunk to 0.84; 1: shown at full size.
    void setProgress(double progress);
    double progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_material;
    QColor m_symbol;
    double m_progress = 0;
};

} // namespace tavren
