#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace tavren {

// A sanitised analytics property value: only these types reach a destination.
using AnalyticsValue = std::variant<bool, std::int64_t, double, std::string>;
// Property name (lower snake_case) to value.
using AnalyticsProperties = std::map<std::string, AnalyticsValue>;

} // namespace tavren
