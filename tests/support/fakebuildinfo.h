#pragma once

#include "core/appbuild.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// Build information a test sets key by key; an unset key has no value.
class FakeBuildInfo final : public BuildInfoSource {
public:
    FakeBuildInfo() = default;
    explicit FakeBuildInfo(std::map<std::string, std::string, std::less<>> values)
        : m_values(std::move(values)) {}
    std::optional<std::string> value(std::string_view key) const override {
        auto it = m_values.find(key);
        return it == m_values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void set(std::string key, std::string value) { m_values[std::move(key)] = std::move(value); }

private:
    std::map<std::string, std::string, std::less<>> m_values;
};

} // namespace tavren
