#pragma once

#include "core/error.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// The error of the account subsystem. Its description is looked up in the current interface
// language each time it is asked for; a requestFailed message that is not empty is its own
// description (a server's text is shown as it came).
struct SupabaseAuthError {
    enum class Kind { requestFailed, authenticationRequired, invalidResponse, networkUnavailable };

    Kind kind = Kind::requestFailed;
    std::string message; // requestFailed only

    static SupabaseAuthError requestFailed(std::string message) {
        return {Kind::requestFailed, std::move(message)};
    }
    static SupabaseAuthError authenticationRequired() { return {Kind::authenticationRequired, {}}; }
    static SupabaseAuthError invalidResponse() { return {Kind::invalidResponse, {}}; }
    static SupabaseAuthError networkUnavailable() { return {Kind::networkUnavailable, {}}; }

    std::string errorDescription() const;
    // As the shared error type: typeName "SupabaseAuthError", the case name as code.
    Error toError() const;
    // The auth error an Error carries, when it is one.
    static std::optional<SupabaseAuthError> from(const Error& error);

    bool operator==(const SupabaseAuthError&) const = default;
};

inline constexpr std::string_view kSupabaseAuthErrorType = "SupabaseAuthError";
std::string_view rawValue(SupabaseAuthError::Kind kind);

// Whether `error` is the auth error of this kind.
bool isAuthError(const Error& error, SupabaseAuthError::Kind kind);

} // namespace tavren
