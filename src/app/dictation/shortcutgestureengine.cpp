#include "app/dictation/shortcutgestureengine.h"

#include "app/dictation/modifierprefixdeferral.h"
#include "core/diagnosticlog.h"
#include "core/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace tavren {

namespace {

const Logger& hudLogger() {
    return DiagnosticLog::hud();
}

// Seconds to whole microseconds. Thresholds are compared on this grid so that an interval of
// exactly 0.45 s counts as 0.45 s whatever the magnitude of the uptimes it came from.
std::int64_t microseconds(double seconds) {
    return std::llround(seconds * 1'000'000.0);
}

const std::int64_t kAutomaticHoldThresholdMicroseconds =
    microseconds(ShortcutGestureEngine::kAutomaticHoldThreshold);
const std::int64_t kDoubleTapThresholdMicroseconds =
    microseconds(ShortcutGestureEngine::kDoubleTapThreshold);
const std::int64_t kEarlyChordWindowMicroseconds =
    microseconds(ShortcutGestureEngine::kEarlyChordWindow);
const std::int64_t kLateStopPressWindowMicroseconds =
    microseconds(ShortcutGestureEngine::kLateStopPressWindow);
const std::int64_t kChordSafeIntervalMicroseconds =
    microseconds(ShortcutGestureEngine::kChordSafeInterval);

std::int64_t millisecondsSince(double began, double now) {
    return static_cast<std::int64_t>((now - began) * 1000.0);
}

bool isPipelineActive(DictationPhase::Kind phase) {
    return phase != DictationPhase::Kind::idle && phase != DictationPhase::Kind::failed;
}

// A run that has stopped recording and is being transcribed, processed or inserted.
bool isPastRecording(DictationPhase::Kind phase) {
    return phase == DictationPhase::Kind::transcribing ||
           phase == DictationPhase::Kind::processingAction ||
           phase == DictationPhase::Kind::inserting;
}

} // namespace

std::string_view initialEffectiveTriggerMode(DictationTriggerMode mode) {
    switch (mode) {
    case DictationTriggerMode::automatic:
        return kEffectiveAutomaticPending;
    case DictationTriggerMode::toggle:
        return kEffectiveToggle;
    case DictationTriggerMode::hold:
        return kEffectiveHold;
    case DictationTriggerMode::doubleTap:
        return kEffectiveDoubleTap;
    }
    return kEffectiveToggle;
}

ShortcutGestureEngine::ShortcutGestureEngine(ShortcutGestureHost& host, const Clock& clock,
                                             Scheduler& mainQueue)
    : m_host(host), m_clock(clock), m_mainQueue(mainQueue) {}

ShortcutGestureEngine::~ShortcutGestureEngine() = default;

template <typename F> void ShortcutGestureEngine::scheduleAfter(double delay, F&& job) {
    m_mainQueue.postAfter(delay, guarded(m_alive, std::forward<F>(job)));
}

// --- Queries --------------------------------------------------------------------------------

std::vector<ShortcutConfiguration>
ShortcutGestureEngine::shortcutConfigurations(const KeyboardShortcut& shortcut) const {
    std::vector<ShortcutConfiguration> out;
    for (const auto& configuration : m_host.shortcutConfigurations())
        if (configuration.shortcut == shortcut)
            out.push_back(configuration);
    return out;
}

std::optional<ShortcutConfiguration> ShortcutGestureEngine::activeRecordingShortcutConfiguration(
    const KeyboardShortcut& shortcut) const {
    if (!m_activeRecordingShortcutConfigurationID)
        return std::nullopt;
    for (const auto& configuration : m_host.shortcutConfigurations())
        if (configuration.id == *m_activeRecordingShortcutConfigurationID &&
            configuration.shortcut == shortcut)
            return configuration;
    return std::nullopt;
}

std::vector<KeyboardShortcut> ShortcutGestureEngine::shortcutsForLocalEventSuppression() const {
    std::vector<KeyboardShortcut> out;
    for (const auto& configuration : m_host.shortcutConfigurations())
        out.push_back(configuration.shortcut);
    return out;
}

void ShortcutGestureEngine::setActiveRecordingShortcutConfigurationID(
    std::optional<std::string> id) {
    m_activeRecordingShortcutConfigurationID = std::move(id);
    m_activeRecordingConfiguration.reset();
    if (!m_activeRecordingShortcutConfigurationID)
        return;
    for (const auto& configuration : m_host.shortcutConfigurations())
        if (configuration.id == *m_activeRecordingShortcutConfigurationID) {
            m_activeRecordingConfiguration = configuration;
            return;
        }
}

