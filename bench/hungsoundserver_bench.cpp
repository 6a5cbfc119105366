// The longest the running application's main thread stalls while the sound server hangs
// (stopped with SIGSTOP: it keeps its socket and answers nothing), the start sound on as by
// default: a real hold of the default shortcut (Right Ctrl, 3 s), then 20 chords on it (Right
// Ctrl+C, half of them with Right Ctrl held 0.2 s first, past the chord-safe interval). Three
// readings, the longest counts: how late the main thread read each key of the shortcut (every
// press, chord and release is logged with its delay after the key event), the stall monitor's
// reports (a ping answered 0.6 s or more late), and, all along, calls through the accessibility
// bus that only the main thread answers (a window's extents), one every few milliseconds. A second
// row: from the hold's press to the failure told (both on the application's clock). The tavren
// executable runs in a private home with the test models.
//
// Run inside the virtual desktop (scripts/bench.sh does):
//   bash scripts/desktop-session.sh run -- build/bin/hungsoundserver_bench
// Prints two tab-separated "row" lines for scripts/bench.sh; progress goes to stderr.
#include "integration/support/desktoptestsupport.h"
#include "integration/support/hungsoundserver.h"
#include "integration/support/storedsettings.h"
#include "integration/support/tavrenprocess.h"

#include "engine/enginetestsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

// Xlib last (with AT-SPI): its macros clash with names in the headers above.
#include "integration/support/atspitestsupport.h"

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr unsigned kXC = 54;
constexpr long long kGoalMs = 200;
// The recording's open gives up after 2 s; the failure shows a moment later.
constexpr long long kFailureGoalMs = 3000;

void progress(const char* text) {
    std::fprintf(stderr, "hungsoundserver_bench: %s\n", text);
}

void wait(std::chrono::milliseconds duration) {
    pumpUntil([] { return false; }, duration);
}

// Calls into the application's main window through the accessibility bus while it waits, each
// timed: the main thread answers them.
class MainThreadProbe {
public:
    explicit MainThreadProbe(std::int64_t pid) {
        Accessible app = application(pid);
        if (app && app.childCount() > 0)
            m_window = app.child(0);
    }
    bool ready() const { return static_cast<bool>(m_window); }
    // Probes until `done` holds or `limit` passes.
    void waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        pumpUntil(
            [&] {
                QElapsedTimer call;
                call.start();
                g_free(atspi_component_get_extents(ATSPI_COMPONENT(m_window.get()),
                                                   ATSPI_COORD_TYPE_SCREEN, nullptr));
                longestMs = std::max(longestMs, call.elapsed());
                return done();
            },
            limit);
    }
    void waitFor(std::chrono::milliseconds duration) {
        QElapsedTimer elapsed;
        elapsed.start();
        waitUntil([&] { return elapsed.elapsed() >= duration.count(); },
                  duration + std::chrono::seconds(5));
    }

    long long longestMs = 0;

private:
    Accessible m_window;
};

// Right Ctrl+C `count` times; C follows Right Ctrl after 30 ms, or 200 ms for every second chord.
void typeChords(int count) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        XTestFakeKeyEvent(display, kXRightCtrl, True, 100);
        XTestFakeKeyEvent(display, kXC, True, i % 2 == 0 ? 30 : 200);
        XTestFakeKeyEvent(display, kXC, False, 30);
        XTestFakeKeyEvent(display, kXRightCtrl, False, 30);
        XSync(display, False);
        QCoreApplication::processEvents();
    }
    XCloseDisplay(display);
}

struct Stalls {
    long long keyMs = -1;     // the latest key read
    long long monitorMs = -1; // the stall monitor's longest report
    int keyReports = 0;
};

