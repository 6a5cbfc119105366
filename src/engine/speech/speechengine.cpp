#include "engine/speech/speechengine.h"

#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "engine/speech/enginesupport.h"

#include <parakeet.h>
#include <whisper.h>

#include <sched.h>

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

namespace engine_detail {

namespace {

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
    switch (line.level) {
    case GGML_LOG_LEVEL_ERROR:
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

} // namespace engine_detail

std::shared_ptr<SpeechEngine> makeWhisperEngine() {
    return makeWhisperEngine(cpuSupportsSpeechEngines());
}

std::shared_ptr<SpeechEngine> makeParakeetEngine() {
    return makeParakeetEngine(cpuSupportsSpeechEngines());
}

} // namespace tavren
