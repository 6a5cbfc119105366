#include "account/supportcontactcomposer.h"
#include "app/appmodelharness.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "platform/fake/fakeclipboard.h"
#include "platform/fake/fakefolderpicker.h"
#include "platform/fake/fakemailcomposer.h"
#include "support/fakebuildinfo.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// The support actions through the application model: the report's inputs come from the areas
// at the moment of the action, and a model without a composer fails instead of pretending.

namespace tavren::test {
namespace {

constexpr const char* kAddress = "support@tavren.example";

class AppModelSupportTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::setLanguage(AppLanguage::english);
        ASSERT_TRUE(temp.isValid());
        build.set(std::string(kSupportEmailKey), kAddress);
    }
    // A started model whose stored-session read answers `stored`.
    AppModel& start(const SupabaseSessionChange& stored, bool withComposer = true) {
        if (withComposer)
            harness.support = &composer;
        AppModel& model = harness.startedModel();
        harness.authSession.pending.front()(stored);
        harness.mainQueue.runPending();
        return model;
    }

    QTemporaryDir temp;
    FakeMailComposer mail;
    FakeClipboard clipboard;
    FakeFolderPicker folders;
    FakeBuildInfo build;
    LogRing logs;
    AppModelHarness harness;
    SupportContactComposer composer{
        {mail, harness.urlOpener, clipboard, folders, build, harness.clock, logs,
         std::filesystem::path(temp.path().toStdString()) / "private", 42}};
};

TEST_F(AppModelSupportTest, TheReportInputsComeFromTheAreas) {
    struct Case {
        SupabaseSessionChange stored;
        DictationModelKind model;
        std::optional<std::string> microphone;
        bool signedIn;
        std::optional<std::string> userId;
        bool customMicrophone;
    };
    const Case cases[] = {
        {{true, "user-1", "ada@example.com", "Ada"},
         DictationModelKind::whisperTiny,
         "usb-mic",
         true,
         "user-1",
         true},
        {{false, std::nullopt, std::nullopt, std::nullopt},
         DictationModelKind::whisperTiny,
         std::nullopt,
         false,
         std::nullopt,
         false},
        {{true, std::nullopt, std::nullopt, std::nullopt},
         DictationModelKind::whisperTiny,
         "",
         true,
         std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.userID.value_or("signed out"));
        harness.model.reset();
        harness.authSession.pending.clear();
        AppSettings settings;
        settings.dictationModel = c.model;
        settings.selectedInputDeviceUID = c.microphone;
        harness.storeSettings(settings);
        AppModel& model = start(c.stored);
        const SupportDiagnosticsInput input = model.supportDiagnosticsInput();
        EXPECT_EQ(input.backendAccountIsSignedIn, c.signedIn);
        EXPECT_EQ(input.sessionStored, c.signedIn);
        EXPECT_EQ(input.userId, c.userId);
        EXPECT_EQ(input.dictationModel, c.model);
        EXPECT_EQ(input.dictationModel, model.settings().settings().dictationModel);
        EXPECT_EQ(input.hasSelectedInputDevice, c.customMicrophone);
        EXPECT_EQ(input.permissions, model.permissions().permissions());
        EXPECT_FALSE(input.parakeetInstalled);
        EXPECT_EQ(input.parakeetDownloadState.kind, DiagnosticDownloadState::Kind::idle);
    }
}

TEST_F(AppModelSupportTest, TheUserIdFollowsTheSessionStoreAndSignOut) {
    AppModel& model = start({false, std::nullopt, std::nullopt, std::nullopt});
    SupabaseSession session;
    session.accessToken = "access";
    session.userID = "user-7";
    ASSERT_TRUE(harness.sessionStore.save(session));
    harness.mainQueue.runPending();
    EXPECT_EQ(model.supportDiagnosticsInput().userId, "user-7");

    model.account().signOutFromBackend();
    while (harness.accountWorker.runPending() + harness.mainQueue.runPending() > 0) {
    }
    EXPECT_FALSE(model.supportDiagnosticsInput().sessionStored);
    EXPECT_EQ(model.supportDiagnosticsInput().userId, std::nullopt);
}

// The model's answer to an e-mail; the fakes answer at once.
Status emailed(AppModel& model, std::string_view message, bool attaches) {
    std::optional<Status> answer;
    model.openSupportEmail(message, attaches, [&](Status status) { answer = status; });
    EXPECT_TRUE(answer.has_value()) << "no answer";
    return answer.value_or(Status(Error::make("Test", "noAnswer", {})));
}

TEST_F(AppModelSupportTest, SendAndCopyCarryTheModelsInputs) {
    AppModel& model = start({true, "user-1", "ada@example.com", "Ada"});
    EXPECT_EQ(model.supportEmailAddress(), kAddress);

    ASSERT_TRUE(emailed(model, "It broke", false));
    ASSERT_EQ(mail.composed().size(), 0u); // without the report: the mailto route
    ASSERT_EQ(harness.urlOpener.opened().size(), 1u);

    ASSERT_TRUE(emailed(model, "It broke", true));
    ASSERT_EQ(mail.composed().size(), 1u);
    const MailDraft& draft = mail.composed().front();
    EXPECT_EQ(draft.recipient, kAddress);
    EXPECT_NE(draft.body.find("Signed in: true"), std::string::npos);
    EXPECT_NE(draft.body.find("User ID: user-1"), std::string::npos);
    EXPECT_EQ(draft.body.find("ada@example.com"), std::string::npos);
    EXPECT_TRUE(draft.attachment.has_value());

    ASSERT_TRUE(model.copySupportEmailAddress());
    EXPECT_EQ(clipboard.string(), kAddress);
}

TEST_F(AppModelSupportTest, WithoutAComposerEveryActionFailsWithNoAddress) {
    AppModel& model = start({false, std::nullopt, std::nullopt, std::nullopt}, false);
    EXPECT_EQ(model.supportEmailAddress(), std::nullopt);
    const Status sent = emailed(model, "hello", true);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, "supportAddressUnavailable");
    EXPECT_FALSE(model.copySupportEmailAddress());
    std::vector<std::string> errors;
    model.saveSupportLogs([&](const Error& error) { errors.push_back(error.code); });
    EXPECT_EQ(errors, std::vector<std::string>{"supportAddressUnavailable"});
}

} // namespace
} // namespace tavren::test
