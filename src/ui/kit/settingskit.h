#pragma once

#include "ui/kit/surfacestyle.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include <string>
#include <string_view>

class QHBoxLayout;
class QMenu;
class QVBoxLayout;

namespace tavren {

class SettingsSwitch;

// The frame, header, section, card and row anatomy every settings page shares. This file is the
// one place that knows their sizes, fonts and surfaces; pages only put kit pieces together. Sizes
// are those at the default desktop font; rows and the text in them grow with a larger one.
namespace SettingsKit {
inline constexpr int kContentMaxWidth = 900;
inline constexpr int kPageMarginSide = 30;
inline constexpr int kPageMarginTop = 24;
inline constexpr int kPageMarginBottom = 40;
inline constexpr int kPageSpacing = 14;
inline constexpr int kHeaderSpacing = 6;
inline constexpr int kSectionSpacing = 12;
inline constexpr int kSectionTitleInset = 10;
inline constexpr double kMaxSectionTopPadding = 20;
inline constexpr double kCardCornerRadius = 12;
inline constexpr int kRowHeight = 44;
inline constexpr int kRowInset = 14;
inline constexpr int kIconColumn = 22;
inline constexpr int kRowSpacing = 13;
inline constexpr int kDividerInset = kRowInset + kIconColumn + kRowSpacing;
inline constexpr int kMenuWidth = 128;
inline constexpr double kDisabledRowOpacity = 0.45;

// The padding a section block applies above itself: the request, capped.
double sectionTopPadding(double requested);

// The kit's text: `pixelSize` is the size at the default desktop font, and grows with a larger
// one (see KitFont). Every page asks here, never for a literal pixel size.
QFont font(int pixelSize, QFont::Weight weight);
// The hierarchical text colours of a palette.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
// Fixed colours of state, the same in either appearance: destructive actions and sign-in
// errors; warning lines and refused input; granted and signed in; needing attention.
QColor destructiveRed();
QColor warningRed();
QColor successGreen();
QColor attentionOrange();
// The colour of a hairline between rows or columns.
QColor dividerColor(const QPalette& palette);
// A label that never reads its text as markup: outside text (device names, messages) stays text.
QLabel* plainLabel(int pixelSize, QFont::Weight weight, QWidget* parent);
} // namespace SettingsKit

// A symbol drawn like text in one colour: the primary, secondary or tertiary text colour or the
// accent colour of the palette (read when drawn, so it follows the appearance), or a fixed colour.
class SymbolView final : public QWidget {
public:
    enum class Tint { primary, secondary, tertiary, accent, fixed };

