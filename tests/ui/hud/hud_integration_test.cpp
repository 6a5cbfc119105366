// On the virtual desktop (scripts/desktop-session.sh, with openbox or --no-wm): the HUD shows
// over a focused X client without ever taking the focus, also when clicked, and the tray icon
// embeds when a tray host runs while its absence is only logged.
#include "app/hud/dictationhudcontroller.h"
#include "app/tray/traycontroller.h"
#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/mainqueue.h"
#include "integration/support/desktoptestsupport.h"
#include "platform/x11/x11windowsystem.h"
#include "ui/hud/dictationhudview.h"
#include "ui/hud/hudpanel.h"
#include "ui/tray/qttrayicon.h"

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren {
namespace {

using test::pumpUntil;

// The window that has the keyboard focus, walked up to its top-level window.
class FocusProbe {
public:
    FocusProbe() : m_display(XOpenDisplay(nullptr)) {}
    ~FocusProbe() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    unsigned long focusedTopLevel() const {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        Window root = DefaultRootWindow(m_display);
        Window current = focus;
        while (current > PointerRoot && current != root) {
            Window parent = 0;
            Window rootReturn = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, current, &rootReturn, &parent, &children, &count))
                break;
            if (children)
                XFree(children);
            if (parent == root || parent == 0)
                break;
            current = parent;
        }
        return current;
    }

    bool isOverrideRedirect(unsigned long window) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.override_redirect;
    }

private:
    Display* m_display;
};

DictationHUDController::Update listeningUpdate() {
    DictationHUDController::Update u;
    u.phase = DictationPhase::listening();
    u.targetApp = AppInfo{"Test field", std::nullopt, std::nullopt};
    u.audioLevel = 0.5;
    u.isDismissible = true;
    return u;
}

// A HUD controller that makes real panels, and the panel it made last.
struct TestHud {
    explicit TestHud(std::function<bool()> compositing = {}, HudPanel::InputArea inputArea = {})
        : controller(
              [this, compositing, inputArea](DictationHUDViewModel& model) {
                  auto made = std::make_unique<HudPanel>(model, compositing, inputArea);
                  panel = made.get();
                  return made;
              },
              SystemClock::shared(), mainQueue) {}

    QObject context;
    MainQueue mainQueue{&context};
    HudPanel* panel = nullptr;
    DictationHUDController controller;
};

TEST(HudIntegration, TheHudNeverTakesTheFocus) {
    FocusProbe probe;
    ASSERT_TRUE(probe.ok());
    test::TextField field;
    ASSERT_TRUE(field.waitReady());
    ASSERT_TRUE(field.waitFocused());
    ASSERT_TRUE(pumpUntil([&] { return probe.focusedTopLevel() > PointerRoot; }));
    const unsigned long before = probe.focusedTopLevel();

    TestHud hud;
    HudPanel*& panel = hud.panel;
    DictationHUDController& controller = hud.controller;

    controller.update(listeningUpdate());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return panel->isVisible() && panel->alpha() > 0.99; }));
    // Bottom centre of the screen's available area, outside the window manager's control.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(pumpUntil([&] { return panel->frame().bottom() < available.bottom() - 60; }));
    EXPECT_NEAR(panel->geometry().center().x(), available.center().x(), 1);
    EXPECT_TRUE(probe.isOverrideRedirect(panel->winId()));
    EXPECT_EQ(probe.focusedTopLevel(), before);

    // Clicked, it still leaves the focus where it was.
    test::Injector injector;
    const QPoint middle = panel->geometry().center();
    injector.tripleClick(middle.x(), middle.y());
    pumpUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(probe.focusedTopLevel(), before);
    EXPECT_FALSE(QGuiApplication::focusWindow());

    controller.hide();
    ASSERT_TRUE(pumpUntil([&] { return !panel->isVisible(); }));
    EXPECT_EQ(probe.focusedTopLevel(), before);
}

// The coordinator reports idle and then failed in one turn when the recorder fails: the fade
// that idle started must not take the failure away.
TEST(HudIntegration, AFailureReportedWithTheIdleStaysOnScreen) {
    TestHud hud;
    HudPanel*& panel = hud.panel;
    DictationHUDController& controller = hud.controller;
    controller.update(listeningUpdate());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return panel->isVisible() && panel->alpha() > 0.99; }));
    const std::optional<QRectF> place =
        DictationHUDController::targetPanelFrame(panel->screenVisibleFrame());
    ASSERT_TRUE(place);
    ASSERT_TRUE(pumpUntil([&] { return panel->frame() == *place; }));

    controller.hide();
    DictationHUDController::Update failed;
    failed.phase = DictationPhase::failed("The recording stopped.");
    controller.update(failed);

    // Well past the fade's 0.22 s.
    pumpUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GT(panel->alpha(), 0.99);
    EXPECT_EQ(panel->frame(), *place);
    EXPECT_TRUE(controller.viewModel().phase().isFailed());
}

