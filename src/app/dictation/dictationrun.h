#pragma once

#include "core/clock.h"
#include "core/settingsenums.h"
#include "core/shortcutaction.h"
#include "core/textinputsource.h"

#include <optional>
#include <string>

namespace tavren {

// The run being started or under way, as the intake sets it up: the presentation names it in the
// HUD's log lines and the analytics describe it in every event. Dictation control owns it.
struct DictationRun {
    ShortcutAction action;
    DictationTriggerMode triggerMode = DictationTriggerMode::toggle;
    std::string effectiveTriggerMode = "toggle";
    TextInputSource inputSource = TextInputSource::dictation;
    // Set when a run begins; cleared when it ends.
    std::optional<WallTime> startedAt;
    // Every start and every refused start gets a new one.
    std::string traceID;
};

} // namespace tavren
