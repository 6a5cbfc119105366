#include "core/translationlanguage.h"

#include "core/jsoncoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using namespace tavren;
using nlohmann::json;

namespace {

TEST(TranslationLanguage, Normalisation) {
    struct Case {
        const char* input;
        const char* code;
    } cases[] = {
        {"  EN \n", "en"},        {"English", "en"},
        {"german", "de"},         {"GERMAN", "de"},
        {"zh-hant", "zh-Hant"},   {"PT-br", "pt-BR"},
        {"ES-419", "es-419"},     {"pt_BR", "pt_BR"}, // no rewriting beyond the tables
        {"en-XX", "en-XX"},       // an unknown region is not reduced to its base
        {" Klingon ", "Klingon"}, // unknown words stay, trimmed, case kept
        {"norwegian", "no"},      {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslationLanguage(c.input).code(), c.code) << c.input;
    EXPECT_EQ(TranslationLanguage("german"), TranslationLanguage("de"));
    EXPECT_NE(TranslationLanguage("Klingon"), TranslationLanguage("klingon"));
}

TEST(TranslationLanguage, AllCases) {
    const auto& all = TranslationLanguage::allCases();
    ASSERT_EQ(all.size(), 197u);
    EXPECT_EQ(all.front().code(), "aa");
    EXPECT_EQ(all.back().code(), "zu");
    std::set<std::string> codes;
    std::size_t variants = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(codes.insert(all[i].code()).second) << all[i].code();
        EXPECT_EQ(TranslationLanguage(all[i].code()), all[i]); // already normalised
        variants += all[i].code().size() > 2;
        if (all[i].code() == "es") {
            EXPECT_EQ(all[i + 1].code(), "es-419");
        }
        if (all[i].code() == "zh") {
            EXPECT_EQ(all[i + 1].code(), "zh-Hans");
            EXPECT_EQ(all[i + 2].code(), "zh-Hant");
        }
    }
    EXPECT_EQ(variants, 13u);
    EXPECT_EQ(TranslationLanguage::english().code(), "en");
}

TEST(TranslationLanguage, Json) {
    EXPECT_EQ(json::parse(R"(" German ")").get<TranslationLanguage>().code(), "de");
    EXPECT_EQ(json(json::parse(R"("norwegian")").get<TranslationLanguage>()), json("no"));
    for (const char* text : {R"({"code":"de"})", "5", "null", "[\"de\"]"})
        EXPECT_THROW(json::parse(text).get<TranslationLanguage>(), JsonDecodingError) << text;
}

TEST(TranslationLanguage, DisplayNames) {
    struct Case {
        const char* code;
        const char* locale;
        const char* name;
    } cases[] = {
        {"de", "en", "German"},
        {"de", "de", "Deutsch"},
        {"es-419", "en", "Spanish (Latin America)"},
        {"zh-Hans", "en", "Chinese (Simplified)"},
        {"pt-BR", "zh-Hans", "葡萄牙语（巴西）"},
        {"Klingon", "en", "Klingon"}, // nobody knows it: the code itself
        {"qq", "en", "qq"},
        // A locale without data names nothing: the built-in variant names, else the code.
        {"es-419", "xx", "Spanish (Latin America)"},
        {"de", "xx", "de"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslationLanguage(c.code).localizedName(c.locale), c.name)
            << c.code << " in " << c.locale;
    // Every supported code has a non-empty English name.
    for (const auto& language : TranslationLanguage::allCases())
        EXPECT_FALSE(language.localizedName("en").empty()) << language.code();
}

} // namespace