// The bounds of one of a window's shapes, in its own coordinates.
QRect shapeBounds(Display* display, WId window, int kind) {
    int count = 0;
    int ordering = 0;
    XRectangle* rectangles =
        XShapeGetRectangles(display, static_cast<Window>(window), kind, &count, &ordering);
    QRect bounds;
    for (int i = 0; i < count; ++i)
        bounds |=
            QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    if (rectangles != nullptr)
        XFree(rectangles);
    return bounds;
}

// The bounds of the part of `window` that takes pointer input: its input shape within its
// bounding shape.
QRect inputBounds(WId window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    const QRect bounds =
        shapeBounds(display, window, ShapeBounding) & shapeBounds(display, window, ShapeInput);
    XCloseDisplay(display);
    return bounds;
}

// The panel paints its own shadow around itself; without a compositing manager the transparent
// margin would show black, so the window is then cut to the panel's shape.
TEST(HudIntegration, TheShadowMarginShowsOnlyWithACompositingManager) {
    X11WindowSystem windows;
    ASSERT_TRUE(windows.isAvailable());
    if (windows.hasCompositingManager())
        GTEST_SKIP() << "a compositing manager already runs on this display";
    TestHud hud([&windows] { return windows.hasCompositingManager(); },
                [&windows](WId window, std::optional<QRect> area) {
                    ASSERT_TRUE(
                        windows
                            .setInputArea(window, area ? std::optional<WindowArea>(WindowArea{
                                                             area->x(), area->y(), area->width(),
                                                             area->height()})
                                                       : std::nullopt)
                            .ok());
                });
    HudPanel*& panel = hud.panel;
    DictationHUDController& controller = hud.controller;
    // The part of the window that takes clicks: the panel alone once its margin is transparent.
    const QRect panelArea(HudPanel::kShadowMargin, HudPanel::kShadowMargin,
                          DictationHUDView::kWidth, DictationHUDView::kHeight);
    const auto showAndHide = [&] {
        controller.update(listeningUpdate());
        EXPECT_TRUE(pumpUntil([&] { return panel->isVisible() && panel->alpha() > 0.99; }));
        const bool cut = panel->isCutToPanelShape();
        const QRect takesInput = inputBounds(panel->winId());
        if (cut)
            EXPECT_LE(takesInput.width(), DictationHUDView::kWidth) << "only the panel shows";
        else
            EXPECT_EQ(takesInput, panelArea) << "the shadow's margin lets clicks through";
        controller.hide();
        EXPECT_TRUE(pumpUntil([&] { return !panel->isVisible(); }));
        return cut;
    };
    EXPECT_TRUE(showAndHide());
    EXPECT_EQ(panel->geometry().size(), QSize(DictationHUDView::kWidth, DictationHUDView::kHeight) +
                                            QSize(2, 2) * HudPanel::kShadowMargin);

    // A client that takes the compositing manager's selection, as a compositor does.
    Display* compositor = XOpenDisplay(nullptr);
    ASSERT_NE(compositor, nullptr);
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(compositor));
    const Window owner =
        XCreateSimpleWindow(compositor, DefaultRootWindow(compositor), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(compositor, XInternAtom(compositor, selection.c_str(), False), owner,
                       CurrentTime);
    XSync(compositor, False);
    EXPECT_TRUE(windows.hasCompositingManager());
    EXPECT_FALSE(showAndHide());

    XCloseDisplay(compositor);
    EXPECT_TRUE(pumpUntil([&] { return !windows.hasCompositingManager(); }));
    EXPECT_TRUE(showAndHide());
}

bool logged(const std::string& fragment) {
    for (const LogRecord& record : LogRing::shared().all()) {
        if (record.message.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

TEST(HudIntegration, TrayIconAppearsWithATrayHostOnly) {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "a tray host already runs on this display";
    LogRing::shared().clear();
    int quits = 0;
    QtTrayIcon* item = nullptr;
    TrayController controller(
        [&item](TrayController& owner) {
            auto made = std::make_unique<QtTrayIcon>(owner);
            item = made.get();
            return made;
        },
        [&] { ++quits; });

    // No host: said in the log, and the application goes on.
    controller.update(true, false);
    EXPECT_TRUE(controller.hasItem());
    EXPECT_TRUE(logged("without a system tray host"));
    pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    controller.update(false, false);

    QProcess trayer;
    trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                            "120", "--height", "24"});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    ASSERT_TRUE(pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));

    LogRing::shared().clear();
    controller.update(true, true);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(logged("without a system tray host"));
    EXPECT_EQ(item->symbol(), "waveform.circle.fill");
    // Embedded: the host gives the icon a place on screen.
    EXPECT_TRUE(pumpUntil([&] { return !item->trayIcon()->geometry().isEmpty(); }));
    EXPECT_TRUE(item->trayIcon()->isVisible());

    // A left click (the host's activation) opens the menu; a right click is the host's own.
    emit item->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(pumpUntil([&] { return item->menu()->isVisible(); }));
    item->menu()->hide();

    controller.update(false, false);
    trayer.kill();
    trayer.waitForFinished(3000);
    EXPECT_EQ(quits, 0);
}

} // namespace
} // namespace tavren
