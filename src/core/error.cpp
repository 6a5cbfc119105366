#include "core/error.h"

namespace tavren {

std::string trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kSpace);
    return std::string(text.substr(first, last - first + 1));
}

std::string Error::analyticsReason() const {
    auto reason = trimmed(localizedDescription);
    return reason.empty() ? typeName : reason;
}

} // namespace tavren
