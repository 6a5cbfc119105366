#include "ui/kit/kitfont.h"
#include "ui/kit/kitpalette.h"
#include "ui/kit/kitstyle.h"
#include "ui/kit/placeholdertexteditor.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/settingsswitch.h"
#include "ui/kit/surfacestyle.h"
#include "ui/window/mainwindow.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOption>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>

// The page kit offscreen: the switch by keyboard and mouse, and the kit's rules on padding,
// dividers, disabled rows, hit areas and the placeholder.

namespace tavren {
namespace {

TEST(SettingsSwitchTest, KeyboardAndMouseToggleUnlessDisabled) {
    QWidget window;
    auto* before = new QWidget(&window);
    before->setFocusPolicy(Qt::StrongFocus);
    auto* toggle = new SettingsSwitch(&window);
    toggle->move(0, 40);
    window.show();
    before->setFocus();
    QApplication::setActiveWindow(&window);
    QSignalSpy clicks(toggle, &QAbstractButton::clicked);

    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(toggle->hasFocus()) << "Tab reaches the switch";
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle->isChecked());
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(clicks.count(), 3);

    toggle->setEnabled(false);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle->isChecked()) << "a disabled switch keeps its value";
    EXPECT_EQ(clicks.count(), 3);
}

TEST(SettingsSwitchTest, AssistiveTechnologySeesANamedCheckBox) {
    SettingsToggleRow row("power");
    row.setTitle(QStringLiteral("Start at login"));
    row.setOn(true);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(row.toggle());
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::CheckBox);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Start at login"));
    EXPECT_TRUE(access->state().checked);

    // Assistive technology toggles without a click; the row reports it like any turn.
    QSignalSpy toggled(&row, &SettingsToggleRow::toggled);
    ASSERT_NE(access->actionInterface(), nullptr);
    access->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_FALSE(toggled.front().front().toBool());
}

TEST(SettingsKitTest, ToggleRowReportsOnlyTheUsersTurns) {
    SettingsToggleRow row("power");
    row.resize(500, 45);
    row.show();
    QSignalSpy toggled(&row, &SettingsToggleRow::toggled);
    row.setOn(true);
    EXPECT_EQ(toggled.count(), 0) << "setting the shown value is not a user's turn";
    QTest::mouseClick(row.titleLabel(), Qt::LeftButton);
    QTest::mouseClick(row.line(), Qt::LeftButton, {}, row.icon()->geometry().center());
    EXPECT_EQ(toggled.count(), 0) << "only the switch changes the value";
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_FALSE(toggled.front().front().toBool());
}

TEST(SettingsKitTest, DisabledToggleRowIsFadedAndStillExplains) {
    SettingsToggleRow row("speaker.slash");
    row.setHelpText(QStringLiteral("Cannot mute"));
    row.setRowEnabled(false);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(row.line()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.45);
    EXPECT_FALSE(row.toggle()->isEnabled());
    EXPECT_EQ(row.line()->toolTip(), QStringLiteral("Cannot mute"));
    row.setRowEnabled(true);
    row.setHelpText({});
    EXPECT_EQ(row.line()->graphicsEffect(), nullptr);
    EXPECT_TRUE(row.line()->toolTip().isEmpty());
}

TEST(SettingsKitTest, SectionTopPaddingIsCapped) {
    struct Case {
        double requested;
        int applied;
    };
    for (const Case& c : {Case{24, 20}, Case{20, 20}, Case{18, 18}, Case{0, 0}}) {
        SettingsSectionBlock block(c.requested);
        EXPECT_EQ(block.appliedTopPadding(), c.applied) << c.requested;
    }
}

TEST(SettingsKitTest, HeaderWithoutSubtitleHasNoSecondLine) {
    PageHeader header;
    header.setTexts(QStringLiteral("General"), QString());
    header.show();
    EXPECT_FALSE(header.subtitleLabel()->isVisible());
    const int titleOnly = header.sizeHint().height();
    header.setTexts(QStringLiteral("General"), QStringLiteral("Subtitle"));
    EXPECT_TRUE(header.subtitleLabel()->isVisible());
    EXPECT_GT(header.sizeHint().height(), titleOnly + 6);
}

