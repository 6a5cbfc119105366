#include "core/defaultsstore.h"

#include "core/diagnosticlog.h"
#include "core/paths.h"
#include "core/text.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace fs = std::filesystem;

namespace tavren {

// ---- typed reads -------------------------------------------------------------------------

template <typename T>
static std::optional<T> typed(const DefaultsStore& store, std::string_view key) {
    auto v = store.value(key);
    if (!v)
        return std::nullopt;
    if (auto* p = std::get_if<T>(&*v))
        return *p;
    return std::nullopt;
}

std::optional<bool> DefaultsStore::boolValue(std::string_view key) const {
    return typed<bool>(*this, key);
}
std::optional<std::int64_t> DefaultsStore::intValue(std::string_view key) const {
    return typed<std::int64_t>(*this, key);
}
std::optional<double> DefaultsStore::doubleValue(std::string_view key) const {
    return typed<double>(*this, key);
}
std::optional<std::string> DefaultsStore::stringValue(std::string_view key) const {
    return typed<std::string>(*this, key);
}
std::optional<Bytes> DefaultsStore::bytesValue(std::string_view key) const {
    return typed<Bytes>(*this, key);
}
std::optional<WallTime> DefaultsStore::dateValue(std::string_view key) const {
    return typed<WallTime>(*this, key);
}

// ---- memory store ------------------------------------------------------------------------

std::optional<DefaultsValue> MemoryDefaultsStore::value(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

bool MemoryDefaultsStore::contains(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    return m_values.find(key) != m_values.end();
}

Status MemoryDefaultsStore::setValue(std::string_view key, DefaultsValue value) {
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(key), std::move(value));
    return {};
}

Status MemoryDefaultsStore::removeValue(std::string_view key) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_values.find(key); it != m_values.end())
        m_values.erase(it);
    return {};
}

// ---- dates ----------------------------------------------------------------------------------

std::string formatIso8601(WallTime time, bool withMilliseconds) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return dt.toString(withMilliseconds ? Qt::ISODateWithMs : Qt::ISODate).toStdString();
}

std::optional<WallTime> parseIso8601(std::string_view text) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return WallTime(std::chrono::milliseconds(dt.toMSecsSinceEpoch()));
}

// ---- JSON coding -----------------------------------------------------------------------------

nlohmann::json encodeDefaultsValue(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Bytes>) {
                const QByteArray raw(v.data.data(), static_cast<qsizetype>(v.data.size()));
                return {{"$bytes", raw.toBase64().toStdString()}};
            } else if constexpr (std::is_same_v<T, WallTime>) {
                return {{"$date", formatIso8601(v)}};
            } else {
                return nlohmann::json(v);
            }
        },
        value);
}

std::optional<DefaultsValue> decodeDefaultsValue(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::boolean:
        return DefaultsValue(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return DefaultsValue(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        const auto u = json.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return DefaultsValue(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float:
        return DefaultsValue(json.get<double>());
    case nlohmann::json::value_t::string:
        return DefaultsValue(json.get<std::string>());
    case nlohmann::json::value_t::object:
        if (json.size() == 1 && json.contains("$bytes") && json["$bytes"].is_string()) {
            const auto text = json["$bytes"].get<std::string>();
            auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return std::nullopt;
            return DefaultsValue(Bytes{decoded.decoded.toStdString()});
        }
        if (json.size() == 1 && json.contains("$date") && json["$date"].is_string()) {
            if (auto t = parseIso8601(json["$date"].get<std::string>()))
                return DefaultsValue(*t);
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// ---- file store ------------------------------------------------------------------------------

static const Logger& defaultsLog() {
    static const Logger logger("Defaults");
    return logger;
}

fs::path JsonFileDefaultsStore::defaultFile() {
    return Paths::configDir() / "defaults.json";
}

JsonFileDefaultsStore::JsonFileDefaultsStore(fs::path file) : m_file(std::move(file)) {
    load();
}

void JsonFileDefaultsStore::load() {
    std::error_code ec;
    if (!fs::exists(m_file, ec))
        return;
    auto content = readWholeFile(m_file);
    if (!content) {
        // Unreadable (permissions, I/O): keep the file where it is; writes will fail loudly.
        defaultsLog().error(
            concat("defaults read failed error=", content.error().localizedDescription));
        return;
    }
    auto parsed = nlohmann::json::parse(*content, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        m_document = std::move(parsed);
        return;
    }
    // Keep the unreadable file for the user instead of overwriting it with defaults.
    const auto stamp = formatIso8601(SystemClock::shared().now(), false);
    std::string safeStamp = stamp;
    std::replace(safeStamp.begin(), safeStamp.end(), ':', '-');
    const fs::path aside = m_file.string() + ".corrupt-" + safeStamp;
    fs::rename(m_file, aside, ec);
    if (ec) {
        defaultsLog().error(concat("defaults file unreadable, could not move aside file=",
                                   m_file.filename().string(), " error=", ec.message()));
        return;
    }
    m_quarantined = aside;
    defaultsLog().error(
        concat("defaults file unreadable, moved aside file=", aside.filename().string()));
}

std::optional<DefaultsValue> JsonFileDefaultsStore::value(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_document.find(key);
    if (it == m_document.end())
        return std::nullopt;
    return decodeDefaultsValue(*it);
}

bool JsonFileDefaultsStore::contains(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    return m_document.contains(key);
}

Status JsonFileDefaultsStore::setValue(std::string_view key, DefaultsValue value) {
    std::lock_guard lock(m_mutex);
    m_document[std::string(key)] = encodeDefaultsValue(value);
    return persistLocked();
}

Status JsonFileDefaultsStore::removeValue(std::string_view key) {
    std::lock_guard lock(m_mutex);
    auto it = m_document.find(key);
    if (it == m_document.end())
        return {};
    m_document.erase(it);
    return persistLocked();
}

Status JsonFileDefaultsStore::persistLocked() {
    if (auto st = Paths::ensurePrivateDir(m_file.parent_path()); !st) {
        defaultsLog().error(
            concat("defaults write failed error=", st.error().localizedDescription));
        return st;
    }
    auto st = writeFileAtomically(m_file, m_document.dump(2) + "\n", 0600);
    if (!st)
        defaultsLog().error(
            concat("defaults write failed error=", st.error().localizedDescription));
    return st;
}

} // namespace tavren
