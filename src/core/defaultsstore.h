#pragma once

#include "core/clock.h"
#include "core/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavren {

// Raw bytes kept apart from text so that a value written as bytes reads back as bytes.
struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
};

// One stored value, with its exact type: a value written as an integer never reads back as a
// double, nor a double as an integer.
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, Bytes, WallTime>;

// What went wrong when the stored values were read at start, for the user to be told.
struct DefaultsReadProblem {
    enum class Kind {
        unreadable, // the file is there but cannot be read; it stays as it is
        movedAside, // the file could not be parsed; it was kept under another name
        // the file was read, but a value in it could not be decoded (the settings of a later
        // or damaged version); it was kept in the store under another key
        undecodable,
    };
    Kind kind = Kind::unreadable;
    // The file left in place, or the copy moved aside; empty for an undecodable value.
    std::filesystem::path file;
    // The key an undecodable value was kept under.
    std::string keptUnder;
    bool operator==(const DefaultsReadProblem&) const = default;
};

// Why the stored values could not be written, for the user to be told: the change then lives
// in memory only and is gone at the next start.
struct DefaultsWriteProblem {
    std::filesystem::path file;
    // The system's words for it ("No space left on device", "Permission denied").
    std::string reason;
    bool operator==(const DefaultsWriteProblem&) const = default;
};

// The user's key-value preferences (the counterpart of user defaults). Thread-safe.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    // Set when the stored values could not be read at start: the values seen are defaults, not
    // the user's.
    virtual std::optional<DefaultsReadProblem> readProblem() const { return std::nullopt; }
    // Whether writes are held back now, because the stored values cannot be read. While so, the
    // app changes nothing outside the store on the strength of what it reads here.
    virtual bool refusesWrites() const { return false; }
    // Set while the last write failed (a full disk, a read-only folder); cleared by the next
    // write that succeeds. Writes held back by `refusesWrites` do not count.
    virtual std::optional<DefaultsWriteProblem> writeProblem() const { return std::nullopt; }
    // Runs whenever `writeProblem` changes, on the writing thread and under the store's lock: it
    // must not call back into the store (hop to the main queue). Set before writes begin.
    void setWriteProblemObserver(std::function<void()> observer) {
        m_writeProblemObserver = std::move(observer);
    }

    // The value stored under `key`, or nothing when there is none or it has a shape this store
    // does not know.
    virtual std::optional<DefaultsValue> value(std::string_view key) const = 0;
    // True when anything is stored under `key`, whatever its type.
    virtual bool contains(std::string_view key) const = 0;
    // Every stored key, whatever its value's shape, in sorted order.
    virtual std::vector<std::string> keys() const = 0;
    // Stores the value. The in-memory value changes even when persisting fails; the error says
    // the change will not survive a restart.
    virtual Status setValue(std::string_view key, DefaultsValue value) = 0;
    virtual Status removeValue(std::string_view key) = 0;

    // Typed reads: nothing when absent or of another type.
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::int64_t> intValue(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<Bytes> bytesValue(std::string_view key) const;
    std::optional<WallTime> dateValue(std::string_view key) const;

protected:
    // Records `problem` in `current` and tells the observer when that changed it.
    void updateWriteProblem(std::optional<DefaultsWriteProblem>& current,
                            std::optional<DefaultsWriteProblem> problem) const {
        if (current == problem)
            return;
        current = std::move(problem);
        if (m_writeProblemObserver)
            m_writeProblemObserver();
    }

private:
    std::function<void()> m_writeProblemObserver;
};

// Values held in memory only; for tests and as a fallback.
class MemoryDefaultsStore final : public DefaultsStore {
public:
    std::optional<DefaultsValue> value(std::string_view key) const override;
    bool contains(std::string_view key) const override;
    std::vector<std::string> keys() const override;
    Status setValue(std::string_view key, DefaultsValue value) override;
    Status removeValue(std::string_view key) override;

