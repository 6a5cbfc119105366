#include "core/l10n.h"

#include "core/paths.h"

#include <QDate>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

using namespace tavren;
namespace fs = std::filesystem;

namespace {

class L10nFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(dir.path().toStdString());
        write(
            "en",
            R"({"greeting": "Hello", "only.english": "English only", "count.format": "%1 of %2"})");
        write("de", R"({"greeting": "Hallo", "count.format": "%1 von %2"})");
        write("fr", R"({"greeting": "Bonjour"})");
        L10n::setTableDirectory(root);
    }
    void TearDown() override {
        L10n::setLanguage(AppLanguage::system);
        L10n::setPreferredLanguagesProvider(nullptr);
        L10n::setSystemFormatLocaleProvider(nullptr);
        L10n::setTableDirectory({});
    }
    void write(const std::string& locale, const std::string& json) {
        std::ofstream(root / (locale + ".json")) << json;
    }
    QTemporaryDir dir;
    fs::path root;
};

std::set<std::string> placeholders(const std::string& text) {
    std::set<std::string> found;
    static const std::regex re("%([0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        found.insert((*it)[1]);
    return found;
}

} // namespace

TEST_F(L10nFixture, FallsBackFromTheChosenLanguageToEnglishToTheKey) {
    struct Case {
        AppLanguage language;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {AppLanguage::german, "greeting", "Hallo"},
        {AppLanguage::german, "only.english", "English only"},
        {AppLanguage::german, "missing.everywhere", "missing.everywhere"},
        {AppLanguage::english, "missing.everywhere", "missing.everywhere"},
        {AppLanguage::japanese, "greeting", "Hello"}, // no Japanese table at all
    };
    for (const auto& c : cases) {
        L10n::setLanguage(c.language);
        EXPECT_EQ(L10n::localizedString(c.key), c.expected) << rawValue(c.language) << " " << c.key;
    }
}

TEST_F(L10nFixture, LanguageChangesBumpTheRevisionOnlyWhenTheyChangeSomething) {
    L10n::setLanguage(AppLanguage::english);
    const auto before = L10n::revision();
    L10n::setLanguage(AppLanguage::english);
    EXPECT_EQ(L10n::revision(), before);
    L10n::setLanguage(AppLanguage::french);
    EXPECT_EQ(L10n::revision(), before + 1);
    EXPECT_EQ(L10n::localizedString("greeting"), "Bonjour");
}