bool ShortcutGestureEngine::activeConfigurationIsUnchanged() const {
    if (!m_activeRecordingShortcutConfigurationID || !m_activeRecordingConfiguration)
        return false;
    for (const auto& configuration : m_host.shortcutConfigurations())
        if (configuration.id == *m_activeRecordingShortcutConfigurationID)
            return configuration.shortcut == m_activeRecordingConfiguration->shortcut &&
                   configuration.triggerMode == m_activeRecordingConfiguration->triggerMode;
    return false;
}

// --- Early recording ------------------------------------------------------------------------

bool ShortcutGestureEngine::wantsEarlyRecording() const {
    if (m_shortcutCaptureIsActive || !canStartFromTimer())
        return false;
    return !m_pendingModifierPrefixPresses.empty() || !m_pendingSingleTapShortcutActions.empty() ||
           !m_pendingHoldShortcutActions.empty() || m_pendingLateStopPress.has_value();
}

double ShortcutGestureEngine::chordSafeWait() const {
    const double now = m_clock.uptime();
    std::int64_t wait = 0;
    for (const auto& [shortcut, pressedAt] : m_pressEventUptimes)
        if (shortcut.isModifierOnly)
            wait = std::max(wait, kChordSafeIntervalMicroseconds - microseconds(now - pressedAt));
    return static_cast<double>(std::min(wait, kChordSafeIntervalMicroseconds)) / 1'000'000.0;
}

void ShortcutGestureEngine::updateEarlyRecording() {
    m_chordSafeTimerID.clear();
    if (!wantsEarlyRecording()) {
        m_host.discardEarlyRecording();
        return;
    }
    // Right Ctrl+C at typing speed must not open the microphone: a recording already open
    // stays, none opens until the modifier has been down alone long enough or is let go. And
    // the decision waits for the reports read with this one: with the main thread behind, a
    // press and the chord's key are read in one batch, and the press alone would already count
    // as chord-safe by its event time.
    m_chordSafeTimerID = makeUuid();
    scheduleAfter(chordSafeWait(), [this, id = m_chordSafeTimerID] {
        if (id != m_chordSafeTimerID)
            return;
        m_mainQueue.post(guarded(m_alive, [this, id] {
            if (id != m_chordSafeTimerID)
                return;
            if (!wantsEarlyRecording() || chordSafeWait() > 0) {
                updateEarlyRecording();
                return;
            }
            m_chordSafeTimerID.clear();
            m_host.beginEarlyRecording();
        }));
    });
}

// --- Resets ---------------------------------------------------------------------------------

void ShortcutGestureEngine::resetPendingShortcutGestureState() {
    m_runStartedByHeldShortcut.reset();
    m_pendingLateStopPress.reset();
    m_automaticShortcutPressUptimes.clear();
    m_doubleTapFirstPressUptimes.clear();
    m_pendingSingleTapShortcutActions.clear();
    m_pendingHoldShortcutActions.clear();
    m_pendingModifierPrefixPresses.clear();
    m_pendingCaptureNotice.reset();
    m_pressWaitingForRunEnd.reset();
    m_heldPressLost = false;
    if (m_activeRecordingShortcutConfigurationID) {
        const auto& configurations = m_host.shortcutConfigurations();
        const bool stillConfigured =
            std::any_of(configurations.begin(), configurations.end(), [this](const auto& c) {
                return c.id == *m_activeRecordingShortcutConfigurationID;
            });
        if (!stillConfigured)
            m_activeRecordingShortcutConfigurationID.reset();
    }
    updateEarlyRecording();
}