    std::optional<DefaultsReadProblem> readProblem() const override;
    bool refusesWrites() const override;
    // As a file store that met `problem` at start; while `refusesWrites`, changes stay in memory
    // and each write reports "unreadableKept", as the file store's do.
    void simulateReadProblem(std::optional<DefaultsReadProblem> problem, bool refusesWrites);
    std::optional<DefaultsWriteProblem> writeProblem() const override;
    // While `reason` is set, every write fails with it as a file store's of `file` would on a
    // full disk (the value still changes in memory); none: writes succeed again.
    void simulateWriteFailure(std::optional<std::string> reason,
                              std::filesystem::path file = "defaults.json");

private:
    mutable std::mutex m_mutex;
    std::map<std::string, DefaultsValue, std::less<>> m_values;
    std::optional<DefaultsReadProblem> m_readProblem;
    bool m_refusesWrites = false;
    std::optional<std::string> m_failingWrites;
    std::filesystem::path m_failingFile;
    std::optional<DefaultsWriteProblem> m_writeProblem;
    Status writeOutcomeLocked();
};

// One JSON file (defaults.json in the config folder), rewritten atomically and compact with mode
// 0600 on every change; a symbolic link at the name is written through to its target. Booleans,
// integers, doubles and strings are plain JSON; bytes and dates are tagged objects
// ({"$bytes": base64}, {"$date": ISO 8601}). A file that cannot be parsed, or nests deeper than
// kMaximumNestingDepth, is moved aside as "<name>.corrupt-<timestamp>" and logged, never silently
// overwritten. A file that cannot be read at all (permissions, not a regular file) is left as it
// is and nothing is written for the rest of the run: this session's changes live in memory only.
// Entries of unknown shape are kept as they are.
class JsonFileDefaultsStore final : public DefaultsStore {
public:
    // Ours nest two levels; anything far deeper is not a file we wrote.
    static constexpr std::size_t kMaximumNestingDepth = 64;

    explicit JsonFileDefaultsStore(std::filesystem::path file);

    std::optional<DefaultsValue> value(std::string_view key) const override;
    bool contains(std::string_view key) const override;
    std::vector<std::string> keys() const override;
    Status setValue(std::string_view key, DefaultsValue value) override;
    Status removeValue(std::string_view key) override;

    const std::filesystem::path& file() const { return m_file; }
    // Where an unreadable file was moved at load, if it was.
    const std::optional<std::filesystem::path>& quarantinedFile() const { return m_quarantined; }

    // Whether the file exists but could not be read, so writes are held back.
    bool isUnreadable() const {
        std::lock_guard lock(m_mutex);
        return m_unreadable;
    }
    std::optional<DefaultsReadProblem> readProblem() const override { return m_readProblem; }
    bool refusesWrites() const override { return isUnreadable(); }
    std::optional<DefaultsWriteProblem> writeProblem() const override {
        std::lock_guard lock(m_mutex);
        return m_writeProblem;
    }

    static std::filesystem::path defaultFile(); // <config>/defaults.json

private:
    void load();
    // Reads the file into m_document; false when it exists but cannot be read.
    bool readFileLocked();
    void moveAsideLocked();
    Status persistLocked();

    std::filesystem::path m_file;
    std::optional<std::filesystem::path> m_quarantined;
    std::optional<DefaultsReadProblem> m_readProblem; // set once, at load
    mutable std::mutex m_mutex;
    nlohmann::json m_document = nlohmann::json::object();
    bool m_unreadable = false;
    std::string m_readError;
    std::optional<DefaultsWriteProblem> m_writeProblem;
};

nlohmann::json encodeDefaultsValue(const DefaultsValue& value);
std::optional<DefaultsValue> decodeDefaultsValue(const nlohmann::json& json);

// ISO 8601 in UTC with milliseconds ("2026-12-14T09:35:42.123Z"), and its parser (accepts
// whole seconds, fractions and numeric offsets).
std::string formatIso8601(WallTime time, bool withMilliseconds = true);
std::optional<WallTime> parseIso8601(std::string_view text);

} // namespace tavren
