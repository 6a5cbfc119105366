// The running tavren and a GTK sign-in form (a user-name entry, a password entry): a dictation
// begun in the user-name entry whose words went into a password entry is kept out of History,
// whether the focus moved to the password entry during the hold, the entry was turned into a
// password entry or replaced by one, each with the form's program stopped (busy) when the paste
// read its field, or the entry hid its text just as the paste was made ready. A dictation that
// stays in the plain entry is kept. A quit while a password waits for the stopped form ends and
// leaves the password nowhere. Run inside scripts/desktop-session.sh; waits are bounded and
// only for outside effects, generous enough for a loaded two-core machine.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/stoppedprocess.h"
#include "integration/support/tavrenprocess.h"

#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <vector>

// Last: Xlib's macros break Qt headers included after them.
#include <X11/Xlib.h>
#undef Status

using namespace tavren;
using namespace tavren::test;

namespace {

// gtkclient.py's "form": its lines are kept in order; a command returns once carried out.
class SignInForm {
public:
    SignInForm() {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_process.start("/usr/bin/python3", {TAVREN_TEST_GTKCLIENT, "form"});
    }
    ~SignInForm() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    SignInForm(const SignInForm&) = delete;
    SignInForm& operator=(const SignInForm&) = delete;

    bool waitReady() {
        return pumpUntil([this] { return m_pid != 0; });
    }
    bool waitFocused() {
        return pumpUntil([this] { return m_focused; });
    }
    std::int64_t pid() const { return m_pid; }
    bool send(const QString& command) {
        m_process.write(command.toUtf8() + '\n');
        const int sent = ++m_sent;
        return pumpUntil([&] { return m_done >= sent; });
    }
    // What the entries hiding their text were last given; empty before.
    const QString& secret() const { return m_secret; }
    // The clipboard's targets when that happened.
    const std::vector<std::string>& targets() const { return m_targets; }
    bool targetsTold() const { return m_targetsTold; }

private:
    void read() {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QString argument = line.section(' ', 1);
            if (line.startsWith("ready "))
                m_pid = argument.toLongLong();
            else if (line == "focused")
                m_focused = true;
            else if (line == "done")
                ++m_done;
            else if (line.startsWith("secret "))
                m_secret = QUrl::fromPercentEncoding(argument.toLatin1());
            else if (line.startsWith("targets")) {
                m_targetsTold = true;
                m_targets.clear();
                for (const QString& name : argument.split(' ', Qt::SkipEmptyParts))
                    m_targets.push_back(QUrl::fromPercentEncoding(name.toLatin1()).toStdString());
            }
        }
    }

    QProcess m_process;
    std::int64_t m_pid = 0;
    bool m_focused = false;
    int m_sent = 0;
    int m_done = 0;
    QString m_secret;
    std::vector<std::string> m_targets;
    bool m_targetsTold = false;
};

class PastedFieldTest : public DesktopTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(m_speech.say());
    }

    TavrenHome m_home;
    Speech m_speech;
};