TEST(SettingsKitTest, RowsAre44HighWithDividersUnderTheTitle) {
    SettingsInfoRow row("hammer");
    row.resize(600, 100);
    row.setShowDivider(false);
    row.show();
    EXPECT_EQ(row.sizeHint().height(), 44) << "no divider, no line at the bottom";
    row.setShowDivider(true);
    EXPECT_EQ(row.sizeHint().height(), 45);
    EXPECT_EQ(row.line()->height(), 44);
    EXPECT_EQ(SettingsKit::kDividerInset, 49);
    EXPECT_EQ(row.titleLabel()->x(), 14 + 22 + 13) << "the title starts where the divider does";
}

TEST(SettingsKitTest, LongValueIsCutToOneLineAtItsEnd) {
    SettingsInfoRow row("hammer");
    row.setTitle(QStringLiteral("Build"));
    row.setValue(QString(200, QLatin1Char('x')));
    row.resize(400, 45);
    row.show();
    QApplication::processEvents();
    const QString shown = row.valueLabel()->shownText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_LE(row.valueLabel()->geometry().right(), row.line()->width() - 14);
}

TEST(SettingsKitTest, ButtonRowRunsOnAClickAnywhereOnItsLine) {
    SettingsButtonRow row("flag");
    row.setTitle(QStringLiteral("Feature flags"));
    row.setValue(QStringLiteral("Open"));
    row.resize(600, 45);
    row.show();
    QSignalSpy clicks(&row, &SettingsButtonRow::clicked);
    // The empty space between the title and the value.
    QTest::mouseClick(row.button(), Qt::LeftButton, {}, QPoint(300, 22));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(row.button()->accessibleName(), QStringLiteral("Feature flags"));
}

TEST(SettingsKitTest, MenuRowReportsChoicesButNotItsOwnUpdates) {
    SettingsMenuRow row("globe");
    row.setTitle(QStringLiteral("Language"));
    row.setOptions(
        {QStringLiteral("System"), QStringLiteral("English"), QStringLiteral("Deutsch")});
    QSignalSpy chosen(&row, &SettingsMenuRow::chosen);
    row.setSelectedIndex(2);
    EXPECT_EQ(row.picker()->currentText(), QStringLiteral("Deutsch"));
    EXPECT_EQ(chosen.count(), 0);
    emit row.picker()->activated(1);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.front().front().toInt(), 1);
    EXPECT_EQ(row.picker()->width(), 128);
    EXPECT_EQ(row.picker()->accessibleName(), QStringLiteral("Language"));

    // A title longer than the usual width widens the picker instead of being cut.
    const QString longTitle = QStringLiteral("Systemsprache des Rechners");
    row.setOptions({longTitle, QStringLiteral("English")});
    EXPECT_GE(row.picker()->titleWidth(), row.picker()->fontMetrics().horizontalAdvance(longTitle));
    row.setOptions({QStringLiteral("English")});
    EXPECT_EQ(row.picker()->width(), 128);
}

TEST(SettingsKitTest, SymbolTintsFollowThePaletteTheyAreDrawnWith) {
    struct Case {
        SymbolView::Tint tint;
        QColor light;
        QColor dark;
    };
    const QColor lightAccent(0x0a, 0x6c, 0xf5), darkAccent(0x3d, 0x8b, 0xfd);
    QPalette light;
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Highlight, lightAccent);
    QPalette dark;
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Highlight, darkAccent);
    for (const Case& c : {Case{SymbolView::Tint::primary, Qt::black, Qt::white},
                          Case{SymbolView::Tint::secondary, SettingsKit::secondary(light),
                               SettingsKit::secondary(dark)},
                          Case{SymbolView::Tint::accent, lightAccent, darkAccent}}) {
        SymbolView symbol("sparkles", 11);
        symbol.setTint(c.tint);
        symbol.setPalette(light);
        EXPECT_EQ(symbol.tintColor(), c.light) << static_cast<int>(c.tint);
        symbol.setPalette(dark);
        EXPECT_EQ(symbol.tintColor(), c.dark) << static_cast<int>(c.tint);
    }
}

