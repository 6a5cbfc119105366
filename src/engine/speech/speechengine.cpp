#include "engine/speech/speechengine.h"

#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/text.h"
#include "engine/speech/enginesupport.h"
#include "engine/speech/wavreader.h"

#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <parakeet.h>
#include <whisper.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace tavren {

bool cpuSupportsSpeechEngines() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           __builtin_cpu_supports("f16c");
#else
    return true;
#endif
}

int speechThreadCount(int availableCpus, std::optional<int> forced) {
    if (forced && *forced > 0)
        return *forced;
    const int cpus = std::max(1, availableCpus);
    return cpus <= 2 ? cpus : cpus - 1;
}

int speechThreadCount() {
    // An override for busy machines (tests run many processes at once, and the engines' OpenMP
    // threads slow down badly when they outnumber free cores).
    std::optional<int> forced;
    if (const char* value = std::getenv("TAVREN_SPEECH_THREADS"))
        forced = std::atoi(value);
    int cpus = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        cpus = CPU_COUNT(&set);
    return speechThreadCount(cpus, forced);
}

namespace {
constexpr const char* kSpinCountVariable = "GOMP_SPINCOUNT";
constexpr const char* kWaitPolicyVariable = "OMP_WAIT_POLICY";
// Marks the environment of the second run as ours.
constexpr const char* kRestartedVariable = "TAVREN_SPEECH_WAIT_SET";
} // namespace

SpeechThreadWaitPlan
speechThreadWaitPlan(const std::function<const char*(const char* name)>& environment) {
    SpeechThreadWaitPlan plan;
    if (environment(kRestartedVariable) != nullptr) {
        plan.unset = {kRestartedVariable, kSpinCountVariable};
        return plan;
    }
    if (environment(kSpinCountVariable) != nullptr || environment(kWaitPolicyVariable) != nullptr)
        return plan;
    plan.set = {{kSpinCountVariable, kSpeechThreadSpinCount}, {kRestartedVariable, "1"}};
    plan.restart = true;
    return plan;
}

void applySpeechThreadWaitPolicy(char** argv) {
    const SpeechThreadWaitPlan plan =
        speechThreadWaitPlan([](const char* name) { return std::getenv(name); });
    for (const auto& [name, value] : plan.set)
        ::setenv(name.c_str(), value.c_str(), 1);
    for (const std::string& name : plan.unset)
        ::unsetenv(name.c_str());
    if (!plan.restart)
        return;
    // The kernel names a process after the file it executes: run the executable by its own path
    // (with the caller's argv[0]), so that pgrep, killall and system monitors find it by name.
    // /proc/self/exe stays the fallback (an executable replaced or removed since it started).
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        ::execv(path, argv);
    }
    ::execv("/proc/self/exe", argv);
    for (const auto& entry : plan.set)
        ::unsetenv(entry.first.c_str());
}

namespace {
std::atomic<bool> g_loadsAbandoned{false};
} // namespace

void setSpeechModelLoadsAbandoned(bool abandoned) {
    g_loadsAbandoned.store(abandoned);
}

bool speechModelLoadsAbandoned() {
    return g_loadsAbandoned.load(std::memory_order_relaxed);
}

bool warmUpRecognizer(SpeechRecognizer& recognizer, std::string_view engine, std::stop_token stop) {
    if (stop.stop_requested())
        return false;
    const auto start = std::chrono::steady_clock::now();
    recognizer.warmUp(stop);
    const bool completed = !stop.stop_requested();
    DiagnosticLog::transcription().info(
        concat(engine, " warm-up durationMs=",
               std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count(),
               " completed=", completed));
    return completed;
}

Result<std::string> transcribeRecording(SpeechRecognizer& recognizer,
                                        const std::filesystem::path& recording,
                                        const std::vector<float>* speechSamples,
                                        std::stop_token stop) {
    using Steady = std::chrono::steady_clock;
    const auto milliseconds = [](Steady::time_point from, Steady::time_point to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    };
    const auto start = Steady::now();
    Result<std::vector<float>> read = std::vector<float>();
    if (speechSamples == nullptr)
        read = WavReader::readSpeechSamples(recording);
    if (!read)
        return read.error();
    const std::span<const float> samples =
        speechSamples ? std::span<const float>(*speechSamples) : std::span<const float>(*read);
    const auto readEnd = Steady::now();
    auto text = recognizer.transcribe(samples, stop);
    DiagnosticLog::transcription().info(concat(
        "recognition timings samples=", samples.size(), " readMs=", milliseconds(start, readEnd),
        " recognizeMs=", milliseconds(readEnd, Steady::now()),
        " source=", speechSamples ? "capture" : "file"));
    if (stop.stop_requested())
        return Error::cancellation();
    if (!text)
        return text.error();
    return trimmed(*text);
}

