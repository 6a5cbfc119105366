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
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tavren {

Error pulseError(std::string code, std::string detail);
std::string pulseText(const char* value);
// A capture device as the server describes it.
AudioSourceInfo sourceInfoFrom(const pa_source_info& info);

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
    // The capture devices and the default one as the server last listed them: the last answer.
    // A source or server event has them read again in the background (no caller waits for
    // that); until the new list has come, callers get the last one. So the permission and
    // device checks never wait on a server that stopped answering right after an event (our own
    // stream opening or closing is one). Only the first read, with nothing kept, waits.
    bool sourceEventsSubscribed = false;
    std::uint64_t sourceEvents = 0; // counts source and server events
    std::optional<std::vector<AudioSourceInfo>> cachedSources;
    std::optional<std::optional<std::string>> cachedDefaultSource;
    struct SourceRead;
    std::unique_ptr<SourceRead> sourceRead; // the background read under way, if any

    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Forgets the context; none of its callbacks runs afterwards.
    void dropContext();

    // With the lock held: waits on the loop until `done` holds, the timeout passes or `stop` is
    // requested.
    template <typename Done> bool waitUntil(Done done, const std::stop_token& stop = {}) {
        return waitFor(done, timeoutMs, stop);
    }
    // The same with a timeout of its own, in milliseconds.
    template <typename Done>
    bool waitFor(Done done, int milliseconds, const std::stop_token& stop = {}) {
        if (done())
            return true;
        if (milliseconds <= 0 || stop.stop_requested())
            return false;
        struct Timer {
            pa_threaded_mainloop* loop;
            bool fired = false;
        } timer{loop};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(milliseconds) * 1000);
        pa_time_event* event = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* t = static_cast<Timer*>(data);
                t->fired = true;
                pa_threaded_mainloop_signal(t->loop, 0);
            },
            &timer);
        {
            // A stop asked for on another thread wakes the wait. Without the loop's lock, which
            // this thread holds again when the callback is unregistered: a wake-up lost between
            // the look at the stop and the wait only leaves the end to the timer.
            const auto wake = [waiting = loop] { pa_threaded_mainloop_signal(waiting, 0); };
            const std::stop_callback<decltype(wake)> onStop(stop, wake);
            while (!done() && !timer.fired && !stop.stop_requested())
                pa_threaded_mainloop_wait(loop);
        }
        api->time_free(event);
        return done();
    }

    // Waits for an operation; cancels it (no callback runs after) on timeout or a stop.
    bool finish(pa_operation* operation, const std::stop_token& stop = {});
    // A ready context, connecting (again) when there is none or it broke. Blocks up to the
    // timeout; not for the loop thread.
    bool ensureContext(const std::stop_token& stop = {});
    // The same bounded by `milliseconds`, and a connection still under way is left to finish
    // when they pass (for callers with a deadline of their own).
    bool readyWithin(int milliseconds);
    // A new context, connecting without waiting. False when it cannot even start.
    bool startContext();
    void logConnectFailure(const std::string& reason);
    bool waitForReady(const std::stop_token& stop = {});
    static void onContextState(pa_context* changed, void* data);
    // While a listener is registered, a lost connection is made again after a short delay.
    void scheduleReconnect();
    void cancelReconnect();

    // With the lock held: subscribes to source and server events if not yet (waiting for the
    // answer), so that the kept devices are read again when they change. False when the
    // server does not answer.
    bool ensureSourceEvents();
    void forgetSources();
    // Loop thread: a source or server event. The kept list stays the answer until a background
    // read has replaced it.
    void sourcesChanged();
    void readSourcesInBackground();
    void finishSourceRead();
    void cancelSourceRead();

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
