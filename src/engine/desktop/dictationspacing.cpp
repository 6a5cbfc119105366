#include "engine/desktop/dictationspacing.h"

#include <vector>

namespace tavren {
namespace {

// The code points of a UTF-8 text; a malformed byte stands for itself.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        if (i + static_cast<std::size_t>(length) > text.size() || (lead >= 0x80 && lead < 0xC0))
            length = 1;
        char32_t value = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(value);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

bool isWhiteSpace(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isOneOf(char32_t c, std::u32string_view set) {
    return set.find(c) != std::u32string_view::npos;
}

// Brackets and quotes that open, and the inverted marks that open a Spanish sentence.
constexpr std::u32string_view kOpening = U"([{<«‹“‘„‚「『（［｛〈《【〔¿¡";
// Straight quotes open or close: it depends on what stands before them.
constexpr std::u32string_view kStraightQuotes = U"\"'`";
// Punctuation that closes onto the word before it.
constexpr std::u32string_view kClosing = U".,;:!?)]}>»›”’…%、。，．！？）］｝」』";

// Scripts written without spaces between words.
bool isUnspacedScript(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || // Hiragana, Katakana
           (c >= 0x3400 && c <= 0x4DBF) || // CJK extension A
           (c >= 0x4E00 && c <= 0x9FFF) || // CJK unified ideographs
           (c >= 0xF900 && c <= 0xFAFF) || // CJK compatibility ideographs
           (c >= 0x3000 && c <= 0x303F) || // CJK symbols and punctuation
           (c >= 0xFF00 && c <= 0xFFEF) || // full-width and half-width forms
           (c >= 0x20000 && c <= 0x3FFFF); // CJK extensions B and later
}

// Whether a straight quote opens: at the start of the text, or after white space or an opening
// mark.
bool quoteOpensAfter(std::optional<char32_t> before) {
    return !before || isWhiteSpace(*before) || isOneOf(*before, kOpening);
}

} // namespace

bool needsLeadingSpace(const std::optional<std::string>& before, std::string_view text) {
    if (!before)
        return false;
    const std::string_view read = *before;
    const auto preceding = codePoints(read);
    const auto inserted = codePoints(text);
    if (preceding.empty() || inserted.empty())
        return false;
    const char32_t last = preceding.back();
    const char32_t first = inserted.front();
    if (isWhiteSpace(last) || isOneOf(last, kOpening))
        return false;
    if (isWhiteSpace(first) || isOneOf(first, kClosing))
        return false;
    if (isUnspacedScript(last) || isUnspacedScript(first))
        return false;
    if (isOneOf(last, kStraightQuotes)) {
        // A quote at the start of the text, or after a space or an opening mark, opens.
        if (preceding.size() < 2)
            return false;
        return !quoteOpensAfter(preceding[preceding.size() - 2]);
    }
    return true;
}

bool needsTrailingSpace(std::string_view text, const std::optional<std::string>& after) {
    if (!after)
        return false;
    const auto inserted = codePoints(text);
    const auto following = codePoints(*after);
    if (inserted.empty() || following.empty())
        return false;
    const char32_t last = inserted.back();
    const char32_t next = following.front();
    if (isWhiteSpace(last) || isOneOf(last, kOpening))
        return false;
    if (isWhiteSpace(next) || isOneOf(next, kClosing))
        return false;
    if (isUnspacedScript(last) || isUnspacedScript(next))
        return false;
    if (isOneOf(last, kStraightQuotes)) {
        // A quote the text ends with closes onto the text unless it opens it.
        const std::optional<char32_t> beforeQuote =
            inserted.size() >= 2 ? std::optional<char32_t>(inserted[inserted.size() - 2])
                                 : std::nullopt;
        if (quoteOpensAfter(beforeQuote))
            return false;
    }
    if (isOneOf(next, kStraightQuotes)) {
        // A quote after the insertion point opens a word only when a word follows it.
        return following.size() >= 2 && !isWhiteSpace(following[1]) &&
               !isOneOf(following[1], kClosing);
    }
    return true;
}

std::optional<std::string> konsoleTextBeforeCaret(std::string_view before, std::string_view after) {
    // The caret's own cell is read after it too: a line break past the line's text, else the
    // character there.
    if (!after.empty() && after.front() != '\n')
        return std::nullopt;
    if (before.empty())
        return std::string();
    if (before.back() != '\n')
        return std::nullopt; // no cell of a caret past its line's text: not Konsole's reading
    before.remove_suffix(1);
    return std::string(before);
}

bool holdsEmbeddedObjects(std::string_view text) {
    return text.find("\xEF\xBF\xBC") != std::string_view::npos;
}

std::string lastCodePoints(std::string_view text, int count) {
    std::size_t start = text.size();
    for (int taken = 0; taken < count && start > 0; ++taken) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
    }
    return std::string(text.substr(start));
}

} // namespace tavren
