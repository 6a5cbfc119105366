#include "core/analyticsevent.h"

#include <charconv>

#include <cstdio>
#include <sstream>

namespace tavren {

AnalyticsInput::AnalyticsInput(const QUuid& value)
    : m_value(value.toString(QUuid::WithoutBraces).toUpper().toStdString()) {}

AnalyticsInput::AnalyticsInput(const QUrl& value)
    : m_value(value.toString(QUrl::FullyEncoded).toStdString()) {}

AnalyticsInput::AnalyticsInput(const AnalyticsValue& value) : m_value(value) {}

AnalyticsInput AnalyticsInput::description(std::string text) {
    AnalyticsInput input;
    input.m_value = std::move(text);
    input.m_isDescription = true;
    return input;
}

std::optional<AnalyticsValue> AnalyticsInput::sanitized() const {
    if (!m_value)
        return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&*m_value);
        text != nullptr && text->empty() && !m_isDescription)
        return std::nullopt;
    return m_value;
}

AnalyticsEvent::AnalyticsEvent(std::string eventName, const AnalyticsInputs& inputs)
    : name(std::move(eventName)), properties(sanitized(inputs)) {}

AnalyticsEvent& AnalyticsEvent::merge(const AnalyticsProperties& more) {
    for (auto& [key, value] : sanitized(more))
        properties[key] = std::move(value);
    return *this;
}

AnalyticsProperties AnalyticsEvent::sanitized(const AnalyticsInputs& properties) {
    AnalyticsProperties out;
    for (const auto& [key, input] : properties) {
        if (auto value = input.sanitized())
            out.emplace(key, std::move(*value));
    }
    return out;
}

AnalyticsProperties AnalyticsEvent::sanitized(const AnalyticsProperties& properties) {
    AnalyticsProperties out;
    for (const auto& [key, value] : properties) {
        if (const auto* text = std::get_if<std::string>(&value); text && text->empty())
            continue;
        out.emplace(key, value);
    }
    return out;
}

AnalyticsProperties mergedProperties(std::initializer_list<AnalyticsProperties> sets) {
    AnalyticsProperties out;
    for (const auto& set : sets) {
        for (const auto& [key, value] : set)
            out[key] = value;
    }
    return out;
}

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out.push_back(c);
            break;
        }
    }
    return out + "\"";
}

// Shortest text that reads back as the same double, always with a decimal point ("1.0").
std::string doubleText(double value) {
    // to_chars/from_chars, not printf/strtod: those follow the session's decimal separator.
    char buffer[40];
    char* end = buffer;
    for (int precision = 1; precision <= 17; ++precision) {
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                            precision)
                  .ptr;
        double parsed = 0;
        std::from_chars(buffer, end, parsed);
        if (parsed == value)
            break;
    }
    std::string text(buffer, end);
    if (text.find_first_of(".eEn") == std::string::npos) // not "inf"/"nan", no point yet
        text += ".0";
    return text;
}

} // namespace

std::string debugDescription(const AnalyticsProperties& properties) {
    if (properties.empty())
        return "[:]";
    std::string out = "[";
    bool first = true;
    for (const auto& [key, value] : properties) {
        if (!first)
            out += ", ";
        first = false;
        out += quoted(key) + ": ";
        std::visit(
            [&out](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>)
                    out += v ? "true" : "false";
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    out += std::to_string(v);
                else if constexpr (std::is_same_v<T, double>)
                    out += doubleText(v);
                else
                    out += quoted(v);
            },
            value);
    }
    return out + "]";
}

nlohmann::json toJson(const AnalyticsProperties& properties) {
    auto json = nlohmann::json::object();
    for (const auto& [key, value] : properties)
        std::visit([&](const auto& v) { json[key] = v; }, value);
    return json;
}

} // namespace tavren
