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
#include <sys/stat.h>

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

std::vector<std::string> MemoryDefaultsStore::keys() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> result;
    for (const auto& entry : m_values)
        result.push_back(entry.first);
    return result;
}

namespace {
Error unreadableKept(const std::filesystem::path& file) {
    return Error::make("FileError", "unreadableKept",
                       "unreadableKept (" + file.filename().string() + ")");
}
} // namespace

Status MemoryDefaultsStore::writeOutcomeLocked() {
    if (m_refusesWrites)
        return unreadableKept(m_readProblem ? m_readProblem->file : "defaults.json");
    if (m_failingWrites) {
        updateWriteProblem(m_writeProblem, DefaultsWriteProblem{m_failingFile, *m_failingWrites});
        return Error::make("FileError", "writeFailed", "writeFailed: " + *m_failingWrites);
    }
    updateWriteProblem(m_writeProblem, std::nullopt);
    return {};
}

Status MemoryDefaultsStore::setValue(std::string_view key, DefaultsValue value) {
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(key), std::move(value));
    return writeOutcomeLocked();
}

Status MemoryDefaultsStore::removeValue(std::string_view key) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_values.find(key); it != m_values.end())
        m_values.erase(it);
    return writeOutcomeLocked();
}

std::optional<DefaultsWriteProblem> MemoryDefaultsStore::writeProblem() const {
    std::lock_guard lock(m_mutex);
    return m_writeProblem;
}

void MemoryDefaultsStore::simulateWriteFailure(std::optional<std::string> reason,
                                               std::filesystem::path file) {
    std::lock_guard lock(m_mutex);
    m_failingWrites = std::move(reason);
    m_failingFile = std::move(file);
}

std::optional<DefaultsReadProblem> MemoryDefaultsStore::readProblem() const {
    std::lock_guard lock(m_mutex);
    return m_readProblem;
}

bool MemoryDefaultsStore::refusesWrites() const {
    std::lock_guard lock(m_mutex);
    return m_refusesWrites;
}

void MemoryDefaultsStore::simulateReadProblem(std::optional<DefaultsReadProblem> problem,
                                              bool refusesWrites) {
    std::lock_guard lock(m_mutex);
    m_readProblem = std::move(problem);
    m_refusesWrites = refusesWrites;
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

namespace {

// Whether arrays and objects in `text` nest deeper than `limit`. Counted on the text so that a
// hostile file is refused before a parser builds (or a writer indents) all its levels.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return true;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace

void JsonFileDefaultsStore::load() {
    std::lock_guard lock(m_mutex);
    m_unreadable = !readFileLocked();
    if (m_quarantined)
        m_readProblem = DefaultsReadProblem{DefaultsReadProblem::Kind::movedAside, *m_quarantined};
    if (m_unreadable)
        m_readProblem = DefaultsReadProblem{DefaultsReadProblem::Kind::unreadable, m_file};
    if (m_unreadable)
        defaultsLog().error(
            concat("defaults file unreadable, kept; nothing is written until it can "
                   "be read file=",
                   m_file.filename().string(), " error=", m_readError));
}

bool JsonFileDefaultsStore::readFileLocked() {
    struct stat info {};
    if (::stat(m_file.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return true; // no file yet (or a link to a file still to be made)
        m_readError = std::strerror(errno);
        return false;
    }
    auto content = readWholeFile(m_file);
    if (!content) {
        // Unreadable (permissions, I/O, not a regular file): the user's settings may still be in
        // it, so it stays where it is and untouched.
        m_readError = content.error().localizedDescription;
        return false;
    }
    nlohmann::json parsed = nlohmann::json::value_t::discarded;
    if (!nestsDeeperThan(*content, kMaximumNestingDepth))
        parsed = nlohmann::json::parse(*content, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        m_document = std::move(parsed);
        return true;
    }
    moveAsideLocked();
    return true;
}

void JsonFileDefaultsStore::moveAsideLocked() {
    // Keep the unreadable file for the user instead of overwriting it with defaults. For a link
    // the target moves, so that the link later leads to the rewritten file.
    auto target = resolveFileLinks(m_file);
    const fs::path original = target ? *target : m_file;
    const auto stamp = formatIso8601(SystemClock::shared().now(), false);
    std::string safeStamp = stamp;
    std::replace(safeStamp.begin(), safeStamp.end(), ':', '-');
    const fs::path aside = original.string() + ".corrupt-" + safeStamp;
    std::error_code ec;
    fs::rename(original, aside, ec);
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

std::vector<std::string> JsonFileDefaultsStore::keys() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> result;
    for (const auto& item : m_document.items())
        result.push_back(item.key());
    return result;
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
        return m_unreadable ? unreadableKept(m_file) : Status();
    m_document.erase(it);
    return persistLocked();
}

namespace {

// A file error's description is "<code>: <the system's words> (<file name>)"; the user is told
// the system's words, beside the path.
std::string writeFailureReason(const Error& error) {
    std::string_view text = error.localizedDescription;
    if (const std::string prefix = error.code + ": "; text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    if (const auto open = text.rfind(" ("); open != std::string_view::npos && text.ends_with(')'))
        text = text.substr(0, open);
    return std::string(text);
}

} // namespace

Status JsonFileDefaultsStore::persistLocked() {
    // The session runs on defaults: whatever it writes would replace the user's settings in the
    // file, even once the file reads again (the settings are one value). Nothing is written
    // until the next start reads the file.
    if (m_unreadable)
        return unreadableKept(m_file);
    auto st = Paths::ensurePrivateDir(m_file.parent_path());
    if (st)
        st = writeFileAtomically(m_file, m_document.dump() + "\n", 0600);
    if (!st) {
        const std::string& description = st.error().localizedDescription;
        defaultsLog().error(concat("defaults write failed error=", description));
        updateWriteProblem(m_writeProblem,
                           DefaultsWriteProblem{m_file, writeFailureReason(st.error())});
        return st;
    }
    if (m_writeProblem)
        defaultsLog().notice(concat("defaults written again file=", m_file.filename().string()));
    updateWriteProblem(m_writeProblem, std::nullopt);
    return st;
}

} // namespace tavren
