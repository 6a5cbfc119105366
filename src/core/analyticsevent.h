#pragma once

#include "core/analyticsproperties.h"

#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavren {

// One property value as a sender hands it over, before sanitising. The rules:
// - a non-empty string, a Boolean, a 64-bit integer and a double are kept; the empty string is
//   dropped;
// - a float becomes a double; a QUuid its canonical upper-case string; a QUrl its full text;
// - an absent optional is dropped, a present one is taken by its value;
// - anything else becomes its textual description. For integers that means: `int`, `long` and
//   `long long` stand for the platform integer and are kept as 64-bit integers; every other
//   width and every unsigned type (size_t included: cast counts to int64_t) becomes its
//   decimal text.
class AnalyticsInput {
public:
    AnalyticsInput(std::nullopt_t) {}
    AnalyticsInput(bool value) : m_value(value) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, char> && sizeof(T) >= sizeof(int)) AnalyticsInput(T value)
        : m_value(static_cast<std::int64_t>(value)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> &&
             (std::unsigned_integral<T> || sizeof(T) < sizeof(int))) AnalyticsInput(T value)
        : m_value(std::to_string(value)), m_isDescription(true) {}
    AnalyticsInput(double value) : m_value(value) {}
    AnalyticsInput(float value) : m_value(static_cast<double>(value)) {}
    AnalyticsInput(std::string value) : m_value(std::move(value)) {}
    AnalyticsInput(std::string_view value) : m_value(std::string(value)) {}
    AnalyticsInput(const char* value) : m_value(std::string(value ? value : "")) {}
    AnalyticsInput(const QUuid& value);
    AnalyticsInput(const QUrl& value);
    AnalyticsInput(const AnalyticsValue& value);
    template <typename T> AnalyticsInput(const std::optional<T>& value) {
        if (value)
            *this = AnalyticsInput(*value);
    }

    // A value of any other kind, given as its textual description.
    static AnalyticsInput description(std::string text);

    // The value that reaches the destinations, or nothing when it is dropped.
    std::optional<AnalyticsValue> sanitized() const;

private:
    AnalyticsInput() = default;
    std::optional<AnalyticsValue> m_value;
    bool m_isDescription = false; // a description is kept even when it is empty
};

using AnalyticsInputs = std::map<std::string, AnalyticsInput>;

// A named event with sanitised properties; an event never holds an unsanitised value.
struct AnalyticsEvent {
    std::string name;
    AnalyticsProperties properties;

    AnalyticsEvent() = default;
    explicit AnalyticsEvent(std::string name, const AnalyticsInputs& properties = {});

    // Adds a property set (later keys replace earlier ones), sanitising it again.
    AnalyticsEvent& merge(const AnalyticsProperties& more);

    static AnalyticsProperties sanitized(const AnalyticsInputs& properties);
    static AnalyticsProperties sanitized(const AnalyticsProperties& properties);

    bool operator==(const AnalyticsEvent&) const = default;
};

// Merges property sets; later keys replace earlier ones.
AnalyticsProperties mergedProperties(std::initializer_list<AnalyticsProperties> sets);

// The properties as one line for the debug output: ["key": "text", "count": 3, "flag": true],
// or [:] when empty; keys in sorted order.
std::string debugDescription(const AnalyticsProperties& properties);

nlohmann::json toJson(const AnalyticsProperties& properties);

} // namespace tavren