TEST_F(L10nFixture, SystemLanguageFollowsThePreferredList) {
    struct Case {
        std::vector<std::string> preferred;
        const char* expected;
    };
    const Case cases[] = {
        {{"ko-KR", "fr-FR"}, "fr"},  {{"ko"}, "en"},           {{}, "en"},
        {{"zh-Hant-TW"}, "zh-Hant"}, {{"zh-Hans"}, "zh-Hans"}, {{"zh"}, "zh-Hans"},
        {{"pt-BR"}, "pt"},           {{"pt_BR.UTF-8"}, "pt"},  {{"C", "de_DE.UTF-8"}, "de"},
        {{"en-GB", "de"}, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::resolveSystemLanguage(c.preferred), c.expected);

    L10n::setPreferredLanguagesProvider([] { return std::vector<std::string>{"de-AT"}; });
    L10n::setLanguage(AppLanguage::system);
    EXPECT_EQ(localeIdentifier(AppLanguage::system), "de");
    EXPECT_EQ(L10n::localizedString("greeting"), "Hallo");
}

// Dates follow the system's regional form only when the system speaks the interface language.
TEST_F(L10nFixture, DatesFollowTheSystemLocaleWhenItSpeaksTheInterfaceLanguage) {
    struct Case {
        AppLanguage language;
        const char* systemLocale;
        const char* expectedLocale;
        const char* expectedDate; // 15 December 2026, short form
    };
    const Case cases[] = {
        {AppLanguage::english, "en_GB.UTF-8", "en_GB", "15/12/2026"},
        {AppLanguage::english, "en_AU.UTF-8", "en_AU", "15/12/26"},
        {AppLanguage::english, "en_IN", "en_IN", "15/12/26"},
        {AppLanguage::english, "en_US.UTF-8", "en_US", "12/15/26"},
        {AppLanguage::german, "de_DE.UTF-8@euro", "de_DE", "15.12.26"},
        {AppLanguage::portuguese, "pt_PT.UTF-8", "pt_PT", "15/12/26"},
        {AppLanguage::chineseTraditional, "zh_TW.UTF-8", "zh_TW", "2026/12/15"},
        // Another language than the interface's: the interface language's own form.
        {AppLanguage::english, "de_DE.UTF-8", "en", "12/15/26"},
        {AppLanguage::german, "en_GB.UTF-8", "de", "15.12.26"},
        {AppLanguage::chineseSimplified, "zh_TW.UTF-8", "zh-Hans", "2026/12/15"},
        {AppLanguage::english, "C.UTF-8", "en", "12/15/26"},
        {AppLanguage::english, "", "en", "12/15/26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.language)) + " under " + c.systemLocale);
        const std::string system = c.systemLocale;
        L10n::setSystemFormatLocaleProvider([system] { return system; });
        const std::string locale = formatLocaleIdentifier(c.language);
        EXPECT_EQ(locale, c.expectedLocale);
        EXPECT_EQ(QLocale(QString::fromStdString(locale))
                      .toString(QDate(2026, 12, 15), QLocale::ShortFormat)
                      .toStdString(),
                  c.expectedDate);
    }
    // "System language" resolves to the system's language, and so to its regional form.
    L10n::setPreferredLanguagesProvider([] { return std::vector<std::string>{"en_GB.UTF-8"}; });
    L10n::setSystemFormatLocaleProvider([] { return std::string("en_GB.UTF-8"); });
    EXPECT_EQ(formatLocaleIdentifier(AppLanguage::system), "en_GB");
}

TEST(L10nFormat, FillsPlaceholdersInOnePass) {
    struct Case {
        const char* format;
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {"%1 of %2", {"3", "5"}, "3 of 5"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"%1", {"%2"}, "%2"}, // an argument is never substituted again
        {"%1 and %2", {"%2", "x"}, "%2 and x"},
        {"100%% sure, %1", {"yes"}, "100% sure, yes"},
        {"missing %3", {"a"}, "missing %3"}, // no such argument: left as written
        {"trailing %", {}, "trailing %"},
        {"%10th", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, "jth"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::formatPlaceholders(c.format, c.args), c.expected) << c.format;
}

TEST_F(L10nFixture, FormattedStringUsesTheLocalisedFormat) {
    L10n::setLanguage(AppLanguage::german);
    EXPECT_EQ(L10n::formattedString("count.format", {"1", "2"}), "1 von 2");
}

TEST(AppLanguageTable, RawValuesRoundTripAndNamesAreNative) {
    for (auto language : allAppLanguages())
        EXPECT_EQ(appLanguageFromRaw(rawValue(language)), language);
    EXPECT_FALSE(appLanguageFromRaw("klingon"));
    EXPECT_EQ(title(AppLanguage::german), "Deutsch");
    EXPECT_EQ(localeIdentifier(AppLanguage::chineseTraditional), "zh-Hant");
}

// Every key the code looks up by literal must have an English text, and a translation must use
// the same placeholders as the English text.
TEST(L10nTables, EveryKeyUsedInTheCodeHasAnEnglishText) {
    const char* sourceDir = std::getenv("TAVREN_SOURCE_DIR");
    ASSERT_NE(sourceDir, nullptr);
    const fs::path root(sourceDir);
    L10n::setTableDirectory(root / "resources" / "l10n");
    const auto english = L10n::table("en");
    ASSERT_TRUE(english.is_object());

    static const std::regex use(
        R"((localizedString|formattedString|l10nKey|LocalizedText::key)\(\s*"([^"]+)\")");
    std::vector<std::string> missing;
    for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h")
            continue;
        auto text = readWholeFile(entry.path());
        ASSERT_TRUE(text.ok());
        for (auto it = std::sregex_iterator(text->begin(), text->end(), use);
             it != std::sregex_iterator(); ++it) {
            const std::string key = (*it)[2];
            if (key.back() == '.') // prefix of a key built at run time
                continue;
            if (!english.contains(key))
                missing.push_back(entry.path().filename().string() + ": " + key);
        }
    }
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string all;
        for (const auto& m : missing)
            all += m + "\n";
        return all;
    }();
    L10n::setTableDirectory({});
}

TEST(L10nTables, TranslationsUseTheSamePlaceholdersAsEnglish) {
    const char* sourceDir = std::getenv("TAVREN_SOURCE_DIR");
    ASSERT_NE(sourceDir, nullptr);
    const fs::path dir = fs::path(sourceDir) / "resources" / "l10n";
    L10n::setTableDirectory(dir);
    const auto english = L10n::table("en");
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto locale = entry.path().stem().string();
        if (entry.path().extension() != ".json" || locale == "en")
            continue;
        const auto table = L10n::table(locale);
        ASSERT_TRUE(table.is_object() && !table.empty()) << locale << " is not a readable table";
        for (const auto& [key, value] : table.items()) {
            ASSERT_TRUE(value.is_string()) << locale << ": " << key;
            if (!english.contains(key)) {
                ADD_FAILURE() << locale << " has a key English lacks: " << key;
                continue;
            }
            EXPECT_EQ(placeholders(value.get<std::string>()),
                      placeholders(english[key].get<std::string>()))
                << locale << ": " << key;
        }
    }
    L10n::setTableDirectory({});
}
