#include "core/settingsenums.h"

#include "core/jsoncoding.h"
#include "core/l10ntable.h"
#include "core/textstyle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <set>

using namespace tavren;
using nlohmann::json;

namespace {

template <typename E> class EnumTableTest : public ::testing::Test {
protected:
    EnglishTable english;
};

using TabledEnums = ::testing::Types<DictationTriggerMode, DictationModelKind, AppAppearance,
                                     SoundEffectChoice, TextActionProvider, TextStyle>;
TYPED_TEST_SUITE(EnumTableTest, TabledEnums);

// A row with a repeated or mistyped raw value would read a stored value back as another case.
TYPED_TEST(EnumTableTest, EveryCaseRoundTripsThroughItsRawValueAndJson) {
    const auto& table = enumTable(TypeParam{});
    std::set<std::string_view> raws;
    std::set<TypeParam> values;
    for (const auto& row : table.rows()) {
        SCOPED_TRACE(std::string(row.raw));
        EXPECT_TRUE(raws.insert(row.raw).second);
        EXPECT_TRUE(values.insert(row.value).second);
        EXPECT_EQ(table.byRaw(row.raw), row.value);
        EXPECT_EQ(rawValue(row.value), row.raw);
        const json stored = row.value;
        EXPECT_EQ(stored, json(std::string(row.raw)));
        EXPECT_EQ(stored.template get<TypeParam>(), row.value);
    }
    EXPECT_EQ(table.byRaw(""), std::nullopt);
    EXPECT_THROW(json("no such case").get<TypeParam>(), JsonDecodingError);
    EXPECT_THROW(json(0).get<TypeParam>(), JsonDecodingError);
}

TYPED_TEST(EnumTableTest, EveryCaseHasATranslatedTitle) {
    for (const auto& row : enumTable(TypeParam{}).rows()) {
        ASSERT_FALSE(row.titleKey.empty()) << row.raw;
        EXPECT_EQ(titleKey(row.value), row.titleKey);
        EXPECT_NE(title(row.value), row.titleKey) << "no English text for " << row.titleKey;
    }
}

TEST(EnumTable, AValueOutsideTheTableAnswersWithTheFirstRow) {
    const auto stray = static_cast<AppAppearance>(99);
    EXPECT_EQ(rawValue(stray), rawValue(allAppAppearances().front()));
}

TEST(EnumTable, EverySoundNamesAShippedFileOfItsOwn) {
    const char* source = std::getenv("TAVREN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::set<std::string_view> files;
    for (const auto& row : enumTable(SoundEffectChoice{}).rows()) {
        const std::string_view file = soundFileName(row.value);
        EXPECT_TRUE(files.insert(file).second) << row.raw;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(source) / "resources" / "Sounds" /
                                            (std::string(file) + ".wav")))
            << file;
    }
}

TEST(EnumTable, LanguagesHaveTheirOwnNamesAndLocales) {
    EnglishTable english;
    std::set<std::string> titles;
    std::set<std::string> locales;
    for (AppLanguage language : allAppLanguages()) {
        EXPECT_TRUE(titles.insert(title(language)).second) << rawValue(language);
        if (language != AppLanguage::system) {
            EXPECT_TRUE(locales.insert(localeIdentifier(language)).second) << rawValue(language);
        }
    }
    EXPECT_EQ(title(AppLanguage::system), L10n::localizedString("language.system"));
    EXPECT_NE(title(AppLanguage::system), "language.system");
}

} // namespace
