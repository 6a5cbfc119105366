#include "integration/support/tavrenprocess.h"

#include "app/settings/settingsmodel.h"
#include "core/appbuild.h"
#include "core/appsettings.h"
#include "core/defaultsstore.h"
#include "engine/speech/bundledmodellocator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavren::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolders[] = {"home", "config", "data", "cache", "runtime", "resources"};

fs::path buildResources() {
    if (const char* overridden = std::getenv("TAVREN_RESOURCE_DIR"); overridden && *overridden)
        return overridden;
    return TAVREN_PROCESS_BUILD_RESOURCE_DIR;
}

// Everything of the build's resources but their models, so that each home decides its own.
bool mirrorResources(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
        if (entry.path().filename() == "Models")
            continue;
        fs::create_symlink(entry.path(), to / entry.path().filename(), ec);
        if (ec)
            return false;
    }
    return !ec;
}

bool linkFile(const fs::path& file, const fs::path& link) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return false;
    fs::create_directories(link.parent_path(), ec);
    fs::remove(link, ec);
    fs::create_symlink(fs::absolute(file), link, ec);
    return !ec;
}

} // namespace

TavrenHome::TavrenHome() {
    if (!m_dir.isValid())
        return;
    std::error_code ec;
    for (const char* name : kFolders)
        fs::create_directories(root() / name, ec);
    ::chmod((root() / "runtime").c_str(), 0700);
    // Our PulseAudio server is named by PULSE_SERVER; a client must never start one of its own.
    fs::create_directories(root() / "config" / "pulse", ec);
    std::ofstream(root() / "config" / "pulse" / "client.conf") << "autospawn = no\n";
    fs::create_directories(root() / "resources" / "Models", ec);
    m_valid = !ec && mirrorResources(buildResources(), root() / "resources");
}

fs::path TavrenHome::root() const {
    return fs::path(m_dir.path().toStdString());
}

fs::path TavrenHome::defaultsFile() const {
    return root() / "config" / "Tavren" / "defaults.json";
}

bool TavrenHome::writeSettings(DictationModelKind model, const std::string& microphone,
                               double autoStopAfterSilence) {
    const AppBuild build = AppBuild::current();
    JsonFileDefaultsStore defaults(defaultsFile());
    AppSettingsStore store(
        defaults, [] { return std::optional<std::string>(); }, build);
    AppSettings settings = AppSettings::makeDefaults(build, std::nullopt);
    settings.dictationModel = model;
    if (!microphone.empty())
        settings.selectedInputDeviceUID = microphone;
    settings.playSoundEffects = false;
    settings.launchAtLogin = false;
    settings.autoStopAfterSilence = autoStopAfterSilence;
    return store.save(settings).ok() &&
           defaults.setValue(SettingsModel::kOnboardingCompletedKey, true).ok();
}

bool TavrenHome::installModel(DictationModelKind kind, const fs::path& modelFile) {
    switch (kind) {
    case DictationModelKind::whisperTiny:
        return linkFile(modelFile, root() / "resources" / "Models" / "Whisper" /
                                       BundledModelLocator::kWhisperFolderName /
                                       BundledModelLocator::kWhisperModelFileName);
    case DictationModelKind::parakeetV3:
        return linkFile(modelFile, root() / "data" / "Tavren" / "Models" / "Parakeet" /
                                       BundledModelLocator::kParakeetFolderName /
                                       BundledModelLocator::kParakeetModelFileName);
    }
    return false;
}

fs::path TavrenHome::historyFile() const {
    return root() / "data" / "Tavren" / "DictationHistory.jsonl";
}

std::vector<std::string> TavrenHome::historyLines() const {
    std::ifstream in(historyFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

fs::path TavrenHome::recordingsFolder() const {
    return root() / "runtime" / "Tavren";
}

std::vector<fs::path> TavrenHome::recordings() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(recordingsFolder(), ec)) {
        if (entry.path().extension() == ".wav")
            found.push_back(entry.path());
    }
    return found;
}

QProcessEnvironment TavrenHome::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto folder = [this](const char* name) {
        return QString::fromStdString((root() / name).string());
    };
    // A program that writes to the home itself (a terminal's shell its history) writes here.
    env.insert("HOME", folder("home"));
    env.insert("HISTFILE", folder("home") + "/.bash_history");
    env.insert("XDG_CONFIG_HOME", folder("config"));
    env.insert("XDG_DATA_HOME", folder("data"));
    env.insert("XDG_CACHE_HOME", folder("cache"));
    env.insert("XDG_RUNTIME_DIR", folder("runtime"));
    env.insert("TAVREN_RESOURCE_DIR", folder("resources"));
    env.remove("QT_QPA_PLATFORM");
    // The tests and benchmarks read the app's info lines, which stderr leaves out by default.
    env.insert("TAVREN_LOG", "info");
    return env;
}

