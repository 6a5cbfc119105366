#include "account/redaction.h"

#include <regex>
#include <vector>

namespace tavren {

namespace {

struct Rule {
    std::regex pattern;
    const char* replacement;
};

const std::vector<Rule>& rules() {
    static const std::vector<Rule> kRules = [] {
        std::vector<Rule> rules;
        // Query and form values end at "&", white space or a quote.
        rules.push_back({std::regex(R"(\b(access_token|refresh_token)=[^&\s"']*)",
                                    std::regex::ECMAScript | std::regex::icase),
                         "$1=[redacted]"});
        // A JWT: base64url header starting with '{"' (eyJ), payload and signature.
        rules.push_back({std::regex(R"(eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"),
                         "[redacted-token]"});
        rules.push_back(
            {std::regex(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})"),
             "[redacted-email]"});
        return rules;
    }();
    return kRules;
}

} // namespace

std::string redactedLogText(std::string_view text) {
    std::string out(text);
    for (const auto& rule : rules())
        out = std::regex_replace(out, rule.pattern, rule.replacement);
    return out;
}

namespace {

// The length of the UTF-8 sequence that starts at `text[i]` and its code point; 0 when the
// bytes there are not a well-formed sequence.
std::size_t utf8Sequence(std::string_view text, std::size_t i, char32_t& codePoint) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// Unicode's Bidi_Control characters: embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069) reorder what follows them on the line, and the marks (U+200E, U+200F,
// U+061C) move the neutral characters beside them. All are invisible, so text from outside
// could make a line read otherwise than the bytes it holds; an escape shows them.
bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void appendHex(std::string& out, unsigned value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(kHex[(value >> shift) & 0xF]);
}

} // namespace

std::string escapedOutsideText(std::string_view text, std::size_t maxCharacters) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (characters == maxCharacters) {
            out += "\u2026"; // …
            break;
        }
        ++characters;
        char32_t c = 0;
        const std::size_t length = utf8Sequence(text, i, c);
        if (length == 0) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(text[i]), 2);
            ++i;
            continue;
        }
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            out += "\\x";
            appendHex(out, static_cast<unsigned>(c), 2);
        } else if (c == 0x2028 || c == 0x2029 || isBidiControl(c)) {
            out += "\\u{";
            appendHex(out, static_cast<unsigned>(c), 4);
            out.push_back('}');
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

} // namespace tavren
