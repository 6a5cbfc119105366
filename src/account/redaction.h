#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavren {

// Removes what must not leave the machine in a diagnostic report: JSON web tokens, the values of
// "access_token=" and "refresh_token=", and e-mail addresses. Everything else stays as it is.
std::string redactedLogText(std::string_view text);

// Text from outside (a service's message, a callback's parameter) made fit for one log line,
// an analytics property or a report line: control characters (C0, DEL, C1, U+2028, U+2029)
// and the invisible bidirectional controls and marks (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) are written as escapes ("\n", "\t", "\r", "\x1b", "\u{2028}",
// "\u{202e}"), so the text can never start a line, or reorder one, that reads like one of
// ours; a byte that is not UTF-8 becomes "\xNN"; and the text is cut after `maxCharacters`
// code points, the cut marked by "…".
inline constexpr std::size_t kOutsideTextLimit = 200;
std::string escapedOutsideText(std::string_view text,
                               std::size_t maxCharacters = kOutsideTextLimit);

} // namespace tavren
