#pragma once

// The tavren executable as a child process, for integration tests and benchmarks that drive the
// whole application: a private home with stored settings and installed models, the process
// started in it with its log captured, a bounded wait until it listens for the shortcut, and a
// SIGTERM quit with the exit reported. Run inside scripts/desktop-session.sh. No gtest here, so
// that a benchmark can use it too.
//
//   TavrenHome home;
//   home.installModel(DictationModelKind::parakeetV3, parakeetModelFile);
//   home.writeSettings(DictationModelKind::parakeetV3);
//   TavrenProcess tavren(home);
//   tavren.waitUntilShortcutMonitorRuns();
//   ... XTest presses, speech into the microphone ...
//   TavrenExit exit = tavren.quit();

#include "core/settingsenums.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavren::test {

// A private home for one or more runs: a home folder, XDG data, config, cache and runtime folders
// in a temporary folder (removed with the object), and a resource folder that mirrors the build's
// resources with a Models folder of its own. Nothing is shared with the session's home.
class TavrenHome {
public:
    TavrenHome();
    TavrenHome(const TavrenHome&) = delete;
    TavrenHome& operator=(const TavrenHome&) = delete;

    bool isValid() const { return m_valid; }
    std::filesystem::path root() const;

    // Stores the settings and the onboarding flag the way the application does (defaults.json,
    // "tavren.settings.v1"): the default shortcut configurations (Right Ctrl in automatic mode
    // for dictation), `model` as the dictation model, `microphone` as the input device (empty:
    // the system default), sounds and launch at login off, onboarding done.
    // `autoStopAfterSilence` is in seconds; tests that end recordings themselves pass a long one.
    // False when writing failed.
    bool writeSettings(DictationModelKind model, const std::string& microphone = testMicrophone(),
                       double autoStopAfterSilence = 30.0);

    // Places `modelFile` where the application looks for `kind`: the Whisper model in the
    // resources' Models folder (the shipped model), the Parakeet model in the data folder's
    // Models folder (the downloaded model). The file is linked, not copied, so real-size models
    // cost nothing. False when it is missing or could not be linked.
    bool installModel(DictationModelKind kind, const std::filesystem::path& modelFile);

    // Where the application stores its settings: <config>/Tavren/defaults.json.
    std::filesystem::path defaultsFile() const;
    // <data>/Tavren/DictationHistory.jsonl.
    std::filesystem::path historyFile() const;
    // The lines of historyFile() now, one an entry; none before the first entry.
    std::vector<std::string> historyLines() const;
    // Where recordings are written while they exist: <runtime>/Tavren.
    std::filesystem::path recordingsFolder() const;
    // The paths of the recordings ("*.wav") in recordingsFolder() now.
    std::vector<std::filesystem::path> recordings() const;

    // The session's environment pointed at this home (HOME, HISTFILE and the XDG folders);
    // QT_QPA_PLATFORM removed, and TAVREN_LOG=info so that every log line reaches the captured
    // output.
    QProcessEnvironment environment() const;

    // TAVREN_TEST_MIC of the desktop session, or empty outside it.
    static std::string testMicrophone();

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

struct TavrenStartOptions {
    QStringList arguments;
    // CPUs the process may run on (sched_setaffinity before exec); empty: no restriction.
    std::vector<int> cpus;
    // Added to (or replacing entries of) the home's environment.
    std::vector<std::pair<QString, QString>> environment;
    // Folders the process sees read-only (a read-only bind mount in a mount namespace of its own,
    // made before exec, gone with the process): writes there fail as on a read-only disk, also
    // for root, which no file mode stops. Needs privateMountsAllowed(); the process does not
    // start (exit status 126) when the mounts cannot be made.
    std::vector<std::filesystem::path> readOnlyFolders;
};

// Whether this machine lets a process make a mount namespace of its own (root, or a container
// that allows it), for TavrenStartOptions::readOnlyFolders.
bool privateMountsAllowed();

struct TavrenExit {
    bool finished = false; // false: it did not end within the limit and was killed
    bool normal = false;   // ended by returning from main, not by a signal
    int code = -1;
};

// One run of the executable in a home. Its stdout and stderr are read together into log(). The
// destructor kills a process that is still running.
class TavrenProcess {
public:
    static constexpr std::chrono::milliseconds kStartLimit{30000};
    static constexpr std::chrono::milliseconds kQuitLimit{15000};

    explicit TavrenProcess(const TavrenHome& home, TavrenStartOptions options = {});
    ~TavrenProcess();
    TavrenProcess(const TavrenProcess&) = delete;
    TavrenProcess& operator=(const TavrenProcess&) = delete;

    // True once the executable runs (it was found and could be started).
    bool waitStarted(std::chrono::milliseconds limit = kStartLimit);
    // Waits until the log holds `text` at or after byte `from`, reading the output and running
    // the Qt event loop (when there is an application object) meanwhile. False when the limit
    // passes or the process ends first.
    bool waitForLog(const QByteArray& text, std::chrono::milliseconds limit = kStartLimit,
                    qsizetype from = 0);
    // Waits for the monitor's "shortcut monitor started" line: from then on global key presses
    // reach the application.
    bool waitUntilShortcutMonitorRuns(std::chrono::milliseconds limit = kStartLimit);
    // Everything the process wrote so far (reads what is pending first).
    const QByteArray& log();

    std::int64_t pid() const;
    bool isRunning() const;
    // SIGTERM, then waits for the end; kills it when the limit passes.
    TavrenExit quit(std::chrono::milliseconds limit = kQuitLimit);
    // Waits for the process to end on its own; false when the limit passes first. Use this, not
    // QProcess::waitForFinished(): on a busy machine Qt's wait can miss the end of the process and
    // spin on its closed output, far past its limit, until another child of this process ends.
    bool waitForEnd(std::chrono::milliseconds limit);
    QProcess& process() { return *m_process; }

    // The executable of this build.
    static QString executable();

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_log;
};

// The time of day, in milliseconds, of the first line of a tavren log at or after `from` that
// holds `text` (the lines begin with "yyyy-MM-ddThh:mm:ss.zzz"), or -1: the application's own
// clock, for benchmarks that time what happened inside it.
long long logLineTimeMs(const QByteArray& log, const QByteArray& text, qsizetype from = 0);

} // namespace tavren::test
