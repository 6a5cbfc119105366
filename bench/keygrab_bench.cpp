// Key latency through a checked key grab while our main thread is busy: with Right Ctrl+K taken
// (a synchronous grab, since Left Ctrl sets the same modifier bit), another client types Left
// Ctrl+K and we time how long the server holds the key's release back, waiting for our answer,
// while the main thread spins without running its event loop. Run inside the virtual desktop:
//   bash scripts/desktop-session.sh run -- build/bin/keygrab_bench [presses]
// Prints a tab-separated "row" line for scripts/bench.sh.
#include "core/clock.h"
#include "core/keyboardshortcut.h"
#include "core/linuxkeymap.h"
#include "core/mainqueue.h"
#include "engine/desktop/globalshortcutmonitor.h"
#include "platform/x11/x11keyeventsource.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

using namespace tavren;

namespace {

constexpr unsigned kXLeftCtrl = 37;
constexpr unsigned kXK = 45;

bool isDown(Display* display, unsigned keycode) {
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    return ((static_cast<unsigned char>(keymap[keycode / 8]) >> (keycode % 8)) & 1u) != 0;
}

// Seconds from sending the key's move until the server has processed it.
double timedKey(Display* display, unsigned keycode, bool down) {
    const auto start = std::chrono::steady_clock::now();
    XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
    XSync(display, False);
    while (isDown(display, keycode) != down &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
        std::this_thread::yield();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    QObject context;
    MainQueue mainQueue(&context);
    X11KeyEventSource source(SystemClock::shared());
    GlobalShortcutMonitor monitor(source, SystemClock::shared(), mainQueue);
    monitor.update(
        {KeyboardShortcut(40, kModifierCtrl, false, "Right Ctrl+K", {kKeyCodeRightCtrl})});
    if (!monitor.start() || monitor.grabbedShortcuts().empty()) {
        std::fprintf(stderr, "keygrab_bench: the key could not be grabbed (no desktop?)\n");
        return 1;
    }
    std::vector<double> delays;
    std::atomic<bool> done = false;
    std::thread typist([&] {
        Display* display = XOpenDisplay(nullptr);
        if (display) {
            for (int i = 0; i < presses; ++i) {
                XTestFakeKeyEvent(display, kXLeftCtrl, True, CurrentTime);
                XTestFakeKeyEvent(display, kXK, True, CurrentTime);
                XSync(display, False);
                // The press froze the keyboard: the release waits for our answer.
                delays.push_back(timedKey(display, kXK, false));
                XTestFakeKeyEvent(display, kXLeftCtrl, False, CurrentTime);
                XSync(display, False);
            }
            XCloseDisplay(display);
        }
        done = true;
    });
    // The main thread is busy the whole time, as during a slow clipboard read.
    while (!done)
        std::this_thread::yield();
    typist.join();
    QCoreApplication::processEvents();
    monitor.stop();
    if (delays.empty())
        return 1;
    std::sort(delays.begin(), delays.end());
    const double medianMs = delays[delays.size() / 2] * 1000.0;
    const double maxMs = delays.back() * 1000.0;
    std::printf("row\tKey through a checked grab, main thread busy\t%u\tmedian %.2f ms; max %.1f "
                "ms (%zu presses)\tmax < 200 ms\t%s\n",
                std::thread::hardware_concurrency(), medianMs, maxMs, delays.size(),
                maxMs < 200.0 ? "met" : "MISSED");
    return 0;
}
