#pragma once

#include "platform/audiobackend.h"

#include <map>
#include <memory>
#include <vector>

namespace tavren {

// A scripted sound server. Capture frames are pushed by the test (on the test's thread, which
// stands in for the audio thread); output events reach the listener synchronously.
class FakeAudioBackend final : public AudioBackend {
public:
    Result<std::vector<AudioSourceInfo>> sources() override;
    std::optional<std::string> defaultSourceName() override;
    Result<std::unique_ptr<AudioCaptureStream>> openCapture(const std::string& sourceName,
                                                            CaptureCallbacks callbacks,
                                                            std::stop_token stop) override;
    AudioOutputState defaultOutput() override;
    std::optional<bool> sinkMute(const std::string& sinkName) override;
    Status setSinkMute(const std::string& sinkName, bool muted) override;
    Status setOutputListener(std::function<void(const AudioOutputState&)> onChange) override;

    // ---- script ----
    // False: every call fails as with no server.
    void setReachable(bool reachable) { m_reachable = reachable; }
    void setSources(std::vector<AudioSourceInfo> sources) { m_sources = std::move(sources); }
    void setDefaultSource(std::optional<std::string> name) { m_defaultSource = std::move(name); }
    // The next openCapture fails with "captureFailed" although the source exists.
    void failNextCapture() { m_failNextCapture = true; }
    // The next opened capture refuses to start.
    void failNextStart() { m_failNextStart = true; }
    // Runs `meanwhile` inside the next sources() call, or the next openCapture just as the
    // server's answer comes (a stream made, or refused): what another thread does meanwhile. An
    // openCapture asked with its stop already requested gives up at once, as the real one does.
    void duringNextSourcesRead(std::function<void()> meanwhile) {
        m_duringSourcesRead = std::move(meanwhile);
    }
    void duringNextCaptureOpen(std::function<void()> meanwhile) {
        m_duringCaptureOpen = std::move(meanwhile);
    }

    // Delivers interleaved frames to the started capture; false when none runs or it is
    // stalled.
    bool pushFrames(const std::vector<float>& interleaved);
    // The running capture breaks (the device vanished).
    void breakCapture();
    // The running capture stops delivering without breaking, as with a sound server stopped
    // (SIGSTOP) or hung: the stream stays open and started, no callback runs, and pushFrames
    // delivers nothing until resumeCapture().
    void stallCapture();
    void resumeCapture();
    bool isCapturing() const;
    std::string capturedSourceName() const { return m_capturedSource; }
    int openCaptureCount() const { return m_openCount; }
    // Every openCapture asked, whatever came of it.
    int captureRequestCount() const { return m_captureRequests; }
    // Captures that were started (frames would flow): the microphone was open.
    int startedCaptureCount() const { return *m_startCount; }

    // Adds or replaces an output; `makeDefault` also makes it the default and notifies.
    void addSink(const std::string& name, const std::string& description, bool muted,
                 bool makeDefault = false);
    void removeSink(const std::string& name);
    void setDefaultSink(const std::string& name); // "" for none; notifies the listener
    // A mute change made by someone else; notifies the listener.
    void setMuteFromOutside(const std::string& name, bool muted);
    // Mute writes are refused while set.
    void setRefuseMuteWrites(bool refuse) { m_refuseMuteWrites = refuse; }
    // Every successful mute write, in order.
    const std::vector<std::pair<std::string, bool>>& muteWrites() const { return m_muteWrites; }
    bool hasListener() const { return static_cast<bool>(m_listener); }

    struct Capture;

private:
    void notify();
    Result<std::unique_ptr<AudioCaptureStream>> answerCapture(const std::string& sourceName,
                                                              CaptureCallbacks callbacks);

    bool m_reachable = true;
    std::vector<AudioSourceInfo> m_sources;
    std::optional<std::string> m_defaultSource;
    bool m_failNextCapture = false;
    bool m_failNextStart = false;
    std::weak_ptr<Capture> m_capture;
    std::string m_capturedSource;
    int m_openCount = 0;
    int m_captureRequests = 0;
    std::shared_ptr<int> m_startCount = std::make_shared<int>(0);
    std::function<void()> m_duringSourcesRead;
    std::function<void()> m_duringCaptureOpen;

    struct Sink {
        std::string description;
        bool muted = false;
    };
    std::map<std::string, Sink> m_sinks;
    std::string m_defaultSink;
    bool m_refuseMuteWrites = false;
    std::vector<std::pair<std::string, bool>> m_muteWrites;
    std::function<void(const AudioOutputState&)> m_listener;
};

} // namespace tavren