TEST(PlaceholderTextEditorTest, PlaceholderShowsOnlyWhileTheTextIsEmpty) {
    PlaceholderTextEditor editor(116, QMargins(14, 8, 14, 8));
    editor.setPlaceholder(QStringLiteral("Try it here"));
    editor.resize(500, 116);
    editor.show();
    QSignalSpy edits(&editor, &PlaceholderTextEditor::textEdited);
    EXPECT_TRUE(editor.placeholderIsShown());
    EXPECT_EQ(editor.height(), 116);

    QTest::keyClicks(editor.editor(), QStringLiteral("a"));
    EXPECT_FALSE(editor.placeholderIsShown());
    QTest::keyClick(editor.editor(), Qt::Key_Backspace);
    EXPECT_TRUE(editor.placeholderIsShown());
    QTest::keyClicks(editor.editor(), QStringLiteral(" "));
    EXPECT_FALSE(editor.placeholderIsShown()) << "blank text is still text";
    EXPECT_EQ(edits.count(), 3);
    EXPECT_EQ(edits.back().front().toString(), QStringLiteral(" "));

    editor.setText(QString());
    EXPECT_TRUE(editor.placeholderIsShown()) << "the caller emptying the text";
    EXPECT_EQ(edits.count(), 3) << "the caller's own text is not an edit";

    // Text taller than the editor scrolls inside it; the editor never grows.
    editor.setText(QStringLiteral("line\n").repeated(40));
    QApplication::processEvents();
    EXPECT_EQ(editor.height(), 116);
    EXPECT_GT(editor.editor()->verticalScrollBar()->maximum(), 0);
}

TEST(PlaceholderTextEditorTest, AClickOnThePlaceholderReachesTheEditor) {
    QWidget window;
    auto* editor = new PlaceholderTextEditor(84, QMargins(14, 8, 14, 8), &window);
    editor->setPlaceholder(QStringLiteral("Try it here"));
    editor->resize(400, 84);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(editor->placeholderLabel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(editor->editor()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(editor->editor()->hasFocus());
}

// --- Drawing: pixels of the kit's pieces in either appearance -----------------------------------

const QPalette& lightColours() {
    static const QPalette palette = QApplication::palette();
    return palette;
}

const QPalette& darkColours() {
    static const QPalette palette = MainWindow::paletteFor(AppAppearance::dark, lightColours());
    return palette;
}

// The two appearances, named for the messages.
const std::pair<const char*, const QPalette*> kAppearances[] = {{"light", &lightColours()},
                                                                {"dark", &darkColours()}};

int lightnessAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y).lightness();
}

QImage grabbed(QWidget& widget) {
    QApplication::processEvents();
    return widget.grab().toImage();
}

