#include "privatehome.h"

#include <cstdlib>
#include <memory>

// Linked into every test binary, whatever its main: before anything of the test runs, a binary
// started by hand gets what ctest would give it. A home of its own (ctest and the desktop session
// give theirs), so that neither the test nor a program it starts (a terminal's shell writing its
// history back, the tavren executable) reaches the user's files; the source tree, where the
// tests find the texts and sounds the project ships; and the generated Whisper test model.
namespace {

std::unique_ptr<tavren::PrivateHome> prepareEnvironment() {
    ::setenv("TAVREN_SOURCE_DIR", TAVREN_TEST_SOURCE_DIR, 0);
    ::setenv("TAVREN_TEST_WHISPER_MODEL", TAVREN_TEST_WHISPER_MODEL_FILE, 0);
    return tavren::usePrivateHomeUnlessGiven();
}

// The earliest initialisation priority: before every other static object of the binary.
__attribute__((init_priority(101))) const std::unique_ptr<tavren::PrivateHome> g_home =
    prepareEnvironment();

} // namespace
