#pragma once

#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/permission.h"
#include "core/settingsenums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// The Parakeet model's download as the models page shows it.
struct DiagnosticDownloadState {
    enum class Kind { idle, downloading, failed };
    Kind kind = Kind::idle;
    double progress = 0; // 0 to 1 while downloading
    std::string message;
};

// What the report says about this installation. The application model fills it right before a
// report is made, so the report never reaches into the model or the keyring itself.
struct SupportDiagnosticsInput {
    std::optional<std::string> appVersion;   // the released version ("0.1.0")
    std::optional<std::string> buildVersion; // the build number
    std::string osVersion;
    bool backendAccountIsSignedIn = false;
    bool sessionStored = false;        // a session is in the keyring now
    std::optional<std::string> userId; // of the stored session
    DictationModelKind dictationModel = DictationModelKind::whisperTiny;
    bool parakeetInstalled = false;
    DiagnosticDownloadState parakeetDownloadState;
    bool hasSelectedInputDevice = false;
    PermissionSnapshot permissions;

    // The version and build number compiled into this program (none when not configured).
    static std::optional<std::string> compiledAppVersion();
    static std::optional<std::string> compiledBuildVersion();
    // The distribution's name and the kernel release, e.g.
    // "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64".
    static std::string currentOsVersion();
};

inline constexpr std::size_t kMaxReportLogLines = 240;
inline constexpr std::size_t kMaxReportLogLineCharacters = 2000;
inline constexpr auto kReportLogWindow = std::chrono::seconds(21600);

// "downloading 42% (message)", "failed (message)" or "idle".
std::string diagnosticDownloadState(const DiagnosticDownloadState& state);

// The ten summary lines, shared by the e-mail body and the report file. Names no device, e-mail
// address or display name.
std::vector<std::string> diagnosticSummary(const SupportDiagnosticsInput& input);

// This process's log lines of the six hours before `now`, oldest first, at most the newest 240,
// with secrets and e-mail addresses redacted, each record on one line (control characters
// escaped) and cut after 2000 characters.
std::vector<std::string> recentLogLines(const LogRing& ring, WallTime now, std::int64_t pid);

// The report file's lines; `generated` is the "Generated:" time.
std::vector<std::string> diagnosticReportLines(std::string_view message,
                                               const SupportDiagnosticsInput& input,
                                               WallTime generated,
                                               const std::vector<std::string>& logLines);

// Internet date and time in UTC, whole seconds: 2026-12-13T07:25:05Z.
std::string iso8601(WallTime time);
// "Tavren-Diagnostics-2026-12-13T07-25-05Z.txt".
std::string diagnosticReportFileName(WallTime time);
// True for names diagnosticReportFileName() makes.
bool isDiagnosticReportFileName(std::string_view name);

// Lines joined with "\n", no newline after the last.
std::string joinedLines(const std::vector<std::string>& lines);

} // namespace tavren