void ShortcutGestureEngine::resetShortcutGestureState() {
    const auto activeID = m_activeRecordingShortcutConfigurationID;
    const bool shortcutRecording = activeID && isRecording();
    const bool followsItsKey = !m_shortcutCaptureIsActive && activeConfigurationIsUnchanged();
    // The press that started a run that goes on is still needed for its release.
    std::optional<double> runPressUptime;
    if (shortcutRecording && followsItsKey)
        if (const auto it = m_automaticShortcutPressUptimes.find(*activeID);
            it != m_automaticShortcutPressUptimes.end())
            runPressUptime = it->second;

    resetPendingShortcutGestureState();
    m_pressedShortcuts.clear();
    m_recordingStoppedOnItsOwn.reset();

    if (!shortcutRecording)
        return;
    if (followsItsKey) {
        if (runPressUptime)
            m_automaticShortcutPressUptimes.insert_or_assign(*activeID, *runPressUptime);
        return;
    }
    // Its release or stop tap would never be recognised, and silence may be off while its key
    // is held: the words said so far are kept as by a stop.
    hudLogger().info(concat("recording stopped: its shortcut is no longer followed trace=",
                            m_host.activeHUDTraceID(), " captureOpen=", m_shortcutCaptureIsActive));
    m_runStartedByHeldShortcut.reset();
    m_activeRecordingShortcutConfigurationID.reset();
    m_activeRecordingConfiguration.reset();
    m_host.stopAndCommit();
}

void ShortcutGestureEngine::setShortcutCaptureIsActive(bool active) {
    const bool closes = m_shortcutCaptureIsActive && !active;
    m_shortcutCaptureIsActive = active;
    // What was pressed while it was open was its own or could start nothing.
    if (closes)
        resetShortcutGestureState();
}

void ShortcutGestureEngine::recordingDidStop() {
    // A stop by the shortcut, the menu or a chord has already let go of the configuration.
    if (!m_activeRecordingShortcutConfigurationID)
        return;
    for (const auto& configuration : m_host.shortcutConfigurations()) {
        if (configuration.id != *m_activeRecordingShortcutConfigurationID)
            continue;
        m_recordingStoppedOnItsOwn = StopOnItsOwn{configuration.shortcut, m_clock.uptime()};
        hudLogger().info(concat(
            "recording stopped on its own shortcut=", configuration.shortcut.linuxDisplayName(),
            " trace=", m_host.activeHUDTraceID()));
        return;
    }
}

void ShortcutGestureEngine::runDidEnd() {
    const auto waiting = std::exchange(m_pressWaitingForRunEnd, std::nullopt);
    const bool heldPressLost = std::exchange(m_heldPressLost, false);
    const bool stillHeld = waiting && m_pressedShortcuts.contains(waiting->shortcut);
    const bool endedInFailure = m_host.dictationPhase() == DictationPhase::Kind::failed;
    m_activeRecordingShortcutConfigurationID.reset();
    m_activeRecordingConfiguration.reset();
    m_runStartedByHeldShortcut.reset();
    m_automaticShortcutPressUptimes.clear();
    m_doubleTapFirstPressUptimes.clear();
    m_pendingSingleTapShortcutActions.clear();
    m_pressedShortcuts.clear();
    if (stillHeld) {
        // Held through the end of the run it had to wait for: it starts its dictation once it
        // has been held for the hold delay, as a press just after a silence stop does. The user
        // is speaking by then, whatever that run ended in; a failure it ended in is shown once
        // the new run has ended (ShortcutGestureHost::deferShownFailure).
        m_pressedShortcuts.insert(waiting->shortcut);
        PendingShortcutPress press{makeUuid(), waiting->shortcut, waiting->eventUptime};
        press.outlivedRun = true;
        const std::string id = press.id;
        const double wait =
            std::max(0.0, waiting->eventUptime + kHoldStartDelay - m_clock.uptime());
        hudLogger().info(concat("shortcut held through the end of the previous run shortcut=",
                                waiting->shortcut.linuxDisplayName(), " startsInMs=",
                                millisecondsSince(0, wait), " previousRunFailed=", endedInFailure));
        m_pendingLateStopPress = std::move(press);
        scheduleAfter(wait, [this, shortcut = waiting->shortcut, id] {
            performPendingLateStopPress(shortcut, id);
        });
    } else if (heldPressLost) {
        // After the run's own end has been shown.
        scheduleAfter(0, [this] { m_host.shortcutBlockedByBusyRun(); });
    }
    updateEarlyRecording();
}

// --- Presses --------------------------------------------------------------------------------