std::string TavrenHome::testMicrophone() {
    const char* mic = std::getenv("TAVREN_TEST_MIC");
    return mic ? mic : "";
}

namespace {

// In a mount namespace of the calling process's own, which nothing it mounts leaves.
bool mountReadOnly(const std::vector<fs::path>& folders) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    for (const fs::path& folder : folders) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0)
            return false;
    }
    return true;
}

} // namespace

bool privateMountsAllowed() {
    // Made before the fork: the child of a process with threads must not allocate.
    const std::vector<fs::path> probe{fs::temp_directory_path()};
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
        ::_exit(mountReadOnly(probe) ? 0 : 1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TavrenProcess::TavrenProcess(const TavrenHome& home, TavrenStartOptions options)
    : m_process(std::make_unique<QProcess>()) {
    QProcessEnvironment env = home.environment();
    for (const auto& [name, value] : options.environment)
        env.insert(name, value);
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    if (!options.cpus.empty() || !options.readOnlyFolders.empty()) {
        // Between fork and exec: system calls only.
        m_process->setChildProcessModifier(
            [cpus = std::move(options.cpus), readOnly = std::move(options.readOnlyFolders)] {
                if (!cpus.empty()) {
                    cpu_set_t set;
                    CPU_ZERO(&set);
                    for (int cpu : cpus)
                        CPU_SET(cpu, &set);
                    ::sched_setaffinity(0, sizeof(set), &set);
                }
                if (!readOnly.empty() && !mountReadOnly(readOnly))
                    ::_exit(126);
            });
    }
    m_process->start(executable(), options.arguments);
}

TavrenProcess::~TavrenProcess() {
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        waitForEnd(kQuitLimit);
    }
}

bool TavrenProcess::waitForEnd(std::chrono::milliseconds limit) {
    if (m_process->state() == QProcess::NotRunning)
        return true;
    // The end is seen without reaping (WNOWAIT), so that QProcess still collects the exit status,
    // which it then does at once.
    const auto pid = static_cast<pid_t>(m_process->processId());
    QDeadlineTimer deadline(limit);
    bool ended = false;
    while (!ended) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            ended = errno == ECHILD; // already collected
        else
            ended = info.si_pid == pid;
        if (ended || deadline.hasExpired())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended)
        return false;
    return m_process->waitForFinished(int(kQuitLimit.count()));
}

bool TavrenProcess::waitStarted(std::chrono::milliseconds limit) {
    return m_process->waitForStarted(int(limit.count()));
}

bool TavrenProcess::waitForLog(const QByteArray& text, std::chrono::milliseconds limit,
                               qsizetype from) {
    QDeadlineTimer deadline(limit);
    while (true) {
        if (log().indexOf(text, from) >= 0)
            return true;
        if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
            return false;
        // The event loop keeps other children of a test (a text field) read too.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_process->waitForReadyRead(10);
    }
}

bool TavrenProcess::waitUntilShortcutMonitorRuns(std::chrono::milliseconds limit) {
    return waitForLog("shortcut monitor started", limit);
}

const QByteArray& TavrenProcess::log() {
    m_log += m_process->readAll();
    return m_log;
}

std::int64_t TavrenProcess::pid() const {
    return m_process->processId();
}

bool TavrenProcess::isRunning() const {
    return m_process->state() != QProcess::NotRunning;
}

TavrenExit TavrenProcess::quit(std::chrono::milliseconds limit) {
    TavrenExit exit;
    if (m_process->state() == QProcess::Running)
        ::kill(static_cast<pid_t>(m_process->processId()), SIGTERM);
    exit.finished = waitForEnd(limit);
    if (!exit.finished) {
        m_process->kill();
        waitForEnd(limit);
    }
    log();
    exit.normal = exit.finished && m_process->exitStatus() == QProcess::NormalExit;
    exit.code = m_process->exitCode();
    return exit;
}

QString TavrenProcess::executable() {
    return QStringLiteral(TAVREN_PROCESS_EXECUTABLE);
}

long long logLineTimeMs(const QByteArray& log, const QByteArray& text, qsizetype from) {
    const auto at = log.indexOf(text, from);
    if (at < 0)
        return -1;
    const auto begin = log.lastIndexOf('\n', at) + 1;
    const QByteArray stamp = log.mid(begin + 11, 12); // hh:mm:ss.zzz
    if (stamp.size() != 12)
        return -1;
    return ((stamp.mid(0, 2).toLongLong() * 60 + stamp.mid(3, 2).toLongLong()) * 60 +
            stamp.mid(6, 2).toLongLong()) *
               1000 +
           stamp.mid(9, 3).toLongLong();
}

} // namespace tavren::test
