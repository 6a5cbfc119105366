#pragma once

#include <string>
#include <string_view>

namespace tavren {

// Removes what must not leave the machine in a diagnostic report: JSON web tokens, the values of
// "access_token=" and "refresh_token=", and e-mail addresses. Everything else stays as it is.
std::string redactedLogText(std::string_view text);

} // namespace tavren
