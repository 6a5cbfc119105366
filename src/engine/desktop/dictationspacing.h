#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// How many characters before the insertion point the decision looks at.
inline constexpr int kSpacingContextCharacters = 2;

// Whether a dictated text needs a space in front so that it does not run into the word before
// the insertion point. `before` holds the characters just before that point as read (up to two,
// empty at the start of the text); nothing when they could not be read, and then nothing is
// added. No space goes after white space, an opening bracket or quote, or an inverted question
// or exclamation mark, nor between characters of scripts written without spaces (Chinese,
// Japanese), nor in front of a text that starts with white space or closing punctuation.
// `inTerminal`: `before` was read from a terminal, whose accessible text ends each line with a
// line break (Konsole's "hello world\n" for a line that shows "hello world"): a line break at
// its end is none the user typed, and the text before the caret on its own line decides.
bool needsLeadingSpace(const std::optional<std::string>& before, std::string_view text,
                       bool inTerminal = false);

// Whether a dictated text needs a space after it so that the word after the insertion point
// does not run into it. `after` holds the characters just after that point as read (up to two,
// empty at the end of the text); nothing when they could not be read, and then nothing is
// added. A space goes in only when the character after starts a word: none before white space
// or closing punctuation, none after a text that ends with white space or an opening mark, and
// none between characters of scripts written without spaces.
bool needsTrailingSpace(std::string_view text, const std::optional<std::string>& after);

// The last `count` code points of a UTF-8 text.
std::string lastCodePoints(std::string_view text, int count);

} // namespace tavren