void ShortcutGestureEngine::shortcutPressed(const KeyboardShortcut& shortcut, double eventUptime) {
    const double began = m_clock.uptime();
    hudLogger().info(concat("shortcut press handling begin shortcut=", shortcut.linuxDisplayName(),
                            " phase=", name(m_host.dictationPhase())));
    if (!captureHasTheKeys()) {
        m_pressedShortcuts.insert(shortcut);
        m_pressEventUptimes.insert_or_assign(shortcut, eventUptime);
        cancelPendingModifierPrefixPresses(shortcut);
        if (shouldDeferModifierPrefixPress(shortcut, m_host.shortcutConfigurations())) {
            PendingShortcutPress press{makeUuid(), shortcut, eventUptime};
            const std::string id = press.id;
            m_pendingModifierPrefixPresses.insert_or_assign(shortcut, std::move(press));
            scheduleAfter(kModifierPrefixDisambiguationDelay, [this, shortcut, id] {
                performPendingModifierPrefixPress(shortcut, id);
            });
        } else {
            handleShortcutPressedNow(shortcut, eventUptime);
        }
        updateEarlyRecording();
    }
    logPressEnd("shortcut press handling end", shortcut, began);
}

void ShortcutGestureEngine::cancelPendingModifierPrefixPresses(const KeyboardShortcut& coveredBy) {
    std::erase_if(m_pendingModifierPrefixPresses, [&coveredBy](const auto& entry) {
        return coversModifierPrefix(coveredBy, entry.first);
    });
}

void ShortcutGestureEngine::performPendingModifierPrefixPress(const KeyboardShortcut& shortcut,
                                                              const std::string& id) {
    const auto it = m_pendingModifierPrefixPresses.find(shortcut);
    if (it == m_pendingModifierPrefixPresses.end() || it->second.id != id)
        return;
    const auto press = std::move(it->second);
    m_pendingModifierPrefixPresses.erase(it);
    if (m_pressedShortcuts.contains(shortcut) && !captureHasTheKeys())
        handleShortcutPressedNow(press.shortcut, press.eventUptime);
    updateEarlyRecording();
}

void ShortcutGestureEngine::handleShortcutPressedNow(const KeyboardShortcut& shortcut,
                                                     double eventUptime) {
    const double began = m_clock.uptime();
    hudLogger().info(concat("shortcut press route begin shortcut=", shortcut.linuxDisplayName(),
                            " phase=", name(m_host.dictationPhase())));
    if (!captureHasTheKeys())
        routeShortcutPress(shortcut, eventUptime);
    logPressEnd("shortcut press route end", shortcut, began);
}

void ShortcutGestureEngine::routeShortcutPress(const KeyboardShortcut& shortcut,
                                               double eventUptime) {
    if (isLateStopPress(shortcut, eventUptime)) {
        // Tapped, it was meant as the stop; held on, it is a new dictation.
        PendingShortcutPress press{makeUuid(), shortcut, eventUptime};
        const std::string id = press.id;
        m_pendingLateStopPress = std::move(press);
        scheduleAfter(kHoldStartDelay,
                      [this, shortcut, id] { performPendingLateStopPress(shortcut, id); });
        return;
    }
    const auto phase = m_host.dictationPhase();
    if (phase == DictationPhase::Kind::listening) {
        if (const auto active = activeRecordingShortcutConfiguration(shortcut)) {
            if (active->triggerMode == DictationTriggerMode::doubleTap) {
                // One press ends a double-tap recording.
                m_doubleTapFirstPressUptimes.erase(active->id);
                stopWith(kEffectiveDoubleTap);
            } else {
                handleShortcutPress(*active, eventUptime);
            }
            return;
        }
    }
    if (isPipelineActive(phase)) {
        hudLogger().info(concat("shortcut ignored while pipeline active trace=",
                                m_host.activeHUDTraceID(), " phase=", name(phase)));
        if (isPastRecording(phase) && !isRecording())
            waitForRunEnd(shortcut, eventUptime);
        return;
    }
    const auto configurations = shortcutConfigurations(shortcut);
    if (configurations.empty())
        return;
    const bool hasDoubleTap =
        std::any_of(configurations.begin(), configurations.end(),
                    [](const auto& c) { return c.triggerMode == DictationTriggerMode::doubleTap; });
    if (hasDoubleTap)
        handleShortcutPressWithDoubleTapCandidates(shortcut, configurations, eventUptime);
    else
        handleShortcutPress(configurations.front(), eventUptime);
}

