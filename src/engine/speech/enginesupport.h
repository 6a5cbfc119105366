#pragma once

#include "core/error.h"

#include <cstddef>
#include <string_view>

// Shared plumbing of the whisper.cpp engines; only their .cpp files include this.
namespace tavren::engine_detail {

// Sets GGML_NO_BACKTRACE (else ggml's crash handler forks gdb) and routes the log output of
// both engines into our log. Idempotent and thread-safe; call before the first engine call.
void prepareSpeechEngines();

Error speechModelError(std::string_view code, std::string_view l10nKey);

// One second of silence at 16 kHz: what a recogniser's warm-up run transcribes.
inline constexpr std::size_t kWarmUpSamples = 16000;

// The abort callback of both engines: user data is a std::stop_token.
bool abortRequested(void* stopToken);

} // namespace tavren::engine_detail