Stalls stallsIn(const QByteArray& said) {
    Stalls stalls;
    const QByteArray key = "source=eventTap latencyMs=";
    const QByteArray monitor = "main thread stall detected delayMs=";
    for (const QByteArray& line : said.split('\n')) {
        if (const auto at = line.indexOf(key); at >= 0 && line.contains("shortcut=Right Ctrl")) {
            ++stalls.keyReports;
            stalls.keyMs = std::max(stalls.keyMs, line.mid(at + key.size()).trimmed().toLongLong());
        }
        if (const auto at = line.indexOf(monitor); at >= 0)
            stalls.monitorMs =
                std::max(stalls.monitorMs, line.mid(at + monitor.size()).trimmed().toLongLong());
    }
    return stalls;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto server = soundServerPid();
    if (!server) {
        progress("no sound server socket in PULSE_SERVER: run inside the desktop session");
        return 1;
    }
    TavrenHome home;
    if (!home.isValid() ||
        !home.installModel(DictationModelKind::parakeetV3, parakeetTestModel()) ||
        !home.writeSettings(DictationModelKind::parakeetV3) ||
        !changeStoredSettings(home, [](AppSettings& s) { s.playSoundEffects = true; })) {
        progress("the private home could not be prepared");
        return 1;
    }
    TavrenProcess tavren(home);
    if (!tavren.waitUntilShortcutMonitorRuns()) {
        progress("tavren did not start");
        return 1;
    }
    TextField field; // the chords act on it, not on a window of ours
    if (!field.waitReady() || !field.waitFocused()) {
        progress("the text field did not take the focus");
        return 1;
    }
    wait(std::chrono::milliseconds(1500)); // devices and permissions read once
    atspi_init();
    MainThreadProbe probe(tavren.pid());
    if (!probe.ready()) {
        progress("the application's window is not on the accessibility bus");
        return 1;
    }

    const qsizetype from = tavren.log().size();
    {
        HungSoundServer hung(*server);
        if (!hung.ok()) {
            progress("the sound server could not be stopped");
            return 1;
        }
        Injector injector;
        progress("holding the shortcut for 3 s");
        injector.key(kXRightCtrl, true);
        probe.waitFor(std::chrono::milliseconds(3000));
        injector.key(kXRightCtrl, false);
        // The release is read once the main thread is free again.
        probe.waitUntil([&] { return stallsIn(tavren.log().mid(from)).keyReports >= 2; },
                        std::chrono::seconds(90));
        probe.waitFor(std::chrono::milliseconds(3000));
        progress("20 chords");
        typeChords(20);
        probe.waitUntil([&] { return stallsIn(tavren.log().mid(from)).keyReports >= 2 + 3 * 20; },
                        std::chrono::seconds(90));
        probe.waitFor(std::chrono::milliseconds(4000));
    }
    const Stalls stalls = stallsIn(tavren.log().mid(from));
    // How long the hold said "Listening" before it told the microphone's failure.
    const long long pressedMs =
        logLineTimeMs(tavren.log(), "shortcut delegate press received shortcut=", from);
    const long long failedMs = logLineTimeMs(tavren.log(), "dictation failed trace=", from);
    const TavrenExit exit = tavren.quit();
    if (!exit.finished)
        progress("tavren did not quit");
    const long long longest = std::max({stalls.keyMs, stalls.monitorMs, probe.longestMs});
    std::fprintf(stderr,
                 "hungsoundserver_bench: key reads %d, latest %lld ms; stall monitor %lld ms; "
                 "accessibility calls %lld ms\n",
                 stalls.keyReports, stalls.keyMs, stalls.monitorMs, probe.longestMs);
    const std::string monitor =
        stalls.monitorMs < 0 ? "silent" : std::to_string(stalls.monitorMs) + " ms";
    std::printf("row\tLongest main-thread stall, hold and 20 chords, sound server hung\t%d\t%lld "
                "ms (key reads %lld ms over %d, stall monitor %s, accessibility calls %lld ms)\t< "
                "%lld ms\t%s\n",
                QThread::idealThreadCount(), longest, stalls.keyMs, stalls.keyReports,
                monitor.c_str(), probe.longestMs, kGoalMs, longest < kGoalMs ? "met" : "MISSED");
    if (pressedMs >= 0 && failedMs >= pressedMs) {
        std::printf("row\tHold to the microphone's failure told, sound server hung\t%d\t%lld ms\t< "
                    "%lld ms\t%s\n",
                    QThread::idealThreadCount(), failedMs - pressedMs, kFailureGoalMs,
                    failedMs - pressedMs < kFailureGoalMs ? "met" : "MISSED");
    } else {
        std::printf("row\tHold to the microphone's failure told, sound server hung\t%d\tnot told "
                    "during the hold\t< %lld ms\tMISSED\n",
                    QThread::idealThreadCount(), kFailureGoalMs);
    }
    return 0;
}
