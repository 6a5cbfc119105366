// The focused application lookup on a real X server with openbox: an xterm and a window of this
// process take turns at the focus. Run inside scripts/desktop-session.sh.
#include "core/desktopentry.h"
#include "engine/desktop/focusedapplookup.h"
#include "platform/x11/x11errortrap.h"
#include "platform/x11/x11windowsystem.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

// Xlib last: its macros (None, Status, Bool) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace tavren;

namespace {

// Polls an outside process's effect (the window manager's, xterm's), never one of our timers.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// The client window (carrying _NET_WM_PID) of process `pid`, searched through the whole tree: it
// sits below the root without a window manager and inside a frame with one.
std::optional<WindowId> findClientWindow(WindowSystem& windows, std::int64_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return std::nullopt;
    std::optional<WindowId> found;
    std::function<void(Window)> visit = [&](Window window) {
        if (found)
            return;
        const auto info = windows.windowInfo(window);
        if (info && info->pid == pid && !info->wmClassClass.empty()) {
            found = window;
            return;
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return;
        for (unsigned int i = 0; i < count; ++i)
            visit(children[i]);
        if (children != nullptr)
            XFree(children);
    };
    visit(DefaultRootWindow(display));
    XCloseDisplay(display);
    return found;
}

// A top-level window of this process, made the way any X client makes one.
class OwnWindow {
public:
    OwnWindow() : m_display(XOpenDisplay(nullptr)) {
        if (m_display == nullptr)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 10, 200, 100, 0,
                                       0, 0xFFFFFF);
        XClassHint hint{const_cast<char*>("tavren"), const_cast<char*>("Tavren")};
        XSetClassHint(m_display, m_window, &hint);
        const unsigned long pid = static_cast<unsigned long>(::getpid());
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XStoreName(m_display, m_window, "Tavren");
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~OwnWindow() {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    void destroy() {
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
    }
    WindowId id() const { return static_cast<WindowId>(m_window); }
    bool ok() const { return m_display != nullptr; }

private:
    Display* m_display;
    Window m_window = 0;
};

TEST(FocusedAppIntegration, FindsTheFocusedApplicationAndLeavesItselfOut) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session.sh";
    // The test's own tree walk may meet windows that close meanwhile; that is no failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    X11WindowSystem windows;
    ASSERT_TRUE(windows.isAvailable());

    QTemporaryDir dir;
    const fs::path apps = fs::path(dir.path().toStdString()) / "applications";
    fs::create_directories(apps);
    std::ofstream(apps / "org.example.Terminal.desktop")
        << "[Desktop Entry]\nType=Application\nName=Probe Terminal\nIcon=utilities-terminal\n"
           "Exec=xterm\nStartupWMClass=XTerm\n";
    auto index = std::make_shared<DesktopEntryIndex>(std::vector<fs::path>{apps});
    FocusedAppLookup lookup(&windows, index);
    const std::optional<std::string> self{std::string(kAppDesktopId)};

    QProcess xterm;
    xterm.start("xterm", {"-title", "probe", "-e", "sleep", "60"});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    const auto xtermPid = static_cast<std::int64_t>(xterm.processId());
    std::optional<WindowId> xtermWindow;
    ASSERT_TRUE(waitFor([&] {
        xtermWindow = findClientWindow(windows, xtermPid);
        return xtermWindow.has_value();
    })) << "xterm never mapped its window";
    // With a window manager the new window gets the focus by itself; without one we give it.
    ASSERT_TRUE(waitFor([&] {
        if (windows.activeWindow() == xtermWindow)
            return true;
        (void)windows.activate(*xtermWindow);
        return false;
    })) << "xterm never became the active window";

    const auto info = windows.windowInfo(*xtermWindow);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->wmClassClass, "XTerm");
    EXPECT_EQ(info->wmClassInstance, "xterm");
    EXPECT_EQ(info->title, "probe");

    const auto terminal = lookup.focusedTarget(self);
    EXPECT_EQ(terminal.name, "Probe Terminal");
    EXPECT_EQ(terminal.desktopId, "org.example.Terminal");
    EXPECT_EQ(terminal.icon, "utilities-terminal");
    EXPECT_EQ(terminal.pid, xtermPid);
    EXPECT_EQ(terminal.window, *xtermWindow);

    // Our own window takes the focus: the lookup answers with our own record.
    OwnWindow own;
    ASSERT_TRUE(own.ok());
    ASSERT_TRUE(waitFor([&] {
        (void)windows.activate(own.id());
        return windows.activeWindow() == own.id();
    })) << "our window never became active";
    const auto ours = lookup.focusedTarget(self);
    EXPECT_EQ(ours, AppInfo::currentApplication());
    EXPECT_FALSE(ours.pid.has_value());

    // Activation hands the focus back to the terminal.
    ASSERT_TRUE(windows.activate(*xtermWindow).ok());
    ASSERT_TRUE(waitFor([&] { return windows.activeWindow() == *xtermWindow; }));
    EXPECT_EQ(lookup.focusedTarget(self).desktopId, "org.example.Terminal");

    // A window that vanished is reported as gone, not as an X error that ends the process.
    own.destroy();
    EXPECT_FALSE(windows.windowInfo(own.id()).has_value());
    EXPECT_FALSE(windows.activate(own.id()).ok());

    xterm.kill();
    xterm.waitForFinished(5000);
}

int g_foreignErrors = 0;

TEST(X11ErrorTrapIntegration, CatchesItsOwnConnectionsErrorsAndForwardsOthers) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session.sh";
    Display* ours = XOpenDisplay(nullptr);
    Display* foreign = XOpenDisplay(nullptr);
    ASSERT_TRUE(ours != nullptr && foreign != nullptr);
    const auto handler = +[](Display*, XErrorEvent*) -> int {
        ++g_foreignErrors;
        return 0;
    };
    XSetErrorHandler(handler);
    const Window missing = 0x7FFFFFF; // no client has this id
    XWindowAttributes attributes{};
    {
        X11ErrorTrap outer(ours);
        {
            X11ErrorTrap inner(ours);
            XGetWindowAttributes(ours, missing, &attributes);
            EXPECT_TRUE(inner.failed());
            EXPECT_EQ(inner.errorCode(), BadWindow);
        }
        EXPECT_FALSE(outer.failed()) << "the inner trap took the error";
        XGetWindowAttributes(foreign, missing, &attributes);
        XSync(foreign, False);
        EXPECT_EQ(g_foreignErrors, 1) << "another connection's error goes to the old handler";
        EXPECT_FALSE(outer.failed());
    }
    EXPECT_EQ(XSetErrorHandler(nullptr), handler) << "the old handler is back";
    XCloseDisplay(foreign);
    XCloseDisplay(ours);
}

} // namespace
