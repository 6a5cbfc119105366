#include "account/supportcontactcomposer.h"
#include "core/appbuild.h"
#include "core/l10n.h"
#include "platform/fake/fakeclipboard.h"
#include "platform/fake/fakefolderpicker.h"
#include "platform/fake/fakemailcomposer.h"
#include "platform/fake/fakeurlopener.h"
#include "support/fakebuildinfo.h"
#include "support/supportmailanswer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tavren {
namespace {

constexpr const char* kAddress = "support@tavren.example";
constexpr std::int64_t kPid = 77;

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the shared log ring got `message` on "Diagnostics.Support" since the mark.
class LogWatch {
public:
    LogWatch() : m_mark(LogRing::shared().all().size()) {}
    std::vector<std::string> lines() const {
        auto all = LogRing::shared().all();
        std::vector<std::string> out;
        for (std::size_t i = std::min(m_mark, all.size()); i < all.size(); ++i) {
            if (all[i].category == "Diagnostics.Support")
                out.push_back(all[i].message);
        }
        return out;
    }
    bool saw(std::string_view message) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), message) != all.end();
    }

private:
    std::size_t m_mark;
};

using test::sent;

class SupportContactComposerTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::setLanguage(AppLanguage::english);
        ASSERT_TRUE(m_temp.isValid());
        m_tempDir = fs::path(m_temp.path().toStdString()) / "private";
        m_build.set(std::string(kSupportEmailKey), kAddress);
        m_logs.append({m_clock.now() - std::chrono::minutes(5), kPid, "Diagnostics.Auth",
                       LogLevel::Info, "session refreshed access_token=secret-value"});
        m_input.backendAccountIsSignedIn = true;
        m_input.sessionStored = true;
        m_input.userId = "user-1";
    }

    SupportContactComposer composer() {
        return SupportContactComposer(
            {m_mail, m_urls, m_clipboard, m_folders, m_build, m_clock, m_logs, m_tempDir, kPid});
    }
    std::vector<fs::path> reportsIn(const fs::path& dir) const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            out.push_back(entry.path());
        return out;
    }

    QTemporaryDir m_temp;
    fs::path m_tempDir;
    FakeMailComposer m_mail;
    FakeUrlOpener m_urls;
    FakeClipboard m_clipboard;
    FakeFolderPicker m_folders;
    FakeBuildInfo m_build;
    ManualClock m_clock{WallTime(std::chrono::seconds(1'797'146'705))};
    LogRing m_logs;
    SupportDiagnosticsInput m_input;
};

TEST_F(SupportContactComposerTest, AttachedReportGoesToTheMailComposer) {
    const LogWatch watch;
    ASSERT_TRUE(sent(composer(), "  Hello  ", m_input, true).ok());

    ASSERT_EQ(m_mail.composed().size(), 1u);
    const auto& draft = m_mail.composed()[0];
    EXPECT_EQ(draft.recipient, kAddress);
    EXPECT_EQ(draft.subject, L10n::localizedString("contact.mailSubject"));
    EXPECT_TRUE(draft.body.starts_with(
        "Hello\n\n---\n" + L10n::localizedString("contact.debugInfoTitle") + "\nApp version: "));
    ASSERT_TRUE(draft.attachment.has_value());
    EXPECT_EQ(draft.attachment->parent_path(), m_tempDir);
    EXPECT_EQ(draft.attachment->filename(), "Tavren-Diagnostics-2026-12-13T07-25-05Z.txt");

    struct stat info {};
    ASSERT_EQ(::stat(draft.attachment->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto report = readText(*draft.attachment);
    EXPECT_TRUE(report.starts_with("Tavren Diagnostics\nGenerated: 2026-12-13T07:25:05Z\n\n"
                                   "User message:\nHello\n\nDiagnostics:\n"));
    EXPECT_NE(report.find("access_token=[redacted]"), std::string::npos);
    EXPECT_EQ(report.find("secret-value"), std::string::npos);
    EXPECT_FALSE(report.ends_with("\n"));

    EXPECT_TRUE(m_urls.opened().empty());
    EXPECT_TRUE(watch.saw("support email requested attachDiagnostics=true messageChars=9 "
                          "signedIn=true"));
    EXPECT_TRUE(watch.saw("diagnostic report written path="
                          "Tavren-Diagnostics-2026-12-13T07-25-05Z.txt lineCount=20"));
    EXPECT_TRUE(watch.saw("support email opened route=sharing_service attachment=true"));
}

TEST_F(SupportContactComposerTest, RoutesByAttachmentAndComposerAvailability) {
    using Mode = FakeMailComposer::Mode;
    const struct {
        bool attach;
        Mode mode;
        int composerAttempts;
        bool fallbackLogged;
    } cases[] = {
        {false, Mode::available, 0, false},
        {true, Mode::unavailable, 1, true},
        {true, Mode::launchFails, 1, true},
    };
    for (const auto& c : cases) {
        FakeMailComposer mail;
        mail.setMode(c.mode);
        FakeUrlOpener urls;
        const SupportContactComposer composer(
            {mail, urls, m_clipboard, m_folders, m_build, m_clock, m_logs, m_tempDir, kPid});
        const LogWatch watch;

        ASSERT_TRUE(sent(composer, "", m_input, c.attach).ok());

        EXPECT_EQ(mail.attempts(), c.composerAttempts);
        ASSERT_EQ(urls.opened().size(), 1u);
        EXPECT_TRUE(urls.opened()[0].starts_with("mailto:support@tavren.example?subject="));
        EXPECT_EQ(watch.saw("support email sharing_service_unavailable fallback=mailto"),
                  c.fallbackLogged);
        EXPECT_TRUE(watch.saw("support email opened route=mailto attachment=false"));
    }
}

// The mail application's answer decides: the e-mail is not reported sent while xdg-email has
// not said, and a composer that fails once started still falls back to the mailto URL.
TEST_F(SupportContactComposerTest, TheAnswerWaitsForTheComposerAndAFailureFallsBack) {
    using Mode = FakeMailComposer::Mode;
    for (const auto mode : {Mode::available, Mode::launchFails}) {
        SCOPED_TRACE(mode == Mode::available ? "takes it" : "fails after starting");
        FakeMailComposer mail;
        mail.setHoldsAnswers(true);
        FakeUrlOpener urls;
        urls.setHoldsAnswers(true);
        const SupportContactComposer composer(
            {mail, urls, m_clipboard, m_folders, m_build, m_clock, m_logs, m_tempDir, kPid});
        std::optional<Status> answer;
        composer.openSupportEmail("Hi", m_input, true, [&](Status status) { answer = status; });
        ASSERT_EQ(mail.heldAnswers(), 1u);
        EXPECT_FALSE(answer) << "no answer before the composer's";
        mail.setMode(mode);
        mail.answerHeld();
        if (mode == Mode::available) {
            ASSERT_TRUE(answer);
            EXPECT_TRUE(answer->ok());
            EXPECT_EQ(urls.heldAnswers(), 0u);
            continue;
        }
        ASSERT_EQ(urls.heldAnswers(), 1u) << "the mailto fallback";
        EXPECT_FALSE(answer);
        urls.setFailure(Error::make("UrlOpenerError", "launchFailed", "xdg-open exited 4"));
        urls.answerHeld();
        ASSERT_TRUE(answer);
        ASSERT_FALSE(answer->ok());
        EXPECT_EQ(answer->error().localizedDescription,
                  L10n::localizedString("contact.emailOpenFailed"));
    }
}

TEST_F(SupportContactComposerTest, BlankMessageUsesTheTemplateAndCountsTypedCharacters) {
    const LogWatch watch;
    const auto body = composer().emailBody(" \n ", m_input);
    EXPECT_TRUE(body.starts_with(L10n::localizedString("contact.messageTemplate") + "\n\n---\n"));

    ASSERT_TRUE(sent(composer(), " \n ", m_input, false).ok());
    EXPECT_TRUE(watch.saw("support email requested attachDiagnostics=false messageChars=3 "
                          "signedIn=true"));
}

TEST_F(SupportContactComposerTest, MailtoUrlEscapesEveryField) {
    const std::string subject = "Q&A = #1";
    const std::string body = "line one\nline two & more=yes #tag\r\nGrüße 日本 a+b 100%";
    const auto url = SupportContactComposer::mailtoUrl(kAddress, subject, body);

    EXPECT_EQ(url.substr(0, url.find("&body=")),
              "mailto:support@tavren.example?subject=Q%26A%20%3D%20%231");
    for (const auto* raw : {"\n", "\r", "&", "=", "#", " ", "ü", "+"})
        EXPECT_EQ(url.substr(url.find("&body=") + 6).find(raw), std::string::npos) << raw;
    EXPECT_NE(url.find("line%20one%0Aline%20two%20%26%20more%3Dyes%20%23tag%0D%0AGr%C3%BC"),
              std::string::npos);

    // A mail application decodes both fields back to the same texts.
    const QUrl parsed(QString::fromStdString(url));
    ASSERT_TRUE(parsed.isValid());
    EXPECT_EQ(parsed.scheme(), "mailto");
    EXPECT_EQ(parsed.path(), kAddress);
    const QUrlQuery query(parsed);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded).toStdString(), subject);
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded).toStdString(), body);
}

