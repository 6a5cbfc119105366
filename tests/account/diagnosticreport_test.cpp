#include "account/diagnosticreport.h"
#include "account/redaction.h"
#include "core/l10n.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavren {
namespace {

using namespace std::chrono_literals;

// 2026-12-13T07:25:05Z
const WallTime kNow = WallTime(std::chrono::seconds(1'797'146'705));
constexpr std::int64_t kPid = 4242;

SupportDiagnosticsInput signedInInput() {
    SupportDiagnosticsInput input;
    input.appVersion = "0.1.0";
    input.buildVersion = "17";
    input.osVersion = "Debian GNU/Linux 12 (bookworm), kernel 6.1.0";
    input.backendAccountIsSignedIn = true;
    input.sessionStored = true;
    input.userId = "user-1";
    input.dictationModel = DictationModelKind::parakeetV3;
    input.parakeetInstalled = true;
    input.parakeetDownloadState = {DiagnosticDownloadState::Kind::downloading, 0.426, "Model"};
    input.hasSelectedInputDevice = true;
    input.permissions = {PermissionStatus::allowed, PermissionStatus::denied,
                         PermissionStatus::notDetermined};
    return input;
}

// Nothing filled in: what a fresh, signed-out installation reports.
SupportDiagnosticsInput signedOutInput() {
    SupportDiagnosticsInput input;
    input.osVersion = "Linux";
    input.userId = "left-over-id"; // no session stored: never shown
    return input;
}

LogRecord record(WallTime time, std::string message, std::int64_t pid = kPid) {
    return {time, pid, "Diagnostics.Support", LogLevel::Info, std::move(message)};
}

class DiagnosticReportTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setLanguage(AppLanguage::english); }
};

TEST_F(DiagnosticReportTest, SignedInReportHasEverySectionInOrder) {
    LogRing ring;
    ring.append(record(kNow - 6h - 1s, "too old"));
    ring.append(record(kNow - 6h, "at the window's start"));
    ring.append(record(kNow - 1s, "another process", kPid + 1));
    ring.append({kNow - 1s, kPid, "Diagnostics.Auth", LogLevel::Error,
                 "refresh failed for ada@example.com"});

    const auto lines = diagnosticReportLines("  It stopped typing.\nTwice.  ", signedInInput(),
                                             kNow, recentLogLines(ring, kNow, kPid));

    const std::vector<std::string> expected{
        "Tavren Diagnostics",
        "Generated: 2026-12-13T07:25:05Z",
        "",
        "User message:",
        "It stopped typing.\nTwice.",
        "",
        "Diagnostics:",
        "App version: 0.1.0 (17)",
        "macOS: Debian GNU/Linux 12 (bookworm), kernel 6.1.0",
        "Signed in: true",
        "User ID: user-1",
        "Dictation model: parakeetV3",
        "Parakeet installed: true",
        "Parakeet download state: downloading 42% (Model)",
        "AI route: backend-configured",
        "Selected microphone: custom",
        "Permissions: microphone=Allowed, inputMonitoring=Denied, accessibility=Not determined",
        "",
        "Recent app logs:",
        "[2026-12-13T01:25:05Z] [info] [Diagnostics.Support] at the window's start",
        "[2026-12-13T07:25:04Z] [error] [Diagnostics.Auth] refresh failed for [redacted-email]",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(DiagnosticReportTest, SignedOutReportWithoutMessageOrLogs) {
    const LogRing ring;
    const auto lines =
        diagnosticReportLines(" \n\t ", signedOutInput(), kNow, recentLogLines(ring, kNow, kPid));

    const std::vector<std::string> expected{
        "Tavren Diagnostics",
        "Generated: 2026-12-13T07:25:05Z",
        "",
        "Diagnostics:",
        "App version: unknown (unknown)",
        "macOS: Linux",
        "Signed in: false",
        "User ID: none",
        "Dictation model: whisperTiny",
        "Parakeet installed: false",
        "Parakeet download state: idle",
        "AI route: backend-configured",
        "Selected microphone: system_default",
        "Permissions: microphone=Unknown, inputMonitoring=Unknown, accessibility=Unknown",
        "",
        "Recent app logs:",
        "No recent Tavren log entries were available.",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(DiagnosticReportTest, KeepsTheNewest240LinesOldestFirst) {
    LogRing ring;
    for (int i = 0; i < 250; ++i)
        ring.append(record(kNow - 1h + std::chrono::seconds(i), "line " + std::to_string(i)));

    const auto lines = recentLogLines(ring, kNow, kPid);

    ASSERT_EQ(lines.size(), kMaxReportLogLines);
    EXPECT_TRUE(lines.front().ends_with("] line 10"));
    EXPECT_TRUE(lines.back().ends_with("] line 249"));
}

TEST_F(DiagnosticReportTest, RedactsTokensAndAddresses) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1In0.c2lnbmF0dXJl";
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"auth callback access_token=abc.def&refresh_token=r1&type=bearer",
         "auth callback access_token=[redacted]&refresh_token=[redacted]&type=bearer"},
        {"token " + jwt + " accepted", "token [redacted-token] accepted"},
        {"Authorization: Bearer " + jwt, "Authorization: Bearer [redacted-token]"},
        {"signed in email=first.last+tag@mail.example.org ok",
         "signed in email=[redacted-email] ok"},
        {"REFRESH_TOKEN=xyz done", "REFRESH_TOKEN=[redacted] done"},
        {"dictation finished runID=6F1C durationMs=812",
         "dictation finished runID=6F1C durationMs=812"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactedLogText(c.in), c.out) << c.in;
}

TEST_F(DiagnosticReportTest, DownloadStateText) {
    using Kind = DiagnosticDownloadState::Kind;
    const struct {
        DiagnosticDownloadState state;
        std::string text;
    } cases[] = {
        {{Kind::idle, 0, ""}, "idle"},
        {{Kind::downloading, 0.426, "Downloading files (1 of 3)…"},
         "downloading 42% (Downloading files (1 of 3)…)"},
        {{Kind::downloading, 0.999, "x"}, "downloading 99% (x)"},
        {{Kind::downloading, 1.0, "x"}, "downloading 100% (x)"},
        {{Kind::failed, 0, "No space"}, "failed (No space)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnosticDownloadState(c.state), c.text);
}

TEST_F(DiagnosticReportTest, FileNameHasNoColons) {
    EXPECT_EQ(diagnosticReportFileName(kNow + 900ms),
              "Tavren-Diagnostics-2026-12-13T07-25-05Z.txt");
    EXPECT_TRUE(isDiagnosticReportFileName(diagnosticReportFileName(kNow)));
    EXPECT_FALSE(isDiagnosticReportFileName("Tavren-3F2A.wav"));
}

} // namespace
} // namespace tavren
