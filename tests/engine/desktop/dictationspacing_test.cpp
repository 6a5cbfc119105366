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
        // A terminal whose caret starts a new line after text (a here-document, `cat`, a VTE
        // terminal's text read up to its caret): the line break is the user's.
        {"o\n", "hello", false},
        {"d\r\n", "hello", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(needsLeadingSpace(c.before, c.text), c.space)
            << "before=" << (c.before ? "\"" + *c.before + "\"" : "unreadable") << " text=\""
            << c.text << "\"";
    }
}

// Konsole's text read up to its caret ends with the caret's own cell, as measured on Konsole
// 22.12: a line break where the caret stands past its line's text. The cell goes, and a line
// break left before it is one the caret's line starts after. A caret amid text (or a reading of
// another place, once Konsole has scrolled) cannot tell.
TEST(DictationSpacingTest, KonsolesCaretCellIsNoTextBeforeTheCaret) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        std::optional<std::string> textBefore;
        bool space; // for "hello"
    };
    const Case cases[] = {
        {"at the end of a line's text", "lo\n", "\n", "lo", true},
        {"after a prompt", "# \n", "\n", "# ", false},
        {"after a continuation prompt", "> \n", "\n", "> ", false},
        {"at the start of a new line after text (cat, a here-document)", "\n\n", "\n", "\n", false},
        {"on the first cell after one character", "o\n", "\n", "o", true},
        {"the caret amid text", "hel", "llo", std::nullopt, false},
        {"another place read once scrolled", "7\n1", "18\n", std::nullopt, false},
        {"at the start of the text", "", "\n", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto textBefore = konsoleTextBeforeCaret(c.before, c.after);
        EXPECT_EQ(textBefore, c.textBefore);
        EXPECT_EQ(needsLeadingSpace(textBefore, "hello"), c.space);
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