TEST_F(SupportContactComposerTest, UnopenableMailtoIsEmailClientUnavailable) {
    m_urls.setFailure(Error::make("UrlOpenerError", "launchFailed", "no xdg-open"));
    const auto result = sent(composer(), "Hi", m_input, false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, "emailClientUnavailable");
    EXPECT_EQ(result.error().localizedDescription,
              L10n::localizedString("contact.emailOpenFailed"));
}

TEST_F(SupportContactComposerTest, ReportWriteFailureStopsTheEmail) {
    // A file where the private folder should be: the folder cannot be made.
    std::ofstream(m_tempDir) << "in the way";
    const auto result = sent(composer(), "Hi", m_input, true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(m_mail.attempts(), 0);
    EXPECT_TRUE(m_urls.opened().empty());
}

TEST_F(SupportContactComposerTest, AReportWriteFailureIsSaidInTheInterfaceLanguage) {
    std::ofstream(m_tempDir) << "in the way";
    L10n::setLanguage(AppLanguage::german);
    const auto result = sent(composer(), "Hi", m_input, true);
    L10n::setLanguage(AppLanguage::english);
    ASSERT_FALSE(result.ok());
    // The file system's words follow as the detail in brackets.
    EXPECT_TRUE(result.error().localizedDescription.starts_with(
        "Der Diagnosebericht konnte nicht geschrieben werden ("))
        << result.error().localizedDescription;
}

TEST_F(SupportContactComposerTest, WithoutAnAddressTheActionsSaySo) {
    FakeBuildInfo noAddress;
    const SupportContactComposer composer(
        {m_mail, m_urls, m_clipboard, m_folders, noAddress, m_clock, m_logs, m_tempDir, kPid});
    EXPECT_FALSE(composer.supportEmailAddress().has_value());

    const auto email = sent(composer, "Hi", m_input, true);
    ASSERT_FALSE(email.ok());
    EXPECT_EQ(email.error().code, "supportAddressUnavailable");
    const auto copy = composer.copyEmailAddress(m_input);
    ASSERT_FALSE(copy.ok());
    EXPECT_EQ(copy.error().code, "supportAddressUnavailable");

    EXPECT_EQ(m_mail.attempts(), 0);
    EXPECT_TRUE(m_urls.opened().empty());
    EXPECT_EQ(m_clipboard.changeCount(), 0u);
}

TEST_F(SupportContactComposerTest, CopiesTheAddressExactly) {
    m_clipboard.copyFromAnotherClient({FakeClipboard::textItem("old")});
    const LogWatch watch;
    ASSERT_TRUE(composer().copyEmailAddress(m_input).ok());
    EXPECT_EQ(m_clipboard.string(), kAddress);
    EXPECT_TRUE(watch.saw("support email address copied signedIn=true"));

    // A clipboard manager that refills an emptied clipboard at once would have the address
    // refused, were the clipboard emptied first.
    m_clipboard.copyFromAnotherClient({FakeClipboard::textItem("old")});
    m_clipboard.setRefillsEmptyClipboard(
        std::vector<ClipboardItem>{FakeClipboard::textItem("old")});
    ASSERT_TRUE(composer().copyEmailAddress(m_input).ok());
    EXPECT_EQ(m_clipboard.string(), kAddress);

    m_clipboard.setRefusesStrings(true);
    const auto refused = composer().copyEmailAddress(m_input);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "clipboardUnavailable");
}