// A surface without a border colour or width draws no border: an unset stroke must not become a
// one-pixel black pen (the send button's outline).
TEST(SurfaceStyleTest, ALookWithoutABorderDrawsNone) {
    struct Case {
        const char* name;
        QColor stroke;
        double lineWidth;
    };
    const Case cases[] = {
        {"unset stroke, no width", QColor(), 0},
        {"unset stroke, a width", QColor(), 1},
        {"clear stroke", QColor(Qt::transparent), 1},
        {"a colour, no width", QColor(Qt::black), 0},
    };
    const QColor fill(0x3d, 0x8b, 0xfd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(80, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        SurfaceLook look;
        look.fill = fill;
        look.stroke = c.stroke;
        look.lineWidth = c.lineWidth;
        {
            QPainter painter(&image);
            SurfaceStyle::paint(painter, QRectF(10, 10, 60, 30), 8, look);
        }
        // The left and top edges of the body are its fill, as inside it.
        EXPECT_NEAR(lightnessAt(image, 10, 25), fill.lightness(), 12);
        EXPECT_NEAR(lightnessAt(image, 40, 10), fill.lightness(), 12);
        EXPECT_NEAR(lightnessAt(image, 40, 25), fill.lightness(), 2);
    }
}

// A row's divider ends inside the card's border: at the card's right edge the line under a row
// looks like the border beside any other row.
TEST(SettingsKitTest, RowDividersStopInsideTheCardsBorder) {
    for (const auto& [name, colours] : kAppearances) {
        SCOPED_TRACE(name);
        QWidget window;
        window.setPalette(*colours);
        window.setAutoFillBackground(true);
        auto* card = new RoundedSettingsCard(&window);
        auto* first = new SettingsInfoRow("hammer", card);
        first->setShowDivider(true);
        card->addRow(first);
        card->addRow(new SettingsInfoRow("flag", card));
        card->setGeometry(10, 10, 500, 89);
        window.resize(520, 110);
        window.show();
        const QImage image = grabbed(*card);
        const int divider = first->line()->height();
        for (int x : {card->width() - 1, card->width() - 2}) {
            SCOPED_TRACE(x);
            EXPECT_EQ(image.pixelColor(x, divider), image.pixelColor(x, divider - 12));
        }
        // The line itself is there, under the title.
        EXPECT_NE(image.pixelColor(300, divider), image.pixelColor(300, divider - 12));
    }
}

// A pull-down carries a menu mark after its text, drawn in either appearance, and it shades
// while the pointer is over it.
TEST(SettingsKitTest, PullDownShowsAMenuMarkAndAHoverShade) {
    for (const auto& [name, colours] : kAppearances) {
        SCOPED_TRACE(name);
        QWidget window;
        window.setPalette(*colours);
        window.setAutoFillBackground(true);
        auto* button = new PullDownButton(Qt::ElideRight, 220, &window);
        button->setShownText(QStringLiteral("Right Ctrl"));
        button->move(10, 10);
        button->resize(button->sizeHint());
        window.resize(260, 50);
        window.show();

        const QRect mark = button->indicatorRect();
        ASSERT_FALSE(mark.isEmpty());
        EXPECT_TRUE(button->rect().contains(mark));
        EXPECT_GE(mark.left(), button->textRect().right());
        EXPECT_EQ(button->drawnText(), QStringLiteral("Right Ctrl"))
            << "the mark leaves the text room";

        const QImage plain = grabbed(*button);
        const int background = lightnessAt(plain, 1, 1);
        int strongest = 0;
        for (int y = mark.top(); y <= mark.bottom(); ++y)
            for (int x = mark.left(); x <= mark.right(); ++x)
                strongest = std::max(strongest, std::abs(lightnessAt(plain, x, y) - background));
        EXPECT_GT(strongest, 60) << "the mark is drawn";

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(15, 15));
        QApplication::sendEvent(button, &enter);
        EXPECT_TRUE(button->isHovered());
        const QImage hovered = grabbed(*button);
        const QPoint empty(4, button->height() / 2);
        EXPECT_GT(std::abs(lightnessAt(hovered, empty.x(), empty.y()) -
                           lightnessAt(plain, empty.x(), empty.y())),
                  5)
            << "the shade under the pointer";
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        EXPECT_EQ(grabbed(*button).pixelColor(empty), plain.pixelColor(empty));
    }
}

// The kit's sizes follow the application font from the reference size up and never shrink
// below their design; a font given in pixels counts as its size in points.
TEST(KitFontTest, SizesFollowTheApplicationFontFromTheReferenceUp) {
    struct Case {
        double points;
        int designed;
        int expected;
    };
    const Case cases[] = {
        {9, 13, 13},    // a smaller desktop font: the designed size
        {11, 13, 13},   // the reference
        {16.5, 13, 20}, // half as large again: 19.5, rounded
        {16.5, 44, 66}, {22, 24, 48},
    };
    const QFont saved = QApplication::font();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.points);
        QFont font = saved;
        font.setPointSizeF(row.points);
        QApplication::setFont(font);
        EXPECT_EQ(KitFont::pixels(row.designed), row.expected);
        EXPECT_EQ(KitFont::font(row.designed, QFont::Bold).pixelSize(), row.expected);
        EXPECT_EQ(SettingsKit::font(row.designed, QFont::Bold).weight(), QFont::Bold);
    }
    QApplication::setFont(saved);
}

// Rows, the row title and the picker grow with the font; at the reference they keep their size.
TEST(KitFontTest, RowsGrowWithALargerFont) {
    const QFont saved = QApplication::font();
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QFont font = saved;
        font.setPointSizeF(KitFont::kReferencePointSize * scale);
        QApplication::setFont(font);
        SettingsMenuRow row("globe");
        EXPECT_EQ(row.line()->height(), static_cast<int>(SettingsKit::kRowHeight * scale));
        EXPECT_EQ(row.titleLabel()->font().pixelSize(), static_cast<int>(14 * scale));
        EXPECT_EQ(row.picker()->width(), static_cast<int>(SettingsKit::kMenuWidth * scale));
    }
    QApplication::setFont(saved);
}