void ShortcutGestureEngine::handleShortcutPress(const ShortcutConfiguration& configuration,
                                                double eventUptime) {
    switch (configuration.triggerMode) {
    case DictationTriggerMode::toggle:
        if (isRecording())
            stopWith(kEffectiveToggle);
        else
            start(configuration);
        break;
    case DictationTriggerMode::automatic:
        if (isRecording()) {
            m_automaticShortcutPressUptimes.erase(configuration.id);
            stopWith(kEffectiveAutomaticToggle);
        } else {
            m_automaticShortcutPressUptimes.insert_or_assign(configuration.id, eventUptime);
            start(configuration);
        }
        break;
    case DictationTriggerMode::hold:
        // While recording the release stops.
        if (!isRecording())
            scheduleHoldShortcutStart(configuration);
        break;
    case DictationTriggerMode::doubleTap:
        // Routed through the double-tap resolution, never here.
        break;
    }
}

void ShortcutGestureEngine::scheduleHoldShortcutStart(const ShortcutConfiguration& configuration) {
    PendingShortcutAction action{makeUuid(), configuration, m_clock.uptime()};
    const std::string id = action.id;
    m_pendingHoldShortcutActions.insert_or_assign(configuration.id, std::move(action));
    scheduleAfter(kHoldStartDelay, [this, configuration, id] {
        performPendingHoldShortcutStart(configuration, id);
    });
}

void ShortcutGestureEngine::performPendingHoldShortcutStart(
    const ShortcutConfiguration& configuration, const std::string& id) {
    const auto it = m_pendingHoldShortcutActions.find(configuration.id);
    if (it == m_pendingHoldShortcutActions.end() || it->second.id != id)
        return;
    const double pressUptime = it->second.eventUptime;
    m_pendingHoldShortcutActions.erase(it);
    if (m_pressedShortcuts.contains(configuration.shortcut) && !captureHasTheKeys()) {
        if (canStartFromTimer())
            start(configuration);
        else if (!isRecording())
            waitForRunEnd(configuration.shortcut, pressUptime);
    }
    updateEarlyRecording();
}

void ShortcutGestureEngine::performPendingLateStopPress(const KeyboardShortcut& shortcut,
                                                        const std::string& id) {
    if (!m_pendingLateStopPress || m_pendingLateStopPress->id != id)
        return;
    const auto press = *m_pendingLateStopPress;
    m_pendingLateStopPress.reset();
    const auto configurations = shortcutConfigurations(shortcut);
    // A held press is no tap, so no double tap either.
    const auto held = std::find_if(configurations.begin(), configurations.end(), [](const auto& c) {
        return c.triggerMode != DictationTriggerMode::doubleTap;
    });
    if (m_pressedShortcuts.contains(shortcut) && !captureHasTheKeys() &&
        held != configurations.end()) {
        if (canStartFromTimer()) {
            hudLogger().info(concat("shortcut press is held: a new dictation shortcut=",
                                    shortcut.linuxDisplayName()));
            if (held->triggerMode == DictationTriggerMode::automatic)
                m_automaticShortcutPressUptimes.insert_or_assign(held->id, press.eventUptime);
            if (press.outlivedRun)
                m_host.deferShownFailure();
            start(*held);
        } else if (!isRecording()) {
            waitForRunEnd(shortcut, press.eventUptime);
        }
    }
    updateEarlyRecording();
}

void ShortcutGestureEngine::handleShortcutPressWithDoubleTapCandidates(
    const KeyboardShortcut& shortcut, const std::vector<ShortcutConfiguration>& configurations,
    double eventUptime) {
    // The tap interval is taken when each press is handled, on the monotonic clock.
    const double now = m_clock.uptime();
    for (const auto& configuration : configurations) {
        if (configuration.triggerMode != DictationTriggerMode::doubleTap)
            continue;
        const auto first = m_doubleTapFirstPressUptimes.find(configuration.id);
        if (first == m_doubleTapFirstPressUptimes.end() ||
            microseconds(now - first->second) > kDoubleTapThresholdMicroseconds)
            continue;
        m_pendingSingleTapShortcutActions.erase(shortcut);
        m_doubleTapFirstPressUptimes.erase(first);
        handleDoubleTapActivation(configuration);
        return;
    }

    // A first tap: only the first double-tap configuration waits for its second tap; an older
    // first tap is simply overwritten.
    const auto firstDoubleTap =
        std::find_if(configurations.begin(), configurations.end(), [](const auto& c) {
            return c.triggerMode == DictationTriggerMode::doubleTap;
        });
    m_doubleTapFirstPressUptimes.insert_or_assign(firstDoubleTap->id, now);

    // The shortcut's other configuration acts only once no second tap can follow.
    const auto single =
        std::find_if(configurations.begin(), configurations.end(), [](const auto& c) {
            return c.triggerMode != DictationTriggerMode::doubleTap;
        });
    if (single == configurations.end())
        return;
    PendingShortcutAction action{makeUuid(), *single, eventUptime};
    const std::string id = action.id;
    m_pendingSingleTapShortcutActions.insert_or_assign(shortcut, std::move(action));
    const double delay =
        single->triggerMode == DictationTriggerMode::hold ? kHoldStartDelay : kDoubleTapThreshold;
    scheduleAfter(delay,
                  [this, shortcut, id] { performPendingSingleTapShortcutAction(shortcut, id); });
}