TEST_F(SupportContactComposerTest, SavesTheReportIntoThePickedFolder) {
    const auto folder = fs::path(m_temp.path().toStdString()) / "picked";
    fs::create_directory(folder);
    m_folders.setAnswer(folder);
    const LogWatch watch;
    int errors = 0;

    std::vector<fs::path> saved;
    composer().saveLogs(
        m_input, [&](const Error&) { ++errors; },
        [&](const fs::path& file) { saved.push_back(file); });

    EXPECT_EQ(errors, 0);
    ASSERT_EQ(m_folders.requests().size(), 1u);
    EXPECT_EQ(m_folders.requests()[0].title, L10n::localizedString("contact.saveLogsTitle"));
    const auto files = reportsIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "Tavren-Diagnostics-2026-12-13T07-25-05Z.txt");
    EXPECT_EQ(saved, std::vector<fs::path>{files[0]});
    EXPECT_EQ(readText(files[0]).find("User message:"), std::string::npos);
    EXPECT_EQ(watch.lines(),
              (std::vector<std::string>{
                  "support logs directory requested signedIn=true",
                  "support logs directory picker presenting",
                  "support logs directory picker completed response=1",
                  "diagnostic report written path=Tavren-Diagnostics-2026-12-13T07-25-05Z.txt "
                  "lineCount=17",
                  "support logs saved path=Tavren-Diagnostics-2026-12-13T07-25-05Z.txt"}));
}

TEST_F(SupportContactComposerTest, CancelledOrFailedSave) {
    int errors = 0;
    const LogWatch cancelled;
    composer().saveLogs(m_input, [&](const Error&) { ++errors; });
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(cancelled.saw("support logs directory cancelled"));

    m_folders.setAnswer(fs::path(m_temp.path().toStdString()) / "missing");
    const LogWatch failed;
    composer().saveLogs(m_input, [&](const Error&) { ++errors; });
    EXPECT_EQ(errors, 1);
    const auto lines = failed.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("support logs save failed reason=");
    }));
}

} // namespace
} // namespace tavren