TEST_F(PastedFieldTest, WordsPastedIntoAPasswordEntryAreKeptOutOfHistory) {
    enum class Change { none, focusToPassword, turnedHidden, replaced, hiddenAtPaste };
    struct Case {
        const char* name;
        Change change;
        const char* command; // sent to the form during the hold
        bool stoppedAtThePaste;
        bool kept;
    };
    const Case cases[] = {
        {"the focus moved to the password entry", Change::focusToPassword, "password", true, false},
        {"the entry turned into a password entry", Change::turnedHidden, "hide", true, false},
        {"the entry replaced by a password entry", Change::replaced, "replace", true, false},
        {"the entry hid its text as the paste was made ready", Change::hiddenAtPaste,
         "hide-at-paste", false, false},
        {"the plain entry, stopped at the paste", Change::none, nullptr, true, true},
    };
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    EXPECT_TRUE(tavren.waitForLog("accessibility connection warmed connected=true")) << log();
    const auto recording = [&] { return recordsFrom(tavren.pid()); };
    std::size_t kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignInForm form;
        ASSERT_TRUE(waitForFocusedField(form));
        ASSERT_TRUE(pumpUntil([&] { return !recording(); })) << log();
        const auto from = tavren.log().size();

        injector.key(kXRightCtrl, true);
        ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
        // Said in the user-name entry, whose reading at the start answers plain meanwhile.
        ASSERT_TRUE(m_speech.play());
        if (c.command) {
            ASSERT_TRUE(form.send(c.command));
        }
        std::optional<StoppedProcess> busy;
        if (c.stoppedAtThePaste)
            busy.emplace(form.pid());
        injector.key(kXRightCtrl, false);
        if (busy) {
            // Busy past the paste's own reading of the field, then on again: it reads the text.
            ASSERT_TRUE(busy->ok());
            ASSERT_TRUE(tavren.waitForLog("insertion started", kTranscriptionLimit, from)) << log();
            busy->resumeAfter(std::chrono::milliseconds(700));
        }
        ASSERT_TRUE(
            pumpUntil([&] { return tavren.log().indexOf("insertion completed", from) >= 0; },
                      kTranscriptionLimit))
            << log();

        if (c.kept) {
            EXPECT_TRUE(
                pumpUntil([&] { return m_home.historyLines().size() > kept; }, kTranscriptionLimit))
                << log();
            kept = m_home.historyLines().size();
            EXPECT_EQ(kept, 1u);
            continue;
        }
        // Decided once a reading after the paste has found the password entry.
        ASSERT_TRUE(tavren.waitForLog("history entry dropped", kTranscriptionLimit, from)) << log();
        EXPECT_TRUE(tavren.log().mid(from).contains("reason=hiddenText")) << log();
        EXPECT_EQ(m_home.historyLines().size(), kept) << log();
        // The words did go into the entry that hides them.
        EXPECT_TRUE(pumpUntil([&] { return !form.secret().isEmpty(); })) << log();
        if (c.stoppedAtThePaste) {
            // Whether a field that did not answer at the paste hides its text is not known, so
            // the copy goes out marked as a secret, as for a password field.
            ASSERT_TRUE(pumpUntil([&] { return form.targetsTold(); }));
            EXPECT_THAT(form.targets(), ::testing::Contains("x-kde-passwordManagerHint"))
                << "the copy of a field that did not answer went out unmarked";
        }
    }
    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_EQ(m_home.historyLines().size(), 1u);
}

// A quit while the password's paste waits for the form's stopped program: the quit ends within
// its bounds although the accessibility reading of that program is still under way (its calls
// would never return once the application is gone), and the password is neither left on the
// clipboard nor handed to the clipboard manager.
TEST_F(PastedFieldTest, AQuitWhileAPasswordWaitsForAStoppedProgramEndsAndKeepsNoPassword) {
    QProcess manager;
    QStringList managerLines;
    QObject::connect(&manager, &QProcess::readyReadStandardOutput, [&] {
        while (manager.canReadLine())
            managerLines.push_back(QString::fromUtf8(manager.readLine()).trimmed());
    });
    manager.start(TAVREN_TEST_CLIPBOARD_CLIENTS, {"save-targets", "0"});
    ASSERT_TRUE(pumpUntil([&] { return managerLines.contains("ready"); }));
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    EXPECT_TRUE(tavren.waitForLog("accessibility connection warmed connected=true")) << log();
    SignInForm form;
    ASSERT_TRUE(waitForFocusedField(form));
    ASSERT_TRUE(form.send("password"));

    injector.key(kXRightCtrl, true);
    ASSERT_TRUE(pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    injector.key(kXRightCtrl, false);
    ASSERT_TRUE(tavren.waitForLog("insertion started", kTranscriptionLimit)) << log();
    StoppedProcess busy(form.pid());
    ASSERT_TRUE(busy.ok());
    ASSERT_TRUE(tavren.waitForLog("paste shortcut posted", kTranscriptionLimit)) << log();

    // The paste's own limit ends its wait first; the quit's bounds (pending work, the hand-over,
    // the reader's stop) add up to 7 s, with room for a loaded machine.
    const auto began = std::chrono::steady_clock::now();
    const TavrenExit exit = tavren.quit(std::chrono::seconds(20));
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(exit.finished) << "the quit hung\n" << log();
    EXPECT_TRUE(exit.normal && exit.code == 0) << log();
    EXPECT_LT(took, std::chrono::seconds(10))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
        << log();
    EXPECT_TRUE(tavren.log().contains("clipboard emptied reason=secretAtQuit")) << log();
    EXPECT_TRUE(tavren.log().contains("app quit clipboard handed over kept=false"))
        << "the manager was handed the password\n"
        << log();
    manager.kill();
    manager.waitForFinished(3000);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