void ShortcutGestureEngine::handleDoubleTapActivation(const ShortcutConfiguration& configuration) {
    if (isRecording()) {
        stopWith(kEffectiveDoubleTap);
        return;
    }
    // The first tap's recording held nothing meant for this action: it goes without a trace,
    // and the action records from now.
    m_host.discardEarlyRecording();
    start(configuration);
}

void ShortcutGestureEngine::performPendingSingleTapShortcutAction(const KeyboardShortcut& shortcut,
                                                                  const std::string& id) {
    const auto it = m_pendingSingleTapShortcutActions.find(shortcut);
    if (it == m_pendingSingleTapShortcutActions.end() || it->second.id != id)
        return;
    // The entry stays until a reset or the next press of the shortcut.
    if (!canStartFromTimer())
        return;
    const auto action = std::move(it->second);
    m_pendingSingleTapShortcutActions.erase(it);
    performSingleTap(shortcut, action);
    updateEarlyRecording();
}

void ShortcutGestureEngine::performSingleTap(const KeyboardShortcut& shortcut,
                                             const PendingShortcutAction& action) {
    const auto& configuration = action.configuration;

    switch (configuration.triggerMode) {
    case DictationTriggerMode::automatic:
        m_automaticShortcutPressUptimes.insert_or_assign(configuration.id, action.eventUptime);
        break;
    case DictationTriggerMode::hold:
        // A short tap of a hold shortcut does nothing.
        if (!m_pressedShortcuts.contains(shortcut))
            return;
        break;
    case DictationTriggerMode::toggle:
    case DictationTriggerMode::doubleTap:
        break;
    }

    const bool started = start(configuration);
    // The key was tapped, so the run goes on until the next press or the silence stop.
    if (configuration.triggerMode == DictationTriggerMode::automatic && started &&
        !m_pressedShortcuts.contains(shortcut))
        continueAsTapped();
}

// --- Releases -------------------------------------------------------------------------------

void ShortcutGestureEngine::shortcutReleased(const KeyboardShortcut& shortcut, double eventUptime) {
    m_pressEventUptimes.erase(shortcut);
    if (captureHasTheKeys())
        return;
    handleShortcutReleaseNow(shortcut, eventUptime);
    updateEarlyRecording();
}

void ShortcutGestureEngine::handleShortcutReleaseNow(const KeyboardShortcut& shortcut,
                                                     double eventUptime) {
    if (m_pressWaitingForRunEnd && m_pressWaitingForRunEnd->shortcut == shortcut) {
        // Let go before the run it waited for ended: a tap starts nothing, as ever, but a hold
        // was a dictation that recorded nothing.
        const bool held = microseconds(eventUptime - m_pressWaitingForRunEnd->eventUptime) >=
                          microseconds(kHoldStartDelay);
        m_pressWaitingForRunEnd.reset();
        m_heldPressLost = m_heldPressLost || held;
        hudLogger().info(concat(
            "shortcut let go before the previous run ended shortcut=", shortcut.linuxDisplayName(),
            " held=", held, " trace=", m_host.activeHUDTraceID()));
    }
    if (m_pendingLateStopPress && m_pendingLateStopPress->shortcut == shortcut) {
        m_pendingLateStopPress.reset();
        hudLogger().info(
            concat("shortcut tap taken as the stop of the recording that stopped on its own "
                   "shortcut=",
                   shortcut.linuxDisplayName(), " trace=", m_host.activeHUDTraceID()));
    }

    // A quick tap of a modifier that prefixes a combination still acts, on its release.
    if (const auto it = m_pendingModifierPrefixPresses.find(shortcut);
        it != m_pendingModifierPrefixPresses.end()) {
        const auto press = std::move(it->second);
        m_pendingModifierPrefixPresses.erase(it);
        handleShortcutPressedNow(press.shortcut, press.eventUptime);
    }

    m_pressedShortcuts.erase(shortcut);
    if (m_runStartedByHeldShortcut == shortcut)
        m_runStartedByHeldShortcut.reset();

    // Released before the hold start.
    if (const auto it = m_pendingSingleTapShortcutActions.find(shortcut);
        it != m_pendingSingleTapShortcutActions.end() &&
        it->second.configuration.triggerMode == DictationTriggerMode::hold)
        m_pendingSingleTapShortcutActions.erase(it);

    auto configuration = activeRecordingShortcutConfiguration(shortcut);
    if (!configuration) {
        auto configurations = shortcutConfigurations(shortcut);
        if (configurations.empty())
            return;
        configuration = std::move(configurations.front());
    }
    handleShortcutRelease(*configuration, eventUptime);
}

