#include "core/analyticsevent.h"

#include <gtest/gtest.h>

#include "support/numericlocale.h"

#include <QUrl>
#include <QUuid>

using namespace tavren;

namespace {

TEST(AnalyticsEvent, SanitisesEachValueByItsKind) {
    const std::optional<std::string> absent;
    const std::optional<std::int64_t> presentCount = 7;
    const QUuid uuid("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}");
    struct Case {
        const char* label;
        AnalyticsInput input;
        std::optional<AnalyticsValue> expected;
    };
    const Case cases[] = {
        {"text", std::string("dictate"), AnalyticsValue(std::string("dictate"))},
        {"empty text is dropped", std::string(), std::nullopt},
        {"empty literal is dropped", "", std::nullopt},
        {"Boolean", true, AnalyticsValue(true)},
        {"64-bit integer", std::int64_t{-5}, AnalyticsValue(std::int64_t{-5})},
        {"int counts as the platform integer", 42, AnalyticsValue(std::int64_t{42})},
        {"double", 0.25, AnalyticsValue(0.25)},
        {"float widened", 1.5f, AnalyticsValue(1.5)},
        {"UUID as its canonical string", uuid,
         AnalyticsValue(std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"))},
        {"URL as its text", QUrl("https://example.com/a?b=c"),
         AnalyticsValue(std::string("https://example.com/a?b=c"))},
        {"absent optional dropped", absent, std::nullopt},
        {"present optional unwrapped", presentCount, AnalyticsValue(std::int64_t{7})},
        {"16-bit integer as decimal text", std::int16_t{-300}, AnalyticsValue(std::string("-300"))},
        {"unsigned 64-bit as decimal text", std::uint64_t{0x100000},
         AnalyticsValue(std::string("1048576"))},
        {"other values by description", AnalyticsInput::description("Optional(3)"),
         AnalyticsValue(std::string("Optional(3)"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.input.sanitized(), c.expected);
    }
}

TEST(AnalyticsEvent, KeepsOnlySanitisedProperties) {
    const AnalyticsEvent event(
        "history_page_loaded",
        {{"reset", true}, {"reason", ""}, {"offset", 25}, {"source", "scroll"}});
    EXPECT_EQ(event.name, "history_page_loaded");
    EXPECT_EQ(event.properties, (AnalyticsProperties{{"reset", true},
                                                     {"offset", std::int64_t{25}},
                                                     {"source", std::string("scroll")}}));
    EXPECT_TRUE(AnalyticsEvent("app_launched").properties.empty());

    AnalyticsEvent merged("x", {{"a", 1}});
    merged.merge({{"a", std::int64_t{2}}, {"empty", std::string()}, {"b", false}});
    EXPECT_EQ(merged.properties, (AnalyticsProperties{{"a", std::int64_t{2}}, {"b", false}}));
}

TEST(AnalyticsEvent, DebugDescription) {
    EXPECT_EQ(debugDescription({}), "[:]");
    EXPECT_EQ(debugDescription({{"b", true},
                                {"a", std::string("say \"hi\"")},
                                {"n", std::int64_t{3}},
                                {"d", 1.0},
                                {"e", 0.1}}),
              "[\"a\": \"say \\\"hi\\\"\", \"b\": true, \"d\": 1.0, \"e\": 0.1, \"n\": 3]");
}

TEST(AnalyticsEvent, DebugDescriptionWritesDecimalsWithAPointWhateverTheLocale) {
    test::CommaDecimalLocale german;
    if (!german.active())
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    EXPECT_EQ(debugDescription({{"d", 1.0}, {"e", 0.1}, {"f", 1.5}, {"g", 1e30}}),
              "[\"d\": 1.0, \"e\": 0.1, \"f\": 1.5, \"g\": 1e+30]");
}

} // namespace
