#pragma once

#include "core/error.h"

#include <cstddef>
#include <stop_token>
#include <string_view>

// Shared plumbing of the whisper.cpp engines; only their .cpp files (and tests) include this.
namespace tavren::engine_detail {

// Sets GGML_NO_BACKTRACE (else ggml's crash handler forks gdb) and routes the log output of
// both engines into our log. Idempotent and thread-safe; call before the first engine call.
void prepareSpeechEngines();

Error speechModelError(std::string_view code, std::string_view l10nKey);

// One second of silence at 16 kHz: what a recogniser's warm-up run transcribes.
inline constexpr std::size_t kWarmUpSamples = 16000;

// The abort callback of both engines: user data is a std::stop_token.
bool abortRequested(void* stopToken);

// Makes `stop` end the engine computations this thread runs while the scope lasts, between one
// node of a graph and the next. The engines check their own abort callback only between graphs:
// a Whisper encoder or a Parakeet encoder is one graph, seconds long on two busy cores, so a
// release that came while the warm-up encoded would wait for it. The scheduler's CPU backends
// get a callback that reads the scope of the computing thread (see ggml_backend_init_by_type in
// speechengine.cpp).
class ComputationStopScope {
public:
    // Keeps its own copy of the token: a temporary one passed in must not dangle.
    explicit ComputationStopScope(std::stop_token stop);
    ~ComputationStopScope();
    ComputationStopScope(const ComputationStopScope&) = delete;
    ComputationStopScope& operator=(const ComputationStopScope&) = delete;

private:
    std::stop_token m_stop;
    const std::stop_token* m_previous;
};

} // namespace tavren::engine_detail
