#include "account/diagnosticreport.h"

#include "account/redaction.h"
#include "core/error.h"
#include "core/text.h"

#include <QString>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <ctime>

#ifndef TAVREN_APP_VERSION
#define TAVREN_APP_VERSION ""
#endif
#ifndef TAVREN_APP_BUILD
#define TAVREN_APP_BUILD ""
#endif

namespace tavren {

namespace {

std::optional<std::string> nonEmpty(std::string_view text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::string boolText(bool value) {
    return value ? "true" : "false";
}

} // namespace

std::optional<std::string> SupportDiagnosticsInput::compiledAppVersion() {
    return nonEmpty(TAVREN_APP_VERSION);
}

std::optional<std::string> SupportDiagnosticsInput::compiledBuildVersion() {
    return nonEmpty(TAVREN_APP_BUILD);
}

std::string SupportDiagnosticsInput::currentOsVersion() {
    return concat(QSysInfo::prettyProductName().toStdString(), ", kernel ",
                  QSysInfo::kernelVersion().toStdString());
}

std::string diagnosticDownloadState(const DiagnosticDownloadState& state) {
    switch (state.kind) {
    case DiagnosticDownloadState::Kind::idle:
        return "idle";
    case DiagnosticDownloadState::Kind::downloading: {
        const double percent = std::trunc(state.progress * 100.0);
        return concat("downloading ", static_cast<long long>(percent), "% (", state.message, ")");
    }
    case DiagnosticDownloadState::Kind::failed:
        return concat("failed (", state.message, ")");
    }
    return "idle";
}

std::vector<std::string> diagnosticSummary(const SupportDiagnosticsInput& input) {
    const auto& p = input.permissions;
    return {
        concat("App version: ", input.appVersion.value_or("unknown"), " (",
               input.buildVersion.value_or("unknown"), ")"),
        concat("macOS: ", input.osVersion),
        concat("Signed in: ", boolText(input.sessionStored)),
        concat("User ID: ", input.sessionStored && input.userId && !input.userId->empty()
                                ? *input.userId
                                : "none"),
        concat("Dictation model: ", rawValue(input.dictationModel)),
        concat("Parakeet installed: ", boolText(input.parakeetInstalled)),
        concat("Parakeet download state: ", diagnosticDownloadState(input.parakeetDownloadState)),
        "AI route: backend-configured",
        concat("Selected microphone: ", input.hasSelectedInputDevice ? "custom" : "system_default"),
        concat("Permissions: microphone=", title(p.microphone), ", inputMonitoring=",
               title(p.keyboardAccess), ", accessibility=", title(p.accessibility)),
    };
}

std::vector<std::string> recentLogLines(const LogRing& ring, WallTime now, std::int64_t pid) {
    std::vector<std::string> lines;
    for (const auto& record : ring.since(now - kReportLogWindow)) {
        // The ring only ever holds this process's lines; the pid check keeps it that way should
        // records ever be imported.
        if (record.pid != pid)
            continue;
        lines.push_back(concat(
            "[", iso8601(record.time), "] [", logLevelName(record.level), "] [", record.category,
            "] ",
            // One record, one line, whatever text from outside it holds.
            escapedOutsideText(redactedLogText(record.message), kMaxReportLogLineCharacters)));
    }
    if (lines.size() > kMaxReportLogLines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kMaxReportLogLines));
    if (lines.empty())
        lines.emplace_back("No recent Tavren log entries were available.");
    return lines;
}

std::vector<std::string> diagnosticReportLines(std::string_view message,
                                               const SupportDiagnosticsInput& input,
                                               WallTime generated,
                                               const std::vector<std::string>& logLines) {
    std::vector<std::string> lines{"Tavren Diagnostics", "Generated: " + iso8601(generated), ""};
    if (auto text = trimmed(message); !text.empty()) {
        lines.emplace_back("User message:");
        lines.push_back(std::move(text));
        lines.emplace_back("");
    }
    lines.emplace_back("Diagnostics:");
    for (auto& line : diagnosticSummary(input))
        lines.push_back(std::move(line));
    lines.emplace_back("");
    lines.emplace_back("Recent app logs:");
    lines.insert(lines.end(), logLines.begin(), logLines.end());
    return lines;
}

std::string iso8601(WallTime time) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::string diagnosticReportFileName(WallTime time) {
    auto stamp = iso8601(time);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return "Tavren-Diagnostics-" + stamp + ".txt";
}

bool isDiagnosticReportFileName(std::string_view name) {
    return name.starts_with("Tavren-Diagnostics-") && name.ends_with(".txt");
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.push_back('\n');
        out += lines[i];
    }
    return out;
}

} // namespace tavren
