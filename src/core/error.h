#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tavren {

enum class DictationModelKind; // core/settingsenums.h

// The error every fallible call hands back. The description is already localised; the type
// name stands in for analytics when the description is empty.
struct Error {
    std::string typeName; // e.g. "DictationError", "HttpError"
    std::string code;     // stable machine code, e.g. "microphoneUnavailable"
    std::string localizedDescription;
    bool cancelled = false;
    // The speech model whose file did not load, for a load failure: with a fallback, not
    // necessarily the model the request was for.
    std::optional<DictationModelKind> model;

    static Error make(std::string typeName, std::string code, std::string description) {
        return Error{std::move(typeName), std::move(code), std::move(description), false};
    }
    static Error cancellation() { return Error{"CancellationError", "cancelled", {}, true}; }

    // The trimmed localised description, else the type name.
    std::string analyticsReason() const;
    bool isCancellation() const { return cancelled; }
    bool operator==(const Error&) const = default;
};

std::string trimmed(std::string_view text);

} // namespace tavren