namespace engine_detail {

namespace {

// The stop of the computation this thread runs. ggml's CPU backend asks its abort callback on
// the thread that called it (OpenMP's master thread is the caller).
thread_local const std::stop_token* t_computationStop = nullptr;

// ggml writes a line in pieces (GGML_LOG_LEVEL_CONT continues the previous level); lines are
// assembled per thread and written whole.
struct PendingLine {
    ggml_log_level level = GGML_LOG_LEVEL_INFO;
    std::string text;
};

void flushLine(PendingLine& line) {
    std::string text = trimmed(line.text);
    line.text.clear();
    if (text.empty())
        return;
    const Logger& log = DiagnosticLog::transcription();
    // A computation we stopped (a warm-up cut short by the transcription it was preparing, a
    // release, a quit) reports its end as a failure: it is none.
    const bool stopped = t_computationStop != nullptr && t_computationStop->stop_requested();
    switch (line.level) {
    case GGML_LOG_LEVEL_ERROR:
        if (stopped)
            log.notice(text);
        else
            log.error(text);
        break;
    case GGML_LOG_LEVEL_WARN:
        log.notice(text);
        break;
    default:
        log.debug(text);
        break;
    }
}

void engineLog(ggml_log_level level, const char* text, void* /*userData*/) {
    thread_local PendingLine line;
    if (level != GGML_LOG_LEVEL_CONT) {
        if (!line.text.empty())
            flushLine(line);
        line.level = level;
    }
    // Debug output carries decoded tokens, i.e. dictated text: it never reaches the log.
    if (line.level == GGML_LOG_LEVEL_DEBUG || line.level == GGML_LOG_LEVEL_NONE || text == nullptr)
        return;
    line.text += text;
    if (!line.text.empty() && line.text.back() == '\n')
        flushLine(line);
}

} // namespace

void prepareSpeechEngines() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::setenv("GGML_NO_BACKTRACE", "1", 1);
        whisper_log_set(engineLog, nullptr);
        parakeet_log_set(engineLog, nullptr);
    });
}

Error speechModelError(std::string_view code, std::string_view l10nKey) {
    return Error::make("SpeechModelError", std::string(code), L10n::localizedString(l10nKey));
}

bool abortRequested(void* stopToken) {
    return stopToken != nullptr && static_cast<std::stop_token*>(stopToken)->stop_requested();
}

namespace {
bool computationStopRequested(void* /*unused*/) {
    return t_computationStop != nullptr && t_computationStop->stop_requested();
}
} // namespace

ComputationStopScope::ComputationStopScope(std::stop_token stop)
    : m_stop(std::move(stop)), m_previous(t_computationStop) {
    t_computationStop = &m_stop;
}

ComputationStopScope::~ComputationStopScope() {
    t_computationStop = m_previous;
}

} // namespace engine_detail

// whisper.cpp and parakeet.cpp make each state's CPU backend with ggml_backend_init_by_type and
// never give it an abort callback: theirs reaches only the throwaway backends of small helper
// graphs. The link wraps that call (see the speech library's link options) so that every CPU
// backend they make asks the computing thread's ComputationStopScope between nodes. Backends
// computed outside a scope run as before.
extern "C" ggml_backend_t __real_ggml_backend_init_by_type(enum ggml_backend_dev_type type,
                                                           const char* params);
extern "C" ggml_backend_t __wrap_ggml_backend_init_by_type(enum ggml_backend_dev_type type,
                                                           const char* params) {
    ggml_backend_t backend = __real_ggml_backend_init_by_type(type, params);
    if (backend != nullptr && ggml_backend_is_cpu(backend))
        ggml_backend_cpu_set_abort_callback(backend, engine_detail::computationStopRequested,
                                            nullptr);
    return backend;
}

std::shared_ptr<SpeechEngine> makeWhisperEngine() {
    return makeWhisperEngine(cpuSupportsSpeechEngines());
}

std::shared_ptr<SpeechEngine> makeParakeetEngine() {
    return makeParakeetEngine(cpuSupportsSpeechEngines());
}

} // namespace tavren
