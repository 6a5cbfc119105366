// The sign-in dialog, the Account page and the Contact support page of the running tavren
// executable, driven through AT-SPI: a browser sign-in against a loopback backend whose
// callback arrives through a second tavren (forged and refused callbacks first), sign-out
// through the confirmation down to the keyring, a sign-in whose keyring is locked, and a support
// e-mail handed to xdg-email. The browser (xdg-open) and xdg-email are stand-ins on PATH that
// write down their arguments. Run inside scripts/desktop-session.sh.
#include "integration/support/desktoptestsupport.h"
#include "integration/support/tavrenprocess.h"
#include "integration/support/texts.h"

#include "account/supabasesessionstore.h"
#include "core/appsettings.h"
#include "core/defaultsstore.h"
#include "core/l10n.h"
#include "engine/enginetestsupport.h"
#include "platform/secret/libsecretsecretstore.h"
#include "support/loopbackserver.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// Last: Xlib's macros (Status, Bool) break Qt headers included after them.
#include "integration/support/keyringlock.h"
#include "integration/support/runningapptest.h"

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr std::chrono::seconds kUiLimit{20};
constexpr const char* kSupportAddress = "support@tavren.example";
constexpr const char* kEmail = "ada@example.com";
constexpr const char* kAccessToken = "loopback-access-token-secret";

