#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavren {

// Number of user-perceived characters (extended grapheme clusters): "é" written with a combining
// accent, a flag or a family emoji count as one.
std::int64_t characterCount(std::string_view utf8);

// A new random UUID in the canonical upper-case form ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
std::string makeUuid();
// Parses a UUID written in any case, with or without braces; returns the canonical upper-case
// form, or nothing when the text is not a UUID.
std::optional<std::string> normalizedUuid(std::string_view text);

// "%f" formatting: six decimals, as log lines show doubles.
std::string formatDouble(double value);

namespace detail {
inline void appendPiece(std::string& out, std::string_view piece) {
    out.append(piece);
}
inline void appendPiece(std::string& out, const char* piece) {
    out.append(piece ? piece : "");
}
inline void appendPiece(std::string& out, const std::string& piece) {
    out.append(piece);
}
inline void appendPiece(std::string& out, char piece) {
    out.push_back(piece);
}
inline void appendPiece(std::string& out, bool piece) {
    out.append(piece ? "true" : "false");
}
inline void appendPiece(std::string& out, double piece) {
    out.append(formatDouble(piece));
}
inline void appendPiece(std::string& out, float piece) {
    out.append(formatDouble(piece));
}
template <typename T>
requires std::is_integral_v<T>
void appendPiece(std::string& out, T piece) {
    out.append(std::to_string(piece));
}
} // namespace detail

// Joins values into one log line: strings as they are, integers in decimal, doubles as "%f",
// Booleans as true/false.
template <typename... Args> std::string concat(const Args&... args) {
    std::string out;
    (detail::appendPiece(out, args), ...);
    return out;
}

} // namespace tavren
