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

// Text from outside (a service's message) is one line in a log, a report or an analytics
// property, whatever it holds.
TEST(OutsideTextTest, ControlCharactersAreEscapedAndLongTextIsCut) {
    const struct {
        std::string in;
        std::size_t limit;
        std::string out;
    } cases[] = {
        {"Access denied by user", 200, "Access denied by user"},
        {"x\n[info] oauth callback completed", 200, "x\\n[info] oauth callback completed"},
        {"a\rb\tc\x1b[2Jd\x7f", 200, "a\\rb\\tc\\x1b[2Jd\\x7f"},
        {std::string("nul\0end", 7), 200, "nul\\x00end"},
        {"C1 \xc2\x85 next line, U+2028 \xe2\x80\xa8 too", 200,
         "C1 \\x85 next line, U+2028 \\u{2028} too"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e \xf0\x9f\x91\x8b",
         200,
         "Gr\xc3\xbc\xc3\x9f"
         "e \xf0\x9f\x91\x8b"},
        {"bad \xff\xc3( \xed\xa0\x80", 200, "bad \\xff\\xc3( \\xed\\xa0\\x80"},
        // Bidirectional embeddings, overrides, isolates and marks are invisible and reorder
        // the line: "\u{202e}" shows what a right-to-left override would hide.
        {"ok \xe2\x80\xae"
         "exe.txt",
         200, "ok \\u{202e}exe.txt"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", 200,
         "\\u{202a}\\u{202b}\\u{202c}\\u{202d}"},
        {"\xe2\x81\xa6"
         "a\xe2\x81\xa7"
         "b\xe2\x81\xa8"
         "c\xe2\x81\xa9",
         200, "\\u{2066}a\\u{2067}b\\u{2068}c\\u{2069}"},
        {"\xe2\x80\x8e"
         "1\xe2\x80\x8f"
         "2\xd8\x9c"
         "3",
         200, "\\u{200e}1\\u{200f}2\\u{061c}3"},
        // Right-to-left letters themselves, and the joiners beside the marks, stay.
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe2\x80\x8d \xe2\x81\xa5", 200,
         "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe2\x80\x8d \xe2\x81\xa5"},
        {"abcdef", 3, "abc\u2026"},
        {"\xc3\xbc\xc3\xbc\xc3\xbc", 2, "\xc3\xbc\xc3\xbc\u2026"},
        {"abc", 3, "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapedOutsideText(c.in, c.limit), c.out) << c.in;
    EXPECT_EQ(escapedOutsideText(std::string(kOutsideTextLimit + 1, 'a')),
              std::string(kOutsideTextLimit, 'a') + "\u2026");
}

TEST_F(DiagnosticReportTest, EveryRecordIsOneLineOfTheReport) {
    LogRing ring;
    ring.append(record(kNow - 1s, "oauth callback failed reason=No\n[info] [Diagnostics.Auth] "
                                  "oauth callback completed userID=user-1"));
    ring.append(record(kNow, std::string(3000, 'x')));
    const auto lines = recentLogLines(ring, kNow, kPid);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(
        "reason=No\\n[info] [Diagnostics.Auth] oauth callback completed userID=user-1"))
        << lines[0];
    EXPECT_EQ(lines[1].find('\n'), std::string::npos);
    EXPECT_TRUE(lines[1].ends_with(std::string(kMaxReportLogLineCharacters, 'x') + "\u2026"));
}

TEST_F(DiagnosticReportTest, DownloadStateText) {
    using Kind = DiagnosticDownloadState::Kind;
    struct Case {
        Kind kind;
        double progress;
        std::string message;
        std::string text;
    };
    const Case cases[] = {
        {Kind::idle, 0, "", "idle"},
        {Kind::downloading, 0.426, "Downloading files (1 of 3)…",
         "downloading 42% (Downloading files (1 of 3)…)"},
        {Kind::downloading, 0.999, "x", "downloading 99% (x)"},
        {Kind::downloading, 1.0, "x", "downloading 100% (x)"},
        {Kind::failed, 0, "No space", "failed (No space)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diagnosticDownloadState({c.kind, c.progress, c.message}), c.text);
}

TEST_F(DiagnosticReportTest, FileNameHasNoColons) {
    EXPECT_EQ(diagnosticReportFileName(kNow + 900ms),
              "Tavren-Diagnostics-2026-12-13T07-25-05Z.txt");
    EXPECT_TRUE(isDiagnosticReportFileName(diagnosticReportFileName(kNow)));
    EXPECT_FALSE(isDiagnosticReportFileName("Tavren-3F2A.wav"));
}

} // namespace
} // namespace tavren
