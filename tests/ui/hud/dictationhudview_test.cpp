#include "app/hud/dictationhudviewmodel.h"
#include "core/l10n.h"
#include "ui/hud/dictationhudview.h"
#include "ui/hud/hudpanel.h"
#include "ui/hud/hudwaveform.h"
#include "ui/hud/hudwidgets.h"
#include "ui/kit/uianimation.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavren {
namespace {

class DictationHUDViewTest : public ::testing::Test {
protected:
    DictationHUDViewTest() {
        ui::setAnimationDurationScale(0);
        view.show();
    }
    ~DictationHUDViewTest() override { ui::setAnimationDurationScale(1); }

    template <typename T> T* child(const char* name) {
        T* widget = view.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    bool shown(const char* name) { return child<QWidget>(name)->isVisibleTo(&view); }
    QString title() { return child<QLabel>("hudTitle")->text(); }
    void hover(bool inside) {
        if (inside) {
            QEnterEvent enter(QPointF(100, 30), QPointF(100, 30), QPointF(100, 30));
            QApplication::sendEvent(&view, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&view, &leave);
        }
    }

    DictationHUDViewModel model;
    DictationHUDView view{model, HudColors::forLook(false, QApplication::palette())};
};

TEST_F(DictationHUDViewTest, EachPhaseShowsItsTitleDotAndLowerRow) {
    using Dot = DictationHUDViewModel::StatusDot;
    struct Case {
        DictationPhase phase;
        const char* titleKey;
        Dot dot;
        const char* lowerRow;
        bool targetName;
    } const cases[] = {
        {DictationPhase::idle(), "phase.idle", Dot::secondary, "hudWaveform", true},
        {DictationPhase::listening(), "phase.listening", Dot::green, "hudWaveform", true},
        {DictationPhase::transcribing(), "phase.transcribing", Dot::orange, "hudProcessingWave",
         true},
        {DictationPhase::processingAction(), "phase.processingAction", Dot::purple,
         "hudProcessingWave", true},
        {DictationPhase::inserting(), "phase.inserting", Dot::blue, "hudWaveform", true},
        {DictationPhase::failed("Microphone unavailable"), "phase.failed", Dot::red,
         "hudFailureMessage", false},
        // Text kept in History instead of inserted is no error: no red dot.
        {DictationPhase::failed("Not inserted", DictationFailureKind::insertionWithheld),
         "phase.failed", Dot::secondary, "hudFailureMessage", false},
        {DictationPhase::failed("Nothing was heard", DictationFailureKind::nothingHeard),
         "phase.failed", Dot::secondary, "hudFailureMessage", false},
        {DictationPhase::failed("No audio", DictationFailureKind::emptyAudio), "phase.failed",
         Dot::red, "hudFailureMessage", false},
    };
    const char* rows[] = {"hudWaveform", "hudProcessingWave", "hudFailureMessage",
                          "hudFailureButton"};
    for (const Case& c : cases) {
        model.setPhase(c.phase);
        EXPECT_EQ(title().toStdString(), L10n::localizedString(c.titleKey)) << c.titleKey;
        EXPECT_EQ(model.statusDot(), c.dot) << c.titleKey;
        for (const char* row : rows)
            EXPECT_EQ(shown(row), std::string(row) == c.lowerRow) << c.titleKey << " " << row;
        EXPECT_EQ(shown("hudTargetName"), c.targetName) << c.titleKey;
    }
}

TEST_F(DictationHUDViewTest, FailureTitles) {
    struct Case {
        std::optional<std::string> failureTitle;
        std::optional<std::string> actionTitle;
        std::string expectedTitle;
        bool button;
    } const cases[] = {
        {"Permissions required", "Open Settings", "Permissions required", true},
        {std::nullopt, "Sign In", L10n::localizedString("hud.authRequiredTitle"), true},
        {std::nullopt, std::nullopt, L10n::localizedString("phase.failed"), false},
    };
    model.setPhase(DictationPhase::failed("Something is missing"));
    for (const Case& c : cases) {
        model.setFailureTitleText(c.failureTitle);
        model.setFailureActionTitle(c.actionTitle);
        EXPECT_EQ(title().toStdString(), c.expectedTitle);
        EXPECT_EQ(shown("hudFailureButton"), c.button);
        EXPECT_EQ(shown("hudFailureMessage"), !c.button);
    }
}

TEST_F(DictationHUDViewTest, TheWholeFailureRowRunsTheAction) {
    int runs = 0;
    model.onFailureAction = [&] { ++runs; };
    model.setPhase(DictationPhase::failed("Tavren needs permissions"));
    model.setFailureActionTitle("Open Settings");
    auto* row = child<FailureActionButton>("hudFailureButton");
    for (int x : {4, row->width() / 2, row->width() - 6}) // message, gap, capsule
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(x, row->height() / 2));
    EXPECT_EQ(runs, 3);
}

// A failure message wraps whole onto the lines it needs and the HUD grows taller for them, rather
// than cut it. Beside its action it keeps to two lines; a longer one takes the whole width with
// the action below it. Only what passes the line limit is cut (after a whole word), and the
// view's tooltip holds every cut text whole.
TEST_F(DictationHUDViewTest, LongMessagesWrapWholeAndTheHudGrowsForThem) {
    const std::string twoLines = "No dictation model is installed yet.";
    const std::string damaged = L10n::localizedString("dictationError.modelDamaged");
    std::string tooLong = "Could not reach the service";
    for (int word = 0; word < 60; ++word)
        tooLong += " and again";
    struct Case {
        const char* name;
        std::string message;
        std::optional<std::string> actionTitle;
        bool whole;
        bool taller;
        bool actionBelow;
    } const cases[] = {
        {"message alone", twoLines + " Open the models page to download one.", std::nullopt, true,
         false, false},
        {"message beside its action", twoLines, "Show Models", true, false, false},
        {"damaged model alone", damaged, std::nullopt, true, true, false},
        {"damaged model with its action", damaged, "Show Models", true, true, true},
        {"message alone, too long", tooLong, std::nullopt, false, true, false},
        {"message with its action, too long", tooLong, "Show Models", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setPhase(DictationPhase::failed(c.message));
        model.setFailureActionTitle(c.actionTitle);
        auto* button = child<FailureActionButton>("hudFailureButton");
        auto* label = child<ElidedLabel>("hudFailureMessage");
        const QString shown = c.actionTitle ? button->shownMessage() : label->shownText();
        const qsizetype lines = shown.count(QLatin1Char('\n')) + 1;
        if (c.whole) {
            EXPECT_EQ(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString(),
                      c.message);
            EXPECT_EQ(view.toolTip().toStdString(), "");
        } else {
            EXPECT_EQ(lines, DictationHUDView::kMaxMessageLines) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_EQ(view.toolTip().toStdString(), c.message);
        }
        EXPECT_EQ(view.height() > DictationHUDView::kHeight, c.taller) << view.height();
        EXPECT_LE(view.height(), 150);
        if (c.actionTitle) {
            EXPECT_EQ(button->capsuleBelow(), c.actionBelow);
        }
        // The row lies inside the panel, clear of its rounded bottom edge.
        const QWidget* row = c.actionTitle ? static_cast<QWidget*>(button) : label;
        EXPECT_LE(row->geometry().bottom(), view.height() - 11);
        EXPECT_GE(row->y(), child<QLabel>("hudTitle")->geometry().bottom());
    }
    // A short state again: the usual height.
    model.setFailureActionTitle(std::nullopt);
    model.setPhase(DictationPhase::listening());
    EXPECT_EQ(view.height(), DictationHUDView::kHeight);

    // A translation's status line under a one-line title spans the column, beside the name too.
    model.setTargetAppName("Mail");
    model.setActionStatusText("Wird \u00fcbersetzt in Englisch \u2026");
    EXPECT_EQ(child<ElidedLabel>("hudActionStatus")->shownText().toStdString(),
              "Wird \u00fcbersetzt in Englisch \u2026");
    model.setTargetAppName(std::string(80, 'n'));
    EXPECT_EQ(view.toolTip().toStdString(), std::string(80, 'n'));
}

TEST_F(DictationHUDViewTest, LongLinesAreCutAfterAWholeWord) {
    const QFontMetrics metrics(QApplication::font());
    const QString text = QStringLiteral("Tavren braucht Zugriff auf das Mikrofon");
    const QString ellipsis(QChar(0x2026));
    const auto widthOf = [&](const QString& shown) { return metrics.horizontalAdvance(shown); };
    struct Case {
        const char* name;
        int width;
        QString expected; // empty: cut inside the first word
    };
    const Case cases[] = {
        {"fits", widthOf(text), text},
        {"two words fit", widthOf(QStringLiteral("Tavren braucht") + ellipsis) + 2,
         QStringLiteral("Tavren braucht") + ellipsis},
        {"just under three words", widthOf(QStringLiteral("Tavren braucht Zugriff") + ellipsis) - 1,
         QStringLiteral("Tavren braucht") + ellipsis},
        {"not even the first word", widthOf(QStringLiteral("Tavren") + ellipsis) - 2, {}},
    };
    for (const Case& c : cases) {
        const QString shown = elidedAtWord(text, metrics, c.width);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(shown.endsWith(ellipsis)) << c.name;
            EXPECT_LE(widthOf(shown), c.width) << c.name;
        } else {
            EXPECT_EQ(shown.toStdString(), c.expected.toStdString()) << c.name;
        }
    }
    // The whole message stays readable for assistive technology.
    model.setPhase(DictationPhase::failed(text.toStdString()));
    model.setFailureActionTitle("Open Settings");
    EXPECT_EQ(child<FailureActionButton>("hudFailureButton")->accessibleDescription(), text);
}

TEST_F(DictationHUDViewTest, ActionStatusOnlyWhileWorking) {
    model.setActionStatusText("Translating to German…");
    struct Case {
        DictationPhase phase;
        bool shown;
    } const cases[] = {
        {DictationPhase::idle(), false},        {DictationPhase::listening(), true},
        {DictationPhase::transcribing(), true}, {DictationPhase::processingAction(), true},
        {DictationPhase::inserting(), false},   {DictationPhase::failed("x"), false},
    };
    for (const Case& c : cases) {
        model.setPhase(c.phase);
        EXPECT_EQ(shown("hudActionStatus"), c.shown) << name(c.phase);
    }
}

TEST_F(DictationHUDViewTest, WaveformMovesAboveTheThreshold) {
    model.setPhase(DictationPhase::listening());
    auto* wave = child<WaveformView>("hudWaveform");
    const std::pair<double, bool> cases[] = {{0.04, false}, {0.041, true}, {0, false}};
    for (const auto& [level, active] : cases) {
        model.setAudioLevel(level);
        EXPECT_EQ(wave->isActive(), active) << level;
    }
    model.setPhase(DictationPhase::inserting());
    model.setAudioLevel(0.8);
    EXPECT_FALSE(wave->isActive());
}

TEST_F(DictationHUDViewTest, FramesTickOnlyWhileAShownWaveMoves) {
    struct Case {
        DictationPhase phase;
        double level;
        bool animating;
        bool ticks;
    } const cases[] = {
        {DictationPhase::idle(), 0, true, false},
        {DictationPhase::listening(), 0, true, false},
        {DictationPhase::listening(), 0.04, true, false},
        {DictationPhase::listening(), 0.5, true, true},
        {DictationPhase::listening(), 0.5, false, false},
        {DictationPhase::transcribing(), 0, true, true},
        {DictationPhase::processingAction(), 0, true, true},
        {DictationPhase::transcribing(), 0, false, false},
        {DictationPhase::inserting(), 0.5, true, false},
        {DictationPhase::failed("No microphone."), 0, true, false},
    };
    for (const Case& c : cases) {
        view.setAnimating(c.animating);
        model.setPhase(c.phase);
        model.setAudioLevel(c.level);
        EXPECT_EQ(view.isFrameTimerRunning(), c.ticks)
            << name(c.phase) << " level " << c.level << " animating " << c.animating;
        EXPECT_EQ(view.isAnimating(), c.animating);
    }
}

// A frame repaints only where bars moved: nothing for a still wave, and for a moving one no
// more than the bars' span (24 bars of 4 with 4 between: 188 wide).
TEST_F(DictationHUDViewTest, AFrameRepaintsOnlyWhereBarsMoved) {
    struct PaintLog : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    };
    struct Case {
        DictationPhase phase;
        double level;
        const char* wave;
        bool repaints;
    } const cases[] = {
        {DictationPhase::listening(), 0, "hudWaveform", false},
        {DictationPhase::inserting(), 0.6, "hudWaveform", false},
        {DictationPhase::listening(), 0.7, "hudWaveform", true},
        {DictationPhase::transcribing(), 0, "hudProcessingWave", true},
    };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const Case& c : cases) {
        model.setPhase(c.phase);
        model.setAudioLevel(c.level);
        view.setFrameTime(100);
        QApplication::processEvents(); // the model's changes are drawn before the frame
        auto* wave = child<QWidget>(c.wave);
        PaintLog log;
        wave->installEventFilter(&log);
        view.setFrameTime(100 + 1 / 24.0);
        QApplication::processEvents();
        wave->removeEventFilter(&log);
        EXPECT_EQ(!log.painted.isEmpty(), c.repaints) << name(c.phase) << " " << c.level;
        EXPECT_LE(log.painted.boundingRect().right(), 188) << name(c.phase);
    }
}

