#pragma once

#include "core/clock.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class QLoggingCategory;

namespace tavren {

enum class LogLevel { Debug, Info, Notice, Error, Fault };
std::string_view logLevelName(LogLevel level);

struct LogRecord {
    WallTime time;
    std::int64_t pid = 0;
    std::string category;
    LogLevel level = LogLevel::Notice;
    std::string message;
};

// Recent log lines of this process, newest last, for the diagnostic report. Bounded so that a
// chatty session can never grow it without limit.
class LogRing {
public:
    static constexpr std::size_t kCapacity = 4000;
    static LogRing& shared();

    void append(LogRecord record);
    std::vector<LogRecord> since(WallTime from) const;
    std::vector<LogRecord> all() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<LogRecord> m_records; // circular once full
    std::size_t m_next = 0;
};

// Which of the lines a Logger writes also go to stderr (through Qt's message handler); every
// enabled line lands in LogRing either way.
enum class LogEcho {
    everything, // the default, and what TAVREN_LOG=info or --verbose ask for
    errorsOnly, // errors and faults: the running app's default, so a terminal stays readable
};

// One log category under the subsystem "app.tavren.mac". The Qt category name is
// "app.tavren.mac.<category>", so QT_LOGGING_RULES can filter it; debug lines are off by default.
// Every enabled line also lands in LogRing; stderr gets what the process's LogEcho lets through.
class Logger {
public:
    explicit Logger(std::string category);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void debug(std::string_view message) const { log(LogLevel::Debug, message); }
    void info(std::string_view message) const { log(LogLevel::Info, message); }
    void notice(std::string_view message) const { log(LogLevel::Notice, message); }
    void error(std::string_view message) const { log(LogLevel::Error, message); }
    void fault(std::string_view message) const { log(LogLevel::Fault, message); }
    void log(LogLevel level, std::string_view message) const;

    const std::string& category() const { return m_category; }

private:
    std::string m_category;
    std::string m_qtName;
    std::unique_ptr<QLoggingCategory> m_qt;
};

inline constexpr std::string_view kLogSubsystem = "app.tavren.mac";

// The shared categories.
struct DiagnosticLog {
    static const Logger& app();           // "Diagnostics.App"
    static const Logger& auth();          // "Diagnostics.Auth"
    static const Logger& dictation();     // "Diagnostics.Dictation"
    static const Logger& transcription(); // "Diagnostics.Transcription"
    static const Logger& ai();            // "Diagnostics.AI"
    static const Logger& audio();         // "Diagnostics.Audio"
    static const Logger& support();       // "Diagnostics.Support"
    static const Logger& settings();      // "Diagnostics.Settings"
    static const Logger& hud();           // "HUD": shortcut gestures and the HUD's course
    static const Logger& dictationFlow(); // "Dictation": the coordinator's steps

    // Sets the stderr line format (time, category, level). Called once by main().
    static void installMessagePattern();

    // Process-wide; set once by main() before anything logs.
    static void setEcho(LogEcho echo);
    static LogEcho echo();
    // What the app echoes: everything with --verbose or when TAVREN_LOG (`environmentValue`,
    // null when unset) is "info" or "debug", else errors only.
    static LogEcho echoFor(bool verbose, const char* environmentValue);
};

} // namespace tavren