// A token whose payload names the account, as the backend's access tokens do.
std::string accessToken() {
    const nlohmann::json claims{{"sub", "user-42"}, {"email", kEmail}, {"secret", kAccessToken}};
    const QByteArray payload =
        QByteArray::fromStdString(claims.dump())
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return "eyJhbGciOiJIUzI1NiJ9." + payload.toStdString() + ".signature";
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The arguments a stand-in was started with, NUL-separated in its record; empty until it ran.
std::vector<std::string> recordedArguments(const std::filesystem::path& record) {
    std::vector<std::string> arguments;
    std::string all = readFile(record);
    std::string::size_type start = 0;
    for (auto end = all.find('\0'); end != std::string::npos; end = all.find('\0', start)) {
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

bool writeStandIn(const std::filesystem::path& folder, const char* name) {
    const auto path = folder / name;
    std::ofstream script(path);
    // Records every argument, each followed by NUL, then marks the run complete.
    script << "#!/bin/sh\n"
           << "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > \"" << path.string()
           << ".args.part\"\n"
           << "mv \"" << path.string() << ".args.part\" \"" << path.string() << ".args\"\n";
    script.close();
    return ::chmod(path.c_str(), 0755) == 0;
}

// The redirect address an authorize page names: the callback with the attempt's nonce.
std::string redirectOf(const std::string& authorizeUrl) {
    return QUrlQuery(QUrl(QString::fromStdString(authorizeUrl)))
        .queryItemValue("redirect_to", QUrl::FullyDecoded)
        .toStdString();
}

// The session in the keyring, read with a bound.
std::optional<SupabaseSession> storedSession() {
    LibsecretSecretStore secrets;
    SupabaseSessionStore store(secrets);
    return store.load();
}

// The first showing object of the application's that matches.
Accessible findShowing(std::int64_t pid, const std::function<bool(const Accessible&)>& match) {
    Accessible app = application(pid);
    if (!app)
        return {};
    return findIn(app.get(), [&](const Accessible& object) {
        return object.has(ATSPI_STATE_SHOWING) && match(object);
    });
}

// Labels, and the page kit's eliding labels, which are plain widgets named by their text.
bool showsText(std::int64_t pid, const std::string& text) {
    return static_cast<bool>(findShowing(pid, [&](const Accessible& object) {
        return object.role() != ATSPI_ROLE_PUSH_BUTTON && object.name() == text;
    }));
}

// The push button with this name inside the showing alert or dialog.
Accessible buttonInDialog(std::int64_t pid, const std::string& name) {
    Accessible found;
    pumpUntil(
        [&] {
            Accessible dialog = findShowing(pid, [](const Accessible& object) {
                return object.role() == ATSPI_ROLE_DIALOG || object.role() == ATSPI_ROLE_ALERT;
            });
            if (!dialog)
                return false;
            found = findIn(dialog.get(), [&](const Accessible& object) {
                return object.role() == ATSPI_ROLE_PUSH_BUTTON && object.name() == name;
            });
            return static_cast<bool>(found);
        },
        kUiLimit);
    return found;
}

class AccountPagesTest : public RunningAppTest {
protected:
    AccountPagesTest() : RunningAppTest(AppLanguage::english) {}

    void SetUp() override {
        RunningAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "run inside scripts/desktop-session.sh";
        ASSERT_TRUE(m_standIns.isValid());
        ASSERT_TRUE(m_home.installModel(DictationModelKind::whisperTiny, whisperTestModel()));
        ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny, ""));
        ASSERT_TRUE(writeStandIn(standIns(), "xdg-open"));
        ASSERT_TRUE(writeStandIn(standIns(), "xdg-email"));
        ASSERT_TRUE(m_backend.isListening());
        static_cast<void>(LibsecretSecretStore().remove(SupabaseSessionStore::itemId()));

        const std::string token = accessToken();
        m_backend.on("POST", "/auth/v1/token", [token](const auto&, auto& response) {
            const nlohmann::json session{{"access_token", token},
                                         {"refresh_token", "loopback-refresh"},
                                         {"expires_in", 3600},
                                         {"user",
                                          {{"id", "user-42"},
                                           {"email", kEmail},
                                           {"user_metadata", {{"full_name", "Ada"}}}}}};
            response.set_content(session.dump(), "application/json");
        });
    }
    void TearDown() override {
        static_cast<void>(LibsecretSecretStore().remove(SupabaseSessionStore::itemId()));
        RunningAppTest::TearDown();
    }

    std::filesystem::path standIns() const { return m_standIns.path().toStdString(); }

    // The browser's redirect, or any other program, opens a tavren URL: a second tavren hands it
    // over and ends.
    void deliver(const std::string& url) {
        TavrenProcess callback(m_home, options({QString::fromStdString(url)}));
        ASSERT_TRUE(callback.waitStarted()) << callback.log().toStdString();
        EXPECT_TRUE(callback.waitForEnd(TavrenProcess::kQuitLimit)) << callback.log().toStdString();
    }
    // Presses the dialog's Google button and returns the authorize page the browser got.
    std::string signInWithGoogle(std::int64_t pid) {
        const auto record = standIns() / "xdg-open.args";
        std::filesystem::remove(record);
        Accessible google = waitForControl(pid, ATSPI_ROLE_PUSH_BUTTON,
                                           text("button.continueWithGoogle"), kUiLimit);
        EXPECT_TRUE(google && google.act());
        if (!pumpUntil([&] { return std::filesystem::exists(record); }, kUiLimit))
            return {};
        const auto opened = recordedArguments(record);
        return opened.size() == 1 ? opened[0] : std::string();
    }
    TavrenStartOptions options(QStringList arguments = {}) const {
        TavrenStartOptions start;
        start.arguments = std::move(arguments);
        start.environment = {
            {"PATH",
             QString::fromStdString(standIns().string()) + ":" + qEnvironmentVariable("PATH")},
            {"TAVREN_BACKEND_URL", QString::fromStdString(m_backend.baseUrl())},
            {"TAVREN_BACKEND_ANON_KEY", "loopback-anon-key"},
            {"TAVREN_SUPPORT_EMAIL", kSupportAddress},
        };
        return start;
    }

    QTemporaryDir m_standIns;
    LoopbackServer m_backend;
};

TEST_F(AccountPagesTest, SignInSignOutAndASupportMessage) {
    TavrenProcess tavren(m_home, options());
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    const std::int64_t pid = tavren.pid();

    // The sidebar's account button opens the dialog while signed out.
    Accessible account = waitForControl(pid, ATSPI_ROLE_PUSH_BUTTON, text("account.sidebarSignIn"));
    ASSERT_TRUE(account) << log();
    ASSERT_TRUE(account.act());
    Accessible google =
        waitForControl(pid, ATSPI_ROLE_PUSH_BUTTON, text("button.continueWithGoogle"), kUiLimit);
    ASSERT_TRUE(google) << log();
    ASSERT_TRUE(waitForControl(pid, ATSPI_ROLE_PUSH_BUTTON, text("button.continueWithApple")));
    ASSERT_TRUE(google.act());

    // The browser gets the backend's authorize page for Google with a PKCE challenge.
    const auto browserRecord = standIns() / "xdg-open.args";
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(browserRecord); }, kUiLimit))
        << log();
    const auto opened = recordedArguments(browserRecord);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with(m_backend.url("/auth/v1/authorize?provider=google")))
        << opened[0];
    EXPECT_NE(opened[0].find("code_challenge_method=s256"), std::string::npos) << opened[0];
    // Opening the browser ends the working state; the dialog stays up for the callback.
    EXPECT_TRUE(google.has(ATSPI_STATE_SHOWING));
    const std::string redirect = redirectOf(opened[0]);
    ASSERT_TRUE(redirect.starts_with("tavren://auth/callback?attempt=")) << redirect;

    // Any program can open a tavren URL. A callback without the attempt's nonce is ignored and
    // the sign-in waits for its own: nothing reaches the backend.
    deliver("tavren://auth/callback?code=forged-code");
    EXPECT_TRUE(pumpUntil(
        [&] {
            return log().find("oauth callback ignored reason=unknown_attempt") != std::string::npos;
        },
        kUiLimit))
        << log();
    EXPECT_TRUE(google.has(ATSPI_STATE_SHOWING));

    // The service's text reaches the user only as the detail of our message, and the log as one
    // line with its line break escaped.
    deliver(redirect + "&error=access_denied&error_description=Denied%0A[info]%20oauth%20callback"
                       "%20completed%20userID=intruder");
    const std::string refused = L10n::formattedString(
        "auth.error.signInRefused", {"Denied\\n[info] oauth callback completed userID=intruder"});
    EXPECT_TRUE(pumpUntil([&] { return showsText(pid, refused); }, kUiLimit)) << log();
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("userID=intruder") != std::string::npos) {
            EXPECT_NE(line.find("Denied\\n[info]"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(m_backend.requests().size(), 0u);

    // A new attempt, and the service's genuine redirect with a code.
    const std::string authorize = signInWithGoogle(pid);
    ASSERT_FALSE(authorize.empty()) << log();
    const std::string genuine = redirectOf(authorize);
    EXPECT_NE(genuine, redirect) << "every attempt has its own nonce";
    deliver(genuine + "&code=loopback-code");

    ASSERT_TRUE(m_backend.waitForRequests(1, kUiLimit)) << log();
    EXPECT_EQ(m_backend.requests().front().target, "/auth/v1/token?grant_type=pkce");
    // The dialog closes, the toast shows and the Account page names the account.
    EXPECT_TRUE(
        pumpUntil([&] { return showsText(pid, text("account.authSuccessTitle")); }, kUiLimit))
        << log();
    EXPECT_TRUE(pumpUntil(
        [&] {
            return !findShowing(pid, [](const Accessible& object) {
                return object.name() == text("button.continueWithGoogle");
            });
        },
        kUiLimit))
        << log();
    EXPECT_TRUE(pumpUntil([&] { return showsText(pid, kEmail); }, kUiLimit)) << log();
    ASSERT_TRUE(storedSession().has_value());

    // Sign out, confirmed: signed out again and the keyring item gone.
    Accessible signOut = waitForControl(pid, ATSPI_ROLE_PUSH_BUTTON, text("button.signOut"));
    ASSERT_TRUE(signOut) << log();
    ASSERT_TRUE(signOut.act());
    Accessible confirm = buttonInDialog(pid, text("button.signOut"));
    ASSERT_TRUE(confirm) << log();
    ASSERT_TRUE(confirm.act());
    EXPECT_TRUE(pumpUntil([&] { return showsText(pid, text("account.notSignedIn")); }, kUiLimit))
        << log();
    EXPECT_TRUE(pumpUntil([&] { return !storedSession().has_value(); }, kUiLimit));

    // A support message with the report attached, through xdg-email.
    Accessible contact = waitForControl(pid, ATSPI_ROLE_PUSH_BUTTON, text("section.contact"));
    ASSERT_TRUE(contact) << log();
    ASSERT_TRUE(contact.act());
    Accessible message;
    ASSERT_TRUE(pumpUntil(
        [&] {
            message = findShowing(pid, [](const Accessible& object) {
                return (object.role() == ATSPI_ROLE_TEXT || object.role() == ATSPI_ROLE_ENTRY) &&
                       object.name() == text("contact.messageTitle");
            });
            return static_cast<bool>(message);
        },
        kUiLimit))
        << log();
    const std::string typed = "Dictation stopped after the first sentence.";
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(message.get());
    ASSERT_TRUE(editable);
    EXPECT_TRUE(atspi_editable_text_set_text_contents(editable, typed.c_str(), nullptr));
    g_object_unref(editable);
    Accessible send = waitForControl(pid, ATSPI_ROLE_PUSH_BUTTON, text("contact.sendMessage"));
    ASSERT_TRUE(send) << log();
    ASSERT_TRUE(send.act());

    const auto mailRecord = standIns() / "xdg-email.args";
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(mailRecord); }, kUiLimit)) << log();
    const auto mail = recordedArguments(mailRecord);
    ASSERT_EQ(mail.size(), 8u);
    EXPECT_EQ(mail[0], "--utf8");
    EXPECT_EQ(mail[1], "--subject");
    EXPECT_EQ(mail[2], text("contact.mailSubject"));
    EXPECT_EQ(mail[3], "--body");
    EXPECT_TRUE(mail[4].starts_with(typed + "\n\n---\n" + text("contact.debugInfoTitle") + "\n"))
        << mail[4];
    EXPECT_NE(mail[4].find("\nSigned in: false\n"), std::string::npos) << mail[4];
    EXPECT_EQ(mail[5], "--attach");
    EXPECT_EQ(mail[7], kSupportAddress);

    // The report: in the private folder, for the owner only, with the message and without the
    // account's e-mail address or token.
    const std::filesystem::path report = mail[6];
    EXPECT_EQ(report.parent_path(), m_home.root() / "runtime" / "Tavren");
    struct stat info {};
    ASSERT_EQ(::stat(report.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = readFile(report);
    EXPECT_TRUE(text.starts_with("Tavren Diagnostics\nGenerated: ")) << text;
    EXPECT_NE(text.find("User message:\n" + typed + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Recent app logs:"), std::string::npos);
    EXPECT_EQ(text.find(kEmail), std::string::npos) << text;
    EXPECT_EQ(text.find(kAccessToken), std::string::npos) << text;
    EXPECT_EQ(text.find("loopback-code"), std::string::npos) << text;

    EXPECT_TRUE(quitsCleanly(tavren));
}

// A locked keyring whose unlock prompt nobody answers: the sign-in fails (at once or at the
// keyring's deadline) and says why, and a quit while a save may wait on the keyring ends at once.
TEST_F(AccountPagesTest, ALockedKeyringFailsTheSignInAndTheQuitStillEnds) {
    TavrenProcess tavren(m_home, options());
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    const std::int64_t pid = tavren.pid();
    Accessible account = waitForControl(pid, ATSPI_ROLE_PUSH_BUTTON, text("account.sidebarSignIn"));
    ASSERT_TRUE(account) << log();
    ASSERT_TRUE(account.act());
    const std::string authorize = signInWithGoogle(pid);
    ASSERT_FALSE(authorize.empty()) << log();

    test::KeyringLock lock;
    ASSERT_TRUE(lock.locked());
    deliver(redirectOf(authorize) + "&code=loopback-code");
    ASSERT_TRUE(m_backend.waitForRequests(1, kUiLimit)) << log();
    // The unlock prompt fails at once or never answers, depending on the session.
    EXPECT_TRUE(pumpUntil(
        [&] {
            return showsText(pid, text("secretStore.error.timedOut")) ||
                   showsText(pid, text("secretStore.error.locked"));
        },
        std::chrono::seconds(60)))
        << log();
    // The log arrives through a pipe: it can trail what the window already shows.
    EXPECT_TRUE(tavren.waitForLog("oauth callback failed reason=", kUiLimit)) << log();

    const std::string again = signInWithGoogle(pid);
    ASSERT_FALSE(again.empty()) << log();
    deliver(redirectOf(again) + "&code=loopback-code");
    ASSERT_TRUE(m_backend.waitForRequests(2, kUiLimit)) << log();
    // A quit that waited for the save would wait out the keyring's deadline; a busy machine's
    // quit takes a few seconds at most.
    static_assert(TavrenProcess::kQuitLimit <
                  std::chrono::duration<double>(LibsecretSecretStore::kCallDeadlineSeconds));
    const auto quitStarted = std::chrono::steady_clock::now();
    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_LT(std::chrono::steady_clock::now() - quitStarted, TavrenProcess::kQuitLimit);
    EXPECT_TRUE(lock.unlock());
    EXPECT_FALSE(storedSession().has_value());
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
