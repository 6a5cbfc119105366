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
// added. No space goes after white space (a line break included: the caret starts a line), an
// opening bracket or quote, or an inverted question or exclamation mark, nor between characters
// of scripts written without spaces (Chinese, Japanese), nor in front of a text that starts with
// white space or closing punctuation.
bool needsLeadingSpace(const std::optional<std::string>& before, std::string_view text);

// What stands before Konsole's caret, from what its accessible text gave for the characters
// before and after it. Konsole's text for a range of its screen includes the cell at the range's
// end, so the text read up to the caret ends with the caret's own cell: a line break where the
// caret stands past its line's text (a line that shows "hello" reads "lo\n" up to a caret after
// it, and an empty line below it "\n\n"). That cell is dropped, and what is left ends with a
// line break only where the caret starts a line. Nothing where the caret's cell holds a
// character: once Konsole has scrolled, its caret counts from the screen's top and its text from
// the scrollback's, and a caret amid text is as likely to read another line as its own.
std::optional<std::string> konsoleTextBeforeCaret(std::string_view before, std::string_view after);

// Whether a dictated text needs a space after it so that the word after the insertion point
// does not run into it. `after` holds the characters just after that point as read (up to two,
// empty at the end of the text); nothing when they could not be read, and then nothing is
// added. A space goes in only when the character after starts a word: none before white space
// or closing punctuation, none after a text that ends with white space or an opening mark, and
// none between characters of scripts written without spaces.
bool needsTrailingSpace(std::string_view text, const std::optional<std::string>& after);

// Whether a text read from a field holds the stand-in for an embedded object (U+FFFC), as a rich
// editor's text does for each of its paragraphs: nothing around it can be told from it.
bool holdsEmbeddedObjects(std::string_view text);

// The last `count` code points of a UTF-8 text.
std::string lastCodePoints(std::string_view text, int count);

} // namespace tavren
