#pragma once

#include "core/jsoncoding.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavren {

// Where the text of a run came from: the microphone or the focused application's selection.
enum class TextInputSource { dictation, selectedText };

// "dictation" and "selected_text" (the history file stores these).
inline std::string_view rawValue(TextInputSource source) {
    return source == TextInputSource::dictation ? "dictation" : "selected_text";
}

inline std::optional<TextInputSource> textInputSourceFromRaw(std::string_view raw) {
    if (raw == "dictation")
        return TextInputSource::dictation;
    if (raw == "selected_text")
        return TextInputSource::selectedText;
    return std::nullopt;
}

// JSON form: the raw value; any other string ("selectedText" included) throws JsonDecodingError.
inline void to_json(nlohmann::json& json, TextInputSource source) {
    json = rawValue(source);
}
inline void from_json(const nlohmann::json& json, TextInputSource& source) {
    const auto value = textInputSourceFromRaw(json_decode::string(json, "TextInputSource"));
    if (!value)
        throw JsonDecodingError("unknown TextInputSource raw value");
    source = *value;
}

// Timings that travel beside each history entry; never stored.
struct DictationPerformanceMetrics {
    std::optional<std::int64_t> transcriptionDurationMilliseconds; // absent for selected text
    // Absent for plain dictation and when the text action failed.
    std::optional<std::int64_t> actionDurationMilliseconds;
    TextInputSource inputSource = TextInputSource::dictation;

    bool operator==(const DictationPerformanceMetrics&) const = default;
};

} // namespace tavren
