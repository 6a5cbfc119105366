#pragma once

// Private to the PulseAudio backend: the connection its parts share, a threaded main loop and a
// context. Every member is used with the loop lock held, from the caller's thread or from the
// loop's own thread (callbacks).

#include "core/repeatedfailurelog.h"
#include "core/result.h"
#include "platform/audiobackend.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

Error pulseError(std::string code, std::string detail);
std::string pulseText(const char* value);

class PulseLoopLock {
public:
    explicit PulseLoopLock(pa_threaded_mainloop* loop) : m_loop(loop) {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~PulseLoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    PulseLoopLock(const PulseLoopLock&) = delete;
    PulseLoopLock& operator=(const PulseLoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

struct PulseConnection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    int timeoutMs = 2000;
    // Guarded by the loop lock.
    std::function<void(const AudioOutputState&)> listener;
    bool outputQueryRunning = false;
    bool outputQueryAgain = false;
    bool contextWasReady = false; // the current context reached READY
    bool reconnecting = false;
    pa_time_event* retryEvent = nullptr;
    // Callers probe every second while the server is down: log that sparingly.
    RepeatedFailureLog connectFailures{SystemClock::shared()};
    // The capture devices and the default one as the server last listed them. Kept while the
    // context is subscribed to their events and none has come since, and read without a round
    // trip: the permission and device checks that run every second never wait on a server that
    // has stopped answering.
    bool sourceEventsSubscribed = false;
    std::uint64_t sourceEvents = 0; // counts source and server events
    std::optional<std::vector<AudioSourceInfo>> cachedSources;
    std::optional<std::optional<std::string>> cachedDefaultSource;

    ~PulseConnection();

    // Forgets the context; none of its callbacks runs afterwards.
    void dropContext();

    // With the lock held: waits on the loop until `done` holds or the timeout passes.
    template <typename Done> bool waitUntil(Done done) {
        if (done())
            return true;
        struct Timer {
            pa_threaded_mainloop* loop;
            bool fired = false;
        } timer{loop};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(timeoutMs) * 1000);
        pa_time_event* event = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* t = static_cast<Timer*>(data);
                t->fired = true;
                pa_threaded_mainloop_signal(t->loop, 0);
            },
            &timer);
        while (!done() && !timer.fired)
            pa_threaded_mainloop_wait(loop);
        api->time_free(event);
        return done();
    }

    // Waits for an operation; cancels it (no callback runs after) on timeout.
    bool finish(pa_operation* operation);
    // A ready context, connecting (again) when there is none or it broke. Blocks up to the
    // timeout; not for the loop thread.
    bool ensureContext();
    // A new context, connecting without waiting. False when it cannot even start.
    bool startContext();
    void logConnectFailure(const std::string& reason);
    bool waitForReady();
    static void onContextState(pa_context* changed, void* data);
    // While a listener is registered, a lost connection is made again after a short delay.
    void scheduleReconnect();
    void cancelReconnect();

    // With the lock held: subscribes to source and server events if not yet (waiting for the
    // answer), so that the cached devices are forgotten when they change. False when the
    // server does not answer.
    bool ensureSourceEvents();
    void forgetSources();

    // ---- snapshots of the default output for the listener (loop thread) ----
    struct OutputQuery {
        PulseConnection* connection;
        AudioOutputState state;
    };
    void subscribe();
    void queryOutputForListener();
    void deliverOutput(OutputQuery* query);
};

} // namespace tavren
