#pragma once

#include "core/analyticsproperties.h"
#include "core/textstyle.h"
#include "core/translationlanguage.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace tavren {

// What a shortcut configuration does with the dictated (or selected) text: insert it as
// dictated, translate it into a language, or rewrite it in a style.
class ShortcutAction {
public:
    // The discriminator of the JSON form; raw values are the case names.
    enum class Kind { dictate, translate, style };

    ShortcutAction() = default; // dictate
    static ShortcutAction dictate() { return ShortcutAction(); }
    static ShortcutAction translate(TranslationLanguage language) {
        return ShortcutAction(Payload(std::move(language)));
    }
    static ShortcutAction style(TextStyle style) { return ShortcutAction(Payload(style)); }

    Kind kind() const;
    // The target language of a translate action, else nothing.
    const TranslationLanguage* targetLanguage() const;
    // The style of a style action, else nothing.
    std::optional<TextStyle> textStyle() const;

    // Localised in the current interface language.
    std::string title() const;
    std::string menuTitle() const { return title(); }
    std::string_view symbolName() const;
    // The HUD line of a text action; nothing for dictate.
    std::optional<std::string> hudStatusText() const;

    // "action", and "target_language" or "style".
    AnalyticsProperties analyticsProperties() const;

    bool operator==(const ShortcutAction&) const = default;

private:
    using Payload = std::variant<std::monostate, TranslationLanguage, TextStyle>;
    explicit ShortcutAction(Payload payload) : m_payload(std::move(payload)) {}
    Payload m_payload;
};

std::string_view rawValue(ShortcutAction::Kind kind);
std::optional<ShortcutAction::Kind> shortcutActionKindFromRaw(std::string_view raw);

// JSON form: {"kind": "dictate"}, {"kind": "translate", "targetLanguage": code},
// {"kind": "style", "style": raw}. Reading: no "kind" (or null) is dictate; a translate without a
// language is English, a style without a style is cleanReadable; an unknown kind or style, or a
// value of the wrong JSON type, throws JsonDecodingError.
void to_json(nlohmann::json& json, const ShortcutAction& action);
void from_json(const nlohmann::json& json, ShortcutAction& action);

} // namespace tavren

template <> struct std::hash<tavren::ShortcutAction> {
    std::size_t operator()(const tavren::ShortcutAction& action) const noexcept;
};
