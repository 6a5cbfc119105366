#include "engine/desktop/dictationspacing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tavren;

namespace {

struct SpacingCase {
    std::optional<std::string> before; // as read; nothing when unreadable
    const char* text;
    bool space;
    bool inTerminal = false;
};

TEST(DictationSpacingTest, ASpaceOnlyWhereTheTextWouldRunIntoAWord) {
    const SpacingCase cases[] = {
        // Unreadable, or nothing before: nothing changes.
        {std::nullopt, "hello", false},
        {"", "hello", false},
        // After a word or closing punctuation: a space.
        {"ld", "hello", true},
        {"d.", "Next", true},
        {"!,", "and", true},
        {"e)", "then", true},
        {"ü", "über", true},
        {"9", "items", true},
        // After white space of any kind: none.
        {"d ", "hello", false},
        {"d\n", "hello", false},
        {"d\t", "hello", false},
        {"\u00a0", "hello", false},
        // After an opening bracket, quote or inverted mark: none.
        {" (", "aside", false},
        {"x[", "i", false},
        {" «", "bonjour", false},
        {" „", "Hallo", false},
        {" “", "quoted", false},
        {" ¿", "qué", false},
        // A straight quote opens after a space or at the start, and closes after a word.
        {" \"", "quoted", false},
        {"\"", "quoted", false},
        {"(\"", "quoted", false},
        {"d\"", "then", true},
        {"s'", "own", true},
        {" '", "own", false},
        // A text that starts with white space or closing punctuation joins as it is.
        {"rd", ", and", false},
        {"rd", ".", false},
        {"rd", " already spaced", false},
        {"rd", "", false},
        // Scripts written without spaces.
        {"日本", "語", false},
        {"です", "ね", false},
        {"ok", "日本", false},
        {"。", "次", false},
        // A terminal ends each line of its accessible text with a line break (Konsole): the
        // line before the caret decides.
        {"d\n", "hello", true, true},
        {"d\r\n", "hello", true, true},
        {"\r\n", "hello", false, true},
        {"d.\n", "Next", true, true},
        {" \n", "hello", false, true},
        {"\n\n", "hello", false, true},
        {"\n", "hello", false, true},
        {"ld", "hello", true, true},
        {"d ", "hello", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(needsLeadingSpace(c.before, c.text, c.inTerminal), c.space)
            << "before=" << (c.before ? "\"" + *c.before + "\"" : "unreadable") << " text=\""
            << c.text << "\"" << (c.inTerminal ? " in a terminal" : "");
    }
}

struct TrailingCase {
    const char* text;
    std::optional<std::string> after; // as read; nothing when unreadable
    bool space;
};

TEST(DictationSpacingTest, ASpaceAfterOnlyWhereTheWordAfterWouldRunIntoTheText) {
    const TrailingCase cases[] = {
        // Unreadable, or nothing after: nothing changes.
        {"hello", std::nullopt, false},
        {"hello", "", false},
        // Before a word, a number or an opening mark: a space.
        {"Dakagi", "gi", true},
        {"Dakagi.", "gi", true},
        {"and", "9 ", true},
        {"see", "(a", true},
        {"über", "Üb", true},
        {"see", "«b", true},
        // Before white space or closing punctuation: none.
        {"hello", " w", false},
        {"hello", "\n", false},
        {"hello", ".", false},
        {"hello", ", ", false},
        {"aside", ")", false},
        {"quoted", "»", false},
        {"quoted", "\u201d", false},
        // A straight quote after the insertion point opens only when a word follows it.
        {"say", "\"h", true},
        {"quoted", "\"", false},
        {"quoted", "\" ", false},
        {"quoted", "\".", false},
        // A text ending in white space or an opening mark, or in a quote that opens, joins.
        {"spaced ", "wo", false},
        {"(", "wo", false},
        {"\"", "wo", false},
        {"say \"", "wo", false},
        {"said \"so\"", "an", true},
        {"", "wo", false},
        // Scripts written without spaces.
        {"日本", "語で", false},
        {"ok", "日本", false},
        {"です", "ok", false},
        {"。", "次", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(needsTrailingSpace(c.text, c.after), c.space)
            << "text=\"" << c.text
            << "\" after=" << (c.after ? "\"" + *c.after + "\"" : "unreadable");
    }
}

} // namespace
