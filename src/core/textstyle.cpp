#include "core/textstyle.h"

#include "core/jsoncoding.h"
#include "core/l10n.h"

#include <nlohmann/json.hpp>

#include <array>

namespace tavren {
namespace {

struct StyleRow {
    TextStyle style;
    std::string_view raw;
    std::string_view symbolName;
};

constexpr std::array<StyleRow, 15> kStyles = {{
    {TextStyle::cleanReadable, "cleanReadable", "text.alignleft"},
    {TextStyle::simplify, "simplify", "wand.and.stars"},
    {TextStyle::summary, "summary", "text.justify.left"},
    {TextStyle::professional, "professional", "briefcase"},
    {TextStyle::concise, "concise", "scissors"},
    {TextStyle::friendly, "friendly", "face.smiling"},
    {TextStyle::confident, "confident", "checkmark.seal"},
    {TextStyle::aiPrompt, "aiPrompt", "sparkles"},
    {TextStyle::keyPoints, "keyPoints", "list.bullet"},
    {TextStyle::email, "email", "envelope"},
    {TextStyle::pirate, "pirate", "flag"},
    {TextStyle::caveman, "caveman", "figure.walk"},
    {TextStyle::shakespeare, "shakespeare", "theatermasks"},
    {TextStyle::genZ, "genZ", "bubble.left.and.bubble.right"},
    {TextStyle::corporateBullshit, "corporateBullshit", "chart.line.uptrend.xyaxis"},
}};

const StyleRow& row(TextStyle style) {
    for (const auto& candidate : kStyles)
        if (candidate.style == style)
            return candidate;
    return kStyles.front();
}

std::string styleKey(TextStyle style, std::string_view suffix) {
    std::string out = "textStyle.";
    out.append(rawValue(style));
    out.append(suffix);
    return out;
}

} // namespace

const std::vector<TextStyle>& allTextStyles() {
    static const std::vector<TextStyle> all = [] {
        std::vector<TextStyle> out;
        for (const auto& candidate : kStyles)
            out.push_back(candidate.style);
        return out;
    }();
    return all;
}

std::string_view rawValue(TextStyle style) {
    return row(style).raw;
}

std::optional<TextStyle> textStyleFromRaw(std::string_view raw) {
    for (const auto& candidate : kStyles)
        if (candidate.raw == raw)
            return candidate.style;
    return std::nullopt;
}

std::string_view symbolName(TextStyle style) {
    return row(style).symbolName;
}

std::string titleKey(TextStyle style) {
    return styleKey(style, ".title");
}
std::string compactTitleKey(TextStyle style) {
    return styleKey(style, ".compactTitle");
}
std::string subtitleKey(TextStyle style) {
    return styleKey(style, ".subtitle");
}
std::string title(TextStyle style) {
    return L10n::localizedString(titleKey(style));
}
std::string compactTitle(TextStyle style) {
    return L10n::localizedString(compactTitleKey(style));
}
std::string subtitle(TextStyle style) {
    return L10n::localizedString(subtitleKey(style));
}

void to_json(nlohmann::json& json, TextStyle style) {
    json = rawValue(style);
}

void from_json(const nlohmann::json& json, TextStyle& style) {
    if (!json.is_string())
        throw JsonDecodingError("expected a string for TextStyle");
    auto decoded = textStyleFromRaw(json.get_ref<const std::string&>());
    if (!decoded)
        throw JsonDecodingError("unknown TextStyle raw value");
    style = *decoded;
}

} // namespace tavren