TEST_F(DictationHUDViewTest, HoverRevealsTheCloseButtonOfADismissibleHUD) {
    auto* close = child<HudCloseButton>("hudCloseButton");
    auto* name = child<ElidedLabel>("hudTargetName");
    model.setPhase(DictationPhase::listening());

    model.setIsDismissible(false);
    hover(true);
    EXPECT_FALSE(close->isVisibleTo(&view));
    EXPECT_EQ(name->opacity(), 1);
    hover(false);

    model.setIsDismissible(true);
    EXPECT_TRUE(close->isVisibleTo(&view));
    EXPECT_EQ(close->progress(), 0);
    EXPECT_TRUE(close->testAttribute(Qt::WA_TransparentForMouseEvents));
    hover(true);
    EXPECT_EQ(close->progress(), 1);
    EXPECT_EQ(name->opacity(), 0);
    EXPECT_FALSE(close->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(close->toolTip().toStdString(), L10n::localizedString("button.close"));

    int dismissed = 0;
    model.onDismiss = [&] { ++dismissed; };
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);

    hover(false);
    EXPECT_EQ(close->progress(), 0);
    EXPECT_EQ(name->opacity(), 1);
}

TEST_F(DictationHUDViewTest, OutsideTextIsShownAsPlainText) {
    model.setFailureTitleText("<b>bold</b> &amp;");
    EXPECT_EQ(child<QLabel>("hudTitle")->textFormat(), Qt::PlainText);
    EXPECT_EQ(title(), QString("<b>bold</b> &amp;"));
    model.setTargetAppName("<i>Editor</i>");
    EXPECT_EQ(child<ElidedLabel>("hudTargetName")->text(), QString("<i>Editor</i>"));
}

