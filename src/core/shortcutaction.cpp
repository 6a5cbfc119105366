#include "core/shortcutaction.h"

#include "core/enumtable.h"
#include "core/jsoncoding.h"
#include "core/l10n.h"

#include <array>

namespace tavren {
namespace {

constexpr std::array<EnumCase<ShortcutAction::Kind>, 3> kKinds = {{
    {ShortcutAction::Kind::dictate, "dictate"},
    {ShortcutAction::Kind::translate, "translate"},
    {ShortcutAction::Kind::style, "style"},
}};
constexpr EnumTable<ShortcutAction::Kind> kKindTable(kKinds);

std::string currentLocaleIdentifier() {
    return localeIdentifier(L10n::language());
}

} // namespace

ShortcutAction::Kind ShortcutAction::kind() const {
    switch (m_payload.index()) {
    case 1:
        return Kind::translate;
    case 2:
        return Kind::style;
    default:
        return Kind::dictate;
    }
}

const TranslationLanguage* ShortcutAction::targetLanguage() const {
    return std::get_if<TranslationLanguage>(&m_payload);
}

std::optional<TextStyle> ShortcutAction::textStyle() const {
    if (const auto* style = std::get_if<TextStyle>(&m_payload))
        return *style;
    return std::nullopt;
}

std::string ShortcutAction::title() const {
    if (const auto* language = targetLanguage())
        return L10n::formattedString("action.translateTo",
                                     {language->localizedName(currentLocaleIdentifier())});
    if (auto style = textStyle())
        return L10n::formattedString("action.styleAs", {tavren::title(*style)});
    return L10n::localizedString("action.dictate");
}

std::string_view ShortcutAction::symbolName() const {
    if (targetLanguage())
        return "globe";
    if (auto style = textStyle())
        return tavren::symbolName(*style);
    return "text.cursor";
}

std::optional<std::string> ShortcutAction::hudStatusText() const {
    if (const auto* language = targetLanguage())
        return L10n::formattedString("hud.action.translate",
                                     {language->localizedName(currentLocaleIdentifier())});
    if (auto style = textStyle())
        return L10n::formattedString("hud.action.style", {compactTitle(*style)});
    return std::nullopt;
}

AnalyticsProperties ShortcutAction::analyticsProperties() const {
    AnalyticsProperties properties;
    properties["action"] = std::string(rawValue(kind()));
    if (const auto* language = targetLanguage())
        properties["target_language"] = language->code();
    if (auto style = textStyle())
        properties["style"] = std::string(rawValue(*style));
    return properties;
}

std::string_view rawValue(ShortcutAction::Kind kind) {
    return kKindTable.raw(kind);
}

std::optional<ShortcutAction::Kind> shortcutActionKindFromRaw(std::string_view raw) {
    return kKindTable.byRaw(raw);
}

void to_json(nlohmann::json& json, const ShortcutAction& action) {
    json = nlohmann::json::object();
    json["kind"] = rawValue(action.kind());
    if (const auto* language = action.targetLanguage())
        json["targetLanguage"] = language->code();
    if (auto style = action.textStyle())
        json["style"] = rawValue(*style);
}

void from_json(const nlohmann::json& json, ShortcutAction& action) {
    json_decode::requireObject(json, "ShortcutAction");
    const auto* kindValue = json_decode::member(json, "kind");
    if (!kindValue) {
        action = ShortcutAction::dictate();
        return;
    }
    auto kind = shortcutActionKindFromRaw(json_decode::string(*kindValue, "kind"));
    if (!kind)
        throw JsonDecodingError("unknown ShortcutAction kind");
    switch (*kind) {
    case ShortcutAction::Kind::dictate:
        action = ShortcutAction::dictate();
        return;
    case ShortcutAction::Kind::translate: {
        const auto* language = json_decode::member(json, "targetLanguage");
        action = ShortcutAction::translate(language ? language->get<TranslationLanguage>()
                                                    : TranslationLanguage::english());
        return;
    }
    case ShortcutAction::Kind::style: {
        const auto* style = json_decode::member(json, "style");
        action = ShortcutAction::style(style ? style->get<TextStyle>() : TextStyle::cleanReadable);
        return;
    }
    }
}

} // namespace tavren

std::size_t
std::hash<tavren::ShortcutAction>::operator()(const tavren::ShortcutAction& action) const noexcept {
    std::size_t seed = static_cast<std::size_t>(action.kind());
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    if (const auto* language = action.targetLanguage())
        mix(std::hash<std::string>{}(language->code()));
    if (auto style = action.textStyle())
        mix(std::hash<std::string_view>{}(tavren::rawValue(*style)));
    return seed;
}
