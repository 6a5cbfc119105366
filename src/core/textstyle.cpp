#include "core/textstyle.h"

#include "core/enumtable.h"
#include "core/l10n.h"

#include <nlohmann/json.hpp>

#include <array>

namespace tavren {
namespace {

constexpr std::array<EnumCase<TextStyle>, 15> kStyles = {{
    {TextStyle::cleanReadable, "cleanReadable", l10nKey("textStyle.cleanReadable.title"),
     "text.alignleft"},
    {TextStyle::simplify, "simplify", l10nKey("textStyle.simplify.title"), "wand.and.stars"},
    {TextStyle::summary, "summary", l10nKey("textStyle.summary.title"), "text.justify.left"},
    {TextStyle::professional, "professional", l10nKey("textStyle.professional.title"), "briefcase"},
    {TextStyle::concise, "concise", l10nKey("textStyle.concise.title"), "scissors"},
    {TextStyle::friendly, "friendly", l10nKey("textStyle.friendly.title"), "face.smiling"},
    {TextStyle::confident, "confident", l10nKey("textStyle.confident.title"), "checkmark.seal"},
    {TextStyle::aiPrompt, "aiPrompt", l10nKey("textStyle.aiPrompt.title"), "sparkles"},
    {TextStyle::keyPoints, "keyPoints", l10nKey("textStyle.keyPoints.title"), "list.bullet"},
    {TextStyle::email, "email", l10nKey("textStyle.email.title"), "envelope"},
    {TextStyle::pirate, "pirate", l10nKey("textStyle.pirate.title"), "flag"},
    {TextStyle::caveman, "caveman", l10nKey("textStyle.caveman.title"), "figure.walk"},
    {TextStyle::shakespeare, "shakespeare", l10nKey("textStyle.shakespeare.title"), "theatermasks"},
    {TextStyle::genZ, "genZ", l10nKey("textStyle.genZ.title"), "bubble.left.and.bubble.right"},
    {TextStyle::corporateBullshit, "corporateBullshit",
     l10nKey("textStyle.corporateBullshit.title"), "chart.line.uptrend.xyaxis"},
}};
constexpr EnumTable<TextStyle> kStyleTable(kStyles);

std::string styleKey(TextStyle style, std::string_view suffix) {
    std::string out = "textStyle.";
    out.append(rawValue(style));
    out.append(suffix);
    return out;
}

} // namespace

const EnumTable<TextStyle>& enumTable(TextStyle) {
    return kStyleTable;
}

const std::vector<TextStyle>& allTextStyles() {
    static const auto all = kStyleTable.values();
    return all;
}

std::string_view rawValue(TextStyle style) {
    return kStyleTable.raw(style);
}

std::optional<TextStyle> textStyleFromRaw(std::string_view raw) {
    return kStyleTable.byRaw(raw);
}

std::string_view symbolName(TextStyle style) {
    return kStyleTable.symbol(style);
}

std::string titleKey(TextStyle style) {
    return std::string(kStyleTable.titleKey(style));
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
    style = kStyleTable.fromJson(json, "TextStyle");
}

} // namespace tavren
