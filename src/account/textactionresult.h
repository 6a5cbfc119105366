#pragma once

#include "core/error.h"
#include "core/settingsenums.h"
#include "core/textactionroute.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// The text a text action produced, with where it came from.
struct TextActionResult {
    std::string text;
    std::optional<TextActionProvider> provider;
    std::optional<TextActionRoute> route;
    std::optional<std::string> promptVersion;
    // Measured by the processor; none for plain dictation.
    std::optional<std::int64_t> actionDurationMilliseconds;

    bool operator==(const TextActionResult&) const = default;
};

// The error of a text action. Its description is looked up afresh in the current interface
// language each time it is asked for.
struct TextActionError {
    enum class Kind {
        missingAPIKey, // no component raises it; kept for the messages that name it
        networkUnavailable,
        requestFailed,
        invalidResponse,
        emptyResponse,
        authenticationRequired,
    };

    Kind kind = Kind::requestFailed;
    TextActionProvider provider = TextActionProvider::openAI; // unused by authenticationRequired
    std::string message; // requestFailed: the server's (or the failure's) own message

    static TextActionError missingAPIKey(TextActionProvider provider) {
        return {Kind::missingAPIKey, provider, {}};
    }
    static TextActionError networkUnavailable(TextActionProvider provider) {
        return {Kind::networkUnavailable, provider, {}};
    }
    static TextActionError requestFailed(TextActionProvider provider, std::string message) {
        return {Kind::requestFailed, provider, std::move(message)};
    }
    static TextActionError invalidResponse(TextActionProvider provider) {
        return {Kind::invalidResponse, provider, {}};
    }
    static TextActionError emptyResponse(TextActionProvider provider) {
        return {Kind::emptyResponse, provider, {}};
    }
    static TextActionError authenticationRequired() {
        return {Kind::authenticationRequired, TextActionProvider::openAI, {}};
    }

    // A non-empty requestFailed message is its own description, unchanged and untrimmed.
    std::string errorDescription() const;
    // As the shared error type: "TextActionError", the case name as code.
    Error toError() const;

    bool operator==(const TextActionError&) const = default;
};

inline constexpr std::string_view kTextActionErrorTypeName = "TextActionError";
std::string_view rawValue(TextActionError::Kind kind);

// Why a text action gave no result: its own error, or another error passed on unchanged (a
// cancellation above all).
struct TextActionFailure {
    Error error;                                // the failure as the shared error type
    std::optional<TextActionError> actionError; // set when it is a text-action error

    TextActionFailure(TextActionError failure)
        : error(failure.toError()), actionError(std::move(failure)) {}
    TextActionFailure(Error other) : error(std::move(other)) {}
    static TextActionFailure cancellation() { return TextActionFailure(Error::cancellation()); }

    bool isCancellation() const { return error.isCancellation(); }
    std::string analyticsReason() const { return error.analyticsReason(); }

    bool operator==(const TextActionFailure&) const = default;
};

} // namespace tavren
