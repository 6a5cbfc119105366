#include "core/diagnosticlog.h"

#include <QLoggingCategory>
#include <QMessageLogger>

#include <unistd.h>

#include <atomic>

namespace tavren {

namespace {

std::atomic<LogEcho> g_echo{LogEcho::everything};

} // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Notice:
        return "default";
    case LogLevel::Error:
        return "error";
    case LogLevel::Fault:
        return "fault";
    }
    return "default";
}

LogRing& LogRing::shared() {
    static LogRing ring;
    return ring;
}

void LogRing::append(LogRecord record) {
    std::lock_guard lock(m_mutex);
    if (m_records.size() < kCapacity) {
        m_records.push_back(std::move(record));
        return;
    }
    m_records[m_next] = std::move(record);
    m_next = (m_next + 1) % kCapacity;
}

std::vector<LogRecord> LogRing::all() const {
    std::lock_guard lock(m_mutex);
    std::vector<LogRecord> out;
    out.reserve(m_records.size());
    for (std::size_t i = 0; i < m_records.size(); ++i)
        out.push_back(m_records[(m_next + i) % m_records.size()]);
    return out;
}

std::vector<LogRecord> LogRing::since(WallTime from) const {
    auto records = all();
    std::erase_if(records, [from](const LogRecord& r) { return r.time < from; });
    return records;
}

void LogRing::clear() {
    std::lock_guard lock(m_mutex);
    m_records.clear();
    m_next = 0;
}

Logger::Logger(std::string category)
    : m_category(std::move(category)), m_qtName(std::string(kLogSubsystem) + "." + m_category),
      m_qt(std::make_unique<QLoggingCategory>(m_qtName.c_str(), QtInfoMsg)) {}

Logger::~Logger() = default;

void Logger::log(LogLevel level, std::string_view message) const {
    QtMsgType type = QtInfoMsg;
    switch (level) {
    case LogLevel::Debug:
        type = QtDebugMsg;
        break;
    case LogLevel::Info:
        type = QtInfoMsg;
        break;
    case LogLevel::Notice:
        type = QtInfoMsg;
        break;
    case LogLevel::Error:
        type = QtWarningMsg;
        break;
    case LogLevel::Fault:
        type = QtCriticalMsg;
        break;
    }
    if (!m_qt->isEnabled(type))
        return;
    LogRing::shared().append({SystemClock::shared().now(), static_cast<std::int64_t>(::getpid()),
                              m_category, level, std::string(message)});
    if (level < LogLevel::Error && g_echo.load(std::memory_order_relaxed) == LogEcho::errorsOnly)
        return;
    const QMessageLogger logger(nullptr, 0, nullptr, m_qtName.c_str());
    const std::string text(message);
    switch (type) {
    case QtDebugMsg:
        logger.debug("%s", text.c_str());
        break;
    case QtWarningMsg:
        logger.warning("%s", text.c_str());
        break;
    case QtCriticalMsg:
        logger.critical("%s", text.c_str());
        break;
    default:
        logger.info("%s", text.c_str());
        break;
    }
}

#define TAVREN_SHARED_LOGGER(fn, name)                                                             \
    const Logger& DiagnosticLog::fn() {                                                            \
        static const Logger logger(name);                                                          \
        return logger;                                                                             \
    }
TAVREN_SHARED_LOGGER(app, "Diagnostics.App")
TAVREN_SHARED_LOGGER(auth, "Diagnostics.Auth")
TAVREN_SHARED_LOGGER(dictation, "Diagnostics.Dictation")
TAVREN_SHARED_LOGGER(transcription, "Diagnostics.Transcription")
TAVREN_SHARED_LOGGER(ai, "Diagnostics.AI")
TAVREN_SHARED_LOGGER(audio, "Diagnostics.Audio")
TAVREN_SHARED_LOGGER(support, "Diagnostics.Support")
TAVREN_SHARED_LOGGER(settings, "Diagnostics.Settings")
TAVREN_SHARED_LOGGER(hud, "HUD")
TAVREN_SHARED_LOGGER(dictationFlow, "Dictation")
#undef TAVREN_SHARED_LOGGER

void DiagnosticLog::installMessagePattern() {
    qSetMessagePattern(
        QStringLiteral("%{time yyyy-MM-ddThh:mm:ss.zzz} %{pid} %{category} "
                       "%{if-debug}debug%{endif}%{if-info}info%{endif}%{if-warning}error%{endif}"
                       "%{if-critical}fault%{endif}%{if-fatal}fatal%{endif}: %{message}"));
}

void DiagnosticLog::setEcho(LogEcho echo) {
    g_echo.store(echo, std::memory_order_relaxed);
}

LogEcho DiagnosticLog::echo() {
    return g_echo.load(std::memory_order_relaxed);
}

LogEcho DiagnosticLog::echoFor(bool verbose, const char* environmentValue) {
    const std::string_view value = environmentValue ? environmentValue : "";
    if (verbose || value == "info" || value == "debug")
        return LogEcho::everything;
    return LogEcho::errorsOnly;
}

} // namespace tavren