// Each appearance has every shared colour; the states that read the same on either window are
// the same in both, and the kit's state colours are the palette's.
TEST(KitPaletteTest, EveryRoleIsSetInBothAppearances) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        const KitPalette& colors = KitPalette::forAppearance(dark);
        for (const QColor& color :
             {colors.accent, colors.grey, colors.destructive, colors.warning, colors.success,
              colors.attention, colors.done, colors.caution, colors.green, colors.orange,
              colors.red, colors.textGreen, colors.textOrange, colors.knobShadow,
              colors.sidebarShadow, colors.logoShadow, colors.onAccent, colors.onAccentDisabled})
            EXPECT_TRUE(color.isValid());
        EXPECT_EQ(&KitPalette::of(KitPalette::windowPalette(dark)), &colors);
        EXPECT_EQ(KitPalette::windowPalette(dark).color(QPalette::Highlight), colors.accent);
    }
    EXPECT_EQ(SettingsKit::destructiveRed(), KitPalette::forAppearance(true).destructive);
    EXPECT_EQ(KitPalette::forAppearance(false).warning, KitPalette::forAppearance(true).warning);
}

// Installed over the desktop's style, the kit's style gives a stock flat button the kit's pressed
// shade and any stock widget the kit's focus ring in the accent colour.
TEST(KitStyleTest, StockWidgetsTakeTheKitsStates) {
    KitStyle style;
    QPalette colors = KitPalette::windowPalette(false);
    QImage canvas(60, 30, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(colors.color(QPalette::Window));
    QStyleOptionFocusRect focus;
    focus.rect = canvas.rect();
    focus.palette = colors;
    {
        QPainter painter(&canvas);
        style.drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, nullptr);
    }
    const QColor ring = canvas.pixelColor(30, 1);
    EXPECT_GT(ring.blue(), ring.red() + 40) << "the ring is drawn in the accent colour";
    EXPECT_EQ(canvas.pixelColor(30, 15), colors.color(QPalette::Window));

    QPushButton button(QStringLiteral("Quit"));
    button.setFlat(true);
    button.setPalette(colors);
    button.setStyle(&style);
    button.resize(80, 30);
    const QColor idle = button.grab().toImage().pixelColor(4, 15);
    button.setDown(true);
    const QColor pressed = button.grab().toImage().pixelColor(4, 15);
    // The window colour under the window text at the pressed shade's opacity.
    const QColor text = colors.color(QPalette::WindowText);
    const double expectedRed = idle.red() * 0.9 + text.red() * 0.1;
    EXPECT_NEAR(pressed.red(), expectedRed, 1.0);
    EXPECT_LT(pressed.lightness(), idle.lightness());
}

} // namespace
} // namespace tavren

namespace tavren {
namespace {

// A text cut to its room is still readable: the whole text is the tooltip while it is cut, and
// the tooltip goes when the text shows whole; one the owner set stays.
TEST(SettingsKitTest, ElidedTextsShowWholeOnHover) {
    const QString text = QStringLiteral("A server with the specified hostname could not be found.");
    TruncatingLabel label(Qt::ElideRight);
    label.setText(text);
    PullDownButton button(Qt::ElideRight, 1000);
    button.setShownText(text);
    struct Case {
        const char* name;
        QWidget* widget;
    } const cases[] = {{"truncating label", &label}, {"pull-down button", &button}};
    for (const Case& c : cases) {
        c.widget->resize(60, 26);
        static_cast<void>(c.widget->grab()); // the button learns what it cut when it draws
        EXPECT_EQ(c.widget->toolTip(), text) << c.name;
        c.widget->resize(c.widget->fontMetrics().horizontalAdvance(text) * 2 + 60, 26);
        static_cast<void>(c.widget->grab());
        EXPECT_EQ(c.widget->toolTip(), QString()) << c.name;
    }
    EXPECT_EQ(label.accessibleDescription(), text);
    button.setToolTip(QStringLiteral("Choose"));
    button.resize(60, 26);
    static_cast<void>(button.grab());
    EXPECT_EQ(button.toolTip(), QStringLiteral("Choose"));
}

} // namespace
} // namespace tavren
