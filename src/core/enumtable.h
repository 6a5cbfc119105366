#pragma once

#include "core/jsoncoding.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// One case of a stored enumeration: its raw value is what records store and analytics report,
// so it never changes once shipped.
template <typename E> struct EnumCase {
    E value;
    std::string_view raw;
    // The localisation key of its title; empty when the case has no translated title.
    std::string_view titleKey = {};
    // The symbol image name the UI maps to an icon; empty when the case has none.
    std::string_view symbol = {};
};

// The cases of an enumeration in picker order, each with its raw value, title key and symbol,
// and the lookups every enumeration needs (titles are looked up by key where L10n is at hand). A
// new case is one row. `Row` may extend EnumCase<E> with columns of its own. Lookups of a value
// outside the table answer with the first row, so a stray cast never reads past the table.
template <typename E, typename Row = EnumCase<E>> class EnumTable {
public:
    template <std::size_t N>
    constexpr explicit EnumTable(const std::array<Row, N>& rows) : m_rows(rows) {}

    constexpr std::span<const Row> rows() const { return m_rows; }

    constexpr const Row& row(E value) const {
        for (const Row& candidate : m_rows)
            if (candidate.value == value)
                return candidate;
        return m_rows.front();
    }

    // Exact, case-sensitive match of a raw value.
    constexpr std::optional<E> byRaw(std::string_view raw) const {
        for (const Row& candidate : m_rows)
            if (candidate.raw == raw)
                return candidate.value;
        return std::nullopt;
    }

    constexpr std::string_view raw(E value) const { return row(value).raw; }
    constexpr std::string_view titleKey(E value) const { return row(value).titleKey; }
    constexpr std::string_view symbol(E value) const { return row(value).symbol; }

    std::vector<E> values() const {
        std::vector<E> out;
        out.reserve(m_rows.size());
        for (const Row& candidate : m_rows)
            out.push_back(candidate.value);
        return out;
    }

    // The JSON form is the raw value; a non-string or an unknown raw value throws
    // JsonDecodingError naming the type, never the value.
    E fromJson(const nlohmann::json& json, std::string_view typeName) const {
        if (!json.is_string())
            throw JsonDecodingError("expected a string for " + std::string(typeName));
        if (auto value = byRaw(json.get_ref<const std::string&>()))
            return *value;
        throw JsonDecodingError("unknown " + std::string(typeName) + " raw value");
    }

private:
    std::span<const Row> m_rows;
};

} // namespace tavren