    SymbolView(std::string_view symbol, int pointSize, QWidget* parent = nullptr);
    void setSymbol(std::string_view symbol);
    const std::string& symbol() const { return m_symbol; }
    void setTint(Tint tint, QColor color = {});
    QColor tintColor() const;
    QSize sizeHint() const override { return {m_pointSize + 2, m_pointSize + 2}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    int m_pointSize;
    Tint m_tint = Tint::primary;
    QColor m_color;
};

// One line of text cut to the room it gets, with an ellipsis where the caller says.
class TruncatingLabel final : public QWidget {
public:
    TruncatingLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    QString shownText() const;
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// The page frame: a vertical scroll view whose content is at most 900 wide, aligned to the
// leading edge, with the page margins around it.
class SettingsScrollView final : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsScrollView(QWidget* parent = nullptr);
    void addContent(QWidget* widget);
    QVBoxLayout* contentLayout() const { return m_column; }
    QWidget* content() const { return m_content; }
    // The scroll value that puts the child's bottom edge at the bottom of the visible area.
    int scrollValueShowingBottomOf(const QWidget* child) const;

private:
    QWidget* m_content;
    QVBoxLayout* m_column;
};

// The page title and, when not empty, its subtitle.
class PageHeader final : public QWidget {
public:
    explicit PageHeader(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle);
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};

// The card behind a group of rows: rows touch and bring their own padding and dividers.
class RoundedSettingsCard final : public QWidget {
public:
    explicit RoundedSettingsCard(QWidget* parent = nullptr);
    void addRow(QWidget* row);
    QVBoxLayout* rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_rows;
};

// A card surface of a given prominence and corner radius behind whatever the caller lays out
// on it (the current-model card, history cards and their text sections).
class SurfacePanel : public QWidget {
public:
    SurfacePanel(AppSurfaceProminence prominence, double cornerRadius, QWidget* parent = nullptr);
    AppSurfaceProminence prominence() const { return m_prominence; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppSurfaceProminence m_prominence;
    double m_cornerRadius;
};

// A titled section: the title above a card.
class SettingsSectionBlock final : public QWidget {
public:
    SettingsSectionBlock(double topPadding, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setTopPadding(double topPadding);
    int appliedTopPadding() const;
    QLabel* titleLabel() const { return m_title; }
    RoundedSettingsCard* card() const { return m_card; }
    void addRow(QWidget* row) { m_card->addRow(row); }

private:
    QVBoxLayout* m_column;
    QLabel* m_title;
    RoundedSettingsCard* m_card;
};

// A hairline from 49 in from the leading edge (it starts under the title) to just short of the
// trailing edge, so that it ends inside the border of the card it lies on.
class InsetDivider final : public QWidget {
public:
    explicit InsetDivider(QWidget* parent = nullptr, int inset = SettingsKit::kDividerInset);
    QSize sizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_inset;
};

// A vertical hairline between two columns, in the divider colour.
class VerticalDivider final : public QWidget {
public:
    explicit VerticalDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The shared anatomy of every row: symbol, title, a stretch, then the row kind's trailing
// element, 44 high, with an optional inset divider below.
class SettingsRow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsRow(std::string_view icon, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    void setShowDivider(bool show);
    bool showsDivider() const;
    QWidget* line() const { return m_line; }
    SymbolView* icon() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    // A trailing element, placed after the stretch (rows of a page's own build theirs here).
    void addTrailing(QWidget* widget);

protected:
    // A row whose line is a widget of the subclass's own (the button row's button).
    SettingsRow(std::string_view icon, QWidget* line, QWidget* parent);
    QHBoxLayout* lineLayout() const { return m_lineLayout; }
    virtual void titleChanged(const QString& title) { static_cast<void>(title); }

private:
    QVBoxLayout* m_column;
    QWidget* m_line;
    QHBoxLayout* m_lineLayout;
    SymbolView* m_icon;
    QLabel* m_title;
    InsetDivider* m_divider;
};

// A row with a switch. Only the switch changes the value; a disabled row is drawn faded and its
// switch ignores clicks, while its help text still shows on hover.
class SettingsToggleRow final : public SettingsRow {
    Q_OBJECT

public:
    SettingsToggleRow(std::string_view icon, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const;
    void setRowEnabled(bool enabled);
    bool rowIsEnabled() const { return m_enabled; }
    void setHelpText(const QString& help);
    SettingsSwitch* toggle() const { return m_switch; }

signals:
    // The user turned the switch (never for setOn).
    void toggled(bool on);

protected:
    void titleChanged(const QString& title) override;

private:
    SettingsSwitch* m_switch;
    bool m_enabled = true;
};

// A read-only row with a value on one line.
class SettingsInfoRow final : public SettingsRow {
public:
    SettingsInfoRow(std::string_view icon, QWidget* parent = nullptr);
    void setValue(const QString& value);
    TruncatingLabel* valueLabel() const { return m_value; }

private:
    TruncatingLabel* m_value;
};

// A row that is one button, all 44 high: value and chevron at its end.
class SettingsButtonRow final : public SettingsRow {
    Q_OBJECT

public:
    SettingsButtonRow(std::string_view icon, QWidget* parent = nullptr);
    void setValue(const QString& value);
    TruncatingLabel* valueLabel() const { return m_value; }
    QAbstractButton* button() const { return m_button; }

signals:
    void clicked();

protected:
    void titleChanged(const QString& title) override;

private:
    QAbstractButton* m_button;
    TruncatingLabel* m_value;
};

// A combo box that shortens the chosen title to its width and opens a list wide enough for
// every title.
class SettingsPicker final : public QComboBox {
public:
    explicit SettingsPicker(QWidget* parent = nullptr);
    void showPopup() override;
    // At least its usual width, wider where a title would not fit it.
    void fitTitles();
    // The width its text field has for a title.
    int titleWidth() const;
    // The chosen title as drawn: shortened when its field is too narrow.
    QString drawnText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A style sheet, style or font that reaches it later changes the room around the title: it
    // fits its titles again.
    bool event(QEvent* event) override;
};

// A row with a pop-up picker, 128 wide or as wide as its longest title, listing options by title.
class SettingsMenuRow final : public SettingsRow {
    Q_OBJECT

public:
    SettingsMenuRow(std::string_view icon, QWidget* parent = nullptr);
    // Replaces the options; the selection is set separately.
    void setOptions(const QStringList& titles);
    void setSelectedIndex(int index);
    int selectedIndex() const;
    SettingsPicker* picker() const { return m_picker; }

signals:
    // The user chose an option (also the one already chosen).
    void chosen(int index);

protected:
    void titleChanged(const QString& title) override;

private:
    SettingsPicker* m_picker;
};

// A borderless pull-down: its text is the current choice, followed by a menu mark (a small
// chevron); a click opens its menu below it. Pointing at it shades it, pressing it shades it
// more. Optionally drawn on the inset card surface (the sound choice). The menu takes the
// button's appearance.
class PullDownButton final : public QAbstractButton {
    Q_OBJECT

public:
    // Room for the menu mark: its gap before it, its width and the padding at either end.
    static constexpr int kIndicatorGap = 5;
    static constexpr int kIndicatorWidth = 8;
    static constexpr int kPadding = 6;

    // `maximumWidth`: the most the whole control asks for; longer texts are cut.
    PullDownButton(Qt::TextElideMode elide, int maximumWidth, QWidget* parent = nullptr);
    void setInsetSurface(bool surface);
    void setMenu(QMenu* menu);
    QMenu* menu() const { return m_menu; }
    // A text too long for the room is first set smaller, down to this share of its designed size
    // (its size at the default font), and only then cut (1: never smaller than designed).
    void setMinimumTextScale(double scale);
    // The text shown (before any elision).
    void setShownText(const QString& text);
    const QString& shownText() const { return m_text; }
    QString drawnText() const;
    QFont drawnFont() const;
    // Where the text and the menu mark are drawn.
    QRect textRect() const;
    QRect indicatorRect() const;
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void openMenu();
    int chromeWidth() const;

    Qt::TextElideMode m_elide;
    int m_maximumWidth;
    bool m_insetSurface = false;
    bool m_hovered = false;
    double m_minimumTextScale = 1;
    QString m_text;
    QMenu* m_menu = nullptr;
};

} // namespace tavren
