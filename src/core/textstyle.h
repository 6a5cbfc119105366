#pragma once

#include "core/enumtable.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// The rewriting styles of a style action. Raw values are the case names (case-sensitive); the
// raw value is also what a style request sends and what records store.
enum class TextStyle {
    cleanReadable,
    simplify,
    summary,
    professional,
    concise,
    friendly,
    confident,
    aiPrompt,
    keyPoints,
    email,
    pirate,
    caveman,
    shakespeare,
    genZ,
    corporateBullshit,
};

// The table of styles (raw value, title key, symbol), found by argument-dependent lookup.
const EnumTable<TextStyle>& enumTable(TextStyle);
const std::vector<TextStyle>& allTextStyles();
std::string_view rawValue(TextStyle style);
// Exact match of one of the fifteen raw values, else nothing.
std::optional<TextStyle> textStyleFromRaw(std::string_view raw);
// The symbol image name of the style ("wand.and.stars"); the UI maps it to an icon.
std::string_view symbolName(TextStyle style);

// Localisation keys built from the raw value: "textStyle.<raw>.title", ".compactTitle",
// ".subtitle".
std::string titleKey(TextStyle style);
std::string compactTitleKey(TextStyle style);
std::string subtitleKey(TextStyle style);
std::string title(TextStyle style);
std::string compactTitle(TextStyle style);
std::string subtitle(TextStyle style);

void to_json(nlohmann::json& json, TextStyle style);
// Throws JsonDecodingError for a non-string or an unknown raw value.
void from_json(const nlohmann::json& json, TextStyle& style);

} // namespace tavren