TEST_F(DictationHUDViewTest, LongTargetNameStaysBesideTheTitle) {
    model.setPhase(DictationPhase::listening());
    model.setTargetAppName(std::string(200, 'W'));
    auto* name = child<ElidedLabel>("hudTargetName");
    auto* titleLabel = child<QLabel>("hudTitle");
    EXPECT_LE(name->width(), 113);
    EXPECT_EQ(name->y(), titleLabel->y());
    EXPECT_LE(titleLabel->geometry().right(), name->x());
}

TEST(HudPanel, NeverTakesTheFocusAndAnimatesOnlyWhileShown) {
    ui::setAnimationDurationScale(0);
    DictationHUDViewModel model;
    HudPanel panel(model);
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    // The window is the panel and the margin its shadow is painted in.
    EXPECT_EQ(panel.size(), QSize(318, 72) + QSize(2, 2) * HudPanel::kShadowMargin);
    EXPECT_EQ(panel.view()->geometry(),
              QRect(HudPanel::kShadowMargin, HudPanel::kShadowMargin, 318, 72));

    EXPECT_FALSE(panel.view()->isAnimating());
    panel.orderFront();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.view()->isAnimating());
    panel.rebuildView(); // a new view keeps animating while the panel shows
    EXPECT_TRUE(panel.view()->isAnimating());
    panel.orderOut();
    EXPECT_FALSE(panel.view()->isAnimating());

    bool completed = false;
    panel.animate(0.2, HudEasing::easeOut, 0.5, QRectF(10.7, 20, 318, 72),
                  [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(panel.frame(), QRectF(10, 20, 318, 72));
    ui::setAnimationDurationScale(1);
}

// A long message makes the panel taller by its top edge: a placed panel keeps its bottom, and its
// shape follows; a short state brings the usual height back.
TEST(HudPanel, ALongMessageMakesThePanelTallerAboveItsBottom) {
    constexpr int m = HudPanel::kShadowMargin;
    DictationHUDViewModel model;
    HudPanel panel(model, [] { return false; }); // cut to the panel's shape
    panel.setFrame(QRectF(100, 500, 318, 72));
    model.setPhase(DictationPhase::failed(L10n::localizedString("dictationError.modelDamaged"),
                                          DictationFailureKind::dictationModelMissing));
    model.setFailureActionTitle(L10n::localizedString("button.showModels"));
    const int tall = panel.view()->height();
    ASSERT_GT(tall, DictationHUDView::kHeight);
    EXPECT_EQ(panel.panelHeight(), tall);
    EXPECT_EQ(panel.frame(), QRectF(100, 572 - tall, 318, tall));
    EXPECT_EQ(panel.size(), QSize(318, tall) + QSize(2, 2) * m);
    EXPECT_TRUE(panel.mask().contains(QPoint(m + 159, m + tall - 8))) << "the panel's lower part";
    // A frame meant for the usual height (a running animation's) keeps its bottom edge too.
    panel.setFrame(QRectF(100, 600, 318, 72));
    EXPECT_EQ(panel.frame(), QRectF(100, 672 - tall, 318, tall));

    model.setFailureActionTitle(std::nullopt);
    model.setPhase(DictationPhase::listening());
    EXPECT_EQ(panel.frame(), QRectF(100, 600, 318, 72));
    EXPECT_FALSE(panel.mask().contains(QPoint(m + 159, m + 80)));
}

// Assistive technology reads the title from the view and the message from the window's
// description, which follows the phase. (That the change is announced is seen through AT-SPI in
// hudaccessibility_integration_test: offscreen, Qt sends no accessibility events.)
TEST(HudPanel, TheMessageIsTheWindowsAccessibleDescription) {
    DictationHUDViewModel model;
    HudPanel panel(model);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&panel);
    ASSERT_NE(window, nullptr);
    const auto failed = [](const char* key, DictationFailureKind kind) {
        return DictationPhase::failed(LocalizedText::key(key), kind);
    };
    const std::string damaged = L10n::localizedString("dictationError.modelDamaged");
    struct Case {
        const char* name;
        DictationPhase phase;
        std::string description;
    } const cases[] = {
        {"listening", DictationPhase::listening(), ""},
        {"failed", DictationPhase::failed("The microphone is gone."), "The microphone is gone."},
        {"kept in history",
         failed("error.otherKeyPressedTextInHistory", DictationFailureKind::insertionWithheld),
         L10n::localizedString("error.otherKeyPressedTextInHistory")},
        {"nothing heard", failed("dictationError.nothingHeard", DictationFailureKind::nothingHeard),
         L10n::localizedString("dictationError.nothingHeard")},
        {"damaged model",
         DictationPhase::failed(damaged, DictationFailureKind::dictationModelMissing), damaged},
        {"transcribing", DictationPhase::transcribing(), ""},
        {"inserting", DictationPhase::inserting(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setPhase(c.phase);
        EXPECT_EQ(model.accessibleDescription(), c.description);
        EXPECT_EQ(window->text(QAccessible::Description).toStdString(), c.description);
    }
}

// Without a compositing manager the margin would show black: the window is cut to the panel.
TEST(HudPanel, TheShadowMarginIsCutAwayWithoutACompositingManager) {
    DictationHUDViewModel model;
    bool compositing = false;
    HudPanel panel(model, [&compositing] { return compositing; });
    for (const bool running : {false, true, false}) {
        SCOPED_TRACE(running);
        compositing = running;
        panel.orderFront();
        EXPECT_EQ(panel.isCutToPanelShape(), !running);
        EXPECT_EQ(panel.mask().isEmpty(), running);
        if (!running) {
            constexpr int m = HudPanel::kShadowMargin;
            EXPECT_TRUE(panel.mask().contains(QPoint(m + 159, m + 36)));
            EXPECT_FALSE(panel.mask().contains(QPoint(m / 2, m + 36))); // the margin
            EXPECT_FALSE(panel.mask().contains(QPoint(m + 1, m + 1)));  // a rounded corner
        }
        panel.orderOut();
    }
    HudPanel withoutAnswer(model);
    EXPECT_TRUE(withoutAnswer.isCutToPanelShape());
}

// Without a compositing manager every pixel the window's shape keeps is shown as it is painted,
// alpha ignored: none may be translucent, or the rounded corners and the panel show dark.
TEST(HudPanel, WithoutACompositingManagerEveryShownPixelIsOpaque) {
    DictationHUDViewModel model;
    model.setPhase(DictationPhase::listening());
    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        HudPanel panel(model, [] { return false; });
        panel.setAppearance(appearance);
        ASSERT_TRUE(panel.isCutToPanelShape());
        QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Rendering a masked widget draws the mask's bounding box at the target's origin.
        panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QPoint origin = panel.mask().boundingRect().topLeft();
        int translucent = 0;
        for (const QRect& rect : panel.mask())
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    translucent += qAlpha(image.pixel(QPoint(x, y) - origin)) < 255 ? 1 : 0;
        EXPECT_EQ(translucent, 0) << rawValue(appearance);
    }
}

TEST(HudPanel, AppearanceChoosesTheLook) {
    DictationHUDViewModel model;
    HudPanel panel(model);
    panel.setAppearance(AppAppearance::dark);
    EXPECT_TRUE(panel.showsDark());
    panel.setAppearance(AppAppearance::light);
    EXPECT_FALSE(panel.showsDark());
    QPalette darkDesktop;
    darkDesktop.setColor(QPalette::Window, QColor(30, 30, 30));
    EXPECT_TRUE(appearanceIsDark(AppAppearance::system, darkDesktop));
    QPalette lightDesktop;
    lightDesktop.setColor(QPalette::Window, QColor(240, 240, 240));
    EXPECT_FALSE(appearanceIsDark(AppAppearance::system, lightDesktop));
}

} // namespace
} // namespace tavren