void ShortcutGestureEngine::handleShortcutRelease(const ShortcutConfiguration& configuration,
                                                  double eventUptime) {
    switch (configuration.triggerMode) {
    case DictationTriggerMode::automatic: {
        if (!isRecording() || m_activeRecordingShortcutConfigurationID != configuration.id)
            return;
        const auto pressed = m_automaticShortcutPressUptimes.find(configuration.id);
        if (pressed == m_automaticShortcutPressUptimes.end())
            return;
        const auto held = std::max<std::int64_t>(0, microseconds(eventUptime - pressed->second));
        m_automaticShortcutPressUptimes.erase(pressed);
        if (held >= kAutomaticHoldThresholdMicroseconds)
            stopWith(kEffectiveAutomaticHold);
        else
            // A short press: the run goes on until the next press or the silence stop.
            continueAsTapped();
        break;
    }
    case DictationTriggerMode::hold:
        m_pendingHoldShortcutActions.erase(configuration.id);
        if (isRecording() && m_activeRecordingShortcutConfigurationID == configuration.id)
            stopWith(kEffectiveHold);
        break;
    case DictationTriggerMode::toggle:
    case DictationTriggerMode::doubleTap:
        break;
    }
}

// --- Chords ---------------------------------------------------------------------------------

void ShortcutGestureEngine::shortcutChorded(const KeyboardShortcut& shortcut, double eventUptime) {
    hudLogger().info(concat("shortcut chord handling shortcut=", shortcut.linuxDisplayName(),
                            " phase=", name(m_host.dictationPhase())));
    if (captureHasTheKeys() || !m_pressedShortcuts.contains(shortcut))
        return;
    // Whatever this press has armed: a deferred prefix, a held-back single tap, a hold start,
    // its first tap and its press time, a wait for the previous run, the capture notice.
    m_pendingModifierPrefixPresses.erase(shortcut);
    if (m_pressWaitingForRunEnd && m_pressWaitingForRunEnd->shortcut == shortcut)
        m_pressWaitingForRunEnd.reset();
    if (m_pendingCaptureNotice && m_pendingCaptureNotice->shortcut == shortcut)
        m_pendingCaptureNotice.reset();
    m_pendingSingleTapShortcutActions.erase(shortcut);
    if (m_pendingLateStopPress && m_pendingLateStopPress->shortcut == shortcut)
        m_pendingLateStopPress.reset();
    for (const auto& configuration : shortcutConfigurations(shortcut)) {
        m_pendingHoldShortcutActions.erase(configuration.id);
        m_doubleTapFirstPressUptimes.erase(configuration.id);
        m_automaticShortcutPressUptimes.erase(configuration.id);
    }
    if (m_runStartedByHeldShortcut == shortcut) {
        m_runStartedByHeldShortcut.reset();
        m_activeRecordingShortcutConfigurationID.reset();
        m_activeRecordingConfiguration.reset();
        m_host.handleChordedRun(microseconds(eventUptime - m_runStartUptime) <
                                kEarlyChordWindowMicroseconds);
    }
    // A chord at typing speed leaves nothing: the recording its press opened goes at once.
    updateEarlyRecording();
}

// --- Helpers --------------------------------------------------------------------------------

