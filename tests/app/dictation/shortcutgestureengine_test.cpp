#include "app/dictation/fakegesturehost.h"
#include "app/dictation/modifierprefixdeferral.h"
#include "app/dictation/shortcutgestureengine.h"
#include "core/diagnosticlog.h"
#include "core/manualscheduler.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tavren {
namespace {

using Mode = DictationTriggerMode;

constexpr double kBaseUptime = 500.0;

KeyboardShortcut combination(std::uint64_t flags, const char* name) {
    return KeyboardShortcut(0, flags, true, name);
}

const KeyboardShortcut kRightCtrl = KeyboardShortcut::rightCtrl();
const KeyboardShortcut kRightAlt = KeyboardShortcut::rightAlt();
const KeyboardShortcut kRightShift = KeyboardShortcut::rightShift();
const KeyboardShortcut kCtrlAlt = combination(kModifierCtrl | kModifierAlt, "⌥⌘");
const KeyboardShortcut kCtrlAltShift =
    combination(kModifierCtrl | kModifierAlt | kModifierShift, "⌥⇧⌘");
const KeyboardShortcut kCtrlK = KeyboardShortcut(40, kModifierCtrl, false, "⌘K");

// Readable ids: the recorded actions name the configuration by its id.
ShortcutConfiguration configuration(const char* id, const KeyboardShortcut& shortcut, Mode mode,
                                    ShortcutAction action = ShortcutAction::dictate()) {
    return {id, shortcut, mode, std::move(action)};
}

const ShortcutAction kTranslate = ShortcutAction::translate(TranslationLanguage::english());
const ShortcutAction kStyle = ShortcutAction::style(TextStyle::simplify);

// The shipped defaults.
const std::vector<ShortcutConfiguration> kDefaults = {
    configuration("rc-auto", kRightCtrl, Mode::automatic),
    configuration("rc-translate", kRightCtrl, Mode::doubleTap, kTranslate),
    configuration("ro-style", kRightAlt, Mode::doubleTap, kStyle),
};

std::vector<ShortcutConfiguration> only(const char* id, const KeyboardShortcut& shortcut,
                                        Mode mode) {
    return {configuration(id, shortcut, mode)};
}

// One step of a script at a time in microseconds after the script's start.
struct Event {
    enum class Kind {
        press,
        release,
        chord,
        menu,
        voice,
        silence,
        recorderStop,
        cancel,
        configure,
        capture,
        captureElsewhere,
        refuse,
        select,
        failsAtItsEnd,
        stepWallClock,
    };
    Kind kind;
    std::int64_t at;
    KeyboardShortcut shortcut{};
    // The key event's own time when it differs from the delivery (a busy main queue).
    std::optional<std::int64_t> eventAt{};
    std::vector<ShortcutConfiguration> configurations{};
    bool flag = false;
    std::int64_t seconds = 0;
    // Delivered right after the previous event, with nothing of the main queue run in between:
    // read in the same batch of key events.
    bool sameBatch = false;
};

Event press(const KeyboardShortcut& shortcut, std::int64_t at,
            std::optional<std::int64_t> eventAt = std::nullopt) {
    return {Event::Kind::press, at, shortcut, eventAt};
}
Event release(const KeyboardShortcut& shortcut, std::int64_t at,
              std::optional<std::int64_t> eventAt = std::nullopt) {
    return {Event::Kind::release, at, shortcut, eventAt};
}
// Another key went down while `shortcut` is down.
Event chord(const KeyboardShortcut& shortcut, std::int64_t at,
            std::optional<std::int64_t> eventAt = std::nullopt) {
    return {Event::Kind::chord, at, shortcut, eventAt};
}
// `event` read in one batch with the one before it (the main thread was behind).
Event inBatch(Event event) {
    event.sameBatch = true;
    return event;
}
Event menu(std::int64_t at) {
    return {Event::Kind::menu, at};
}
// The recorder heard the user speak.
Event voice(std::int64_t at) {
    return {Event::Kind::voice, at};
}
// The recorder heard enough silence to stop (it stops only while its silence stop is on).
Event silence(std::int64_t at) {
    return {Event::Kind::silence, at};
}
// The recorder ended the recording whatever the mode (its length limit, the microphone gone).
Event recorderStop(std::int64_t at) {
    return {Event::Kind::recorderStop, at};
}
Event cancel(std::int64_t at) {
    return {Event::Kind::cancel, at};
}
Event configure(std::int64_t at, std::vector<ShortcutConfiguration> configurations) {
    return {Event::Kind::configure, at, {}, {}, std::move(configurations)};
}
Event capture(std::int64_t at, bool open) {
    return {Event::Kind::capture, at, {}, {}, {}, open};
}
// The capture dialog opens behind another window: it does not have the keyboard.
Event captureElsewhere(std::int64_t at) {
    return {Event::Kind::captureElsewhere, at};
}
Event refuseStarts(std::int64_t at, bool refuse) {
    return {Event::Kind::refuse, at, {}, {}, {}, refuse};
}
Event textSelected(std::int64_t at, bool selected) {
    return {Event::Kind::select, at, {}, {}, {}, selected};
}
// The run under way ends in a failure (its text was not pasted, say), not in idle.
Event failsAtItsEnd(std::int64_t at) {
    return {Event::Kind::failsAtItsEnd, at};
}
Event stepWallClock(std::int64_t at, std::int64_t seconds) {
    return {Event::Kind::stepWallClock, at, {}, {}, {}, false, seconds};
}

struct Script {
    const char* name;
    std::vector<ShortcutConfiguration> configurations;
    std::vector<Event> events;
    // What the engine asked for, with the time; runs for 5 s after the last event.
    std::vector<std::string> expected;
};

// Times in microseconds. "start X": a dictation for configuration X; "text X": a selected-text
// action; "stop E": a stop with the effective trigger mode E; "refused X": a start refused for
// missing permissions.
const Script kScripts[] = {
    // --- Defaults: Right Ctrl automatic + double-tap translate, Right Alt double tap.
    {"DefaultsTapStartsAutomaticAfterWindowAndRunsAsToggle",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), press(kRightCtrl, 2'000'000),
      release(kRightCtrl, 2'050'000)},
     {"start rc-auto @450000", "stop automatic_toggle @2000000"}},
    {"DefaultsTappedRunEndsBySilenceAsToggle",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), silence(3'000'000)},
     {"start rc-auto @450000", "silence automatic_toggle @3000000"}},
    {"DefaultsHeldStartsAfterWindowAndReleaseStopsAsHold",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 1'000'000)},
     {"start rc-auto @450000", "stop automatic_hold @1000000"}},
    {"DefaultsTwoTapsStartTranslateAndThirdStops",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), press(kRightCtrl, 300'000),
      release(kRightCtrl, 400'000), press(kRightCtrl, 2'000'000), release(kRightCtrl, 2'100'000)},
     {"start rc-translate @300000", "stop doubleTap @2000000"}},
    {"DefaultsSecondTapJustInsideWindow",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), press(kRightCtrl, 449'999),
      release(kRightCtrl, 500'000)},
     {"start rc-translate @449999"}},
    {"DefaultsSecondTapAfterAutomaticStartedStopsIt",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), press(kRightCtrl, 500'000),
      release(kRightCtrl, 550'000)},
     {"start rc-auto @450000", "stop automatic_toggle @500000"}},
    {"DoubleTapOnlyExactly045Counts",
     kDefaults,
     {press(kRightAlt, 0), release(kRightAlt, 50'000), press(kRightAlt, 450'000),
      release(kRightAlt, 500'000)},
     {"start ro-style @450000"}},
    {"DoubleTapOnlyJustPastWindowBecomesNewFirstTap",
     kDefaults,
     {press(kRightAlt, 0), release(kRightAlt, 50'000), press(kRightAlt, 450'001),
      release(kRightAlt, 500'000), press(kRightAlt, 900'001), release(kRightAlt, 950'000)},
     {"start ro-style @900001"}},
    {"WallClockStepForwardDoesNotBreakADoubleTap",
     kDefaults,
     {press(kRightAlt, 0), release(kRightAlt, 50'000), stepWallClock(100'000, 10),
      press(kRightAlt, 300'000)},
     {"start ro-style @300000"}},
    {"WallClockStepBackDoesNotFakeASecondTap",
     kDefaults,
     {press(kRightAlt, 0), release(kRightAlt, 50'000), stepWallClock(100'000, -2),
      press(kRightAlt, 2'000'000)},
     {}},

    // --- Hold.
    {"HoldReleasedBeforeStartDoesNothing",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0), release(kRightShift, 349'999)},
     {}},
    {"HoldStartsAt035AndReleaseStops",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0), release(kRightShift, 350'001), press(kRightShift, 2'000'000),
      release(kRightShift, 3'000'000)},
     {"start rs-hold @350000", "stop hold @350001", "start rs-hold @2350000",
      "stop hold @3000000"}},
    {"HoldWithDoubleTapShortTapDoesNothing",
     {configuration("rs-hold", kRightShift, Mode::hold),
      configuration("rs-twice", kRightShift, Mode::doubleTap)},
     {press(kRightShift, 0), release(kRightShift, 200'000)},
     {}},
    {"HoldWithDoubleTapHeldStartsHoldAt035",
     {configuration("rs-hold", kRightShift, Mode::hold),
      configuration("rs-twice", kRightShift, Mode::doubleTap)},
     {press(kRightShift, 0), release(kRightShift, 1'000'000)},
     {"start rs-hold @350000", "stop hold @1000000"}},
    {"HoldWithDoubleTapTwoTapsStartDoubleTap",
     {configuration("rs-hold", kRightShift, Mode::hold),
      configuration("rs-twice", kRightShift, Mode::doubleTap)},
     {press(kRightShift, 0), release(kRightShift, 100'000), press(kRightShift, 300'000),
      release(kRightShift, 350'000), press(kRightShift, 1'000'000)},
     {"start rs-twice @300000", "stop doubleTap @1000000"}},

    // --- Automatic alone: starts at once, the held time decides.
    {"AutomaticHeldJustUnder035KeepsRecordingAsToggle",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0), release(kRightShift, 349'999), press(kRightShift, 2'000'000)},
     {"start rs-auto @0", "stop automatic_toggle @2000000"}},
    {"AutomaticHeldExactly035StopsAsHold",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0), release(kRightShift, 350'000)},
     {"start rs-auto @0", "stop automatic_hold @350000"}},
    {"AutomaticHeldTimeUsesTheKeyEventTimes",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0), release(kRightShift, 400'000, 300'000), silence(2'000'000)},
     {"start rs-auto @0", "silence automatic_toggle @2000000"}},

    // --- Toggle, and presses while a run is past recording.
    {"ToggleStartsAndStopsAndIgnoresPressesWhileTranscribing",
     only("rs-toggle", kRightShift, Mode::toggle),
     {press(kRightShift, 0), release(kRightShift, 100'000), press(kRightShift, 1'000'000),
      release(kRightShift, 1'100'000), press(kRightShift, 1'500'000),
      release(kRightShift, 1'600'000), press(kRightShift, 2'500'000)},
     {"start rs-toggle @0", "stop toggle @1000000", "start rs-toggle @2500000"}},
    {"ToggleWithDoubleTapSingleTapWaitsOutTheWindow",
     {configuration("rs-toggle", kRightShift, Mode::toggle),
      configuration("rs-twice", kRightShift, Mode::doubleTap)},
     {press(kRightShift, 0), release(kRightShift, 100'000), press(kRightShift, 2'000'000)},
     {"start rs-toggle @450000", "stop toggle @2000000"}},
    {"OtherShortcutWhileListeningIsIgnored",
     {configuration("rs-toggle", kRightShift, Mode::toggle),
      configuration("ro-toggle", kRightAlt, Mode::toggle)},
     {press(kRightShift, 0), press(kRightAlt, 200'000), release(kRightAlt, 300'000),
      press(kRightShift, 1'000'000)},
     {"start rs-toggle @0", "stop toggle @1000000"}},
    {"MenuRunIgnoresShortcutsWhileListening",
     kDefaults,
     {menu(0), press(kRightCtrl, 100'000), release(kRightCtrl, 200'000), press(kRightCtrl, 300'000),
      release(kRightCtrl, 400'000), menu(1'000'000)},
     {"menu start @0", "menu stop toggle @1000000"}},
    {"ShortcutWithoutConfigurationDoesNothing",
     kDefaults,
     {press(kRightShift, 0), release(kRightShift, 100'000)},
     {}},

    // --- A timer never starts a run over a run in progress.
    {"HoldTimerDoesNotStartOverATranscribingRunButOnceItEnded",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0), menu(100'000), menu(200'000), release(kRightShift, 1'500'000)},
     {"menu start @100000", "menu stop toggle @200000", "start rs-hold @1200000",
      "stop hold @1500000"}},
    {"SingleTapTimerDoesNotStartOverASelectedTextAction",
     kDefaults,
     {textSelected(0, true), press(kRightCtrl, 0), release(kRightCtrl, 50'000),
      press(kRightAlt, 100'000), release(kRightAlt, 150'000), press(kRightAlt, 200'000),
      release(kRightAlt, 250'000)},
     {"text ro-style @200000"}},
    {"SingleTapTimerDoesNotStartOverATranscribingRun",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 50'000), menu(100'000), menu(200'000)},
     {"menu start @100000", "menu stop toggle @200000"}},

    // --- Modifier-prefix deferral: Right Ctrl is a prefix of Ctrl with Alt.
    {"PrefixDroppedWhenCombinationFollowsInside011",
     {configuration("rc-auto", kRightCtrl, Mode::automatic),
      configuration("cmdopt", kCtrlAlt, Mode::toggle)},
     {press(kRightCtrl, 0), press(kCtrlAlt, 109'999), release(kCtrlAlt, 200'000),
      release(kRightCtrl, 210'000)},
     {"start cmdopt @109999"}},
    {"PrefixActsAt011WithItsOwnPressTime",
     {configuration("rc-auto", kRightCtrl, Mode::automatic),
      configuration("cmdopt", kCtrlAlt, Mode::toggle)},
     {press(kRightCtrl, 0), press(kCtrlAlt, 110'001), release(kCtrlAlt, 200'000),
      release(kRightCtrl, 350'000)},
     {"start rc-auto @110000", "stop automatic_hold @350000"}},
    {"PrefixHeldJustUnder035FromItsPressRunsAsToggle",
     {configuration("rc-auto", kRightCtrl, Mode::automatic),
      configuration("cmdopt", kCtrlAlt, Mode::toggle)},
     {press(kRightCtrl, 0), release(kRightCtrl, 349'999), silence(2'000'000)},
     {"start rc-auto @110000", "silence automatic_toggle @2000000"}},
    {"PrefixTappedActsOnRelease",
     {configuration("rc-auto", kRightCtrl, Mode::automatic),
      configuration("cmdopt", kCtrlAlt, Mode::toggle)},
     {press(kRightCtrl, 0), release(kRightCtrl, 60'000), silence(2'000'000)},
     {"start rc-auto @60000", "silence automatic_toggle @2000000"}},
    {"PrefixOfHoldTappedStartsNothing",
     {configuration("rc-hold", kRightCtrl, Mode::hold),
      configuration("cmdopt", kCtrlAlt, Mode::toggle)},
     {press(kRightCtrl, 0), release(kRightCtrl, 60'000)},
     {}},
    {"EachPrefixDroppedByTheNextCombination",
     {configuration("rc", kRightCtrl, Mode::toggle),
      configuration("cmdopt", kCtrlAlt, Mode::toggle),
      configuration("cmdoptshift", kCtrlAltShift, Mode::toggle)},
     {press(kRightCtrl, 0), press(kCtrlAlt, 100'000), press(kCtrlAltShift, 200'000),
      release(kCtrlAltShift, 300'000), release(kCtrlAlt, 310'000), release(kRightCtrl, 320'000)},
     {"start cmdoptshift @200000"}},
    {"KeyShortcutNeitherWaitsNorDropsAWaitingPrefix",
     {configuration("rc", kRightCtrl, Mode::toggle),
      configuration("cmdopt", kCtrlAlt, Mode::toggle)},
     {press(kRightCtrl, 0), press(kCtrlK, 50'000), release(kCtrlK, 60'000)},
     {"start rc @110000"}},
    {"UnrelatedModifiersDoNotWait",
     {configuration("rc", kRightCtrl, Mode::toggle), configuration("ro", kRightAlt, Mode::toggle)},
     {press(kRightCtrl, 0), release(kRightCtrl, 50'000)},
     {"start rc @0"}},

    // --- Configuration changes mid-gesture reset the gestures and disarm the timers.
    {"ConfigurationChangeDisarmsHoldStart",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0), configure(200'000, only("rs-hold", kRightShift, Mode::hold)),
      release(kRightShift, 500'000)},
     {}},
    {"ConfigurationChangeDisarmsSingleTapAndForgetsFirstTap",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), configure(200'000, kDefaults),
      press(kRightCtrl, 300'000), release(kRightCtrl, 350'000)},
     {"start rc-auto @750000"}},
    {"ConfigurationChangeDisarmsPrefixPress",
     {configuration("rc-auto", kRightCtrl, Mode::automatic),
      configuration("cmdopt", kCtrlAlt, Mode::toggle)},
     {press(kRightCtrl, 0),
      configure(50'000, {configuration("rc-auto", kRightCtrl, Mode::automatic),
                         configuration("cmdopt", kCtrlAlt, Mode::toggle)}),
      release(kRightCtrl, 200'000)},
     {}},
    {"ConfigurationKeptHoldRunStillStopsOnRelease",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0),
      configure(500'000, {configuration("rs-hold", kRightShift, Mode::hold),
                          configuration("ro-toggle", kRightAlt, Mode::toggle)}),
      release(kRightShift, 600'000)},
     {"start rs-hold @350000", "stop hold @600000"}},
    // A run whose shortcut the engine can no longer follow ends as a stop, its words kept.
    {"ConfigurationRemovedHoldRunStops",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0), configure(500'000, only("rs-toggle", kRightShift, Mode::toggle)),
      release(kRightShift, 600'000), press(kRightShift, 800'000)},
     // The last press, still held when the stopped run has been transcribed, starts then.
     {"start rs-hold @350000", "stop hold @500000", "start rs-toggle @1500000"}},
    {"RecorderStopEndsAHoldRunWhoseKeyIsStillDown",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0), recorderStop(1'000'000), release(kRightShift, 1'500'000)},
     {"start rs-hold @350000", "recorder stop hold @1000000"}},
    {"ConfigurationModeChangeStopsTheRunningRecording",
     only("rs", kRightShift, Mode::toggle),
     {press(kRightShift, 0), release(kRightShift, 50'000),
      configure(100'000, only("rs", kRightShift, Mode::hold)), press(kRightShift, 200'000),
      release(kRightShift, 300'000)},
     {"start rs @0", "stop toggle @100000"}},
    {"RemovedShortcutStopsTheTappedRun",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000),
      configure(1'000'000, {kDefaults[1], kDefaults[2]}), press(kRightCtrl, 3'000'000)},
     {"start rc-auto @450000", "stop automatic_toggle @1000000"}},
    {"EditedKeyStopsTheHeldRun",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0), configure(500'000, only("rs-auto", kRightAlt, Mode::automatic)),
      release(kRightShift, 2'000'000)},
     {"start rs-auto @0", "stop automatic_pending @500000"}},
    {"UnrelatedChangeKeepsTheHeldRunsRelease",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0),
      configure(500'000, {configuration("rs-auto", kRightShift, Mode::automatic),
                          configuration("ro-toggle", kRightAlt, Mode::toggle)}),
      release(kRightShift, 2'000'000)},
     {"start rs-auto @0", "stop automatic_hold @2000000"}},
    {"UnrelatedChangeKeepsTheTappedRunsStopTap",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), configure(1'000'000, kDefaults),
      press(kRightCtrl, 2'000'000), release(kRightCtrl, 2'050'000)},
     {"start rc-auto @450000", "stop automatic_toggle @2000000"}},

    // --- Capture dialog, refused starts, cancellation.
    {"CaptureSheetOpenOnlyLogs",
     kDefaults,
     {capture(0, true), press(kRightCtrl, 100'000), release(kRightCtrl, 200'000),
      press(kRightCtrl, 300'000), release(kRightCtrl, 400'000), capture(500'000, false)},
     {}},
    {"CaptureDialogOpeningStopsTheHeldRun",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0), capture(500'000, true), release(kRightShift, 600'000),
      capture(700'000, false)},
     {"start rs-auto @0", "stop automatic_pending @500000"}},
    {"CaptureDialogOpeningStopsTheTappedRun",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), capture(1'000'000, true),
      press(kRightCtrl, 1'200'000), capture(1'500'000, false)},
     {"start rc-auto @450000", "stop automatic_toggle @1000000"}},
    {"CaptureDialogOpeningLeavesTheMenuRun",
     kDefaults,
     {menu(0), capture(100'000, true), capture(200'000, false), menu(1'000'000)},
     {"menu start @0", "menu stop toggle @1000000"}},
    // Open behind another window, the capture dialog speaks up when a gesture would have
    // started a dictation, not at the press.
    {"ShortcutPressedWhileTheCaptureDialogIsOpenElsewhereIsReported",
     kDefaults,
     {captureElsewhere(0), press(kRightCtrl, 100'000), release(kRightCtrl, 200'000),
      press(kRightShift, 300'000), capture(1'000'000, false), press(kRightAlt, 1'100'000)},
     {"blocked by capture @550000"}},
    {"CaptureNoticeWaitsOutTheChordWindowOfAHeldPress",
     kDefaults,
     {captureElsewhere(0), press(kRightCtrl, 100'000), release(kRightCtrl, 2'000'000)},
     {"blocked by capture @900000"}},
    {"ChordsWhileTheCaptureDialogIsOpenElsewhereSayNothing",
     kDefaults,
     {captureElsewhere(0), press(kRightCtrl, 100'000), chord(kRightCtrl, 150'000),
      release(kRightCtrl, 200'000), press(kRightCtrl, 1'000'000), chord(kRightCtrl, 1'700'000),
      release(kRightCtrl, 1'800'000)},
     {}},
    {"CaptureNoticeComesAtMostOnceEveryThreeSeconds",
     kDefaults,
     {captureElsewhere(0), press(kRightCtrl, 100'000), release(kRightCtrl, 150'000),
      press(kRightCtrl, 1'500'000), release(kRightCtrl, 1'550'000), press(kRightCtrl, 4'000'000),
      release(kRightCtrl, 4'050'000)},
     {"blocked by capture @550000", "blocked by capture @4450000"}},
    {"ClosingTheCaptureDialogForgetsATapMadeWhileItWasOpen",
     kDefaults,
     {captureElsewhere(0), press(kRightCtrl, 100'000), release(kRightCtrl, 200'000),
      capture(300'000, false)},
     {}},
    {"CaptureSheetOpeningDisarmsASingleTap",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), capture(200'000, true),
      capture(300'000, false)},
     {}},
    {"RefusedStartForgetsThePressAndNextStartWorks",
     only("rs-auto", kRightShift, Mode::automatic),
     {refuseStarts(0, true), press(kRightShift, 0), release(kRightShift, 500'000),
      refuseStarts(600'000, false), press(kRightShift, 1'000'000), release(kRightShift, 1'500'000)},
     {"refused rs-auto @0", "start rs-auto @1000000", "stop automatic_hold @1500000"}},
    {"RefusedSingleTapStart",
     kDefaults,
     {refuseStarts(0, true), press(kRightCtrl, 0), release(kRightCtrl, 100'000)},
     {"refused rc-auto @450000"}},

    // --- The silence stop: not while the press that started an automatic run is held.
    {"HeldAutomaticRunIgnoresSilenceUntilTheRelease",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0), voice(300'000), silence(2'000'000), voice(2'500'000),
      release(kRightShift, 3'000'000)},
     {"start rs-auto @0", "stop automatic_hold @3000000"}},
    {"TappedAutomaticRunEndsBySilence",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0), release(kRightShift, 100'000), silence(2'000'000)},
     {"start rs-auto @0", "silence automatic_toggle @2000000"}},
    {"DefaultsHeldRunIgnoresSilenceUntilTheRelease",
     kDefaults,
     {press(kRightCtrl, 0), silence(2'000'000), release(kRightCtrl, 3'000'000)},
     {"start rc-auto @450000", "stop automatic_hold @3000000"}},
    {"ToggleKeepsItsSilenceStopWhileTheKeyIsHeld",
     only("rs-toggle", kRightShift, Mode::toggle),
     {press(kRightShift, 0), silence(2'000'000), release(kRightShift, 3'000'000)},
     {"start rs-toggle @0", "silence toggle @2000000"}},

    // --- The stop tap that comes just after the silence stop was meant as the stop.
    {"StopTapJustAfterTheSilenceStopStartsNothing",
     only("rs-toggle", kRightShift, Mode::toggle),
     {press(kRightShift, 0), release(kRightShift, 100'000), silence(3'000'000),
      press(kRightShift, 4'200'000), release(kRightShift, 4'300'000)},
     {"start rs-toggle @0", "silence toggle @3000000"}},
    {"DefaultsStopTapJustAfterTheSilenceStopStartsNothing",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), silence(3'000'000),
      press(kRightCtrl, 4'500'000), release(kRightCtrl, 4'550'000)},
     {"start rc-auto @450000", "silence automatic_toggle @3000000"}},
    {"StopTapIsNoFirstTap",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), silence(3'000'000),
      press(kRightCtrl, 4'100'000), release(kRightCtrl, 4'150'000), press(kRightCtrl, 4'300'000),
      release(kRightCtrl, 4'350'000)},
     {"start rc-auto @450000", "silence automatic_toggle @3000000", "start rc-auto @4750000"}},
    // Held on, such a press is a new dictation.
    {"DefaultsHeldPressJustAfterTheSilenceStopStartsADictation",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), silence(3'000'000),
      press(kRightCtrl, 4'200'000), release(kRightCtrl, 6'000'000)},
     {"start rc-auto @450000", "silence automatic_toggle @3000000", "start rc-auto @4550000",
      "stop automatic_hold @6000000"}},
    {"ToggleHeldJustAfterTheSilenceStopStartsAgain",
     only("rs-toggle", kRightShift, Mode::toggle),
     {press(kRightShift, 0), release(kRightShift, 100'000), silence(3'000'000),
      press(kRightShift, 4'200'000), release(kRightShift, 4'800'000),
      press(kRightShift, 6'000'000)},
     {"start rs-toggle @0", "silence toggle @3000000", "start rs-toggle @4550000",
      "stop toggle @6000000"}},
    // Let go before the run it waited for has ended, a hold starts nothing: the user is told
    // once that run has ended.
    {"PressHeldJustAfterTheSilenceStopWhileTranscribingStartsNothing",
     only("rs-toggle", kRightShift, Mode::toggle),
     {press(kRightShift, 0), release(kRightShift, 100'000), silence(3'000'000),
      press(kRightShift, 3'100'000), release(kRightShift, 3'600'000)},
     {"start rs-toggle @0", "silence toggle @3000000", "blocked by busy run @4000000"}},

    // --- A press held while the previous run is still being finished starts when it ends.
    {"DefaultsHoldToGoOnAfterTheSilenceStopStartsWhenTheRunEnds",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), silence(3'000'000),
      press(kRightCtrl, 3'200'000), release(kRightCtrl, 6'000'000)},
     {"start rc-auto @450000", "silence automatic_toggle @3000000", "start rc-auto @4000000",
      "stop automatic_hold @6000000"}},
    {"ToggleHeldWhileTranscribingStartsWhenTheRunEnds",
     only("rs-toggle", kRightShift, Mode::toggle),
     {press(kRightShift, 0), release(kRightShift, 100'000), press(kRightShift, 1'000'000),
      release(kRightShift, 1'100'000), press(kRightShift, 1'500'000),
      release(kRightShift, 3'000'000), press(kRightShift, 4'000'000)},
     {"start rs-toggle @0", "stop toggle @1000000", "start rs-toggle @2000000",
      "stop toggle @4000000"}},
    {"HoldPressedJustBeforeTheRunEndsWaitsOutItsHoldDelay",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0), release(kRightShift, 500'000), press(kRightShift, 1'400'000),
      release(kRightShift, 3'000'000)},
     {"start rs-hold @350000", "stop hold @500000", "start rs-hold @1750000",
      "stop hold @3000000"}},
    // Also when that run ends in a failure: the user speaks meanwhile. The failure is shown
    // once the new run has ended.
    {"DefaultsHoldThroughAFailingEndStartsWhenTheRunEnds",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), silence(3'000'000),
      failsAtItsEnd(3'000'000), press(kRightCtrl, 3'200'000), release(kRightCtrl, 6'000'000)},
     {"start rc-auto @450000", "silence automatic_toggle @3000000", "failure deferred @4000000",
      "start rc-auto @4000000", "stop automatic_hold @6000000"}},
    {"HoldPressedJustBeforeAFailingEndWaitsOutItsHoldDelay",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0), release(kRightShift, 500'000), failsAtItsEnd(500'000),
      press(kRightShift, 1'400'000), release(kRightShift, 3'000'000)},
     {"start rs-hold @350000", "stop hold @500000", "failure deferred @1750000",
      "start rs-hold @1750000", "stop hold @3000000"}},
    {"ToggleHeldThroughAFailingEndStartsWhenTheRunEnds",
     only("rs-toggle", kRightShift, Mode::toggle),
     {press(kRightShift, 0), release(kRightShift, 100'000), press(kRightShift, 1'000'000),
      release(kRightShift, 1'100'000), failsAtItsEnd(1'100'000), press(kRightShift, 1'500'000),
      release(kRightShift, 3'000'000), press(kRightShift, 4'000'000)},
     {"start rs-toggle @0", "stop toggle @1000000", "failure deferred @2000000",
      "start rs-toggle @2000000", "stop toggle @4000000"}},
    // Let go, or chorded, before it has been held for the hold delay, it was no dictation: the
    // failure stays on the HUD.
    {"TapAcrossAFailingEndStartsNothing",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), silence(3'000'000),
      failsAtItsEnd(3'000'000), press(kRightCtrl, 3'900'000), release(kRightCtrl, 4'100'000)},
     {"start rc-auto @450000", "silence automatic_toggle @3000000"}},
    {"ChordAcrossAFailingEndStartsNothing",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), silence(3'000'000),
      failsAtItsEnd(3'000'000), press(kRightCtrl, 3'900'000), chord(kRightCtrl, 4'100'000),
      release(kRightCtrl, 4'500'000)},
     {"start rc-auto @450000", "silence automatic_toggle @3000000"}},
    {"TapWhileTranscribingSaysNothing",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), silence(3'000'000),
      press(kRightCtrl, 3'100'000), release(kRightCtrl, 3'300'000)},
     {"start rc-auto @450000", "silence automatic_toggle @3000000"}},
    {"ChordWhileTranscribingStartsNothingAndSaysNothing",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), silence(3'000'000),
      press(kRightCtrl, 3'600'000), chord(kRightCtrl, 3'980'000), release(kRightCtrl, 4'500'000)},
     {"start rc-auto @450000", "silence automatic_toggle @3000000"}},
    {"ChordedPressJustAfterTheSilenceStopStartsNothing",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), silence(3'000'000),
      press(kRightCtrl, 4'200'000), chord(kRightCtrl, 4'300'000), release(kRightCtrl, 5'000'000)},
     {"start rc-auto @450000", "silence automatic_toggle @3000000"}},
    {"PressAfterTheStopWindowStartsAgain",
     only("rs-toggle", kRightShift, Mode::toggle),
     {press(kRightShift, 0), release(kRightShift, 100'000), silence(3'000'000),
      press(kRightShift, 4'600'000)},
     {"start rs-toggle @0", "silence toggle @3000000", "start rs-toggle @4600000"}},
    {"StopByTheShortcutLeavesNoStopWindow",
     only("rs-toggle", kRightShift, Mode::toggle),
     {press(kRightShift, 0), release(kRightShift, 100'000), press(kRightShift, 2'000'000),
      release(kRightShift, 2'100'000), press(kRightShift, 3'200'000)},
     {"start rs-toggle @0", "stop toggle @2000000", "start rs-toggle @3200000"}},
    {"CancelDisarmsAWaitingSingleTap",
     kDefaults,
     {press(kRightCtrl, 0), release(kRightCtrl, 100'000), cancel(200'000)},
     {"cancel @200000"}},
    {"CancelledHoldRunIgnoresItsRelease",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0), cancel(500'000), release(kRightShift, 600'000)},
     {"start rs-hold @350000", "cancel @500000"}},

    // --- Chords: another key went down while the shortcut's key was down (Right Ctrl+A, AltGr
    // characters). Such a press starts nothing, takes back the run it started and is no tap.
    {"ChordedTapOfTheDefaultsStartsNothing",
     kDefaults,
     {press(kRightCtrl, 0), chord(kRightCtrl, 150'000), release(kRightCtrl, 200'000)},
     {}},
    {"ChordReleasedAfterTheOtherKeyStartsNothing",
     kDefaults,
     {press(kRightCtrl, 0), chord(kRightCtrl, 40'000), release(kRightCtrl, 600'000)},
     {}},
    {"ChordHeldPastTheWindowTakesItsRunBack",
     kDefaults,
     {press(kRightCtrl, 0), chord(kRightCtrl, 600'000), release(kRightCtrl, 700'000)},
     {"start rc-auto @450000", "chord cancel @600000"}},
    {"ChordIsNoFirstTap",
     kDefaults,
     {press(kRightCtrl, 0), chord(kRightCtrl, 50'000), release(kRightCtrl, 100'000),
      press(kRightCtrl, 300'000), release(kRightCtrl, 350'000)},
     {"start rc-auto @750000"}},
    {"TwoChordsInsideTheDoubleTapWindowStartNothing",
     kDefaults,
     {press(kRightAlt, 0), chord(kRightAlt, 40'000), release(kRightAlt, 80'000),
      press(kRightAlt, 200'000), chord(kRightAlt, 240'000), release(kRightAlt, 280'000)},
     {}},
    {"ChordedSecondTapTakesTheDoubleTapRunBack",
     kDefaults,
     {press(kRightAlt, 0), release(kRightAlt, 50'000), press(kRightAlt, 200'000),
      chord(kRightAlt, 250'000), release(kRightAlt, 300'000), press(kRightAlt, 1'000'000),
      release(kRightAlt, 1'050'000)},
     {"start ro-style @200000", "chord cancel @250000"}},
    {"ChordedSecondTapTakesTheSelectedTextActionBack",
     kDefaults,
     {textSelected(0, true), press(kRightAlt, 0), release(kRightAlt, 50'000),
      press(kRightAlt, 200'000), chord(kRightAlt, 250'000), release(kRightAlt, 300'000)},
     {"text ro-style @200000", "chord cancel @250000"}},
    {"ChordedHoldBeforeItsStartStartsNothing",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0), chord(kRightShift, 100'000), release(kRightShift, 1'000'000)},
     {}},
    {"ChordedHoldAfterItsStartTakesTheRunBack",
     only("rs-hold", kRightShift, Mode::hold),
     {press(kRightShift, 0), chord(kRightShift, 500'000), release(kRightShift, 600'000)},
     {"start rs-hold @350000", "chord cancel @500000"}},
    {"ChordedAutomaticTakesItsRunBack",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0), chord(kRightShift, 100'000), release(kRightShift, 200'000),
      press(kRightShift, 1'000'000), release(kRightShift, 1'100'000)},
     {"start rs-auto @0", "chord cancel @100000", "start rs-auto @1000000"}},
    {"ChordedToggleTakesItsRunBackAndTheNextPressStartsAgain",
     only("rs-toggle", kRightShift, Mode::toggle),
     {press(kRightShift, 0), chord(kRightShift, 50'000), release(kRightShift, 100'000),
      press(kRightShift, 1'000'000), release(kRightShift, 1'100'000)},
     {"start rs-toggle @0", "chord cancel @50000", "start rs-toggle @1000000"}},
    {"ChordOnAStoppingPressLeavesTheStopAlone",
     only("rs-toggle", kRightShift, Mode::toggle),
     {press(kRightShift, 0), release(kRightShift, 100'000), press(kRightShift, 1'000'000),
      chord(kRightShift, 1'050'000), release(kRightShift, 1'100'000)},
     {"start rs-toggle @0", "stop toggle @1000000"}},
    {"ChordedPrefixDoesNotActOnItsRelease",
     {configuration("rc-auto", kRightCtrl, Mode::automatic),
      configuration("cmdopt", kCtrlAlt, Mode::toggle)},
     {press(kRightCtrl, 0), chord(kRightCtrl, 50'000), release(kRightCtrl, 60'000)},
     {}},
    {"ChordOfAShortcutThatStartedNothingLeavesTheMenuRun",
     kDefaults,
     {menu(0), press(kRightCtrl, 100'000), chord(kRightCtrl, 150'000), release(kRightCtrl, 200'000),
      menu(1'000'000)},
     {"menu start @0", "menu stop toggle @1000000"}},
    // A chord once the run has heard voice: a dictation under way, its text kept from the target.
    {"LateChordAfterVoiceKeepsTheText",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0), voice(500'000), chord(kRightShift, 3'000'000),
      release(kRightShift, 3'100'000), press(kRightShift, 4'200'000)},
     {"start rs-auto @0", "chord keep automatic_pending @3000000", "start rs-auto @4200000"}},
    {"LateChordBeforeVoiceTakesTheRunBack",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0), chord(kRightShift, 2'000'000), release(kRightShift, 2'100'000)},
     {"start rs-auto @0", "chord cancel @2000000"}},
    {"ChordAtTypingSpeedTakesTheRunBackWhateverWasHeard",
     only("rs-auto", kRightShift, Mode::automatic),
     {press(kRightShift, 0), voice(50'000), chord(kRightShift, 300'000),
      release(kRightShift, 400'000)},
     {"start rs-auto @0", "chord cancel @300000"}},
    {"DefaultsChordAfterVoiceKeepsTheText",
     kDefaults,
     {press(kRightCtrl, 0), voice(500'000), chord(kRightCtrl, 900'000),
      release(kRightCtrl, 1'000'000)},
     {"start rc-auto @450000", "chord keep automatic_pending @900000"}},
    {"ChordWhileTheCaptureDialogRecordsDoesNothing",
     only("rs-toggle", kRightShift, Mode::toggle),
     {capture(0, true), press(kRightShift, 100'000), chord(kRightShift, 150'000),
      release(kRightShift, 200'000), capture(300'000, false), press(kRightShift, 400'000)},
     {"start rs-toggle @400000"}},
};

void PrintTo(const Script& script, std::ostream* out) {
    *out << script.name;
}

class ScriptTest : public testing::TestWithParam<Script> {};

struct Outcome {
    std::vector<std::string> actions;
    std::vector<std::string> early;
    bool earlyRecordingOpen = false;
};

// Runs a script from a given uptime and returns what the engine asked for.
Outcome run(const Script& script, double baseUptime) {
    ManualClock clock(WallTime(std::chrono::seconds(1'700'000'000)), baseUptime);
    ManualScheduler scheduler(clock);
    FakeGestureHost host(clock, scheduler);
    host.configurations = script.configurations;
    ShortcutGestureEngine engine(host, clock, scheduler);
    host.attach(engine);

    std::int64_t now = 0;
    const auto moveTo = [&](std::int64_t at) {
        scheduler.advance(static_cast<double>(at - now) / 1e6);
        now = at;
    };
    for (const auto& event : script.events) {
        EXPECT_GE(event.at, now) << "events must be in time order";
        if (event.sameBatch)
            EXPECT_EQ(event.at, now) << "a batch is delivered at one time";
        else
            moveTo(event.at);
        const double eventUptime =
            baseUptime + static_cast<double>(event.eventAt.value_or(event.at)) / 1e6;
        switch (event.kind) {
        case Event::Kind::press:
            engine.shortcutPressed(event.shortcut, eventUptime);
            break;
        case Event::Kind::release:
            engine.shortcutReleased(event.shortcut, eventUptime);
            break;
        case Event::Kind::chord:
            engine.shortcutChorded(event.shortcut, eventUptime);
            break;
        case Event::Kind::menu:
            host.toggleFromMenu();
            break;
        case Event::Kind::voice:
            host.voice();
            break;
        case Event::Kind::silence:
            host.silence();
            break;
        case Event::Kind::recorderStop:
            host.recorderStop();
            break;
        case Event::Kind::cancel:
            host.cancel();
            break;
        case Event::Kind::configure:
            host.configurations = event.configurations;
            engine.resetShortcutGestureState();
            break;
        case Event::Kind::capture:
        case Event::Kind::captureElsewhere:
            engine.setShortcutCaptureHasKeyboard(event.kind == Event::Kind::capture);
            engine.setShortcutCaptureIsActive(event.flag || event.kind != Event::Kind::capture);
            if (engine.shortcutCaptureIsActive())
                engine.resetShortcutGestureState();
            break;
        case Event::Kind::refuse:
            host.refuseStarts = event.flag;
            break;
        case Event::Kind::select:
            host.selectionPresent = event.flag;
            break;
        case Event::Kind::failsAtItsEnd:
            host.endsInFailure = true;
            break;
        case Event::Kind::stepWallClock:
            clock.setNow(clock.now() + std::chrono::seconds(event.seconds));
            break;
        }
    }
    moveTo(now + 5'000'000);
    return {host.actions, host.earlyLog, host.earlyRecording};
}

TEST_P(ScriptTest, EngineAsksForTheExpectedStartsAndStops) {
    // Boundaries must hold whatever the magnitude of the uptime (a machine up for days).
    for (const double baseUptime : {kBaseUptime, 86'400.0 * 9 + 0.123457, 1'234'567.891}) {
        const Outcome outcome = run(GetParam(), baseUptime);
        EXPECT_EQ(outcome.actions, GetParam().expected) << "from uptime " << baseUptime;
        // Once nothing waits, no microphone is left open without a run.
        EXPECT_FALSE(outcome.earlyRecordingOpen) << "from uptime " << baseUptime;
    }
}

INSTANTIATE_TEST_SUITE_P(Gestures, ScriptTest, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Script>& test) {
                             return std::string(test.param.name);
                         });

// --- The early recording: the microphone opens at the press, for a modifier once it is no chord

struct EarlyScript {
    Script script;
    // What became of the early recording: "early" when it began, "adopt" when a start took it
    // over, "discard" when it was closed.
    std::vector<std::string> early;
};

void PrintTo(const EarlyScript& script, std::ostream* out) {
    *out << script.script.name;
}

class EarlyRecordingTest : public testing::TestWithParam<EarlyScript> {};

const EarlyScript kEarlyScripts[] = {
    {{"DefaultsTapKeepsWhatWasSaidDuringTheWindow",
      kDefaults,
      {press(kRightCtrl, 0), release(kRightCtrl, 100'000), press(kRightCtrl, 2'000'000)},
      {"start rc-auto @450000", "stop automatic_toggle @2000000"}},
     {"early @100000", "adopt @450000"}},
    {{"DefaultsHoldKeepsWhatWasSaidDuringTheWindow",
      kDefaults,
      {press(kRightCtrl, 0), release(kRightCtrl, 1'000'000)},
      {"start rc-auto @450000", "stop automatic_hold @1000000"}},
     {"early @120000", "adopt @450000"}},
    {{"DefaultsDoubleTapDropsTheFirstTapsRecording",
      kDefaults,
      {press(kRightCtrl, 0), release(kRightCtrl, 100'000), press(kRightCtrl, 300'000),
       release(kRightCtrl, 400'000)},
      {"start rc-translate @300000"}},
     {"early @100000", "discard @300000"}},
    {{"DefaultsChordAtTypingSpeedOpensNothing",
      kDefaults,
      {press(kRightCtrl, 0), chord(kRightCtrl, 30'000), release(kRightCtrl, 60'000)},
      {}},
     {}},
    {{"DefaultsChordJustInsideTheChordSafeIntervalOpensNothing",
      kDefaults,
      {press(kRightCtrl, 0), chord(kRightCtrl, 119'000), release(kRightCtrl, 150'000)},
      {}},
     {}},
    {{"DefaultsChordsInARowOpenNothing",
      kDefaults,
      {press(kRightCtrl, 0), chord(kRightCtrl, 40'000), release(kRightCtrl, 100'000),
       press(kRightCtrl, 250'000), chord(kRightCtrl, 290'000), release(kRightCtrl, 350'000),
       press(kRightCtrl, 500'000), chord(kRightCtrl, 600'000), release(kRightCtrl, 620'000)},
      {}},
     {}},
    {{"DefaultsSlowChordDropsItAtOnce",
      kDefaults,
      {press(kRightCtrl, 0), chord(kRightCtrl, 150'000), release(kRightCtrl, 200'000)},
      {}},
     {"early @120000", "discard @150000"}},
    {{"ABusyMainQueueCountsTheIntervalFromTheKeyEvent",
      kDefaults,
      {press(kRightCtrl, 100'000, 0), release(kRightCtrl, 1'000'000)},
      {"start rc-auto @550000", "stop automatic_hold @1000000"}},
     {"early @120000", "adopt @550000"}},
    // The main thread 0.15 s behind: the press is chord-safe by its event time when it is read,
    // but its chord's key was read with it. The decision waits for the batch.
    {{"APressAndItsChordReadInOneBatchOpenNothing",
      kDefaults,
      {press(kRightCtrl, 150'000, 0), inBatch(chord(kRightCtrl, 150'000, 40'000)),
       release(kRightCtrl, 160'000, 70'000)},
      {}},
     {}},
    {{"APressReadLateWithoutAChordRecordsOnceItsBatchIsRead",
      kDefaults,
      {press(kRightCtrl, 150'000, 0), release(kRightCtrl, 1'000'000)},
      {"start rc-auto @600000", "stop automatic_hold @1000000"}},
     {"early @150000", "adopt @600000"}},
    {{"AKeyThatIsNoModifierRecordsFromThePress",
      only("ck-hold", kCtrlK, Mode::hold),
      {press(kCtrlK, 0), release(kCtrlK, 1'000'000)},
      {"start ck-hold @350000", "stop hold @1000000"}},
     {"early @0", "adopt @350000"}},
    {{"DoubleTapOnlyShortcutOpensNothingBeforeItsSecondTap",
      kDefaults,
      {press(kRightAlt, 0), release(kRightAlt, 50'000), press(kRightAlt, 300'000)},
      {"start ro-style @300000"}},
     {}},
    {{"HoldKeepsWhatWasSaidBeforeItsDelay",
      only("rs-hold", kRightShift, Mode::hold),
      {press(kRightShift, 0), release(kRightShift, 1'000'000)},
      {"start rs-hold @350000", "stop hold @1000000"}},
     {"early @120000", "adopt @350000"}},
    {{"HoldLetGoBeforeItsDelayDropsIt",
      only("rs-hold", kRightShift, Mode::hold),
      {press(kRightShift, 0), release(kRightShift, 200'000)},
      {}},
     {"early @120000", "discard @200000"}},
    {{"HoldWithDoubleTapShortTapDropsIt",
      {configuration("rs-hold", kRightShift, Mode::hold),
       configuration("rs-twice", kRightShift, Mode::doubleTap)},
      {press(kRightShift, 0), release(kRightShift, 200'000)},
      {}},
     {"early @120000", "discard @200000"}},
    {{"PrefixShorterThanTheChordSafeIntervalRecordsFromItsStart",
      {configuration("rc-auto", kRightCtrl, Mode::automatic),
       configuration("cmdopt", kCtrlAlt, Mode::toggle)},
      {press(kRightCtrl, 0), release(kRightCtrl, 1'000'000)},
      {"start rc-auto @110000", "stop automatic_hold @1000000"}},
     {}},
    {{"PrefixGrownIntoItsCombinationHandsTheRecordingOn",
      {configuration("rc-auto", kRightCtrl, Mode::automatic),
       configuration("cmdopt", kCtrlAlt, Mode::toggle)},
      {press(kRightCtrl, 0), press(kCtrlAlt, 50'000), release(kCtrlAlt, 200'000),
       release(kRightCtrl, 210'000)},
      {"start cmdopt @50000"}},
     {}},
    {{"AutomaticAloneStartsAtThePressWithoutAnEarlyRecording",
      only("rs-auto", kRightShift, Mode::automatic),
      {press(kRightShift, 0), release(kRightShift, 1'000'000)},
      {"start rs-auto @0", "stop automatic_hold @1000000"}},
     {}},
    {{"TapJustAfterTheSilenceStopOpensNothing",
      only("rs-toggle", kRightShift, Mode::toggle),
      {press(kRightShift, 0), release(kRightShift, 100'000), silence(3'000'000),
       press(kRightShift, 4'200'000), release(kRightShift, 4'300'000)},
      {"start rs-toggle @0", "silence toggle @3000000"}},
     {}},
    {{"HeldPressJustAfterTheSilenceStopKeepsIt",
      only("rs-toggle", kRightShift, Mode::toggle),
      {press(kRightShift, 0), release(kRightShift, 100'000), silence(3'000'000),
       press(kRightShift, 4'200'000), release(kRightShift, 4'800'000),
       press(kRightShift, 6'000'000)},
      {"start rs-toggle @0", "silence toggle @3000000", "start rs-toggle @4550000",
       "stop toggle @6000000"}},
     {"early @4320000", "adopt @4550000"}},
    {{"RefusedStartDropsIt",
      kDefaults,
      {refuseStarts(0, true), press(kRightCtrl, 0), release(kRightCtrl, 100'000)},
      {"refused rc-auto @450000"}},
     {"early @100000", "discard @450000"}},
    {{"ConfigurationChangeDropsIt",
      kDefaults,
      {press(kRightCtrl, 0), release(kRightCtrl, 100'000), configure(200'000, kDefaults)},
      {}},
     {"early @100000", "discard @200000"}},
    {{"CaptureDialogOpeningDropsIt",
      kDefaults,
      {press(kRightCtrl, 0), capture(200'000, true), release(kRightCtrl, 300'000),
       capture(400'000, false)},
      {}},
     {"early @120000", "discard @200000"}},
    {{"EscapeDuringTheWindowDropsIt",
      kDefaults,
      {press(kRightCtrl, 0), release(kRightCtrl, 100'000), cancel(200'000)},
      {"cancel @200000"}},
     {"early @100000", "discard @200000"}},
    {{"PressWhileAnotherRunRecordsOpensNothing",
      kDefaults,
      {menu(0), press(kRightCtrl, 100'000), release(kRightCtrl, 200'000), menu(1'000'000)},
      {"menu start @0", "menu stop toggle @1000000"}},
     {}},
};

TEST_P(EarlyRecordingTest, TheRecordingBeginsEarlyAndTheDecisionSaysWhatBecomesOfIt) {
    const Outcome outcome = run(GetParam().script, kBaseUptime);
    EXPECT_EQ(outcome.actions, GetParam().script.expected);
    EXPECT_EQ(outcome.early, GetParam().early);
    EXPECT_FALSE(outcome.earlyRecordingOpen);
}

INSTANTIATE_TEST_SUITE_P(Gestures, EarlyRecordingTest, testing::ValuesIn(kEarlyScripts),
                         [](const testing::TestParamInfo<EarlyScript>& test) {
                             return std::string(test.param.script.name);
                         });

// --- The modifier-prefix decisions -----------------------------------------------------------

struct DeferCase {
    const char* name;
    KeyboardShortcut pressed;
    std::vector<ShortcutConfiguration> configurations;
    bool defers;
};

TEST(ModifierPrefixDeferral, WhetherAPressWaits) {
    const auto fnOnlyName = KeyboardShortcut(63, 0, true, "Caps-only");
    const auto capsLockWithCtrl = combination(kModifierCtrl | kModifierCapsLock, "⇪⌘");
    const DeferCase cases[] = {
        {"prefix of a combination",
         kRightCtrl,
         {configuration("a", kCtrlAlt, Mode::doubleTap)},
         true},
        {"same set on another key",
         kRightCtrl,
         {configuration("a", KeyboardShortcut(55, kModifierCtrl, true, "Left Command"),
                        Mode::toggle)},
         false},
        {"unrelated sets", kRightCtrl, {configuration("a", kRightAlt, Mode::toggle)}, false},
        {"the combination itself",
         kCtrlAlt,
         {configuration("a", kRightCtrl, Mode::toggle), configuration("b", kCtrlAlt, Mode::toggle)},
         false},
        {"longer combination only as a key shortcut",
         kRightCtrl,
         {configuration("a", KeyboardShortcut(40, kModifierCtrl | kModifierAlt, false, "K"),
                        Mode::toggle)},
         false},
        {"key shortcut pressed", kCtrlK, {configuration("a", kCtrlAlt, Mode::toggle)}, false},
        {"empty set pressed", fnOnlyName, {configuration("a", kCtrlAlt, Mode::toggle)}, false},
        {"caps lock is not a modifier",
         capsLockWithCtrl,
         {configuration("a", kRightCtrl, Mode::toggle)},
         false},
        {"no configurations", kRightCtrl, {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shouldDeferModifierPrefixPress(c.pressed, c.configurations), c.defers) << c.name;
}

TEST(ModifierPrefixDeferral, WhichWaitingPressesAPressCovers) {
    const auto rightShift = kRightShift;
    const auto emptySet = KeyboardShortcut(63, 0, true, "none");
    const struct {
        const char* name;
        KeyboardShortcut pressed;
        KeyboardShortcut waiting;
        bool covers;
    } cases[] = {
        {"combination covers its prefix", kCtrlAlt, kRightCtrl, true},
        {"longer combination covers a shorter one", kCtrlAltShift, kCtrlAlt, true},
        {"not a subset", kCtrlAlt, rightShift, false},
        {"equal sets", kRightCtrl, KeyboardShortcut(55, kModifierCtrl, true, "L"), false},
        {"key shortcut presses never cover",
         KeyboardShortcut(40, kModifierCtrl | kModifierAlt, false, "K"), kRightCtrl, false},
        {"empty waiting set", kCtrlAlt, emptySet, false},
        {"empty pressed set", emptySet, kRightCtrl, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(coversModifierPrefix(c.pressed, c.waiting), c.covers) << c.name;
}

// --- Queries, resets, log lines, lifetime -----------------------------------------------------

class EngineTest : public testing::Test {
protected:
    EngineTest() {
        host.configurations = kDefaults;
        host.attach(engine);
    }
    double at(std::int64_t microseconds) const {
        return kBaseUptime + static_cast<double>(microseconds) / 1e6;
    }
    std::vector<std::string> hudLines(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const auto& record : LogRing::shared().all())
            if (record.category == "HUD" && record.message.starts_with(prefix))
                lines.push_back(record.message);
        return lines;
    }

    ManualClock clock{WallTime(std::chrono::seconds(1'700'000'000)), kBaseUptime};
    ManualScheduler scheduler{clock};
    FakeGestureHost host{clock, scheduler};
    ShortcutGestureEngine engine{host, clock, scheduler};
};

TEST_F(EngineTest, ConfigurationQueriesFollowSettingsOrder) {
    const auto onRightCtrl = engine.shortcutConfigurations(kRightCtrl);
    ASSERT_EQ(onRightCtrl.size(), 2u);
    EXPECT_EQ(onRightCtrl[0].id, "rc-auto");
    EXPECT_EQ(onRightCtrl[1].id, "rc-translate");
    EXPECT_TRUE(engine.shortcutConfigurations(kRightShift).empty());

    // The display name plays no part in matching.
    auto renamed = kRightCtrl;
    renamed.displayName = "Right Ctrl";
    EXPECT_EQ(engine.shortcutConfigurations(renamed).size(), 2u);

    EXPECT_EQ(engine.shortcutsForLocalEventSuppression(),
              (std::vector<KeyboardShortcut>{kRightCtrl, kRightCtrl, kRightAlt}));

    EXPECT_FALSE(engine.activeRecordingShortcutConfiguration(kRightCtrl));
    engine.setActiveRecordingShortcutConfigurationID("rc-translate");
    EXPECT_EQ(engine.activeRecordingShortcutConfiguration(kRightCtrl)->id, "rc-translate");
    EXPECT_FALSE(engine.activeRecordingShortcutConfiguration(kRightAlt));
}

TEST_F(EngineTest, ResetsKeepTheActiveConfigurationOnlyWhileItIsConfigured) {
    engine.setActiveRecordingShortcutConfigurationID("rc-auto");
    engine.shortcutPressed(kRightAlt, at(0));
    engine.resetPendingShortcutGestureState();
    EXPECT_EQ(engine.activeRecordingShortcutConfigurationID(), "rc-auto");
    EXPECT_TRUE(engine.pressedShortcuts().contains(kRightAlt));

    host.configurations = {kDefaults[2]};
    engine.resetShortcutGestureState();
    EXPECT_FALSE(engine.activeRecordingShortcutConfigurationID());
    EXPECT_TRUE(engine.pressedShortcuts().empty());
}

TEST_F(EngineTest, RunEndLeavesWaitingHoldStartsToTheirOwnChecks) {
    host.configurations = only("rs-hold", kRightShift, Mode::hold);
    engine.shortcutPressed(kRightShift, at(0));
    engine.runDidEnd();
    EXPECT_EQ(engine.pendingHoldShortcutActions().size(), 1u);
    EXPECT_TRUE(engine.pressedShortcuts().empty());
    // The key no longer counts as held, so the start does not fire.
    scheduler.advance(1.0);
    EXPECT_TRUE(host.actions.empty());
}

TEST_F(EngineTest, PressLogLinesNameTheShortcutAndPhase) {
    LogRing::shared().clear();
    engine.shortcutPressed(kRightAlt, at(0));
    EXPECT_EQ(
        hudLines("shortcut press handling begin"),
        std::vector<std::string>{"shortcut press handling begin shortcut=Right Alt phase=idle"});
    EXPECT_EQ(hudLines("shortcut press route begin"),
              std::vector<std::string>{"shortcut press route begin shortcut=Right Alt phase=idle"});
    EXPECT_EQ(hudLines("shortcut press route end"),
              std::vector<std::string>{
                  "shortcut press route end shortcut=Right Alt phase=idle durationMs=0"});
    EXPECT_EQ(hudLines("shortcut press handling end"),
              std::vector<std::string>{
                  "shortcut press handling end shortcut=Right Alt phase=idle durationMs=0"});
}

TEST_F(EngineTest, IgnoredPressIsLoggedWithTheRunsTrace) {
    host.toggleFromMenu();
    LogRing::shared().clear();
    engine.shortcutPressed(kRightAlt, at(0));
    EXPECT_EQ(hudLines("shortcut ignored"),
              std::vector<std::string>{concat("shortcut ignored while pipeline active trace=",
                                              host.traceID, " phase=listening")});
}

TEST_F(EngineTest, CaptureDialogPressWritesOnlyTheHandlingLines) {
    engine.setShortcutCaptureIsActive(true);
    LogRing::shared().clear();
    engine.shortcutPressed(kRightAlt, at(0));
    EXPECT_EQ(hudLines("shortcut press handling").size(), 2u);
    EXPECT_TRUE(hudLines("shortcut press route").empty());
    EXPECT_TRUE(engine.pressedShortcuts().empty());
}

TEST(ShortcutGestureEngineLifetime, TimersDoNothingOnceTheEngineIsGone) {
    ManualClock clock;
    ManualScheduler scheduler(clock);
    FakeGestureHost host(clock, scheduler);
    host.configurations = kDefaults;
    {
        ShortcutGestureEngine engine(host, clock, scheduler);
        host.attach(engine);
        engine.shortcutPressed(kRightCtrl, clock.uptime());
        engine.shortcutReleased(kRightCtrl, clock.uptime());
    }
    // The held-back tap, the look at the early recording once the press is no chord, and the
    // one once the reports read with the release have been handled.
    EXPECT_EQ(scheduler.pendingCount(), 3u);
    scheduler.advance(1.0);
    EXPECT_TRUE(host.actions.empty());
}

TEST(EffectiveTriggerMode, InitialValuePerTriggerMode) {
    EXPECT_EQ(initialEffectiveTriggerMode(Mode::automatic), "automatic_pending");
    EXPECT_EQ(initialEffectiveTriggerMode(Mode::toggle), "toggle");
    EXPECT_EQ(initialEffectiveTriggerMode(Mode::hold), "hold");
    EXPECT_EQ(initialEffectiveTriggerMode(Mode::doubleTap), "doubleTap");
}

} // namespace
} // namespace tavren
