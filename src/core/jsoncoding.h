#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavren {

// Thrown by the strict decoders of stored records. The message names the key, never the value,
// so it can be logged. Decoding stops at the record boundary: callers catch it there.
class JsonDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Strict readers: a value of another JSON type is an error (nlohmann would quietly read a
// Boolean as a number). Integers must be whole and fit the target type.
namespace json_decode {

inline bool boolean(const nlohmann::json& value, std::string_view key) {
    if (!value.is_boolean())
        throw JsonDecodingError("expected a Boolean at \"" + std::string(key) + "\"");
    return value.get<bool>();
}

inline double number(const nlohmann::json& value, std::string_view key) {
    if (!value.is_number())
        throw JsonDecodingError("expected a number at \"" + std::string(key) + "\"");
    return value.get<double>();
}

inline std::string string(const nlohmann::json& value, std::string_view key) {
    if (!value.is_string())
        throw JsonDecodingError("expected a string at \"" + std::string(key) + "\"");
    return value.get<std::string>();
}

template <typename T>
requires std::is_unsigned_v<T> T unsignedInteger(const nlohmann::json& value,
                                                 std::string_view key) {
    const auto fail = [&] {
        throw JsonDecodingError("expected an unsigned integer at \"" + std::string(key) + "\"");
    };
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        if (raw > std::numeric_limits<T>::max())
            fail();
        return static_cast<T>(raw);
    }
    if (value.is_number_integer()) {
        const auto raw = value.get<std::int64_t>();
        if (raw < 0 || static_cast<std::uint64_t>(raw) > std::numeric_limits<T>::max())
            fail();
        return static_cast<T>(raw);
    }
    if (value.is_number_float()) {
        // A whole number written with a fraction ("54.0") is the same number.
        const double raw = value.get<double>();
        // 2^digits is the first value past the type's range (checked before any cast).
        if (!(raw >= 0) || raw >= std::ldexp(1.0, std::numeric_limits<T>::digits) ||
            raw != std::floor(raw))
            fail();
        return static_cast<T>(raw);
    }
    fail();
    return T{};
}

// The member under `key`, or nothing when it is absent or JSON null.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

inline const nlohmann::json& requiredMember(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value)
        throw JsonDecodingError("missing \"" + std::string(key) + "\"");
    return *value;
}

inline void requireObject(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object())
        throw JsonDecodingError("expected an object for " + std::string(what));
}

} // namespace json_decode
} // namespace tavren