bool ShortcutGestureEngine::canStartFromTimer() const {
    // A run that is being transcribed, processed or inserted has stopped recording but is not
    // over: a start now would replace it and throw its text away.
    return !isRecording() && !isPipelineActive(m_host.dictationPhase());
}

bool ShortcutGestureEngine::start(const ShortcutConfiguration& configuration) {
    if (m_shortcutCaptureIsActive) {
        startBlockedByCapture(configuration);
        return false;
    }
    m_recordingStoppedOnItsOwn.reset();
    m_runStartUptime = m_clock.uptime();
    const bool started = m_host.startDictation(configuration);
    if (started && m_pressedShortcuts.contains(configuration.shortcut))
        m_runStartedByHeldShortcut = configuration.shortcut;
    else
        m_runStartedByHeldShortcut.reset();
    return started;
}

void ShortcutGestureEngine::startBlockedByCapture(const ShortcutConfiguration& configuration) {
    hudLogger().info(concat("dictation start blocked by the open capture dialog shortcut=",
                            configuration.shortcut.linuxDisplayName()));
    if (captureHasTheKeys())
        return;
    if (!m_pressedShortcuts.contains(configuration.shortcut)) {
        noticeBlockedByCapture();
        return;
    }
    // Still held, the press may yet turn out a chord at typing speed, which would have taken
    // the run back without a trace.
    PendingShortcutPress press{makeUuid(), configuration.shortcut, m_clock.uptime()};
    const std::string id = press.id;
    m_pendingCaptureNotice = std::move(press);
    scheduleAfter(kEarlyChordWindow, [this, id] {
        if (!m_pendingCaptureNotice || m_pendingCaptureNotice->id != id)
            return;
        m_pendingCaptureNotice.reset();
        noticeBlockedByCapture();
    });
}

void ShortcutGestureEngine::noticeBlockedByCapture() {
    const double now = m_clock.uptime();
    if (m_lastCaptureNoticeUptime &&
        microseconds(now - *m_lastCaptureNoticeUptime) < microseconds(kCaptureNoticeInterval))
        return;
    m_lastCaptureNoticeUptime = now;
    m_host.shortcutBlockedByCapture();
}

void ShortcutGestureEngine::waitForRunEnd(const KeyboardShortcut& shortcut, double eventUptime) {
    const auto configurations = shortcutConfigurations(shortcut);
    // Only a held press is waited for, and a held press is no double tap.
    const bool holds = std::any_of(configurations.begin(), configurations.end(), [](const auto& c) {
        return c.triggerMode != DictationTriggerMode::doubleTap;
    });
    if (!holds)
        return;
    hudLogger().info(concat("shortcut waits for the end of the previous run shortcut=",
                            shortcut.linuxDisplayName(), " trace=", m_host.activeHUDTraceID()));
    m_pressWaitingForRunEnd = PendingShortcutPress{makeUuid(), shortcut, eventUptime};
}

void ShortcutGestureEngine::stopWith(std::string_view effectiveTriggerMode) {
    m_runStartedByHeldShortcut.reset();
    m_host.setActiveEffectiveTriggerMode(effectiveTriggerMode);
    m_activeRecordingShortcutConfigurationID.reset();
    m_activeRecordingConfiguration.reset();
    m_host.stopAndCommit();
}

void ShortcutGestureEngine::continueAsTapped() {
    m_host.setActiveEffectiveTriggerMode(kEffectiveAutomaticToggle);
    m_host.setSilenceStopEnabled(true);
}

bool ShortcutGestureEngine::isLateStopPress(const KeyboardShortcut& shortcut, double eventUptime) {
    if (!m_recordingStoppedOnItsOwn || m_recordingStoppedOnItsOwn->shortcut != shortcut)
        return false;
    // Only the first press after the stop is taken for it; the press may even predate the stop
    // when both waited in the main queue.
    const double stoppedAt = m_recordingStoppedOnItsOwn->uptime;
    m_recordingStoppedOnItsOwn.reset();
    return microseconds(eventUptime - stoppedAt) <= kLateStopPressWindowMicroseconds;
}

void ShortcutGestureEngine::logPressEnd(std::string_view form, const KeyboardShortcut& shortcut,
                                        double began) const {
    hudLogger().info(concat(form, " shortcut=", shortcut.linuxDisplayName(),
                            " phase=", name(m_host.dictationPhase()),
                            " durationMs=", millisecondsSince(began, m_clock.uptime())));
}

} // namespace tavren
