// The main road of the running application, measured from outside: the real tavren executable
// in a private home, speech played into the virtual microphone, the shortcut held and released
// through XTest, and the time from the release to the text arriving in another X client. Beside
// it, on the very recordings the application made, the raw engine call (rawengine_probe) with
// the same model and thread count. With --footprint it also measures the start-up, the idle
// memory and CPU of the process with its window closed, and the memory with a model loaded.
//
// Run inside scripts/desktop-session.sh (scripts/bench.sh does all of it). Restrict the CPUs with
// taskset around this program: the application and the probe inherit them. Each result is one
// tab-separated "row" line on stdout (measure, cores, result, goal, met or missed); progress and
// details go to stderr.
#include "integration/support/desktoptestsupport.h"
#include "integration/support/tavrenprocess.h"
#include "procstats.h"

#include "core/settingsenums.h"
#include "engine/desktop/textinserter.h"
#include "engine/speech/speechengine.h"
#include "engine/speech/wavreader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace tavren;
using namespace tavren::test;
using Steady = std::chrono::steady_clock;

namespace {

constexpr double kOverheadGoalMs = 60.0;
constexpr double kPressToRecordingGoalMs = 50.0;
constexpr double kStartupGoalMs = 300.0;
constexpr double kIdleMemoryGoalMb = 40.0;
constexpr double kIdleCpuGoalPercent = 0.5;
constexpr double kLoadedMemoryGoalRatio = 1.10;
constexpr double kRecogniserGoalRatio = 1.05;
constexpr double kLoadedOwnQuietGoalRatio = 3.0;

struct Options {
    fs::path whisperModel;
    fs::path parakeetModel;
    fs::path speech5;
    fs::path speech20;
    fs::path probe;
    fs::path work;
    int runs = 3;
    int starts = 5;
    int idleSeconds = 60;
    bool footprint = false;
    bool trimProbe = false;
    // Threads of the raw engine; 0: the application's own count. Under load the yardstick is
    // the engine at its own default, min(4, CPUs).
    int rawThreads = 0;
    // The medians of a quiet pass (its --work folder's medians.tsv), for the loaded rows.
    fs::path quietMedians;
};

void progress(const std::string& text) {
    std::fprintf(stderr, "endtoend_bench: %s\n", text.c_str());
    std::fflush(stderr);
}

void row(const std::string& measure, int cores, const std::string& result, const std::string& goal,
         bool met) {
    std::printf("row\t%s\t%d\t%s\t%s\t%s\n", measure.c_str(), cores, result.c_str(), goal.c_str(),
                met ? "met" : "MISSED");
    std::fflush(stdout);
}

// `pattern` is a literal at every call with only double conversions, which the parameters
// guarantee; the compiler cannot see that through the parameter.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0,
                   double e = 0, double f = 0) {
    char buffer[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c, d, e, f);
#pragma GCC diagnostic pop
    return buffer;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The nearest-rank 90th percentile.
double p90(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(0.9 * double(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

double msSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Runs the event loop until `done` holds; wakes on every event, so a child's output is seen as
// soon as it arrives rather than at the next polling step.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Steady::now() + limit;
    QTimer tick;
    tick.start(1);
    while (!done()) {
        if (Steady::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pause(std::chrono::milliseconds length) {
    const auto until = Steady::now() + length;
    waitUntil([&] { return Steady::now() >= until; }, length + std::chrono::seconds(1));
}

// The number after `key=` in the first line at or after `from` holding it.
std::optional<double> logValue(const QByteArray& log, const char* key, qsizetype from) {
    const QRegularExpression pattern(QStringLiteral("%1=(\\d+)").arg(QLatin1String(key)));
    const auto match = pattern.match(QString::fromUtf8(log.mid(from)));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toDouble();
}

QStringList visibleWindowsOf(std::int64_t pid) {
    QProcess search;
    // --all: without it xdotool lists the windows that match the process or the name.
    search.start("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid),
                             "--name", "."});
    search.waitForFinished(5000);
    return QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Closes the main window of `pid` once it is shown, as a click on its close button would: the
// window manager's WM_DELETE_WINDOW message.
// Closes every window of the process. Without a tray the main window's close shows a notice of
// how to quit and reopen: that window is closed in the next round.
bool closeWindowsOf(std::int64_t pid) {
    if (!waitUntil([&] { return !visibleWindowsOf(pid).isEmpty(); }, std::chrono::seconds(10)))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool closed = false;
    for (int round = 0; round < 3 && !closed; ++round) {
        for (const QString& id : visibleWindowsOf(pid)) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = id.toULong();
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
        }
        XSync(display, False);
        // Stays empty for a moment: a notice opens only after the main window has gone.
        closed =
            waitUntil([&] { return visibleWindowsOf(pid).isEmpty(); }, std::chrono::seconds(5)) &&
            !waitUntil([&] { return !visibleWindowsOf(pid).isEmpty(); },
                       std::chrono::milliseconds(500));
    }
    XCloseDisplay(display);
    return closed;
}

bool play(const fs::path& wav) {
    QProcess player;
    player.start("paplay", {"-d", qEnvironmentVariable("TAVREN_TEST_MIC_FEED"),
                            QString::fromStdString(wav.string())});
    return player.waitForFinished(120000) && player.exitCode() == 0;
}

struct Clip {
    std::string name;
    fs::path wav;
};

struct Dictation {
    double latencyMs = 0;       // XTest release to the text in the field
    double transcriptionMs = 0; // the application's own account of its recogniser step
    double readMs = 0;          // within it: reading and resampling the recording
    double recognizeMs = 0;     // within it: the engine call
    double pasteDelayMs = 0;
    double mainThreadCpuMs = 0; // the application's main thread, release to text
    // The key event to the recorder running (the press waits 0.45 s for a second tap, the
    // recording does not): the key source's latency, the hop to the main queue and the press's
    // handling, as the application logs them; -1 when a line is missing.
    double pressToRecordingMs = -1;
    fs::path recording; // 16 kHz float samples of the application's own recording
    std::size_t samples = 0;
    double rawMs = 0;
};

// rawengine_probe as a child that keeps its model loaded and takes one recording at a time, so
// that its calls alternate with the application's under the same machine load.
class RawEngine {
public:
    bool start(const fs::path& program, DictationModelKind kind, const fs::path& model,
               int threads) {
        m_process.start(QString::fromStdString(program.string()),
                        {"--engine",
                         kind == DictationModelKind::whisperTiny ? "whisper" : "parakeet",
                         "--model", QString::fromStdString(model.string()), "--threads",
                         QString::number(threads), "--runs", "1"});
        return m_process.waitForStarted(10000);
    }

    // The engine's time for one recording, in milliseconds.
    std::optional<double> transcribe(const fs::path& recording) {
        const QString file = QString::fromStdString(recording.string());
        m_process.write((file + '\n').toUtf8());
        while (true) {
            const QString line = readLine();
            if (line.isNull())
                return std::nullopt;
            if (line.startsWith("file=" + file + ' '))
                return line.contains(" ms=") ? std::optional<double>(number(line, "ms="))
                                             : std::nullopt;
        }
    }

    // Ends the probe and returns its memory before the load and at the end.
    std::optional<std::pair<bench::Memory, bench::Memory>> finish() {
        m_process.closeWriteChannel();
        while (!readLine().isNull()) {
        }
        m_process.waitForFinished(30000);
        if (!m_before || !m_end)
            return std::nullopt;
        return std::pair{*m_before, *m_end};
    }

private:
    static double number(const QString& line, const char* key) {
        return line.section(QLatin1String(key), 1).section(' ', 0, 0).toDouble();
    }

    // The next line, keeping the memory lines on the way; null once the probe has ended.
    QString readLine() {
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(600000))
                return {};
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        const auto memory = [&] {
            return bench::Memory{static_cast<std::int64_t>(number(line, "rss_kb=")),
                                 static_cast<std::int64_t>(number(line, "pss_kb="))};
        };
        if (line.startsWith("memory_before_load"))
            m_before = memory();
        else if (line.startsWith("memory_at_end"))
            m_end = memory();
        return line;
    }

    QProcess m_process;
    std::optional<bench::Memory> m_before;
    std::optional<bench::Memory> m_end;
};

struct EngineResult {
    std::map<std::string, std::vector<Dictation>> byClip;
    std::optional<bench::Memory> idle;
    std::optional<bench::Memory> loaded;
    std::optional<double> idleCpuPercent;
    std::optional<bench::Memory> rawBefore;
    std::optional<bench::Memory> rawEnd;
    // Release to text of the first dictation after start (5 s speech), the model not loaded.
    std::optional<double> firstMs;
};

class Bench {
public:
    explicit Bench(Options options) : m_options(std::move(options)) {}

    int run() {
        fs::create_directories(m_options.work);
        m_cores = speechThreadCount();
        progress("cores " + std::to_string(m_cores) + ", runs " + std::to_string(m_options.runs));
        if (m_options.footprint && !measureStartup())
            return 1;
        for (DictationModelKind kind :
             {DictationModelKind::whisperTiny, DictationModelKind::parakeetV3}) {
            EngineResult result;
            if (!runEngine(kind, result))
                return 1;
            report(kind, result);
        }
        return 0;
    }

private:
    static const char* title(DictationModelKind kind) {
        return kind == DictationModelKind::whisperTiny ? "Whisper tiny" : "Parakeet v3";
    }

    bool measureStartup() {
        TavrenHome home;
        if (!home.isValid() || !home.writeSettings(DictationModelKind::whisperTiny)) {
            progress("no private home");
            return false;
        }
        std::vector<double> startups;
        for (int start = 0; start < m_options.starts; ++start) {
            const qint64 before = QDateTime::currentMSecsSinceEpoch();
            TavrenProcess tavren(home);
            if (!tavren.waitUntilShortcutMonitorRuns()) {
                progress("the shortcut monitor never ran:\n" + tavren.log().toStdString());
                return false;
            }
            // The log's own time stamp, so that our polling adds nothing.
            const QByteArray& log = tavren.log();
            const qsizetype at = log.indexOf("shortcut monitor started");
            const qsizetype lineStart = log.lastIndexOf('\n', at) + 1;
            const QDateTime stamp = QDateTime::fromString(
                QString::fromLatin1(log.mid(lineStart, 23)), "yyyy-MM-ddThh:mm:ss.zzz");
            if (!stamp.isValid()) {
                progress("no time stamp on the monitor's line");
                return false;
            }
            startups.push_back(double(stamp.toMSecsSinceEpoch() - before));
            progress(
                format("start %.0f: %.0f ms to the shortcut monitor", start + 1, startups.back()));
            tavren.quit();
        }
        const double value = median(startups);
        row("Start-up to shortcut monitor (no model)", m_cores,
            format("%.0f ms (median of %.0f; min %.0f, max %.0f)", value, double(startups.size()),
                   *std::min_element(startups.begin(), startups.end()),
                   *std::max_element(startups.begin(), startups.end())),
            "< 300 ms", value < kStartupGoalMs);
        return true;
    }

    bool runEngine(DictationModelKind kind, EngineResult& result) {
        const fs::path model = kind == DictationModelKind::whisperTiny ? m_options.whisperModel
                                                                       : m_options.parakeetModel;
        progress(std::string(title(kind)) + ": starting tavren");
        TavrenHome home;
        if (!home.isValid() || !home.installModel(kind, model) || !home.writeSettings(kind)) {
            progress("could not prepare the private home");
            return false;
        }
        TavrenProcess tavren(home);
        if (!tavren.waitUntilShortcutMonitorRuns()) {
            progress("the shortcut monitor never ran:\n" + tavren.log().toStdString());
            return false;
        }
        if (!closeWindowsOf(tavren.pid())) {
            progress("the main window did not close");
            return false;
        }
        // Idle before any model is loaded: once, in the first pass.
        if (m_options.footprint && kind == DictationModelKind::whisperTiny) {
            pause(std::chrono::seconds(2));
            const auto cpuBefore = bench::cpuSecondsOf(tavren.pid());
            const auto from = Steady::now();
            progress(format("idle for %.0f s with the window closed", m_options.idleSeconds));
            pause(std::chrono::seconds(m_options.idleSeconds));
            const auto cpuAfter = bench::cpuSecondsOf(tavren.pid());
            if (cpuBefore && cpuAfter)
                result.idleCpuPercent = (*cpuAfter - *cpuBefore) / (msSince(from) / 1000.0) * 100;
            result.idle = bench::memoryOf(tavren.pid());
        }

        RawEngine raw;
        const int rawThreads = m_options.rawThreads > 0 ? m_options.rawThreads : m_cores;
        if (!raw.start(m_options.probe, kind, model, rawThreads)) {
            progress("rawengine_probe did not start");
            return false;
        }
        TextField field;
        if (!field.waitReady() || !field.waitFocused()) {
            progress("the text field did not take the focus");
            return false;
        }
        Injector injector;
        const std::vector<Clip> clips = {{"5 s", m_options.speech5}, {"20 s", m_options.speech20}};
        // The first dictation loads the model while the user speaks: its own row.
        Dictation warm;
        if (!dictate(home, tavren, field, injector, m_options.speech5, "warm", warm) ||
            !raw.transcribe(warm.recording)) {
            progress("the warm-up run failed");
            return false;
        }
        result.firstMs = warm.latencyMs;
        for (const Clip& clip : clips) {
            for (int rep = 0; rep < m_options.runs; ++rep) {
                Dictation dictation;
                const std::string name = std::string(rawValue(kind)) + "-" +
                                         clip.name.substr(0, clip.name.find(' ')) + "s-" +
                                         std::to_string(rep + 1);
                if (!dictate(home, tavren, field, injector, clip.wav, name, dictation))
                    return false;
                const auto rawMs = raw.transcribe(dictation.recording);
                if (!rawMs) {
                    progress("the raw engine failed on " + dictation.recording.string());
                    return false;
                }
                dictation.rawMs = *rawMs;
                progress(name + format(": release to text %.0f ms (the app's recogniser step "
                                       "%.0f ms, its engine call %.0f ms, raw engine %.0f ms, "
                                       "paste delay %.0f ms, main thread CPU %.0f ms)",
                                       dictation.latencyMs, dictation.transcriptionMs,
                                       dictation.recognizeMs, dictation.rawMs,
                                       dictation.pasteDelayMs, dictation.mainThreadCpuMs));
                result.byClip[clip.name].push_back(dictation);
            }
        }
        result.loaded = bench::memoryOf(tavren.pid());
        if (m_options.trimProbe && result.loaded) {
            // Diagnosis: how much of the loaded memory is freed heap that malloc still holds.
            QProcess gdb;
            gdb.start("gdb", {"-p", QString::number(tavren.pid()), "-batch", "-ex",
                              "call (int) malloc_trim(0)"});
            gdb.waitForFinished(60000);
            if (const auto trimmed = bench::memoryOf(tavren.pid()))
                progress(format("PSS %.1f MB, after malloc_trim(0) %.1f MB",
                                double(result.loaded->pssKb) / 1024.0,
                                double(trimmed->pssKb) / 1024.0));
        }
        const TavrenExit exit = tavren.quit();
        std::ofstream(m_options.work / (std::string(rawValue(kind)) + "-tavren.log"))
            << tavren.log().toStdString();
        if (!exit.normal || exit.code != 0)
            progress("tavren did not quit cleanly");
        const auto rawMemory = raw.finish();
        if (!rawMemory) {
            progress("rawengine_probe reported no memory");
            return false;
        }
        result.rawBefore = rawMemory->first;
        result.rawEnd = rawMemory->second;
        return true;
    }

    // One dictation: hold the shortcut, play the speech once the recording runs, release, wait
    // for the text. The recording is hard-linked while it exists, so that it outlives the
    // application's own deletion and the raw engine gets exactly the same audio.
    bool dictate(const TavrenHome& home, TavrenProcess& tavren, TextField& field,
                 Injector& injector, const fs::path& speech, const std::string& name,
                 Dictation& out) {
        const fs::path linked = m_options.work / (name + ".wav");
        fs::remove(linked);
        const qsizetype pressLogFrom = tavren.log().size();
        injector.key(kXRightCtrl, true);
        std::optional<fs::path> recording;
        const bool recordingStarted = waitUntil(
            [&] {
                tavren.log();
                const auto found = home.recordings();
                if (!found.empty())
                    recording = found.front();
                return recording.has_value();
            },
            std::chrono::seconds(5));
        std::error_code ec;
        if (!recordingStarted || (fs::create_hard_link(*recording, linked, ec), ec)) {
            injector.key(kXRightCtrl, false);
            progress("no recording began:\n" + tavren.log().toStdString());
            return false;
        }
        if (!play(speech)) {
            injector.key(kXRightCtrl, false);
            progress("paplay failed");
            return false;
        }
        // The sound server's own buffering: let the last of the speech reach the recorder.
        pause(std::chrono::milliseconds(200));
        {
            const QByteArray log = tavren.log();
            const auto latency = logValue(log, "latencyMs", pressLogFrom);
            const auto hop = logValue(log, "mainQueueDelayMs", pressLogFrom);
            const auto handling = logValue(
                log, "shortcut press handling end shortcut=[^ ]+ [^ ]+ phase=[^ ]+ durationMs",
                pressLogFrom);
            if (latency && hop && handling &&
                log.indexOf("early recording started", pressLogFrom) >= 0)
                out.pressToRecordingMs = *latency + *hop + *handling;
        }
        const qsizetype logFrom = tavren.log().size();
        const auto mainBefore = bench::mainThreadCpuSecondsOf(tavren.pid());
        const auto released = Steady::now();
        injector.key(kXRightCtrl, false);
        if (!waitUntil([&] { return !field.text().isEmpty(); }, std::chrono::seconds(120))) {
            progress("no text arrived:\n" + tavren.log().mid(logFrom).toStdString());
            return false;
        }
        out.latencyMs = msSince(released);
        if (const auto mainAfter = bench::mainThreadCpuSecondsOf(tavren.pid());
            mainBefore && mainAfter)
            out.mainThreadCpuMs = (*mainAfter - *mainBefore) * 1000;
        tavren.waitForLog("paste shortcut posted", std::chrono::seconds(5), logFrom);
        out.transcriptionMs =
            logValue(tavren.log(), "transcription end runID=[^ ]* durationMs", logFrom)
                .value_or(-1);
        out.readMs = logValue(tavren.log(), "readMs", logFrom).value_or(-1);
        out.recognizeMs = logValue(tavren.log(), "recognizeMs", logFrom).value_or(-1);
        out.pasteDelayMs = logValue(tavren.log(), "pasteDelayMs", logFrom)
                               .value_or(TextInserter::kPasteDelayWithTarget * 1000);
        field.send("clear");
        // The recording is complete once the application has let go of it, and the clipboard
        // is put back 1.36 s after the paste: both before the next run.
        const bool settled =
            waitUntil([&] { return field.text().isEmpty() && home.recordings().empty(); },
                      std::chrono::seconds(10));
        pause(std::chrono::milliseconds(1600));
        if (!settled) {
            progress("the run did not settle");
            return false;
        }
        auto samples = WavReader::readSpeechSamples(linked);
        if (!samples) {
            progress("the recording could not be read: " + samples.error().localizedDescription);
            return false;
        }
        out.recording = m_options.work / (name + ".f32");
        std::ofstream(out.recording, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples->data()),
                   static_cast<std::streamsize>(samples->size() * sizeof(float)));
        out.samples = samples->size();
        fs::remove(linked);
        return true;
    }

    void report(DictationModelKind kind, const EngineResult& result) {
        for (const char* clip : {"5 s", "20 s"}) {
            const auto found = result.byClip.find(clip);
            if (found == result.byClip.end())
                continue;
            std::vector<double> latency, raw, overhead, app, read, recognize;
            double paste = 0;
            for (const Dictation& d : found->second) {
                latency.push_back(d.latencyMs);
                raw.push_back(d.rawMs);
                overhead.push_back(d.latencyMs - d.rawMs - d.pasteDelayMs);
                app.push_back(d.transcriptionMs);
                read.push_back(d.readMs);
                recognize.push_back(d.recognizeMs);
                paste = d.pasteDelayMs;
            }
            const std::string what = std::string(title(kind)) + ", " + clip + " speech";
            const double overheadMs = median(overhead);
            std::ofstream(m_options.work / "medians.tsv", std::ios::app)
                << what << '\t' << median(latency) << '\n';
            if (m_options.rawThreads > 0) {
                // Under load: the application against the engine at its own defaults, and
                // against the application's own quiet median.
                const std::optional<double> quiet = quietMedian(what);
                const double ofQuiet = quiet ? median(latency) / *quiet : 0;
                row("Release to text, " + what, m_cores,
                    format("median %.0f ms, p90 %.0f ms; raw engine (%.0f threads) median %.0f "
                           "ms, p90 %.0f ms; %.1fx the quiet median",
                           median(latency), p90(latency), double(m_options.rawThreads), median(raw),
                           p90(raw), ofQuiet),
                    "<= raw engine; < 3x quiet",
                    median(latency) <= median(raw) && p90(latency) <= p90(raw) && quiet &&
                        ofQuiet < kLoadedOwnQuietGoalRatio);
                continue;
            }
            row("Release to text, " + what, m_cores,
                format("median %.0f ms, p90 %.0f ms; raw engine %.0f ms; paste delay %.0f ms; "
                       "overhead %.0f ms",
                       median(latency), p90(latency), median(raw), paste, overheadMs),
                "overhead < 60 ms", overheadMs < kOverheadGoalMs);
            // The engine call against the raw call on the same samples; the step around it
            // (reading the recording, handing over between threads) is shown beside it.
            const double stepRatio = median(recognize) / median(raw);
            row("Recogniser step, " + what, m_cores,
                format("engine call %.0f ms against raw %.0f ms (%+.1f%%); whole step %.0f ms, "
                       "of which reading %.0f ms",
                       median(recognize), median(raw), (stepRatio - 1) * 100, median(app),
                       median(read)),
                "within 5% of raw", stepRatio <= kRecogniserGoalRatio);
        }
        std::vector<double> pressToRecording;
        for (const auto& [clip, dictations] : result.byClip)
            for (const Dictation& d : dictations)
                if (d.pressToRecordingMs >= 0)
                    pressToRecording.push_back(d.pressToRecordingMs);
        if (!pressToRecording.empty())
            row(std::string("Press to recording, ") + title(kind), m_cores,
                format("median %.0f ms, p90 %.0f ms over %.0f presses", median(pressToRecording),
                       p90(pressToRecording), double(pressToRecording.size())),
                "< 50 ms", p90(pressToRecording) < kPressToRecordingGoalMs);
        const auto warm5 = result.byClip.find("5 s");
        if (result.firstMs && warm5 != result.byClip.end() && !warm5->second.empty()) {
            std::vector<double> latency;
            for (const Dictation& d : warm5->second)
                latency.push_back(d.latencyMs);
            const double difference = *result.firstMs - median(latency);
            row(std::string("First dictation after start, ") + title(kind) + ", 5 s speech",
                m_cores,
                format("first %.0f ms; warm median %.0f ms; difference %.0f ms", *result.firstMs,
                       median(latency), difference),
                "within 100 ms of warm", difference < 100);
        }
        if (result.idle) {
            const double pssMb = double(result.idle->pssKb) / 1024.0;
            row("Memory idle, no model (PSS; RSS)", m_cores,
                format("%.1f MB; %.1f MB", pssMb, double(result.idle->rssKb) / 1024.0), "< 40 MB",
                pssMb < kIdleMemoryGoalMb);
        }
        if (result.idleCpuPercent) {
            row(format("CPU idle over %.0f s, window closed", m_options.idleSeconds), m_cores,
                format("%.3f%% of one core", *result.idleCpuPercent), "< 0.5%",
                *result.idleCpuPercent < kIdleCpuGoalPercent);
        }
        if (m_options.footprint && result.loaded && result.rawEnd && result.rawBefore) {
            // The model's cost: what loading and using it added to each process.
            const double idlePss =
                result.idle ? double(result.idle->pssKb) : double(m_idleWhisperPssKb);
            const double appCost = (double(result.loaded->pssKb) - idlePss) / 1024.0;
            const double rawCost = double(result.rawEnd->pssKb - result.rawBefore->pssKb) / 1024.0;
            row(std::string("Memory with ") + title(kind) + " loaded (PSS)", m_cores,
                format("app %.0f MB (model adds %.0f MB); raw engine %.0f MB (model adds %.0f "
                       "MB); ratio %.3f",
                       double(result.loaded->pssKb) / 1024.0, appCost,
                       double(result.rawEnd->pssKb) / 1024.0, rawCost, appCost / rawCost),
                "model within 10% of raw", appCost <= rawCost * kLoadedMemoryGoalRatio);
        }
        if (result.idle)
            m_idleWhisperPssKb = result.idle->pssKb;
    }

    std::optional<double> quietMedian(const std::string& what) const {
        std::ifstream in(m_options.quietMedians);
        std::string line;
        while (std::getline(in, line)) {
            const auto tab = line.find('\t');
            if (tab != std::string::npos && line.compare(0, tab, what) == 0)
                return std::atof(line.c_str() + tab + 1);
        }
        return std::nullopt;
    }

    Options m_options;
    int m_cores = 0;
    std::int64_t m_idleWhisperPssKb = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--whisper-model")
            options.whisperModel = value;
        else if (key == "--parakeet-model")
            options.parakeetModel = value;
        else if (key == "--speech5")
            options.speech5 = value;
        else if (key == "--speech20")
            options.speech20 = value;
        else if (key == "--probe")
            options.probe = value;
        else if (key == "--work")
            options.work = value;
        else if (key == "--runs")
            options.runs = std::max(1, std::atoi(value.c_str()));
        else if (key == "--starts")
            options.starts = std::max(1, std::atoi(value.c_str()));
        else if (key == "--idle-seconds")
            options.idleSeconds = std::max(1, std::atoi(value.c_str()));
        else if (key == "--footprint")
            options.footprint = value == "1";
        else if (key == "--trim-probe")
            options.trimProbe = value == "1";
        else if (key == "--raw-threads")
            options.rawThreads = std::max(0, std::atoi(value.c_str()));
        else if (key == "--quiet-medians")
            options.quietMedians = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (options.whisperModel.empty() || options.parakeetModel.empty() || options.speech5.empty() ||
        options.speech20.empty() || options.probe.empty() || options.work.empty()) {
        std::fprintf(stderr,
                     "usage: %s --whisper-model F --parakeet-model F --speech5 WAV --speech20 WAV "
                     "--probe rawengine_probe --work DIR [--runs N] [--footprint 0|1] "
                     "[--starts N] [--idle-seconds N] [--raw-threads N --quiet-medians TSV]\n",
                     argv[0]);
        return 2;
    }
    return Bench(std::move(options)).run();
}
