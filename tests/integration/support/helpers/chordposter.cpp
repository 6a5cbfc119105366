// Posts paste chords back to back through X11KeySynthesizer without a key source, as Tavren does
// with the default shortcuts (no grab of its own: the synthesizer holds the X server itself), so
// that a test can stop it from outside at any moment. It runs in a process group of its own
// (not an orphaned one), so that a terminal's stop signals stop it as they would stop Tavren
// started from a shell.
//   chordposter
//   stdout: "ready", then after every 200 chords "posted <count> <failed> <median us> <max us>":
//   how many posts failed and how long a post took (the server is held for part of it). Runs
//   until killed.
#include "platform/x11/x11keysynthesizer.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv) {
    setpgid(0, 0);
    QCoreApplication app(argc, argv);
    tavren::X11KeySynthesizer synthesizer(nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<double> micros;
    int failed = 0;
    while (true) {
        const auto start = std::chrono::steady_clock::now();
        if (!synthesizer.post(tavren::KeyChord::paste))
            ++failed;
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (micros.size() % 200 == 0) {
            std::vector<double> sorted = micros;
            std::sort(sorted.begin(), sorted.end());
            std::printf("posted %zu %d %.0f %.0f\n", sorted.size(), failed,
                        sorted[sorted.size() / 2], sorted.back());
            std::fflush(stdout);
        }
    }
}
