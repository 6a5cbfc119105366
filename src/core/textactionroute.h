#pragma once

#include "core/jsoncoding.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace tavren {

// How the backend served a text action. Raw values are the case names.
enum class TextActionRoute { backend, directFallback };

inline std::string_view rawValue(TextActionRoute route) {
    return route == TextActionRoute::backend ? "backend" : "directFallback";
}

inline std::optional<TextActionRoute> textActionRouteFromRaw(std::string_view raw) {
    if (raw == "backend")
        return TextActionRoute::backend;
    if (raw == "directFallback")
        return TextActionRoute::directFallback;
    return std::nullopt;
}

// JSON form: the raw value; anything else throws JsonDecodingError.
inline void to_json(nlohmann::json& json, TextActionRoute route) {
    json = rawValue(route);
}
inline void from_json(const nlohmann::json& json, TextActionRoute& route) {
    const auto raw = json_decode::string(json, "TextActionRoute");
    const auto value = textActionRouteFromRaw(raw);
    if (!value)
        throw JsonDecodingError("unknown TextActionRoute raw value");
    route = *value;
}

} // namespace tavren
