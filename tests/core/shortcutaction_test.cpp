#include "core/shortcutaction.h"

#include "core/jsoncoding.h"
#include "core/l10ntable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

using namespace tavren;
using nlohmann::json;

namespace {

TEST(ShortcutAction, Decoding) {
    struct Case {
        const char* text;
        ShortcutAction expected;
    } cases[] = {
        {R"({})", ShortcutAction::dictate()},
        {R"({"kind":null})", ShortcutAction::dictate()},
        {R"({"kind":"dictate","style":"nonsense","targetLanguage":5})", ShortcutAction::dictate()},
        {R"({"kind":"translate"})", ShortcutAction::translate(TranslationLanguage("en"))},
        {R"({"kind":"translate","targetLanguage":null})",
         ShortcutAction::translate(TranslationLanguage("en"))},
        {R"({"kind":"translate","targetLanguage":"german"})",
         ShortcutAction::translate(TranslationLanguage("de"))},
        {R"({"kind":"translate","targetLanguage":"zh-hans"})",
         ShortcutAction::translate(TranslationLanguage("zh-Hans"))},
        {R"({"kind":"style"})", ShortcutAction::style(TextStyle::cleanReadable)},
        {R"({"kind":"style","style":"pirate"})", ShortcutAction::style(TextStyle::pirate)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::parse(c.text).get<ShortcutAction>(), c.expected) << c.text;
    EXPECT_EQ(ShortcutAction::translate(TranslationLanguage("zh-hans")).targetLanguage()->code(),
              "zh-Hans");
}

TEST(ShortcutAction, MalformedJsonIsAnError) {
    const char* cases[] = {
        R"({"kind":"Translate"})",
        R"({"kind":"rewrite"})",
        R"({"kind":1})",
        R"({"kind":"style","style":"Pirate"})",
        R"({"kind":"style","style":3})",
        R"({"kind":"translate","targetLanguage":{"code":"de"}})",
        R"("dictate")",
    };
    for (const char* text : cases)
        EXPECT_THROW(json::parse(text).get<ShortcutAction>(), JsonDecodingError) << text;
}

TEST(ShortcutAction, EncodingWritesOnlyTheKeysOfTheKind) {
    EXPECT_EQ(json(json::parse(R"({"kind":"dictate","style":"email"})").get<ShortcutAction>()),
              json::parse(R"({"kind":"dictate"})"));
    EXPECT_EQ(json(ShortcutAction::translate(TranslationLanguage("norwegian"))),
              json::parse(R"({"kind":"translate","targetLanguage":"no"})"));
    EXPECT_EQ(json(ShortcutAction::style(TextStyle::genZ)),
              json::parse(R"({"kind":"style","style":"genZ"})"));
}

TEST(ShortcutAction, EqualityAndHashing) {
    const ShortcutAction actions[] = {
        ShortcutAction::dictate(),
        ShortcutAction::translate(TranslationLanguage("de")),
        ShortcutAction::translate(TranslationLanguage("fr")),
        ShortcutAction::style(TextStyle::pirate),
        ShortcutAction::style(TextStyle::caveman),
    };
    std::unordered_set<ShortcutAction> set(std::begin(actions), std::end(actions));
    EXPECT_EQ(set.size(), 5u);
    for (std::size_t i = 0; i < std::size(actions); ++i)
        for (std::size_t j = 0; j < std::size(actions); ++j)
            EXPECT_EQ(actions[i] == actions[j], i == j);
    EXPECT_EQ(ShortcutAction::translate(TranslationLanguage("GERMAN")),
              ShortcutAction::translate(TranslationLanguage("de")));
}

TEST(ShortcutAction, TextsAndImages) {
    EnglishTable table;
    EXPECT_EQ(ShortcutAction::dictate().title(), "Dictate");
    EXPECT_EQ(ShortcutAction::translate(TranslationLanguage("de")).title(), "Translate to German");
    EXPECT_EQ(ShortcutAction::style(TextStyle::email).title(), "Rewrite as E-mail");
    EXPECT_EQ(ShortcutAction::style(TextStyle::email).menuTitle(), "Rewrite as E-mail");
    EXPECT_FALSE(ShortcutAction::dictate().hudStatusText());
    EXPECT_EQ(ShortcutAction::style(TextStyle::email).hudStatusText(),
              L10n::formattedString("hud.action.style",
                                    {L10n::localizedString("textStyle.email.compactTitle")}));
    EXPECT_EQ(ShortcutAction::translate(TranslationLanguage("de")).hudStatusText(),
              "Translating to German…");

    EXPECT_EQ(ShortcutAction::dictate().symbolName(), "text.cursor");
    EXPECT_EQ(ShortcutAction::translate(TranslationLanguage::english()).symbolName(), "globe");
    EXPECT_EQ(ShortcutAction::style(TextStyle::genZ).symbolName(), "bubble.left.and.bubble.right");
}

TEST(ShortcutAction, AnalyticsProperties) {
    EXPECT_EQ(ShortcutAction::dictate().analyticsProperties(),
              (AnalyticsProperties{{"action", std::string("dictate")}}));
    EXPECT_EQ(ShortcutAction::translate(TranslationLanguage("pt-BR")).analyticsProperties(),
              (AnalyticsProperties{{"action", std::string("translate")},
                                   {"target_language", std::string("pt-BR")}}));
    EXPECT_EQ(ShortcutAction::style(TextStyle::keyPoints).analyticsProperties(),
              (AnalyticsProperties{{"action", std::string("style")},
                                   {"style", std::string("keyPoints")}}));
}

TEST(TextStyle, RawValuesImagesAndTexts) {
    EnglishTable table;
    const auto& styles = allTextStyles();
    ASSERT_EQ(styles.size(), 15u);
    EXPECT_EQ(styles.front(), TextStyle::cleanReadable);
    EXPECT_EQ(styles.back(), TextStyle::corporateBullshit);
    for (auto style : styles) {
        EXPECT_EQ(textStyleFromRaw(rawValue(style)), style);
        EXPECT_FALSE(symbolName(style).empty());
        // Every run-time key has an English text.
        for (const auto& key : {titleKey(style), compactTitleKey(style), subtitleKey(style)})
            EXPECT_NE(L10n::localizedString(key), key);
    }
    EXPECT_EQ(titleKey(TextStyle::aiPrompt), "textStyle.aiPrompt.title");
    EXPECT_EQ(symbolName(TextStyle::corporateBullshit), "chart.line.uptrend.xyaxis");
    EXPECT_FALSE(textStyleFromRaw("Pirate"));
    EXPECT_FALSE(textStyleFromRaw(""));
}

} // namespace
