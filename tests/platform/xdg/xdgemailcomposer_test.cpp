#include "account/supportcontactcomposer.h"
#include "core/appbuild.h"
#include "core/l10n.h"
#include "core/manualscheduler.h"
#include "platform/fake/fakeclipboard.h"
#include "platform/fake/fakefolderpicker.h"
#include "platform/fake/fakeurlopener.h"
#include "platform/xdg/handoffstubs.h"
#include "platform/xdg/xdgemailcomposer.h"
#include "platform/xdg/xdgurlopener.h"
#include "support/fakebuildinfo.h"
#include "support/supportmailanswer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace tavren {
namespace {

constexpr const char* kAddress = "help@tavren.example";

// Runs the program to its end, so the test reads what it wrote without waiting on a timer.
void runToEnd(const QString& program, const QStringList& arguments,
              const std::function<void(HandOffOutcome)>& done) {
    QProcess process;
    process.start(program, arguments);
    const bool succeeded = process.waitForFinished(30000) &&
                           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    done(succeeded ? HandOffOutcome::succeeded : HandOffOutcome::exitedWithError);
}

using test::sent;

// PATH holds only a folder of our own for the test's length, with or without a stub xdg-email
// that writes its arguments, NUL-terminated, to argv.bin.
class XdgEmailComposerTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::setLanguage(AppLanguage::english);
        ASSERT_TRUE(m_temp.isValid());
        m_root = fs::path(m_temp.path().toStdString());
        fs::create_directories(m_root / "bin");
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString((m_root / "bin").string()));
        m_build.set(std::string(kSupportEmailKey), kAddress);
    }
    void TearDown() override { qputenv("PATH", m_oldPath); }

    void installStub() {
        const auto stub = m_root / "bin" / "xdg-email";
        std::ofstream(stub) << "#!/bin/sh\n"
                               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                            << (m_root / "argv.bin").string() << "'\n";
        fs::permissions(stub, fs::perms::owner_all);
    }
    std::vector<std::string> stubArguments() const {
        std::ifstream in(m_root / "argv.bin", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');)
            args.push_back(arg);
        return args;
    }

    QTemporaryDir m_temp;
    fs::path m_root;
    QByteArray m_oldPath;
    FakeBuildInfo m_build;
    ManualClock m_clock{WallTime(std::chrono::seconds(1'797'146'705))};
    LogRing m_logs;
    FakeUrlOpener m_urls;
    FakeClipboard m_clipboard;
    FakeFolderPicker m_folders;
    XdgEmailComposer m_mail{runToEnd};
};

TEST_F(XdgEmailComposerTest, ArgumentsArriveIntact) {
    installStub();
    const SupportContactComposer composer(
        {m_mail, m_urls, m_clipboard, m_folders, m_build, m_clock, m_logs, m_root / "private", 1});
    // Shell syntax, quotes, a leading dash and line breaks must reach xdg-email as typed.
    const std::string message = "-x it's \"broken\" $(touch pwned) `id` & more;\nnext line ü";
    SupportDiagnosticsInput input;

    ASSERT_TRUE(sent(composer, message, input, true).ok());

    const auto report = m_root / "private" / "Tavren-Diagnostics-2026-12-13T07-25-05Z.txt";
    const std::vector<std::string> expected{
        "--utf8",
        "--subject",
        L10n::localizedString("contact.mailSubject"),
        "--body",
        composer.emailBody(message, input),
        "--attach",
        report.string(),
        kAddress,
    };
    EXPECT_EQ(stubArguments(), expected);
    EXPECT_TRUE(fs::exists(report));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_TRUE(m_urls.opened().empty());
}

TEST_F(XdgEmailComposerTest, WithoutXdgEmailTheMailtoUrlOpens) {
    std::optional<Status> direct;
    m_mail.compose({kAddress, "s", "b", std::nullopt}, [&](Status status) { direct = status; });
    ASSERT_TRUE(direct);
    ASSERT_FALSE(direct->ok());
    EXPECT_EQ(direct->error().code, kMailComposerUnavailable);

    const SupportContactComposer composer(
        {m_mail, m_urls, m_clipboard, m_folders, m_build, m_clock, m_logs, m_root / "private", 1});
    ASSERT_TRUE(sent(composer, "Hi there", {}, true).ok());

    ASSERT_EQ(m_urls.opened().size(), 1u);
    EXPECT_TRUE(m_urls.opened()[0].starts_with("mailto:help@tavren.example?subject="));
    EXPECT_NE(m_urls.opened()[0].find("&body=Hi%20there%0A%0A---%0A"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_root / "argv.bin"));
}

// A desktop without a mail handler: xdg-email exits 3, so the mailto URL is tried; xdg-open
// exits 4 as well, so the page says no mail application could be opened instead of nothing.
TEST(XdgEmailHandOffTest, AComposerThatFailsOnceStartedFallsBackAndAFailedFallbackIsAnError) {
    L10n::setLanguage(AppLanguage::english);
    struct Case {
        const char* name;
        int mailStatus;
        int openStatus;
        bool sent;
        bool mailtoTried;
    };
    const Case cases[] = {
        {"the mail application took it", 0, 0, true, false},
        {"a mail application running in the foreground", test::HandOffStubs::kKeepsRunning, 0, true,
         false},
        {"no mail handler: mailto", 3, 0, true, true},
        {"no mail handler and no mailto handler", 3, 4, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::HandOffStubs stubs;
        stubs.install("xdg-email", c.mailStatus);
        stubs.install("xdg-open", c.openStatus);
        QTemporaryDir temp;
        ManualClock clock{WallTime(std::chrono::seconds(1'797'146'705))};
        ManualScheduler queue{clock};
        XdgEmailComposer mail(queue);
        XdgUrlOpener urls(queue, {}, {});
        FakeClipboard clipboard;
        FakeFolderPicker folders;
        FakeBuildInfo build;
        build.set(std::string(kSupportEmailKey), kAddress);
        LogRing logs;
        const SupportContactComposer composer({mail, urls, clipboard, folders, build, clock, logs,
                                               fs::path(temp.path().toStdString()) / "private", 1});

        std::optional<Status> answer;
        composer.openSupportEmail("Hi", {}, true, [&](Status status) { answer = status; });
        EXPECT_FALSE(answer) << "no answer before xdg-email's";
        if (c.mailStatus == test::HandOffStubs::kKeepsRunning) {
            ASSERT_TRUE(test::HandOffStubs::pumpUntil([&] { return stubs.ran("xdg-email"); }));
            queue.advance(XdgEmailComposer::kHandOffBoundSeconds);
        }
        ASSERT_TRUE(test::HandOffStubs::pumpUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->ok(), c.sent);
        if (!c.sent) {
            EXPECT_EQ(answer->error().localizedDescription,
                      L10n::localizedString("contact.emailOpenFailed"));
        }
        EXPECT_EQ(stubs.ran("xdg-open"), c.mailtoTried);
        if (c.mailtoTried) {
            const auto opened = stubs.arguments("xdg-open");
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_TRUE(opened[0].starts_with("mailto:help@tavren.example?subject="));
        }
    }
}

} // namespace
} // namespace tavren
