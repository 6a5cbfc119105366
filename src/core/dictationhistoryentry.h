#pragma once

#include "core/clock.h"
#include "core/settingsenums.h"
#include "core/shortcutaction.h"
#include "core/textactionroute.h"
#include "core/textinputsource.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// One finished run in the dictation history: one JSON object on one line of the history file.
struct DictationHistoryEntry {
    std::string id;     // canonical upper-case UUID
    WallTime createdAt; // stored to whole seconds
    ShortcutAction action;
    std::string targetAppName;
    std::optional<std::string> targetDesktopId;
    std::string originalText;
    std::string finalText;
    std::optional<DictationModelKind> dictationModel;
    std::optional<TextActionProvider> textActionProvider;
    std::optional<TextActionRoute> textActionRoute;
    TextInputSource inputSource = TextInputSource::dictation;

    bool operator==(const DictationHistoryEntry&) const = default;
};

// Writing leaves absent optionals out (never null); "createdAt" is ISO 8601 in UTC to whole
// seconds. Reading is strict per value: a missing required key, a value of the wrong JSON type,
// an unknown enumeration value, an id that is not a UUID or a date in another form throws
// JsonDecodingError. An absent or null optional is absent; an absent or null "inputSource" is
// dictation.
void to_json(nlohmann::json& json, const DictationHistoryEntry& entry);
void from_json(const nlohmann::json& json, DictationHistoryEntry& entry);

// The entry as one compact line without its line feed (line feeds inside texts are escaped).
std::string encodeHistoryLine(const DictationHistoryEntry& entry);
// The entry of one line, or nothing when the line does not decode.
std::optional<DictationHistoryEntry> decodeHistoryLine(std::string_view line);

// "2026-12-14T09:35:42Z"; and its reader, which accepts exactly that form or a numeric offset
// ("+01:00") in place of the Z, without fractions.
std::string formatHistoryDate(WallTime time);
std::optional<WallTime> parseHistoryDate(std::string_view text);

} // namespace tavren
