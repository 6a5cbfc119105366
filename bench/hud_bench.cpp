// What the HUD costs the main thread while it animates: the real panel shown on the display Qt
// runs on (the virtual desktop's X server, or offscreen), one scene held for some seconds, and
// per second of animation the main thread's CPU time, its wake-ups, the paint events and the
// pixels they painted. With --frames N it instead draws N frames back to back without timers and
// prints nothing per second: run it under `valgrind --tool=callgrind` with N and with 0, and the
// difference of the instruction counts divided by N is the cost of one frame.
//
// Usage: hud_bench [--scene transcribing|listening-loud|listening-quiet|failed]
//                  [--seconds S] [--frames N] [--row]
// With --row the result is one tab-separated "row" line for scripts/bench.sh.
#include "app/hud/dictationhudviewmodel.h"
#include "ui/hud/dictationhudview.h"
#include "ui/hud/hudpanel.h"
#include "ui/hud/hudwaveformshapes.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <time.h>

using namespace tavren;

namespace {

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Counts the paint events of the panel's widgets and the area each one repainted.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* window) : m_window(window) {}
    long long paints = 0;
    long long pixels = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(object);
            if (widget && widget->window() == m_window) {
                ++paints;
                for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                    pixels += static_cast<long long>(rect.width()) * rect.height();
            }
        }
        return false;
    }

private:
    QWidget* m_window;
};

bool setUpScene(DictationHUDViewModel& model, const std::string& scene) {
    model.setTargetAppName("Text Editor");
    if (scene == "transcribing") {
        model.setPhase(DictationPhase::transcribing());
    } else if (scene == "listening-loud") {
        model.setPhase(DictationPhase::listening());
        model.setAudioLevel(0.7);
    } else if (scene == "listening-quiet") {
        model.setPhase(DictationPhase::listening());
    } else if (scene == "failed") {
        model.setPhase(DictationPhase::failed("The microphone could not be opened."));
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string scene = "transcribing";
    double seconds = 3;
    int frames = -1;
    bool asRow = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scene" && i + 1 < argc)
            scene = argv[++i];
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--frames" && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (arg == "--row")
            asRow = true;
        else {
            std::fprintf(stderr, "usage: %s [--scene NAME] [--seconds S] [--frames N] [--row]\n",
                         argv[0]);
            return 2;
        }
    }

    DictationHUDViewModel model;
    if (!setUpScene(model, scene)) {
        std::fprintf(stderr, "hud_bench: unknown scene %s\n", scene.c_str());
        return 2;
    }
    HudPanel panel(model);
    panel.move(100, 100);
    PaintCounter counter(&panel);
    app.installEventFilter(&counter);

    if (frames >= 0) {
        // Deterministic frames for an instruction count; the first show is paid in both runs.
        panel.show();
        QApplication::processEvents();
        const double start = 10'000;
        for (int frame = 0; frame < frames; ++frame) {
            panel.view()->setFrameTime(start + frame / hudwave::kFramesPerSecond);
            QApplication::processEvents();
        }
        std::printf("frames %d paints %lld pixels %lld\n", frames, counter.paints, counter.pixels);
        return 0;
    }

    panel.orderFront();
    // Let the first show and its full paint pass before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    long long wakeups = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                     [&] { ++wakeups; });
    counter.paints = 0;
    counter.pixels = 0;
    const double cpuStart = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpuMsPerSecond = (threadCpuSeconds() - cpuStart) * 1000 / elapsed;
    const double paintsPerSecond = static_cast<double>(counter.paints) / elapsed;
    const double kPixelsPerSecond = static_cast<double>(counter.pixels) / elapsed / 1000;
    const double wakeupsPerSecond = static_cast<double>(wakeups) / elapsed;

    char result[256];
    std::snprintf(result, sizeof result,
                  "%.2f ms CPU/s; %.1f wake-ups/s; %.1f paints/s; %.1f kpx painted/s",
                  cpuMsPerSecond, wakeupsPerSecond, paintsPerSecond, kPixelsPerSecond);
    if (asRow) {
        std::printf("row\tHUD main thread per second of animation, %s (%s)\t%d\t%s\t%s\t%s\n",
                    scene.c_str(), QGuiApplication::platformName().toStdString().c_str(), 1, result,
                    "as little as the animation allows", "measured");
    } else {
        std::printf("scene %s platform %s seconds %.2f: %s\n", scene.c_str(),
                    QGuiApplication::platformName().toStdString().c_str(), elapsed, result);
    }
    return 0;
}
